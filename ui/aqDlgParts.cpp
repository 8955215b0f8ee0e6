#include "ui/aqDlgParts.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

wxBoxSizer* aqOkCancelRow(wxWindow* parent, int gap)
{
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(parent, wxID_OK, "Ok", wxDefaultPosition, wxSize(60, -1)), 0, 0, 0);
    buttons->AddSpacer(gap);
    buttons->Add(new wxButton(parent, wxID_CANCEL, "Abbruch", wxDefaultPosition, wxSize(60, -1)),
                 0, 0, 0);
    return buttons;
}

void aqSetSizerAtLeast(wxTopLevelWindow* dlg, wxSizer* sizer, const wxSize& size)
{
    dlg->SetSizer(sizer);
    const wxSize need = dlg->ClientToWindowSize(sizer->GetMinSize());
    dlg->SetMinSize(wxSize(std::max(size.x, need.x), std::max(size.y, need.y)));
    dlg->SetSize(dlg->GetMinSize());
}
