// The dialog "Serienbrief": one letter to each of the rows the list shows
// ("markierte", "ausgewählte" or "alle"), its text with fields, subject
// and closing, form A or B, the sender, and the salutation table; a page
// picture shows the letter to any one of the addresses. aqLetters() runs
// it and then the preview, the desktop's print dialog or the PDF, as the
// other printouts do.
#pragma once

#include <memory>
#include <vector>

#include <wx/dialog.h>
#include <wx/window.h>

#include "ui/print/aqPrJob.h"

class aqConf;
class aqList;
class wxCheckBox;
class wxChoice;
class wxGrid;
class wxGridEvent;
class wxRadioBox;
class wxSimplebook;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

// The first page of one letter, drawn to the window's width.
class aqLtView : public wxWindow
{
public:
    aqLtView(wxWindow* parent, wxWindowID id);
    // Shows the first page of `job`'s first letter; none for null.
    void show(std::shared_ptr<const aqPrJob> job);
    std::shared_ptr<const aqPrJob> shown() const { return job; }

private:
    void OnPaint(wxPaintEvent& event);

    std::shared_ptr<const aqPrJob> job;

    wxDECLARE_EVENT_TABLE();
};

class aqLtDia : public wxDialog
{
public:
    // `which` is the rows' choice (0 "markierte", 1 "ausgewählte", 2
    // "alle"), or -1 for "markierte" when the list shows a checked row
    // and "alle" otherwise. The letter of the address file `path` and the
    // sender come from `conf`.
    aqLtDia(wxWindow* parent, aqList& list, const wxString& path, aqConf* conf, int which = -1);
    ~aqLtDia() override;

    // The letter as the controls stand; dated today.
    aqLetterDoc doc() const;
    // The model rows chosen, in the list's order.
    std::vector<size_t> rows() const;
    // The job for all chosen rows, laid out when first asked for.
    std::shared_ptr<aqPrJob> job();
    // "37 Briefe." and the notes on salutations and shortened addresses.
    wxString status() const;
    aqLtView* view() const { return page; }
    // Stores the letter (per address file), the sender and the table.
    void remember();

private:
    void OnChange(wxCommandEvent& event);
    void OnText(wxCommandEvent& event);
    void OnWhich(wxSpinEvent& event);
    void OnPage(wxCommandEvent& event);
    void OnInsert(wxCommandEvent& event);
    void OnAddRule(wxCommandEvent& event);
    void OnRule(wxGridEvent& event);
    void OnAction(wxCommandEvent& event);
    // The rows, the count and the notes anew.
    void update();
    // The picture of the letter to the address the spin control names.
    void updateView();
    aqSalTable table() const;
    wxString key(const wxString& name) const;

    aqList& list;
    wxString fileKey;
    aqConf* conf;
    std::vector<size_t> chosen;
    std::shared_ptr<aqPrJob> current;
    wxString note;   // the line about salutations

    wxSimplebook* book = nullptr;
    wxRadioBox* which = nullptr;
    wxRadioBox* form = nullptr;
    wxCheckBox* informal = nullptr;
    wxCheckBox* duplex = nullptr;
    wxTextCtrl* subject = nullptr;
    wxTextCtrl* body = nullptr;
    wxChoice* field = nullptr;
    wxTextCtrl* closing = nullptr;
    wxTextCtrl* name = nullptr;
    wxTextCtrl* lines = nullptr;
    wxTextCtrl* place = nullptr;
    wxTextCtrl* returnLine = nullptr;
    wxTextCtrl* signature = nullptr;
    wxGrid* rules = nullptr;
    wxSpinCtrl* address = nullptr;
    aqLtView* page = nullptr;
    wxStaticText* statusText = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// Runs the dialog "Serienbrief" and then the action chosen. Returns the
// button that ended it (wxID_CANCEL for none).
int aqLetters(wxWindow* parent, aqList& list, const wxString& path, aqConf* conf, int which = -1);
