#include "ui/editor/aqTypDia.h"

#include <algorithm>

#include <wx/choice.h>
#include <wx/sizer.h>

#include "ui/aqColours.h"
#include "ui/aqDlgParts.h"

const wxString stTyLi[] = {
    "Kunde",
    "Lieferant",
    "Firma",
    "Dienstleister",
    "Mitarbeiter",
    "extern",
    "sonst",
    " ",
    wxString(),
};

// "Ok" and "Abbruch" carry the stock ids, so the dialog's default handling
// ends the modal loop; no event table of its own.
aqTypDia::aqTypDia(wxWindow* parent)
    : wxDialog(parent, -1, "Typ", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    const wxSize size(150, 120);
    SetSize(size);
    aqPaint(this, aqTypColour);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(10);

    choice = new wxChoice(this, -1, wxDefaultPosition, wxSize(90, -1), 0, nullptr, 0);
    outer->Add(choice, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    outer->AddSpacer(10);

    for (const wxString* t = stTyLi; !t->empty(); ++t)
        choice->Append(*t);
    choice->SetSelection(0);
    // Wide enough for the longest type, so a chosen one is not shown cut.
    choice->SetMinSize(wxSize(std::max(90, choice->GetBestSize().x), -1));

    outer->AddSpacer(10);

    outer->Add(aqOkCancelRow(this, 10), 0, wxALIGN_CENTER_HORIZONTAL, 0);

    aqSetSizerAtLeast(this, outer, size);
}

wxString aqTypDia::getSelString()
{
    const int sel = choice->GetSelection();
    selected = sel == wxNOT_FOUND ? wxString() : choice->GetString(sel);
    return selected;
}
