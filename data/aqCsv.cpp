#include "data/aqCsv.h"

namespace
{
inline bool isBreak(wchar_t c)
{
    return c == L'\r' || c == L'\n';
}

// The closing quote of a quoted field whose opening quote stands just
// before `from`, or false when no proper close follows (see aqCsvNextRecord).
// `broken` tells whether a line break lies before the close.
bool properClose(const wchar_t* s, size_t from, size_t len, wchar_t sep, size_t& close,
                 bool& broken)
{
    broken = false;
    for (size_t j = from; j < len; ++j)
    {
        if (s[j] != L'"')
        {
            if (isBreak(s[j]))
                broken = true;
            continue;
        }
        if (j + 1 < len && s[j + 1] == L'"')
        {
            ++j;
            continue;
        }
        close = j;
        return j + 1 >= len || s[j + 1] == sep || isBreak(s[j + 1]);
    }
    return false;
}

inline size_t afterBreak(const wchar_t* s, size_t i, size_t len)
{
    if (s[i] == L'\r' && i + 1 < len && s[i + 1] == L'\n')
        return i + 2;
    return i + 1;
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

size_t aqCsvNextRecord(const wchar_t* s, size_t pos, size_t len, wchar_t sep, size_t& recEnd,
                       size_t fields)
{
    size_t i = pos;
    size_t lineEnd = 0;
    bool lineKnown = false;
    bool crossed = false;   // a quoted field ran on past a line end
    size_t ended = 0;       // fields ended by a separator
    for (;;)
    {
        // i is at the start of a field
        if (i < len && s[i] == L'"')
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
        const size_t e = aqCsvFieldEnd(s, i, lineEnd, sep, quoted);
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

size_t aqCsvFieldEnd(const wchar_t* s, size_t start, size_t end, wchar_t sep, bool& quoted)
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
        if (s[pos] != L'"')
            return sp;
        size_t cl = pos + 1;
        while (cl < end && s[cl] != L'"')
            ++cl;
        quoted = true;
        if (cl >= end)
            return sp;
        pos = cl + 1;
        if (pos >= end)
            return pos;
    }
}

wxString aqCsvFieldText(const wchar_t* s, size_t len, bool quoted)
{
    if (!quoted || len <= 2 || s[len - 1] != L'"')
        return wxString(s, len);
    // quoted implies the field starts with a quote
    bool doubledOnly = true;
    size_t inner = 0;
    for (size_t i = 1; i + 1 < len; ++i)
    {
        if (s[i] != L'"')
            continue;
        if (i + 2 < len && s[i + 1] == L'"')
        {
            ++i;
            ++inner;
            continue;
        }
        doubledOnly = false;
        break;
    }
    if (!doubledOnly || inner == 0)
        return wxString(s + 1, len - 2);
    wxString text;
    text.reserve(len - 2 - inner);
    for (size_t i = 1; i + 1 < len; ++i)
    {
        text += s[i];
        if (s[i] == L'"')
            ++i;
    }
    return text;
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
