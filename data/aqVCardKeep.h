// A contact server's card kept as the server sent it and changed only where
// the user changed a field, so that a phone's card keeps its photo,
// birthday, labels and every number the 18 fields have no place for.
//
// The reader maps some properties onto fields (N, FN, ORG, one ADR, one
// EMAIL, three TEL, NOTE, the X-RUREZADA- properties) and shows the others
// as "label: value" lines after the note in "sonst". A patch starts from the
// card and rewrites only the properties whose fields differ, with their
// group and parameters kept; a "sonst" line of another property that is
// unchanged leaves the property as it is, an edited one changes its value,
// a deleted one removes it, and what remains of "sonst" is the NOTE. Every
// other property, binary ones included, stays byte for byte, and so do the
// card's UID, VERSION, line ends and folding; REV is updated.
#pragma once

#include <string>

#include "data/aqAddress.h"

// Reads the one card `card` into `a`, as aqVCardRead would; false when the
// text is not exactly one good card.
bool aqVCardReadOne(const std::string& card, aqAddress& a);

// `card` changed to read as `a` (the reference number aside): the card
// itself when nothing differs. With `uid` not empty, the card's UID is set
// to it. Empty when `card` is not exactly one good card.
std::string aqVCardPatch(const std::string& card, const aqAddress& a, const std::string& uid = std::string());

// Merges two versions of an address changed from `base` on both sides, field
// by field: a field changed on one side takes that side's value, changed to
// the same value on both is taken as it is. "sonst" with the same number of
// lines on all three sides is merged line by line. False (`out` undefined)
// when one field, or one line, changed to different values on both sides.
// `out` keeps `here`'s reference number.
bool aqVCardMerge(const aqAddress& base, const aqAddress& here, const aqAddress& there, aqAddress& out);
