// The main frame: menu bar, application icon and the main panel. vCard
// files dropped anywhere on it are imported.
#pragma once

#include <wx/frame.h>

class aqMenuBar;
class aqPanel;

class aqFrame : public wxFrame
{
public:
    // `english`: the stored CSV dialect, which radio item starts checked.
    aqFrame(const wxString& title, bool english);
    ~aqFrame() override;

    // Sets the file menu's state: whether an address file is in use.
    void enableDelBa(bool fileInUse);

    aqMenuBar* menuBar = nullptr;
    aqPanel* panel = nullptr;

private:
    void OnQuit(wxCommandEvent& event);
    void OnNewBase(wxCommandEvent& event);
    void OnDelBase(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnXMLFi(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnECall(wxCommandEvent& event);
    void OnCsvType(wxCommandEvent& event);
    void OnVCard(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);
    void OnInfo(wxCommandEvent& event);
    void OnDuplicates(wxCommandEvent& event);
    void OnFocusSearch(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
