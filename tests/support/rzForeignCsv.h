// A reader of foreign CSV text kept as plain as can be, to hold the
// program's own reader (aqForeignNextRecord, aqForeignFields) against: one
// character at a time, with a look ahead from every quote that begins a
// field to see whether a lone quote closes it. Slow on purpose. Also a
// writer of such files with every freedom a writer has (quotes where none
// are needed, any line end, a byte-order mark) and a generator of random
// tables for it. Header only, for the tests and the fuzz programs.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using RzCsvRecord = std::vector<std::wstring>;
using RzCsvTable = std::vector<RzCsvRecord>;

// The records of `s` as RFC 4180 reads them with the separator `sep`: a
// field that begins with a quote closed later by a lone quote is quoted (a
// doubled quote in it is one, separators and line breaks belong to it), and
// the text after its closing quote is taken as it stands; any other quote
// is an ordinary character. CR LF, LF and CR end a record outside quotes; a
// line end at the very end starts no further record.
inline RzCsvTable rzCsvReference(const std::wstring& s, wchar_t sep)
{
    const size_t n = s.size();
    const auto closes = [&](size_t quote) {
        for (size_t j = quote + 1; j < n; ++j)
        {
            if (s[j] != L'"')
                continue;
            if (j + 1 < n && s[j + 1] == L'"')
                ++j;
            else
                return true;
        }
        return false;
    };
    RzCsvTable records;
    RzCsvRecord fields;
    std::wstring field;
    bool fieldStart = true;
    bool inRecord = false;
    size_t i = 0;
    while (i < n)
    {
        const wchar_t c = s[i];
        if (fieldStart && c == L'"' && closes(i))
        {
            inRecord = true;
            fieldStart = false;
            for (++i;; ++i)
            {
                if (s[i] != L'"')
                    field += s[i];
                else if (i + 1 < n && s[i + 1] == L'"')
                    field += s[++i];
                else
                    break;
            }
            ++i;
            continue;
        }
        fieldStart = false;
        if (c == sep)
        {
            fields.push_back(field);
            field.clear();
            fieldStart = true;
            inRecord = true;
            ++i;
        }
        else if (c == L'\r' || c == L'\n')
        {
            fields.push_back(field);
            field.clear();
            records.push_back(fields);
            fields.clear();
            fieldStart = true;
            inRecord = false;
            i += c == L'\r' && i + 1 < n && s[i + 1] == L'\n' ? 2 : 1;
        }
        else
        {
            field += c;
            inRecord = true;
            ++i;
        }
    }
    if (inRecord)
    {
        fields.push_back(field);
        records.push_back(fields);
    }
    return records;
}

// A random text of up to `maxLen` characters that is mostly quotes,
// separators of both dialects, line ends, blanks and a few letters
// (multibyte ones too), the characters a reader of CSV can trip over.
inline std::wstring rzCsvRandomText(std::mt19937& rng, size_t maxLen)
{
    static const wchar_t alphabet[] = L"\"\"\"\";;,,\r\n\n a\u00e4\u20ac\t";
    const size_t kinds = sizeof(alphabet) / sizeof(alphabet[0]) - 1;
    std::wstring s;
    const size_t len = std::uniform_int_distribution<size_t>(0, maxLen)(rng);
    for (size_t k = 0; k < len; ++k)
        s += alphabet[std::uniform_int_distribution<size_t>(0, kinds - 1)(rng)];
    return s;
}

// A random table of `rows` records of 1 to `maxCols` fields each, every
// field a mix of letters (multibyte ones too), both separators, quotes,
// blanks and line breaks (CR LF, LF, CR), or empty.
inline RzCsvTable rzCsvRandomTable(std::mt19937& rng, size_t rows, size_t maxCols)
{
    static const wchar_t* const pieces[] = {
        L"M\u00fcller", L"Stra\u00dfe", L"\u20ac", L"\U0001F600", L";", L",", L"\"", L"\"\"",
        L"\r\n", L"\n", L"\r", L" ", L"x", L"Lieferung dienstags; bitte klingeln", L"Moin",
        L"\ufeff"};
    const size_t kinds = sizeof(pieces) / sizeof(pieces[0]);
    RzCsvTable table(rows);
    for (RzCsvRecord& rec : table)
    {
        const size_t cols = std::uniform_int_distribution<size_t>(1, maxCols)(rng);
        for (size_t c = 0; c < cols; ++c)
        {
            std::wstring f;
            const size_t parts = std::uniform_int_distribution<size_t>(0, 4)(rng);
            for (size_t p = 0; p < parts; ++p)
                f += pieces[std::uniform_int_distribution<size_t>(0, kinds - 1)(rng)];
            rec.push_back(f);
        }
    }
    return table;
}

// The text of `table` as a writer may lay it out: a field with a
// separator, a quote or a line break, or the one empty field of a record,
// is quoted with its quotes doubled; any other field is quoted when
// `quoteAll`, else at random; every record ends with `eol`, the last one
// only when `lastEol`.
inline std::wstring rzCsvWrite(const RzCsvTable& table, wchar_t sep, const std::wstring& eol,
                               bool lastEol, bool quoteAll, std::mt19937& rng)
{
    std::wstring out;
    for (size_t r = 0; r < table.size(); ++r)
    {
        const RzCsvRecord& rec = table[r];
        for (size_t c = 0; c < rec.size(); ++c)
        {
            const std::wstring& f = rec[c];
            bool quote = quoteAll || f.find_first_of(std::wstring(1, sep) + L"\"\r\n") !=
                                         std::wstring::npos;
            // a last record of one empty field would be no record at all
            quote = quote || (rec.size() == 1 && f.empty());
            quote = quote || std::uniform_int_distribution<int>(0, 3)(rng) == 0;
            if (c > 0)
                out += sep;
            if (!quote)
            {
                out += f;
                continue;
            }
            out += L'"';
            for (wchar_t ch : f)
            {
                if (ch == L'"')
                    out += L'"';
                out += ch;
            }
            out += L'"';
        }
        if (r + 1 < table.size() || lastEol)
            out += eol;
    }
    return out;
}

// A wide text as bytes: UTF-8, with a byte-order mark when `bom`, or
// UTF-16 (little or big endian) with one.
enum class RzCsvEncoding
{
    Utf8,
    Utf8Bom,
    Utf16Le,
    Utf16Be
};

inline std::string rzCsvBytes(const std::wstring& text, RzCsvEncoding enc)
{
    std::string out;
    const auto put16 = [&](std::uint32_t u) {
        if (enc == RzCsvEncoding::Utf16Le)
        {
            out += static_cast<char>(u & 0xff);
            out += static_cast<char>(u >> 8);
        }
        else
        {
            out += static_cast<char>(u >> 8);
            out += static_cast<char>(u & 0xff);
        }
    };
    if (enc == RzCsvEncoding::Utf8Bom)
        out += "\xEF\xBB\xBF";
    if (enc == RzCsvEncoding::Utf16Le || enc == RzCsvEncoding::Utf16Be)
        put16(0xFEFF);
    for (wchar_t wc : text)
    {
        const std::uint32_t c = static_cast<std::uint32_t>(wc);
        if (enc == RzCsvEncoding::Utf16Le || enc == RzCsvEncoding::Utf16Be)
        {
            if (c >= 0x10000)
            {
                put16(0xD800 + ((c - 0x10000) >> 10));
                put16(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            else
                put16(c);
            continue;
        }
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// `s` with its control characters and quotes spelled out, for a message.
inline std::string rzCsvShow(const std::wstring& s)
{
    std::string out = "\"";
    for (wchar_t c : s)
    {
        if (c == L'\r')
            out += "\\r";
        else if (c == L'\n')
            out += "\\n";
        else if (c == L'\t')
            out += "\\t";
        else if (c == L'"')
            out += "\\\"";
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += "\\u{" + std::to_string(static_cast<unsigned long>(c)) + "}";
    }
    return out + "\"";
}
