// The editor window: the row of path field, prefix field and "speichern"
// above the entry form; carries out the editor-side menu commands.
#pragma once

#include <wx/panel.h>
#include <wx/string.h>

class aqAEScl;
class aqWBr;
class wxTextCtrl;
struct aqExData;

// "mailto:" followed by `address` with every character that may not stand
// unescaped in a mailto URL percent-encoded (UTF-8), so the address always
// stays one URL.
wxString aqMailUrl(const wxString& address);

class aqAEWin : public wxPanel
{
public:
    // `parent` receives the commands; the window lies in `host` (a divider
    // between form and list) when one is given, else in `parent`.
    aqAEWin(wxPanel* parent, aqWBr* wbr, wxWindow* host = nullptr);
    ~aqAEWin() override;

    void setAdrStr(aqExData* entry);
    // Shows the reference-number text of the current next number.
    void setRefNr();
    short getAdress();
    // Forgets the address file.
    void delFileDat();
    // Asks for an address file. An existing one is loaded into the list
    // (after unsaved changes are saved or given up) and numbering goes on
    // after its highest number; for a new one the list stays and numbering
    // goes on after the highest number it shows. The file in use chosen
    // again keeps the next number (never lower than before). A path that
    // cannot be the address file is reported and changes nothing, as does a
    // cancelled dialog. The list side is asked through the main panel (ID_NEWBASE,
    // the path as string, the text of an existing file as client data, the
    // next number, 0 for "keep everything", back as extra long).
    void newText();
    // Takes `path` as the address file, as newText does with a chosen one.
    // With `mustExist` a path where nothing is yet is refused like a file
    // that cannot be read. True when it was taken.
    bool takeFile(const wxString& path, bool mustExist = false);

    void OnSaveText(wxCommandEvent& event);
    // "Neue Adresse": empties the form, which shows the next free number.
    void OnNewAddress(wxCommandEvent& event);
    void OnNewBase(wxCommandEvent& event);
    void OnDelBase(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnECall(wxCommandEvent& event);
    void OnVors(wxCommandEvent& event);

    // Opens a mailto URL; replaceable so the mail call can be observed.
    static void (*launcher)(const wxString& url);

    wxPanel* parentPanel;
    aqAEScl* form = nullptr;
    wxTextCtrl* pathText = nullptr;
    aqWBr* wbr;

private:
    wxDECLARE_EVENT_TABLE();
};
