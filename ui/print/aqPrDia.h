// The dialog "Drucken": what to print (labels, envelopes, the address
// list), which rows, and the settings of each; it tells how many addresses
// and pages that makes and how many address blocks must be shortened, and
// ends with the button the user pressed. aqPrint() runs it and does what
// was asked: the toolkit's preview, the desktop's print dialog, or a PDF.
#pragma once

#include <memory>
#include <vector>

#include <wx/dialog.h>

#include "ui/print/aqPrJob.h"

class aqConf;
class aqList;
class wxCheckListBox;
class wxChoice;
class wxRadioBox;
class wxSimplebook;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxStaticText;
class wxTextCtrl;

class aqPrDia : public wxDialog
{
public:
    // Opens on "Etiketten", with "markierte" when rows that `list` shows
    // are checked and "alle" otherwise; the other choices come from `conf`.
    // `title` is the address file's name for the list's page header.
    aqPrDia(wxWindow* parent, aqList& list, const wxString& title, aqConf* conf);
    ~aqPrDia() override;

    // The choices as they stand.
    aqPrOptions options() const;
    // The model rows chosen under "markierte", "ausgewählte" or "alle",
    // taken from the rows the list shows (a search narrows them) and in the
    // order it shows them (a column's sort orders them).
    std::vector<size_t> rows() const;
    // The job for the choices as they stand, laid out once per change.
    std::shared_ptr<aqPrJob> job();
    // The line that tells addresses, pages and shortened blocks.
    wxString status() const;
    // Stores the choices in the settings.
    void remember();

private:
    void OnChange(wxCommandEvent& event);
    void OnSender(wxCommandEvent& event);
    void OnAction(wxCommandEvent& event);
    void OnLetter(wxCommandEvent& event);
    // Lays the job out anew and shows what it makes.
    void update();

    aqList& list;
    wxString title;
    aqConf* conf;
    std::shared_ptr<aqPrJob> current;

    wxRadioBox* what = nullptr;
    wxRadioBox* which = nullptr;
    wxSimplebook* book = nullptr;
    wxChoice* sheet = nullptr;
    wxSpinCtrl* cols = nullptr;
    wxSpinCtrl* rowCount = nullptr;
    wxSpinCtrlDouble* mm[6] = {};   // width, height, left, top, gapX, gapY
    wxSpinCtrl* start = nullptr;
    wxChoice* envelope = nullptr;
    wxTextCtrl* sender = nullptr;
    wxCheckListBox* columns = nullptr;
    wxRadioBox* orient = nullptr;
    wxStaticText* statusText = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// Runs the dialog "Drucken" for the rows of `list` and then the action
// chosen: "Vorschau" opens the toolkit's preview window, "Drucken..." the
// desktop's print dialog, "Als PDF speichern..." asks for a file name and
// writes the PDF, with a progress window that can cancel a long job.
// Returns the button that ended the dialog (wxID_CANCEL for none).
// "Serienbrief..." ends it and opens the letter dialog on the same rows;
// `path` is the address file's, under which the letter is kept.
int aqPrint(wxWindow* parent, aqList& list, const wxString& title, aqConf* conf,
            const wxString& path = wxString());

// Does with `job` what `button` asks: ID_PR_PREVIEW, ID_PR_PRINT or
// ID_PR_PDF (the file chooser offers `pdfName`). Returns the button, or
// wxID_CANCEL when nothing was done.
int aqPrRun(wxWindow* parent, std::shared_ptr<aqPrJob> job, int button, const wxString& pdfName);

// The model rows `list` shows under "markierte" (0), "ausgewählte" (1) or
// "alle" (2), in the order it shows them; and whether it shows a checked row.
std::vector<size_t> aqPrRows(aqList& list, int which);
bool aqPrAnyChecked(aqList& list);

// Fits the address blocks of `job` unless done, with a progress window
// that can cancel it; false when cancelled.
bool aqPrFit(wxWindow* parent, const aqPrJob& job);

// Writes `job` as PDF to `path` (fitting it first when needed), with a cancellable progress window once
// it has more than a few pages. Failures are reported through wxLogError.
aqPrJob::Result aqPrWritePdf(wxWindow* parent, const aqPrJob& job, const wxString& path);
