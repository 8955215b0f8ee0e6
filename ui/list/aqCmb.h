// The column chooser and the question asked when a reference number is taken.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>

class wxRadioButton;

// Drop-down of the list columns: "Ref.Nr.", "Markierung", then the field
// names. The selected index is the list column number. `size` is the
// smallest size: the control is as wide as its longest entry needs.
class aqColCmb : public wxChoice
{
public:
    aqColCmb(wxWindow* parent, int id, wxSize size, int selection);
};

// "Adresse einfügen": overwrite the existing entry or create a new one.
// With `owner`, the address that has the number is named in the question
// (the form did not show that one, so the user may not know it is meant).
class aqSCDia : public wxDialog
{
public:
    explicit aqSCDia(wxWindow* parent, const wxString& owner = wxString());

    // True when "   überschreiben" is checked.
    bool getOverWrite();
    // The address named in the question; empty when none is.
    const wxString& named() const { return owner; }

    wxRadioButton* overwrite;

private:
    wxString owner;
};
