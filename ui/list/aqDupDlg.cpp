/*
 * Shows groups of probable duplicates from the list's model and lets the user merge a group or
 * declare it distinct. `refresh` is the centre: it searches anew and rebuilds the view, so that
 * item numbers equal indices into `found`. Both actions look up the chosen group, change the list
 * or the marks, and then refresh, because the row numbers held in `found` are only good for the
 * model as it was searched.
 */
#include "ui/list/aqDupDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"
#include "ui/aqColours.h"
#include "ui/list/aqList.h"
#include "ui/list/aqMergeDlg.h"

wxBEGIN_EVENT_TABLE(aqDupDlg, wxDialog)
    EVT_BUTTON(ID_DUPMERGE, aqDupDlg::OnMerge)
    EVT_BUTTON(ID_DUPNOTDUP, aqDupDlg::OnNotDuplicate)
    EVT_LIST_ITEM_ACTIVATED(ID_DUPGROUPS, aqDupDlg::OnActivated)
wxEND_EVENT_TABLE()

aqDupDlg::aqDupDlg(wxWindow* parent, aqList& list_)
    : wxDialog(parent, wxID_ANY, "Dubletten", wxDefaultPosition, wxSize(1000, 420),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      list(list_)
{
    aqPaint(this, aqBarColour);
    // Without a file in use the path stays empty, and marks then last only as long as this window.
    if (list.addressFile().inUse())
        addressFile = list.addressFile().path();
    if (!addressFile.empty())
        marks.load(addressFile);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    summary = new wxStaticText(this, wxID_ANY, wxString());
    outer->Add(summary, 0, wxALL, 8);
    view = new wxListView(this, ID_DUPGROUPS, wxDefaultPosition, wxSize(980, 300),
                          wxLC_REPORT | wxLC_SINGLE_SEL);
    view->AppendColumn("Grund");
    view->AppendColumn("Adressen");
    outer->Add(view, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(this, ID_DUPMERGE, L"Zusammenf\u00fchren..."), 0, wxRIGHT, 8);
    row->Add(new wxButton(this, ID_DUPNOTDUP, "Nicht doppelt"));
    row->AddStretchSpacer();
    // The cancel id lets wxDialog close the window without a handler in the event table.
    row->Add(new wxButton(this, wxID_CANCEL, L"Schlie\u00dfen"));
    outer->Add(row, 0, wxEXPAND | wxALL, 8);
    SetSizer(outer);
    Layout();
    // Comes last because it fills the columns, the summary and both buttons created above, and the
    // search uses the marks already loaded.
    refresh();
}

void aqDupDlg::refresh(int at)
{
    const aqAdrModel& m = list.model();
    found = aqFindDuplicates(m, &marks);
    view->DeleteAllItems();
    for (size_t g = 0; g < found.size(); ++g)
    {
        wxString who;
        for (size_t row : found[g].rows)
            who += (who.empty() ? "" : "; ") + aqDescribeRow(m, row);
        // Inserting at position g keeps item and group index equal, which `chosen` and
        // `selectGroup` rely on.
        const long item = view->InsertItem(static_cast<long>(g), found[g].reason);
        view->SetItem(item, 1, who);
    }
    // the reasons whole, the addresses in the room that is left
    int reasonWidth = view->GetTextExtent("Grund").x;
    for (const aqDupGroup& g : found)
        reasonWidth = std::max(reasonWidth, view->GetTextExtent(g.reason).x);
    reasonWidth += 20;
    view->SetColumnWidth(0, reasonWidth);
    // With 980 pixels of room and 170 for the reasons, the addresses get 810, but never less than
    // 200.
    view->SetColumnWidth(1, std::max(200, view->GetClientSize().x - reasonWidth));
    if (found.empty())
        summary->SetLabel("Keine Dubletten gefunden.");
    else
        summary->SetLabel(wxString::Format(L"%zu Gruppen von Adressen, die wohl dieselbe Person "
                                           L"oder Firma meinen:",
                                           found.size()));
    if (!found.empty())
    {
        // With four groups left, 4 becomes 3 and -1 becomes 0. The surrounding test matters: with
        // no groups the upper limit would be -1.
        const long item = std::min(static_cast<long>(std::max(at, 0)), static_cast<long>(found.size()) - 1);
        view->Select(item);
        view->Focus(item);
    }
    FindWindow(ID_DUPMERGE)->Enable(!found.empty());
    FindWindow(ID_DUPNOTDUP)->Enable(!found.empty());
}

int aqDupDlg::chosen() const
{
    const long item = view->GetFirstSelected();
    // GetFirstSelected gives -1 when nothing is selected, which is passed on as -1.
    return item >= 0 && static_cast<size_t>(item) < found.size() ? static_cast<int>(item) : -1;
}

void aqDupDlg::selectGroup(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < found.size())
        view->Select(index);
}

void aqDupDlg::OnMerge(wxCommandEvent&)
{
    const int g = chosen();
    if (g < 0)
        return;
    // The merge window gets the group's addresses in the order of its rows; the list is changed
    // only after OK.
    std::vector<aqAddress> addresses;
    for (size_t row : found[g].rows)
        addresses.push_back(list.model().address(row));
    aqMergeDlg dialog(this, addresses);
    if (dialog.ShowModal() != wxID_OK)
        return;
    list.mergeRows(found[g].rows, dialog.result());
    ++mergeCount;
    // `found` is replaced here, so `found[g]` must not be used afterwards. The same position is
    // selected again, letting the user work down the list.
    refresh(g);
}

void aqDupDlg::OnActivated(wxListEvent&)
{
    // `OnMerge` ignores its event and goes by the selection, so a bare one will do.
    wxCommandEvent merge(wxEVT_BUTTON, ID_DUPMERGE);
    OnMerge(merge);
}

void aqDupDlg::OnNotDuplicate(wxCommandEvent&)
{
    const int g = chosen();
    if (g < 0)
        return;
    // Marks are made by reference number text, because row numbers change when the list does.
    std::vector<wxString> refs;
    for (size_t row : found[g].rows)
        refs.push_back(list.model().text(row, COL_REF));
    marks.mark(refs);
    // Saved at once, not on closing. The refresh below honours the mark even when there is no file
    // to save beside.
    if (!addressFile.empty())
        marks.save(addressFile);
    refresh(g);
}
