// The address file object: where the address file is and which separator it
// uses, the addresses themselves (the model the list shows), loading the file
// into them and saving them back (with a ".bak" of the previous version),
// line-by-line reading of foreign CSV files for the import, and the
// reference-number state (prefix, next number).
#pragma once

#include <string>

#include <wx/string.h>

#include "data/aqAdrModel.h"

class aqConf;
class wxTextFile;

// How a path stands as the address file.
enum aqFileUse
{
    aqUseText,            // a readable text file: it can be the address file
    aqUseMissing,         // nothing there yet: a new address file
    aqUseNoAddressFile,   // a folder, FIFO or device, or a file that is no text
    aqUseUnreadable       // it is there but cannot be read
};

// Whether `path` can be the address file, found by reading it: anything but
// a regular file is refused before it is opened (no folder is read, no FIFO
// blocks); a regular file is read whole and decoded (a byte-order mark picks
// UTF-8/16/32, else UTF-8 when valid, else ISO-8859-1), and a text holding a
// NUL character is no text. `text` receives the text for aqUseText, else
// nothing; `message` receives the German sentence for the user for the last
// two results. Logs nothing itself.
aqFileUse aqReadAddressFile(const wxString& path, wxString& text, wxString& message);

// The same answer without the text: only a file with a byte-order mark is
// decoded to find it, since any other one that is read without a NUL byte
// decodes (as UTF-8, else ISO-8859-1).
aqFileUse aqCheckAddressFile(const wxString& path, wxString& message);

class aqFile
{
public:
    // Takes ownership of `conf`.
    explicit aqFile(aqConf* conf);
    ~aqFile();

    // Whether `path` can be the address file, as aqCheckAddressFile finds;
    // a readable file's bytes are kept for the next readCSVFile of the same
    // path (until setFile), so that a start reads the file only once.
    aqFileUse checkFile(const wxString& path, wxString& message);

    // Records `name` as the address file (empty: none). Touches no file.
    void setFile(const wxString& name);

    // Replaces the addresses with the file `name` (null: filePath), reading
    // it whole and finding its encoding once (see aqReadAddressFile). Returns
    // the file's record count, header included (0: missing/unreadable). A
    // path that cannot be the address file leaves the addresses as they are
    // and is reported through the log. Row numbers are set from the
    // reference texts; the changed flag is cleared.
    short readCSVFile(wxString* name);

    // Replaces the addresses with those in `text`, the decoded content of an
    // address file; its first line is skipped when it is the header
    // ("Ref.Nr." followed by ';' or ','). Returns the number of records,
    // header included. The changed flag is cleared.
    short loadCSVText(const wxString& text);
    // The same for the bytes of an address file as UTF-8 (a byte-order mark
    // already removed).
    short loadCSVUtf8(const char* bytes, size_t len);

    // Writes the addresses to `name` (null: filePath), keeping the previous
    // file as "<name>.bak". Returns the rows written; 0 when there are none
    // or the save failed, in which case the file on disk is left as it was
    // and the failure is reported through the log. A save clears the changed
    // flag.
    int saveCSVFile(wxString* name);

    // Writes the addresses to `path` as the address file would hold them,
    // without a backup and leaving the changed flag alone (e.g. a recovery
    // copy). An empty list writes the header only. False, logged, on failure.
    bool writeCSVCopy(const wxString& path) const;

    // The text of the address file for the addresses, with the separator
    // `sepChar`: header line, then one line per row, every line ended by
    // CR LF.
    std::string csvBytes(int sepChar) const;

    // Line-by-line reading of a foreign file; the header is never handed out.
    // A folder, FIFO or device is refused before it is opened, with a message.
    bool openFile(const wxString& name);
    bool readNextLine(wxString& line);
    void closeFile();

    // The first line of `name`; returns its length, 0 when it cannot be read
    // (a folder, FIFO or device is refused before it is opened, with a message).
    int readCSVLine(wxString& line, const wxString& name);

    aqConf* conf;
    wxTextFile* importFile = nullptr;
    aqAdrModel model;             // the addresses; the list control shows them
    int sep = ';';
    wxString fileTitle;
    wxString filePath;
    wxString prefix = "ARN";
    wxInt32 maxRow = 1;           // next reference number; 0: no address file
    wxInt16 prefixLen = 3;

private:
    std::string readAhead;
    wxString readAheadPath;       // empty: nothing kept
    long long readAheadStamp = 0; // the file's modification time, ns

    aqFile(const aqFile&) = delete;
    aqFile& operator=(const aqFile&) = delete;
};
