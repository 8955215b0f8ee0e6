// The list panel: the row of list commands above the address list control.
#pragma once

#include <wx/arrstr.h>
#include <wx/panel.h>

class aqList;
class aqWBr;
struct aqExData;

class aqLVLi : public wxPanel
{
public:
    // Builds the control row and the list control, which loads the address
    // file.
    aqLVLi(wxPanel* parentPanel, aqWBr* wbr);
    // Sorts and saves the list when a store, fill or import changed it.
    ~aqLVLi() override;

    // Takes the address in the record buffer into the list. True exactly when
    // a new row was appended.
    bool AddLine();
    // The selected row, or null; valid until the next call.
    aqExData* GetLine();
    // Imports the vCard files `paths` into the list (aqVCardImport); a list
    // that gained addresses is saved like one after a store or an import.
    // Returns the number of addresses added.
    int importVCards(const wxArrayString& paths);

    wxPanel* parentPanel;
    aqList* list = nullptr;
    aqWBr* wbr;
    bool modified = false;

private:
    void OnShow(wxCommandEvent& event);
    void OnSort(wxCommandEvent& event);
    void OnMark(wxCommandEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnDel(wxCommandEvent& event);
    void OnFill(wxCommandEvent& event);
    void OnTroc(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnVCardImport(wxCommandEvent& event);
    void OnVCardExport(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
