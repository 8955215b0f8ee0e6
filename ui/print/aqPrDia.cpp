/*
 * Builds the dialog, turns its controls into print options and carries out the button that ended
 * it. A change to the format or the rows goes through update(), which drops the held job, checks
 * the options and has job() make a new one for the status line. Once the dialog is gone, aqPrint()
 * hands the job to aqPrRun(), which previews it, prints it or writes a PDF. Indexes of the choices
 * double as table indexes, job kinds and stored settings, so their order matters throughout.
 */
#include "ui/print/aqPrDia.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/printdlg.h>
#include <wx/progdlg.h>
#include <wx/radiobox.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "app/aqConf.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "ui/aqDlgParts.h"
#include "ui/list/aqList.h"
#include "ui/print/aqLtDia.h"
#include "ui/print/aqMmSpin.h"
#include "ui/print/aqPrOut.h"

namespace
{
// The printer and its settings, kept for the rest of the run.
wxPrintData stPrData;

// The columns the list shows until the user chooses others.
const int stDefColumns[] = {COL_FIRMA, COL_VORNAME, COL_NAME, COL_STRASSE, COL_NR,
                            COL_PLZ,   COL_ORT,     COL_TELEFON, COL_EMAIL, -1};

// Same order as mm[], as the ids counted up from ID_PR_WIDTH and as the vals arrays below; a label
// moved here alone would name the wrong measure.
const wchar_t* const kMmNames[] = {L"Breite", L"H\u00f6he", L"Rand links", L"Rand oben",
                                   L"Abstand waagerecht", L"Abstand senkrecht"};

// Counts the entries before the one with zero columns that ends the table. The count is also the
// index of "eigenes Format", which the constructor appends after the table's sheets.
int sheetCount()
{
    int n = 0;
    while (stLabSheets[n].cols)
        ++n;
    return n;
}

wxString plural(size_t n, const wchar_t* one, const wchar_t* many)
{
    return wxString::Format("%zu %s", n, n == 1 ? one : many);
}

// Up to this many address blocks are fitted as soon as a choice changes.
constexpr size_t kFitAtOnce = 3000;

// Addresses and pages, and how many blocks are shortened once known.
wxString summary(const aqPrJob& j)
{
    wxString text = plural(j.count(), L"Adresse", L"Adressen") + ", " +
                    plural(static_cast<size_t>(j.pages()), L"Seite", L"Seiten") + ".";
    if (!j.fitted())
        text += L" Ob Adressen gek\u00fcrzt werden m\u00fcssen, wird vor dem Drucken gepr\u00fcft.";
    else if (j.shortened() == 1)
        text += L" 1 Adresse passt nicht ganz und wird gek\u00fcrzt.";
    else if (j.shortened() > 1)
        text += wxString::Format(L" %d Adressen passen nicht ganz und werden gek\u00fcrzt.",
                                 j.shortened());
    return text;
}
} // namespace

wxBEGIN_EVENT_TABLE(aqPrDia, wxDialog)
    EVT_RADIOBOX(ID_PR_WHAT, aqPrDia::OnChange)
    EVT_RADIOBOX(ID_PR_ROWS, aqPrDia::OnChange)
    EVT_RADIOBOX(ID_PR_ORIENT, aqPrDia::OnChange)
    EVT_CHOICE(ID_PR_SHEET, aqPrDia::OnChange)
    EVT_CHOICE(ID_PR_ENVELOPE, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_COLS, wxEVT_SPINCTRL, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_ROWCOUNT, wxEVT_SPINCTRL, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_START, wxEVT_SPINCTRL, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_WIDTH, wxEVT_SPINCTRLDOUBLE, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_HEIGHT, wxEVT_SPINCTRLDOUBLE, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_LEFT, wxEVT_SPINCTRLDOUBLE, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_TOP, wxEVT_SPINCTRLDOUBLE, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_GAPX, wxEVT_SPINCTRLDOUBLE, aqPrDia::OnChange)
    EVT_COMMAND(ID_PR_GAPY, wxEVT_SPINCTRLDOUBLE, aqPrDia::OnChange)
    EVT_TEXT(ID_PR_SENDER, aqPrDia::OnSender)
    EVT_CHECKLISTBOX(ID_PR_COLUMNS, aqPrDia::OnChange)
    EVT_BUTTON(ID_PR_PREVIEW, aqPrDia::OnAction)
    EVT_BUTTON(ID_PR_PRINT, aqPrDia::OnAction)
    EVT_BUTTON(ID_PR_PDF, aqPrDia::OnAction)
    EVT_BUTTON(ID_PR_LETTER, aqPrDia::OnLetter)
wxEND_EVENT_TABLE()

aqPrDia::aqPrDia(wxWindow* parent, aqList& list, const wxString& title, aqConf* conf)
    : wxDialog(parent, wxID_ANY, "Drucken", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      list(list), title(title), conf(conf)
{
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    // The index of an entry is used as the job's kind and as the page of the book, so entries, PR_
    // constants and pages must keep one order.
    const wxString kinds[] = {"Etiketten", L"Briefumschl\u00e4ge", "Adressliste"};
    what = new wxRadioBox(this, ID_PR_WHAT, "Drucken", wxDefaultPosition, wxDefaultSize, 3, kinds,
                          1, wxRA_SPECIFY_ROWS);
    const wxString rowKinds[] = {"markierte", L"ausgew\u00e4hlte", "alle"};
    which = new wxRadioBox(this, ID_PR_ROWS, "Adressen", wxDefaultPosition, wxDefaultSize, 3,
                           rowKinds, 1, wxRA_SPECIFY_ROWS);
    outer->Add(what, 0, wxEXPAND | wxALL, 8);
    outer->Add(which, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

    book = new wxSimplebook(this, wxID_ANY);

    // Labels.
    wxPanel* labels = new wxPanel(book);
    wxBoxSizer* ls = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* sheetRow = new wxBoxSizer(wxHORIZONTAL);
    sheetRow->Add(new wxStaticText(labels, wxID_ANY, "Bogen"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    sheet = new wxChoice(labels, ID_PR_SHEET);
    for (int i = 0; stLabSheets[i].cols; ++i)
        sheet->Append(stLabSheets[i].name);
    // Comes last, so that its index equals sheetCount(); options(), update() and remember() tell
    // an own format by that.
    sheet->Append("eigenes Format");
    sheetRow->Add(sheet, 1, wxEXPAND);
    ls->Add(sheetRow, 0, wxEXPAND | wxALL, 4);
    // The measures of an own format, two to a line.
    wxFlexGridSizer* lg = new wxFlexGridSizer(4, 4, 8);
    lg->Add(new wxStaticText(labels, wxID_ANY, "Spalten"), 0, wxALIGN_CENTER_VERTICAL);
    cols = new wxSpinCtrl(labels, ID_PR_COLS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxSP_ARROW_KEYS, 1, 10, 3);
    lg->Add(cols);
    lg->Add(new wxStaticText(labels, wxID_ANY, "Zeilen"), 0, wxALIGN_CENTER_VERTICAL);
    rowCount = new wxSpinCtrl(labels, ID_PR_ROWCOUNT, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, wxSP_ARROW_KEYS, 1, 30, 8);
    lg->Add(rowCount);
    for (int i = 0; i < 6; ++i)
    {
        lg->Add(new wxStaticText(labels, wxID_ANY, wxString(kMmNames[i]) + " (mm)"), 0,
                wxALIGN_CENTER_VERTICAL);
        // The six ids must follow one another in the order of kMmNames, or a control would not
        // reach its entry in the event table.
        mm[i] = new aqMmSpin(labels, ID_PR_WIDTH + i, 0.0, 297.0);
        lg->Add(mm[i]);
    }
    ls->Add(lg, 0, wxALL, 4);
    wxBoxSizer* startRow = new wxBoxSizer(wxHORIZONTAL);
    startRow->Add(new wxStaticText(labels, wxID_ANY, "beginnen bei Etikett"), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    start = new wxSpinCtrl(labels, ID_PR_START, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxSP_ARROW_KEYS, 1, 24, 1);
    startRow->Add(start);
    ls->Add(startRow, 0, wxALL, 4);
    labels->SetSizer(ls);
    book->AddPage(labels, "Etiketten");

    // Envelopes.
    wxPanel* envelopes = new wxPanel(book);
    wxFlexGridSizer* eg = new wxFlexGridSizer(2, 4, 8);
    eg->Add(new wxStaticText(envelopes, wxID_ANY, "Format"), 0, wxALIGN_CENTER_VERTICAL);
    envelope = new wxChoice(envelopes, ID_PR_ENVELOPE);
    for (int i = 0; stEnvelopes[i].name; ++i)
        envelope->Append(stEnvelopes[i].name);
    eg->Add(envelope, 1, wxEXPAND);
    eg->Add(new wxStaticText(envelopes, wxID_ANY, "Absender"), 0, wxALIGN_CENTER_VERTICAL);
    sender = new wxTextCtrl(envelopes, ID_PR_SENDER, wxEmptyString, wxDefaultPosition,
                            wxSize(320, -1));
    eg->Add(sender, 1, wxEXPAND);
    eg->AddGrowableCol(1);
    wxBoxSizer* es = new wxBoxSizer(wxVERTICAL);
    es->Add(eg, 0, wxEXPAND | wxALL, 4);
    envelopes->SetSizer(es);
    book->AddPage(envelopes, L"Briefumschl\u00e4ge");

    // The list.
    wxPanel* listPage = new wxPanel(book);
    wxBoxSizer* lp = new wxBoxSizer(wxHORIZONTAL);
    wxArrayString names;
    // Column numbers are added in ascending order, so a position in the box is the column number;
    // options() and the stored setting rely on it.
    for (int c = 0; c < COL_COUNT; ++c)
        names.push_back(aqColumnName(c));
    columns = new wxCheckListBox(listPage, ID_PR_COLUMNS, wxDefaultPosition, wxSize(200, 240), names);
    lp->Add(columns, 1, wxEXPAND | wxALL, 4);
    const wxString orients[] = {"Hochformat", "Querformat"};
    orient = new wxRadioBox(listPage, ID_PR_ORIENT, "Seite", wxDefaultPosition, wxDefaultSize, 2,
                            orients, 1, wxRA_SPECIFY_COLS);
    lp->Add(orient, 0, wxALL, 4);
    listPage->SetSizer(lp);
    book->AddPage(listPage, "Adressliste");
    outer->Add(book, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    statusText = new wxStaticText(this, ID_PR_STATUS, wxEmptyString, wxDefaultPosition,
                                  wxSize(420, -1));
    outer->Add(statusText, 0, wxEXPAND | wxALL, 8);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_PR_PREVIEW, "Vorschau"), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, ID_PR_PRINT, "Drucken..."), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, ID_PR_PDF, "Als PDF speichern..."), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, ID_PR_LETTER, "Serienbrief..."), 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL, "Abbruch"));
    outer->Add(buttons, 0, wxEXPAND | wxALL, 8);

    // "markierte" only when the list shows a checked row.
    const bool anyChecked = aqPrAnyChecked(list);
    // Setting a selection from code sends no event, so nothing is laid out until update() is
    // called at the end.
    what->SetSelection(PR_LABELS);
    which->SetSelection(anyChecked ? 0 : 2);
    // The choices of the last time.
    const int sheets = sheetCount();
    // The stored index may equal `sheets`, which means the own format. Anything outside 0 to
    // `sheets` falls back to the first sheet.
    long s = conf ? conf->aqGetPrint("sheet", 0) : 0;
    sheet->SetSelection(s >= 0 && s <= sheets ? static_cast<int>(s) : 0);
    // The own format starts as the first sheet and is replaced when the setting holds eight
    // numbers that make a valid sheet. Reading stops at the first token that is no number, so
    // "3;8;x" leaves n at 2 and the setting is ignored as a whole.
    aqLabelSheet custom = stLabSheets[0];
    wxStringTokenizer tok(conf ? conf->aqReadPrint("custom") : wxString(), ";");
    double v[8];
    int n = 0;
    while (tok.HasMoreTokens() && n < 8 && tok.GetNextToken().ToCDouble(&v[n]))
        ++n;
    if (n == 8)
    {
        aqLabelSheet c = {nullptr, static_cast<int>(v[0]), static_cast<int>(v[1]),
                          v[2], v[3], v[4], v[5], v[6], v[7]};
        if (c.valid())
            custom = c;
    }
    const aqLabelSheet& shown = sheet->GetSelection() < sheets ? stLabSheets[sheet->GetSelection()]
                                                               : custom;
    cols->SetValue(shown.cols);
    rowCount->SetValue(shown.rows);
    const double vals[6] = {shown.width, shown.height, shown.left, shown.top, shown.gapX, shown.gapY};
    for (int i = 0; i < 6; ++i)
        mm[i]->SetValue(vals[i]);
    const long e = conf ? conf->aqGetPrint("envelope", 0) : 0;
    envelope->SetSelection(e >= 0 && e < 3 ? static_cast<int>(e) : 0);
    // ChangeValue() sends no text event, unlike SetValue(), so OnSender() stays out of the setup.
    sender->ChangeValue(conf ? conf->aqReadPrint("sender") : wxString());
    const wxString colText = conf ? conf->aqReadPrint("columns") : wxString();
    // An empty setting stands for the default columns, so a choice stored with no column ticked
    // opens with the defaults as well.
    if (colText.empty())
    {
        for (int i = 0; stDefColumns[i] >= 0; ++i)
            columns->Check(static_cast<unsigned>(stDefColumns[i]));
    }
    else
    {
        wxStringTokenizer ct(colText, ",");
        while (ct.HasMoreTokens())
        {
            long c = -1;
            if (ct.GetNextToken().ToLong(&c) && c >= 0 && c < COL_COUNT)
                columns->Check(static_cast<unsigned>(c));
        }
    }
    orient->SetSelection(conf && conf->aqGetPrint("landscape", 0) ? 1 : 0);

    aqSetSizerAtLeast(this, outer, wxSize(480, 420));
    // Comes last because it needs the filled controls, the status text and the buttons, which it
    // looks up by id.
    update();
}

aqPrDia::~aqPrDia() = default;

// Takes the sheet as it stands, even when its measures do not fit a page; update() checks that
// before a job is made.
aqPrOptions aqPrDia::options() const
{
    aqPrOptions o;
    o.kind = what->GetSelection();
    const int s = sheet->GetSelection();
    if (s >= 0 && s < sheetCount())
        o.sheet = stLabSheets[s];
    else
        o.sheet = {L"eigenes Format", cols->GetValue(), rowCount->GetValue(), mm[0]->GetValue(),
                   mm[1]->GetValue(), mm[2]->GetValue(), mm[3]->GetValue(), mm[4]->GetValue(),
                   mm[5]->GetValue()};
    o.start = start->GetValue();
    o.envelope = envelope->GetSelection();
    o.sender = sender->GetValue();
    for (unsigned c = 0; c < columns->GetCount(); ++c)
        if (columns->IsChecked(c))
            o.columns.push_back(static_cast<int>(c));
    o.landscape = orient->GetSelection() == 1;
    o.title = title;
    o.date = wxDateTime::Now().Format("%d.%m.%Y");
    return o;
}

std::vector<size_t> aqPrDia::rows() const
{
    return aqPrRows(list, which->GetSelection());
}

// Maps the lines on screen to model rows and leaves out lines without one. If the list shows model
// rows 7, 2 and 5, and 2 and 5 are checked, `which` 0 gives 2, 5 and `which` 2 gives 7, 2, 5.
// Values other than 0 and 1 count as all.
std::vector<size_t> aqPrRows(aqList& list, int which)
{
    // Only the rows the list shows, in the order it shows them: a search
    // that narrows the list narrows what is printed, and a sort by a
    // column sorts the printout.
    const aqAdrModel& model = list.model();
    const aqRowMap& view = list.shown();
    std::vector<size_t> out;
    switch (which)
    {
    case 0:
        for (size_t i = 0; i < view.size(); ++i)
        {
            const size_t r = view.toModel(i);
            if (r != aqRowMap::npos && model.isChecked(r))
                out.push_back(r);
        }
        break;
    case 1:
        for (long item = list.GetFirstSelected(); item >= 0; item = list.GetNextSelected(item))
        {
            const size_t r = view.toModel(static_cast<size_t>(item));
            if (r != aqRowMap::npos)
                out.push_back(r);
        }
        break;
    default:
        out.reserve(view.size());
        for (size_t i = 0; i < view.size(); ++i)
        {
            const size_t r = view.toModel(i);
            if (r != aqRowMap::npos)
                out.push_back(r);
        }
    }
    return out;
}

bool aqPrAnyChecked(aqList& list)
{
    // A checked row that a search hides would be printed unseen.
    const aqAdrModel& model = list.model();
    const aqRowMap& view = list.shown();
    for (size_t i = 0; i < view.size(); ++i)
    {
        const size_t r = view.toModel(i);
        if (r != aqRowMap::npos && model.isChecked(r))
            return true;
    }
    return false;
}

// Builds the job on first use after a change and then hands out the same one, so the fitting done
// for the status line is not repeated for the output. update() and OnSender() force a new one by
// resetting `current`. The job is given addresses, not row numbers, and can outlive the dialog.
std::shared_ptr<aqPrJob> aqPrDia::job()
{
    if (!current)
    {
        const aqAdrModel& model = list.model();
        std::vector<aqAddress> addresses;
        const std::vector<size_t> chosen = rows();
        addresses.reserve(chosen.size());
        for (size_t r : chosen)
            addresses.push_back(model.address(r));
        current = std::make_shared<aqPrJob>(options(), addresses);
    }
    return current;
}

wxString aqPrDia::status() const
{
    return statusText->GetLabel();
}

// Works in a fixed order: page and measures, check of the options, new job, status line and
// buttons. The checks come before job() because the job's constructor would replace an invalid
// sheet by the first of the table and an empty column choice by COL_NAME, and the counts would
// then belong to something not chosen.
void aqPrDia::update()
{
    const int kind = what->GetSelection();
    book->SetSelection(static_cast<size_t>(kind));
    const bool own = sheet->GetSelection() == sheetCount();
    if (!own && sheet->GetSelection() >= 0)
    {
        // A sheet from the table shows its measures as the start of an own one.
        const aqLabelSheet& s = stLabSheets[sheet->GetSelection()];
        cols->SetValue(s.cols);
        rowCount->SetValue(s.rows);
        const double vals[6] = {s.width, s.height, s.left, s.top, s.gapX, s.gapY};
        for (int i = 0; i < 6; ++i)
            mm[i]->SetValue(vals[i]);
    }
    cols->Enable(own);
    rowCount->Enable(own);
    for (wxSpinCtrlDouble* c : mm)
        c->Enable(own);

    // Dropped before the options are checked, so that job() below cannot return the layout of the
    // previous choices.
    current.reset();
    const aqPrOptions o = options();
    bool usable = true;
    wxString text;
    if (kind == PR_LABELS && !o.sheet.valid())
    {
        text = L"Die Etiketten passen so nicht auf ein A4-Blatt.";
        usable = false;
    }
    else if (kind == PR_LIST && o.columns.empty())
    {
        text = L"Keine Spalten gew\u00e4hlt.";
        usable = false;
    }
    else
    {
        // Set before job(), which reads the controls again through options(). Going from a sheet
        // of 24 labels to one of 10 lowers the field's limit to 10.
        if (kind == PR_LABELS)
            start->SetRange(1, o.sheet.perPage());
        const std::shared_ptr<aqPrJob> j = job();
        if (j->count() == 0)
        {
            text = wxString(L"Keine Adressen gew\u00e4hlt.");
            usable = false;
        }
        else
        {
            // Fitting many blocks takes a while; then it waits for a button.
            if (j->count() <= kFitAtOnce)
                j->fit();
            text = summary(*j);
        }
    }
    statusText->SetLabel(text);
    // "Serienbrief..." is left out, so it stays usable when the label sheet is invalid or no
    // column is ticked.
    for (int id : {ID_PR_PREVIEW, ID_PR_PRINT, ID_PR_PDF})
        FindWindow(id)->Enable(usable);
    Layout();
}

// Writes the keys the constructor reads, in the same form. What to print and which rows are not
// stored; the constructor chooses them afresh.
void aqPrDia::remember()
{
    if (!conf)
        return;
    conf->aqSetPrint("sheet", sheet->GetSelection());
    const aqPrOptions o = options();
    // Written for an own format only, so that picking a sheet from the table keeps the own
    // measures stored earlier. FromCDouble() writes a decimal point in any locale, as ToCDouble()
    // in the constructor expects.
    if (sheet->GetSelection() == sheetCount())
        conf->aqWritePrint("custom", wxString::Format("%d;%d", o.sheet.cols, o.sheet.rows) + ";" +
                                         wxString::FromCDouble(o.sheet.width) + ";" +
                                         wxString::FromCDouble(o.sheet.height) + ";" +
                                         wxString::FromCDouble(o.sheet.left) + ";" +
                                         wxString::FromCDouble(o.sheet.top) + ";" +
                                         wxString::FromCDouble(o.sheet.gapX) + ";" +
                                         wxString::FromCDouble(o.sheet.gapY));
    conf->aqSetPrint("envelope", envelope->GetSelection());
    conf->aqWritePrint("sender", sender->GetValue());
    wxString cs;
    for (int c : o.columns)
        cs += (cs.empty() ? "" : ",") + wxString::Format("%d", c);
    conf->aqWritePrint("columns", cs);
    conf->aqSetPrint("landscape", o.landscape ? 1 : 0);
}

void aqPrDia::OnChange(wxCommandEvent&)
{
    update();
}

void aqPrDia::OnSender(wxCommandEvent&)
{
    // The sender line changes no address block, nor what the dialog
    // tells; the job is laid out anew only when it is asked for.
    current.reset();
}

// Ends the dialog without asking for a job, since aqPrint() passes the choice of rows on to
// aqLetters() instead.
void aqPrDia::OnLetter(wxCommandEvent&)
{
    EndModal(ID_PR_LETTER);
}

// May take two presses. With 5000 addresses update() has left the blocks unfitted, so the first
// press fits them; if 3 are shortened, the status line says so and the dialog stays open. The
// second press finds the same job fitted and ends the dialog.
void aqPrDia::OnAction(wxCommandEvent& event)
{
    const std::shared_ptr<aqPrJob> j = job();
    if (!j->fitted())
    {
        if (!aqPrFit(this, *j))
            return;
        statusText->SetLabel(summary(*j));
        Layout();
        // Shortened addresses are told before anything is printed; the
        // next press prints.
        if (j->shortened() > 0)
            return;
    }
    EndModal(event.GetId());
}

// The result is kept in the job although it is passed as const, so a later call returns at once. A
// cancel makes Update() return false, on which fit() stops and stores nothing.
bool aqPrFit(wxWindow* parent, const aqPrJob& job)
{
    if (job.fitted())
        return true;
    wxProgressDialog progress("Drucken", "Die Adressen werden eingepasst ...",
                              static_cast<int>(job.count()), parent,
                              wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
    return job.fit([&](size_t done, size_t) { return progress.Update(static_cast<int>(done)); });
}

// Fits the blocks with a window of its own first, so that the fit() inside writePdf() has nothing
// left to do and the second window counts written pages alone.
aqPrJob::Result aqPrWritePdf(wxWindow* parent, const aqPrJob& job, const wxString& path)
{
    if (!aqPrFit(parent, job))
        return aqPrJob::PDF_CANCELLED;
    std::unique_ptr<wxProgressDialog> progress;
    if (job.pages() > 20)
        progress.reset(new wxProgressDialog("Drucken", "PDF wird geschrieben ...", job.pages(),
                                            parent,
                                            wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE |
                                                wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME));
    wxLongLong last = 0;
    const aqPrJob::Result r = job.writePdf(path, [&](int done, int pages) {
        if (!progress)
            return true;
        // A redraw per page would cost more than the page.
        const wxLongLong now = wxGetLocalTimeMillis();
        // At most one redraw in 100 ms: after one at 500, a page finished at 590 is passed over
        // and one at 600 is shown. The last page is exempt so that the bar reaches its end.
        if (done < pages && now - last < 100)
            return true;
        last = now;
        return progress->Update(done);
    });
    if (r == aqPrJob::PDF_FAILED)
        wxLogError(L"Die PDF-Datei \u201e%s\u201c konnte nicht geschrieben werden.", path);
    return r;
}

// The dialog lives in the inner block alone, so it is gone before the preview, the printer or the
// letter dialog opens; the shared job survives it.
int aqPrint(wxWindow* parent, aqList& list, const wxString& title, aqConf* conf,
            const wxString& path)
{
    std::shared_ptr<aqPrJob> job;
    int button = wxID_CANCEL;
    int which = 2;
    {
        aqPrDia dlg(parent, list, title, conf);
        button = dlg.ShowModal();
        // Returned before remember(), so cancelling leaves the stored settings as they were.
        if (button == wxID_CANCEL)
            return button;
        dlg.remember();
        which = static_cast<wxRadioBox*>(dlg.FindWindow(ID_PR_ROWS))->GetSelection();
        if (button != ID_PR_LETTER)
            job = dlg.job();
    }
    if (button == ID_PR_LETTER)
        return aqLetters(parent, list, path, conf, which);
    if (job->count() == 0)
        return wxID_CANCEL;
    // Indexed by the job's kind, so the order is that of the dialog's three entries; PR_LETTERS
    // cannot come from there.
    static const wchar_t* const names[] = {L"Etiketten.pdf", L"Briefumschl\u00e4ge.pdf",
                                           L"Adressliste.pdf"};
    return aqPrRun(parent, job, button, names[job->options().kind]);
}

// Takes a shared pointer because the preview window stays open after the return and its printouts
// go on drawing from the job.
int aqPrRun(wxWindow* parent, std::shared_ptr<aqPrJob> job, int button, const wxString& pdfName)
{
    if (!aqPrFit(parent, *job))
        return wxID_CANCEL;
    aqPrSetPaper(*job, stPrData);
    if (button == ID_PR_PREVIEW)
    {
        wxPrintDialogData data(stPrData);
        // The preview owns both printouts and deletes them; the first draws on the screen, the
        // second serves printing from the preview window.
        wxPrintPreview* preview = new wxPrintPreview(new aqPrOut(job), new aqPrOut(job), &data);
        if (!preview->IsOk())
        {
            // No frame has taken the preview over yet, so it has to be deleted here, along with
            // its printouts.
            delete preview;
            wxLogError("Die Vorschau konnte nicht erstellt werden.");
            return button;
        }
        wxPreviewFrame* frame = new wxPreviewFrame(preview, parent, "Vorschau", wxDefaultPosition,
                                                   wxSize(700, 860));
        // Non-modal, so the other windows stay usable while the preview is open. The frame deletes
        // the preview when it is closed.
        frame->InitializeWithModality(wxPreviewFrame_NonModal);
        frame->Show();
    }
    else if (button == ID_PR_PRINT)
    {
        wxPrintDialogData data(stPrData);
        wxPrinter printer(&data);
        aqPrOut out(job);
        // On success the settings picked in the print dialog are kept for the next job. A
        // cancelled dialog returns false as well, hence the look at the last error before a
        // failure is reported.
        if (printer.Print(parent, &out, true))
            stPrData = printer.GetPrintDialogData().GetPrintData();
        else if (wxPrinter::GetLastError() == wxPRINTER_ERROR)
            wxLogError("Das Drucken ist fehlgeschlagen.");
    }
    else if (button == ID_PR_PDF)
    {
        wxFileDialog fd(parent, "Als PDF speichern", aqChooserFolder(), pdfName,
                        "PDF (*.pdf)|*.pdf", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (fd.ShowModal() != wxID_OK)
            return wxID_CANCEL;
        wxString path = fd.GetPath();
        if (!path.Lower().EndsWith(".pdf"))
            path += ".pdf";
        aqPrWritePdf(parent, *job, path);
    }
    return button;
}
