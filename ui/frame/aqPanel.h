// The main panel: the editor on the left, the list panel on the right, a
// divider between them that the user can move (its place is kept in the
// settings), and the switchboard that moves an address between them.
#pragma once

#include <wx/arrstr.h>
#include <wx/panel.h>
#include <wx/string.h>

class aqFrame;
class aqAEWin;
class wxSplitterEvent;
class wxSplitterWindow;
class aqLVLi;
class aqWBr;

// Writes `text` as UTF-8 without a byte-order mark to `path`. The text goes
// to a temporary file beside `path` first, which replaces `path` only after
// it was written completely, so a failed write never leaves a half file or
// destroys the previous one. Failures are reported through wxLogError.
bool aqWriteTextFile(const wxString& path, const wxString& text);

class aqPanel : public wxPanel
{
public:
    explicit aqPanel(aqFrame* frame);
    ~aqPanel() override;

    aqFrame* frame;
    aqAEWin* editor = nullptr;
    aqLVLi* listPanel = nullptr;
    // Holds the editor (left) and the list panel (right).
    wxSplitterWindow* splitter = nullptr;
    // The narrowest the divider lets the form and the list become.
    int formMinWidth = 0;
    static constexpr int listMinWidth = 300;
    // Shared by editor and list panel; freed with the panel, after both.
    aqWBr* wbr = nullptr;

    // Imports dropped vCard files into the list, as "vCard i&mportieren..."
    // does with chosen ones. False, with nothing done, when no address file
    // is in use.
    bool dropVCards(const wxArrayString& paths);

    // After an import or a merge moved the next reference number on from
    // `before`, a form that offered `before` offers the new next number; a
    // form that shows an address from the list keeps its number.
    void followRefNr(long long before);

private:

    void OnShowText(wxCommandEvent& event);
    void OnSaveText(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnXMLFi(wxCommandEvent& event);
    // A file chosen in the editor: the list is made ready for it, and the
    // next number is handed back in the event (see aqAEWin::newText).
    void OnNewBase(wxCommandEvent& event);
    void OnVCardImport(wxCommandEvent& event);
    void OnVCardExport(wxCommandEvent& event);
    void OnSync(wxCommandEvent& event);
    // The form was emptied for a new address (the editor's "Neue Adresse").
    void OnNewAddress(wxCommandEvent& event);
    // The divider keeps the form and the list at their narrowest widths and
    // remembers where the user left it.
    void OnSashChanging(wxSplitterEvent& event);
    void OnSashChanged(wxSplitterEvent& event);

    wxDECLARE_EVENT_TABLE();
};
