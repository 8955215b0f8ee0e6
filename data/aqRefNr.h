// Reference numbers: the text of a number (the prefix, then the number
// zero-padded so that the whole text is 13 characters long), reading a text
// back as a number, handing out the next number, and the highest number of
// a prefix among a set of texts: plain functions of the prefix and its
// length. Then the numbers of the address file in use (aqRefNrs): the
// prefix, the next number, and the rule by which numbers are handed out.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The number a reference text carries whatever prefix is in use, by which
// the addresses are sorted and found: its number read with `prefixLen`
// (aqRefNrValue) when that is not 0; a text that gives 0 that way (one
// written under a prefix of another length, "ARN0000000004" while the
// prefix is "KD") is read by its own prefix: the first run of digits, 0
// when it has none.
aqRefNum aqRefNrKey(const wxString& text, int prefixLen);
aqRefNum aqRefNrKey(const wchar_t* text, size_t len, int prefixLen);
aqRefNum aqRefNrKeyUtf8(const char* text, size_t len, int prefixLen);

class aqAdrModel;

// The reference numbers of the address file in use, and the one rule every
// path that gives an address a number goes through (storing from the form,
// the CSV and vCard imports, a merge, a sync, choosing the address file):
// - a number is the whole text, prefix and digits: an address keeps its
//   number under any prefix, and two texts name the same number when they
//   are equal or, both beginning with the prefix in use, read the same;
// - a number is handed out only when no address holds it under the prefix
//   in use, and the next number never goes down within a run (nor when
//   the same address file is chosen again);
// - the next number belongs to a prefix: a prefix not used before in the
//   run starts at 1, or past the highest number the addresses hold under
//   it, and one used before goes on where it stopped.
// The addresses are the model passed in; the object keeps none of them.
class aqRefNrs
{
public:
    const wxString& prefix() const { return refPrefix; }
    int prefixLen() const { return refPrefixLen; }
    // Whether an address file is in use (numbers are handed out).
    bool active() const { return nextNr != 0; }

    // The next number as it stands (0: no address file), without moving
    // past numbers held meanwhile; for saving it.
    aqRefNum stored() const { return nextNr; }
    // Sets the next number of the prefix in use as it stands (start-up
    // from the settings, a test); 0 stops handing out numbers.
    void setNext(aqRefNum next) { nextNr = next; }

    // Takes `prefix` (its length in characters): the next number of the
    // prefix before is kept for a return to it, and the new prefix goes on
    // where it stopped in this run, or past its highest number in `model`
    // (1 when there is none).
    void setPrefix(const wxString& prefix, const aqAdrModel& model);

    // The number the next new address gets: the next number, moved past
    // the numbers `model` holds under the prefix (0 while no address file
    // is in use; beyond aqRefNrLimit when the prefix's numbers are used up).
    aqRefNum next(const aqAdrModel& model);
    // Hands out the next number: `text` gets its reference text and the
    // next number moves past it. False, with nothing changed, when no
    // address file is in use or the prefix's numbers are used up.
    bool take(const aqAdrModel& model, wxString& text);

    // An address was stored under its own number `text` (typed into the
    // form, or taken over from elsewhere): the next number of its prefix
    // moves past it, so that the number is not handed out again, not even
    // after the address was taken back and is brought back by a redo.
    void keep(const wxString& text);

    // The addresses were read again from the same file (a recovery copy,
    // the file chosen again): the next number moves past the highest of the
    // prefix in `model`, and never back.
    void keepPast(const aqAdrModel& model);
    // The same at the start of a run, where the stored next number may
    // come from a run that used the prefix's numbers up: when `model`
    // leaves numbers free past its highest, numbering goes on there.
    void resume(const aqAdrModel& model);
    // Another address file: what was remembered of the prefixes goes, and
    // numbering goes on at `next` (one past the highest number of the
    // prefix in the addresses it holds).
    void startFile(aqRefNum next);
    // The next number becomes `next` unless it is beyond that already.
    void atLeast(aqRefNum next);

    // Whether an address of `model` holds the number n of the prefix in use.
    bool held(const aqAdrModel& model, aqRefNum n) const;
    // The first position of `model` whose address holds the number of the
    // reference text `text` (see above), or npos; `text` with no number
    // (aqRefNrKey 0) is held by none.
    size_t holder(const aqAdrModel& model, const wxString& text) const;
    // Whether the reference texts a and b name the same number.
    bool sameNumber(const wxString& a, const wxString& b) const;

    wxString text(aqRefNum n) const { return aqRefNrText(refPrefix, refPrefixLen, n); }
    aqRefNum key(const wxString& text) const { return aqRefNrKey(text, refPrefixLen); }

private:
    aqRefNum afterHighest(const aqAdrModel& model) const;

    wxString refPrefix = "ARN";
    int refPrefixLen = 3;
    aqRefNum nextNr = 1;   // 0: no address file
    // The next number of every other prefix used in this run.
    std::vector<std::pair<wxString, aqRefNum>> others;
};
