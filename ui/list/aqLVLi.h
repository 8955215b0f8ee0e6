// The list panel: the row of list commands above the address list control.
#pragma once

#include <wx/arrstr.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

class aqFile;
class aqList;
class wxSearchCtrl;
class wxStaticText;
class aqRecov;
class aqWBr;
struct aqExData;
struct aqFileText;

class aqLVLi : public wxPanel
{
public:
    // Builds the control row and the list control, which shows the
    // addresses of `file`. `parentPanel` receives the commands; the panel
    // lies in `host` when one is given, else in `parentPanel`.
    aqLVLi(wxPanel* parentPanel, aqWBr* wbr, aqFile& file, wxWindow* host = nullptr);
    // Sorts and saves the list when the end would save it (the addresses
    // say so); the recovery copy is removed once nothing is left unsaved.
    ~aqLVLi() override;

    // Takes the address in the record buffer into the list. True exactly when
    // a new row was appended.
    bool AddLine();
    // The address at list position `item`, or with -1 the first selected
    // one; null when there is none. Valid until the next call.
    aqExData* GetLine(long item = -1);
    // Makes the list ready for a newly chosen address file `path` and
    // returns the next reference number for it. With `text`, the decoded
    // content of an existing file (aqReadAddressFile), unsaved changes are
    // first saved to the file in use (or, with no file in use, given up only
    // when the user agrees), then the list shows the addresses in `text`.
    // Without it the list stays as it is. The number follows the highest one
    // of the current prefix the list then shows (1 when none); 0 means the
    // list was not given up and nothing changed.
    long long TakeFile(const aqFileText* text, const wxString& path);

    // At start-up: offers back the changes a run that did not end orderly
    // left in the recovery copy (aqRecov). True when the list now holds
    // them; they count as a change, so they are saved at the end of the
    // run, and the next reference number is raised past every number of
    // the current prefix in the list.
    bool offerRecovery();
    // Imports the vCard files `paths` into the list (aqVCardImport); a list
    // that gained addresses is saved like one after a store or an import.
    // Returns the number of addresses added.
    int importVCards(const wxArrayString& paths);

    // Puts the cursor into the search field, its text selected.
    void focusSearch();
    // Shows only the addresses that hold every word of `query` and puts it
    // into the search field.
    void search(const wxString& query);
    // Opens the duplicates window (aqDupDlg) on the list; a merge there
    // counts as a change, saved like a store.
    void findDuplicates();

    wxPanel* parentPanel;
    aqList* list = nullptr;
    aqWBr* wbr;
    aqFile& file;
    aqRecov* recov = nullptr;   // the recovery copy of the list, owned
    wxSearchCtrl* searchField = nullptr;
    // Set once the search field was used: the rows of a long list are then
    // prepared for searching when the program is idle (a short one always
    // is).
    bool searchWanted = false;
    wxStaticText* countText = nullptr;

private:
    void OnShow(wxCommandEvent& event);
    // A double-click on a row or Enter on the focused row: the main panel
    // shows it, as it does for "zeige" (ID_SHOW with the row + 1 as extra
    // long).
    void OnActivated(wxListEvent& event);
    void OnListKey(wxListEvent& event);
    void showRow(long row);
    void OnSort(wxCommandEvent& event);
    void OnMark(wxCommandEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnDel(wxCommandEvent& event);
    void OnFill(wxCommandEvent& event);
    void OnTroc(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnQuickSearch(wxCommandEvent& event);
    void OnSearchCancel(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnSearchFocus(wxFocusEvent& event);
    void OnDuplicates(wxCommandEvent& event);
    // Shows how many addresses are shown of how many.
    void showCount();

    // Sorts and saves the list into the address file; true when it was
    // written.
    bool saveList();
    void OnVCardImport(wxCommandEvent& event);
    void OnVCardExport(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
