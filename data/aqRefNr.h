// Reference numbers: the text of a number (the prefix, then the number
// zero-padded so that the whole text is 13 characters long), reading a text
// back as a number, handing out the next number, and the highest number of
// a prefix among a set of texts. Plain functions of the prefix and its
// length; they know nothing of the address file object that keeps them.
#pragma once

#include <cstddef>
#include <string>

#include <wx/string.h>

// The reference-number text of n: `prefix` copied as it stands (no character
// of it is interpreted), then n in decimal, padded on the left with '0' to
// 13 - prefixLen digits like printf's "%0*ld" (a minus sign counts towards
// the width). A longer number is written in full; below one digit of room
// no padding is added.
wxString aqRefNrText(const wxString& prefix, int prefixLen, long n);

// The number of a reference-number text: the first prefixLen characters are
// dropped unchecked, the rest is read like strtol in the C locale (leading
// white space, one sign, digits up to the first other character). No digit
// gives 0; a value beyond the signed 32-bit range gives the nearest bound.
int aqRefNrValue(const wxString& text, int prefixLen);
int aqRefNrValue(const wchar_t* text, size_t len, int prefixLen);
// The same for UTF-8 text; prefixLen still counts characters.
int aqRefNrValueUtf8(const char* text, size_t len, int prefixLen);

// The next free number: sets `out` to the text of maxRow and returns maxRow;
// with `advance` maxRow is increased by 1 afterwards.
int aqRefNrNext(wxInt32& maxRow, const wxString& prefix, int prefixLen, wxString& out,
                bool advance);

// What a row operation needs to hand out numbers: the prefix, its length in
// characters and the next free number (the address file object's prefix,
// prefixLen and maxRow).
struct aqRefNrState
{
    wxString prefix = "ARN";
    int prefixLen = 3;
    wxInt32 maxRow = 1;
};

// The highest positive number among the texts fed to it that begin with
// `prefix` (compared character by character, case counting); 0 while none.
class aqRefNrHighest
{
public:
    aqRefNrHighest(const wxString& prefix, int prefixLen);

    void add(const wxString& text);
    void addUtf8(const char* text, size_t len);
    int value() const { return highest; }

private:
    void take(int n);

    wxString prefix;
    std::string prefixUtf8;
    int prefixLen;
    int highest = 0;
};
