// The local side of a sync as the sync engine sees it: the addresses with
// their reference numbers and the few operations it carries out on them. The
// engine knows no model and no file; one adapter (aqSyncModel) implements
// this over the program's addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"

// One address as the sync compares it: its reference number (UTF-8) and
// its aqSyncHash.
struct aqSyncItem
{
    std::string ref;
    std::uint64_t hash = 0;
};

class aqSyncLocal
{
public:
    virtual ~aqSyncLocal() = default;

    // Every address in order, as its reference number and hash. The
    // positions in this listing name the addresses for addresses() until
    // the next listing.
    virtual std::vector<aqSyncItem> items() = 0;

    // The addresses at the positions `which` of the last listing, in that
    // order, as they are now. One that is gone, or that the user changed
    // since the listing while the sync ran, comes back empty (with no
    // reference number): it is left to the next sync.
    virtual std::vector<aqAddress> addresses(const std::vector<size_t>& which) = 0;

    // Adds `a` as a new address. Its reference number is kept when it is one
    // of this address file's numbers and no other address has it; otherwise
    // the address gets the next free number. Returns the number it got.
    virtual wxString add(const aqAddress& a) = 0;

    // Writes `a` over the address with reference number `ref`, which keeps
    // its number. False when there is none.
    virtual bool replace(const wxString& ref, const aqAddress& a) = 0;

    // Deletes the address with reference number `ref`. False when there is none.
    virtual bool remove(const wxString& ref) = 0;

    // Why add() gave no number, for the user.
    virtual wxString noNumberLeft() const { return L"Es ist keine Nummer mehr frei."; }

    // Writes the addresses to the address file (safely, see aqReplaceFile);
    // false when that failed, in which case the file is as it was.
    virtual bool commit() = 0;
};
