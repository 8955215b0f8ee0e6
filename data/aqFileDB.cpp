#include "data/aqFileDB.h"

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/convauto.h>
#include <wx/filename.h>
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

} // namespace

namespace
{
// Reads the regular file at `path` whole into `bytes` (see aqReadAddressFile
// for what is refused); `message` is set for the last two results.
aqFileUse readBytes(const wxString& path, std::string& bytes, wxString& message)
{
    bytes.clear();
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
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        use = aqUseNoAddressFile;
    else
    {
        // Read straight into the string: a size that changed since fstat
        // only costs a resize.
        size_t have = 0;
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        bool checkedMark = false;
        bool wide = false;
        for (;;)
        {
            if (have == bytes.size())
                bytes.resize(bytes.size() * 2 + 65536);
            const ssize_t got = read(fd, &bytes[have], bytes.size() - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                use = aqUseUnreadable;
                break;
            }
            if (got == 0)
                break;
            const char* chunk = bytes.data() + have;
            have += static_cast<size_t>(got);
            if (!checkedMark && have >= 4)
            {
                wide = wideBom(bytes.substr(0, 4));
                checkedMark = true;
            }
            // Without a UTF-16/32 mark every NUL byte decodes to a NUL
            // character: an archive or a spreadsheet is refused at once.
            if (std::memchr(chunk, 0, static_cast<size_t>(got)) &&
                !(checkedMark ? wide : wideBom(bytes.substr(0, have))))
            {
                use = aqUseNoAddressFile;
                break;
            }
        }
        bytes.resize(have);
    }
    close(fd);
    if (use == aqUseNoAddressFile)
        message = noAddressFile;
    else if (use == aqUseUnreadable)
        message = unreadable;
    if (use != aqUseText)
        bytes.clear();
    return use;
}

// The byte-order marks that stand for an empty text when nothing follows.
bool onlyMark(const std::string& bytes)
{
    static const std::string marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF",
                                        std::string("\xFF\xFE\0\0", 4),
                                        std::string("\0\0\xFE\xFF", 4)};
    for (const std::string& mark : marks)
        if (bytes == mark)
            return true;
    return false;
}

// Decodes the bytes of a file as wxConvAuto with ISO-8859-1 as its fallback
// does; false for what gives no text or a text with a NUL character.
bool decodeText(const std::string& bytes, wxString& text)
{
    text.clear();
    if (bytes.empty() || onlyMark(bytes))
        return true;
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    size_t length = 0;
    const wxWCharBuffer wide = conv.cMB2WC(bytes.data(), bytes.size(), &length);
    if (!wide.data() || std::wmemchr(wide.data(), L'\0', length))
        return false;   // e.g. a UTF-16 file cut in a character
    text.assign(wide.data(), length);
    return true;
}

// The length of the strictly valid UTF-8 prefix of s[0, n) (no overlong
// forms, no surrogates, nothing above U+10FFFF).
size_t validUtf8(const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        // a run of ASCII, eight bytes at a time
        while (i + 8 <= n)
        {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char b = s[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        size_t more;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            more = 1;
        else if (b >= 0xE0 && b <= 0xEF)
        {
            more = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            more = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        }
        else
            return i;
        if (i + more >= n)
            return i;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return i;
        for (size_t j = 2; j <= more; ++j)
            if ((s[i + j] & 0xC0) != 0x80)
                return i;
        i += more + 1;
    }
    return n;
}

// ISO-8859-1 bytes as UTF-8.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes)
    {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
        {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}
} // namespace

namespace
{
// readBytes with the answer of aqCheckAddressFile.
aqFileUse checkBytes(const wxString& path, std::string& bytes, wxString& message)
{
    aqFileUse use = readBytes(path, bytes, message);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool utf8Mark = bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
    wxString text;
    if (use == aqUseText && (utf8Mark || wideBom(bytes.substr(0, 4))) && !decodeText(bytes, text))
    {
        use = aqUseNoAddressFile;
        message = wxString::Format(L"\"%s\" ist keine Adress-Datei.", path);
    }
    return use;
}
} // namespace

aqFileUse aqCheckAddressFile(const wxString& path, wxString& message)
{
    std::string bytes;
    return checkBytes(path, bytes, message);
}

aqFileUse aqFile::checkFile(const wxString& path, wxString& message)
{
    readAhead.clear();
    readAheadPath.clear();
    const aqFileUse use = checkBytes(path, readAhead, message);
    struct stat st;
    if (use == aqUseText && stat(path.fn_str(), &st) == 0 &&
        static_cast<size_t>(st.st_size) == readAhead.size())
    {
        readAheadPath = wxFileName(path).GetFullPath();
        readAheadStamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                         st.st_mtim.tv_nsec;
    }
    else
        std::string().swap(readAhead);
    return use;
}

aqFileUse aqReadAddressFile(const wxString& path, wxString& text, wxString& message)
{
    text.clear();
    std::string bytes;
    aqFileUse use = readBytes(path, bytes, message);
    if (use == aqUseText && !decodeText(bytes, text))
    {
        use = aqUseNoAddressFile;
        message = wxString::Format(L"\"%s\" ist keine Adress-Datei.", path);
    }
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
    if (name.empty() || wxFileName(name).GetFullPath() != readAheadPath)
    {
        std::string().swap(readAhead);
        readAheadPath.clear();
    }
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
    if (path.empty())
        return 0;
    std::string bytes;
    wxString message;
    aqFileUse use = aqUseText;
    struct stat st;
    if (!readAheadPath.empty() && readAheadPath == path && stat(path.fn_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == readAhead.size() &&
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec ==
            readAheadStamp)
        bytes.swap(readAhead);   // read at start-up a moment ago, unchanged since
    else
        use = readBytes(path, bytes, message);
    std::string().swap(readAhead);
    readAheadPath.clear();
    if (use != aqUseText)
    {
        if (use != aqUseMissing)
            wxLogError("%s", message);
        return 0;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    {
        if (validUtf8(b + 3, bytes.size() - 3) == bytes.size() - 3)
            return loadCSVUtf8(bytes.data() + 3, bytes.size() - 3);
    }
    else if (!wideBom(bytes.substr(0, 4)))
    {
        if (validUtf8(b, bytes.size()) != bytes.size())
            bytes = latin1ToUtf8(bytes);
        return loadCSVUtf8(bytes.data(), bytes.size());
    }
    // UTF-16 or UTF-32, or a UTF-8 mark before what is no UTF-8
    wxString text;
    if (!decodeText(bytes, text))
    {
        wxLogError(L"\"%s\" ist keine Adress-Datei.", path);
        return 0;
    }
    return loadCSVText(text);
}

namespace
{
// The header line: "Ref.Nr." followed by ';' or ','.
template <class C>
bool isHeaderLine(const C* s, size_t len)
{
    static const char head[] = "Ref.Nr.";
    const size_t n = sizeof head - 1;
    if (len <= n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] != C(head[i]))
            return false;
    return s[n] == C(';') || s[n] == C(',');
}

// Splits the records of s[0, len) and hands each address line's fields to
// `take(views, count)`; returns the record count, header included.
template <class C, class Take>
int splitRecords(const C* s, size_t len, C sep, Take take)
{
    int records = 0;
    std::basic_string_view<C> views[COL_COUNT];
    std::basic_string<C> scratch[COL_COUNT];
    size_t pos = 0;
    while (pos < len)
    {
        size_t recEnd;
        const size_t next = aqCsvNextRecord(s, pos, len, sep, recEnd, COL_COUNT);
        ++records;
        const bool header = records == 1 && isHeaderLine(s + pos, recEnd - pos);
        if (!header && recEnd - pos > 9)
        {
            const C* r = s + pos;
            const size_t n = recEnd - pos;
            size_t start = 0;
            size_t count = 0;
            for (; count < COL_COUNT && start < n; ++count)
            {
                bool quoted;
                const size_t end = aqCsvFieldEnd(r, start, n, sep, quoted);
                views[count] = aqCsvFieldValue(r + start, end - start, quoted, scratch[count]);
                start = end + 1;
            }
            take(views, count);
        }
        pos = next;
    }
    return records;
}
} // namespace

short aqFile::loadCSVText(const wxString& text)
{
    model.clear();
    const wchar_t* cells[COL_COUNT];
    size_t lengths[COL_COUNT];
    const int records = splitRecords(
        text.wc_str(), text.length(), static_cast<wchar_t>(sep),
        [&](const std::wstring_view* views, size_t count) {
            for (size_t c = 0; c < count; ++c)
            {
                cells[c] = views[c].data();
                lengths[c] = views[c].size();
            }
            model.appendRow(cells, lengths, count, prefixLen);
        });
    model.markSaved();
    return static_cast<short>(records);
}

short aqFile::loadCSVUtf8(const char* bytes, size_t len)
{
    model.clear();
    // about 190 bytes an address: room for all rows at once
    model.reserve(len / 128 + 16);
    const int records = splitRecords(bytes, len, static_cast<char>(sep),
                                     [&](const std::string_view* views, size_t count) {
                                         model.appendRowUtf8(views, count, prefixLen);
                                     });
    model.markSaved();
    return static_cast<short>(records);
}

std::string aqFile::csvBytes(int sep_) const
{
    const char sepChar = static_cast<char>(sep_);
    wxString head = "Ref.Nr.";
    head += static_cast<wchar_t>(sep_);
    head += "M.";
    head += static_cast<wchar_t>(sep_);
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        aqCsvAppendField(head, f->name, static_cast<wchar_t>(sep_));
    head += "\r\n";
    std::string bytes;
    size_t total = 0;
    for (size_t row = 0; row < model.size(); ++row)
    {
        const std::string_view last = model.utf8(row, COL_COUNT - 1);
        total += static_cast<size_t>(last.data() + last.size() - model.utf8(row, 0).data());
    }
    bytes.reserve(total + total / 16 + model.size() * (COL_COUNT + 2) + 512);
    aqAppendUtf8(bytes, head);
    for (size_t row = 0; row < model.size(); ++row)
    {
        for (int col = 0; col < COL_COUNT; ++col)
            aqCsvAppendField(bytes, model.utf8(row, col), sepChar);
        bytes += "\r\n";
    }
    return bytes;
}

int aqFile::saveCSVFile(wxString* name)
{
    const size_t rows = model.size();
    if (rows < 1)
        return 0;

    const wxString given = name ? *name : filePath;
    if (given.empty())
    {
        wxLogError(L"Es ist keine Adress-Datei gew\u00e4hlt; die Liste wurde nicht gespeichert.");
        return 0;
    }
    const wxString target = wxFileName(given).GetFullPath();
    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);
    if (!aqReplaceFile(target, csvBytes(sep), target + ".bak", failed))
        return 0;
    model.markSaved();
    return static_cast<int>(rows);
}

bool aqFile::writeCSVCopy(const wxString& path) const
{
    const wxString target = wxFileName(path).GetFullPath();
    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);
    return aqReplaceFile(target, csvBytes(sep), wxString(), failed);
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
