#include "data/aqCsv.h"

#include "data/aqFileWindow.h"

#include <cstring>

namespace
{
template <class C>
inline bool isBreak(C c)
{
    return c == C('\r') || c == C('\n');
}

// The rules below read the text `s` only through s[i] for i < len: a plain
// array, or a file read in blocks (aqFileWindow).

// The closing quote of a quoted field whose opening quote stands just
// before `from`, or false when no proper close follows (see aqCsvNextRecord).
// `broken` tells whether a line break lies before the close.
// The first quote in s[from, len), or len; `broken` is set when a line
// break lies before it.
template <class C>
size_t nextQuote(const C* s, size_t from, size_t len, bool& broken)
{
    for (size_t j = from; j < len; ++j)
    {
        if (s[j] == C('"'))
            return j;
        if (isBreak(s[j]))
            broken = true;
    }
    return len;
}

// The same in a file read in blocks, a stretch of bytes at a time: a quote
// that is never closed is looked for up to the end of the file.
size_t nextQuote(const aqFileWindow& s, size_t from, size_t len, bool& broken)
{
    for (size_t j = from; j < len;)
    {
        size_t n;
        const char* p = s.stretch(j, len, n);
        if (!p)
            return len;
        const void* q = std::memchr(p, '"', n);
        const size_t upTo = q ? static_cast<size_t>(static_cast<const char*>(q) - p) : n;
        if (!broken && (std::memchr(p, '\n', upTo) || std::memchr(p, '\r', upTo)))
            broken = true;
        if (q)
            return j + upTo;
        j += n;
    }
    return len;
}

template <class S, class C>
bool properClose(const S& s, size_t from, size_t len, C sep, size_t& close, bool& broken)
{
    broken = false;
    for (size_t j = from;; ++j)
    {
        j = nextQuote(s, j, len, broken);
        if (j >= len)
            break;
        if (j + 1 < len && s[j + 1] == C('"'))
        {
            ++j;
            continue;
        }
        close = j;
        return j + 1 >= len || s[j + 1] == sep || isBreak(s[j + 1]);
    }
    return false;
}

template <class S>
inline size_t afterBreak(const S& s, size_t i, size_t len)
{
    if (s[i] == '\r' && i + 1 < len && s[i + 1] == '\n')
        return i + 2;
    return i + 1;
}

// The lone quote that closes a foreign quoted field whose opening quote
// stands just before `from`; false when s[from, len) has none.
bool foreignClose(const wchar_t* s, size_t from, size_t len, size_t& close)
{
    for (size_t j = from; j < len; ++j)
    {
        if (s[j] != L'"')
            continue;
        if (j + 1 < len && s[j + 1] == L'"')
        {
            ++j;
            continue;
        }
        close = j;
        return true;
    }
    return false;
}

// Reads the foreign record that starts at `pos` (see aqForeignNextRecord),
// appending its fields to `out` when it is given.
size_t foreignRecord(const wchar_t* s, size_t pos, size_t len, wchar_t sep, size_t& recEnd,
                     std::vector<wxString>* out)
{
    size_t i = pos;
    std::wstring field;
    for (;;)
    {
        // i is at the start of a field
        field.clear();
        size_t close;
        if (i < len && s[i] == L'"' && foreignClose(s, i + 1, len, close))
        {
            if (out)
                for (size_t j = i + 1; j < close; ++j)
                {
                    field += s[j];
                    if (s[j] == L'"')
                        ++j;   // the second of a doubled quote
                }
            i = close + 1;
        }
        size_t e = i;
        while (e < len && s[e] != sep && s[e] != L'\r' && s[e] != L'\n')
            ++e;
        if (out)
        {
            field.append(s + i, e - i);
            out->emplace_back(field.data(), field.size());
        }
        i = e;
        if (i < len && s[i] == sep)
        {
            ++i;
            continue;
        }
        recEnd = i;
        return i >= len ? len : afterBreak(s, i, len);
    }
}
} // namespace

void aqCsvAppendField(wxString& out, const wxString& text, wchar_t sep)
{
    bool plain = true;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    {
        const wxUniChar c = *it;
        if (c == sep || c == '"' || c == '\r' || c == '\n')
        {
            plain = false;
            break;
        }
    }
    if (plain)
        out += text;
    else
    {
        out += '"';
        for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
        {
            if (*it == '"')
                out += '"';
            out += *it;
        }
        out += '"';
    }
    out += sep;
}

namespace
{
template <class S, class C>
size_t fieldEndIn(const S& s, size_t start, size_t end, C sep, bool& quoted);

template <class S, class C>
size_t nextRecordIn(const S& s, size_t pos, size_t len, C sep, size_t& recEnd, size_t fields)
{
    size_t i = pos;
    size_t lineEnd = 0;
    bool lineKnown = false;
    bool crossed = false;   // a quoted field ran on past a line end
    size_t ended = 0;       // fields ended by a separator
    for (;;)
    {
        // i is at the start of a field
        if (i < len && s[i] == C('"'))
        {
            size_t close;
            bool broken;
            if (properClose(s, i + 1, len, sep, close, broken))
            {
                crossed = crossed || broken;
                i = close + 1;
                if (i < len && s[i] == sep)
                {
                    ++i;
                    if (++ended > fields && crossed)
                        break;
                    continue;
                }
                // The record ends with this field, at a line end; the writer
                // puts a separator after every field.
                if (crossed)
                    break;
                recEnd = i;
                return i >= len ? len : afterBreak(s, i, len);
            }
        }
        if (!lineKnown || i > lineEnd)
        {
            lineEnd = i;
            while (lineEnd < len && !isBreak(s[lineEnd]))
                ++lineEnd;
            lineKnown = true;
        }
        bool quoted;
        const size_t e = fieldEndIn(s, i, lineEnd, sep, quoted);
        if (e < lineEnd)
        {
            i = e + 1;
            if (++ended > fields && crossed)
                break;
            continue;
        }
        if (crossed && (ended != fields || i < lineEnd))
            break;
        recEnd = lineEnd;
        return lineEnd >= len ? len : afterBreak(s, lineEnd, len);
    }
    // Not a record this program could have written: the line stands alone.
    recEnd = pos;
    while (recEnd < len && !isBreak(s[recEnd]))
        ++recEnd;
    return recEnd >= len ? len : afterBreak(s, recEnd, len);
}

template <class S, class C>
size_t fieldEndIn(const S& s, size_t start, size_t end, C sep, bool& quoted)
{
    quoted = false;
    if (start >= end)
        return start;
    size_t pos = start;
    size_t sp = start;   // first separator at or after pos, kept while still ahead
    bool spKnown = false;
    for (;;)
    {
        if (!spKnown || sp < pos)
        {
            sp = pos;
            while (sp < end && s[sp] != sep)
                ++sp;
            spKnown = true;
        }
        if (sp >= end)
            return end;
        if (sp == pos)
            return sp;
        if (s[pos] != C('"'))
            return sp;
        size_t cl = pos + 1;
        while (cl < end && s[cl] != C('"'))
            ++cl;
        quoted = true;
        if (cl >= end)
            return sp;
        pos = cl + 1;
        if (pos >= end)
            return pos;
    }
}
} // namespace

template <class C>
size_t aqCsvNextRecord(const C* s, size_t pos, size_t len, aqSame<C> sep, size_t& recEnd,
                       size_t fields)
{
    return nextRecordIn(s, pos, len, sep, recEnd, fields);
}

size_t aqCsvNextRecord(const aqFileWindow& s, size_t pos, size_t len, char sep, size_t& recEnd,
                       size_t fields)
{
    return nextRecordIn(s, pos, len, sep, recEnd, fields);
}

template <class C>
size_t aqCsvFieldEnd(const C* s, size_t start, size_t end, aqSame<C> sep, bool& quoted)
{
    return fieldEndIn(s, start, end, sep, quoted);
}

template <class C>
std::basic_string_view<C> aqCsvFieldValue(const C* s, size_t len, bool quoted,
                                          std::basic_string<C>& scratch)
{
    const C q('"');
    if (!quoted || len <= 2 || s[len - 1] != q)
        return std::basic_string_view<C>(s, len);
    // quoted implies the field starts with a quote
    bool doubledOnly = true;
    size_t inner = 0;
    for (size_t i = 1; i + 1 < len; ++i)
    {
        if (s[i] != q)
            continue;
        if (i + 2 < len && s[i + 1] == q)
        {
            ++i;
            ++inner;
            continue;
        }
        doubledOnly = false;
        break;
    }
    if (!doubledOnly || inner == 0)
        return std::basic_string_view<C>(s + 1, len - 2);
    scratch.clear();
    scratch.reserve(len - 2 - inner);
    for (size_t i = 1; i + 1 < len; ++i)
    {
        scratch += s[i];
        if (s[i] == q)
            ++i;
    }
    return scratch;
}

wxString aqCsvFieldText(const wchar_t* s, size_t len, bool quoted)
{
    std::wstring scratch;
    const std::wstring_view v = aqCsvFieldValue(s, len, quoted, scratch);
    return wxString(v.data(), v.size());
}

void aqCsvSplitRecord(const wchar_t* s, size_t len, wchar_t sep, size_t maxFields,
                      std::vector<wxString>& out)
{
    out.assign(maxFields, wxString());
    size_t start = 0;
    for (size_t col = 0; col < maxFields && start < len; ++col)
    {
        bool quoted;
        const size_t end = aqCsvFieldEnd(s, start, len, sep, quoted);
        if (end > start)
            out[col] = aqCsvFieldText(s + start, end - start, quoted);
        start = end + 1;
    }
}

void aqCsvAppendField(std::string& out, std::string_view text, char sep)
{
    bool plain = true;
    for (char c : text)
        if (c == sep || c == '"' || c == '\r' || c == '\n')
        {
            plain = false;
            break;
        }
    if (plain)
        out.append(text.data(), text.size());
    else
    {
        out += '"';
        for (char c : text)
        {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += sep;
}

template size_t aqCsvNextRecord<char>(const char*, size_t, size_t, char, size_t&, size_t);
template size_t aqCsvNextRecord<wchar_t>(const wchar_t*, size_t, size_t, wchar_t, size_t&,
                                         size_t);
template size_t aqCsvFieldEnd<char>(const char*, size_t, size_t, char, bool&);
template size_t aqCsvFieldEnd<wchar_t>(const wchar_t*, size_t, size_t, wchar_t, bool&);
template std::string_view aqCsvFieldValue<char>(const char*, size_t, bool, std::string&);
template std::wstring_view aqCsvFieldValue<wchar_t>(const wchar_t*, size_t, bool,
                                                    std::wstring&);

int aqScanString(const wxString& s, char sep, int start, int end, bool* quoted)
{
    bool q = false;
    const int result =
        start >= end ? start
                     : static_cast<int>(aqCsvFieldEnd(s.wc_str(), start, end, wchar_t(sep), q));
    if (quoted)
        *quoted = q;
    return result;
}

size_t aqForeignNextRecord(const wchar_t* s, size_t pos, size_t len, wchar_t sep, size_t& recEnd)
{
    return foreignRecord(s, pos, len, sep, recEnd, nullptr);
}

std::vector<wxString> aqForeignFields(const wchar_t* s, size_t len, wchar_t sep)
{
    std::vector<wxString> out;
    size_t end;
    foreignRecord(s, 0, len, sep, end, &out);
    return out;
}

std::vector<wxString> aqForeignFields(const wxString& record, wchar_t sep)
{
    return aqForeignFields(record.wc_str(), record.length(), sep);
}
