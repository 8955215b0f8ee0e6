// The list panel: the row of list commands above the address list control.
#pragma once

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
    // Makes the list ready for a newly chosen address file and returns the
    // next reference number for it. With `text`, the content of an existing
    // file, unsaved changes are first saved to the file in use (or, with no
    // file in use, given up only when the user agrees), then the list shows
    // the addresses in `text`. Without it the list stays as it is. The number
    // follows the highest one of the current prefix the list then shows (1
    // when none); 0 means the list was not given up and nothing changed.
    long TakeFile(const wxString* text);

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

    wxDECLARE_EVENT_TABLE();
};
