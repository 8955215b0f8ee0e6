#include "data/aqFileDB.h"

#include <algorithm>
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
#include <wx/file.h>

#include "data/aqCsv.h"
#include "data/aqFileWindow.h"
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

void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ISO-8859-1 bytes as UTF-8.
void latin1ToUtf8(const unsigned char* b, size_t n, std::string& out)
{
    for (size_t i = 0; i < n; ++i)
        appendUtf8(out, b[i]);
}

// Windows-1252 bytes as UTF-8; the five bytes it leaves undefined keep
// their ISO-8859-1 meaning.
void cp1252ToUtf8(const unsigned char* b, size_t n, std::string& out)
{
    static const std::uint16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (size_t i = 0; i < n; ++i)
        appendUtf8(out, b[i] >= 0x80 && b[i] < 0xA0 ? high[b[i] - 0x80] : b[i]);
}

// The end of the line that starts at `pos` (at its CR, LF or the end), and
// where the next line starts.
size_t lineEnd(const unsigned char* b, size_t n, size_t pos, size_t& next)
{
    size_t e = pos;
    while (e < n && b[e] != '\n' && b[e] != '\r')
        ++e;
    next = e;
    if (next < n && b[next] == '\r')
        ++next;
    if (next < n && b[next] == '\n')
        ++next;
    return e;
}

// Whether the valid UTF-8 bytes b[0, n) hold a character beyond ASCII.
bool holdsUtf8(const unsigned char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (b[i] >= 0x80)
            return true;
    return false;
}

// The bytes of a file without a byte-order mark that are no valid UTF-8 as a
// whole (see aqDecodeAddressFile). `mustBeUtf8`: a UTF-8 mark stood before
// them, so the file is never read as ISO-8859-1 throughout.
void decodeMixed(const unsigned char* b, size_t n, bool mustBeUtf8, aqFileText& text)
{
    bool anyUtf8 = mustBeUtf8;
    for (size_t pos = 0, next = 0; !anyUtf8 && pos < n; pos = next)
    {
        const size_t e = lineEnd(b, n, pos, next);
        anyUtf8 = validUtf8(b + pos, e - pos) == e - pos && holdsUtf8(b + pos, e - pos);
    }
    std::string& out = text.utf8;
    out.clear();
    out.reserve(n + n / 8);
    if (!anyUtf8)
    {
        latin1ToUtf8(b, n, out);
        return;
    }
    size_t line = 1;
    for (size_t pos = 0, next = 0; pos < n; pos = next, ++line)
    {
        const size_t e = lineEnd(b, n, pos, next);
        if (validUtf8(b + pos, e - pos) == e - pos)
            out.append(reinterpret_cast<const char*>(b + pos), next - pos);
        else
        {
            cp1252ToUtf8(b + pos, e - pos, out);
            out.append(reinterpret_cast<const char*>(b + e), next - e);
            text.oddLines.push_back(line);
        }
    }
}
} // namespace

namespace
{
// readBytes with the answer of aqCheckAddressFile.
aqFileUse checkBytes(const wxString& path, std::string& bytes, wxString& message)
{
    aqFileUse use = readBytes(path, bytes, message);
    wxString text;
    if (use == aqUseText && wideBom(bytes.substr(0, 4)) && !decodeText(bytes, text))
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

namespace
{
// What a file is too large to be kept from its check to its load: it is
// read in blocks then (and its check reads it in blocks too).
const off_t keptAtMost = off_t(16) << 20;

// The check of a large file without a UTF-16/32 mark: readBytes's answer,
// read in blocks that are not kept. aqUseMissing when it is no such file.
aqFileUse checkLarge(const wxString& path, wxString& message)
{
    const wxCharBuffer name = path.fn_str();
    struct stat st;
    if (!name.data() || stat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= keptAtMost)
        return aqUseMissing;
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return aqUseMissing;
    std::string buf(size_t(1) << 20, '\0');
    aqFileUse use = aqUseText;
    bool first = true;
    for (;;)
    {
        const ssize_t got = read(fd, &buf[0], buf.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            use = aqUseUnreadable;
            message = wxString::Format(L"Die Datei \"%s\" konnte nicht gelesen werden.", path);
            break;
        }
        if (got == 0)
            break;
        if (first && wideBom(buf.substr(0, std::min<size_t>(4, static_cast<size_t>(got)))))
        {
            use = aqUseMissing;   // decoded whole, as ever
            break;
        }
        first = false;
        if (std::memchr(buf.data(), 0, static_cast<size_t>(got)))
        {
            use = aqUseNoAddressFile;
            message = wxString::Format(L"\"%s\" ist keine Adress-Datei.", path);
            break;
        }
    }
    close(fd);
    return use;
}
} // namespace

aqFileUse aqFile::checkFile(const wxString& path, wxString& message)
{
    readAhead.clear();
    readAheadPath.clear();
    message.clear();
    const aqFileUse large = checkLarge(path, message);
    if (large != aqUseMissing)
    {
        std::string().swap(readAhead);
        return large;
    }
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

bool aqDecodeAddressFile(const std::string& bytes, aqFileText& text)
{
    text = aqFileText();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (wideBom(bytes.substr(0, 4)))
    {
        text.isWide = true;
        return decodeText(bytes, text.wide);
    }
    const bool utf8Mark = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
    const size_t skip = utf8Mark ? 3 : 0;
    if (validUtf8(b + skip, n - skip) == n - skip)
        text.utf8.assign(bytes, skip, std::string::npos);
    else
        decodeMixed(b + skip, n - skip, utf8Mark, text);
    // A NUL byte was refused when the file was read; a decoded one would be
    // no text either.
    return text.utf8.find('\0') == std::string::npos;
}

wxString aqOddLinesMessage(const wxString& path, const std::vector<size_t>& lines)
{
    if (lines.empty())
        return wxString();
    const size_t shown = std::min<size_t>(lines.size(), 10);
    wxString list;
    for (size_t i = 0; i < shown; ++i)
        list += wxString::Format(i == 0 ? "%zu" : ", %zu", lines[i]);
    if (lines.size() > shown)
        list += wxString::Format(" und %zu weitere", lines.size() - shown);
    return wxString::Format(lines.size() == 1
                                ? L"Die Zeile %s der Adress-Datei \"%s\" ist kein UTF-8 und wurde "
                                  L"als Windows-1252 gelesen."
                                : L"Die Zeilen %s der Adress-Datei \"%s\" sind kein UTF-8 und wurden "
                                  L"als Windows-1252 gelesen.",
                            list, path);
}

aqFileUse aqReadAddressFile(const wxString& path, aqFileText& text, wxString& message)
{
    text = aqFileText();
    std::string bytes;
    aqFileUse use = readBytes(path, bytes, message);
    if (use == aqUseText && !aqDecodeAddressFile(bytes, text))
    {
        text = aqFileText();
        use = aqUseNoAddressFile;
        message = wxString::Format(L"\"%s\" ist keine Adress-Datei.", path);
    }
    return use;
}

aqFile::aqFile()
{
    runsWatch.runs = &importRuns;
    addresses.addObserver(&runsWatch);
}

aqFile::~aqFile()
{
    addresses.removeObserver(&runsWatch);
    closeFile();
}

void aqFile::RunsWatch::modelChanged(const aqModelChange& change)
{
    if (change.record && change.record->allRows)
        runs->lost();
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

void aqFile::dropFile()
{
    setFile(wxString());
    numbers.setNext(0);
}

void aqFile::setPrefix(const wxString& prefix)
{
    const int before = prefixLen();
    numbers.setPrefix(prefix, addresses);
    if (prefixLen() != before)
        addresses.renumber(prefixLen());
}

aqRefNum aqFile::numberAfterHighestInModel() const
{
    const aqRefNum high = addresses.highestNumber(prefix(), prefixLen());
    return high < INT64_MAX ? high + 1 : INT64_MAX;
}

aqRefNum aqFile::refValue(const wxString& text) const
{
    return aqRefNrValue(text, prefixLen());
}

aqRefNrState aqFile::refState() const
{
    aqRefNrState ref;
    ref.prefix = prefix();
    ref.prefixLen = prefixLen();
    ref.maxRow = nextNumber();
    return ref;
}

wxString aqFile::numbersUsedUpMessage() const
{
    return wxString::Format(L"Die Nummern der Vorsilbe \"%s\" sind aufgebraucht (h\u00f6chste "
                            L"Nummer %s); die Adresse wurde nicht gespeichert. Eine neue "
                            L"Vorsilbe gibt neue Nummern.",
                            prefix(), refText(aqRefNrLimit(prefixLen())));
}

namespace
{
enum class Streamed
{
    Done,
    Whole,          // to be read whole after all (a UTF-16/32 mark, a line that is no UTF-8)
    NoAddressFile,  // a NUL byte
    Unreadable
};

Streamed streamUtf8(int fd, size_t size, aqAdrModel& into, char sep, int prefixLen,
                    size_t& records);
} // namespace

aqLoadResult aqFile::readCSVFile(const wxString* name, int separator, aqChange kind)
{
    aqLoadResult result;
    const wxString path = name ? *name : filePath;
    if (path.empty())
        return result;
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
    {
        // A plain UTF-8 file is split as it is read.
        const wxCharBuffer fname = path.fn_str();
        const int fd = fname.data() && stat(fname, &st) == 0 && S_ISREG(st.st_mode)
                           ? open(fname, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                           : -1;
        struct stat fst;
        if (fd >= 0 && fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode))
        {
            aqAdrModel loaded;
            size_t records = 0;
            const Streamed got =
                streamUtf8(fd, static_cast<size_t>(fst.st_size), loaded,
                           static_cast<char>(separator != 0 ? separator : sep), prefixLen(), records);
            close(fd);
            std::string().swap(readAhead);
            readAheadPath.clear();
            if (got == Streamed::Done)
            {
                result.status = aqFileStatus::Ok;
                result.records = records;
                return takeLoaded(loaded, result, kind, path);
            }
            if (got == Streamed::NoAddressFile)
            {
                wxLogError(L"\"%s\" ist keine Adress-Datei.", path);
                result.status = aqFileStatus::NoAddressFile;
                return result;
            }
        }
        else if (fd >= 0)
            close(fd);
        use = readBytes(path, bytes, message);
    }
    std::string().swap(readAhead);
    readAheadPath.clear();
    if (use != aqUseText)
    {
        if (use != aqUseMissing)
            wxLogError("%s", message);
        result.status = use == aqUseMissing        ? aqFileStatus::Missing
                        : use == aqUseNoAddressFile ? aqFileStatus::NoAddressFile
                                                    : aqFileStatus::Unreadable;
        return result;
    }
    aqFileText text;
    const bool decoded = aqDecodeAddressFile(bytes, text);
    std::string().swap(bytes);
    if (!decoded)
    {
        wxLogError(L"\"%s\" ist keine Adress-Datei.", path);
        result.status = aqFileStatus::NoAddressFile;
        return result;
    }
    aqAdrModel loaded;
    return takeLoaded(loaded, load(loaded, text, separator != 0 ? separator : sep), kind, path);
}

aqLoadResult aqFile::loadText(const aqFileText& text, const wxString& path)
{
    aqAdrModel loaded;
    return takeLoaded(loaded, load(loaded, text, sep), aqChange::Load, path);
}

aqLoadResult aqFile::takeLoaded(aqAdrModel& loaded, aqLoadResult result, aqChange kind,
                                const wxString& path)
{
    if (!result.ok())
        return result;
    addresses.replaceWith(loaded, kind);
    // The runs of the file read; a recovery copy goes on with those known.
    if (kind == aqChange::Load)
        importRuns.load(wxFileName(path).GetFullPath());
    const wxString odd = aqOddLinesMessage(path, result.oddLines);
    if (!odd.empty())
        wxLogWarning("%s", odd);
    return result;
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

// Hands the fields of the record s[pos, recEnd), the `records`-th of its
// file, to `take(views, count)`, unless it is the header or a line of 9
// characters or fewer.
template <class C, class Take>
void takeRecord(const C* s, size_t pos, size_t recEnd, C sep, int records, Take&& take)
{
    std::basic_string_view<C> views[COL_COUNT];
    std::basic_string<C> scratch[COL_COUNT];
    if ((records == 1 && isHeaderLine(s + pos, recEnd - pos)) || recEnd - pos <= 9)
        return;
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

// Splits the records of s[0, len) and hands each address line's fields to
// `take(views, count)`; returns the record count, header included.
template <class C, class Take>
int splitRecords(const C* s, size_t len, C sep, Take take)
{
    int records = 0;
    for (size_t pos = 0; pos < len;)
    {
        size_t recEnd;
        const size_t next = aqCsvNextRecord(s, pos, len, sep, recEnd, COL_COUNT);
        takeRecord(s, pos, recEnd, sep, ++records, take);
        pos = next;
    }
    return records;
}
} // namespace

namespace
{
// Splits the text of an address file into `into`.
template <class C>
size_t splitInto(aqAdrModel& into, const C* s, size_t len, int sep, int prefixLen);

template <>
size_t splitInto<wchar_t>(aqAdrModel& into, const wchar_t* s, size_t len, int sep, int prefixLen)
{
    const wchar_t* cells[COL_COUNT];
    size_t lengths[COL_COUNT];
    return static_cast<size_t>(splitRecords(
        s, len, static_cast<wchar_t>(sep), [&](const std::wstring_view* views, size_t count) {
            for (size_t c = 0; c < count; ++c)
            {
                cells[c] = views[c].data();
                lengths[c] = views[c].size();
            }
            into.appendRow(cells, lengths, count, prefixLen);
        }));
}

template <>
size_t splitInto<char>(aqAdrModel& into, const char* s, size_t len, int sep, int prefixLen)
{
    // about 190 bytes an address: room for all rows at once
    into.reserve(len / 128 + 16);
    return static_cast<size_t>(splitRecords(
        s, len, static_cast<char>(sep), [&](const std::string_view* views, size_t count) {
            into.appendRowUtf8(views, count, prefixLen);
        }));
}
} // namespace

namespace
{

// Reads the UTF-8 address file open at `fd` (of `size` bytes) in blocks
// and splits it into `into` as it goes, so that the file is never held
// whole beside the addresses. Where a record ends is decided by the same
// rule on the same bytes as for the whole text (aqCsvNextRecord on an
// aqFileWindow): where the rule must look past the block in hand, it reads
// ahead in the file without keeping what it reads, and only a record that
// really is longer than the block is held whole. A file that is not plain
// UTF-8, or that changes while it is read, is left to the reading of the
// whole file, which decodes it.
size_t gReadBlock = size_t(4) << 20;

Streamed streamUtf8(int fd, size_t size, aqAdrModel& into, char sep, int prefixLen,
                    size_t& records)
{
    const size_t block = gReadBlock;
    const size_t page = std::min(block, size_t(64) << 10);
    aqFileWindow window(fd, size, page);
    std::string buf;
    size_t bufFrom = 0;   // the file offset of buf[0]
    size_t read = 0;      // bytes of the file read so far, bufFrom + buf.size()

    // Reads on until the file is held up to offset `upTo` (at most its
    // size); false when the file holds a NUL byte (UTF-16/32, whose mark a
    // small block may not hold whole, or no text: the whole reading
    // decides), or is cut meanwhile.
    Streamed failure = Streamed::Whole;
    auto readUpTo = [&](size_t upTo) {
        upTo = std::min(upTo, size);
        while (read < upTo)
        {
            const size_t want = std::min(std::max(block, upTo - read), size - read);
            const size_t have = buf.size();
            buf.resize(have + want);
            ssize_t got;
            do
                got = ::read(fd, &buf[have], want);
            while (got < 0 && errno == EINTR);
            if (got < 0)
                failure = Streamed::Unreadable;
            if (got <= 0)
                return false;
            buf.resize(have + static_cast<size_t>(got));
            read += static_cast<size_t>(got);
            if (std::memchr(&buf[have], 0, static_cast<size_t>(got)))
                return false;
        }
        return true;
    };

    if (!readUpTo(4))
        return failure;
    if (wideBom(buf.substr(0, 4)))
        return Streamed::Whole;
    size_t pos = buf.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t start = pos;
    int count = 0;
    bool sized = false;
    while (pos < size)
    {
        // The next block is read once less than a page of the file lies
        // ahead of the record in hand, so that the rule seldom reads past
        // what is held.
        if (read < std::min(size, pos + page))
        {
            buf.erase(0, pos - bufFrom);
            bufFrom = pos;
            if (!readUpTo(pos + page))
                return failure;
        }
        window.hold(buf.data(), bufFrom, buf.size());
        size_t recEnd;
        const size_t next = aqCsvNextRecord(window, pos, size, sep, recEnd);
        if (window.failed())
            return Streamed::Whole;
        if (next > read && !readUpTo(next))
            return failure;
        // Lines that are no UTF-8 (skipped ones included) make the file one
        // for the whole reading, which decides how to read them; the rows
        // taken before are dropped with the rest.
        const unsigned char* rec = reinterpret_cast<const unsigned char*>(buf.data()) + (pos - bufFrom);
        if (validUtf8(rec, next - pos) != next - pos)
            return Streamed::Whole;
        takeRecord(buf.data(), pos - bufFrom, recEnd - bufFrom, sep, ++count,
                   [&](const std::string_view* views, size_t n) {
                       into.appendRowUtf8(views, n, prefixLen);
                   });
        pos = next;
        if (!sized && into.size() >= 1000)
        {
            // Room for all rows, from the bytes a row took so far: the
            // vectors then never copy themselves while they are filled.
            into.reserve(static_cast<size_t>(static_cast<double>(size) /
                                             static_cast<double>(pos - start) *
                                             static_cast<double>(into.size()) * 1.05) + 16);
            sized = true;
        }
    }
    // A file that grew while it was read is read whole as it is now.
    char more;
    ssize_t got;
    do
        got = ::read(fd, &more, 1);
    while (got < 0 && errno == EINTR);
    if (got != 0)
        return Streamed::Whole;
    records = static_cast<size_t>(count);
    return Streamed::Done;
}
} // namespace

size_t aqSetReadBlock(size_t bytes)
{
    const size_t was = gReadBlock;
    gReadBlock = std::max<size_t>(bytes, 1);
    return was;
}

aqLoadResult aqFile::load(aqAdrModel& into, const aqFileText& text, int separator) const
{
    aqLoadResult result;
    result.status = aqFileStatus::Ok;
    result.oddLines = text.oddLines;
    if (text.isWide)
        result.records =
            splitInto(into, text.wide.wc_str(), text.wide.length(), separator, prefixLen());
    else
        result.records =
            splitInto(into, text.utf8.data(), text.utf8.size(), separator, prefixLen());
    return result;
}

aqLoadResult aqFile::loadCSVUtf8(const char* bytes, size_t len)
{
    aqFileText t;
    t.utf8.assign(bytes, len);
    aqAdrModel loaded;
    return takeLoaded(loaded, load(loaded, t, sep), aqChange::Load, filePath);
}

std::string aqFile::csvBytes(int sep_) const
{
    const char sepChar = static_cast<char>(sep_);
    wxString head;
    for (int col = 0; col < COL_COUNT; ++col)
        aqCsvAppendField(head, aqColumnName(col), static_cast<wchar_t>(sep_));
    head += "\r\n";
    std::string bytes;
    size_t total = 0;
    for (size_t row = 0; row < addresses.size(); ++row)
    {
        const std::string_view last = addresses.utf8(row, COL_COUNT - 1);
        total += static_cast<size_t>(last.data() + last.size() - addresses.utf8(row, 0).data());
    }
    bytes.reserve(total + total / 16 + addresses.size() * (COL_COUNT + 2) + 512);
    aqAppendUtf8(bytes, head);
    for (size_t row = 0; row < addresses.size(); ++row)
    {
        for (int col = 0; col < COL_COUNT; ++col)
            aqCsvAppendField(bytes, addresses.utf8(row, col), sepChar);
        bytes += "\r\n";
    }
    return bytes;
}

aqSaveResult aqFile::saveCSVFile(const wxString* name)
{
    aqSaveResult result;
    const size_t rows = addresses.size();
    if (rows < 1)
    {
        result.status = aqFileStatus::Empty;
        return result;
    }

    const wxString given = name ? *name : filePath;
    if (given.empty())
    {
        wxLogError(L"Es ist keine Adress-Datei gew\u00e4hlt; die Liste wurde nicht gespeichert.");
        return result;
    }
    const wxString target = wxFileName(given).GetFullPath();
    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);
    const bool inUse = target == wxFileName(filePath).GetFullPath();
    if (inUse)
    {
        importRuns.note(addresses);
        importRuns.save(target);
    }
    if (!aqReplaceFile(target, csvBytes(sep), target + ".bak", failed))
    {
        result.status = aqFileStatus::Failed;
        return result;
    }
    // A copy under another name leaves the address file unsaved.
    if (inUse)
        addresses.markSaved();
    result.status = aqFileStatus::Ok;
    result.rows = rows;
    return result;
}

bool aqFile::writeCSVCopy(const wxString& path) const
{
    const wxString target = wxFileName(path).GetFullPath();
    const wxString failed = wxString::Format(
        L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target);
    return aqReplaceFile(target, csvBytes(sep), wxString(), failed);
}

bool aqReadForeignText(const wxString& path, wxString& text)
{
    wxFile in;
    if (!wxFile::Exists(path) || !in.Open(path))
        return false;
    const wxFileOffset size = in.Length();
    if (size < 0)
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && in.Read(&bytes[0], bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return false;
    if (bytes.empty())
    {
        text.clear();
        return true;
    }
    wxConvAuto conv;
    wxString decoded(bytes.data(), conv, bytes.size());
    // nothing but a byte-order mark is an empty text
    if (decoded.empty() && (bytes.size() > 4 || conv.GetBOM() == wxBOM_None))
        return false;
    text.swap(decoded);
    return true;
}

bool aqFile::openFile(const wxString& name, wchar_t separator)
{
    closeFile();
    if (otherThanAFile(name))
    {
        wxLogError(L"\"%s\" ist keine gew\u00f6hnliche Datei und kann nicht gelesen werden.", name);
        return false;
    }
    if (!aqReadForeignText(name, importText))
        return false;
    importOpen = true;
    importSep = separator;
    // the reading position on the header, which is never handed out
    size_t end;
    importPos = importText.empty() ? 0 : aqForeignNextRecord(importText.wc_str(), 0,
                                                             importText.length(), separator, end);
    importDone = importText.empty();
    return true;
}

bool aqFile::readNextLine(wxString& line)
{
    line.clear();
    if (!importOpen)
        return false;
    if (importDone)
    {
        closeFile();
        return false;
    }
    const size_t len = importText.length();
    if (importPos >= len)
    {
        importDone = true;
        return true;
    }
    size_t end;
    const size_t next = aqForeignNextRecord(importText.wc_str(), importPos, len, importSep, end);
    line = importText.substr(importPos, end - importPos);
    importPos = next;
    return true;
}

void aqFile::closeFile()
{
    wxString().swap(importText);
    importPos = 0;
    importOpen = false;
    importDone = false;
}

int aqFile::readCSVLine(wxString& line, const wxString& name, wchar_t separator)
{
    if (otherThanAFile(name))
    {
        wxLogError(L"\"%s\" ist keine gew\u00f6hnliche Datei und kann nicht gelesen werden.", name);
        return 0;
    }
    wxString text;
    if (!aqReadForeignText(name, text))
        return 0;
    size_t end = 0;
    if (!text.empty())
        aqForeignNextRecord(text.wc_str(), 0, text.length(), separator, end);
    line = text.substr(0, end);
    return static_cast<int>(line.length());
}
