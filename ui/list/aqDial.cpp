#include "ui/list/aqDial.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/aqIds.h"
#include "ui/aqColours.h"
#include "ui/list/aqCmb.h"
#include "ui/aqDlgParts.h"

// "Ok" and "Abbruch" carry the stock ids, so the dialog's default handling
// ends the modal loop; no event table of its own.
aqDial::aqDial(wxWindow* parent, short preset, bool replace)
    : wxDialog(parent, -1, L" Spalte mit Text  füllen", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      repText(nullptr)
{
    const wxSize size = replace ? wxSize(230, 160) : wxSize(230, 110);
    SetSize(size);
    aqPaint(this, aqFillColour);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(10);

    wxBoxSizer* line = new wxBoxSizer(wxHORIZONTAL);
    column = new aqColCmb(this, ID_FILLCOLUMN, wxSize(90, -1), 0);
    column->SetSelection(preset);
    line->Add(column, 0, 0, 0);
    line->AddSpacer(16);
    fillText = new wxTextCtrl(this, ID_FILLTEXT, "M", wxDefaultPosition, wxSize(90, -1), 0);
    line->Add(fillText, 0, 0, 0);
    // A margin on each side: the chooser grows with its longest entry, and
    // the row would otherwise touch the dialog's edges.
    outer->Add(line, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 10);

    if (replace)
    {
        outer->Add(new wxStaticText(this, -1, "     Neuer Text:", wxDefaultPosition,
                                    wxDefaultSize, 0), 0, 0, 0);
        repText = new wxTextCtrl(this, ID_FILLTEXT, wxString(), wxDefaultPosition,
                                 wxSize(190, -1), 0);
        outer->Add(repText, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    }

    outer->AddSpacer(20);

    outer->Add(aqOkCancelRow(this, 20), 0, wxALIGN_CENTER_HORIZONTAL, 0);

    aqSetSizerAtLeast(this, outer, size);
}

int aqDial::getFillString(wxString& text)
{
    const int sel = column->GetSelection();
    text = fillText->GetValue();
    return sel;
}

void aqDial::getRepString(wxString& text)
{
    text = repText ? repText->GetValue() : wxString();
}
