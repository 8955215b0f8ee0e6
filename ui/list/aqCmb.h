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
class aqSCDia : public wxDialog
{
public:
    explicit aqSCDia(wxWindow* parent);

    // True when "   überschreiben" is checked.
    bool getOverWrite();

    wxRadioButton* overwrite;
};
