// The address file object: where the address file is and which separator it
// uses, the addresses themselves (the model the list shows), loading the file
// into them and saving them back (with a ".bak" of the previous version),
// line-by-line reading of foreign CSV files for the import, and the
// reference-number state (prefix, next number). Its state is its own: the
// rest of the program asks and tells it through the operations below.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "data/aqAdrModel.h"
#include "data/aqImpRun.h"
#include "data/aqRefNr.h"

// How a path stands as the address file.
enum aqFileUse
{
    aqUseText,            // a readable text file: it can be the address file
    aqUseMissing,         // nothing there yet: a new address file
    aqUseNoAddressFile,   // a folder, FIFO or device, or a file that is no text
    aqUseUnreadable       // it is there but cannot be read
};

// The decoded text of an address file, as the loader takes it: UTF-8 (the
// usual case) or, for a UTF-16/32 file, wide text. `oddLines` are the
// 1-based numbers of the lines of a UTF-8 file that were no UTF-8 and were
// read as Windows-1252.
struct aqFileText
{
    std::string utf8;
    wxString wide;
    bool isWide = false;
    std::vector<size_t> oddLines;
};

// Decodes the bytes of an address file: a byte-order mark picks UTF-8, UTF-16
// or UTF-32; without one a file that is valid UTF-8 is UTF-8, a file that
// holds UTF-8 characters but also lines that are no UTF-8 (an edit in
// another program) keeps its UTF-8 lines and has the others read as
// Windows-1252 (listed in oddLines), and a file with no UTF-8 character
// beyond ASCII at all is ISO-8859-1 throughout. False for what gives no text
// or a text with a NUL character.
bool aqDecodeAddressFile(const std::string& bytes, aqFileText& text);

// The warning for the lines of `path` that were read as Windows-1252
// ("Die Zeilen 3, 9 der Adress-Datei ..."); empty when there are none.
wxString aqOddLinesMessage(const wxString& path, const std::vector<size_t>& lines);

// Whether `path` can be the address file, found by reading it: anything but
// a regular file is refused before it is opened (no folder is read, no FIFO
// blocks); a regular file is read whole and decoded (aqDecodeAddressFile),
// and a text holding a NUL character is no text. `text` receives the text
// for aqUseText, else nothing; `message` receives the German sentence for
// the user for the last two results. Logs nothing itself.
aqFileUse aqReadAddressFile(const wxString& path, aqFileText& text, wxString& message);

// The same answer without the text: only a file with a UTF-16/32 byte-order
// mark is decoded to find it, since any other one that is read without a
// NUL byte decodes.
aqFileUse aqCheckAddressFile(const wxString& path, wxString& message);

// The text of the foreign file at `path`, decoded as a text file: a
// byte-order mark picks UTF-8, UTF-16 or UTF-32 (and is no part of the
// text); without one the bytes are UTF-8 when they are valid UTF-8, else
// ISO-8859-1 (wxConvAuto). False, with nothing logged, when the file cannot
// be read or decoded.
bool aqReadForeignText(const wxString& path, wxString& text);

// The size of the blocks a UTF-8 address file is read and split in (4 MB);
// returns the size before. For tests, which make the blocks small.
size_t aqSetReadBlock(size_t bytes);

// How a load or a save went.
enum class aqFileStatus
{
    Ok,
    NoFile,          // no address file is chosen
    Missing,         // the file is not there (a new address file)
    NoAddressFile,   // a folder, FIFO, device, or no text
    Unreadable,
    Empty,           // a save of no addresses: nothing written
    Failed           // a save that did not reach the disk
};

struct aqLoadResult
{
    aqFileStatus status = aqFileStatus::NoFile;
    size_t records = 0;               // records of the file, header included
    std::vector<size_t> oddLines;     // see aqFileText
    bool ok() const { return status == aqFileStatus::Ok; }
};

struct aqSaveResult
{
    aqFileStatus status = aqFileStatus::NoFile;
    size_t rows = 0;                  // rows written
    bool ok() const { return status == aqFileStatus::Ok; }
};

class aqFile
{
public:
    aqFile();
    ~aqFile();

    // ---- the file in use ---------------------------------------------------
    // Whether `path` can be the address file, as aqCheckAddressFile finds;
    // a readable file's bytes are kept for the next readCSVFile of the same
    // path (until setFile), so that a start reads the file only once.
    aqFileUse checkFile(const wxString& path, wxString& message);

    // Records `name` as the address file (empty: none). Touches no file.
    void setFile(const wxString& name);
    // Stops using an address file: no path, and no number is handed out.
    void dropFile();
    const wxString& path() const { return filePath; }
    const wxString& title() const { return fileTitle; }
    // Whether an address file is in use (the next number is not 0).
    bool inUse() const { return numbers.active(); }

    // The separator of the dialect in use, ';' or ','.
    int separator() const { return sep; }
    void setSeparator(int separator) { sep = separator; }

    // ---- reference numbers -------------------------------------------------
    // Every number is handed out by the rules of aqRefNrs, over the
    // addresses of this object.
    const wxString& prefix() const { return numbers.prefix(); }
    int prefixLen() const { return numbers.prefixLen(); }
    // Takes `prefix` as the prefix; its length is its count of characters.
    // The next number becomes the one of that prefix (aqRefNrs::setPrefix);
    // with a length of its own, the row numbers are read again by it, so
    // that finding an address by its number sees every row alike.
    void setPrefix(const wxString& prefix);
    // The number the next new address gets, never one an address holds; 0
    // while no address file is in use.
    aqRefNum nextNumber() const { return numbers.next(addresses); }
    // Sets the next number of the prefix in use as it stands (0: no address
    // file in use).
    void setNextNumber(aqRefNum next) { numbers.setNext(next); }
    // Whether the next number still fits the prefix's digits (aqRefNrLimit).
    bool numberLeft() const
    {
        const aqRefNum n = nextNumber();
        return n > 0 && n <= aqRefNrLimit(prefixLen());
    }
    // Hands out the next number: `text` gets its reference text and the next
    // number moves on past it. False, with nothing changed, when no address
    // file is in use or the prefix's digits are used up. The one place that
    // advances the number.
    bool takeNumber(wxString& text) { return numbers.take(addresses, text); }
    // An address was stored under its own number `text`: the next number
    // of its prefix moves past it (aqRefNrs::keep).
    void keepNumber(const wxString& text) { numbers.keep(text); }
    // The addresses were read again from the file in use (a recovery copy,
    // the same file chosen again): the next number moves past the highest
    // number of the prefix, never back (aqRefNrs::keepPast).
    void numberAfterHighest() { numbers.keepPast(addresses); }
    // The same at the start of a run (aqRefNrs::resume).
    void numbersAtStart() { numbers.resume(addresses); }
    // The same address file was chosen again: the next number becomes
    // `next` (one past the highest of the prefix in its addresses) unless
    // it is beyond that already.
    void numberAtLeast(aqRefNum next) { numbers.atLeast(next); }
    // Another address file was chosen: numbering goes on at `next` (one
    // past the highest number of the prefix in its addresses), and what was
    // remembered of other prefixes goes.
    void numbersForNewFile(aqRefNum next) { numbers.startFile(next); }
    // The next number for the addresses as they are now: one past the
    // highest of the prefix (1 when there is none).
    aqRefNum numberAfterHighestInModel() const;
    wxString refText(aqRefNum n) const { return numbers.text(n); }
    // The number of a text by the reading rule of the prefix in use.
    aqRefNum refValue(const wxString& text) const;
    // The number a text carries under any prefix (aqRefNrKey): positive
    // for a text that has a number of its own.
    aqRefNum refKey(const wxString& text) const { return numbers.key(text); }
    // The position of the address that holds the number of `text`
    // (aqRefNrs::holder), or aqAdrModel::npos.
    size_t holderOf(const wxString& text) const { return numbers.holder(addresses, text); }
    aqRefNrState refState() const;
    // "Die Nummern der Vorsilbe ... sind aufgebraucht ..." for the user.
    wxString numbersUsedUpMessage() const;

    // ---- the addresses -----------------------------------------------------
    aqAdrModel& model() { return addresses; }
    const aqAdrModel& model() const { return addresses; }

    // The runs of CSV imports into the addresses: read with the address
    // file, written beside it by every save into it (before the file
    // itself, so that a run is never missing for addresses on disk), and
    // told when the addresses are replaced as a whole.
    aqImportRuns& imports() { return importRuns; }

    // Replaces the addresses with the file `name` (null: the file in use),
    // reading it whole and decoding it once (aqDecodeAddressFile), with the
    // separator in use or `separator`. The file is read into new addresses
    // that take the place of the old ones only when it was read, so a
    // failed load leaves the addresses as they were. A path that cannot be
    // the address file is reported through the log; lines read as
    // Windows-1252 are named in a warning. Row numbers come from the
    // reference texts; nothing is unsaved afterwards, or, with `kind`
    // aqChange::Recover, everything is.
    aqLoadResult readCSVFile(const wxString* name, int separator = 0,
                             aqChange kind = aqChange::Load);

    // The same for a decoded text (aqReadAddressFile); `path` names the file
    // in the warning about lines read as Windows-1252.
    aqLoadResult loadText(const aqFileText& text, const wxString& path);

    // Replaces the addresses with those in `bytes`, the content of an
    // address file as UTF-8 (a byte-order mark already removed); its first
    // line is skipped when it is the header ("Ref.Nr." followed by ';' or
    // ','). Nothing is unsaved afterwards.
    aqLoadResult loadCSVUtf8(const char* bytes, size_t len);

    // Writes the addresses to `name` (null: the file in use), keeping the
    // previous file as "<name>.bak". A save of no addresses writes nothing;
    // a failed save leaves the file on disk as it was and is reported
    // through the log. A save into the address file in use marks the
    // addresses saved; a copy under another name does not.
    aqSaveResult saveCSVFile(const wxString* name);

    // Writes the addresses to `path` as the address file would hold them,
    // without a backup and leaving the unsaved state alone (e.g. a recovery
    // copy). An empty list writes the header only. False, logged, on failure.
    bool writeCSVCopy(const wxString& path) const;

    // The text of the address file for the addresses, with the separator
    // `sepChar`: header line, then one line per row, every line ended by
    // CR LF.
    std::string csvBytes(int sepChar) const;

    // ---- foreign files -----------------------------------------------------
    // Record-by-record reading of a foreign CSV file with the separator
    // `separator` (aqForeignNextRecord: a quoted field may hold line
    // breaks); the header record is never handed out. A record comes as its
    // text without the line end that ends it (aqForeignFields cuts it into
    // fields). After the last record one more call gives true and an empty
    // text, the next one false, which closes the file. The file is decoded as
    // a text file (aqReadForeignText). A folder, FIFO or device is refused
    // before it is opened, with a message.
    bool openFile(const wxString& name, wchar_t separator = ';');
    bool readNextLine(wxString& line);
    void closeFile();
    // Whether a foreign file is open for reading.
    bool importing() const { return importOpen; }

    // The first record of `name` (its header), as readNextLine hands out
    // records; returns its length, 0 when it cannot be read (a folder, FIFO
    // or device is refused before it is opened, with a message).
    int readCSVLine(wxString& line, const wxString& name, wchar_t separator = ';');

private:
    aqLoadResult load(aqAdrModel& into, const aqFileText& text, int separator) const;
    aqLoadResult takeLoaded(aqAdrModel& loaded, aqLoadResult result, aqChange kind,
                            const wxString& path);

    // Tells the import runs when the addresses were replaced as a whole.
    struct RunsWatch : aqModelObserver
    {
        aqImportRuns* runs = nullptr;
        void modelChanged(const aqModelChange& change) override;
    };
    aqImportRuns importRuns;
    RunsWatch runsWatch;

    // the foreign file being read: its text, where the next record starts,
    // and whether the empty text after the last record was handed out
    wxString importText;
    size_t importPos = 0;
    bool importOpen = false;
    bool importDone = false;
    wchar_t importSep = ';';
    aqAdrModel addresses;
    int sep = ';';
    wxString fileTitle;
    wxString filePath;
    // The prefix and the next number; the next number moves past numbers
    // the addresses hold when it is asked for.
    mutable aqRefNrs numbers;

    std::string readAhead;
    wxString readAheadPath;       // empty: nothing kept
    long long readAheadStamp = 0; // the file's modification time, ns

    aqFile(const aqFile&) = delete;
    aqFile& operator=(const aqFile&) = delete;
};
