// Reference numbers: the text of a number (the prefix, then the number
// zero-padded so that the whole text is 13 characters long), reading a text
// back as a number, handing out the next number, and the highest number of
// a prefix among a set of texts. Plain functions of the prefix and its
// length; they know nothing of the address file object that keeps them.
#pragma once

#include <cstddef>
#include <string>

#include <wx/string.h>

// A reference number: 64 bits, so that every number of the ten digits
// behind the usual three-letter prefix fits.
using aqRefNum = long long;

// The reference-number text of n: `prefix` copied as it stands (no character
// of it is interpreted), then n in decimal, padded on the left with '0' to
// 13 - prefixLen digits like printf's "%0*ld" (a minus sign counts towards
// the width). A longer number is written in full; below one digit of room
// no padding is added.
wxString aqRefNrText(const wxString& prefix, int prefixLen, aqRefNum n);

// The number of a reference-number text: the first prefixLen characters are
// dropped unchecked, the rest is read like strtol in the C locale (leading
// white space, one sign, digits up to the first other character). No digit
// gives 0; a value beyond the signed 64-bit range gives the nearest bound.
aqRefNum aqRefNrValue(const wxString& text, int prefixLen);
aqRefNum aqRefNrValue(const wchar_t* text, size_t len, int prefixLen);
// The same for UTF-8 text; prefixLen still counts characters.
aqRefNum aqRefNrValueUtf8(const char* text, size_t len, int prefixLen);

// The highest number whose text keeps to 13 characters with a prefix of
// `prefixLen` characters: all nines in the 13 - prefixLen digits (at least
// one digit, at most 18). 9999999999 for "ARN".
aqRefNum aqRefNrLimit(int prefixLen);

// What a row operation needs to hand out numbers: the prefix, its length in
// characters and the next free number (the address file object's prefix,
// prefixLen and maxRow).
struct aqRefNrState
{
    wxString prefix = "ARN";
    int prefixLen = 3;
    aqRefNum maxRow = 1;
};

// The highest positive number among the texts fed to it that begin with
// `prefix` (compared character by character, case counting); 0 while none.
class aqRefNrHighest
{
public:
    aqRefNrHighest(const wxString& prefix, int prefixLen);

    void add(const wxString& text);
    void addUtf8(const char* text, size_t len);
    aqRefNum value() const { return highest; }

private:
    void take(aqRefNum n);

    wxString prefix;
    std::string prefixUtf8;
    int prefixLen;
    aqRefNum highest = 0;
};
