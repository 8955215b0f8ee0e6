/*
 * Edits a serial letter with its sender and salutation table, shows a picture of one letter, and
 * hands the finished print job to the preview, printer or PDF. The controls hold the state: doc()
 * reads them into an aqLetterDoc, from which updateView() builds a job for one address and job() a
 * cached one for the chosen rows. Handlers for changes therefore drop the cached job, and those
 * that affect the rows or salutations go through update(). aqLetters() runs the dialog and must
 * call remember() and job() while it exists, since both read the controls.
 */
#include "ui/print/aqLtDia.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/grid.h>
#include <wx/simplebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/aqConf.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "ui/aqDlgParts.h"
#include "ui/list/aqList.h"
#include "ui/print/aqPrDia.h"

namespace
{
const wchar_t* const kClosing = L"Mit freundlichen Gr\u00fc\u00dfen";

wxString plural(size_t n, const wchar_t* one, const wchar_t* many)
{
    return wxString::Format("%zu %s", n, n == 1 ? one : many);
}

// A short name for an address in a note: the name, else the firm.
wxString who(const aqAddress& a)
{
    wxString n = a[COL_NAME];
    if (n.Trim().Trim(false).empty())
        n = a[COL_VORNAME];
    n.Trim().Trim(false);
    // A name of several lines would break the note, which lists names separated by commas.
    n.Replace("\n", " ");
    return n;
}
} // namespace

wxBEGIN_EVENT_TABLE(aqLtView, wxWindow)
    EVT_PAINT(aqLtView::OnPaint)
wxEND_EVENT_TABLE()

aqLtView::aqLtView(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(300, 424), wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC requires this style; it also keeps the system from erasing the
    // background before OnPaint fills it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

// Only stores the job and asks for a repaint; OnPaint draws later. The shared pointer keeps the
// job alive until then, even if the caller has let go of it.
void aqLtView::show(std::shared_ptr<const aqPrJob> j)
{
    job = std::move(j);
    Refresh();
}

void aqLtView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // A null job or one without pages leaves the window plain white, which is how updateView()
    // shows that there is no letter.
    if (!job || job->pages() < 1)
        return;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    // Pixels per point: a client width of 300 over a page 600 pt wide gives 0.5. The same factor
    // is used for the height, so the page keeps its proportions.
    const double scale = GetClientSize().x / job->pageWidthPt();
    gc->Scale(scale, scale);
    job->drawPage(*gc, 1);
}

// Three routes: OnChange and OnRule recount the rows and salutations, OnText only renews the
// picture, and OnWhich only moves to another address. Form and duplex take the OnText route
// because they change neither the rows nor the salutations.
wxBEGIN_EVENT_TABLE(aqLtDia, wxDialog)
    EVT_RADIOBOX(ID_LT_ROWS, aqLtDia::OnChange)
    EVT_RADIOBOX(ID_LT_FORM, aqLtDia::OnText)
    EVT_RADIOBOX(ID_LT_PAGE, aqLtDia::OnPage)
    EVT_CHECKBOX(ID_LT_INFORMAL, aqLtDia::OnChange)
    EVT_CHECKBOX(ID_LT_DUPLEX, aqLtDia::OnText)
    EVT_TEXT(ID_LT_SUBJECT, aqLtDia::OnText)
    EVT_TEXT(ID_LT_BODY, aqLtDia::OnText)
    EVT_TEXT(ID_LT_CLOSING, aqLtDia::OnText)
    EVT_TEXT(ID_LT_NAME, aqLtDia::OnText)
    EVT_TEXT(ID_LT_LINES, aqLtDia::OnText)
    EVT_TEXT(ID_LT_PLACE, aqLtDia::OnText)
    EVT_TEXT(ID_LT_RETURN, aqLtDia::OnText)
    EVT_TEXT(ID_LT_SIGNATURE, aqLtDia::OnText)
    EVT_BUTTON(ID_LT_INSERT, aqLtDia::OnInsert)
    EVT_BUTTON(ID_LT_ADDRULE, aqLtDia::OnAddRule)
    EVT_GRID_CMD_CELL_CHANGED(ID_LT_SALUTES, aqLtDia::OnRule)
    EVT_SPINCTRL(ID_LT_WHICH, aqLtDia::OnWhich)
    EVT_BUTTON(ID_PR_PREVIEW, aqLtDia::OnAction)
    EVT_BUTTON(ID_PR_PRINT, aqLtDia::OnAction)
    EVT_BUTTON(ID_PR_PDF, aqLtDia::OnAction)
wxEND_EVENT_TABLE()

aqLtDia::aqLtDia(wxWindow* parent, aqList& list, const wxString& path, aqConf* conf, int whichRows)
    : wxDialog(parent, wxID_ANY, "Serienbrief", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      list(list), conf(conf)
{
    // The letter is kept per address file, under a hash of its path.
    unsigned long long h = 1469598103934665603ULL;
    // Each UTF-8 byte is mixed in by XOR and multiplication; the product wraps at 64 bits, which
    // is well defined for unsigned types. Stored letters are found again only by the same number,
    // so a change to a constant or to the encoding cuts them off.
    for (unsigned char c : path.utf8_string())
        h = (h ^ c) * 1099511628211ULL;
    // Padded to 16 hex digits, so the prefix has a fixed length; key("subject") is "letter", these
    // digits, then "subject".
    fileKey = wxString::Format("letter%016llx", h);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer* choices = new wxBoxSizer(wxHORIZONTAL);
    // The index is what whichRows and aqPrRows() use: 0, 1, 2 in this order. It differs from the
    // order in the vCard export dialog, where "alle" comes first.
    const wxString rowKinds[] = {"markierte", L"ausgew\u00e4hlte", "alle"};
    which = new wxRadioBox(this, ID_LT_ROWS, "Adressen", wxDefaultPosition, wxDefaultSize, 3, rowKinds,
                           1, wxRA_SPECIFY_ROWS);
    const wxString forms[] = {"Form A", "Form B"};
    form = new wxRadioBox(this, ID_LT_FORM, "DIN 5008", wxDefaultPosition, wxDefaultSize, 2, forms, 1,
                          wxRA_SPECIFY_ROWS);
    choices->Add(which, 0, wxRIGHT, 8);
    choices->Add(form, 0);
    left->Add(choices, 0, wxBOTTOM, 4);
    // These entries must stay in the order of the AddPage() calls below, because OnPage() uses the
    // radio index as the page number.
    const wxString parts[] = {"Brief", "Absender", "Anreden"};
    wxRadioBox* part = new wxRadioBox(this, ID_LT_PAGE, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3,
                                      parts, 1, wxRA_SPECIFY_ROWS);
    left->Add(part, 0, wxBOTTOM, 4);

    // A wxSimplebook has no tabs of its own; the radio box above is what switches its pages.
    book = new wxSimplebook(this, wxID_ANY);

    // The letter.
    wxPanel* letter = new wxPanel(book);
    wxFlexGridSizer* lg = new wxFlexGridSizer(2, 4, 8);
    lg->AddGrowableCol(1);
    lg->Add(new wxStaticText(letter, wxID_ANY, "Betreff"), 0, wxALIGN_CENTER_VERTICAL);
    subject = new wxTextCtrl(letter, ID_LT_SUBJECT);
    lg->Add(subject, 1, wxEXPAND);
    lg->Add(new wxStaticText(letter, wxID_ANY, "Text"), 0);
    body = new wxTextCtrl(letter, ID_LT_BODY, wxEmptyString, wxDefaultPosition, wxSize(380, 220),
                          wxTE_MULTILINE);
    lg->Add(body, 1, wxEXPAND);
    lg->AddGrowableRow(1);
    lg->Add(new wxStaticText(letter, wxID_ANY, "Feld"), 0, wxALIGN_CENTER_VERTICAL);
    wxBoxSizer* fieldRow = new wxBoxSizer(wxHORIZONTAL);
    field = new wxChoice(letter, ID_LT_FIELD);
    for (const wxString& f : aqLetterFields())
        field->Append(f);
    field->SetSelection(0);
    fieldRow->Add(field, 0, wxRIGHT, 8);
    fieldRow->Add(new wxButton(letter, ID_LT_INSERT, L"einf\u00fcgen"));
    lg->Add(fieldRow);
    lg->Add(new wxStaticText(letter, wxID_ANY, L"Gru\u00df"), 0, wxALIGN_CENTER_VERTICAL);
    closing = new wxTextCtrl(letter, ID_LT_CLOSING);
    lg->Add(closing, 1, wxEXPAND);
    lg->AddSpacer(0);
    informal = new wxCheckBox(letter, ID_LT_INFORMAL, L"pers\u00f6nliche Anrede (Liebe Anna)");
    lg->Add(informal);
    lg->AddSpacer(0);
    duplex = new wxCheckBox(letter, ID_LT_DUPLEX, "doppelseitig (jeder Brief beginnt auf einer Vorderseite)");
    lg->Add(duplex);
    wxBoxSizer* ls = new wxBoxSizer(wxVERTICAL);
    ls->Add(lg, 1, wxEXPAND | wxALL, 6);
    letter->SetSizer(ls);
    book->AddPage(letter, "Brief");

    // The sender.
    wxPanel* sender = new wxPanel(book);
    wxFlexGridSizer* sg = new wxFlexGridSizer(2, 4, 8);
    sg->AddGrowableCol(1);
    // Adds a label and its text control to the sender's grid and returns the control for the
    // member. A style other than 0 means several lines here, and then the label stays at the top
    // instead of being centred.
    auto row = [&](const wxString& label, int id, long style, int height) {
        sg->Add(new wxStaticText(sender, wxID_ANY, label), 0, style ? 0 : wxALIGN_CENTER_VERTICAL);
        wxTextCtrl* t = new wxTextCtrl(sender, id, wxEmptyString, wxDefaultPosition, wxSize(320, height), style);
        sg->Add(t, 1, wxEXPAND);
        return t;
    };
    name = row("Name", ID_LT_NAME, 0, -1);
    lines = row("Zeilen", ID_LT_LINES, wxTE_MULTILINE, 80);
    place = row("Ort", ID_LT_PLACE, 0, -1);
    returnLine = row("Absenderzeile", ID_LT_RETURN, 0, -1);
    signature = row("Unterschrift", ID_LT_SIGNATURE, 0, -1);
    wxBoxSizer* ss = new wxBoxSizer(wxVERTICAL);
    ss->Add(sg, 0, wxEXPAND | wxALL, 6);
    sender->SetSizer(ss);
    book->AddPage(sender, "Absender");

    // The salutations.
    wxPanel* salutes = new wxPanel(book);
    wxBoxSizer* as = new wxBoxSizer(wxVERTICAL);
    as->Add(new wxStaticText(salutes, wxID_ANY,
                             L"Je Wort der Anrede die f\u00f6rmliche und die pers\u00f6nliche Anrede.\n"
                             L"Ohne f\u00f6rmliche: \u201eSehr geehrte Damen und Herren,\u201c.\n"
                             L"Unbekannte Anrede: \u201eGuten Tag Vorname Name,\u201c."),
            0, wxALL, 6);
    rules = new wxGrid(salutes, ID_LT_SALUTES, wxDefaultPosition, wxSize(380, 160));
    // Starts without rows; the stored table fills it further down.
    rules->CreateGrid(0, 3);
    rules->SetColLabelValue(0, "Anrede");
    rules->SetColLabelValue(1, L"f\u00f6rmlich");
    rules->SetColLabelValue(2, L"pers\u00f6nlich");
    rules->SetRowLabelSize(0);
    rules->SetColSize(0, 90);
    rules->SetColSize(1, 150);
    rules->SetColSize(2, 120);
    as->Add(rules, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    as->Add(new wxButton(salutes, ID_LT_ADDRULE, "Zeile anf\u00fcgen"), 0, wxALL, 6);
    salutes->SetSizer(as);
    book->AddPage(salutes, "Anreden");
    left->Add(book, 1, wxEXPAND);
    top->Add(left, 1, wxEXPAND | wxALL, 8);

    // The picture of one letter.
    wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* whichRow = new wxBoxSizer(wxHORIZONTAL);
    whichRow->Add(new wxStaticText(this, wxID_ANY, "Brief an Adresse"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    address = new wxSpinCtrl(this, ID_LT_WHICH, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 1, 1, 1);
    whichRow->Add(address);
    right->Add(whichRow, 0, wxBOTTOM, 4);
    page = new aqLtView(this, ID_LT_VIEW);
    right->Add(page, 0);
    top->Add(right, 0, wxALL, 8);
    outer->Add(top, 1, wxEXPAND);

    statusText = new wxStaticText(this, ID_LT_STATUS, wxEmptyString, wxDefaultPosition, wxSize(600, -1));
    outer->Add(statusText, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_PR_PREVIEW, "Vorschau"), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, ID_PR_PRINT, "Drucken..."), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, ID_PR_PDF, "Als PDF speichern..."), 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL, "Abbruch"));
    outer->Add(buttons, 0, wxEXPAND | wxALL, 8);

    // The choices of the last time.
    which->SetSelection(whichRows >= 0 && whichRows <= 2 ? whichRows : aqPrAnyChecked(list) ? 0 : 2);
    // Without a configuration the texts come back empty and the numbers as their defaults, so the
    // dialog works but starts blank.
    auto text = [&](const wxString& k) { return conf ? conf->aqReadPrint(k) : wxString(); };
    auto number = [&](const wxString& k, long def) { return conf ? conf->aqGetPrint(k, def) : def; };
    // Form B is the default and also what a stored value other than LT_FORM_A gives.
    form->SetSelection(number(key("form"), LT_FORM_B) == LT_FORM_A ? 0 : 1);
    informal->SetValue(number(key("informal"), 0) != 0);
    duplex->SetValue(number(key("duplex"), 0) != 0);
    // ChangeValue() sends no text event, unlike SetValue(). Loading thus does not run OnText() for
    // each field; the single update() at the end draws the picture.
    subject->ChangeValue(text(key("subject")));
    body->ChangeValue(text(key("body")));
    const wxString c = text(key("closing"));
    // An empty stored closing counts as none and gives the standard one.
    closing->ChangeValue(c.empty() ? wxString(kClosing) : c);
    // These keys carry no fileKey: the sender and the salutations are shared by the letters of all
    // address files.
    name->ChangeValue(text("lettername"));
    lines->ChangeValue(text("letterlines"));
    place->ChangeValue(text("letterplace"));
    returnLine->ChangeValue(text("sender"));
    signature->ChangeValue(text("lettersignature"));
    const aqSalTable t = aqParseSalutations(text("lettersalutations"));
    rules->AppendRows(static_cast<int>(t.size()));
    for (size_t i = 0; i < t.size(); ++i)
    {
        const int r = static_cast<int>(i);
        rules->SetCellValue(r, 0, t[i].word);
        rules->SetCellValue(r, 1, t[i].formal);
        rules->SetCellValue(r, 2, t[i].informal);
    }

    aqSetSizerAtLeast(this, outer, wxSize(820, 560));
    // Must come last, since it reads the radio boxes, the grid and the spin control and looks up
    // the buttons by id.
    update();
}

aqLtDia::~aqLtDia() = default;

wxString aqLtDia::key(const wxString& n) const
{
    return fileKey + n;
}

// Reads the grid afresh on each call. Rows without a word are skipped, so a line just added has no
// effect until its first cell is filled.
aqSalTable aqLtDia::table() const
{
    aqSalTable t;
    for (int r = 0; r < rules->GetNumberRows(); ++r)
    {
        wxString word = rules->GetCellValue(r, 0);
        word.Trim().Trim(false);
        if (word.empty())
            continue;
        // One word: "Herr Dr." is looked up by "Herr".
        word = word.BeforeFirst(' ');
        wxString formal = rules->GetCellValue(r, 1), inf = rules->GetCellValue(r, 2);
        // Trim() changes the string itself and returns it, so the trimmed texts are stored; blanks
        // alone become an empty text.
        t.push_back({word, formal.Trim().Trim(false), inf.Trim().Trim(false)});
    }
    return t;
}

aqLetterDoc aqLtDia::doc() const
{
    aqLetterDoc d;
    d.form = form->GetSelection() == 0 ? LT_FORM_A : LT_FORM_B;
    d.informal = informal->GetValue();
    d.duplex = duplex->GetValue();
    d.senderName = name->GetValue();
    d.senderLines = lines->GetValue();
    d.returnLine = returnLine->GetValue();
    const wxDateTime now = wxDateTime::Now();
    // wxDateTime counts months from 0, so January needs the 1 added.
    d.date = aqLetterDate(place->GetValue(), now.GetDay(), now.GetMonth() + 1, now.GetYear());
    d.subject = subject->GetValue();
    d.body = body->GetValue();
    d.closing = closing->GetValue();
    d.signature = signature->GetValue();
    d.salutations = table();
    return d;
}

std::vector<size_t> aqLtDia::rows() const
{
    return chosen;
}

// Builds the job from the chosen rows and the controls as they stand, then returns the same object
// until update() or OnText() drops it. OnAction() relies on this: the layout made at the first
// press is still there at the second, and aqLetters() receives the job already laid out.
std::shared_ptr<aqPrJob> aqLtDia::job()
{
    if (!current)
    {
        const aqAdrModel& model = list.model();
        std::vector<aqAddress> addresses;
        addresses.reserve(chosen.size());
        for (size_t r : chosen)
            addresses.push_back(model.address(r));
        aqPrOptions o;
        o.kind = PR_LETTERS;
        o.letter = doc();
        current = std::make_shared<aqPrJob>(o, addresses);
    }
    return current;
}

wxString aqLtDia::status() const
{
    return statusText->GetLabel();
}

// Brings everything that depends on the rows or the salutations up to date: chosen, the note, the
// status line, the buttons, the range of the spin control and the picture. chosen is set first
// because the later steps read it.
void aqLtDia::update()
{
    chosen = aqPrRows(list, which->GetSelection());
    current.reset();
    // The salutations need no measuring: told at once.
    const aqSalTable t = table();
    const bool inf = informal->GetValue();
    const aqAdrModel& model = list.model();
    size_t unknown = 0;
    wxString names;
    for (size_t r : chosen)
    {
        const aqAddress& a = model.address(r);
        if (aqSalute(a, t, inf).known)
            continue;
        // Three names at most, then an ellipsis: with five unknown salutations the note names the
        // first three, adds the ellipsis at the fourth, and the fifth only raises the count.
        if (++unknown <= 3)
            names += (names.empty() ? "" : ", ") + who(a);
        else if (unknown == 4)
            names += L", \u2026";
    }
    note.clear();
    if (unknown > 0)
        note = wxString::Format(L"%s ohne bekannte Anrede: %s neutral angeredet.",
                                plural(unknown, L"Adresse", L"Adressen"), names);
    wxString text = chosen.empty() ? wxString(L"Keine Adressen gew\u00e4hlt.")
                                   : plural(chosen.size(), L"Brief", L"Briefe") + ".";
    if (!note.empty())
        text += " " + note;
    statusText->SetLabel(text);
    statusText->Wrap(600);
    for (int id : {ID_PR_PREVIEW, ID_PR_PRINT, ID_PR_PDF})
        FindWindow(id)->Enable(!chosen.empty());
    // The range keeps at least 1 even with no rows; updateView() then finds index 0 outside the
    // empty chosen and clears the picture.
    address->SetRange(1, std::max<int>(1, static_cast<int>(chosen.size())));
    updateView();
    Layout();
}

// Makes a job of its own for one address instead of using job(), so typing does not build the
// letters to all chosen rows. The spin control counts from 1: value 3 shows chosen[2].
void aqLtDia::updateView()
{
    const size_t i = static_cast<size_t>(address->GetValue() - 1);
    if (i >= chosen.size())
    {
        page->show(nullptr);
        return;
    }
    aqPrOptions o;
    o.kind = PR_LETTERS;
    o.letter = doc();
    page->show(std::make_shared<aqPrJob>(o, std::vector<aqAddress>{list.model().address(chosen[i])}));
}

// Writes the keys that the constructor reads, so the two must change together. The letter goes
// under fileKey, the sender and the table under common keys.
void aqLtDia::remember()
{
    if (!conf)
        return;
    conf->aqSetPrint(key("form"), form->GetSelection() == 0 ? LT_FORM_A : LT_FORM_B);
    conf->aqSetPrint(key("informal"), informal->GetValue() ? 1 : 0);
    conf->aqSetPrint(key("duplex"), duplex->GetValue() ? 1 : 0);
    conf->aqWritePrint(key("subject"), subject->GetValue());
    conf->aqWritePrint(key("body"), body->GetValue());
    conf->aqWritePrint(key("closing"), closing->GetValue());
    conf->aqWritePrint("lettername", name->GetValue());
    conf->aqWritePrint("letterlines", lines->GetValue());
    conf->aqWritePrint("letterplace", place->GetValue());
    conf->aqWritePrint("sender", returnLine->GetValue());
    conf->aqWritePrint("lettersignature", signature->GetValue());
    // Goes through table(), so rows without a word are not stored and "Herr Dr." is stored as
    // "Herr".
    conf->aqWritePrint("lettersalutations", aqSalutationsText(table()));
}

// Another choice of rows or kind of salutation can change the count and the note, so the picture
// alone is not enough.
void aqLtDia::OnChange(wxCommandEvent&)
{
    update();
}

void aqLtDia::OnText(wxCommandEvent&)
{
    // The text changes no count; the picture follows it.
    current.reset();
    updateView();
}

void aqLtDia::OnPage(wxCommandEvent& event)
{
    book->SetSelection(static_cast<size_t>(event.GetInt()));
}

void aqLtDia::OnWhich(wxSpinEvent&)
{
    updateView();
}

void aqLtDia::OnInsert(wxCommandEvent&)
{
    if (field->GetSelection() < 0)
        return;
    // Sets the field's name between the marks « and » at the cursor, for example «Name». Starting
    // from a wxString makes each + join text, and wxUniChar keeps the marks independent of the
    // encoding of narrow strings.
    body->WriteText(wxString(wxUniChar(0xab)) + field->GetStringSelection() + wxUniChar(0xbb));
    body->SetFocus();
}

// No update() here: table() ignores the empty row, and OnRule() follows once a cell is filled in.
void aqLtDia::OnAddRule(wxCommandEvent&)
{
    rules->AppendRows(1);
    rules->SetGridCursor(rules->GetNumberRows() - 1, 0);
    rules->SetFocus();
}

void aqLtDia::OnRule(wxGridEvent& event)
{
    // A changed rule can make a salutation known or unknown, so the note is counted again along
    // with the picture.
    update();
    event.Skip();
}

// Serves the three action buttons. A job not yet laid out is fitted first and the status line then
// gives letters and pages. If no address is shortened, the same press closes the dialog; otherwise
// it stops after the message, and the next press finds the job fitted and closes. An edit in
// between drops the job, so the fitting and the message come again.
void aqLtDia::OnAction(wxCommandEvent& event)
{
    const std::shared_ptr<aqPrJob> j = job();
    if (!j->fitted())
    {
        // When the fitting does not succeed the dialog stays open, with the letter as it was.
        if (!aqPrFit(this, *j))
            return;
        wxString text = plural(j->count(), L"Brief", L"Briefe") + ", " +
                        plural(static_cast<size_t>(j->pages()), L"Seite", L"Seiten") + ".";
        if (!note.empty())
            text += " " + note;
        if (j->shortened() == 1)
            text += L" 1 Adresse passt nicht ganz ins Anschriftfeld und wird gek\u00fcrzt.";
        else if (j->shortened() > 1)
            text += wxString::Format(L" %d Adressen passen nicht ganz ins Anschriftfeld und werden gek\u00fcrzt.",
                                     j->shortened());
        statusText->SetLabel(text);
        statusText->Wrap(600);
        Layout();
        // Shortened addresses are told before anything is printed; the
        // next press prints.
        if (j->shortened() > 0)
            return;
    }
    // The button's id becomes the result of ShowModal(), from which aqLetters() learns the action
    // to run.
    EndModal(event.GetId());
}

// The dialog lives in the inner block and is gone before aqPrRun() starts; the job lasts beyond it
// through the shared pointer. Cancelling returns before remember(), so edits are then not stored.
int aqLetters(wxWindow* parent, aqList& list, const wxString& path, aqConf* conf, int which)
{
    std::shared_ptr<aqPrJob> job;
    int button = wxID_CANCEL;
    {
        aqLtDia dlg(parent, list, path, conf, which);
        button = dlg.ShowModal();
        if (button == wxID_CANCEL)
            return button;
        dlg.remember();
        job = dlg.job();
        // Checked after remember(): the letter is kept even when there is nothing to print.
        if (job->count() == 0)
            return wxID_CANCEL;
    }
    return aqPrRun(parent, job, button, "Serienbrief.pdf");
}
