/*
 * Lays out the addresses of a group in a grid, one column per address and one row per field that
 * at least one of them fills, and turns the picked radio buttons into one merged address. The
 * constructor fills the button table, starting from the picks of aqMergeDefaults; choice() reads
 * the table back, choose() changes it, and result() passes the picks to aqMergeAddresses. The
 * dialog works on its own copy of the group.
 */
#include "ui/list/aqMergeDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/aqIds.h"
#include "data/aqDupes.h"
#include "ui/aqColours.h"

namespace
{
// A value as a choice shows it: its first line, shortened.
wxString shortened(const wxString& value)
{
    // A line break and excess length share one flag, so a first line of 45 characters with more
    // lines below shows 40 characters and a single ellipsis. Doubling '&' comes last, so that it
    // neither counts towards the limit nor gets split by it.
    const size_t maxChars = 40;
    wxString text = value;
    const size_t brk = text.find_first_of("\r\n");
    bool cut = brk != wxString::npos;
    if (cut)
        text.erase(brk);
    if (text.length() > maxChars)
    {
        text.erase(maxChars);
        cut = true;
    }
    if (cut)
        text += L" \u2026";
    // a radio button takes '&' as the sign of its mnemonic
    text.Replace("&", "&&");
    return text;
}
} // namespace

aqMergeDlg::aqMergeDlg(wxWindow* parent, const std::vector<aqAddress>& group_)
    : wxDialog(parent, wxID_ANY, L"Zusammenf\u00fchren", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      group(group_), buttons(COL_COUNT, std::vector<wxRadioButton*>(group_.size(), nullptr)),
      defaults(aqMergeDefaults(group_))
{
    aqPaint(this, aqBarColour);
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(new wxStaticText(this, wxID_ANY,
                                L"F\u00fcr jedes Feld den Wert w\u00e4hlen, den die Adresse "
                                L"behalten soll. Die anderen Werte kommen in \u201esonst\u201c."),
               0, wxALL, 8);

    wxScrolledWindow* sheet = new wxScrolledWindow(this, wxID_ANY);
    sheet->SetScrollRate(10, 10);
    wxFlexGridSizer* grid = new wxFlexGridSizer(static_cast<int>(group.size()) + 1, 4, 12);
    grid->Add(new wxStaticText(sheet, wxID_ANY, wxString()));
    for (const aqAddress& a : group)
    {
        wxStaticText* head = new wxStaticText(sheet, wxID_ANY, a[COL_REF]);
        head->SetFont(head->GetFont().Bold());
        grid->Add(head);
    }
    for (int col = COL_MARK; col < COL_COUNT; ++col)
    {
        bool any = false;
        for (const aqAddress& a : group)
            any = any || !a[col].empty();
        // A row without values would have no buttons, and preselecting its default below would go
        // through a null pointer.
        if (!any)
            continue;
        grid->Add(new wxStaticText(sheet, wxID_ANY, aqColumnName(col)), 0, wxALIGN_CENTER_VERTICAL);
        bool first = true;
        for (size_t i = 0; i < group.size(); ++i)
        {
            const wxString& value = group[i][col];
            if (value.empty())
            {
                // The grid fills its cells in order, so an empty value needs a placeholder;
                // without it the later values would slide under the wrong address.
                grid->Add(new wxStaticText(sheet, wxID_ANY, wxString()));
                continue;
            }
            // Column 3 of address 1 gets ID_MERGECHOICE + 301; ids stay distinct for up to 100
            // addresses. Only the first button of a row opens a group, which keeps the picks of
            // different fields independent.
            wxRadioButton* b = new wxRadioButton(sheet, ID_MERGECHOICE + col * 100 + static_cast<int>(i),
                                                 shortened(value), wxDefaultPosition, wxDefaultSize,
                                                 first ? wxRB_GROUP : 0);
            b->SetToolTip(value);
            first = false;
            buttons[col][i] = b;
            grid->Add(b, 0, wxALIGN_CENTER_VERTICAL);
        }
        buttons[col][defaults[col]]->SetValue(true);
    }
    sheet->SetSizer(grid);
    const wxSize need = grid->CalcMin();
    sheet->SetMinSize(wxSize(std::min(need.x + 20, 1100), std::min(need.y + 20, 560)));
    outer->Add(sheet, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    row->Add(new wxButton(this, wxID_OK, L"Zusammenf\u00fchren"), 0, wxRIGHT, 8);
    row->Add(new wxButton(this, wxID_CANCEL, "Abbruch"));
    outer->Add(row, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(outer);
}

std::vector<int> aqMergeDlg::choice() const
{
    // Columns without buttons keep their default, so the result has an entry for every column.
    std::vector<int> out = defaults;
    for (int col = 0; col < COL_COUNT; ++col)
        for (size_t i = 0; i < group.size(); ++i)
            if (buttons[col][i] && buttons[col][i]->GetValue())
                out[col] = static_cast<int>(i);
    return out;
}

bool aqMergeDlg::choose(int col, int index)
{
    // The range checks must come before the table lookup, which is null for an empty value.
    if (col < 0 || col >= COL_COUNT || index < 0 || static_cast<size_t>(index) >= group.size() ||
        !buttons[col][index])
        return false;
    buttons[col][index]->SetValue(true);
    return true;
}

aqAddress aqMergeDlg::result() const
{
    return aqMergeAddresses(group, choice());
}
