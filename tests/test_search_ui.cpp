// The search field above the list, the sort by a click on a column's
// header, the list commands while a search narrows the list, and the
// duplicates and merge windows, in the real main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "app/aqApp.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqDupes.h"
#include "data/aqFileDB.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqDupDlg.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/list/aqMergeDlg.h"

// The duplicates window: `act` does what the user does in it (the test
// clicks its buttons), then it is closed.
template <>
class wxExpectModal<aqDupDlg> : public wxExpectModalBase<aqDupDlg>
{
public:
    explicit wxExpectModal(std::function<void(aqDupDlg*)> act) : act(act) {}

protected:
    int OnInvoked(aqDupDlg* dlg) const override
    {
        act(dlg);
        return wxID_CANCEL;
    }

private:
    std::function<void(aqDupDlg*)> act;
};

// The merge window: `look` sees it as shown, then the values of the given
// (column, address) pairs are clicked, then `button` ends it.
template <>
class wxExpectModal<aqMergeDlg> : public wxExpectModalBase<aqMergeDlg>
{
public:
    wxExpectModal(std::vector<std::pair<int, int>> clicks, int button,
                  std::function<void(aqMergeDlg*)> look = nullptr)
        : clicks(clicks), button(button), look(look) {}

protected:
    int OnInvoked(aqMergeDlg* dlg) const override
    {
        if (look)
            look(dlg);
        for (const auto& [col, index] : clicks)
            EXPECT_TRUE(dlg->choose(col, index)) << "no value for column " << col << " of " << index;
        return button;
    }

private:
    std::vector<std::pair<int, int>> clicks;
    int button;
    std::function<void(aqMergeDlg*)> look;
};

namespace
{

// The save chooser: takes `path` as the user would type it, then Ok.
class SaveAs : public wxExpectModalBase<wxFileDialog, SaveAs>
{
public:
    explicit SaveAs(const wxString& path) : path(path) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        dlg->SetPath(path);
        // the toolkit's chooser takes the path once it has read the folder
        EXPECT_TRUE(rzWaitFor([&] { return dlg->GetPath() == path; }, 5.0));
        return wxID_OK;
    }

private:
    wxString path;
};

using Row = std::vector<std::pair<int, std::string>>;

// An address file in the German dialect: the header, then one record per
// row, each with reference "ARN" + its number.
std::string addressFile(const std::vector<std::pair<int, Row>>& rows)
{
    std::string out = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;"
                      "Land;E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst\r\n";
    for (const auto& [number, fields] : rows)
    {
        std::vector<std::string> cells(COL_COUNT);
        char ref[32];
        std::snprintf(ref, sizeof ref, "ARN%010d", number);
        cells[COL_REF] = ref;
        for (const auto& [col, text] : fields)
            cells[col] = text.find_first_of(";\"\n") == std::string::npos ? text : "\"" + text + "\"";
        for (const std::string& c : cells)
            out += c + ";";
        out += "\r\n";
    }
    return out;
}

const std::vector<std::pair<int, Row>> kPeople = {
    {1, {{COL_VORNAME, "Hans"}, {COL_NAME, "M\xc3\xbcller"}, {COL_STRASSE, "Hauptstra\xc3\x9f" "e"},
         {COL_ORT, "Berlin"}, {COL_TELEFON, "+49 30 12 34"}}},
    {2, {{COL_VORNAME, "Anna"}, {COL_NAME, "Mueller"}, {COL_STRASSE, "Wei\xc3\x9f" "dornweg"},
         {COL_ORT, "M\xc3\xbcnchen"}, {COL_TELEFON, "030 / 12 34"}}},
    {3, {{COL_FIRMA, "\xc3\x84rger GmbH"}, {COL_NAME, "\xc3\x84rger"}, {COL_ORT, "K\xc3\xb6ln"}}},
    {4, {{COL_VORNAME, "Eva"}, {COL_NAME, "Arger"}, {COL_ORT, "Bonn"}}},
    {5, {{COL_VORNAME, "Otto"}, {COL_NAME, "Zander"}, {COL_ORT, "Berlin"},
         {COL_SONST, "Kunde\nmag Kaffee"}}},
};

class SearchUiTest : public RzTest
{
protected:
    ~SearchUiTest() override { rzDestroyFrame(frame); }

    void start(const std::vector<std::pair<int, Row>>& rows = kPeople)
    {
        makeContext();
        addr = writeFile("addr.csv", addressFile(rows));
        file()->setFile(addr);
        file()->setNextNumber(100);
        frame = aqOpenMainWindow(false, true);
    }

    aqLVLi* panel() { return frame->panel->listPanel; }
    aqList* list() { return panel()->list; }
    wxSearchCtrl* field() { return wxDynamicCast(frame->FindWindow(ID_QUICKSEARCH), wxSearchCtrl); }
    wxString count() { return wxDynamicCast(frame->FindWindow(ID_SEARCHCOUNT), wxStaticText)->GetLabel(); }

    // What the user types into the search field, as the toolkit reports it.
    void type(const wxString& text) { field()->SetValue(text); }

    // The texts of column `col` in the order the list shows them.
    std::vector<wxString> shown(int col = COL_NAME)
    {
        std::vector<wxString> out;
        for (long i = 0; i < list()->GetItemCount(); ++i)
            out.push_back(list()->GetItemText(i, col));
        return out;
    }
    long itemOf(const wxString& name)
    {
        return rzItemOf(list(), name, COL_NAME);
    }
    std::set<wxString> selectedNames()
    {
        std::set<wxString> out;
        for (long i = list()->GetFirstSelected(); i != -1; i = list()->GetNextSelected(i))
            out.insert(list()->GetItemText(i, COL_NAME));
        return out;
    }
    void click(int id) { rzClickButton(frame, id); }
    // A click on the header of column `col`, as the list reports it.
    void clickHeader(int col)
    {
        rzClickHeader(list(), col);
    }
    // The names in the saved address file, in file order.
    std::vector<std::string> savedNames()
    {
        std::vector<std::string> out;
        const std::string bytes = readBytes(addr);
        size_t p = bytes.find("\r\n") + 2;   // after the header
        while (p < bytes.size())
        {
            const size_t e = bytes.find("\r\n", p);
            std::string line = bytes.substr(p, e - p);
            size_t f = 0;
            for (int c = 0; c < COL_NAME; ++c)
                f = line.find(';', f) + 1;
            out.push_back(line.substr(f, line.find(';', f) - f));
            p = e + 2;
        }
        return out;
    }

    aqFrame* frame = nullptr;
    wxString addr;
};

const wxString kMueller = L"M\u00fcller";

TEST_F(SearchUiTest, TypingNarrowsTheListAndEscapeShowsAllAgain)
{
    start();
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->GetDescriptiveText(), L"Suchen\u2026");
    EXPECT_EQ(count(), "5 von 5");

    // Ctrl+F from anywhere in the window puts the cursor into the field
    frame->Raise();
    list()->SetFocus();
    wxUIActionSimulator sim;
    const wxPoint middle = list()->GetScreenRect().GetPosition() + wxPoint(200, 100);
    sim.MouseMove(middle);
    EXPECT_TRUE(rzWaitFor([&] { return wxWindow::FindFocus() == list(); }));
    sim.Char('f', wxMOD_CONTROL);
    const auto inField = [&] {
        wxWindow* f = wxWindow::FindFocus();
        return f && (f == field() || f->GetParent() == field());
    };
    ASSERT_TRUE(rzWaitFor(inField));

    sim.Text("mueller");
    EXPECT_TRUE(rzWaitFor([&] { return count() == "2 von 5"; })) << count().utf8_string();
    EXPECT_EQ(shown(), (std::vector<wxString>{kMueller, "Mueller"}));

    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(rzWaitFor([&] { return field()->GetValue().empty(); }));
    EXPECT_EQ(count(), "5 von 5");
    EXPECT_EQ(list()->GetItemCount(), 5);
}

TEST_F(SearchUiTest, SearchCases)
{
    start();
    const struct
    {
        const wchar_t* query;
        std::vector<wxString> names;
    } cases[] = {
        {L"M\u00fcller", {kMueller, "Mueller"}},
        {L"muller", {kMueller, "Mueller"}},
        {L"strasse", {kMueller}},
        {L"weiss", {"Mueller"}},
        {L"berlin otto", {"Zander"}},
        {L"kaffee", {"Zander"}},              // the note's second line
        {L"0301234", {kMueller, "Mueller"}},
        {L"arger", {L"\u00c4rger", "Arger"}},
        {L"niemand", {}},
        {L"", {kMueller, "Mueller", L"\u00c4rger", "Arger", "Zander"}},
    };
    for (const auto& c : cases)
    {
        type(c.query);
        EXPECT_EQ(shown(), c.names) << wxString(c.query).utf8_string();
        EXPECT_EQ(count(), wxString::Format("%zu von 5", c.names.size()));
    }
}

TEST_F(SearchUiTest, CountUsesTheGermanThousandsSeparator)
{
    std::vector<std::pair<int, Row>> many;
    for (int i = 1; i <= 1234; ++i)
        many.push_back({i, {{COL_NAME, i % 100 == 0 ? "Hundert" : "Sonst"}}});
    start(many);
    EXPECT_EQ(count(), "1.234 von 1.234");
    type("hundert");
    EXPECT_EQ(count(), "12 von 1.234");
}

TEST_F(SearchUiTest, NarrowingThenSavingKeepsEveryAddress)
{
    start();
    type("berlin");
    ASSERT_EQ(list()->GetItemCount(), 2);
    click(ID_SAVELIST);
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"M\xc3\xbc" "ller", "Mueller", "\xc3\x84rger",
                                                      "Arger", "Zander"}));
    EXPECT_EQ(count(), "2 von 5");

    // a fill while narrowed is saved with all others at the end
    wxTEST_DIALOG(click(ID_FILL), wxExpectModal<aqDial>().column(COL_LAND).fill("DE"));
    rzDestroyFrame(frame);
    frame = nullptr;
    EXPECT_EQ(savedNames().size(), 5u);
    const std::string bytes = readBytes(addr);
    size_t filled = 0;
    for (size_t p = bytes.find(";DE;"); p != std::string::npos; p = bytes.find(";DE;", p + 1))
        ++filled;
    EXPECT_EQ(filled, 2u) << bytes;
}

TEST_F(SearchUiTest, HeaderClickSortsTheShownRowsBothWaysKeepingSelectionAndChecks)
{
    start();
    list()->EnableCheckBoxes(true);
    list()->CheckItem(itemOf("Arger"), true);
    list()->Select(itemOf("Zander"));

    clickHeader(COL_NAME);
    EXPECT_EQ(shown(), (std::vector<wxString>{L"\u00c4rger", "Arger", "Mueller", kMueller, "Zander"}));
    EXPECT_EQ(selectedNames(), std::set<wxString>{"Zander"});
    EXPECT_TRUE(list()->IsItemChecked(itemOf("Arger")));
    EXPECT_FALSE(list()->IsItemChecked(itemOf(L"\u00c4rger")));

    clickHeader(COL_NAME);   // again: the other way round
    EXPECT_EQ(shown(), (std::vector<wxString>{"Zander", kMueller, "Mueller", L"\u00c4rger", "Arger"}));
    EXPECT_EQ(selectedNames(), std::set<wxString>{"Zander"});
    EXPECT_TRUE(list()->IsItemChecked(itemOf("Arger")));

    // a search keeps the order, and the order the search
    type("berlin");
    EXPECT_EQ(shown(), (std::vector<wxString>{"Zander", kMueller}));
    clickHeader(COL_VORNAME);
    EXPECT_EQ(shown(), (std::vector<wxString>{kMueller, "Zander"}));
    EXPECT_EQ(selectedNames(), std::set<wxString>{"Zander"});

    // saving still sorts the file by reference number, the list stays
    click(ID_SAVELIST);
    EXPECT_EQ(savedNames(), (std::vector<std::string>{"M\xc3\xbc" "ller", "Mueller", "\xc3\x84rger",
                                                      "Arger", "Zander"}));
    EXPECT_EQ(shown(), (std::vector<wxString>{kMueller, "Zander"}));
}

// A store while the list is narrowed: the new address shows when it
// matches, and an address written so that it no longer matches is hidden.
TEST_F(SearchUiTest, StoredAddressesShowWhenTheyMatchTheSearch)
{
    start();
    type("berlin");
    clickHeader(COL_NAME);
    auto line = [](const wxString& ref, const wxString& name, const wxString& town) {
        std::vector<wxString> cells(COL_COUNT);
        cells[COL_REF] = ref;
        cells[COL_NAME] = name;
        cells[COL_ORT] = town;
        wxString out;
        for (const wxString& c : cells)
            out += c + "\t";
        return out;
    };
    wxString l = line("ARN0000000006", "Adler", "Berlin");
    list()->lstUpdate(l, -1, false);
    EXPECT_EQ(shown(), (std::vector<wxString>{"Adler", kMueller, "Zander"}));
    l = line("ARN0000000007", "Bach", "Hamburg");
    list()->lstUpdate(l, -1, false);
    EXPECT_EQ(shown(), (std::vector<wxString>{"Adler", kMueller, "Zander"}));
    EXPECT_TRUE(rzWaitFor([&] { return count() == "3 von 7"; })) << count().utf8_string();

    list()->Select(itemOf("Zander"));
    l = line("ARN0000000005", "Zander", "Potsdam");   // Otto Zander moves
    list()->lstUpdate(l, static_cast<long>(list()->model().findNumber(5)), false);
    EXPECT_EQ(shown(), (std::vector<wxString>{"Adler", kMueller}));
    EXPECT_EQ(list()->GetSelectedItemCount(), 0);
    type("");
    EXPECT_EQ(list()->GetItemCount(), 7);
}

// The same with the pointer, as a user clicks: the header of "Vorname".
TEST_F(SearchUiTest, ARealClickOnAHeaderSorts)
{
    start();
    int x = 0;
    for (int col = 0; col < COL_VORNAME; ++col)
        x += list()->GetColumnWidth(col);
    x += list()->GetColumnWidth(COL_VORNAME) / 2;
    ASSERT_LT(x, list()->GetClientSize().x);
    frame->Raise();
    wxUIActionSimulator sim;
    sim.MouseMove(list()->GetScreenPosition() + wxPoint(x, 8));
    sim.MouseClick();
    // the firm without a first name comes first
    const std::vector<wxString> byFirstName = {"", "Anna", "Eva", "Hans", "Otto"};
    EXPECT_TRUE(rzWaitFor([&] { return shown(COL_VORNAME) == byFirstName; }));
    EXPECT_EQ(list()->GetSortIndicator(), COL_VORNAME);
}

TEST_F(SearchUiTest, ListCommandsActOnTheShownRowsOnly)
{
    start();
    type("berlin");

    // finde: matches among the shown rows only
    wxDynamicCast(frame->FindWindow(ID_SEARCHTEXT), wxTextCtrl)->ChangeValue("*");
    wxDynamicCast(frame->FindWindow(ID_SEARCHCOLUMN), wxChoice)->SetSelection(COL_VORNAME);
    click(ID_FIND);
    EXPECT_EQ(selectedNames(), (std::set<wxString>{kMueller, "Zander"}));
    for (size_t row = 0; row < 5; ++row)
        EXPECT_EQ(list()->model().isChecked(row), row == 0 || row == 4) << row;

    // füllen: only the empty cells the user sees
    wxTEST_DIALOG(click(ID_FILL), wxExpectModal<aqDial>().column(COL_LAND).fill("DE"));
    for (size_t row = 0; row < 5; ++row)
        EXPECT_EQ(list()->model().text(row, COL_LAND), row == 0 || row == 4 ? "DE" : "") << row;

    // löschen: the selected rows, which are shown
    list()->Select(0, false);
    click(ID_DELETE);
    EXPECT_EQ(shown(), (std::vector<wxString>{kMueller}));
    EXPECT_EQ(list()->model().size(), 4u);

    // vCard export without a selection: what is shown
    list()->Select(0, false);
    const wxString cards = dir.file("out.vcf");
    wxTEST_DIALOG(rzMenu(frame, ID_VCARDEXPORT), wxExpectModal<aqVCardExpDia>(aqVCardExpDia::ALL),
                  SaveAs(cards),
                  wxExpectModal<wxMessageDialog>(wxID_OK));
    const std::string vcf = readBytes(cards);
    EXPECT_NE(vcf.find("Hans"), std::string::npos);
    EXPECT_EQ(vcf.find("Anna"), std::string::npos);
}

TEST_F(SearchUiTest, MergeThroughTheDuplicatesWindowKeepsEveryValue)
{
    start({{7, {{COL_VORNAME, "Hans"}, {COL_NAME, "M\xc3\xbcller"}, {COL_ORT, "Berlin"},
                {COL_EMAIL, "hans@example.de"}, {COL_STRASSE, "Hauptstr. 1"}}},
           {3, {{COL_VORNAME, "Hans"}, {COL_NAME, "Mueller"}, {COL_ORT, "Berlin"},
                {COL_TELEFON, "030 1234567"}, {COL_STRASSE, "Hauptstra\xc3\x9f" "e 1"}}},
           {5, {{COL_VORNAME, "Eva"}, {COL_NAME, "Kraus"}, {COL_ORT, "Bonn"}}}});

    wxString reason;
    wxTEST_DIALOG(
        rzMenu(frame, ID_DUPLICATES),
        wxExpectModal<aqDupDlg>([&](aqDupDlg* dlg) {
            ASSERT_EQ(dlg->groups().size(), 1u);
            reason = dlg->groups()[0].reason;
            dlg->selectGroup(0);
            rzClickButton(dlg, ID_DUPMERGE);
            EXPECT_TRUE(dlg->groups().empty());
        }),
        wxExpectModal<aqMergeDlg>({{COL_STRASSE, 1}}, wxID_OK, [](aqMergeDlg* dlg) {
            // the lowest number first, its values chosen where it has one
            const std::vector<int> c = dlg->choice();
            EXPECT_EQ(c[COL_NAME], 0);
            EXPECT_EQ(c[COL_TELEFON], 0);
            EXPECT_EQ(c[COL_EMAIL], 1);
        }));
    EXPECT_EQ(reason, L"gleicher Name und Ort");

    const aqAdrModel& m = list()->model();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(count(), "2 von 2");
    const size_t kept = m.findNumber(3);
    ASSERT_NE(kept, aqAdrModel::npos);
    EXPECT_EQ(m.findNumber(7), aqAdrModel::npos);
    EXPECT_EQ(m.text(kept, COL_NAME), "Mueller");
    EXPECT_EQ(m.text(kept, COL_STRASSE), "Hauptstr. 1");
    EXPECT_EQ(m.text(kept, COL_EMAIL), "hans@example.de");
    EXPECT_EQ(m.text(kept, COL_TELEFON), "030 1234567");
    // "Müller" is the chosen "Mueller" in another spelling: nothing to keep
    EXPECT_EQ(m.text(kept, COL_SONST), L"Stra\u00dfe: Hauptstra\u00dfe 1");
    EXPECT_TRUE(aqF->file->model().saveDueAtEnd());   // saved at the end like a store
}

// After a merge the window stays where the user was: the group that
// followed the merged one is chosen, not the first.
TEST_F(SearchUiTest, DuplicatesWindowKeepsItsPlaceAfterAMerge)
{
    start({{1, {{COL_FIRMA, "Acme"}, {COL_PLZ, "10115"}}},
           {2, {{COL_FIRMA, "ACME"}, {COL_PLZ, "10115"}}},
           {3, {{COL_NAME, "Kraus"}, {COL_EMAIL, "k@example.de"}}},
           {4, {{COL_NAME, "Kraus"}, {COL_EMAIL, "K@example.de"}}},
           {5, {{COL_NAME, "Ott"}, {COL_TELEFON, "030 1234567"}}},
           {6, {{COL_NAME, "Ott"}, {COL_TELEFON, "+49 30 1234567"}}}});
    wxTEST_DIALOG(rzMenu(frame, ID_DUPLICATES),
                  wxExpectModal<aqDupDlg>([&](aqDupDlg* dlg) {
                      ASSERT_EQ(dlg->groups().size(), 3u);
                      dlg->selectGroup(1);
                      const std::vector<size_t> next = dlg->groups()[2].rows;
                      rzClickButton(dlg, ID_DUPMERGE);
                      ASSERT_EQ(dlg->groups().size(), 2u);
                      EXPECT_EQ(dlg->chosenGroup(), 1);
                      // the rows of the group that followed (one row fewer above them)
                      EXPECT_EQ(dlg->groups()[1].rows.size(), next.size());
                      EXPECT_EQ(list()->model().text(dlg->groups()[1].rows[0], COL_NAME), "Ott");
                      // the last group merged: the one before it is chosen
                      rzClickButton(dlg, ID_DUPMERGE);
                      EXPECT_EQ(dlg->chosenGroup(), 0);
                  }),
                  wxExpectModal<aqMergeDlg>({}, wxID_OK), wxExpectModal<aqMergeDlg>({}, wxID_OK));
    EXPECT_EQ(list()->model().size(), 4u);
}

TEST_F(SearchUiTest, NotDuplicateIsRememberedAfterARestart)
{
    const std::vector<std::pair<int, Row>> rows = {
        {1, {{COL_FIRMA, "Acme"}, {COL_PLZ, "10115"}}},
        {2, {{COL_FIRMA, "ACME"}, {COL_PLZ, "10115"}}},
        {3, {{COL_NAME, "Kraus"}, {COL_EMAIL, "k@example.de"}}},
        {4, {{COL_NAME, "Kraus"}, {COL_EMAIL, "K@example.de"}}},
    };
    start(rows);
    wxTEST_DIALOG(rzMenu(frame, ID_DUPLICATES), wxExpectModal<aqDupDlg>([&](aqDupDlg* dlg) {
                      ASSERT_EQ(dlg->groups().size(), 2u);
                      EXPECT_EQ(dlg->groups()[0].reason, "gleiche Firma und PLZ");
                      dlg->selectGroup(0);
                      rzClickButton(dlg, ID_DUPNOTDUP);
                      ASSERT_EQ(dlg->groups().size(), 1u);
                      EXPECT_EQ(dlg->groups()[0].reason, "gleiche E-Mail");
                      // a double-click opens the merge window; Abbruch there
                      // merges nothing
                      wxWindow* groups = dlg->FindWindow(ID_DUPGROUPS);
                      wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, ID_DUPGROUPS);
                      activated.SetEventObject(groups);
                      activated.m_itemIndex = 0;
                      groups->GetEventHandler()->ProcessEvent(activated);
                      EXPECT_EQ(dlg->groups().size(), 1u);
                  }),
                  wxExpectModal<aqMergeDlg>({}, wxID_CANCEL));
    EXPECT_EQ(list()->model().size(), 4u);
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
    rzDestroyFrame(frame);
    frame = nullptr;
    dropContext();

    start(rows);   // the same file in a new run
    size_t groups = 0;
    wxTEST_DIALOG(rzMenu(frame, ID_DUPLICATES),
                  wxExpectModal<aqDupDlg>([&](aqDupDlg* dlg) { groups = dlg->groups().size(); }));
    EXPECT_EQ(groups, 1u);
    EXPECT_TRUE(wxFileExists(aqNoDup::pathFor(addr)));
}

} // namespace
