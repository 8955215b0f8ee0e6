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
    // Whether the address is of those that go to the server (aqSyncChoice).
    bool chosen = true;
};

// Which addresses go to the server: all, those of one type ("Typ"), or
// those with a mark ("Markierung" not empty). An address outside the choice
// is not sent, and the card this program sent of one that left the choice
// is deleted on the server, the address staying here. An address whose card
// came from the server (the phone's) is synced whatever the choice.
struct aqSyncChoice
{
    enum Kind { All, OfType, Marked } kind = All;
    wxString type;   // OfType: the type, compared without blanks around it

    // Whether an address of the type `typ` and the mark `mark` (UTF-8) is chosen.
    bool takes(const std::string& typ, const std::string& mark) const;
    // As the settings keep it: "alle", "Typ:Kunde", "markierte"; read(),
    // for anything else, gives all addresses.
    wxString text() const;
    static aqSyncChoice read(const wxString& text);
};

class aqSyncLocal
{
public:
    virtual ~aqSyncLocal() = default;

    // Every address in order, as its reference number and hash. The
    // positions in this listing name the addresses for addresses() until
    // the next listing.
    virtual std::vector<aqSyncItem> items() = 0;
    // The addresses items() marks as chosen from now on (all by default).
    virtual void choose(const aqSyncChoice& choice) { (void)choice; }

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
