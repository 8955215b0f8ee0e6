// The column chooser and the existing-reference dialog.
#include "ui/list/aqCmb.h"

#include <algorithm>

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/aqFu.h"
#include "ui/aqColours.h"
#include "ui/aqDlgParts.h"

// ----------------------------------------------------------------------------
// aqColCmb
// ----------------------------------------------------------------------------

aqColCmb::aqColCmb(wxWindow* parent, int id, wxSize size, int selection)
    : wxChoice(parent, id, wxDefaultPosition, size, 0, nullptr, 0, wxDefaultValidator, "choice")
{
    // The order fixes the column numbers: 0 for the reference, 1 for the mark, and the first field
    // at 2.
    Append("Ref.Nr.");
    Append("Markierung");
    for (const FieldDef* f = aqF->fields; !f->name.empty(); ++f)
        Append(f->name);
    // Only possible now, since the index must refer to an existing entry.
    SetSelection(selection);
    // The given width is the smallest: every entry is shown whole, whatever
    // the font, rather than shortened ("Marki...").
    int widest = 0;
    for (unsigned i = 0; i < GetCount(); ++i)
        widest = std::max(widest, GetTextExtent(GetString(i)).x);
    // The text width alone leaves out the border and the arrow, which GetSizeFromTextSize adds.
    // The larger of both estimates counts.
    const int need = std::max(GetSizeFromTextSize(widest).x, GetBestSize().x);
    // A given width of 90 with a need of 120 yields 120; a need of 80 leaves 90. SetInitialSize
    // also makes this the minimum size, so a sizer will not squeeze the control below it.
    SetInitialSize(wxSize(std::max(size.x, need), size.y));
}

// ----------------------------------------------------------------------------
// aqSCDia
// ----------------------------------------------------------------------------

aqSCDia::aqSCDia(wxWindow* parent, const wxString& owner_)
    : wxDialog(parent, -1, L"Adresse einfügen", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      owner(owner_)
{
    SetSize(220, 210);
    aqPaint(this, aqSCColour);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(5);
    wxStaticText* text = new wxStaticText(this, -1, "   Adresse mit Refnummer\n\texistiert schon.",
                                          wxDefaultPosition, wxDefaultSize, 0);
    outer->Add(text, 0, 0, 0);
    // Without an owner neither the text nor its extra spacing is added.
    if (!owner.empty())
    {
        outer->AddSpacer(5);
        wxStaticText* who = new wxStaticText(this, -1, L"   Sie geh\u00f6rt zu:\n   " + owner);
        outer->Add(who, 0, wxRIGHT, 10);
    }
    outer->AddSpacer(5);
    outer->AddSpacer(10);

    wxBoxSizer* choices = new wxBoxSizer(wxVERTICAL);
    overwrite = new wxRadioButton(this, -1, L"   überschreiben", wxDefaultPosition, wxDefaultSize, 0);
    // Overwriting is the preset answer. The other button needs no member, as it is simply the
    // opposite choice.
    overwrite->SetValue(true);
    choices->Add(overwrite, 0, 0, 0);
    wxRadioButton* newEntry = new wxRadioButton(this, -1, "   neu anlegen", wxDefaultPosition,
                                                wxDefaultSize, 0);
    newEntry->SetValue(false);
    choices->Add(newEntry, 0, 0, 0);
    outer->Add(choices, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    outer->AddSpacer(20);

    outer->Add(aqOkCancelRow(this, 20), 0, wxALIGN_CENTER_HORIZONTAL, 0);

    aqSetSizerAtLeast(this, outer, wxSize(220, 210));
}

bool aqSCDia::getOverWrite()
{
    // Tells nothing about how the dialog ended: it is true from the start, so after "Abbruch" too
    // unless the user switched. Check the result of ShowModal first.
    return overwrite->GetValue();
}
