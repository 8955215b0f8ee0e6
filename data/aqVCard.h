// Exchanging addresses with other address books as vCard files: reading
// vCard 2.1, 3.0 and 4.0 into addresses, writing addresses as vCard 3.0, and
// the rule by which an imported card counts as an address already present.
// Nothing here touches a window; only aqVCardReadFile touches a file.
//
// Reading takes the cards as phones, mail programs and contact servers write
// them: folded lines, LF or CR LF, a byte-order mark, property names and
// parameters in any case, groups, bare 2.1 types, quoted-printable values
// with soft line breaks, the charsets UTF-8, ISO-8859-1 and Windows-1252
// (UTF-8 when a value is valid UTF-8 and names no charset, Windows-1252
// otherwise), backslash escapes, and binary blocks (PHOTO, LOGO, SOUND, KEY),
// which are skipped. Values the 18 fields have no place for are appended to
// "sonst" as "label: value" lines; only what describes the card itself is
// left out.
//
// Writing gives one vCard 3.0 card per address, UTF-8, CR LF, folded at 75
// octets; FN is the name as a phone lists it, without "Herr" or "Frau". Every card carries this program's PRODID, and the fields vCard has
// no place for go into X-RUREZADA- properties; by these the reader knows its
// own cards (by the PRODID, or a card that still carries X-RUREZADA-REF) and
// reads them back exactly, field for field.
#pragma once

class aqAdrModel;

#include <cstddef>
#include <string>
#include <vector>

#include "data/aqAddress.h"

// What one vCard file gave.
struct aqVCardResult
{
    // One address per good card, in file order. The reference number is the
    // one a card of this program carried (X-RUREZADA-REF), else empty; an
    // import gives every address a new one.
    std::vector<aqAddress> addresses;
    // The line (1-based) of BEGIN:VCARD of every card that was skipped as
    // malformed: a line without a property name and ':', a property name
    // with characters no name has, or a card without END:VCARD.
    std::vector<int> badLines;
    // Every card begun in the file, good or malformed; 0 when the file holds
    // no card at all.
    int cards = 0;
};

// Reads the vCard text in data[0, len).
aqVCardResult aqVCardRead(const char* data, size_t len);

// Reads the file `path` into `out`; false, with `out` empty, when the file
// cannot be read.
bool aqVCardReadFile(const wxString& path, aqVCardResult& out);

// Appends the vCard 3.0 card of `a` to `out`. Empty fields are left out;
// the mark and the reference number go along as X-RUREZADA- properties.
void aqVCardAppend(std::string& out, const aqAddress& a);

// The name a phone lists the address under (FN): the title, first name and
// name ("Dr. Thomas Schulz"; "Herr" and "Frau" stay in N's prefix only),
// else the company, else the e-mail address.
wxString aqVCardDisplayName(const aqAddress& a);
// `anrede` without a leading "Herr", "Herrn" or "Frau".
wxString aqVCardTitle(const wxString& anrede);

// The vCard file of `addresses`, one card each, in their order.
std::string aqVCardWrite(const std::vector<aqAddress>& addresses);

// Whether an imported card counts as an address that is already present:
// name, first name, company and e-mail are all equal.
bool aqVCardSameContact(const aqAddress& a, const aqAddress& b);

// Removes from `cards` every address that counts as present in `existing`
// or earlier in `cards` itself, keeping the order of the others; returns how
// many were removed.
size_t aqVCardDropKnown(const std::vector<aqAddress>& existing, std::vector<aqAddress>& cards);
// The same against the addresses of a model, read in place.
size_t aqVCardDropKnown(const aqAdrModel& existing, std::vector<aqAddress>& cards);
