#include "data/aqRefNr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
// strtol's white space in the C locale.
inline bool cSpace(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the number from the units in [i, len) of a text whose units at and
// after i are compared as plain values: only ASCII matters to the rule, so
// the same reading serves UTF-32 and UTF-8 text.
template <class Unit>
aqRefNum readNumber(const Unit* s, size_t i, size_t len)
{
    auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(s[k])); };
    while (i < len && cSpace(at(i)))
        ++i;
    bool negative = false;
    if (i < len && (at(i) == '+' || at(i) == '-'))
    {
        negative = at(i) == '-';
        ++i;
    }
    // The magnitude in unsigned arithmetic: the negative bound is one
    // larger than the positive one.
    unsigned long long value = 0;
    const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(INT64_MIN)
                                              : static_cast<unsigned long long>(INT64_MAX);
    for (; i < len; ++i)
    {
        const unsigned c = at(i);
        if (c < '0' || c > '9')
            break;
        if (value < limit)
        {
            const unsigned d = c - '0';
            value = value > (limit - d) / 10 ? limit : value * 10 + d;
        }
    }
    if (!negative)
        return static_cast<aqRefNum>(value);
    return value == limit ? INT64_MIN : -static_cast<aqRefNum>(value);
}

inline size_t skipOf(int prefixLen)
{
    return prefixLen > 0 ? static_cast<size_t>(prefixLen) : 0;
}
} // namespace

wxString aqRefNrText(const wxString& prefix, int prefixLen, aqRefNum n)
{
    // Built by hand rather than with a format string: the prefix may hold any
    // character, '%' included, and must come out as it stands.
    wxString out = prefix;
    const int width = 13 - prefixLen;
    const bool negative = n < 0;
    unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(n)
                                      : static_cast<unsigned long long>(n);
    wchar_t digits[24];
    size_t d = sizeof digits / sizeof digits[0];
    do
    {
        digits[--d] = static_cast<wchar_t>(L'0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    const size_t count = sizeof digits / sizeof digits[0] - d;
    const int used = static_cast<int>(count) + (negative ? 1 : 0);
    if (negative)
        out += '-';
    if (width > used)
        out.append(static_cast<size_t>(width - used), '0');
    out.append(digits + d, count);
    return out;
}

aqRefNum aqRefNrValue(const wchar_t* text, size_t len, int prefixLen)
{
    const size_t skip = skipOf(prefixLen);
    if (len <= skip)
        return 0;
    return readNumber(text, skip, len);
}

aqRefNum aqRefNrValue(const wxString& text, int prefixLen)
{
    return aqRefNrValue(text.wc_str(), text.length(), prefixLen);
}

aqRefNum aqRefNrValueUtf8(const char* text, size_t len, int prefixLen)
{
    size_t skip = skipOf(prefixLen);
    size_t i = 0;
    // Drop `skip` characters: each starts with a byte that is no UTF-8
    // continuation byte.
    while (skip > 0 && i < len)
    {
        ++i;
        while (i < len && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        --skip;
    }
    if (i >= len)
        return 0;
    return readNumber(text, i, len);
}

aqRefNum aqRefNrLimit(int prefixLen)
{
    const int digits = std::min(18, std::max(1, 13 - prefixLen));
    aqRefNum limit = 0;
    for (int i = 0; i < digits; ++i)
        limit = limit * 10 + 9;
    return limit;
}

aqRefNrHighest::aqRefNrHighest(const wxString& prefix_, int prefixLen_)
    : prefix(prefix_), prefixUtf8(prefix_.utf8_string()), prefixLen(prefixLen_)
{
}

void aqRefNrHighest::take(aqRefNum n)
{
    if (n > highest)
        highest = n;
}

void aqRefNrHighest::add(const wxString& text)
{
    if (text.StartsWith(prefix))
        take(aqRefNrValue(text, prefixLen));
}

void aqRefNrHighest::addUtf8(const char* text, size_t len)
{
    if (len >= prefixUtf8.size() &&
        (prefixUtf8.empty() || std::memcmp(text, prefixUtf8.data(), prefixUtf8.size()) == 0))
        take(aqRefNrValueUtf8(text, len, prefixLen));
}
