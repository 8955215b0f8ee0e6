// Reference numbers in the real main window: every path that gives an
// address a number (the form, the CSV and vCard imports, a merge, "Datei
// wählen") takes one no address holds, and an address keeps its number
// under any prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "app/aqApp.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"
#include "support/rzExpect.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

namespace
{
const std::string kHeader = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;"
                            "Land;E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst\r\n";

std::string addressLine(const std::string& ref, const std::string& name, const std::string& ort = "")
{
    return ref + ";;Kunde;;;;;" + name + ";;;;" + ort + std::string(9, ';') + "\r\n";
}

// Five addresses, next free number 6.
const std::string kFive = kHeader + addressLine("ARN0000000001", "Anna", "Berlin") +
                          addressLine("ARN0000000002", "Bert", "Bonn") +
                          addressLine("ARN0000000003", "Carla", "Köln") +
                          addressLine("ARN0000000004", "Dora", "Essen") +
                          addressLine("ARN0000000005", "Carla", "Köln");

const char kThreeCards[] = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva Eins\r\nN:Eins;Eva;;;\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fritz Zwei\r\nN:Zwei;Fritz;;;\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Gabi Drei\r\nN:Drei;Gabi;;;\r\nEND:VCARD\r\n";

const int kNameField = ID_FIELDBASE + COL_NAME - COL_TYP;
const int kOrtField = ID_FIELDBASE + COL_ORT - COL_TYP;

// The file chooser of "Datei wählen", answered with `path`.
class ChooseFile : public wxExpectModalBase<wxFileDialog, ChooseFile>
{
public:
    explicit ChooseFile(const wxString& path) : path(path) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        dlg->SetPath(path);
        EXPECT_TRUE(rzWaitFor([&] { return dlg->GetPath() == path; }, 5.0));
        return wxID_OK;
    }

private:
    wxString path;
};

class NumbersUiTest : public RzTest
{
protected:
    ~NumbersUiTest() override { close(); }

    void start(const std::string& content, aqRefNum next)
    {
        makeContext();
        addr = writeFile("addr.csv", content);
        file()->setFile(addr);
        file()->setNextNumber(next);
        frame = aqOpenMainWindow(false, true);
    }
    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }
    bool menu(int id) { return rzMenu(frame, id); }
    void click(int id) { rzClickButton(frame, id); }
    wxTextCtrl* text(int id) { return wxDynamicCast(frame->FindWindow(id), wxTextCtrl); }
    aqList* list() { return frame->panel->listPanel->list; }
    aqAdrModel& model() { return aqF->file->model(); }

    // The reference texts of the list, each once; a test failure for a
    // number twice.
    std::vector<wxString> refs()
    {
        std::vector<wxString> out;
        for (size_t row = 0; row < model().size(); ++row)
        {
            const wxString ref = model().text(row, COL_REF);
            EXPECT_EQ(std::count(out.begin(), out.end(), ref), 0) << "twice: " << ref.utf8_string();
            out.push_back(ref);
        }
        return out;
    }
    size_t rowOf(const wxString& ref)
    {
        for (size_t row = 0; row < model().size(); ++row)
            if (model().text(row, COL_REF) == ref)
                return row;
        return aqAdrModel::npos;
    }
    void importCards()
    {
        const wxString cards = writeFile("karten.vcf", kThreeCards);
        wxString said;
        wxArrayString paths;
        paths.Add(cards);
        wxTEST_DIALOG(frame->panel->dropVCards(paths), RzMessageText(&said));
    }

    aqFrame* frame = nullptr;
    wxString addr;
};

// A number typed into the form above the next one is stored, and neither
// a vCard import, a CSV import nor a merge of addresses without a number
// hands it out again.
TEST_F(NumbersUiTest, ATypedNumberIsNotHandedOutAgain)
{
    start(kFive, 6);
    text(ID_REFNR)->SetValue("ARN0000000008");
    text(kNameField)->SetValue("Getippt");
    click(ID_SAVETEXT);
    ASSERT_NE(rowOf("ARN0000000008"), aqAdrModel::npos);
    importCards();
    EXPECT_EQ(model().size(), 9u);
    refs();

    // column 1 of the foreign file into "Name"
    short map[] = {200, 300, 400, 500, 600, 700, 800 + 1, 0};
    wxString foreign = writeFile("fremd.csv", "Name;Ort\r\nHeinz;Bonn\r\nIda;Essen\r\n");
    list()->importList(map, foreign, false);
    EXPECT_EQ(model().size(), 11u);
    refs();

    // two addresses of the file without a number, merged
    close();
    dropContext();
    start(kHeader + addressLine("ARN0000000001", "Anna") + addressLine("", "Ohne") +
              addressLine("", "Ohne"),
          2);
    text(ID_REFNR)->SetValue("ARN0000000003");
    text(kNameField)->SetValue("Getippt");
    click(ID_SAVETEXT);
    list()->mergeRows({1, 2}, model().address(1));
    EXPECT_EQ(model().size(), 3u);
    const std::vector<wxString> after = refs();
    EXPECT_EQ(std::count(after.begin(), after.end(), "ARN0000000003"), 1);
}

// "Datei wählen" of the file in use, after an import that was taken back,
// goes on after the numbers handed out so far.
TEST_F(NumbersUiTest, ChoosingTheSameFileAgainKeepsTheNextNumber)
{
    start(kFive, 6);
    importCards();   // ARN0000000006 to 8
    ASSERT_EQ(model().size(), 8u);
    menu(wxID_UNDO);
    ASSERT_EQ(model().size(), 5u);
    wxTEST_DIALOG(aqF->editor->newText(), ChooseFile(addr));
    wxYield();
    EXPECT_EQ(file()->nextNumber(), 9);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000009");

    // another file goes on after its own highest number
    const wxString other = writeFile("anders.csv", kHeader + addressLine("ARN0000000002", "Zwei"));
    wxTEST_DIALOG(aqF->editor->newText(), ChooseFile(other));
    wxYield();
    EXPECT_EQ(file()->nextNumber(), 3);
}

// After a change to a prefix of another length, "zeige" and "speichern"
// store over the address shown, the question named it, and a merge keeps
// the lowest number.
TEST_F(NumbersUiTest, APrefixOfAnotherLengthKeepsTheNumbers)
{
    start(kFive, 6);
    text(ID_PREFIX)->SetValue("KD");
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "KD00000000001");

    list()->Select(rzItemOf(list(), "ARN0000000004", 0));
    click(ID_SHOW);
    ASSERT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000004");
    text(kOrtField)->SetValue("Bonn");
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_OK, true));
    EXPECT_EQ(model().size(), 5u);
    EXPECT_EQ(model().text(rowOf("ARN0000000004"), COL_ORT), "Bonn");

    list()->mergeRows({rowOf("ARN0000000003"), rowOf("ARN0000000005")}, model().address(rowOf("ARN0000000003")));
    EXPECT_EQ(model().size(), 4u);
    EXPECT_NE(rowOf("ARN0000000003"), aqAdrModel::npos);
    EXPECT_EQ(rowOf("ARN0000000005"), aqAdrModel::npos);
    refs();

    // a new address takes the new prefix's first number
    text(ID_REFNR)->SetValue(file()->refText(file()->nextNumber()));
    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    EXPECT_NE(rowOf("KD00000000001"), aqAdrModel::npos);
}

// With the last number of "ARN" in the file, a new prefix has numbers of
// its own, and a return to "ARN" still says they are used up.
TEST_F(NumbersUiTest, ANewPrefixHasNumbersAfterTheOldOnesRanOut)
{
    start(kHeader + addressLine("ARN9999999999", "Letzte"), 10000000000LL);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN10000000000");
    text(ID_PREFIX)->SetValue("KDN");
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "KDN0000000001");
    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    EXPECT_NE(rowOf("KDN0000000001"), aqAdrModel::npos);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "KDN0000000002");

    text(ID_PREFIX)->SetValue("ARN");
    text(kNameField)->SetValue("Zu viel");
    wxString said;
    wxTEST_DIALOG(click(ID_SAVETEXT), RzMessageText(&said));
    EXPECT_NE(said.Find("aufgebraucht"), wxNOT_FOUND) << said.utf8_string();
    EXPECT_EQ(model().size(), 2u);
}

} // namespace
