#include "data/aqFileDB.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/convauto.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqCsv.h"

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
    if (!list || path.empty() || !wxFile::Exists(path))
        return 0;

    wxFile in;
    if (!in.Open(path, wxFile::read))
        return 0;
    const wxFileOffset size = in.Length();
    if (size < 0)
        return 0;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && in.Read(&bytes[0], bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return 0;
    in.Close();

    // A byte-order mark picks UTF-8/16/32; otherwise UTF-8 when valid, else
    // ISO-8859-1, so that old Latin-1 files read correctly.
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    const wxString text = bytes.empty() ? wxString() : wxString(bytes.data(), conv, bytes.size());
    if (text.empty() && !bytes.empty())
        return 0;   // e.g. a UTF-16 file cut in the middle of a character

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
        const size_t next = aqCsvNextRecord(s, pos, len, sepChar, recEnd);
        ++records;
        if (records > 1 && recEnd - pos > 9 && columns > 0)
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

namespace
{
bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends `line` as UTF-8; false when it cannot be converted.
bool appendUtf8(std::string& out, const wxString& line)
{
    if (line.empty())
        return true;
    const wxScopedCharBuffer utf8 = line.utf8_str();
    if (utf8.length() == 0)
        return false;
    out.append(utf8.data(), utf8.length());
    return true;
}

// Writes the list to a new file in the target's folder; returns its path,
// or an empty text when anything failed (the file is then gone again).
wxString writeTemp(const wxString& target, const std::vector<wxString>& lines, mode_t mode)
{
    std::string templ = std::string(target.fn_str()) + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        return wxString();
    const wxString tmp = wxString(buf.data(), *wxConvFileName);

    bool ok = ::fchmod(fd, mode) == 0;
    std::string chunk;
    for (size_t i = 0; ok && i < lines.size(); ++i)
    {
        ok = appendUtf8(chunk, lines[i]);
        if (ok && (chunk.size() >= 1 << 16 || i + 1 == lines.size()))
        {
            ok = writeAll(fd, chunk);
            chunk.clear();
        }
    }
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
    {
        ::unlink(buf.data());
        return wxString();
    }
    return tmp;
}

void syncFolder(const wxString& path)
{
    const int fd = ::open(wxFileName(path).GetPath().fn_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

int aqFile::saveCSVFile(wxString* name)
{
    if (!list)
        return 0;
    const int columns = list->GetColumnCount();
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
    const wchar_t sepChar = static_cast<wchar_t>(sep);

    std::vector<wxString> lines;
    lines.reserve(rows + 1);
    wxString line = "Ref.Nr.";
    line += sepChar;
    line += "M.";
    line += sepChar;
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        aqCsvAppendField(line, f->name, sepChar);
    line += "\r\n";
    lines.push_back(line);
    for (int row = 0; row < rows; ++row)
    {
        line.clear();
        for (int col = 0; col < columns; ++col)
            aqCsvAppendField(line, list->GetItemText(row, col), sepChar);
        line += "\r\n";
        lines.push_back(line);
    }

    // The new file takes the place of the old one in a single rename, so a
    // failure at any point leaves the old file as it was. A symbolic link
    // keeps pointing at the file it named.
    wxString real = target;
    if (char* resolved = ::realpath(target.fn_str(), nullptr))
    {
        real = wxString(resolved, *wxConvFileName);
        std::free(resolved);
    }
    struct stat st;
    const bool exists = ::stat(real.fn_str(), &st) == 0;
    mode_t mode;
    if (exists)
        mode = st.st_mode & 07777;
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);
    if (exists && S_ISDIR(st.st_mode))
    {
        wxLogError("%s", failed);
        return 0;
    }
    const wxString tmp = writeTemp(real, lines, mode);
    if (tmp.empty())
    {
        wxLogError("%s", failed);
        return 0;
    }
    if (exists && !wxCopyFile(real, target + ".bak", true))
    {
        ::unlink(tmp.fn_str());
        wxLogError(L"Die Sicherungskopie \"%s\" konnte nicht angelegt werden.", target + ".bak");
        wxLogError("%s", failed);
        return 0;
    }
    if (::rename(tmp.fn_str(), real.fn_str()) != 0)
    {
        ::unlink(tmp.fn_str());
        wxLogError("%s", failed);
        return 0;
    }
    syncFolder(real);
    return rows;
}

bool aqFile::openFile(const wxString& name)
{
    closeFile();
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
    wxTextFile tf;
    if (!tf.Open(name, wxConvAuto()))
        return 0;
    line = tf.GetLineCount() > 0 ? tf.GetLine(0) : wxString();
    return static_cast<int>(line.length());
}
