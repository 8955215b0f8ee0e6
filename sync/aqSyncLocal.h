// The local side of a sync as the sync engine sees it: the addresses with
// their reference numbers and the few operations it carries out on them. The
// engine knows no model and no file; one adapter (aqSyncModel) implements
// this over the program's addresses.
#pragma once

#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"

class aqSyncLocal
{
public:
    virtual ~aqSyncLocal() = default;

    // Every address, with its reference number in column 0.
    virtual std::vector<aqAddress> addresses() const = 0;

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
