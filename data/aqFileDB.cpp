#include "data/aqFileDB.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqCsv.h"
#include "data/aqSafeFile.h"

namespace
{
// Whether the bytes start with a UTF-16 or UTF-32 byte-order mark, where
// NUL bytes are part of ordinary text.
bool wideBom(const std::string& b)
{
    const auto at = [&b](size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)))
        return true;
    return b.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF;
}

// Whether something other than a regular file stands at `path`; a path
// where nothing can be found is left to the caller's open.
bool otherThanAFile(const wxString& path)
{
    struct stat st;
    return stat(path.fn_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The header line: "Ref.Nr." followed by ';' or ','.
bool isHeader(const wchar_t* s, size_t len)
{
    static const wchar_t head[] = L"Ref.Nr.";
    const size_t n = wcslen(head);
    return len > n && wcsncmp(s, head, n) == 0 && (s[n] == L';' || s[n] == L',');
}
} // namespace

aqFileUse aqReadAddressFile(const wxString& path, wxString& text, wxString& message)
{
    text.clear();
    message.clear();
    const wxString unreadable =
        wxString::Format(L"Die Datei \"%s\" konnte nicht gelesen werden.", path);
    const wxString noAddressFile = wxString::Format(L"\"%s\" ist keine Adress-Datei.", path);

    const wxCharBuffer name = path.fn_str();
    struct stat st;
    if (path.empty() || !name.data() || stat(name, &st) != 0)
    {
        if (!path.empty() && name.data() && errno == ENOENT)
            return aqUseMissing;
        message = unreadable;
        return aqUseUnreadable;
    }
    if (!S_ISREG(st.st_mode))
    {
        message = noAddressFile;
        return aqUseNoAddressFile;
    }
    // Non-blocking, so that a FIFO put there since the look above cannot
    // hold the program up; fstat then sees what was really opened.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        message = unreadable;
        return aqUseUnreadable;
    }
    aqFileUse use = aqUseText;
    std::string bytes;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        use = aqUseNoAddressFile;
    else
    {
        bytes.reserve(static_cast<size_t>(st.st_size));
        char chunk[65536];
        for (;;)
        {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                use = aqUseUnreadable;
                break;
            }
            if (got == 0)
                break;
            bytes.append(chunk, static_cast<size_t>(got));
            // Without a UTF-16/32 mark every NUL byte decodes to a NUL
            // character: an archive or a spreadsheet is refused at once.
            if (std::memchr(chunk, 0, static_cast<size_t>(got)) && !wideBom(bytes))
            {
                use = aqUseNoAddressFile;
                break;
            }
        }
    }
    close(fd);

    static const std::string marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF",
                                        std::string("\xFF\xFE\0\0", 4),
                                        std::string("\0\0\xFE\xFF", 4)};
    for (const std::string& mark : marks)
        if (bytes == mark)
            bytes.clear();   // an empty text with its byte-order mark
    if (use == aqUseText && !bytes.empty())
    {
        wxConvAuto conv(wxFONTENCODING_ISO8859_1);
        size_t length = 0;
        const wxWCharBuffer wide = conv.cMB2WC(bytes.data(), bytes.size(), &length);
        if (!wide.data())
            use = aqUseNoAddressFile;   // e.g. a UTF-16 file cut in a character
        else if (std::wmemchr(wide.data(), L'\0', length))
            use = aqUseNoAddressFile;
        else
            text.assign(wide.data(), length);
    }
    if (use == aqUseNoAddressFile)
        message = noAddressFile;
    else if (use == aqUseUnreadable)
        message = unreadable;
    return use;
}

aqFile::aqFile(aqConf* c)
    : conf(c)
{
}

aqFile::~aqFile()
{
    delete conf;
}

void aqFile::setFile(const wxString& name)
{
    if (name.empty())
    {
        filePath.clear();
        fileTitle.clear();
        return;
    }
    const wxFileName fn(name);
    filePath = fn.GetFullPath();
    fileTitle = fn.GetName();
}

short aqFile::readCSVFile(wxString* name)
{
    const wxString path = name ? *name : filePath;
    if (!list || path.empty())
        return 0;
    wxString text;
    wxString message;
    const aqFileUse use = aqReadAddressFile(path, text, message);
    if (use != aqUseText)
    {
        if (use != aqUseMissing)
            wxLogError("%s", message);
        return 0;
    }
    return loadCSVText(text);
}

short aqFile::loadCSVText(const wxString& text)
{
    if (!list)
        return 0;
    list->DeleteAllItems();
    const int columns = list->GetColumnCount();
    const wchar_t* s = text.wc_str();
    const size_t len = text.length();
    const wchar_t sepChar = static_cast<wchar_t>(sep);

    // The result counts records: for a file without line breaks inside
    // fields that is its number of lines, header included.
    int records = 0;
    long row = 0;
    std::vector<wxString> fields;
    size_t pos = 0;
    while (pos < len)
    {
        size_t recEnd;
        const size_t next =
            aqCsvNextRecord(s, pos, len, sepChar, recEnd, static_cast<size_t>(columns));
        ++records;
        const bool header = records == 1 && isHeader(s + pos, recEnd - pos);
        if (!header && recEnd - pos > 9 && columns > 0)
        {
            aqCsvSplitRecord(s + pos, recEnd - pos, sepChar, columns, fields);
            list->InsertItem(row, fields[0]);
            for (int col = 1; col < columns; ++col)
                if (!fields[col].empty())
                    list->SetItem(row, col, fields[col]);
            ++row;
        }
        pos = next;
    }
    list->Refresh();
    return static_cast<short>(records);
}

bool aqFile::csvBytes(std::string& bytes, wchar_t sepChar) const
{
    if (!list)
        return false;
    const int columns = list->GetColumnCount();
    const int rows = list->GetItemCount();
    wxString line = "Ref.Nr.";
    line += sepChar;
    line += "M.";
    line += sepChar;
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        aqCsvAppendField(line, f->name, sepChar);
    line += "\r\n";
    bool ok = aqAppendUtf8(bytes, line);
    for (int row = 0; ok && row < rows; ++row)
    {
        line.clear();
        for (int col = 0; col < columns; ++col)
            aqCsvAppendField(line, list->GetItemText(row, col), sepChar);
        line += "\r\n";
        ok = aqAppendUtf8(bytes, line);
    }
    return ok;
}

int aqFile::saveCSVFile(wxString* name)
{
    if (!list)
        return 0;
    const int rows = list->GetItemCount();
    if (rows < 1)
        return 0;

    const wxString given = name ? *name : filePath;
    if (given.empty())
    {
        wxLogError(L"Es ist keine Adress-Datei gewählt; die Liste wurde nicht gespeichert.");
        return 0;
    }
    const wxString target = wxFileName(given).GetFullPath();

    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);

    std::string bytes;
    if (!csvBytes(bytes, static_cast<wchar_t>(sep)))
    {
        wxLogError("%s", failed);
        return 0;
    }
    return aqReplaceFile(target, bytes, target + ".bak", failed) ? rows : 0;
}

bool aqFile::openFile(const wxString& name)
{
    closeFile();
    if (otherThanAFile(name))
    {
        wxLogError(L"\"%s\" ist keine gew\u00f6hnliche Datei und kann nicht gelesen werden.", name);
        return false;
    }
    wxTextFile* tf = new wxTextFile;
    if (!tf->Open(name, wxConvAuto()))
    {
        delete tf;
        return false;
    }
    tf->GetFirstLine();
    importFile = tf;
    return true;
}

bool aqFile::readNextLine(wxString& line)
{
    line.clear();
    if (!importFile)
        return false;
    if (importFile->Eof())
    {
        closeFile();
        return false;
    }
    line = importFile->GetNextLine();
    return true;
}

void aqFile::closeFile()
{
    if (!importFile)
        return;
    importFile->Close();
    delete importFile;
    importFile = nullptr;
}

int aqFile::readCSVLine(wxString& line, const wxString& name)
{
    if (otherThanAFile(name))
    {
        wxLogError(L"\"%s\" ist keine gew\u00f6hnliche Datei und kann nicht gelesen werden.", name);
        return 0;
    }
    wxTextFile tf;
    if (!tf.Open(name, wxConvAuto()))
        return 0;
    line = tf.GetLineCount() > 0 ? tf.GetLine(0) : wxString();
    return static_cast<int>(line.length());
}
