// The history of the addresses (aqUndo) on the model alone: every command
// one step, several steps back and forth, a save in between, the end-of-run
// flag that follows, a large import, the history ended by a load, a sync as
// one step, the records a change leaves, and the bound on its memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/aqAdrModel.h"
#include "data/aqRowMap.h"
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

// The names of the checked rows, in list order.
std::vector<std::string> checkedNames(const aqAdrModel& model)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < model.size(); ++i)
        if (model.isChecked(i))
            out.push_back(std::string(model.utf8(i, COL_NAME)));
    return out;
}

// ---------------------------------------------------------------------------
// random commands against a reference
// ---------------------------------------------------------------------------

// The list as the user sees it, kept up to date as the list control keeps
// it: told every change, with its record when there is one.
struct ViewFollower : aqModelObserver
{
    explicit ViewFollower(aqAdrModel& m) : view(m) { m.addObserver(this); }
    void modelChanged(const aqModelChange& c) override
    {
        if (c.kind == aqChange::Saved)
            return;
        if (c.record)
            view.changed(*c.record);
        else
            view.update();
    }
    aqRowMap view;
};

// One step of a random run; its numbers are taken modulo what is there.
struct RandomStep
{
    int kind;
    unsigned a, b, c;
};

// The commands of a random run, one row each: what the step is called in a
// failing case and what it does to the model and the view. The reference
// does the same by its own, obviously right means.
struct RefRow
{
    aqAdrModel::RowId id;
    aqRefNum number;
    std::string cells;   // column 0, name, town joined by '|'
    bool checked;
};

class RandomRun
{
public:
    // Runs `steps` from 40 loaded addresses; empty when the model, the
    // history and the view agreed with the reference after every step,
    // else what differed at which step.
    std::string run(const std::vector<RandomStep>& steps)
    {
        aqAdrModel model;
        load(model, 40);
        aqUndo undo(model);
        ViewFollower follower(model);
        aqRowMap& view = follower.view;
        std::vector<RefRow> ref = reference(model);
        std::vector<std::vector<RefRow>> undoRef, redoRef;
        std::map<aqAdrModel::RowId, bool> lastMark;
        int next = 1000;
        auto command = [&] {
            undoRef.push_back(ref);
            redoRef.clear();
        };
        auto newRow = [&](const wxString& name, const wxString& town) {
            const int n = next++;
            const size_t pos = model.store(aqAdrModel::npos, person(wxString::Format("ARN%010d", n), name, town),
                                           false, refState(0));
            ref.push_back(RefRow{model.id(pos), n, cellsOf(wxString::Format("ARN%010d", n), name, town), false});
        };
        auto removeRows = [&](std::vector<size_t> at) {
            model.remove(at);
            std::sort(at.begin(), at.end());
            at.erase(std::unique(at.begin(), at.end()), at.end());
            for (size_t k = at.size(); k-- > 0;)
                ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at[k]));
        };
        auto storeOver = [&](size_t row, const wxString& name, const wxString& town) {
            const int n = next++;
            model.store(row, person(wxString::Format("ARN%010d", n), name, town), false, refState(0));
            ref[row].number = n;
            ref[row].cells = cellsOf(wxString::Format("ARN%010d", n), name, town);
        };
        static const wchar_t* const queries[] = {L"", L"bonn", L"name 1", L"neu", L"import koln", L"arn00000010"};
        static const int columns[] = {-1, COL_NAME, COL_ORT, COL_REF};
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const RandomStep& st = steps[i];
            const size_t n = ref.size();
            const wxString town = st.c % 3 == 0 ? L"Bonn" : st.c % 3 == 1 ? L"K\u00f6ln" : L"";
            switch (st.kind)
            {
            case 0:   // store a new address
                command();
                newRow(wxString::Format("Neu %u", st.a % 50), town);
                break;
            case 1:   // store over one
                if (n == 0)
                    continue;
                command();
                storeOver(st.a % n, wxString::Format("Statt %u", st.b % 50), town);
                break;
            case 2:   // löschen of up to three
                if (n == 0)
                    continue;
                command();
                removeRows({st.a % n, st.b % n, st.c % n});
                break;
            case 3:   // an import: a batch of new rows
            {
                command();
                aqAdrModel::Batch batch(model, aqChange::Import);
                for (unsigned k = 0; k <= st.a % 12; ++k)
                    newRow(wxString::Format("Import %u", (st.b + k) % 7), k % 2 ? town : wxString(L"K\u00f6ln"));
                break;
            }
            case 4:   // a batch of writes, deletions and new rows (a merge, a sync)
            {
                if (n < 3)
                    continue;
                command();
                aqAdrModel::Batch batch(model, aqChange::Merge);
                storeOver(st.a % n, "Zusammen", town);
                removeRows({st.b % n});
                newRow("Neu aus Abgleich", "Bonn");
                newRow("Neu aus Abgleich", town);
                removeRows({st.c % ref.size(), (st.c + 5) % ref.size()});
                newRow("Neu zuletzt", town);
                break;
            }
            case 5:   // löschen of many rows at once
            {
                std::vector<size_t> at;
                for (size_t r = st.a % 3; r < n; r += 2 + st.b % 3)
                    at.push_back(r);
                if (at.empty())
                    continue;
                command();
                removeRows(at);
                break;
            }
            case 6:   // a check mark set or taken off (no step)
                if (n == 0)
                    continue;
                model.setChecked(st.a % n, !model.isChecked(st.a % n));
                ref[st.a % n].checked = !ref[st.a % n].checked;
                break;
            case 7:   // the rows in number order ("speichern"; no step of its own)
                model.sortByNumber();
                std::stable_sort(ref.begin(), ref.end(),
                                 [](const RefRow& x, const RefRow& y) { return x.number < y.number; });
                break;
            case 8:   // ändern
                if (n == 0)
                    continue;
                {
                    const size_t r = st.a % n;
                    const wxString now = model.text(r, COL_ORT);
                    const wxString to = now == "Trier" ? "Ulm" : "Trier";
                    command();
                    model.replace({r}, COL_ORT, to);
                    ref[r].cells = cellsOf(model.text(r, COL_REF), model.text(r, COL_NAME), to);
                }
                break;
            case 9:   // Rückgängig
                if (undoRef.empty())
                    continue;
                undo.undo(kPrefixLen);
                redoRef.push_back(ref);
                ref = comeBack(undoRef.back(), ref, lastMark);
                undoRef.pop_back();
                break;
            case 10:   // Wiederholen
                if (redoRef.empty())
                    continue;
                undo.redo(kPrefixLen);
                undoRef.push_back(ref);
                ref = comeBack(redoRef.back(), ref, lastMark);
                redoRef.pop_back();
                break;
            case 11:   // a header clicked, or model order again
                view.sortBy(columns[st.a % 4], st.b % 2 == 0);
                break;
            case 12:   // a search typed
                view.setQuery(queries[st.a % 6]);
                break;
            default:   // the search prepared ahead while idle
                view.prepareSearch(model.size());
                break;
            }
            for (const RefRow& r : ref)
                lastMark[r.id] = r.checked;
            const std::string wrong = compare(model, undo, view, ref, undoRef.size(), redoRef.size());
            if (!wrong.empty())
                return "step " + std::to_string(i) + ": " + wrong;
        }
        return std::string();
    }

    static std::string describe(const std::vector<RandomStep>& steps)
    {
        static const char* const names[] = {"store new", "store over", "l\u00f6schen", "import",
                                            "batch", "l\u00f6schen many", "mark", "sort by number",
                                            "\u00e4ndern", "undo", "redo", "view sort", "search", "prepare"};
        std::ostringstream out;
        for (const RandomStep& s : steps)
            out << "  {" << s.kind << ", " << s.a << ", " << s.b << ", " << s.c << "},   // " << names[s.kind] << "\n";
        return out.str();
    }

private:
    static std::string cellsOf(const wxString& ref, const wxString& name, const wxString& town)
    {
        return (ref + "|" + name + "|" + town).utf8_string();
    }

    static std::vector<RefRow> reference(const aqAdrModel& m)
    {
        std::vector<RefRow> out;
        for (size_t i = 0; i < m.size(); ++i)
            out.push_back(RefRow{m.id(i), m.number(i), cellsOf(m.text(i, COL_REF), m.text(i, COL_NAME), m.text(i, COL_ORT)),
                                 m.isChecked(i)});
        return out;
    }

    // The rows of a state brought back: each with the mark it has now, or
    // the one it last had when it is not there now.
    static std::vector<RefRow> comeBack(std::vector<RefRow> state, const std::vector<RefRow>& now,
                                        const std::map<aqAdrModel::RowId, bool>& lastMark)
    {
        for (RefRow& r : state)
        {
            const auto m = lastMark.find(r.id);
            r.checked = m != lastMark.end() ? m->second : false;
        }
        (void)now;
        return state;
    }

    // The list as a fresh view with the same query and order shows it.
    static std::vector<size_t> freshView(const aqAdrModel& m, const aqRowMap& view)
    {
        aqRowMap fresh(m);
        fresh.setQuery(view.query());
        fresh.sortBy(view.sortColumn(), view.sortAscending());
        std::vector<size_t> out;
        for (size_t i = 0; i < fresh.size(); ++i)
            out.push_back(fresh.toModel(i));
        return out;
    }

    static std::string compare(const aqAdrModel& m, const aqUndo& undo, const aqRowMap& view,
                               const std::vector<RefRow>& ref, size_t undoSteps, size_t redoSteps)
    {
        const std::vector<RefRow> got = reference(m);
        if (got.size() != ref.size())
            return "the model has " + std::to_string(got.size()) + " rows, the reference " + std::to_string(ref.size());
        for (size_t i = 0; i < ref.size(); ++i)
        {
            if (got[i].cells != ref[i].cells || got[i].id != ref[i].id)
                return "row " + std::to_string(i) + " is " + got[i].cells + ", not " + ref[i].cells;
            if (got[i].checked != ref[i].checked)
                return "the check mark of row " + std::to_string(i) + " (" + ref[i].cells + ")";
            if (m.position(ref[i].id) != i)
                return "the position of row " + std::to_string(i) + " by its identity";
        }
        std::map<aqRefNum, size_t> first;
        for (size_t i = 0; i < ref.size(); ++i)
            first.emplace(ref[i].number, i);
        for (const auto& [number, at] : first)
            if (m.findNumber(number) != at)
                return "findNumber " + std::to_string(number);
        if (undo.undoSteps() != undoSteps || undo.redoSteps() != redoSteps)
            return "the history holds " + std::to_string(undo.undoSteps()) + "/" + std::to_string(undo.redoSteps()) +
                   " steps, not " + std::to_string(undoSteps) + "/" + std::to_string(redoSteps);
        std::vector<size_t> shown;
        for (size_t i = 0; i < view.size(); ++i)
            shown.push_back(view.toModel(i));
        if (shown != freshView(m, view))
            return "the list shows other rows or another order than a fresh view";
        for (size_t i = 0; i < shown.size(); ++i)
            if (view.toShown(shown[i]) != i)
                return "the list position of model row " + std::to_string(shown[i]);
        return std::string();
    }
};

// Random runs of every command (single and batched, with deletions of many
// rows), check marks, sorts, undo and redo, with the list sorted by a column
// and narrowed by a search: after every step the model, its history and the
// list's view agree with a reference (a vector of rows and the states
// before and after each step; a fresh view sorted and searched anew). A
// failing seed prints its steps, shortened, as a case for a regular test.
TEST(Undo, RandomRunsAgreeWithTheReference)
{
    const int runs = 60;
    const int length = 150;
    for (int seed = 1; seed <= runs; ++seed)
    {
        std::mt19937 rnd(static_cast<unsigned>(seed));
        std::vector<RandomStep> steps;
        for (int i = 0; i < length; ++i)
            steps.push_back(RandomStep{static_cast<int>(rnd() % 14), static_cast<unsigned>(rnd() % 1000),
                                       static_cast<unsigned>(rnd() % 1000), static_cast<unsigned>(rnd() % 1000)});
        RandomRun run;
        std::string wrong = run.run(steps);
        if (wrong.empty())
            continue;
        // Shortened: steps left out one by one while it still fails.
        for (size_t i = steps.size(); i-- > 0;)
        {
            std::vector<RandomStep> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            const std::string still = run.run(fewer);
            if (!still.empty())
            {
                steps.swap(fewer);
                wrong = still;
            }
        }
        ADD_FAILURE() << "seed " << seed << ": " << wrong << "\n" << RandomRun::describe(steps);
        return;
    }
}

// Check marks stay with their addresses through every undo and redo: rows
// that come back (after "löschen", an undone import done again, a recovery
// taken back) have the marks they went with, so "Drucken… markierte" finds
// them; the rows that stayed keep theirs.
TEST(Undo, CheckMarksComeBackWithTheirAddresses)
{
    struct Case
    {
        const char* what;
        std::function<void(aqAdrModel&)> run;
    };
    const std::vector<Case> cases = {
        {"l\u00f6schen of checked rows", [](aqAdrModel& m) { m.remove({1, 2, 4}); }},
        {"merge", [](aqAdrModel& m) {
             aqAdrModel::Batch batch(m, aqChange::Merge);
             m.store(0, person("ARN0000000001", "Zusammen"), false, refState(50));
             m.remove({1});
         }},
        {"recovery", [](aqAdrModel& m) {
             aqAdrModel other;
             load(other, 2);
             m.replaceWith(other, aqChange::Recover);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        aqAdrModel model;
        load(model, 6);
        aqUndo undo(model);
        for (size_t r : {1u, 2u, 5u})
            model.setChecked(r, true);
        const std::vector<std::string> before = checkedNames(model);
        c.run(model);
        const std::vector<std::string> after = checkedNames(model);
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE(undo.undo(kPrefixLen));
            EXPECT_EQ(checkedNames(model), before) << round;
            ASSERT_TRUE(undo.redo(kPrefixLen));
            EXPECT_EQ(checkedNames(model), after) << round;
        }
    }

    // Imported rows checked, the import taken back and done again.
    aqAdrModel model;
    load(model, 3);
    aqUndo undo(model);
    {
        aqAdrModel::Batch batch(model, aqChange::Import);
        for (int i = 0; i < 4; ++i)
            model.store(aqAdrModel::npos, person("", wxString::Format("Import %d", i)), true, refState(10 + i));
    }
    model.setChecked(0, true);
    model.setChecked(4, true);
    model.setChecked(6, true);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(checkedNames(model), (std::vector<std::string>{"Name 1"}));
    ASSERT_TRUE(undo.redo(kPrefixLen));
    EXPECT_EQ(checkedNames(model), (std::vector<std::string>{"Name 1", "Import 1", "Import 3"}));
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

// Two syncs in the background with nothing between them but a sort (no
// command, no save) are two steps: the first part of a sync begins one.
TEST(Undo, EachSyncIsAStepOfItsOwn)
{
    aqAdrModel model;
    load(model, 5);
    aqUndo undo(model);
    auto part = [&](const wxString& name, bool first) {
        aqAdrModel::Batch batch(model, aqChange::Sync, first);
        model.store(aqAdrModel::npos, person("", name), true, refState(50 + model.size()));
    };
    part("Erster Abgleich", true);
    part("Erster Abgleich, zweiter Teil", false);
    const std::vector<std::string> afterFirst = rowsOf(model);
    model.sortByNumber();
    part("Zweiter Abgleich", true);
    part("Zweiter Abgleich, zweiter Teil", false);
    EXPECT_EQ(undo.undoSteps(), 2u);
    ASSERT_TRUE(undo.undo(kPrefixLen));
    EXPECT_EQ(rowsOf(model), afterFirst);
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
