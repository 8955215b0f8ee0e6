#include "ui/list/aqLVLi.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wrapsizer.h>

#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqImpRun.h"
#include "data/aqWBr.h"
#include "ui/aqColours.h"
#include "ui/aqDlgParts.h"
#include "ui/import/aqImp.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqDial.h"
#include "ui/list/aqDupDlg.h"
#include "ui/list/aqList.h"
#include "ui/list/aqRecov.h"
#include "ui/list/aqVCardUi.h"

// The record AddLine hands to the list, and the import's column mapping
// (written by the import dialog, read by the list's import).
static aqExData exdat;
static short stArI[32];

// Lists up to this many addresses are prepared for the search whenever the
// program is idle, so that even the first keystroke is quick; the folded
// texts take about as much memory as the address file. Longer lists are
// prepared only once the search field has been used.
static const size_t searchAheadRows = 200000;

// The room the theme puts around a button's label, measured on a label long
// enough to lie above the toolkit's minimum button width.
static int labelPadding(wxWindow* parent)
{
    const wxString text('M', 40);
    wxButton probe(parent, wxID_ANY, text);
    probe.Hide();
    return probe.GetBestSize().x - probe.GetTextExtent(text).x;
}

wxBEGIN_EVENT_TABLE(aqLVLi, wxPanel)
    EVT_BUTTON(ID_FIND, aqLVLi::OnSearch)
    EVT_BUTTON(ID_SHOW, aqLVLi::OnShow)
    EVT_LIST_ITEM_ACTIVATED(ID_LIST, aqLVLi::OnActivated)
    EVT_LIST_KEY_DOWN(ID_LIST, aqLVLi::OnListKey)
    EVT_BUTTON(ID_SAVELIST, aqLVLi::OnSort)
    EVT_BUTTON(ID_UNMARK, aqLVLi::OnMark)
    EVT_BUTTON(ID_DELETE, aqLVLi::OnDel)
    EVT_BUTTON(ID_FILL, aqLVLi::OnFill)
    EVT_BUTTON(ID_REPLACE, aqLVLi::OnTroc)
    EVT_MENU(ID_IMPORT, aqLVLi::OnImport)
    EVT_IDLE(aqLVLi::OnIdle)
    EVT_MENU(ID_VCARDIMPORT, aqLVLi::OnVCardImport)
    EVT_MENU(ID_VCARDEXPORT, aqLVLi::OnVCardExport)
    EVT_TEXT(ID_QUICKSEARCH, aqLVLi::OnQuickSearch)
    EVT_SEARCH_CANCEL(ID_QUICKSEARCH, aqLVLi::OnSearchCancel)
    EVT_CHAR_HOOK(aqLVLi::OnCharHook)
    EVT_MENU(ID_DUPLICATES, aqLVLi::OnDuplicates)
wxEND_EVENT_TABLE()

aqLVLi::aqLVLi(wxPanel* parentPanel, aqWBr* wbr, aqFile& file, wxWindow* host)
    : wxPanel(host ? host : parentPanel, ID_LISTPANEL, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      parentPanel(parentPanel), wbr(wbr), file(file)
{
    aqPaint(this, aqBarColour);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(6);

    // The commands in three groups that go onto further lines where the
    // panel is too narrow for one, so every command stays in reach.
    wxWrapSizer* row = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    wxBoxSizer* group = nullptr;
    auto startGroup = [&]() {
        group = new wxBoxSizer(wxHORIZONTAL);
        group->AddSpacer(5);
        row->Add(group, 0, wxBOTTOM, 4);
    };
    // The widths are minimums. A button narrower than the theme's frame
    // around its label shows no label at all under GTK (the 20-pixel "X"),
    // and a larger font may need more room than the fixed width.
    const int padding = labelPadding(this);
    auto button = [&](int id, const wxString& label, int width) {
        wxButton* b = new wxButton(this, id, label, wxDefaultPosition, wxSize(width, -1), 0);
        const int text = b->GetTextExtent(label).x;
        int need = text + 8;
        if (width < padding)
            need = std::max(need, text + padding);
        if (need > width)
            b->SetMinSize(wxSize(need, -1));
        group->Add(b, 0, 0, 0);
    };
    startGroup();
    button(ID_SHOW, "zeige", 60);
    group->AddSpacer(5);
    button(ID_SAVELIST, "speichern", 66);
    group->AddSpacer(5);
    button(ID_UNMARK, "X", 20);
    group->AddSpacer(5);
    startGroup();
    group->Add(new wxStaticText(this, wxID_ANY, "Filter:", wxDefaultPosition, wxDefaultSize, 0), 0,
               wxALIGN_CENTER_VERTICAL, 0);
    group->AddSpacer(5);
    wxTextCtrl* pattern = new wxTextCtrl(this, ID_SEARCHTEXT, "*", wxDefaultPosition, wxSize(50, -1), 0);
    // Wide enough for a pattern such as "Müller*" to show whole, with room
    // for the cursor after it.
    pattern->SetInitialSize(wxSize(
        std::max(50, pattern->GetSizeFromTextSize(pattern->GetTextExtent(L"M\u00fcller*M")).x), -1));
    group->Add(pattern, 0, 0, 0);
    group->AddSpacer(5);
    aqColCmb* column = new aqColCmb(this, ID_SEARCHCOLUMN, wxSize(95, -1), 0);
    column->SetSelection(1);
    group->Add(column, 0, 0, 0);
    group->AddSpacer(5);
    button(ID_FIND, "finde", 60);
    group->AddSpacer(8);
    startGroup();
    button(ID_DELETE, L"l\u00f6schen", 60);
    group->AddSpacer(8);
    button(ID_FILL, L"f\u00fcllen", 60);
    group->AddSpacer(8);
    button(ID_REPLACE, L"\u00e4ndern", 60);

    outer->Add(row, 0, wxEXPAND, 0);
    outer->AddSpacer(2);

    wxBoxSizer* findRow = new wxBoxSizer(wxHORIZONTAL);
    findRow->AddSpacer(5);
    searchField = new wxSearchCtrl(this, ID_QUICKSEARCH, wxString(), wxDefaultPosition,
                                   wxSize(320, -1), 0);
    searchField->SetDescriptiveText(L"Suchen\u2026");
    searchField->ShowCancelButton(true);
    // A focus event goes to the field itself, not to its parent's table.
    searchField->Bind(wxEVT_SET_FOCUS, &aqLVLi::OnSearchFocus, this);
    findRow->Add(searchField, 0, wxALIGN_CENTER_VERTICAL, 0);
    findRow->AddSpacer(10);
    countText = new wxStaticText(this, ID_SEARCHCOUNT, aqCountText(100000, 100000));
    findRow->Add(countText, 0, wxALIGN_CENTER_VERTICAL, 0);
    outer->Add(findRow, 0, 0, 0);
    outer->AddSpacer(6);

    list = new aqList(this, wbr, file, ID_LIST);
    list->SetSize(840, -1);
    outer->Add(list, 1, wxEXPAND, 0);

    SetSizer(outer);
    recov = new aqRecov(file);
    showCount();
}

void aqLVLi::showCount()
{
    const wxString text = aqCountText(list->shown().size(), list->shown().total());
    if (countText->GetLabel() != text)
        countText->SetLabel(text);
}

void aqLVLi::focusSearch()
{
    searchField->SetFocus();
    searchField->SelectAll();
}

void aqLVLi::search(const wxString& query)
{
    if (searchField->GetValue() != query)
        searchField->ChangeValue(query);
    list->setQuery(query);
    showCount();
}

void aqLVLi::OnSearchFocus(wxFocusEvent& event)
{
    searchWanted = true;
    event.Skip();
}

void aqLVLi::OnQuickSearch(wxCommandEvent&)
{
    searchWanted = true;
    list->setQuery(searchField->GetValue());
    showCount();
}

void aqLVLi::OnSearchCancel(wxCommandEvent&)
{
    search(wxString());
}

void aqLVLi::OnCharHook(wxKeyEvent& event)
{
    wxWindow* focus = FindFocus();
    const bool inSearch = focus && (focus == searchField || focus->GetParent() == searchField);
    if (inSearch && event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE)
    {
        search(wxString());
        return;
    }
    event.Skip();
}

void aqLVLi::findDuplicates()
{
    aqDupDlg dialog(this, *list);
    dialog.ShowModal();
    showCount();
}

void aqLVLi::OnDuplicates(wxCommandEvent&)
{
    findDuplicates();
}

aqLVLi::~aqLVLi()
{
    // The address file object outlives the windows, so the list can still be
    // saved here.
    const bool saved = file.model().saveDueAtEnd() ? saveList() : true;
    recov->ended(saved);
    delete recov;
}

bool aqLVLi::saveList()
{
    // An empty list is never written, and that is no failure.
    return list->sort() > 0 || list->GetItemCount() == 0;
}

void aqLVLi::OnIdle(wxIdleEvent& event)
{
    showCount();
    if ((searchWanted || list->shown().total() <= searchAheadRows) && !list->prepareSearch())
        event.RequestMore();
    recov->idle();
    event.Skip();
}

bool aqLVLi::offerRecovery()
{
    if (!recov->offer(this))
        return false;
    list->checkAllRefNr();
    // The number stored at the end of the crashed run is lost; continue
    // after the highest number of the current prefix instead.
    file.numberAfterHighest();
    return true;
}

bool aqLVLi::AddLine()
{
    return wbr->fillExData(exdat) && list->insMitTest(exdat);
}

aqExData* aqLVLi::GetLine(long item)
{
    return list->getLine(item);
}

long long aqLVLi::TakeFile(const aqFileText* text, const wxString& path)
{
    if (text)
    {
        if (file.model().saveDueAtEnd() && !file.model().empty())
        {
            if (file.inUse())
            {
                if (list->sort() == 0)
                    return 0;   // not saved: the failure has been reported
            }
            else
            {
                wxMessageDialog ask(this,
                                    L"Die Liste enth\u00e4lt \u00c4nderungen, die nicht gespeichert "
                                    L"sind. Beim Laden der gew\u00e4hlten Datei gehen sie verloren."
                                    L"\n\n\u00c4nderungen verwerfen?",
                                    "Adress-Datei", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
                ask.SetYesNoLabels("Verwerfen", "Abbrechen");
                if (ask.ShowModal() != wxID_YES)
                    return 0;
            }
        }
        list->Freeze();
        // The load tells the list (selection dropped) and the recovery copy
        // (saved or given up: no copy of them is due).
        file.loadText(*text, path);
        list->Thaw();
    }
    return file.numberAfterHighestInModel();
}

void aqLVLi::OnShow(wxCommandEvent& event)
{
    parentPanel->GetEventHandler()->ProcessEvent(event);
}

void aqLVLi::showRow(long row)
{
    wxCommandEvent show(wxEVT_BUTTON, ID_SHOW);
    show.SetEventObject(this);
    show.SetExtraLong(row + 1);
    parentPanel->GetEventHandler()->ProcessEvent(show);
}

void aqLVLi::OnActivated(wxListEvent& event)
{
    showRow(event.GetIndex());
}

void aqLVLi::OnListKey(wxListEvent& event)
{
    // The generic list control of GTK does not always turn Enter into an
    // activation (seen under a virtual X server), so Enter is taken here,
    // before the control's own handling.
    const int key = event.GetKeyCode();
    const long row = list->GetFocusedItem();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && row >= 0)
        showRow(row);
    else
        event.Skip();
}

void aqLVLi::OnSort(wxCommandEvent&)
{
    list->sort();
}

void aqLVLi::OnMark(wxCommandEvent&)
{
    list->togMark();
}

void aqLVLi::OnSearch(wxCommandEvent&)
{
    wxTextCtrl* text = wxDynamicCast(FindWindow(ID_SEARCHTEXT), wxTextCtrl);
    aqColCmb* column = wxDynamicCast(FindWindow(ID_SEARCHCOLUMN), aqColCmb);
    wxString pattern = text->GetValue();
    list->findSome(pattern, static_cast<short>(column->GetSelection()));
}

void aqLVLi::OnDel(wxCommandEvent&)
{
    list->delSelItem();
}

void aqLVLi::OnFill(wxCommandEvent&)
{
    aqDial* dialog = new aqDial(this, 1, false);
    if (dialog->ShowModal() == wxID_OK)
    {
        wxString text;
        const short column = static_cast<short>(dialog->getFillString(text));
        list->fillList(text, column);
    }
    dialog->Destroy();
}

void aqLVLi::OnTroc(wxCommandEvent&)
{
    aqDial* dialog = new aqDial(this, 1, true);
    if (dialog->ShowModal() == wxID_OK)
    {
        wxString searchText;
        wxString replaceText;
        const short column = static_cast<short>(dialog->getFillString(searchText));
        dialog->getRepString(replaceText);
        list->findSome(searchText, column);
        list->repSel(replaceText, column);
    }
    dialog->Destroy();
}

void aqLVLi::OnImport(wxCommandEvent&)
{
    wxString path = aqFileSelector(false, "Import CSV", "CSV Dateien ( *.csv,*.txt )|*.csv;*.txt", "");
    if (path.empty())
        return;
    aqImp* dialog = new aqImp(this, stArI, path);
    const bool ok = dialog->ShowModal() == wxID_OK;
    const bool english = dialog->english;
    if (ok && aqImportMapsAField(stArI))
        dialog->rememberMapping();
    dialog->Destroy();
    if (!ok)
        return;
    aqImportResult result;
    aqImportSource before, now;
    const bool known = aqImportSourceOf(path, before);
    list->importList(stArI, path, english, &result);
    if (result.alreadyTaken)
    {
        if (wxMessageBox(aqImportAgainQuestion(), "Import", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                         this) != wxYES)
            return;
        list->importList(stArI, path, english, &result, true);
    }
    // "Weiter importieren" takes the next rows with the same file and
    // mapping; every run stays one step of its own.
    while (known && aqImportSourceOf(path, now) && aqImportCanGoOn(result, before, now))
    {
        wxMessageDialog more(this, aqImportSummary(result), "Import", wxYES_NO | wxYES_DEFAULT | wxICON_INFORMATION);
        more.SetYesNoLabels(aqImportGoOnLabel(), aqImportDoneLabel());
        if (more.ShowModal() != wxID_YES)
            return;
        list->importList(stArI, path, english, &result);
    }
    if (result.read || result.nothingMapped)
        wxMessageBox(aqImportSummary(result), "Import", wxOK | wxICON_INFORMATION, this);
}

int aqLVLi::importVCards(const wxArrayString& paths)
{
    return aqVCardImport(this, *list, paths);
}

void aqLVLi::OnVCardImport(wxCommandEvent&)
{
    importVCards(aqVCardAskFiles(this));
}

void aqLVLi::OnVCardExport(wxCommandEvent&)
{
    aqVCardExport(this, *list);
}
