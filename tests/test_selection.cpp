// The right address, every time: the list's selection, its check marks and
// the address the form shows stay with their addresses whatever changes the
// rows; reference numbers are never handed out twice, also after a restart
// whose settings lag behind the file; and a merge keeps a number the file
// has. The real main window, every dialog answered through wxTEST_DIALOG.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <wx/config.h>
#include <wx/listctrl.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqDupes.h"
#include "data/aqFileDB.h"
#include "data/aqUndo.h"
#include "support/rzExpect.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "sync/aqSyncModel.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

namespace
{
std::string fileLine(const std::string& ref, const std::string& name, const std::string& town)
{
    // Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Straße;Nr.;PLZ;Ort;...
    return ref + ";;Kunde;;;;;" + name + ";;;;" + town + std::string(9, ';') + "\r\n";
}

const std::string kHeader =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst\r\n";

// Anna to Emil, ARN0000000001 to ARN0000000005, next number 6.
const std::string kFive = kHeader + fileLine("ARN0000000001", "Anna", "Bonn") +
                          fileLine("ARN0000000002", "Berta", "Bonn") +
                          fileLine("ARN0000000003", "Carl", "Ulm") +
                          fileLine("ARN0000000004", "Dora", "Bonn") +
                          fileLine("ARN0000000005", "Emil", "Ulm");

// The cases below reach the fixture from lambdas, so its helpers are public.
class SelectionTest : public RzTest
{
public:
    ~SelectionTest() override { close(); }
    using RzTest::file;

    void start(const std::string& content = kFive, long long maxRow = 6)
    {
        makeContext();
        addr = writeFile("addr.csv", content);
        file()->setFile(addr);
        file()->setNextNumber(maxRow);
        frame = aqOpenMainWindow(false, true);
    }
    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }

    aqList* list() { return frame->panel->listPanel->list; }
    aqAdrModel& model() { return list()->model(); }
    wxTextCtrl* text(int id) { return wxDynamicCast(frame->FindWindow(id), wxTextCtrl); }
    void click(int id) { rzClickButton(frame, id); }
    void clickHeader(int col)
    {
        rzClickHeader(list(), col);
    }

    long itemOf(const wxString& name)
    {
        return rzItemOf(list(), name, COL_NAME);
    }
    void selectOnly(const wxString& name)
    {
        list()->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        const long item = itemOf(name);
        ASSERT_GE(item, 0) << name;
        list()->Select(item);
        list()->Focus(item);
    }
    std::vector<wxString> selectedNames()
    {
        std::vector<wxString> out;
        for (long i = list()->GetFirstSelected(); i != -1; i = list()->GetNextSelected(i))
            out.push_back(list()->GetItemText(i, COL_NAME));
        return out;
    }
    std::set<wxString> modelNames()
    {
        std::set<wxString> out;
        for (size_t r = 0; r < model().size(); ++r)
            out.insert(model().text(r, COL_NAME));
        return out;
    }
    // "löschen", as the button reports it.
    void deleteSelected() { click(ID_DELETE); }
    void storeName(const wxString& name)
    {
        text(ID_FIELDBASE + COL_NAME - COL_TYP)->SetValue(name);
        click(ID_SAVETEXT);
    }
    aqUndo& history() { return *frame->undo; }

    aqFrame* frame = nullptr;
    wxString addr;
};

// The selected address is the one selected after a change that adds or
// removes a row above it (in the list as shown), and "löschen" then deletes
// that address and no other. A store selects the stored address instead,
// wherever the sort puts it.
TEST_F(SelectionTest, SelectionStaysWithItsAddressAcrossEveryChange)
{
    struct Case
    {
        const char* name;
        std::function<void(SelectionTest&)> before;   // set-up, before Dora is selected
        std::function<void(SelectionTest&)> change;   // with Dora selected
        std::set<wxString> after;                     // the names left after löschen
        const char* selected = "Dora";                // selected after the change
    };
    const std::vector<Case> cases = {
        {"undo of a deletion above",
         [](SelectionTest& t) { t.selectOnly("Anna"); t.deleteSelected(); },
         [](SelectionTest& t) { ASSERT_TRUE(t.history().undo(t.file()->prefixLen())); },
         {"Anna", "Berta", "Carl", "Emil"}},
        {"redo of a deletion above",
         [](SelectionTest& t) {
             t.selectOnly("Anna");
             t.deleteSelected();
             ASSERT_TRUE(t.history().undo(t.file()->prefixLen()));
         },
         [](SelectionTest& t) { ASSERT_TRUE(t.history().redo(t.file()->prefixLen())); },
         {"Berta", "Carl", "Emil"}},
        {"sync removes a row above and adds one",
         nullptr,
         [](SelectionTest& t) {
             aqSyncModel local(*t.file());
             ASSERT_TRUE(local.remove("ARN0000000002"));
             aqAddress a;
             a[COL_NAME] = "Aaron";
             ASSERT_FALSE(local.add(a).empty());
             ASSERT_TRUE(local.commit());
         },
         {"Aaron", "Anna", "Carl", "Emil"}},
        {"import above in a sorted list",
         [](SelectionTest& t) { t.clickHeader(COL_NAME); },
         [](SelectionTest& t) {
             std::vector<aqAddress> cards(2);
             cards[0][COL_NAME] = "Aaron";
             cards[1][COL_NAME] = "Abel";
             ASSERT_EQ(t.list()->appendNew(cards), 2);
         },
         {"Aaron", "Abel", "Anna", "Berta", "Carl", "Emil"}},
        {"merge of two rows above",
         nullptr,
         [](SelectionTest& t) {
             aqAddress merged = t.model().address(0);
             t.list()->mergeRows({0, 1}, merged);
         },
         {"Anna", "Carl", "Emil"}},
        {"store of a new row above in a sorted list",
         [](SelectionTest& t) { t.clickHeader(COL_NAME); },
         [](SelectionTest& t) { t.storeName("Aal"); },
         {"Anna", "Berta", "Carl", "Dora", "Emil"},
         "Aal"},
        {"replace in the sorted column moves the row",
         [](SelectionTest& t) { t.clickHeader(COL_ORT); },
         [](SelectionTest& t) {
             // Emil's town sorts him first
             t.model().replace({4}, COL_ORT, "Aachen");
         },
         {"Anna", "Berta", "Carl", "Emil"}},
        {"sort by a column, the other way round",
         nullptr,
         [](SelectionTest& t) {
             t.clickHeader(COL_NAME);
             t.clickHeader(COL_NAME);
         },
         {"Anna", "Berta", "Carl", "Emil"}},
        {"search hides the rows above",
         nullptr,
         [](SelectionTest& t) { t.frame->panel->listPanel->search("bonn"); },
         {"Anna", "Berta", "Carl", "Emil"}},
        {"list saved in number order",
         [](SelectionTest& t) {
             // Dora's number below Anna's: the save moves her to the top
             t.model().replace({3}, COL_REF, "ARN0000000000");
             t.list()->checkAllRefNr();
         },
         [](SelectionTest& t) { t.click(ID_SAVELIST); },
         {"Anna", "Berta", "Carl", "Emil"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start();
        if (c.before)
            c.before(*this);
        selectOnly("Dora");
        c.change(*this);
        EXPECT_EQ(selectedNames(), std::vector<wxString>{c.selected});
        const long focused = list()->GetFocusedItem();
        ASSERT_GE(focused, 0);
        EXPECT_EQ(list()->GetItemText(focused, COL_NAME), c.selected);
        deleteSelected();
        EXPECT_EQ(modelNames(), c.after);
        close();
        dropContext();
    }
}

// An address that went is simply no longer selected; the others stay.
TEST_F(SelectionTest, AnAddressThatWentIsNoLongerSelected)
{
    start();
    list()->Select(itemOf("Berta"));
    list()->Select(itemOf("Dora"));
    {
        aqSyncModel local(*file());
        ASSERT_TRUE(local.remove("ARN0000000002"));
        ASSERT_TRUE(local.commit());
    }
    EXPECT_EQ(selectedNames(), std::vector<wxString>{"Dora"});
}

// Check marks belong to their addresses: an undo of a step that did not
// touch the checked rows keeps them.
TEST_F(SelectionTest, UndoKeepsTheCheckMarksOfUntouchedRows)
{
    start();
    wxString pattern = "Bonn";
    list()->findSome(pattern, COL_ORT);   // checks Anna, Berta, Dora
    selectOnly("Emil");
    deleteSelected();
    ASSERT_TRUE(history().undo(file()->prefixLen()));
    std::set<wxString> checked;
    for (size_t r = 0; r < model().size(); ++r)
        if (model().isChecked(r))
            checked.insert(model().text(r, COL_NAME));
    EXPECT_EQ(checked, (std::set<wxString>{"Anna", "Berta", "Dora"}));
    EXPECT_EQ(model().text(4, COL_NAME), "Emil");
    EXPECT_FALSE(model().isChecked(4));
}

// After "zeige" the form's address is known by identity: an undo that puts
// a row above it changes nothing there, and storing its number overwrites it
// after the usual question. A number that another address has is named.
TEST_F(SelectionTest, StoreOverwritesOnlyTheAddressTheFormShowsWithoutNamingIt)
{
    start();
    selectOnly("Anna");
    deleteSelected();
    selectOnly("Dora");
    click(ID_SHOW);
    ASSERT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000004");
    ASSERT_TRUE(history().undo(file()->prefixLen()));

    wxString named = "unset";
    text(ID_FIELDBASE + COL_ORT - COL_TYP)->SetValue("Trier");
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_OK, true, &named));
    EXPECT_EQ(named, "");
    EXPECT_EQ(model().text(3, COL_ORT), "Trier");
    EXPECT_EQ(model().text(3, COL_NAME), "Dora");

    // a number typed by hand: the question says whose it is
    text(ID_REFNR)->SetValue("ARN0000000002");
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_CANCEL, true, &named));
    EXPECT_EQ(named, "Berta, Bonn (ARN0000000002)");
    EXPECT_EQ(model().text(1, COL_ORT), "Bonn");
}

// The stored next number lags behind the file (a run killed after a save
// writes no settings; the file was edited elsewhere): the start numbers on
// after the file's highest number of the prefix.
TEST_F(SelectionTest, StartNumbersOnAfterTheFilesHighestNumber)
{
    const std::string withGap = kFive + fileLine("ARN0000000009", "Ida", "Ulm") +
                                fileLine("KD0000000077", "Fremd", "Ulm");
    for (long long stored : {2LL, 6LL, 10LL, 12LL})
    {
        SCOPED_TRACE(stored);
        start(withGap, stored);
        const long long expected = std::max(stored, 10LL);
        EXPECT_EQ(file()->nextNumber(), expected);
        EXPECT_EQ(text(ID_REFNR)->GetValue(), file()->refText(expected));
        storeName("Neu");   // no question: the number is free
        EXPECT_EQ(model().text(model().size() - 1, COL_REF), file()->refText(expected));
        EXPECT_EQ(model().size(), 8u);
        close();
        dropContext();
    }
}

// A merge keeps a number the file has: an address without one goes last in
// its group; a group without any number takes the next one.
TEST_F(SelectionTest, MergeKeepsTheLowestExistingNumber)
{
    const std::string content = kHeader + fileLine("", "Meier", "Bonn") +
                                fileLine("ARN0000000003", "Meier", "Bonn") +
                                fileLine("ARN0000000001", "Mueller", "Ulm") +
                                fileLine("", "Mueller", "Ulm") + fileLine("", "Ott", "Kiel") +
                                fileLine("", "Ott", "Kiel");
    start(content, 4);
    const std::vector<aqDupGroup> groups = aqFindDuplicates(model());
    ASSERT_EQ(groups.size(), 3u);
    std::map<wxString, std::vector<size_t>> byName;
    for (const aqDupGroup& g : groups)
        byName[model().text(g.rows[0], COL_NAME)] = g.rows;
    ASSERT_EQ(byName.count("Meier"), 1u);
    EXPECT_EQ(model().text(byName["Meier"][0], COL_REF), "ARN0000000003");
    EXPECT_EQ(model().text(byName["Mueller"][0], COL_REF), "ARN0000000001");

    for (const wxString& who : {wxString("Meier"), wxString("Ott")})
    {
        std::vector<size_t> rows;
        for (const aqDupGroup& g : aqFindDuplicates(model()))
            if (model().text(g.rows[0], COL_NAME) == who)
                rows = g.rows;
        ASSERT_EQ(rows.size(), 2u) << who;
        std::vector<aqAddress> group;
        for (size_t r : rows)
            group.push_back(model().address(r));
        list()->mergeRows(rows, aqMergeAddresses(group, aqMergeDefaults(group)));
    }
    std::map<wxString, wxString> refs;
    for (size_t r = 0; r < model().size(); ++r)
        refs[model().text(r, COL_NAME)] += model().text(r, COL_REF) + " ";
    EXPECT_EQ(refs["Meier"], "ARN0000000003 ");
    EXPECT_EQ(refs["Ott"], "ARN0000000004 ");   // taken, not only written
    EXPECT_EQ(file()->nextNumber(), 5);
    ASSERT_TRUE(rzMenu(frame, ID_NEWADDRESS));
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000005");
    storeName("Neu");
    EXPECT_EQ(model().text(model().size() - 1, COL_REF), "ARN0000000005");
}

// A random run of the commands that change the list, with restarts whose
// settings lag behind the saved file: after every step the reference
// numbers are unique, and every address the user did not delete is there.
TEST_F(SelectionTest, RandomCommandsNeverDoubleANumberOrLoseAnAddress)
{
    std::mt19937 rng(20261216);
    start();
    // What the list should hold (by name), and the states undo and redo
    // bring back.
    std::set<wxString> expected = modelNames();
    std::vector<std::set<wxString>> undoStates, redoStates;
    int made = 0;
    const long long lagging = 3;   // the settings of a run killed long ago
    for (int step = 0; step < 120; ++step)
    {
        const int what = static_cast<int>(rng() % 7);
        SCOPED_TRACE(wxString::Format("step %d, command %d", step, what).utf8_string());
        auto changed = [&](std::set<wxString> next) {
            undoStates.push_back(expected);
            redoStates.clear();
            expected = std::move(next);
        };
        if (what == 0)   // store a new address
        {
            const wxString name = wxString::Format("Neu%d", ++made);
            ASSERT_TRUE(rzMenu(frame, ID_NEWADDRESS));
            std::set<wxString> next = expected;
            next.insert(name);
            storeName(name);
            changed(next);
        }
        else if (what == 1 && model().size() > 0)   // löschen
        {
            const size_t row = rng() % model().size();
            const wxString name = model().text(row, COL_NAME);
            selectOnly(name);
            std::set<wxString> next = expected;
            next.erase(name);
            deleteSelected();
            changed(next);
        }
        else if (what == 2 && history().canUndo())
        {
            ASSERT_FALSE(undoStates.empty());
            ASSERT_TRUE(history().undo(file()->prefixLen()));
            redoStates.push_back(expected);
            expected = undoStates.back();
            undoStates.pop_back();
        }
        else if (what == 3 && history().canRedo())
        {
            ASSERT_FALSE(redoStates.empty());
            ASSERT_TRUE(history().redo(file()->prefixLen()));
            undoStates.push_back(expected);
            expected = redoStates.back();
            redoStates.pop_back();
        }
        else if (what == 4)   // an import of two cards
        {
            std::vector<aqAddress> cards(2);
            std::set<wxString> next = expected;
            for (aqAddress& c : cards)
            {
                c[COL_NAME] = wxString::Format("Karte%d", ++made);
                next.insert(c[COL_NAME]);
            }
            ASSERT_EQ(list()->appendNew(cards), 2);
            changed(next);
        }
        else if (what == 5 && model().size() >= 2)   // merge two addresses
        {
            std::vector<size_t> rows = {rng() % model().size(), rng() % model().size()};
            if (rows[0] == rows[1])
                continue;
            std::vector<aqAddress> group;
            for (size_t r : rows)
                group.push_back(model().address(r));
            std::set<wxString> next = expected;
            next.erase(group[1][COL_NAME]);
            next.insert(group[0][COL_NAME]);
            list()->mergeRows(rows, aqMergeAddresses(group, aqMergeDefaults(group)));
            changed(next);
        }
        else if (what == 6)   // save, then a restart with lagging settings
        {
            click(ID_SAVELIST);
            close();
            dropContext();
            start(readBytes(addr), lagging);
            ASSERT_EQ(modelNames(), expected);
            undoStates.clear();
            redoStates.clear();
        }
        ASSERT_EQ(modelNames(), expected);
        std::set<wxString> refs;
        for (size_t r = 0; r < model().size(); ++r)
        {
            const wxString ref = model().text(r, COL_REF);
            ASSERT_FALSE(ref.empty());
            ASSERT_TRUE(refs.insert(ref).second) << "twice: " << ref.utf8_string();
            ASSERT_LT(file()->refValue(ref), file()->nextNumber()) << ref.utf8_string();
        }
    }
}
} // namespace
