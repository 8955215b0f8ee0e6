// The rows of a foreign CSV file as the import takes them, with no window:
// which lines hold a field, where a further import of the same file goes
// on, and the message that closes an import.
//
// An import takes at most aqImportLimit rows. Each import of a file is
// kept as a run (its lines and the reference numbers it handed out) beside
// the address file, so that the next import of the same file (same path,
// size and modification time) goes on after the last line taken. A run
// whose addresses are all gone again (taken back, deleted, or never saved)
// no longer counts: its lines are taken again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/string.h>

#include "data/aqRefNr.h"

class aqAdrModel;

// Most rows one import adds.
const int aqImportLimit = 200;

// Whether `line` holds a field: one of its fields (split at `sep` with the
// CSV rules, aqScanString) has a character other than blanks, tabs and
// double quotes. An empty line, a line of separators only and a line of
// empty quoted fields ("";"") hold none; a quoted separator (";") is a
// field.
bool aqImportLineHasField(const wxString& line, char sep);

// A foreign file as it was when rows were taken from it.
struct aqImportSource
{
    wxString path;          // absolute
    long long size = -1;
    long long stamp = 0;    // modification time, ns

    // The same path, size and modification time.
    bool same(const aqImportSource& other) const
    {
        return path == other.path && size == other.size && stamp == other.stamp;
    }
};

// The source for the regular file at `path`; false for anything else.
bool aqImportSourceOf(const wxString& path, aqImportSource& out);

// What one import did. Lines are counted after the header line, from 0;
// the messages number them from 1.
struct aqImportResult
{
    bool read = false;          // the file was read
    bool alreadyTaken = false;  // earlier imports took every line: nothing done
    size_t lines = 0;           // lines after the header
    size_t from = 0;            // the first line this import looked at
    size_t next = 0;            // where a further import starts; `lines` when
                                // no line with a field is left
    int added = 0;              // rows added
    size_t skipped = 0;         // lines without a field this import passed
};

// The closing message of an import that read its file: "200 von 802
// Zeilen übernommen. Ein weiterer Import dieser Datei setzt bei Zeile 201
// fort.", with the lines skipped (", 3 Zeilen ohne Inhalt übersprungen")
// and, for the last of several imports, that the file is now complete.
wxString aqImportSummary(const aqImportResult& result);

// The question when earlier imports took every line of the file.
wxString aqImportAgainQuestion();

// One import of a file: the lines [from, next) and the reference numbers
// [first, last] it handed out.
struct aqImportRun
{
    size_t from = 0;
    size_t next = 0;
    aqRefNum first = 0;
    aqRefNum last = 0;
};

// The runs of imports into one address file, kept in the hidden file
// ".<name>.rz-import" beside it, one run a line: size, modification time,
// from, next, first and last number and the foreign file's path, separated
// by tabs.
class aqImportRuns
{
public:
    // The file of `addressFile` (for "/a/adressen.csv": "/a/.adressen.csv.rz-import").
    static wxString pathFor(const wxString& addressFile);

    // Reads the runs kept for `addressFile`; none when there is no file.
    void load(const wxString& addressFile);
    // Takes the runs from the text of such a file; a line that is no run
    // is skipped.
    void read(const wxString& text);
    // The text of such a file.
    std::string text() const;
    // Writes them safely (aqReplaceFile); false, with an error logged, when
    // that failed.
    bool save(const wxString& addressFile) const;

    // The line at which a further import of `source` goes on: after the
    // last run of it of which an address is still in `model` (0 when there
    // is none). Runs of the path taken from another version of the file,
    // and runs after that last one, are forgotten.
    size_t resumeAt(const aqImportSource& source, const aqAdrModel& model);
    // Records a run of `source` after the others.
    void add(const aqImportSource& source, const aqImportRun& run);
    // Forgets every run of the path of `source`.
    void forget(const aqImportSource& source);

    size_t size() const { return entries.size(); }

private:
    struct Entry
    {
        aqImportSource source;
        aqImportRun run;
    };
    std::vector<Entry> entries;
};
