/*
 * Converts between reference texts and 64-bit numbers, and keeps the counter from which new
 * addresses are numbered. The readers for wide and UTF-8 text share one templated parser, so both
 * give the same value for the same characters. On top of them, aqRefNrs holds the prefix in use
 * with its next number, and sets aside the next numbers of other prefixes in `others`. A next
 * number of 0 means that no numbers are handed out, and the methods that move the counter leave
 * that 0 alone unless they are given a value to set. The addresses come in as a model with each
 * call, so the counter has to be told of stored texts through keep() or keepPast().
 */
#include "data/aqRefNr.h"

#include "data/aqAdrModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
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
    // Going through the unsigned type of the same width turns a byte such as 0xC3 into 195; a
    // signed char would be sign-extended to a huge value.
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
    // 2^63 for a negative number, 2^63 - 1 for a positive one.
    const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(INT64_MIN)
                                              : static_cast<unsigned long long>(INT64_MAX);
    for (; i < len; ++i)
    {
        const unsigned c = at(i);
        if (c < '0' || c > '9')
            break;
        // Once the limit is reached further digits are read but change nothing, so an overlong
        // number stays at its bound.
        if (value < limit)
        {
            const unsigned d = c - '0';
            // The test is made before multiplying, so the product cannot wrap: value * 10 + d fits
            // exactly when value is at most (limit - d) / 10, rounded down.
            value = value > (limit - d) / 10 ? limit : value * 10 + d;
        }
    }
    if (!negative)
        return static_cast<aqRefNum>(value);
    // The bound is returned by name because 2^63 has no positive counterpart in the signed type
    // that could be negated.
    return value == limit ? INT64_MIN : -static_cast<aqRefNum>(value);
}

// A negative prefix length counts as 0, as a direct cast to size_t would skip past any text.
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
    // With "ARN", length 3 and n = 42 the width is 10 and two places are used, so eight zeros go
    // in: "ARN0000000042". For -42 the sign takes a place too, which gives "ARN-000000042".
    const int width = 13 - prefixLen;
    const bool negative = n < 0;
    // Negated as unsigned, since negating the lowest 64-bit value as signed would overflow.
    unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(n)
                                      : static_cast<unsigned long long>(n);
    wchar_t digits[24];
    size_t d = sizeof digits / sizeof digits[0];
    // Digits are filled in from the end of the buffer. The loop runs at least once so that 0 gives
    // one digit, and 24 places hold the 20 digits a 64-bit value can have.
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
        // With a prefix length of 2, "ÄB7" is the bytes C3 84 42 37: the first character takes two
        // bytes, the second one, and reading starts at the 7.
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
    // Eighteen nines still fit in 64 bits, so the loop below cannot overflow; a prefix of 13 or
    // more characters leaves one digit, limit 9.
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
    // The length is tested first so that memcmp stays inside the text.
    if (len >= prefixUtf8.size() &&
        (prefixUtf8.empty() || std::memcmp(text, prefixUtf8.data(), prefixUtf8.size()) == 0))
        take(aqRefNrValueUtf8(text, len, prefixLen));
}

// ----------------------------------------------------------------------------
// the number a text carries under any prefix
// ----------------------------------------------------------------------------

namespace
{
// The value of the first run of ASCII digits in [0, len), negative when a
// '-' stands right before it; 0 when there is none. A value beyond the
// signed 64-bit range gives its bound.
template <class Unit>
aqRefNum ownNumber(const Unit* s, size_t len)
{
    size_t i = 0;
    auto digit = [&](size_t k) {
        const auto c = static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(s[k]));
        return c >= '0' && c <= '9';
    };
    while (i < len && !digit(i))
        ++i;
    if (i == len)
        return 0;
    return readNumber(s, i > 0 && s[i - 1] == '-' ? i - 1 : i, len);
}
} // namespace

aqRefNum aqRefNrKey(const wchar_t* text, size_t len, int prefixLen)
{
    const aqRefNum n = aqRefNrValue(text, len, prefixLen);
    // The fallback also runs when the digits behind the prefix really are 0; a text of zeros then
    // still gives 0.
    return n != 0 ? n : ownNumber(text, len);
}

aqRefNum aqRefNrKey(const wxString& text, int prefixLen)
{
    return aqRefNrKey(text.wc_str(), text.length(), prefixLen);
}

aqRefNum aqRefNrKeyUtf8(const char* text, size_t len, int prefixLen)
{
    const aqRefNum n = aqRefNrValueUtf8(text, len, prefixLen);
    return n != 0 ? n : ownNumber(text, len);
}

// ----------------------------------------------------------------------------
// aqRefNrs
// ----------------------------------------------------------------------------

aqRefNum aqRefNrs::afterHighest(const aqAdrModel& model) const
{
    const aqRefNum high = model.highestNumber(refPrefix, refPrefixLen);
    // Stops at the largest value instead of overflowing.
    return high < INT64_MAX ? high + 1 : INT64_MAX;
}

// Swaps counters between prefixes. If ARN stands at 57 and KD is new with 12 as its highest number
// in the model, ARN is set aside with 57 and KD goes on at 13; going back to ARN resumes at 57 or
// higher. Without an address file only the prefix and its length change.
void aqRefNrs::setPrefix(const wxString& prefix, const aqAdrModel& model)
{
    if (prefix == refPrefix)
        return;
    const wxString before = refPrefix;
    refPrefix = prefix;
    refPrefixLen = static_cast<int>(prefix.length());
    if (!active())
        return;
    aqRefNum resume = 1;
    for (auto it = others.begin(); it != others.end(); ++it)
        if (it->first == prefix)
        {
            resume = it->second;
            // The prefix in use is taken out of the list, so that its number is kept in one place,
            // nextNr.
            others.erase(it);
            break;
        }
    others.emplace_back(before, nextNr);
    nextNr = std::max(resume, afterHighest(model));
}

bool aqRefNrs::held(const aqAdrModel& model, aqRefNum n) const
{
    const std::string prefixUtf8 = refPrefix.utf8_string();
    // The prefix is checked as well as the number, because a row under another prefix can carry
    // the same number without holding this one.
    return model.findNumberWhere(n, [&](size_t pos) {
               const std::string_view ref = model.utf8(pos, COL_REF);
               return ref.size() >= prefixUtf8.size() &&
                      ref.compare(0, prefixUtf8.size(), prefixUtf8) == 0;
           }) != aqAdrModel::npos;
}

aqRefNum aqRefNrs::next(const aqAdrModel& model)
{
    if (!active())
        return 0;
    const aqRefNum limit = aqRefNrLimit(refPrefixLen);
    // The move is stored, not just returned: with 5 and 6 held, a counter at 5 becomes 7. The loop
    // can end one past the limit, which take() reads as used up.
    while (nextNr > 0 && nextNr <= limit && held(model, nextNr))
        ++nextNr;
    return nextNr;
}

bool aqRefNrs::take(const aqAdrModel& model, wxString& text)
{
    const aqRefNum n = next(model);
    if (n <= 0 || n > aqRefNrLimit(refPrefixLen))
        return false;
    // The parameter hides the method of the same name, hence `this->`.
    text = this->text(n);
    nextNr = n + 1;
    return true;
}

void aqRefNrs::keep(const wxString& text)
{
    if (text.StartsWith(refPrefix))
    {
        const aqRefNum n = aqRefNrValue(text, refPrefixLen);
        if (active() && n > 0 && n >= nextNr)
            nextNr = n < INT64_MAX ? n + 1 : INT64_MAX;
        return;
    }
    // Another prefix: the one the text was written under, up to its
    // first digit.
    size_t digit = 0;
    while (digit < text.length() && !(text[digit] >= '0' && text[digit] <= '9'))
        ++digit;
    // "KD00000000012" gives 12 and the prefix "KD", whose next number becomes at least 13. A text
    // that starts with a digit has no prefix to file the number under and is ignored.
    const aqRefNum n = ownNumber(text.wc_str(), text.length());
    if (digit == 0 || n <= 0)
        return;
    const aqRefNum past = n < INT64_MAX ? n + 1 : INT64_MAX;
    const wxString own = text.Left(digit);
    for (auto& [prefix, next] : others)
        if (prefix == own)
        {
            next = std::max(next, past);
            return;
        }
    others.emplace_back(own, past);
}

void aqRefNrs::keepPast(const aqAdrModel& model)
{
    atLeast(afterHighest(model));
}

void aqRefNrs::resume(const aqAdrModel& model)
{
    if (!active())
        return;
    const aqRefNum after = afterHighest(model);
    // The counter may go down here. With "ARN", a stored 10000000000 is past the limit; if the
    // highest number in the model is 500, numbering goes on at 501.
    if (nextNr > aqRefNrLimit(refPrefixLen) && after <= aqRefNrLimit(refPrefixLen))
        nextNr = after;
    else
        nextNr = std::max(nextNr, after);
}

void aqRefNrs::startFile(aqRefNum next)
{
    // The remembered numbers belong to the addresses of the former file.
    others.clear();
    nextNr = next;
}

void aqRefNrs::atLeast(aqRefNum next)
{
    if (active())
        nextNr = std::max(nextNr, next);
}

bool aqRefNrs::sameNumber(const wxString& a, const wxString& b) const
{
    // Texts without a positive number match nothing, not even an equal text.
    if (key(a) <= 0)
        return false;
    if (a == b)
        return true;
    // "ARN7" and "ARN0000000007" are the same number under ARN; under a foreign prefix only equal
    // texts are.
    if (!a.StartsWith(refPrefix) || !b.StartsWith(refPrefix))
        return false;
    const aqRefNum n = aqRefNrValue(a, refPrefixLen);
    return n > 0 && n == aqRefNrValue(b, refPrefixLen);
}

size_t aqRefNrs::holder(const aqAdrModel& model, const wxString& text) const
{
    const aqRefNum k = key(text);
    if (k <= 0)
        return aqAdrModel::npos;
    // The numeric lookup only proposes rows; this test decides, so a row that shares just the
    // digits is passed over.
    auto same = [&](size_t pos) { return sameNumber(model.text(pos, COL_REF), text); };
    size_t at = model.findNumberWhere(k, same);
    // A row stored under a prefix of another length may carry the number
    // of the text's own prefix.
    const aqRefNum own = ownNumber(text.wc_str(), text.length());
    // With a prefix length of 3, "AB123" has the key 23 but its own number is 123, so a second
    // lookup is needed.
    if (at == aqAdrModel::npos && own > 0 && own != k)
        at = model.findNumberWhere(own, same);
    return at;
}
