// The rows of a foreign CSV file as the import takes them, with no window:
// which records hold a field, the address a record gives through the
// mapping of the import dialog, where a further import of the same file goes
// on, and the message that closes an import.
//
// An import takes at most aqImportLimit rows. Each import of a file is
// kept as a run: the records it looked at and, for every record that became
// an address, which address that is (by its identity in the addresses).
// The runs belong to the addresses: they are read with the address file and
// written beside it when it is saved (and when an import ran), under
// whatever name it has then, so that the next import of the same file (same
// path, size and modification time) goes on after the last record taken. A
// run none of whose addresses is still there (taken back, deleted, never
// saved) no longer counts: its records are taken again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqAdrModel.h"
#include "data/aqRefNr.h"

// Most rows one import adds.
const int aqImportLimit = 200;

// Whether `text` has a character other than blanks, tabs, line breaks and
// double quotes.
bool aqImportHasText(const wxString& text);

// Whether the foreign record `line` holds a field: one of its fields
// (aqForeignFields with `sep`) has text (aqImportHasText). An empty record,
// one of separators only and one of empty quoted fields ("";"") hold none; a
// quoted separator (";") is a field.
bool aqImportLineHasField(const wxString& line, char sep);

// The mapping of the import dialog: entry j, up to the first 0, belongs to
// column j + 1 of an address (entry 0 to the mark, entry 1 + k to field k)
// and holds the 1-based source column in its two low digits (0: none).
// Whether it takes a source column into an address field; the mark alone
// makes no address.
bool aqImportMapsAField(const short* map);

// The address the fields of one foreign record give through `map`: column
// j + 1 gets source field s of entry j, empty beyond the record's end;
// column 0 (the reference number) stays empty.
aqAddress aqImportAddress(const std::vector<wxString>& fields, const short* map);

// Whether one of the address fields of `address` (the columns after the
// mark) has text (aqImportHasText).
bool aqImportAddressHasText(const aqAddress& address);

// The message of the import dialog for "Ok" while no source column is
// assigned to an address field.
wxString aqImportNothingMapped();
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

// What one import did. Lines are the records after the header record,
// counted from 0; the messages number them from 1.
struct aqImportResult
{
    bool read = false;          // the file was read
    bool nothingMapped = false; // no source column goes into an address field:
                                // nothing done
    bool alreadyTaken = false;  // earlier imports took every line: nothing done
    size_t lines = 0;           // lines after the header
    size_t from = 0;            // the first line this import looked at
    size_t next = 0;            // where a further import starts; `lines` when
                                // no line to take is left
    int added = 0;              // rows added
    size_t skipped = 0;         // lines without a field this import passed
    size_t unmapped = 0;        // lines with fields, but none in a mapped
                                // column, this import passed
    bool kept = false;          // this import is recorded: a further one of
                                // the same file goes on at `next`
};

// Whether "Weiter importieren" is offered after the import `result` of the
// file that is now `now`: the import was recorded, took a full run and
// lines are left, and the file is still the one it read (`before`, taken
// just before that import).
bool aqImportCanGoOn(const aqImportResult& result, const aqImportSource& before, const aqImportSource& now);

// The closing message of an import that read its file: "200 von 802
// Zeilen übernommen. Ein weiterer Import dieser Datei setzt bei Zeile 201
// fort.", with the lines skipped (", 3 Zeilen ohne Inhalt und 2 Zeilen ohne
// Inhalt in den zugeordneten Spalten übersprungen") and, for the last of
// several imports, that the file is now complete; or that nothing was
// mapped.
wxString aqImportSummary(const aqImportResult& result);

// The labels of the closing message's buttons when the import can go on.
wxString aqImportGoOnLabel();   // "Weiter importieren"
wxString aqImportDoneLabel();   // "Fertig"

// The question when earlier imports took every line of the file.
wxString aqImportAgainQuestion();

// One import of a file: the lines [from, next) it looked at, and for
// every line that became an address which address that is. An address is
// known by its identity in the addresses; to find it again once the
// addresses were read anew, also by its reference text together with a hash
// of its other columns as they stood when the import or the last save of
// the address file wrote them down.
struct aqImportRun
{
    struct Row
    {
        size_t line = 0;
        wxString ref;
        std::uint64_t hash = 0;
        aqRowId id = aqNoRow;
    };
    size_t from = 0;
    size_t next = 0;
    std::vector<Row> rows;
};

// The hash of the columns after the reference number of the row at `row`
// (FNV-1a over their UTF-8 and lengths: the same on every run and machine).
std::uint64_t aqImportRowHash(const aqAdrModel& model, size_t row);

// The runs of imports into the addresses, kept in the hidden file
// ".<name>.rz-import" beside the address file: a line "run", size,
// modification time, from, next and the foreign file's path for each run,
// followed by a line "row", line, hash (hex) and reference text for each of
// its addresses, separated by tabs.
class aqImportRuns
{
public:
    // The file of `addressFile` (for "/a/adressen.csv": "/a/.adressen.csv.rz-import").
    static wxString pathFor(const wxString& addressFile);

    // Takes the runs kept for `addressFile` in place of its own (none when
    // there is no file); their addresses are looked for at the next use.
    void load(const wxString& addressFile);
    // Takes the runs from the text of such a file; a line that is neither
    // (e.g. of an older form of the file) is skipped.
    void read(const wxString& text);
    // The text of such a file.
    std::string text() const;
    // Writes them safely (aqReplaceFile); nothing when there are none and
    // no such file is there. False, with an error logged, when that failed.
    bool save(const wxString& addressFile) const;

    // The addresses were replaced as a whole (read anew, a recovery copy,
    // the undo of either): every address of a run is looked for again, by
    // its reference text and hash, at the next use.
    void lost();
    // Writes down the reference text and hash of every address of a run
    // that is in `model`, as the address file is about to hold it.
    void note(const aqAdrModel& model);

    // The line at which a further import of `source` goes on: after the
    // last run of it of which an address is still in `model` (0 when there
    // is none). Runs of the path taken from another version of the file,
    // and runs of it after that last one, are forgotten.
    size_t resumeAt(const aqImportSource& source, const aqAdrModel& model);
    // Records a run of `source` after the others.
    void add(const aqImportSource& source, aqImportRun run);
    // Forgets every run of the path of `source`.
    void forget(const aqImportSource& source);

    size_t size() const { return entries.size(); }

private:
    struct Entry
    {
        aqImportSource source;
        aqImportRun run;
    };
    // Looks for the addresses of the runs whose identity is not known.
    void find(const aqAdrModel& model);
    bool anyIn(const Entry& e, const aqAdrModel& model) const;

    std::vector<Entry> entries;
    bool looked = true;   // every address known by identity has been looked for
};
