// "Datei → Serienbrief..." on the real main window: the dialog is answered
// through wxTEST_DIALOG like a user would, and the PDF it writes, the page
// picture and the kept letter are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/grid.h>
#include <wx/print.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "support/rzAnswer.h"
#include "support/rzFileAnswer.h"
#include "support/rzTest.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/print/aqLtDia.h"
#include "ui/print/aqPrDia.h"

namespace
{
// In file order: Zorn (Herr), Adam (Frau), Mertens (Herr Dr.), Roth (Mx),
// Weber AG (a firm alone).
const std::string kBook =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;\r\n"
    "ARN0000000001;;;;;Herr;Anton;Zorn;Poststr.;1;53111;Bonn;\r\n"
    "ARN0000000002;;;;;Frau;Berta;Adam;Domstr.;2;50667;K\xc3\xb6ln;\r\n"
    "ARN0000000003;;;;;Herr Dr.;Carl;Mertens;Markt;3;53113;Bonn;\r\n"
    "ARN0000000004;;;;;Mx;Kim;Roth;Ring;4;89073;Ulm;\r\n"
    "ARN0000000005;;;Weber AG;;;;;Am Hof;5;53117;Bonn;\r\n";

using LetterAnswer = RzAnswer<aqLtDia>;
using PrintAnswer = RzAnswer<aqPrDia>;

// FindWindow searches the children at every depth. The result is null when the id is missing or
// belongs to another control type; EXPECT_TRUE then records the failure without leaving the
// function, as ASSERT_TRUE can only be used where nothing is returned.
template <class T>
T* control(wxWindow* dlg, int id)
{
    T* c = dynamic_cast<T*>(dlg->FindWindow(id));
    EXPECT_TRUE(c) << "no control " << id;
    return c;
}

// SetSelection changes the radio box without sending an event, so the event a click would cause is
// built and processed here. Without it the dialog would show row choice `n` but would not hear of
// it.
void pickRows(aqLtDia* dlg, int n)
{
    wxRadioBox* r = control<wxRadioBox>(dlg, ID_LT_ROWS);
    r->SetSelection(n);
    wxCommandEvent ev(wxEVT_RADIOBOX, ID_LT_ROWS);
    ev.SetInt(n);
    ev.SetEventObject(r);
    dlg->GetEventHandler()->ProcessEvent(ev);
}

// ProcessEvent runs the handler before it returns, so a caller may check the outcome of the button
// on the next line.
void press(wxWindow* dlg, int id)
{
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(dlg->FindWindow(id));
    dlg->GetEventHandler()->ProcessEvent(ev);
}

// The "-" makes pdftotext write to standard output, which wxExecute gathers line by line without
// the line ends. They are put back because salutations() relies on them to stop a match.
std::string pdfText(const wxString& pdf)
{
    wxArrayString out, err;
    EXPECT_EQ(wxExecute("pdftotext \"" + pdf + "\" -", out, err, wxEXEC_SYNC | wxEXEC_NODISABLE), 0);
    std::string s;
    for (const wxString& l : out)
        s += l.utf8_string() + "\n";
    return s;
}

// The salutations of `pdf` in the order of its pages.
std::vector<std::string> salutations(const wxString& pdf)
{
    std::vector<std::string> out;
    // Group 1 leaves out the closing comma: "Sehr geehrter Herr Zorn," gives "Sehr geehrter Herr
    // Zorn". "Liebe" also covers "Lieber", since the rest of the line is taken up to its last
    // comma.
    static const std::regex line(R"re((Sehr geehrte[^\n]*|Liebe[^\n]*|Guten Tag[^\n]*|Hallo[^\n]*),)re");
    const std::string text = pdfText(pdf);
    // The iterator points into `text`, so the string has to be a named variable that outlives the
    // loop.
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

class LetterUiTest : public RzTest
{
protected:
    // The main window goes first: a derived destructor's body runs before the members of RzTest
    // are destroyed.
    ~LetterUiTest() override { rzDestroyFrame(frame); }

    // The address file is named before the window opens, so the list is already filled when a test
    // touches its rows. `csv` replaces the standard five addresses where a test needs others.
    void start(const std::string& csv = kBook)
    {
        makeContext();
        file()->setFile(writeFile("kunden.csv", csv));
        frame = aqOpenMainWindow(false, true);
    }

    aqList* list() { return frame->panel->listPanel->list; }

    aqFrame* frame = nullptr;
};
} // namespace

TEST_F(LetterUiTest, CheckedSelectedAndAllRowsGetALetterEachInTheListsOrder)
{
    start();
    // Row 2 is checked before row 0, yet Zorn (row 0) is expected before Mertens (row 2): the
    // letters follow the list and not the order of the clicks.
    list()->CheckItem(2, true);
    list()->CheckItem(0, true);
    // The selected row is not one of the checked ones, so a mix-up of the two choices would show
    // in the salutations.
    list()->Select(1);
    struct Case
    {
        // Index in the row choice: 0 takes the checked rows, 1 the selected ones, 2 the whole
        // list.
        int which;
        const char* status;
        // A town of at least one chosen address, expected where the letter text has its place
        // holder. Ulm occurs only in Roth's row, so case 2 shows that a later letter gets its own
        // value.
        const char* town;
        std::vector<std::string> salutes;
    } cases[] = {
        {0, "2 Briefe.", "Bonn", {"Sehr geehrter Herr Zorn", "Sehr geehrter Herr Dr. Mertens"}},
        {1, "1 Brief.", "K\xc3\xb6ln", {"Sehr geehrte Frau Adam"}},
        {2, "5 Briefe. 1 Adresse ohne bekannte Anrede: Roth neutral angeredet.", "Ulm",
         {"Sehr geehrter Herr Zorn", "Sehr geehrte Frau Adam", "Sehr geehrter Herr Dr. Mertens",
          "Guten Tag Mx Kim Roth", "Sehr geehrte Damen und Herren"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.which);
        // Each case writes its own file, so a PDF left by the case before cannot satisfy the check
        // for existence.
        const wxString pdf = dir.file(wxString::Format("briefe%d.pdf", c.which));
        FileSeen offered;
        // Two dialogs come up in turn, and the answers stand in that order: first the letter
        // dialog, then the file dialog that asks where the PDF goes.
        wxTEST_DIALOG(rzMenu(frame, ID_LETTERS), LetterAnswer([&](aqLtDia* dlg) {
                          EXPECT_EQ(dlg->GetTitle(), "Serienbrief");
                          EXPECT_EQ(control<wxRadioBox>(dlg, ID_LT_ROWS)->GetStringSelection(), "markierte");
                          EXPECT_EQ(control<wxRadioBox>(dlg, ID_LT_FORM)->GetStringSelection(), "Form B");
                          pickRows(dlg, c.which);
                          EXPECT_EQ(dlg->status(), c.status);
                          // Unlike the radio box, a text control reports SetValue itself with a
                          // text event, so none is sent by hand.
                          control<wxTextCtrl>(dlg, ID_LT_BODY)->SetValue(L"Frohes Fest in \u00abOrt\u00bb!");
                          return ID_PR_PDF;
                      }),
                      FileAnswer(pdf, &offered));
        EXPECT_EQ(offered.filename, "Serienbrief.pdf");
        ASSERT_TRUE(wxFileExists(pdf));
        EXPECT_EQ(salutations(pdf), c.salutes);
        EXPECT_NE(pdfText(pdf).find(std::string("Frohes Fest in ") + c.town + "!"), std::string::npos)
            << c.which;
    }
}

TEST_F(LetterUiTest, InformalFormAndAnOwnWordInTheTableAreKept)
{
    start();
    const wxString pdf = dir.file("du.pdf");
    wxTEST_DIALOG(rzMenu(frame, ID_LETTERS), LetterAnswer([](aqLtDia* dlg) {
                      // Nothing is checked or selected in this test, so the dialog starts with all
                      // rows.
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_LT_ROWS)->GetStringSelection(), "alle");
                      wxCheckBox* informal = control<wxCheckBox>(dlg, ID_LT_INFORMAL);
                      informal->SetValue(true);
                      // SetValue on a check box sends no event either, so the click is reported by
                      // hand.
                      wxCommandEvent ev(wxEVT_CHECKBOX, ID_LT_INFORMAL);
                      ev.SetEventObject(informal);
                      ev.SetInt(1);
                      dlg->GetEventHandler()->ProcessEvent(ev);
                      // A word for Roth: "Mx" greeted "Hallo" both ways.
                      wxGrid* rules = control<wxGrid>(dlg, ID_LT_SALUTES);
                      // The button appends an empty rule, which makes the last grid row the one to
                      // fill in.
                      press(dlg, ID_LT_ADDRULE);
                      const int r = rules->GetNumberRows() - 1;
                      rules->SetCellValue(r, 0, "Mx");
                      rules->SetCellValue(r, 1, "Guten Tag");
                      rules->SetCellValue(r, 2, "Hallo");
                      // SetCellValue raises no change event. One is sent after all three cells are
                      // filled, so the dialog reads the finished rule: word, formal greeting,
                      // informal greeting.
                      wxGridEvent ge(ID_LT_SALUTES, wxEVT_GRID_CELL_CHANGED, rules, r, 0);
                      rules->GetEventHandler()->ProcessEvent(ge);
                      // With "Mx" known, the remark about an address without a known salutation is
                      // gone.
                      EXPECT_EQ(dlg->status(), "5 Briefe.");
                      control<wxTextCtrl>(dlg, ID_LT_SUBJECT)->SetValue("Einladung");
                      control<wxTextCtrl>(dlg, ID_LT_PLACE)->SetValue("Bonn");
                      control<wxTextCtrl>(dlg, ID_LT_NAME)->SetValue("Laden am Markt");
                      return ID_PR_PDF;
                  }),
                  FileAnswer(pdf));
    // The informal form uses the first name and drops the title, so "Herr Dr." Carl Mertens
    // becomes "Lieber Carl". The firm has no person to greet and keeps the formal line.
    EXPECT_EQ(salutations(pdf), (std::vector<std::string>{"Lieber Anton", "Liebe Berta", "Lieber Carl",
                                                          "Hallo Kim", "Sehr geehrte Damen und Herren"}));
    // The comma tells the sender's place line from the towns in the addresses, which have none in
    // the data.
    EXPECT_NE(pdfText(pdf).find("Bonn, "), std::string::npos);

    // Next time the letter and the table are as they were.
    wxTEST_DIALOG(rzMenu(frame, ID_LETTERS), LetterAnswer([](aqLtDia* dlg) {
                      EXPECT_TRUE(control<wxCheckBox>(dlg, ID_LT_INFORMAL)->GetValue());
                      EXPECT_EQ(control<wxTextCtrl>(dlg, ID_LT_SUBJECT)->GetValue(), "Einladung");
                      EXPECT_EQ(control<wxTextCtrl>(dlg, ID_LT_NAME)->GetValue(), "Laden am Markt");
                      EXPECT_EQ(dlg->status(), "5 Briefe.");
                      const aqLetterDoc d = dlg->doc();
                      // The added rule is still the last one.
                      EXPECT_EQ(d.salutations.back().word, "Mx");
                      return wxID_CANCEL;
                  }));
    // Another address file has its own letter; the sender stays.
    file()->setFile(writeFile("andere.csv", kBook));
    // aqLetters is called directly with the new path. The list still holds the rows of the first
    // file, so only the path can account for the different letter.
    wxTEST_DIALOG(aqLetters(frame, *list(), file()->path(), aqF->conf), LetterAnswer([](aqLtDia* dlg) {
                      EXPECT_FALSE(control<wxCheckBox>(dlg, ID_LT_INFORMAL)->GetValue());
                      EXPECT_EQ(control<wxTextCtrl>(dlg, ID_LT_SUBJECT)->GetValue(), "");
                      EXPECT_EQ(control<wxTextCtrl>(dlg, ID_LT_NAME)->GetValue(), "Laden am Markt");
                      return wxID_CANCEL;
                  }));
}

TEST_F(LetterUiTest, PicturePreviewShowsTheLetterToAnyOneAddress)
{
    start();
    wxTEST_DIALOG(rzMenu(frame, ID_LETTERS), LetterAnswer([](aqLtDia* dlg) {
                      // Gives the first line on page one that ends in a comma, which is the
                      // salutation, or an empty string, which fails the comparison. The picture's
                      // job holds a single letter although five addresses are chosen.
                      auto salute = [&] {
                          const std::shared_ptr<const aqPrJob> j = dlg->view()->shown();
                          EXPECT_TRUE(j);
                          if (!j)
                              return std::string();
                          EXPECT_EQ(j->count(), 1u);
                          const aqLetterLayout layout = j->letter(0);
                          for (const aqLtLine& l : layout.pages[0].lines)
                              if (l.text.EndsWith(","))
                                  return l.text.utf8_string();
                          return std::string();
                      };
                      EXPECT_EQ(salute(), "Sehr geehrter Herr Zorn,");
                      wxSpinCtrl* which = control<wxSpinCtrl>(dlg, ID_LT_WHICH);
                      // The field counts addresses from 1, so the value 4 below means list row 3,
                      // Roth.
                      EXPECT_EQ(which->GetMax(), 5);
                      which->SetValue(4);
                      wxSpinEvent ev(wxEVT_SPINCTRL, ID_LT_WHICH);
                      ev.SetPosition(4);
                      ev.SetEventObject(which);
                      dlg->GetEventHandler()->ProcessEvent(ev);
                      EXPECT_EQ(salute(), "Guten Tag Mx Kim Roth,");
                      // The picture follows the text.
                      control<wxTextCtrl>(dlg, ID_LT_SUBJECT)->SetValue("Neu in Ulm");
                      // The subject must appear as a line of its own and in bold; the same words
                      // in plain type would not count.
                      bool subject = false;
                      const aqLetterLayout layout = dlg->view()->shown()->letter(0);
                      for (const aqLtLine& l : layout.pages[0].lines)
                          subject = subject || (l.text == "Neu in Ulm" && l.bold);
                      EXPECT_TRUE(subject);
                      // Update paints at once, so the drawing code runs while the dialog is still
                      // open.
                      dlg->view()->Update();
                      return ID_PR_PREVIEW;
                  }));
    // The preview window stays open after the dialog has ended and no pointer to it is handed
    // back, so it is looked up among the top-level windows.
    wxPreviewFrame* preview = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (wxPreviewFrame* p = dynamic_cast<wxPreviewFrame*>(w))
            preview = p;
    ASSERT_TRUE(preview) << "no preview window";
    EXPECT_TRUE(preview->IsShown());
    rzDestroyFrame(preview);
}

TEST_F(LetterUiTest, PrintDialogLeadsToTheLetterOnItsRows)
{
    start();
    list()->Select(3);
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      wxRadioBox* rows = control<wxRadioBox>(dlg, ID_PR_ROWS);
                      // No event is sent here: the print dialog's choice has to reach the letter
                      // dialog from the state of the control alone.
                      rows->SetSelection(1);
                      return ID_PR_LETTER;
                  }),
                  LetterAnswer([](aqLtDia* dlg) {
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_LT_ROWS)->GetStringSelection(),
                                L"ausgew\u00e4hlte");
                      // Rows are counted from 0 in the list, so 3 is the selected Roth.
                      EXPECT_EQ(dlg->rows(), std::vector<size_t>{3});
                      return wxID_CANCEL;
                  }));
}

TEST_F(LetterUiTest, ShortenedAddressIsToldBeforePrinting)
{
    // Only the first firm name is too long for the address field; "Kurz AG" fits, hence one
    // shortened address out of two letters.
    start("Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;\r\n"
          "ARN0000000001;;;Internationale Gesellschaft zur Erforschung sehr langer Firmennamen "
          "und ihrer Wirkung auf Fensterbriefumschl\xc3\xa4ge mbH;;Herr;Hans;Meier;\r\n"
          "ARN0000000002;;;Kurz AG;;Herr;Uwe;Kurz;\r\n");
    const wxString pdf = dir.file("gekuerzt.pdf");
    wxTEST_DIALOG(rzMenu(frame, ID_LETTERS), LetterAnswer([](aqLtDia* dlg) {
                      EXPECT_EQ(dlg->status(), "2 Briefe.");
                      // The first press only reports the shortening and leaves the dialog open,
                      // with the page count now in the status. The answer returned below then goes
                      // ahead with the PDF.
                      press(dlg, ID_PR_PDF);
                      EXPECT_EQ(dlg->status(),
                                wxString(L"2 Briefe, 2 Seiten. 1 Adresse passt nicht ganz ins "
                                         L"Anschriftfeld und wird gek\u00fcrzt."));
                      return ID_PR_PDF;
                  }),
                  FileAnswer(pdf));
    // A shortened address is a notice and does not keep the file from being written.
    EXPECT_TRUE(wxFileExists(pdf));
}
