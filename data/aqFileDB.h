// The address file object: where the address file is and which separator it
// uses, loading it into the address list and saving the list back (with a
// ".bak" of the previous version), line-by-line reading of foreign CSV files
// for the import, and the reference-number state (prefix, next number).
#pragma once

#include <string>

#include <wx/string.h>

class aqConf;
class wxListView;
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

class aqFile
{
public:
    // Takes ownership of `conf`.
    explicit aqFile(aqConf* conf);
    ~aqFile();

    // Records `name` as the address file (empty: none). Touches no file.
    void setFile(const wxString& name);

    // Replaces the rows of `list` with the file `name` (null: filePath).
    // Returns the file's line count, header included (0: missing/unreadable).
    // A path that cannot be the address file (see aqReadAddressFile) leaves
    // the list as it is and is reported through the log.
    short readCSVFile(wxString* name);

    // Replaces the rows of `list` with the addresses in `text`, the decoded
    // content of an address file; its first line is skipped when it is the
    // header ("Ref.Nr." followed by ';' or ','). Returns the number of
    // records, header included.
    short loadCSVText(const wxString& text);

    // Writes the rows of `list` to `name` (null: filePath), keeping the
    // previous file as "<name>.bak". Returns the rows written; 0 when the
    // list is empty or the save failed, in which case the file on disk is
    // left as it was and the failure is reported through the log.
    int saveCSVFile(wxString* name);

    // Appends the rows of `list` to `bytes` as the address file holds them:
    // the header line, then one line per row, fields ended by `sepChar`,
    // UTF-8 with CR LF. False when there is no list or a text cannot be
    // converted.
    bool csvBytes(std::string& bytes, wchar_t sepChar) const;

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
    wxListView* list = nullptr;   // the address list control, not owned
    int sep = ';';
    wxString fileTitle;
    wxString filePath;
    wxString prefix = "ARN";
    wxInt32 maxRow = 1;           // next reference number; 0: no address file
    wxInt16 prefixLen = 3;

private:
    aqFile(const aqFile&) = delete;
    aqFile& operator=(const aqFile&) = delete;
};
