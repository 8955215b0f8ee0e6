// "Datei → Drucken..." on the real main window: the dialog "Drucken" is
// answered through wxTEST_DIALOG like a user would, and what its buttons
// lead to (the preview window, the PDF file, the stored choices) is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/radiobox.h>
#include <wx/srchctrl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"
#include "data/aqPrLayout.h"
#include "data/aqUndo.h"
#include "support/rzExpectDialogs.h"
#include "support/rzAnswer.h"
#include "support/rzFileAnswer.h"
#include "support/rzTest.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/print/aqPrDia.h"

namespace
{
// Three addresses, of which only the last has a company. The literal is split after \x9f because
// the "e" that follows would otherwise be read as a further hex digit.
const std::string kSample =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"
    "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;;\r\n"
    "ARN0000000002;;Lieferant;;;Frau;Erika;Schmidt;Ring;3;80331;M\xc3\xbcnchen;;;;;;;;;\r\n"
    "ARN0000000003;;Firma;Weber AG;;Herr;J\xc3\xb6rg;Weber;Ringweg;7;50667;K\xc3\xb6ln;;;;;;;;;\r\n";

using PrintAnswer = RzAnswer<aqPrDia>;

// The cast gives null both for a missing control and for one of another class. The check is not
// fatal, as the function returns a value, so callers use the pointer as it is.
template <class T>
T* control(aqPrDia* dlg, int id)
{
    T* c = dynamic_cast<T*>(dlg->FindWindow(id));
    EXPECT_TRUE(c) << "no control " << id;
    return c;
}

// Picks entry `n` of a radio box or choice and tells the dialog, as a
// click does.
void pick(aqPrDia* dlg, int id, int n)
{
    // SetSelection() changes the control without sending an event, so the event is built by hand.
    // ProcessEvent() runs the handlers before it returns, and the dialog's status can be read
    // right after.
    wxWindow* w = dlg->FindWindow(id);
    // The event type has to fit the control: a radio box reports differently from a choice, and a
    // handler bound to one is not reached by the other.
    wxEventType type = wxEVT_CHOICE;
    if (wxRadioBox* r = dynamic_cast<wxRadioBox*>(w))
    {
        r->SetSelection(n);
        type = wxEVT_RADIOBOX;
    }
    else if (wxChoice* c = dynamic_cast<wxChoice*>(w))
        c->SetSelection(n);
    wxCommandEvent ev(type, id);
    ev.SetInt(n);
    ev.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(ev);
}

// Types `text` into the spin control `id` and leaves it, as a user does:
// GTK takes the text through the entry's own typing rules (a numeric spin
// button refuses what is not a digit or the C locale's decimal point) and
// reads it into the value when the field is left.
void typeInto(aqPrDia* dlg, int id, const wxString& text)
{
    using SetText = void (*)(void*, const char*);
    using Update = void (*)(void*);
    // The functions are looked up in the GTK already loaded into the process, so the test needs
    // none of its headers.
    static const SetText setText = reinterpret_cast<SetText>(::dlsym(RTLD_DEFAULT, "gtk_entry_set_text"));
    static const Update update = reinterpret_cast<Update>(::dlsym(RTLD_DEFAULT, "gtk_spin_button_update"));
    // Leaves only this helper when a function is missing; the test itself goes on.
    ASSERT_TRUE(setText && update);
    // The order matters: the text is put in first, and the update then turns it into the value or
    // restores the old one.
    setText(dlg->FindWindow(id)->GetHandle(), text.utf8_str());
    update(dlg->FindWindow(id)->GetHandle());
}

// Tells the dialog that control `id` changed, as the control itself does
// when a user changes it.
void notify(aqPrDia* dlg, int id, wxEventType type)
{
    // Needed after Check() on a list box or SetValue() on a spin control, which change the value
    // silently. The event goes straight to the dialog, as if it had come up from the control.
    wxCommandEvent ev(type, id);
    ev.SetEventObject(dlg->FindWindow(id));
    dlg->GetEventHandler()->ProcessEvent(ev);
}

// The plain text of the whole document, line by line, for checks that do not care about positions.
std::string pdfText(const wxString& pdf)
{
    wxArrayString out, err;
    EXPECT_EQ(wxExecute("pdftotext \"" + pdf + "\" -", out, err, wxEXEC_SYNC | wxEXEC_NODISABLE), 0);
    std::string s;
    for (const wxString& l : out)
        s += l.utf8_string() + "\n";
    return s;
}

// The number alone, "Pages:   134" giving "134". The exit code is not checked; if the tool reports
// no page count, the empty string fails the caller's comparison.
std::string pdfPages(const wxString& pdf)
{
    wxArrayString out, err;
    wxExecute("pdfinfo \"" + pdf + "\"", out, err, wxEXEC_SYNC | wxEXEC_NODISABLE);
    for (const wxString& l : out)
        if (l.StartsWith("Pages:"))
            return l.Mid(6).Trim(false).utf8_string();
    return std::string();
}

// A word of a PDF page and where it is, in points from the page's top
// left corner, from pdftotext -bbox.
struct Placed
{
    // Counted from 0, in the order of the page tags.
    int page;
    double x0, y0, x1, y1;
    std::string text;
};

std::vector<Placed> pdfWords(const wxString& pdf)
{
    wxArrayString out, err;
    EXPECT_EQ(wxExecute("pdftotext -bbox \"" + pdf + "\" -", out, err, wxEXEC_SYNC | wxEXEC_NODISABLE), 0);
    // The word text is taken as it stands in the output, with entities left in place; the names
    // looked for in this file contain none.
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<Placed> words;
    // The first page tag raises this to 0, so words carry the number of the page tag last read.
    int page = -1;
    std::smatch m;
    for (const wxString& l : out)
    {
        const std::string line = l.utf8_string();
        if (line.find("<page ") != std::string::npos)
            ++page;
        else if (std::regex_search(line, m, word))
            words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// The words of `names` found in the address list `pdf`, top to bottom.
std::vector<std::string> listOrder(const wxString& pdf, const std::vector<std::string>& names)
{
    std::vector<Placed> found;
    for (const Placed& w : pdfWords(pdf))
        if (std::find(names.begin(), names.end(), w.text) != names.end())
            found.push_back(w);
    // Page first, then height on the page. Each name stands in a row of its own, so the left edge
    // is not needed, and equal heights keep pdftotext's order.
    std::stable_sort(found.begin(), found.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.page, a.y0) < std::tie(b.page, b.y0);
    });
    std::vector<std::string> out;
    for (const Placed& w : found)
        out.push_back(w.text);
    return out;
}

// The words of `names` found on the labels of `pdf`, in the order of the
// labels they stand on (across, then down, page by page).
std::vector<std::string> labelOrder(const wxString& pdf, const aqLabelSheet& sheet,
                                    const std::vector<std::string>& names)
{
    std::vector<std::pair<int, std::string>> found;
    for (const Placed& w : pdfWords(pdf))
    {
        if (std::find(names.begin(), names.end(), w.text) == names.end())
            continue;
        // The centre of the word decides, so text that touches the edge of a label is still
        // counted to it. Points are divided down to millimetres, the unit of the label rectangles.
        const double x = (w.x0 + w.x1) / 2 / aqPtPerMm, y = (w.y0 + w.y1) / 2 / aqPtPerMm;
        // Stays -1 when no label holds the word, which is reported below; the search stops at the
        // first label that does.
        int at = -1;
        for (int slot = 0; slot < sheet.perPage() && at < 0; ++slot)
        {
            const aqPrRect r = aqLabelRect(sheet, slot);
            if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h)
                at = slot;
        }
        EXPECT_GE(at, 0) << w.text << " on no label";
        // A running place over all pages: on a sheet of 24, slot 3 of the second page becomes 1 ×
        // 24 + 3 = 27. Sorting by it gives the order in which labels are read.
        found.emplace_back(w.page * sheet.perPage() + at, w.text);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& f : found)
        out.push_back(f.second);
    return out;
}

// Eight addresses in three towns; in file order the four in Bonn are
// Zorn, Mertens, Brandt, Engel.
const std::string kTowns =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;\r\n"
    "ARN0000000001;;;;;Herr;Anton;Zorn;Poststr.;1;53111;Bonn;\r\n"
    "ARN0000000002;;;;;Frau;Berta;Adam;Domstr.;2;50667;K\xc3\xb6ln;\r\n"
    "ARN0000000003;;;;;Herr;Carl;Mertens;Markt;3;53113;Bonn;\r\n"
    "ARN0000000004;;;;;Frau;Dora;Berg;M\xc3\xbcnsterplatz;4;89073;Ulm;\r\n"
    "ARN0000000005;;;;;Herr;Emil;Brandt;Rheinweg;5;53115;Bonn;\r\n"
    "ARN0000000006;;;;;Frau;Frida;Kaiser;Ring;6;50668;K\xc3\xb6ln;\r\n"
    "ARN0000000007;;;;;Herr;Gustav;Engel;Am Hof;7;53117;Bonn;\r\n"
    "ARN0000000008;;;;;Frau;Hanna;Fuchs;Donaustr.;8;89075;Ulm;\r\n";
// In file order, which differs from the order by name, so a test can tell whether a sort was
// followed.
const std::vector<std::string> kTownNames = {"Zorn", "Adam", "Mertens", "Berg",
                                             "Brandt", "Kaiser", "Engel", "Fuchs"};

class PrintUiTest : public RzTest
{
protected:
    // Runs before the base class is torn down, so the window goes while the context it works on
    // still exists.
    ~PrintUiTest() override
    {
        rzDestroyFrame(frame);
    }

    // The order counts: the context comes first, then the file with its rows, and the window opens
    // last so that it starts on that data. Call it before list() or any other helper that uses the
    // frame.
    void start(const std::string& csv = kSample)
    {
        makeContext();
        // The CSV text is written to a real file in the test's directory and opened from there.
        file()->setFile(writeFile("adressen.csv", csv));
        file()->setNextNumber(4);
        frame = aqOpenMainWindow(false, true);
    }

    aqList* list() { return frame->panel->listPanel->list; }

    // `row` is the position in the list as shown, which equals the file row only while nothing is
    // sorted or searched.
    void check(size_t row)
    {
        list()->CheckItem(static_cast<long>(row), true);
    }

    // Types `text` into the search field above the list.
    void search(const wxString& text)
    {
        // Found by its id, and the cast gives null for a control of another class. A failed ASSERT
        // leaves this helper but not the test that called it.
        wxSearchCtrl* field = wxDynamicCast(frame->FindWindow(ID_QUICKSEARCH), wxSearchCtrl);
        ASSERT_TRUE(field);
        field->SetValue(text);
    }
    // A click on the header of column `col`, as the list reports it.
    void clickHeader(int col)
    {
        rzClickHeader(list(), col);
    }
    // The list position of the address named `name`, or -1.
    long itemOf(const wxString& name)
    {
        return rzItemOf(list(), name, COL_NAME);
    }

    // Null until start() has run; the destructor of the fixture takes it down.
    aqFrame* frame = nullptr;
};
} // namespace

TEST_F(PrintUiTest, MenuItemWithCtrlP)
{
    start();
    wxMenuItem* item = frame->menuBar->FindItem(ID_PRINT);
    ASSERT_TRUE(item);
    // GetItemLabelText() strips the shortcut, while GetItemLabel() keeps it after the tab, so name
    // and key are checked separately.
    EXPECT_EQ(item->GetItemLabelText(), "Drucken...");
    EXPECT_TRUE(item->GetItemLabel().EndsWith("\tCtrl+P")) << item->GetItemLabel().utf8_string();
}

TEST_F(PrintUiTest, CheckedRowsOpenOnLabelsAndPdfHoldsJustThem)
{
    start();
    // The first and third address, so that the unchecked one lies between them and printing a
    // plain range would be noticed.
    check(0);
    check(2);
    const wxString pdf = dir.file("etiketten.pdf");
    FileSeen offered;
    // The expected dialogs are answered in order: first the print dialog, whose lambda returns the
    // id of the button to press, then the file dialog that this button opens.
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT),
                  PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(dlg->GetTitle(), "Drucken");
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_WHAT)->GetStringSelection(), "Etiketten");
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_ROWS)->GetStringSelection(), "markierte");
                      // Read before any choice is made, so it shows what the dialog works out on
                      // opening.
                      EXPECT_EQ(dlg->status(), "2 Adressen, 1 Seite.");
                      return ID_PR_PDF;
                  }),
                  FileAnswer(pdf, &offered));
    EXPECT_EQ(offered.filename, "Etiketten.pdf");
    ASSERT_TRUE(wxFileExists(pdf));
    EXPECT_EQ(pdfPages(pdf), "1");
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Herr Hans M\xc3\xbcller"), std::string::npos) << text;
    EXPECT_NE(text.find("Weber AG"), std::string::npos) << text;
    // The second row was not checked and must be missing from the file, not only from the count.
    EXPECT_EQ(text.find("Schmidt"), std::string::npos) << text;
}

TEST_F(PrintUiTest, WithoutCheckedRowsAllAndSelectedRows)
{
    start();
    // A selected row alone does not change what the dialog opens on; only checked rows do.
    list()->Select(1);
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_ROWS)->GetStringSelection(), "alle");
                      EXPECT_EQ(dlg->status(), "3 Adressen, 1 Seite.");
                      // The entries of this radio box are 0 for "markierte", 1 for "ausgewählte"
                      // and 2 for "alle".
                      pick(dlg, ID_PR_ROWS, 1);
                      // rows() gives positions counted from 0, so the selected second address
                      // appears as 1.
                      EXPECT_EQ(dlg->rows(), std::vector<size_t>{1});
                      EXPECT_EQ(dlg->status(), "1 Adresse, 1 Seite.");
                      // Nothing is checked, so this choice is empty: the status says so and the
                      // button must not lead on.
                      pick(dlg, ID_PR_ROWS, 0);
                      EXPECT_EQ(dlg->status(), L"Keine Adressen gew\u00e4hlt.");
                      EXPECT_FALSE(dlg->FindWindow(ID_PR_PDF)->IsEnabled());
                      return wxID_CANCEL;
                  }));
}

TEST_F(PrintUiTest, ShortenedAddressesAreToldBeforePrinting)
{
    // Two companies are too long for the label the dialog opens with; the third is short, so the
    // status must name two and not three.
    start("Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;\r\n"
          "ARN0000000001;;;Internationale Gesellschaft zur Erforschung sehr langer Firmennamen "
          "und ihrer Wirkung auf Etiketten mbH;;Herr;Hans;Meier;\r\n"
          "ARN0000000002;;;Gesellschaft mit einem ebenso unm\xc3\xb6glich langen Namen f\xc3\xbcr "
          "ein Etikett von drei\xc3\x9fig Millimetern;;Frau;Eva;Berg;\r\n"
          "ARN0000000003;;;Kurz AG;;Herr;Uwe;Kurz;\r\n");
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3 Adressen, 1 Seite. 2 Adressen passen nicht ganz und werden gek\u00fcrzt."));
                      // Switches to an empty choice and back to all, so the counts after that have
                      // to be worked out anew.
                      pick(dlg, ID_PR_ROWS, 1);   // none selected
                      pick(dlg, ID_PR_ROWS, 2);
                      // An envelope has room for both names.
                      pick(dlg, ID_PR_WHAT, 1);
                      // One envelope a page, hence three pages, and the sentence about shortening
                      // has to vanish.
                      EXPECT_EQ(dlg->status(), "3 Adressen, 3 Seiten.");
                      pick(dlg, ID_PR_WHAT, 0);
                      pick(dlg, ID_PR_SHEET, 2);   // 105 mm wide
                      // On the wider label one of the two long names fits and the other still does
                      // not. This also covers the singular wording.
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3 Adressen, 1 Seite. 1 Adresse passt nicht ganz und wird gek\u00fcrzt."));
                      return wxID_CANCEL;
                  }));
}

TEST_F(PrintUiTest, ManyAddressesAreCheckedWhenAButtonIsPressed)
{
    // More rows than the dialog fits at once; the last has a long company.
    std::string csv = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;\r\n";
    // The number is padded to ten digits, so 1 becomes ARN0000000001. The three semicolons skip to
    // the company column, where row 3200 gets 120 letters W.
    for (int i = 1; i <= 3200; ++i)
        csv += "ARN" + std::string(10 - std::to_string(i).size(), '0') + std::to_string(i) +
               ";;;" + (i == 3200 ? std::string(120, 'W') : std::string("Firma")) + ";;Herr;Hans;N" +
               std::to_string(i) + ";\r\n";
    start(csv);
    const wxString pdf = dir.file("viele.pdf");
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      // 3200 addresses on 24 labels a page are 133.3 and so 134 pages. The page
                      // count needs no fitting and is shown at once; the number of shortened ones
                      // is left open.
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3200 Adressen, 134 Seiten. Ob Adressen gek\u00fcrzt "
                                         L"werden m\u00fcssen, wird vor dem Drucken gepr\u00fcft."));
                      // The first press fits the blocks and tells; the dialog stays.
                      wxCommandEvent ev(wxEVT_BUTTON, ID_PR_PDF);
                      // Sent by hand rather than returned from the lambda, because the dialog has
                      // to stay open for its new status to be read.
                      ev.SetEventObject(dlg->FindWindow(ID_PR_PDF));
                      dlg->GetEventHandler()->ProcessEvent(ev);
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3200 Adressen, 134 Seiten. 1 Adresse passt nicht ganz und "
                                         L"wird gek\u00fcrzt."));
                      // The second press finds the blocks already fitted and goes on to the file
                      // dialog.
                      return ID_PR_PDF;
                  }),
                  FileAnswer(pdf));
    EXPECT_EQ(pdfPages(pdf), "134");
}

TEST_F(PrintUiTest, PreviewShowsThePagesOfTheList)
{
    start();
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      pick(dlg, ID_PR_WHAT, 2);
                      EXPECT_EQ(dlg->status(), "3 Adressen, 1 Seite.");
                      // A list needs a column.
                      wxCheckListBox* cols = control<wxCheckListBox>(dlg, ID_PR_COLUMNS);
                      wxArrayInt checked;
                      // The checked entries are noted first, so that exactly these can be restored
                      // after the empty case.
                      cols->GetCheckedItems(checked);
                      for (int c : checked)
                          cols->Check(static_cast<unsigned>(c), false);
                      // Check() sends no event, so the dialog learns of the whole change through
                      // this one notice.
                      notify(dlg, ID_PR_COLUMNS, wxEVT_CHECKLISTBOX);
                      EXPECT_EQ(dlg->status(), wxString(L"Keine Spalten gew\u00e4hlt."));
                      // Without a column there is nothing to print, so the preview is locked until
                      // one is checked again.
                      EXPECT_FALSE(dlg->FindWindow(ID_PR_PREVIEW)->IsEnabled());
                      for (int c : checked)
                          cols->Check(static_cast<unsigned>(c), true);
                      notify(dlg, ID_PR_COLUMNS, wxEVT_CHECKLISTBOX);
                      EXPECT_TRUE(dlg->FindWindow(ID_PR_PREVIEW)->IsEnabled());
                      return ID_PR_PREVIEW;
                  }));
    // The preview is a top level window of its own and outlives the dialog, so it is looked for
    // among all the top level windows of the program.
    wxPreviewFrame* preview = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (wxPreviewFrame* p = dynamic_cast<wxPreviewFrame*>(w))
            preview = p;
    ASSERT_TRUE(preview) << "no preview window";
    EXPECT_TRUE(preview->IsShown());
    // The page is rendered when the preview is first painted; its number
    // shows in the status bar.
    ASSERT_TRUE(preview->GetStatusBar());
    // Painting happens in the event loop, so the test waits for up to 20 seconds instead of
    // reading the text at once.
    EXPECT_TRUE(rzWaitFor([&] { return !preview->GetStatusBar()->GetStatusText().empty(); }, 20.0));
    // Only the page number at the end is compared, whatever words the library puts before it.
    EXPECT_TRUE(preview->GetStatusBar()->GetStatusText().EndsWith(" 1"))
        << preview->GetStatusBar()->GetStatusText().utf8_string();
    // Closed here, before the fixture destroys the main window.
    rzDestroyFrame(preview);
}

TEST_F(PrintUiTest, ChoicesAreRemembered)
{
    start();
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      wxChoice* sheet = control<wxChoice>(dlg, ID_PR_SHEET);
                      // The own format is the last entry however many sheets the list offers, so
                      // its index is taken from the count.
                      pick(dlg, ID_PR_SHEET, static_cast<int>(sheet->GetCount()) - 1);
                      EXPECT_EQ(sheet->GetStringSelection(), "eigenes Format");
                      control<wxSpinCtrl>(dlg, ID_PR_COLS)->SetValue(2);
                      control<wxSpinCtrl>(dlg, ID_PR_ROWCOUNT)->SetValue(2);
                      // Two labels of 105.5 mm are 211 mm, one more than the 210 mm of an A4 page.
                      control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH)->SetValue(105.5);
                      // One notice is enough for the three values set above it, as the status that
                      // follows depends on the number of columns as well as on the width.
                      notify(dlg, ID_PR_WIDTH, wxEVT_SPINCTRLDOUBLE);
                      EXPECT_EQ(dlg->status(), "Die Etiketten passen so nicht auf ein A4-Blatt.");
                      EXPECT_FALSE(dlg->FindWindow(ID_PR_PREVIEW)->IsEnabled());
                      // Now 2 × 95.5 = 191 mm across and 2 × 130 = 260 mm down, which fits the
                      // page.
                      control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH)->SetValue(95.5);
                      control<wxSpinCtrlDouble>(dlg, ID_PR_HEIGHT)->SetValue(130.0);
                      notify(dlg, ID_PR_HEIGHT, wxEVT_SPINCTRLDOUBLE);
                      EXPECT_EQ(dlg->status(), "3 Adressen, 1 Seite.");
                      // Of the four places only the last is free, so the three addresses take
                      // places 4 to 6 and a second page is needed.
                      control<wxSpinCtrl>(dlg, ID_PR_START)->SetValue(4);
                      notify(dlg, ID_PR_START, wxEVT_SPINCTRL);
                      EXPECT_EQ(dlg->status(), "3 Adressen, 2 Seiten.");
                      pick(dlg, ID_PR_ENVELOPE, 2);
                      control<wxTextCtrl>(dlg, ID_PR_SENDER)->SetValue(L"Kaldor, Postfach 1, 12345 B\u00fchl");
                      wxCheckListBox* cols = control<wxCheckListBox>(dlg, ID_PR_COLUMNS);
                      // The entries stand in the order of the column constants, so an entry's
                      // index can be compared with them directly.
                      for (unsigned c = 0; c < cols->GetCount(); ++c)
                          cols->Check(c, c == COL_NAME || c == COL_ORT);
                      notify(dlg, ID_PR_COLUMNS, wxEVT_CHECKLISTBOX);
                      pick(dlg, ID_PR_ORIENT, 1);
                      return ID_PR_PDF;
                  }),
                  FileAnswer(wxString()));
    // Numbers are stored with a decimal point, unlike the comma shown in the dialog. The first
    // four are the columns, rows, width and height set above; the other four were not touched by
    // this test.
    EXPECT_EQ(aqF->conf->aqReadPrint("custom"), "2;2;95.5;130;0;4.5;0;0");
    // The columns are stored as numbers counted from 0: 7 is the name and 11 the town.
    EXPECT_EQ(aqF->conf->aqReadPrint("columns"), "7,11");

    // A second dialog on the same window has to open with what the first one left, without any
    // choice being made.
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_WHAT)->GetSelection(), 0);
                      EXPECT_EQ(control<wxChoice>(dlg, ID_PR_SHEET)->GetStringSelection(), "eigenes Format");
                      EXPECT_EQ(control<wxSpinCtrl>(dlg, ID_PR_COLS)->GetValue(), 2);
                      EXPECT_EQ(control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH)->GetValue(), 95.5);
                      EXPECT_EQ(control<wxChoice>(dlg, ID_PR_ENVELOPE)->GetSelection(), 2);
                      EXPECT_EQ(control<wxTextCtrl>(dlg, ID_PR_SENDER)->GetValue(),
                                wxString(L"Kaldor, Postfach 1, 12345 B\u00fchl"));
                      // The controls and the options built from them are checked apart, as a value
                      // might be shown but not carried into the print job.
                      const aqPrOptions o = dlg->options();
                      EXPECT_EQ(o.columns, (std::vector<int>{COL_NAME, COL_ORT}));
                      EXPECT_TRUE(o.landscape);
                      // Two columns by two rows, so both counts came back.
                      EXPECT_EQ(o.sheet.perPage(), 4);
                      return wxID_CANCEL;
                  }));
}


// While a search narrows the list and a column's sort orders it, labels and
// the address list print the rows shown, in the order shown: "alle" every
// shown row, "ausgewählte" the selected and "markierte" the checked ones
// among them; a checked row that the search hides is left out.
TEST_F(PrintUiTest, NarrowedAndSortedListPrintsTheShownRowsInTheirOrder)
{
    start(kTowns);
    search("bonn");
    clickHeader(COL_NAME);
    // These two checks make sure that search and sort have taken effect; sorted by name the four
    // are Brandt, Engel, Mertens and Zorn.
    ASSERT_EQ(list()->GetItemCount(), 4);
    ASSERT_EQ(list()->GetItemText(0, COL_NAME), "Brandt");
    // Checked and selected rows overlap only in Zorn, so mixing up the two choices would show in
    // the printed names.
    for (const char* name : {"Mertens", "Zorn"})
        list()->CheckItem(itemOf(name), true);
    list()->Select(itemOf("Zorn"));
    list()->Select(itemOf("Brandt"));
    // The search has to be lifted for a moment, since Adam lives in Köln and is not in the
    // narrowed list.
    search("");
    list()->CheckItem(itemOf("Adam"), true);   // checked, but hidden by the search
    search("bonn");
    ASSERT_EQ(list()->GetItemCount(), 4);

    struct Case
    {
        int which;   // "markierte", "ausgewählte", "alle"
        // Expected in the order shown. In the file Zorn comes first of the four, so printing in
        // file order would fail in each of the three cases.
        std::vector<std::string> names;
        const char* status;
    } cases[] = {
        {0, {"Mertens", "Zorn"}, "2 Adressen, 1 Seite."},
        {1, {"Brandt", "Zorn"}, "2 Adressen, 1 Seite."},
        {2, {"Brandt", "Engel", "Mertens", "Zorn"}, "4 Adressen, 1 Seite."},
    };
    for (int kind : {PR_LABELS, PR_LIST})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", rows " + std::to_string(c.which));
            const wxString pdf = dir.file(wxString::Format("druck-%d-%d.pdf", kind, c.which));
            // Replaced inside the dialog by the sheet really used, because labelOrder() needs its
            // geometry to tell which label a word is on.
            aqLabelSheet sheet = stLabSheets[0];
            wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([&](aqPrDia* dlg) {
                              // Holds on each pass, also after one that printed "alle": the choice
                              // of rows is made anew on opening and not remembered.
                              EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_ROWS)->GetStringSelection(),
                                        "markierte");
                              pick(dlg, ID_PR_WHAT, kind);
                              pick(dlg, ID_PR_ROWS, c.which);
                              EXPECT_EQ(dlg->status(), c.status);
                              sheet = dlg->options().sheet;
                              return ID_PR_PDF;
                          }),
                          FileAnswer(pdf));
            ASSERT_TRUE(wxFileExists(pdf));
            // Labels are read across and then down, list rows only from top to bottom, so each
            // kind has its own reader.
            const std::vector<std::string> printed =
                kind == PR_LABELS ? labelOrder(pdf, sheet, kTownNames) : listOrder(pdf, kTownNames);
            EXPECT_EQ(printed, c.names);
        }
}

// The dialog opens on "markierte" only when a row the list shows is
// checked; a checked row that a search hides does not count.
TEST_F(PrintUiTest, OpensOnCheckedOnlyWhenAShownRowIsChecked)
{
    start(kTowns);
    list()->CheckItem(itemOf("Adam"), true);
    search("bonn");
    // Opens the dialog, compares what it starts with and cancels, so that nothing is printed
    // between the steps.
    auto opensOn = [&](const wxString& rows, const wxString& status) {
        wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([&](aqPrDia* dlg) {
                          EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_ROWS)->GetStringSelection(), rows);
                          EXPECT_EQ(dlg->status(), status);
                          return wxID_CANCEL;
                      }));
    };
    // Adam is checked but not in Bonn, so no shown row is checked and the dialog falls back to all
    // four.
    opensOn("alle", "4 Adressen, 1 Seite.");
    search(L"k\u00f6ln");
    // Köln has Adam and Kaiser, and only Adam is checked, hence one address.
    opensOn("markierte", "1 Adresse, 1 Seite.");
    search("");
    opensOn("markierte", "1 Adresse, 1 Seite.");
    // an undo of a step that did not touch the checked row keeps its mark
    list()->Select(itemOf("Adam") == 0 ? 1 : 0);
    // The row selected for deletion is one other than Adam's, whichever position he has.
    rzClickButton(frame, ID_DELETE);
    ASSERT_TRUE(frame->undo->undo(aqF->file->prefixLen()));
    opensOn("markierte", "1 Adresse, 1 Seite.");
    list()->CheckItem(itemOf("Adam"), false);
    // Eight addresses again, so the undo did bring the deleted row back.
    opensOn("alle", "8 Adressen, 1 Seite.");
}

// The sizes of a label sheet show with a decimal comma and no trailing
// zeros, as the sheets' names write them; a size typed with a comma (or a
// point) is read as meant.
TEST_F(PrintUiTest, SizesShowAndTakeADecimalComma)
{
    start();
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([&](aqPrDia* dlg) {
                      // The texts are read and not the values, because the decimal comma exists
                      // only in what is shown.
                      auto texts = [&] {
                          std::vector<std::string> out;
                          // Relies on the six size fields having consecutive ids in the order
                          // width, height, left, top and the two gaps.
                          for (int id = ID_PR_WIDTH; id <= ID_PR_GAPY; ++id)
                              out.push_back(control<wxSpinCtrlDouble>(dlg, id)->GetTextValue().utf8_string());
                          return out;
                      };
                      pick(dlg, ID_PR_SHEET, 1);   // 3 × 7 of 70 × 42,3 mm
                      // The top margin is what seven rows leave over, halved: 297 - 7 × 42.3 =
                      // 0.9, so 0.45 mm.
                      EXPECT_EQ(texts(), (std::vector<std::string>{"70", "42,3", "0", "0,45", "0", "0"}));
                      pick(dlg, ID_PR_SHEET, 4);   // 2 × 7 of 99,1 × 38,1 mm
                      // Across, 2 × 99.1 + 2.5 = 200.7 leaves 9.3 mm and a left margin of 4.65.
                      // Down, 7 × 38.1 = 266.7 leaves 30.3 mm and a top margin of 15.15.
                      EXPECT_EQ(texts(), (std::vector<std::string>{"99,1", "38,1", "4,65", "15,15", "2,5", "0"}));

                      wxChoice* sheet = control<wxChoice>(dlg, ID_PR_SHEET);
                      // Changes to the own format before sizes are typed.
                      pick(dlg, ID_PR_SHEET, static_cast<int>(sheet->GetCount()) - 1);
                      wxSpinCtrlDouble* width = control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH);
                      wxSpinCtrlDouble* top = control<wxSpinCtrlDouble>(dlg, ID_PR_TOP);
                      typeInto(dlg, ID_PR_WIDTH, "95,5");
                      EXPECT_EQ(width->GetValue(), 95.5);
                      typeInto(dlg, ID_PR_TOP, "12.25");
                      EXPECT_EQ(top->GetValue(), 12.25);
                      typeInto(dlg, ID_PR_TOP, "zwei");   // no number: the value stays
                      EXPECT_EQ(top->GetValue(), 12.25);
                      // The refused word is replaced by the old value, which is written with a
                      // comma although it was typed with a point.
                      EXPECT_EQ(top->GetTextValue(), "12,25");
                      notify(dlg, ID_PR_WIDTH, wxEVT_SPINCTRLDOUBLE);
                      // The typed sizes must also reach the options from which the job is made.
                      EXPECT_EQ(dlg->options().sheet.width, 95.5);
                      EXPECT_EQ(dlg->options().sheet.top, 12.25);
                      // Setting a value from the program goes through the same formatting as
                      // typing.
                      width->SetValue(104.05);
                      EXPECT_EQ(width->GetTextValue(), "104,05");
                      return wxID_CANCEL;
                  }));
}

// The address list tells, as labels do, when a cell cannot hold its text
// even wrapped; long numbers and e-mail addresses that wrap need no word.
TEST_F(PrintUiTest, ListTellsOfCellsThatCannotHoldTheirText)
{
    // The first address has a long e-mail address and telephone number that wrap; the second has
    // 300 letters before the "@", too many for a cell even when wrapped.
    start("Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
          "E-Mail;Telefon;\r\n"
          "ARN0000000001;;;;;Herr;Hans;Meier;;;;D\xc3\xbcsseldorf;;"
          "info@baeckerei-schmidt-und-soehne-duesseldorf.de;0211 5491234567-89;\r\n"
          "ARN0000000002;;;;;Frau;Eva;Berg;;;;Ulm;;" + std::string(300, 'e') + "@example.com;;\r\n");
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([&](aqPrDia* dlg) {
                      pick(dlg, ID_PR_WHAT, PR_LIST);
                      // Two addresses but only one told of, so the wrapped cells of the first are
                      // not counted.
                      EXPECT_EQ(dlg->status(),
                                wxString(L"2 Adressen, 1 Seite. 1 Adresse passt nicht ganz und wird gek\u00fcrzt."));
                      // The selection is changed in the main list while the dialog is open, and
                      // the choice made next has to use it.
                      list()->Select(0);
                      pick(dlg, ID_PR_ROWS, 1);
                      // With the first address alone the sentence about shortening is gone, which
                      // confirms that its long cells fit.
                      EXPECT_EQ(dlg->status(), "1 Adresse, 1 Seite.");
                      return wxID_CANCEL;
                  }));
}
