// The history of the addresses (aqUndo) on the model alone: every command
// one step, several steps back and forth, a save in between, the end-of-run
// flag that follows, a large import, the history ended by a load, a sync as
// one step, the records a change leaves, and the bound on its memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/aqAdrModel.h"
#include "data/aqUndo.h"

namespace
{
const int kPrefixLen = 3;

aqRefNrState refState(aqRefNum next)
{
    aqRefNrState ref;
    ref.maxRow = next;
    return ref;
}

aqAddress person(const wxString& ref, const wxString& name, const wxString& town = "")
{
    aqAddress a;
    a[COL_REF] = ref;
    a[COL_TYP] = "Kunde";
    a[COL_NAME] = name;
    a[COL_ORT] = town;
    return a;
}

// Loads `count` addresses ARN0000000001... as a file would.
void load(aqAdrModel& model, int count)
{
    aqAdrModel loaded;
    for (int i = 1; i <= count; ++i)
    {
        const aqAddress a = person(wxString::Format("ARN%010d", i), wxString::Format("Name %d", i),
                                   i % 2 ? "" : "Bonn");
        wxString cells[COL_COUNT];
        const wchar_t* p[COL_COUNT];
        size_t n[COL_COUNT];
        for (int c = 0; c < COL_COUNT; ++c)
        {
            cells[c] = a[c];
            p[c] = cells[c].wc_str();
            n[c] = cells[c].length();
        }
        loaded.appendRow(p, n, COL_COUNT, kPrefixLen);
    }
    model.replaceWith(loaded, aqChange::Load);
}

// Every row as one text: its cells joined by '|'.
std::vector<std::string> rowsOf(const aqAdrModel& model)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < model.size(); ++i)
    {
        std::string row;
        for (int c = 0; c < COL_COUNT; ++c)
        {
            row += std::string(model.utf8(i, c));
            row += '|';
        }
        out.push_back(row);
    }
    return out;
}

struct Command
{
    const char* what;
    std::function<void(aqAdrModel&)> run;
    const wchar_t* name;   // as the menu names it
};

// The program's commands as they reach the addresses.
const std::vector<Command>& commands()
{
    static const std::vector<Command> all = {
        {"store a new address",
         [](aqAdrModel& m) { m.store(aqAdrModel::npos, person("", "Neu"), true, refState(50)); },
         L"Adresse speichern"},
        {"store over an address",
         [](aqAdrModel& m) { m.store(1, person("ARN0000000002", "Anders", "Kiel"), false, refState(50)); },
         L"Adresse speichern"},
        {"l\u00f6schen", [](aqAdrModel& m) { m.remove({0, 2, 3}); }, L"3 Adressen l\u00f6schen"},
        {"f\u00fcllen", [](aqAdrModel& m) { m.fill(COL_ORT, "Trier"); }, L"3 Adressen f\u00fcllen"},
        {"\u00e4ndern", [](aqAdrModel& m) { m.replace({1, 4}, COL_NAME, "Z"); }, L"2 Adressen \u00e4ndern"},
        {"import",
         [](aqAdrModel& m) {
             aqAdrModel::Batch batch(m, aqChange::Import);
             for (int i = 0; i < 2; ++i)
                 m.store(aqAdrModel::npos, person("", "Import"), true, refState(60 + i));
         },
         L"2 Adressen importieren"},
        {"merge",
         [](aqAdrModel& m) {
             aqAdrModel::Batch batch(m, aqChange::Merge);
             m.store(0, person("ARN0000000001", "Zusammen", "Bonn"), false, refState(50));
             m.remove({2});
         },
         L"2 Adressen zusammenf\u00fchren"},
    };
    return all;
}

// Each command undone and redone as one step, between two other steps, with
// the end-of-run flag coming back with every state.
TEST(Undo, EveryCommandIsOneStepSeveralDeep)
{
    for (const Command& c : commands())
    {
        SCOPED_TRACE(c.what);
        aqAdrModel model;
        load(model, 6);
        aqUndo undo(model);
        EXPECT_FALSE(undo.canUndo());

        std::vector<std::vector<std::string>> states{rowsOf(model)};
        std::vector<bool> due{model.saveDueAtEnd()};
        // A deletion first, whose change the end would not save, then the
        // command, then a fill.
        model.remove({5});
        states.push_back(rowsOf(model));
        due.push_back(model.saveDueAtEnd());
        c.run(model);
        states.push_back(rowsOf(model));
        due.push_back(model.saveDueAtEnd());
        EXPECT_NE(states[2], states[1]);
        EXPECT_EQ(undo.undoName(), wxString(c.name));
        model.fill(COL_NAME + 1, "x");
        states.push_back(rowsOf(model));
        due.push_back(model.saveDueAtEnd());
        ASSERT_EQ(undo.undoSteps(), 3u);

        for (int s = 2; s >= 0; --s)
        {
            SCOPED_TRACE(s);
            ASSERT_TRUE(undo.undo(kPrefixLen));
            EXPECT_EQ(rowsOf(model), states[s]);
            EXPECT_EQ(model.saveDueAtEnd(), due[s]);
        }
        EXPECT_FALSE(undo.canUndo());
        EXPECT_FALSE(undo.undo(kPrefixLen));
        EXPECT_EQ(undo.redoSteps(), 3u);
        EXPECT_EQ(undo.redoName(), L"1 Adresse l\u00f6schen");
        for (int s = 1; s <= 3; ++s)
        {
            SCOPED_TRACE(s);
            ASSERT_TRUE(undo.redo(kPrefixLen));
            EXPECT_EQ(rowsOf(model), states[s]);
            EXPECT_EQ(model.saveDueAtEnd(), due[s]);
        }
        EXPECT_FALSE(undo.redo(kPrefixLen));

        // A new command after an undo drops what could be redone.
        ASSERT_TRUE(undo.undo(kPrefixLen));
        EXPECT_TRUE(undo.canRedo());
        model.replace({0}, COL_ORT, "Ulm");
        EXPECT_FALSE(undo.canRedo());
        EXPECT_EQ(undo.undoName(), L"1 Adresse \u00e4ndern");
    }
}

// A save between a command and its undo: the list as shown afterwards is
// what the end of the run saves, and a redo back to the saved state needs
// no save; an undo back to the state that was saved needs none either.
TEST(Undo, AfterASaveTheEndSavesWhatIsShown)
{
    for (const Command& c : commands())
    {
        SCOPED_TRACE(c.what);
        aqAdrModel model;
        load(model, 6);
        aqUndo undo(model);
        const std::vector<std::string> before = rowsOf(model);
        c.run(model);
        const std::vector<std::string> after = rowsOf(model);
        model.markSaved();
        EXPECT_FALSE(model.saveDueAtEnd());

        ASSERT_TRUE(undo.undo(kPrefixLen));
        EXPECT_EQ(rowsOf(model), before);
        EXPECT_TRUE(model.saveDueAtEnd()) << "the file holds the command's result";
        ASSERT_TRUE(undo.redo(kPrefixLen));
        EXPECT_EQ(rowsOf(model), after);
        EXPECT_FALSE(model.saveDueAtEnd()) << "the file holds this state";

        // Saved after the undo: the redo brings back what the file no
        // longer holds.
        ASSERT_TRUE(undo.undo(kPrefixLen));
        model.markSaved();
        ASSERT_TRUE(undo.redo(kPrefixLen));
        EXPECT_EQ(rowsOf(model), after);
        EXPECT_TRUE(model.saveDueAtEnd());
        ASSERT_TRUE(undo.undo(kPrefixLen));
        EXPECT_FALSE(model.saveDueAtEnd()) << "the state saved last";
    }
}

TEST(Undo, AnImportOfAThousandRowsIsOneStep)
{
    aqAdrModel model;
    load(model, 300);
    aqUndo undo(model);
    model.remove({7});
    const std::vector<std::string> before = rowsOf(model);
    {
        aqAdrModel::Batch batch(model, aqChange::Import);
        for (int i = 0; i < 1000; ++i)
            model.store(aqAdrModel::npos, person("", wxString::Format("Import %d", i)), true,
                        refState(1000 + i));
    }
    ASSERT_EQ(model.size(), 1299u);
    const std::vector<std::string> after = rowsOf(model);
    EXPECT_EQ(undo.undoName(), "1.000 Adressen importieren");
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), before);
    EXPECT_EQ(undo.undoName(), L"1 Adresse l\u00f6schen");
    // Rows found by number again, as after a load.
    EXPECT_EQ(model.findNumber(8), aqAdrModel::npos);
    EXPECT_EQ(model.findNumber(9), 7u);
    ASSERT_TRUE(undo.redo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), after);
    EXPECT_EQ(model.findNumber(1999), 1298u);
}

// Loading other addresses (another address file) ends the history; a sort
// (before a save) is no step of its own; the local changes of a sync are one
// step named after its time, with the steps before it kept.
TEST(Undo, ALoadEndsTheHistoryASortIsNoStepASyncIsOne)
{
    aqAdrModel model;
    load(model, 4);
    aqUndo undo(model);
    model.store(aqAdrModel::npos, person("", "Vorn"), true, refState(0));
    model.remove({0});
    model.sortByNumber();
    EXPECT_EQ(undo.undoSteps(), 2u);
    const std::vector<std::string> sorted = rowsOf(model);
    model.fill(COL_ORT, "Ulm");
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), sorted);

    load(model, 3);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    model.remove({0});
    EXPECT_TRUE(undo.canUndo());
    const std::vector<std::string> beforeSync = rowsOf(model);
    {
        aqAdrModel::Batch batch(model, aqChange::Sync);
        model.fill(COL_ORT, "Server");
        model.store(aqAdrModel::npos, person("", "Vom Server"), true, refState(70));
        model.remove({0});
    }
    EXPECT_EQ(undo.undoSteps(), 2u);
    EXPECT_TRUE(undo.undoName().StartsWith("Abgleich "));
    EXPECT_TRUE(undo.undoName().Matches("Abgleich ??:??")) << undo.undoName();
    const std::vector<std::string> synced = rowsOf(model);
    model.remove({0});
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), synced);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), beforeSync);
    EXPECT_EQ(undo.undoName(), L"1 Adresse l\u00f6schen");
    ASSERT_TRUE(undo.redo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), synced);
}

// A sync in the background hands its changes over in parts: parts that
// follow each other are one step; a command or a save between them parts
// them.
TEST(Undo, TheSyncsPartsMakeOneStepUntilSomethingComesBetween)
{
    aqAdrModel model;
    load(model, 5);
    aqUndo undo(model);
    const std::vector<std::string> start = rowsOf(model);
    auto part = [&](const wxString& name) {
        aqAdrModel::Batch batch(model, aqChange::Sync);
        model.store(aqAdrModel::npos, person("", name), true, refState(50 + model.size()));
        model.remove({0});
    };
    part("Erster Teil");
    model.sortByNumber();
    part("Zweiter Teil");
    part("Dritter Teil");
    EXPECT_EQ(undo.undoSteps(), 1u);
    const std::vector<std::string> synced = rowsOf(model);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), start);
    ASSERT_TRUE(undo.redo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), synced);

    // After an undo/redo, a command or a save, the next part is a new step.
    part("Nach dem Wiederholen");
    EXPECT_EQ(undo.undoSteps(), 2u);
    model.fill(COL_ORT, "Ulm");
    const wxString fillName = undo.undoName();
    part("Nach dem Befehl");
    EXPECT_EQ(undo.undoSteps(), 4u);
    const std::vector<std::string> saved = rowsOf(model);
    model.markSaved();
    part("Nach dem Speichern");
    part("Noch ein Teil");
    EXPECT_EQ(undo.undoSteps(), 5u);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), saved);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(undo.undoName(), fillName);
}

// A long mixed run (rows moved, removed, appended, changed; sorts between
// the steps) taken back to the start and done again, state by state.
TEST(Undo, AMixedRunGoesBackAndForthStateByState)
{
    aqAdrModel model;
    load(model, 40);
    aqUndo undo(model);
    std::vector<std::vector<std::string>> states{rowsOf(model)};
    unsigned seed = 7;
    auto next = [&](unsigned n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    for (int i = 0; i < 60; ++i)
    {
        const size_t size = model.size();
        switch (next(6))
        {
        case 0:
            model.store(aqAdrModel::npos, person("", wxString::Format("Neu %d", i)), true,
                        refState(100 + i));
            break;
        case 1:
            model.store(next(static_cast<unsigned>(size)), person(wxString::Format("ARN%010d", 200 + i),
                        wxString::Format("Statt %d", i)), false, refState(0));
            break;
        case 2:
            model.remove({next(static_cast<unsigned>(size)), next(static_cast<unsigned>(size))});
            break;
        case 3:
            model.replace({next(static_cast<unsigned>(size))}, COL_ORT, wxString::Format("Ort %d", i));
            break;
        case 4:
            model.fill(COL_FAX + (i % 3), wxString::Format("%d", i));
            break;
        default:
        {
            aqAdrModel::Batch batch(model, aqChange::Import);
            for (int k = 0; k < 3; ++k)
                model.store(aqAdrModel::npos, person("", "Import"), true, refState(300 + 3 * i + k));
        }
        }
        if (next(4) == 0)
            model.sortByNumber();
        if (rowsOf(model) != states.back())
            states.push_back(rowsOf(model));
    }
    ASSERT_EQ(undo.undoSteps() + 1, states.size());
    for (size_t s = states.size() - 1; s-- > 0;)
    {
        ASSERT_TRUE(undo.undo(kPrefixLen)) << s;
        ASSERT_EQ(rowsOf(model), states[s]) << s;
    }
    for (size_t s = 1; s < states.size(); ++s)
    {
        ASSERT_TRUE(undo.redo(kPrefixLen)) << s;
        ASSERT_EQ(rowsOf(model), states[s]) << s;
    }
}

// However many steps, the history holds about the list's size at most; the
// oldest steps go first, the newest always stays.
TEST(Undo, MemoryStaysBoundedOldestStepsGoFirst)
{
    aqAdrModel model;
    load(model, 2000);
    aqUndo undo(model);
    std::vector<std::string> lastBefore;
    for (int i = 0; i < 200; ++i)
    {
        lastBefore = rowsOf(model);
        // Each step keeps the long text the next one replaces.
        model.replace({0}, COL_NAME, wxString('x', 50000 + i));
        EXPECT_LE(undo.historyBytes(), std::max(undo.listBytes(), aqUndo::minimumBound) + 0u);
    }
    EXPECT_GT(undo.undoSteps(), 5u);
    EXPECT_LT(undo.undoSteps(), 200u);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), lastBefore);
    while (undo.undo(kPrefixLen))
    {
    }
    // The oldest step left undone restores a state after the dropped ones.
    EXPECT_NE(model.text(0, COL_NAME), "Name 1");

    // A single step larger than the bound is kept, alone.
    aqAdrModel small;
    load(small, 3);
    aqUndo one(small);
    small.replace({0}, COL_NAME, wxString('y', 3 * aqUndo::minimumBound));
    small.remove({0});
    EXPECT_EQ(one.undoSteps(), 1u);
    ASSERT_TRUE(one.undo(kPrefixLen));
    EXPECT_EQ(small.text(0, COL_NAME).length(), 3 * aqUndo::minimumBound);
}

} // namespace
