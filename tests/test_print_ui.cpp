// "Datei → Drucken..." on the real main window: the dialog "Drucken" is
// answered through wxTEST_DIALOG like a user would, and what its buttons
// lead to (the preview window, the PDF file, the stored choices) is checked.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"
#include "support/rzTest.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/print/aqPrDia.h"

namespace
{
const std::string kSample =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"
    "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;;\r\n"
    "ARN0000000002;;Lieferant;;;Frau;Erika;Schmidt;Ring;3;80331;M\xc3\xbcnchen;;;;;;;;;\r\n"
    "ARN0000000003;;Firma;Weber AG;;Herr;J\xc3\xb6rg;Weber;Ringweg;7;50667;K\xc3\xb6ln;;;;;;;;;\r\n";

// Answers the dialog "Drucken": `act` sets its controls as a user would
// and returns the button pressed.
class PrintAnswer : public wxExpectModalBase<aqPrDia, PrintAnswer>
{
public:
    explicit PrintAnswer(std::function<int(aqPrDia*)> act) : act(act) {}

protected:
    int OnInvoked(aqPrDia* dlg) const override { return act(dlg); }

private:
    std::function<int(aqPrDia*)> act;
};

// Answers the file chooser with `path`, or cancels it when empty.
class FileAnswer : public wxExpectModalBase<wxFileDialog, FileAnswer>
{
public:
    explicit FileAnswer(const wxString& path, wxString* name = nullptr) : path(path), name(name) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        if (name)
            *name = dlg->GetFilename();
        if (path.empty())
            return wxID_CANCEL;
        dlg->SetPath(path);
        EXPECT_TRUE(rzWaitFor([&] { return dlg->GetPath() == path; }, 5.0));
        return wxID_OK;
    }

private:
    wxString path;
    wxString* name;
};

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
    wxWindow* w = dlg->FindWindow(id);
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

// Tells the dialog that control `id` changed, as the control itself does
// when a user changes it.
void notify(aqPrDia* dlg, int id, wxEventType type)
{
    wxCommandEvent ev(type, id);
    ev.SetEventObject(dlg->FindWindow(id));
    dlg->GetEventHandler()->ProcessEvent(ev);
}

std::string pdfText(const wxString& pdf)
{
    wxArrayString out, err;
    EXPECT_EQ(wxExecute("pdftotext \"" + pdf + "\" -", out, err, wxEXEC_SYNC | wxEXEC_NODISABLE), 0);
    std::string s;
    for (const wxString& l : out)
        s += l.utf8_string() + "\n";
    return s;
}

std::string pdfPages(const wxString& pdf)
{
    wxArrayString out, err;
    wxExecute("pdfinfo \"" + pdf + "\"", out, err, wxEXEC_SYNC | wxEXEC_NODISABLE);
    for (const wxString& l : out)
        if (l.StartsWith("Pages:"))
            return l.Mid(6).Trim(false).utf8_string();
    return std::string();
}

class PrintUiTest : public RzTest
{
protected:
    ~PrintUiTest() override
    {
        rzDestroyFrame(frame);
    }

    void start(const std::string& csv = kSample)
    {
        makeContext();
        file()->setFile(writeFile("adressen.csv", csv));
        file()->setNextNumber(4);
        frame = aqOpenMainWindow(false, true);
    }

    aqList* list() { return frame->panel->listPanel->list; }

    void check(size_t row)
    {
        list()->CheckItem(static_cast<long>(row), true);
    }

    aqFrame* frame = nullptr;
};
} // namespace

TEST_F(PrintUiTest, MenuItemWithCtrlP)
{
    start();
    wxMenuItem* item = frame->menuBar->FindItem(ID_PRINT);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetItemLabelText(), "Drucken...");
    EXPECT_TRUE(item->GetItemLabel().EndsWith("\tCtrl+P")) << item->GetItemLabel().utf8_string();
}

TEST_F(PrintUiTest, CheckedRowsOpenOnLabelsAndPdfHoldsJustThem)
{
    start();
    check(0);
    check(2);
    const wxString pdf = dir.file("etiketten.pdf");
    wxString offered;
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT),
                  PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(dlg->GetTitle(), "Drucken");
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_WHAT)->GetStringSelection(), "Etiketten");
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_ROWS)->GetStringSelection(), "markierte");
                      EXPECT_EQ(dlg->status(), "2 Adressen, 1 Seite.");
                      return ID_PR_PDF;
                  }),
                  FileAnswer(pdf, &offered));
    EXPECT_EQ(offered, "Etiketten.pdf");
    ASSERT_TRUE(wxFileExists(pdf));
    EXPECT_EQ(pdfPages(pdf), "1");
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Herr Hans M\xc3\xbcller"), std::string::npos) << text;
    EXPECT_NE(text.find("Weber AG"), std::string::npos) << text;
    EXPECT_EQ(text.find("Schmidt"), std::string::npos) << text;
}

TEST_F(PrintUiTest, WithoutCheckedRowsAllAndSelectedRows)
{
    start();
    list()->Select(1);
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_ROWS)->GetStringSelection(), "alle");
                      EXPECT_EQ(dlg->status(), "3 Adressen, 1 Seite.");
                      pick(dlg, ID_PR_ROWS, 1);
                      EXPECT_EQ(dlg->rows(), std::vector<size_t>{1});
                      EXPECT_EQ(dlg->status(), "1 Adresse, 1 Seite.");
                      pick(dlg, ID_PR_ROWS, 0);
                      EXPECT_EQ(dlg->status(), L"Keine Adressen gew\u00e4hlt.");
                      EXPECT_FALSE(dlg->FindWindow(ID_PR_PDF)->IsEnabled());
                      return wxID_CANCEL;
                  }));
}

TEST_F(PrintUiTest, ShortenedAddressesAreToldBeforePrinting)
{
    start("Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;\r\n"
          "ARN0000000001;;;Internationale Gesellschaft zur Erforschung sehr langer Firmennamen "
          "und ihrer Wirkung auf Etiketten mbH;;Herr;Hans;Meier;\r\n"
          "ARN0000000002;;;Gesellschaft mit einem ebenso unm\xc3\xb6glich langen Namen f\xc3\xbcr "
          "ein Etikett von drei\xc3\x9fig Millimetern;;Frau;Eva;Berg;\r\n"
          "ARN0000000003;;;Kurz AG;;Herr;Uwe;Kurz;\r\n");
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3 Adressen, 1 Seite. 2 Adressen passen nicht ganz und werden gek\u00fcrzt."));
                      pick(dlg, ID_PR_ROWS, 1);   // none selected
                      pick(dlg, ID_PR_ROWS, 2);
                      // An envelope has room for both names.
                      pick(dlg, ID_PR_WHAT, 1);
                      EXPECT_EQ(dlg->status(), "3 Adressen, 3 Seiten.");
                      pick(dlg, ID_PR_WHAT, 0);
                      pick(dlg, ID_PR_SHEET, 2);   // 105 mm wide
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3 Adressen, 1 Seite. 1 Adresse passt nicht ganz und wird gek\u00fcrzt."));
                      return wxID_CANCEL;
                  }));
}

TEST_F(PrintUiTest, ManyAddressesAreCheckedWhenAButtonIsPressed)
{
    // More rows than the dialog fits at once; the last has a long company.
    std::string csv = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;\r\n";
    for (int i = 1; i <= 3200; ++i)
        csv += "ARN" + std::string(10 - std::to_string(i).size(), '0') + std::to_string(i) +
               ";;;" + (i == 3200 ? std::string(120, 'W') : std::string("Firma")) + ";;Herr;Hans;N" +
               std::to_string(i) + ";\r\n";
    start(csv);
    const wxString pdf = dir.file("viele.pdf");
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3200 Adressen, 134 Seiten. Ob Adressen gek\u00fcrzt "
                                         L"werden m\u00fcssen, wird vor dem Drucken gepr\u00fcft."));
                      // The first press fits the blocks and tells; the dialog stays.
                      wxCommandEvent ev(wxEVT_BUTTON, ID_PR_PDF);
                      ev.SetEventObject(dlg->FindWindow(ID_PR_PDF));
                      dlg->GetEventHandler()->ProcessEvent(ev);
                      EXPECT_EQ(dlg->status(),
                                wxString(L"3200 Adressen, 134 Seiten. 1 Adresse passt nicht ganz und "
                                         L"wird gek\u00fcrzt."));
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
                      cols->GetCheckedItems(checked);
                      for (int c : checked)
                          cols->Check(static_cast<unsigned>(c), false);
                      notify(dlg, ID_PR_COLUMNS, wxEVT_CHECKLISTBOX);
                      EXPECT_EQ(dlg->status(), wxString(L"Keine Spalten gew\u00e4hlt."));
                      EXPECT_FALSE(dlg->FindWindow(ID_PR_PREVIEW)->IsEnabled());
                      for (int c : checked)
                          cols->Check(static_cast<unsigned>(c), true);
                      notify(dlg, ID_PR_COLUMNS, wxEVT_CHECKLISTBOX);
                      EXPECT_TRUE(dlg->FindWindow(ID_PR_PREVIEW)->IsEnabled());
                      return ID_PR_PREVIEW;
                  }));
    wxPreviewFrame* preview = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (wxPreviewFrame* p = dynamic_cast<wxPreviewFrame*>(w))
            preview = p;
    ASSERT_TRUE(preview) << "no preview window";
    EXPECT_TRUE(preview->IsShown());
    // The page is rendered when the preview is first painted; its number
    // shows in the status bar.
    ASSERT_TRUE(preview->GetStatusBar());
    EXPECT_TRUE(rzWaitFor([&] { return !preview->GetStatusBar()->GetStatusText().empty(); }, 20.0));
    EXPECT_TRUE(preview->GetStatusBar()->GetStatusText().EndsWith(" 1"))
        << preview->GetStatusBar()->GetStatusText().utf8_string();
    rzDestroyFrame(preview);
}

TEST_F(PrintUiTest, ChoicesAreRemembered)
{
    start();
    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      wxChoice* sheet = control<wxChoice>(dlg, ID_PR_SHEET);
                      pick(dlg, ID_PR_SHEET, static_cast<int>(sheet->GetCount()) - 1);
                      EXPECT_EQ(sheet->GetStringSelection(), "eigenes Format");
                      control<wxSpinCtrl>(dlg, ID_PR_COLS)->SetValue(2);
                      control<wxSpinCtrl>(dlg, ID_PR_ROWCOUNT)->SetValue(2);
                      control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH)->SetValue(105.5);
                      notify(dlg, ID_PR_WIDTH, wxEVT_SPINCTRLDOUBLE);
                      EXPECT_EQ(dlg->status(), "Die Etiketten passen so nicht auf ein A4-Blatt.");
                      EXPECT_FALSE(dlg->FindWindow(ID_PR_PREVIEW)->IsEnabled());
                      control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH)->SetValue(95.5);
                      control<wxSpinCtrlDouble>(dlg, ID_PR_HEIGHT)->SetValue(130.0);
                      notify(dlg, ID_PR_HEIGHT, wxEVT_SPINCTRLDOUBLE);
                      EXPECT_EQ(dlg->status(), "3 Adressen, 1 Seite.");
                      control<wxSpinCtrl>(dlg, ID_PR_START)->SetValue(4);
                      notify(dlg, ID_PR_START, wxEVT_SPINCTRL);
                      EXPECT_EQ(dlg->status(), "3 Adressen, 2 Seiten.");
                      pick(dlg, ID_PR_ENVELOPE, 2);
                      control<wxTextCtrl>(dlg, ID_PR_SENDER)->SetValue(L"Kaldor, Postfach 1, 12345 B\u00fchl");
                      wxCheckListBox* cols = control<wxCheckListBox>(dlg, ID_PR_COLUMNS);
                      for (unsigned c = 0; c < cols->GetCount(); ++c)
                          cols->Check(c, c == COL_NAME || c == COL_ORT);
                      notify(dlg, ID_PR_COLUMNS, wxEVT_CHECKLISTBOX);
                      pick(dlg, ID_PR_ORIENT, 1);
                      return ID_PR_PDF;
                  }),
                  FileAnswer(wxString()));
    EXPECT_EQ(aqF->conf->aqReadPrint("custom"), "2;2;95.5;130;0;4.5;0;0");
    EXPECT_EQ(aqF->conf->aqReadPrint("columns"), "7,11");

    wxTEST_DIALOG(rzMenu(frame, ID_PRINT), PrintAnswer([](aqPrDia* dlg) {
                      EXPECT_EQ(control<wxRadioBox>(dlg, ID_PR_WHAT)->GetSelection(), 0);
                      EXPECT_EQ(control<wxChoice>(dlg, ID_PR_SHEET)->GetStringSelection(), "eigenes Format");
                      EXPECT_EQ(control<wxSpinCtrl>(dlg, ID_PR_COLS)->GetValue(), 2);
                      EXPECT_EQ(control<wxSpinCtrlDouble>(dlg, ID_PR_WIDTH)->GetValue(), 95.5);
                      EXPECT_EQ(control<wxChoice>(dlg, ID_PR_ENVELOPE)->GetSelection(), 2);
                      EXPECT_EQ(control<wxTextCtrl>(dlg, ID_PR_SENDER)->GetValue(),
                                wxString(L"Kaldor, Postfach 1, 12345 B\u00fchl"));
                      const aqPrOptions o = dlg->options();
                      EXPECT_EQ(o.columns, (std::vector<int>{COL_NAME, COL_ORT}));
                      EXPECT_TRUE(o.landscape);
                      EXPECT_EQ(o.sheet.perPage(), 4);
                      return wxID_CANCEL;
                  }));
}

