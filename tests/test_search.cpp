// Finding addresses as one types and finding duplicates, with no window:
// the foldings, the search over every column, the list's mapping of shown
// rows, duplicate groups, merging and the "Nicht doppelt" file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "data/aqAdrModel.h"
#include "data/aqDupes.h"
#include "data/aqFold.h"
#include "data/aqRowMap.h"
#include "data/aqSearchIdx.h"

namespace
{

using Fields = std::vector<std::pair<int, const wchar_t*>>;

// Appends a row with reference "ARN" + number and the given fields.
void addRow(aqAdrModel& m, int number, const Fields& fields)
{
    aqAddress a;
    a[COL_REF] = wxString::Format("ARN%010d", number);
    for (const auto& [col, text] : fields)
        a[col] = text;
    std::vector<std::string> utf8;
    for (int c = 0; c < COL_COUNT; ++c)
        utf8.push_back(a[c].utf8_string());
    std::vector<std::string_view> cells(utf8.begin(), utf8.end());
    m.appendRowUtf8(cells.data(), cells.size(), 3);
}

// The reference numbers of model rows.
std::set<int> numbersOf(const aqAdrModel& m, const std::vector<size_t>& rows)
{
    std::set<int> out;
    for (size_t r : rows)
        out.insert(m.number(r));
    return out;
}

std::string s8(const wchar_t* w)
{
    return wxString(w).utf8_string();
}

// ---------------------------------------------------------------------------
// foldings
// ---------------------------------------------------------------------------

TEST(Fold, GermanSpellingsAndAccentsFoldAlike)
{
    const struct
    {
        const wchar_t* text;
        const char* folded;
    } cases[] = {
        {L"Müller", "muller"},
        {L"Mueller", "muller"},
        {L"MÜLLER", "muller"},
        {L"muller", "muller"},
        {L"Mu\u0308ller", "muller"},      // ü written as u and a combining diaeresis
        {L"Straße", "strasse"},
        {L"STRASSE", "strasse"},
        {L"Weiß", "weiss"},
        {L"\u1E9E", "ss"},                // capital sharp s
        {L"Ärger", "arger"},
        {L"Goethe", "gothe"},
        {L"Schäfer", "schafer"},
        {L"Çelik Ñandú José", "celik nandu jose"},
        {L"Łódź", "lodz"},
        {L"Ærø", "aro"},
        {L"Zeile 1\r\nZeile\t2", "zeile 1  zeile 2"},
        {L"Ελλάδα", "Ελλάδα"},           // outside Latin: kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(aqFoldSearch(wxString(c.text)), c.folded) << wxString(c.text).utf8_string();
}

TEST(Fold, SpelledKeepsTheVowelsE)
{
    EXPECT_EQ(aqFoldSpelled(s8(L"Müller")), "mueller");
    EXPECT_EQ(aqFoldSpelled(s8(L"Mueller")), "mueller");
    EXPECT_EQ(aqFoldSpelled(s8(L"Straße")), "strasse");
}

// A row's cells folded in one go give what each cell folded alone gives,
// with no "e" joined across two cells, also past the 32 cells whose joins
// are told.
TEST(Fold, CellsFoldedAtOnceAsEachAlone)
{
    std::vector<std::string> cells = {"Bau", "Emil", "", "Mu\xcc\x88ller", "STRASSE 1", "Gr\xc3\xbc\xc3\x9f Gott",
                                      "", "a\tb\x01c", "Aeaeae uee", "abcdefghijklmnopqrstuvwxyz0123456789AEOUE",
                                      "\xc2\xa0\xe1\xba\x9e\xc3\x86", "u"};
    while (cells.size() < 40)
        cells.push_back(cells.size() % 3 ? "Schuster" : "e");
    std::string text, each;
    std::vector<std::uint32_t> ends;
    std::uint32_t want = 0;
    for (size_t c = 0; c < cells.size(); ++c)
    {
        text += cells[c];
        ends.push_back(static_cast<std::uint32_t>(text.size()));
        if (cells[c].empty())
            continue;
        const std::string_view cell = cells[c];
        each += aqFoldSearch(cell) + '|';
        if (c < 32 && aqFoldSpelled(cell) != aqFoldSearch(cell))
            want |= std::uint32_t(1) << c;
    }
    text.append(16, '\0');
    std::string out(text.size() + cells.size() + 16, '\0');
    std::uint32_t joined = 0;
    char* end = aqFoldSearchCells(&out[0], text.data(), ends.data(), static_cast<int>(cells.size()), '|', joined);
    EXPECT_EQ(std::string(&out[0], end), each);
    EXPECT_EQ(joined, want);
    EXPECT_NE(want, 0u);
}

TEST(Fold, PhoneNumbersAsTheirDigits)
{
    const struct
    {
        const char* text;
        const char* digits;
    } cases[] = {
        {"+49 30 12 34", "0301234"},
        {"0049 (30) 12-34", "0301234"},
        {"030 / 12 34", "0301234"},
        {"+49 (0)30 1234", "0301234"},
        {"+49 171-555 66", "017155566"},
        {"+43 1 234 56", "0043123456"},
        {"keine", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aqFoldPhone(c.text), c.digits) << c.text;
    // another country: its code kept after "00", however it was written
    EXPECT_EQ(aqFoldPhone("0043 1 234 56"), aqFoldPhone("+43 1 234 56"));
}

TEST(Fold, CollationIgnoresCaseAndUmlauts)
{
    EXPECT_EQ(aqCollateKey(s8(L"Ärger")), aqCollateKey("Arger"));
    EXPECT_EQ(aqCollateKey(s8(L"ärger")), aqCollateKey("ARGER"));
    EXPECT_LT(aqCollateKey(s8(L"Öl")), aqCollateKey("Oma"));
    EXPECT_LT(aqCollateKey(s8(L"Straße")), aqCollateKey("Strasz"));
    EXPECT_LT(aqCollateKey("abel"), aqCollateKey(s8(L"Ärger")));
    EXPECT_LT(aqCollateKey(s8(L"Ärger")), aqCollateKey("Zander"));
}

// ---------------------------------------------------------------------------
// search
// ---------------------------------------------------------------------------

class Search : public ::testing::Test
{
protected:
    void SetUp() override
    {
        addRow(m, 1, {{COL_VORNAME, L"Hans"}, {COL_NAME, L"Müller"}, {COL_STRASSE, L"Hauptstraße"},
                      {COL_ORT, L"Berlin"}, {COL_TELEFON, L"+49 30 12 34"},
                      {COL_SONST, L"Kunde seit 2001\nmag Kaffee"}});
        addRow(m, 2, {{COL_VORNAME, L"Anna"}, {COL_NAME, L"Mueller"}, {COL_STRASSE, L"Weißdornweg"},
                      {COL_ORT, L"München"}, {COL_MOBIL, L"030 / 12 34"}});
        addRow(m, 3, {{COL_VORNAME, L"José"}, {COL_NAME, L"Schmidt"}, {COL_STRASSE, L"Strasse 7"},
                      {COL_ORT, L"Berlin"}, {COL_FAX, L"089-55 66"}});
        addRow(m, 4, {{COL_FIRMA, L"Bäckerei Groß"}, {COL_ORT, L"Köln"}});
    }
    aqAdrModel m;
};

TEST_F(Search, EveryWordInSomeColumn)
{
    const struct
    {
        const wchar_t* query;
        std::set<int> found;
    } cases[] = {
        {L"muller", {1, 2}},
        {L"Mueller", {1, 2}},
        {L"MÜLLER", {1, 2}},
        {L"eller", {1, 2}},               // a part that begins inside "ue" / "ü"
        {L"strasse", {1, 3}},
        {L"straße", {1, 3}},
        {L"weiss", {2}},
        {L"weiß", {2}},
        {L"jose", {3}},
        {L"baeckerei gross", {4}},
        {L"koln", {4}},
        {L"hans berlin", {1}},            // several words, different columns
        {L"  berlin   hans  ", {1}},
        {L"hans münchen", {}},
        {L"kaffee", {1}},                 // a word in the note's second line
        {L"0301234", {1, 2}},             // numbers written in different ways
        {L"030-1234", {1, 2}},
        {L"(030) 12 34", {1, 2}},
        {L"+49301234", {1, 2}},
        {L"0895566", {3}},
        {L"hansmuller", {}},              // no match across two columns
        {L"zzz", {}},
        {L"ARN0000000003", {3}},          // the reference number is a column too
        {L"", {1, 2, 3, 4}},
        {L"   ", {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
    {
        aqSearchIdx idx;
        EXPECT_EQ(numbersOf(m, idx.match(m, c.query)), c.found) << wxString(c.query).utf8_string();
    }
}

TEST_F(Search, NarrowingStepByStepFindsWhatAFreshSearchFinds)
{
    // many rows of similar texts, then a typing session with corrections
    std::mt19937 rnd(7);
    const wchar_t* names[] = {L"Müller", L"Mueller", L"Meier", L"Maier", L"Müllerschön", L"Mahler"};
    const wchar_t* towns[] = {L"Berlin", L"Bernau", L"Bremen", L"Köln"};
    for (int i = 0; i < 500; ++i)
        addRow(m, 10 + i, {{COL_NAME, names[rnd() % 6]}, {COL_ORT, towns[rnd() % 4]},
                           {COL_TELEFON, (rnd() % 2) ? L"030 12 34" : L"+49 40 55"}});
    const wchar_t* typed[] = {L"m", L"mu", L"mue", L"muel", L"muell", L"mueller", L"mueller ",
                              L"mueller b", L"mueller be", L"mueller ber", L"mueller be",
                              L"mueller b", L"mueller br", L"mu", L"ma", L"mahler 030",
                              L"mahler 0301", L"mahler 03012", L"mahler 030 12", L""};
    aqSearchIdx typing;
    for (const wchar_t* q : typed)
    {
        aqSearchIdx fresh;
        EXPECT_EQ(typing.match(m, q), fresh.match(m, q)) << wxString(q).utf8_string();
    }
}

TEST_F(Search, PreparedAheadInSlicesFindsWhatAFreshSearchFinds)
{
    for (int i = 0; i < 100; ++i)
        addRow(m, 10 + i, {{COL_NAME, i % 3 ? L"Weiß" : L"Meier"}, {COL_MOBIL, L"0171 / 55 66"}});
    const wchar_t* queries[] = {L"weiss", L"muller", L"0171 5566", L"+49171556", L"hans berlin"};

    aqSearchIdx half;   // a search that finds the rows half prepared
    EXPECT_FALSE(half.prepare(m, 50));
    aqSearchIdx sliced;
    int slices = 1;
    while (!sliced.prepare(m, 7))
        ++slices;
    EXPECT_EQ(slices, 15);
    EXPECT_TRUE(sliced.prepare(m, 7));
    for (const wchar_t* q : queries)
    {
        aqSearchIdx fresh;
        const std::vector<size_t> want = fresh.match(m, q);
        EXPECT_EQ(sliced.match(m, q), want) << wxString(q).utf8_string();
        EXPECT_EQ(half.match(m, q), want) << wxString(q).utf8_string();
    }
}

// A search before the rows are folded ahead folds them for itself, only as
// far as its words need: it finds what the rows folded ahead find, for
// cells of every length, folding and position, and nothing across cells.
TEST_F(Search, ASearchThatFoldsForItselfFindsWhatTheFoldedRowsFind)
{
    const std::wstring longCell = std::wstring(300, L'x') + L" Müller";   // a row of long cells
    const std::wstring hugeCell = L"Anfang " + std::wstring(70000, L'y') + L" Straße";   // 64 kB and more
    const std::vector<Fields> rows = {
        {{COL_VORNAME, L"Bau"}, {COL_NAME, L"Emil"}},                      // "u" | "e" must not join
        {{COL_VORNAME, L"Grau"}, {COL_NAME, L"Eaeb"}},
        {{COL_NAME, L"Mueller"}, {COL_ORT, L"Auerbach"}},
        {{COL_NAME, L"Mu\u0308ller"}, {COL_ORT, L"BERLIN-Spandau"}},      // a combining diaeresis
        {{COL_FIRMA, L"Bäckerei Uehlein\tGmbH"}, {COL_SONST, L"Zeile 1\nZeile 2 Kaffee"}},
        {{COL_TELEFON, L"+49 (0)30 12 34"}, {COL_MOBIL, L"0171/556677"}, {COL_FAX, L"+1 555 0100"}},
        {{COL_NAME, longCell.c_str()}, {COL_ORT, L"Köln"}},
        {{COL_SONST, hugeCell.c_str()}, {COL_NAME, L"Weiß"}},
        {{COL_NAME, L"ÆRØSKØBING Œuvre ĲSSEL ẞ"}, {COL_ORT, L"Saint-Étienne"}},
        {{COL_NAME, L"Schuee"}, {COL_VORNAME, L"Aeaeae"}},                 // "e" joins once
        {{COL_NAME, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        addRow(m, 10 + static_cast<int>(i), rows[i]);
    const wchar_t* queries[] = {
        L"bauemil", L"bau emil", L"uemil", L"emil", L"eab", L"grab", L"mueller", L"muller", L"eller", L"auerbach", L"aurbach",
        L"erbach", L"berlin", L"spandau", L"backerei", L"baeckerei", L"uehlein", L"uhlein", L"ehlein",
        L"gmbh", L"kaffee", L"zeile 2", L"0301234", L"+49 30 1234", L"0171556677", L"0015550100", L"xxxx",
        L"x muller", L"koln", L"koeln", L"weiss", L"yyyy strasse", L"anfang", L"aeroskobing", L"oeuvre",
        L"ijssel", L"ss", L"etienne", L"schue", L"schu", L"schuee", L"aaa", L"aeaeae", L"aea", L"eae",
        L"mnopqrstuvwxyzabc", L"z0123", L"zabcdef", L"", L"e", L"u",
    };
    aqSearchIdx ahead;
    ASSERT_TRUE(ahead.prepare(m, m.size()));
    aqSearchIdx half;
    EXPECT_FALSE(half.prepare(m, 4));
    for (const wchar_t* q : queries)
    {
        aqSearchIdx fresh;
        const std::vector<size_t> found = fresh.match(m, q);
        EXPECT_EQ(found, ahead.match(m, q)) << wxString(q).utf8_string();
        EXPECT_EQ(found, half.match(m, q)) << wxString(q).utf8_string();
        EXPECT_EQ(fresh.textBytes(), 0u) << "a search alone keeps no folded rows";
    }
    // the answers themselves, for a few (rows 1 to 4 are the fixture's)
    aqSearchIdx idx;
    EXPECT_EQ(numbersOf(m, idx.match(m, L"bauemil")), std::set<int>{});
    EXPECT_EQ(numbersOf(m, idx.match(m, L"eab")), std::set<int>{11});
    EXPECT_EQ(numbersOf(m, idx.match(m, L"eller")), (std::set<int>{1, 2, 12, 13, 16}));
    EXPECT_EQ(numbersOf(m, idx.match(m, L"0301234")), (std::set<int>{1, 2, 15}));
    EXPECT_EQ(numbersOf(m, idx.match(m, L"yyyy strasse weiss")), std::set<int>{17});
    EXPECT_EQ(numbersOf(m, idx.match(m, L"muller")), (std::set<int>{1, 2, 12, 13, 16}));
    EXPECT_EQ(numbersOf(m, idx.match(m, L"ijssel aeroskobing")), std::set<int>{18});
}

TEST_F(Search, AChangedRowIsFoundByItsNewText)
{
    aqSearchIdx idx;
    EXPECT_TRUE(idx.match(m, "Hamburg").empty());
    aqAddress a = m.address(0);
    a[COL_ORT] = "Hamburg";
    m.store(0, a, false, aqRefNrState{"ARN", 3, 99});
    idx.invalidate();
    EXPECT_EQ(numbersOf(m, idx.match(m, "hamburg")), std::set<int>{1});
}

// Rows written or appended one by one are folded alone; the index then
// finds what a fresh one finds, also for a query narrowed from before.
TEST_F(Search, RowsChangedOneByOneAreFoundAsByAFreshIndex)
{
    const aqRefNrState ref{"ARN", 3, 50};
    const wchar_t* queries[] = {L"hamburg", L"muller", L"berlin", L"hans", L"0301234", L"weiss"};
    auto same = [&](aqSearchIdx& idx, const char* step) {
        for (const wchar_t* q : queries)
        {
            aqSearchIdx fresh;
            EXPECT_EQ(idx.match(m, q), fresh.match(m, q)) << step << ": " << wxString(q).utf8_string();
        }
    };
    aqSearchIdx idx;
    ASSERT_TRUE(idx.prepare(m, m.size()));
    same(idx, "before");
    EXPECT_EQ(numbersOf(m, idx.match(m, "berlin")), (std::set<int>{1, 3}));

    aqAddress a = m.address(0);   // Hans Müller moves to Hamburg
    a[COL_ORT] = "Hamburg";
    m.store(0, a, false, ref);
    idx.changed(m, 0);
    same(idx, "written");

    aqAddress b;                  // a new Müller in Berlin
    b[COL_REF] = "ARN0000000060";
    b[COL_NAME] = L"Müller";
    b[COL_ORT] = "Berlin";
    b[COL_TELEFON] = "(030) 12 34";
    m.store(aqAdrModel::npos, b, false, ref);
    idx.changed(m, m.size() - 1);
    same(idx, "appended");

    b[COL_ORT] = L"Weißenfels";   // and written again
    m.store(m.size() - 1, b, false, ref);
    idx.changed(m, m.size() - 1);
    same(idx, "appended, then written");

    m.remove({1});                // a delete shifts rows: folded anew
    idx.invalidate();
    same(idx, "deleted");

    aqSearchIdx half;             // before every row is folded: folded anew
    half.prepare(m, 2);
    m.store(3, a, false, ref);
    half.changed(m, 3);
    same(half, "half prepared");
}

// Rows folded all at once (a first search of a large list) are found as
// rows folded in slices, and a row changed afterwards by its new text.
TEST_F(Search, ManyRowsFoldedAtOnceFindWhatSlicesFind)
{
    const wchar_t* names[] = {L"Müller", L"Weiß", L"Hansen", L"Berg", L"Ölmann"};
    for (int i = 0; i < 130000; ++i)
        addRow(m, 10 + i, {{COL_NAME, names[i % 5]}, {COL_ORT, i % 7 ? L"Köln" : L"Bonn"},
                           {COL_TELEFON, i % 3 ? L"" : L"+49 30 12 34"}});
    aqSearchIdx atOnce;
    EXPECT_TRUE(atOnce.prepare(m, m.size()));
    aqSearchIdx sliced;
    while (!sliced.prepare(m, 20000))
    {
    }
    EXPECT_EQ(atOnce.textBytes(), sliced.textBytes());
    const wchar_t* queries[] = {L"muller", L"weiss bonn", L"0301234", L"olmann koln", L"arn0000100009"};
    for (const wchar_t* q : queries)
        EXPECT_EQ(atOnce.match(m, q), sliced.match(m, q)) << wxString(q).utf8_string();
    EXPECT_EQ(atOnce.match(m, L"arn0000100009").size(), 1u);

    aqAddress a = m.address(m.size() - 1);
    a[COL_ORT] = L"Trier";
    m.store(m.size() - 1, a, false, aqRefNrState{"ARN", 3, 1});
    atOnce.changed(m, m.size() - 1);
    EXPECT_EQ(atOnce.match(m, L"trier"), std::vector<size_t>{m.size() - 1});
}

// Told the record of every change (rows written, added, removed, moved by a
// sort, taken back), the index keeps its folded rows and finds what a fresh
// one finds after each.
TEST_F(Search, EveryChangeFromItsRecordIsFoundAsByAFreshIndex)
{
    struct Keeper : aqModelObserver
    {
        void modelChanged(const aqModelChange& c) override { last = c.record; }
        std::shared_ptr<const aqChangeRecord> last;
    } keeper;
    const wchar_t* names[] = {L"Müller", L"Weiß", L"Hansen", L"Berg"};
    const wchar_t* towns[] = {L"Berlin", L"Köln", L"Hamburg", L""};
    for (int i = 0; i < 200; ++i)
        addRow(m, 300 - i, {{COL_NAME, names[i % 4]}, {COL_ORT, towns[i % 3]},
                            {COL_TELEFON, i % 5 ? L"" : L"+49 30 12 34"}});
    m.addObserver(&keeper);
    const wchar_t* queries[] = {L"muller", L"weiss hamburg", L"0301234", L"hans", L"trier", L"neu"};
    aqSearchIdx idx;
    ASSERT_TRUE(idx.prepare(m, m.size()));
    ASSERT_GT(idx.match(m, L"berlin").size(), 60u);
    std::mt19937 rnd(11);
    std::vector<std::shared_ptr<const aqChangeRecord>> done;
    for (int step = 0; step < 80; ++step)
    {
        const size_t n = m.size();
        aqAddress a;
        a[COL_NAME] = wxString::Format(L"Neu %d", step);
        a[COL_ORT] = L"Trier";
        switch (rnd() % 7)
        {
        case 0: m.store(aqAdrModel::npos, a, true, aqRefNrState{"ARN", 3, 1000 + step}); break;
        case 1: m.store(rnd() % n, a, true, aqRefNrState{"ARN", 3, 2000 + step}); break;
        case 2: m.remove({rnd() % n, rnd() % n, rnd() % n}); break;
        case 3: m.replace({rnd() % n, rnd() % n}, COL_NAME, L"Hansen-Weiß"); break;
        case 4: m.sortByNumber(); break;
        case 5:
        {
            aqAdrModel::Batch batch(m, aqChange::Merge);
            m.store(rnd() % n, a, false, aqRefNrState{"ARN", 3, 3000 + step});
            m.remove({rnd() % n});
            m.store(aqAdrModel::npos, a, true, aqRefNrState{"ARN", 3, 4000 + step});
            break;
        }
        default:
            if (!done.empty())
            {
                // taken back: its record is told like any other
                m.revert(*done.back(), true);
                done.pop_back();
            }
        }
        if (!keeper.last)
            continue;
        done.push_back(keeper.last);
        idx.apply(m, *keeper.last);
        keeper.last.reset();
        EXPECT_GT(idx.textBytes(), 0u) << "step " << step << ": folded anew";
        for (const wchar_t* q : queries)
        {
            aqSearchIdx fresh;
            ASSERT_EQ(idx.match(m, q), fresh.match(m, q)) << "step " << step << ": " << wxString(q).utf8_string();
        }
    }
    m.removeObserver(&keeper);
}

// ---------------------------------------------------------------------------
// the mapping of shown rows
// ---------------------------------------------------------------------------

TEST(RowMap, NarrowsAndSortsOnlyTheMapping)
{
    aqAdrModel m;
    const wchar_t* names[] = {L"Zander", L"Ärger", L"abel", L"Arger", L"Öl", L"Oma", L"zander"};
    for (int i = 0; i < 7; ++i)
        addRow(m, i + 1, {{COL_NAME, names[i]}, {COL_ORT, i % 2 ? L"Köln" : L"Berlin"}});
    aqRowMap map(m);

    auto shownNames = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < map.size(); ++i)
            out.push_back(m.text(map.toModel(i), COL_NAME).utf8_string());
        return out;
    };
    auto consistent = [&] {
        for (size_t i = 0; i < map.size(); ++i)
            if (map.toShown(map.toModel(i)) != i)
                return false;
        size_t visible = 0;
        for (size_t r = 0; r < m.size(); ++r)
            visible += map.toShown(r) != aqRowMap::npos;
        return visible == map.size();
    };

    EXPECT_EQ(map.size(), 7u);
    map.toggleSort(COL_NAME);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"abel", s8(L"Ärger"), "Arger", s8(L"Öl"), "Oma",
                                                      "Zander", "zander"}));
    EXPECT_TRUE(consistent());
    map.toggleSort(COL_NAME);   // the same header again: the other way round
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zander", "zander", "Oma", s8(L"Öl"), s8(L"Ärger"),
                                                      "Arger", "abel"}));

    map.setQuery(L"berlin");    // a search keeps the order
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zander", "zander", s8(L"Öl"), "abel"}));
    EXPECT_TRUE(consistent());
    EXPECT_EQ(map.toShown(1), aqRowMap::npos);   // "Ärger" in Köln is hidden
    EXPECT_EQ(map.total(), 7u);
    EXPECT_EQ(m.size(), 7u);
    EXPECT_EQ(m.text(0, COL_NAME), "Zander");    // the model keeps its order

    map.sortBy(-1, true);       // model order, still narrowed
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zander", "abel", s8(L"Öl"), "zander"}));
    EXPECT_EQ(map.shownRows(), (std::vector<size_t>{0, 2, 4, 6}));

    std::vector<size_t> doomed{0};
    m.remove(doomed);
    map.update();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"abel", s8(L"Öl"), "zander"}));
    EXPECT_TRUE(consistent());
    map.setQuery("");
    EXPECT_EQ(map.size(), 6u);
    EXPECT_EQ(map.toModel(6), aqRowMap::npos);
}

// ---------------------------------------------------------------------------
// duplicates
// ---------------------------------------------------------------------------

struct DupCase
{
    std::set<int> rows;
    const wchar_t* reason;
};

class Dupes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the same person twice, spelled differently, with the same e-mail
        addRow(m, 1, {{COL_VORNAME, L"Hans"}, {COL_NAME, L"Müller"}, {COL_ORT, L"Berlin"},
                      {COL_EMAIL, L"hans@example.de"}});
        addRow(m, 2, {{COL_VORNAME, L"Hans"}, {COL_NAME, L"Mueller"}, {COL_ORT, L"berlin "},
                      {COL_EMAIL, L"Hans@Example.DE"}});
        // the same name in another town: somebody else
        addRow(m, 3, {{COL_VORNAME, L"Hans"}, {COL_NAME, L"Müller"}, {COL_ORT, L"München"}});
        // the same surname in the same town, another first name
        addRow(m, 4, {{COL_VORNAME, L"Eva"}, {COL_NAME, L"Müller"}, {COL_ORT, L"Berlin"}});
        // two people at one firm, with its switchboard number and address
        addRow(m, 5, {{COL_FIRMA, L"Acme GmbH"}, {COL_PLZ, L"10115"}, {COL_VORNAME, L"Eva"},
                      {COL_NAME, L"Kraus"}, {COL_TELEFON, L"030 555 000"}, {COL_EMAIL, L"info@acme.de"}});
        addRow(m, 6, {{COL_FIRMA, L"Acme GmbH"}, {COL_PLZ, L"10115"}, {COL_VORNAME, L"Otto"},
                      {COL_NAME, L"Lang"}, {COL_TELEFON, L"+49 30 555000"}, {COL_EMAIL, L"info@acme.de"}});
        // one firm entered twice
        addRow(m, 7, {{COL_FIRMA, L"Bäckerei Groß"}, {COL_PLZ, L"80331"}});
        addRow(m, 8, {{COL_FIRMA, L"Baeckerei  Gross"}, {COL_PLZ, L"80331"}, {COL_ORT, L"München"}});
        // one number written two ways, one entry with a name, one without
        addRow(m, 9, {{COL_NAME, L"Meier"}, {COL_TELEFON, L"0171 2345678"}, {COL_ORT, L"Bonn"}});
        addRow(m, 10, {{COL_FIRMA, L"Meier & Co"}, {COL_MOBIL, L"+49 (0)171 234 56 78"}});
        // short numbers are no evidence
        addRow(m, 11, {{COL_NAME, L"Kurz"}, {COL_TELEFON, L"110"}});
        addRow(m, 12, {{COL_NAME, L"Knapp"}, {COL_TELEFON, L"110"}});
    }

    std::vector<DupCase> found(const aqNoDup* ignore = nullptr)
    {
        std::vector<DupCase> out;
        for (const aqDupGroup& g : aqFindDuplicates(m, ignore))
        {
            out.push_back(DupCase{numbersOf(m, g.rows), nullptr});
            reasons.push_back(g.reason);
        }
        return out;
    }

    aqAdrModel m;
    std::vector<wxString> reasons;
};

TEST_F(Dupes, GroupsWithTheirReasonsAndNoStrangers)
{
    const std::vector<DupCase> want = {
        {{1, 2}, L"gleiche E-Mail, gleicher Name und Ort"},
        {{7, 8}, L"gleiche Firma und PLZ"},
        {{9, 10}, L"gleiche Telefonnummer"},
    };
    const std::vector<DupCase> got = found();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(got[i].rows, want[i].rows) << i;
        EXPECT_EQ(reasons[i], want[i].reason) << i;
    }
}

TEST_F(Dupes, RowsOfAGroupStartWithTheLowestNumber)
{
    // stored later under a lower number, the copy comes first; an entry
    // without a number of its own comes last, so that a merge keeps a
    // number the file has
    addRow(m, 0, {{COL_FIRMA, L"Bäckerei Groß"}, {COL_PLZ, L"80331"}});
    addRow(m, 3, {{COL_FIRMA, L"Bäckerei Groß"}, {COL_PLZ, L"80331"}});
    bool seen = false;
    for (const aqDupGroup& g : aqFindDuplicates(m))
        if (g.reason == L"gleiche Firma und PLZ")
        {
            seen = true;
            ASSERT_EQ(g.rows.size(), 4u);
            EXPECT_EQ(m.number(g.rows[0]), 3);
            EXPECT_EQ(m.number(g.rows[1]), 7);
            EXPECT_EQ(m.number(g.rows[2]), 8);
            EXPECT_EQ(m.number(g.rows[3]), 0);
        }
    EXPECT_TRUE(seen);
}

TEST_F(Dupes, NotDuplicateIsKeptBesideTheAddressFileAndForgetsNothingElse)
{
    const wxString dir = wxFileName::CreateTempFileName("rz-nodup");
    wxRemoveFile(dir);
    ASSERT_TRUE(wxFileName::Mkdir(dir));
    const wxString file = dir + "/adressen.csv";
    EXPECT_EQ(aqNoDup::pathFor(file), dir + "/.adressen.csv.rz-nodup");

    aqNoDup marks;
    marks.load(file);   // no file yet: nothing marked
    EXPECT_TRUE(marks.empty());
    marks.mark({m.text(6, COL_REF), m.text(7, COL_REF)});   // the bakery
    ASSERT_TRUE(marks.save(file));

    aqNoDup again;      // as after a restart
    again.load(file);
    std::vector<DupCase> got = found(&again);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rows, (std::set<int>{1, 2}));
    EXPECT_EQ(got[1].rows, (std::set<int>{9, 10}));

    // a third entry of the bakery makes it a question again
    addRow(m, 13, {{COL_FIRMA, L"Bäckerei Groß"}, {COL_PLZ, L"80331"}});
    got = found(&again);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].rows, (std::set<int>{7, 8, 13}));

    wxRemoveFile(aqNoDup::pathFor(file));
    wxFileName::Rmdir(dir);
}

// Before a new address is stored: the first address of the list that the
// duplicate search would group with it by e-mail, number or name and town.
TEST_F(Dupes, AStoredAddressIsAskedForAsTheSearchWouldGroupIt)
{
    struct Case
    {
        const char* name;
        Fields form;
        int number;   // 0: none
    };
    const std::vector<Case> cases = {
        {"name and town, spelled otherwise", {{COL_VORNAME, L"hans"}, {COL_NAME, L"MUELLER"}, {COL_ORT, L"Berlin"}}, 1},
        {"another first name", {{COL_VORNAME, L"Eva"}, {COL_NAME, L"Müller"}, {COL_ORT, L"Berlin"}}, 4},
        {"the name without a town", {{COL_VORNAME, L"Hans"}, {COL_NAME, L"Müller"}}, 0},
        {"an e-mail address, no one named", {{COL_EMAIL, L" HANS@example.de"}}, 1},
        {"the firm's address for one who works there", {{COL_VORNAME, L"Otto"}, {COL_NAME, L"Lang"}, {COL_EMAIL, L"info@acme.de"}}, 6},
        {"the firm's address for a stranger", {{COL_VORNAME, L"Max"}, {COL_NAME, L"Neu"}, {COL_EMAIL, L"info@acme.de"}}, 0},
        {"a number written otherwise, as a mobile", {{COL_NAME, L"Meier"}, {COL_MOBIL, L"0171/2345678"}}, 9},
        {"firm and postcode alone", {{COL_FIRMA, L"Bäckerei Groß"}, {COL_PLZ, L"80331"}}, 0},
        {"a short number", {{COL_TELEFON, L"110"}}, 0},
        {"nothing to compare", {{COL_STRASSE, L"Ringweg"}}, 0},
    };
    aqDupIndex index(m);
    for (const Case& c : cases)
    {
        aqAddress a;
        for (const auto& [col, text] : c.form)
            a[col] = text;
        const size_t at = index.find(a);
        EXPECT_EQ(at == aqAdrModel::npos ? 0 : m.number(at), c.number) << c.name;
    }
}

// The table of the keys follows every change from its record (rows stored,
// overwritten, removed, replaced, sorted, merged, taken back) and answers as
// a search over every row does: the first row that the duplicate search
// groups with the address for a reason other than firm and postcode.
TEST(DupIndex, FollowsEveryChangeAndAnswersAsTheSearchOverEveryRow)
{
    const wchar_t* first[] = {L"Hans", L"hans", L"Eva", L""};
    const wchar_t* names[] = {L"Müller", L"Mueller", L"Weiß", L""};
    const wchar_t* towns[] = {L"Berlin", L"berlin ", L"Köln", L""};
    const wchar_t* mails[] = {L"a@x.de", L"A@X.DE ", L"b@x.de", L"", L""};
    const wchar_t* phones[] = {L"030 1234567", L"+49 30 12 34 567", L"0171 998877", L"110", L"", L""};
    auto reference = [](const aqAdrModel& model, const aqAddress& probe) {
        for (size_t r = 0; r < model.size(); ++r)
        {
            aqAdrModel pair;
            for (const aqAddress& one : {model.address(r), probe})
            {
                std::vector<std::string> utf8;
                for (int c = 0; c < COL_COUNT; ++c)
                    utf8.push_back(one[c].utf8_string());
                std::vector<std::string_view> cells(utf8.begin(), utf8.end());
                pair.appendRowUtf8(cells.data(), cells.size(), 3);
            }
            for (const aqDupGroup& g : aqFindDuplicates(pair))
                if (g.reason != L"gleiche Firma und PLZ")
                    return r;
        }
        return aqAdrModel::npos;
    };
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 rnd(seed);
        auto pick = [&](const auto& list) { return list[rnd() % (sizeof list / sizeof list[0])]; };
        auto person = [&]() {
            aqAddress a;
            a[COL_VORNAME] = pick(first);
            a[COL_NAME] = pick(names);
            a[COL_ORT] = pick(towns);
            a[COL_EMAIL] = pick(mails);
            a[rnd() % 2 ? COL_TELEFON : COL_MOBIL] = pick(phones);
            return a;
        };
        aqAdrModel m;
        struct Keeper : aqModelObserver
        {
            void modelChanged(const aqModelChange& c) override { last = c.record; }
            std::shared_ptr<const aqChangeRecord> last;
        } keeper;
        m.addObserver(&keeper);
        aqDupIndex index(m);
        std::vector<std::shared_ptr<const aqChangeRecord>> done;
        std::vector<std::string> steps;
        bool made = false;
        int next = 1;
        for (int step = 0; step < 120; ++step)
        {
            const size_t n = m.size();
            const aqRefNrState ref{"ARN", 3, next++};
            const unsigned what = n < 4 ? 0 : rnd() % 7;
            switch (what)
            {
            case 0: m.store(aqAdrModel::npos, person(), true, ref); break;
            case 1: m.store(rnd() % n, person(), true, ref); break;
            case 2: m.remove({rnd() % n, rnd() % n}); break;
            case 3: m.replace({rnd() % n}, rnd() % 2 ? COL_ORT : COL_EMAIL, pick(towns)); break;
            case 4: m.sortByNumber(); break;
            case 5:
            {
                aqAdrModel::Batch batch(m, aqChange::Merge);
                m.store(rnd() % n, person(), false, ref);
                m.remove({rnd() % n});
                break;
            }
            default:
                if (!done.empty())
                {
                    m.revert(*done.back(), true);
                    done.pop_back();
                }
            }
            steps.push_back(std::to_string(what));
            if (keeper.last && what != 6)
                done.push_back(keeper.last);
            keeper.last.reset();
            for (int probe = 0; probe < 6; ++probe)
            {
                const aqAddress a = person();
                const size_t want = reference(m, a);
                const size_t got = index.find(a);
                if (got != want)
                {
                    std::string trail;
                    for (const std::string& s : steps)
                        trail += s + " ";
                    FAIL() << "seed " << seed << ", steps " << trail << ": found row "
                           << (got == aqAdrModel::npos ? -1 : static_cast<long>(got)) << ", the search row "
                           << (want == aqAdrModel::npos ? -1 : static_cast<long>(want)) << " for "
                           << a[COL_VORNAME].utf8_string() << " " << a[COL_NAME].utf8_string() << ", "
                           << a[COL_ORT].utf8_string() << ", " << a[COL_EMAIL].utf8_string() << ", "
                           << a[COL_TELEFON].utf8_string() << a[COL_MOBIL].utf8_string();
                }
                // the table is made once and then only follows the changes
                if (index.ready())
                    made = true;
                ASSERT_TRUE(index.ready() || !made) << "seed " << seed << ": made again";
            }
        }
        m.removeObserver(&keeper);
    }
}

TEST(Merge, KeepsEveryValueThatWasNotChosen)
{
    std::vector<aqAddress> group(3);
    group[0][COL_REF] = "ARN0000000002";
    group[0][COL_NAME] = L"Müller";
    group[0][COL_TELEFON] = "030 1234";
    group[0][COL_SONST] = "Kunde";
    group[1][COL_REF] = "ARN0000000005";
    group[1][COL_VORNAME] = "Hans";
    group[1][COL_NAME] = "Mueller";       // the chosen one in another spelling: nothing to keep
    group[1][COL_TELEFON] = "030 1234";   // equal to the chosen one: nothing to keep
    group[1][COL_STRASSE] = L"Hauptstraße";
    group[2][COL_REF] = "ARN0000000009";
    group[2][COL_NAME] = "Miller";
    group[2][COL_STRASSE] = L"Hauptstr.";
    group[2][COL_SONST] = "mag Kaffee\nund Kuchen";

    std::vector<int> choice = aqMergeDefaults(group);
    EXPECT_EQ(choice[COL_NAME], 0);
    EXPECT_EQ(choice[COL_VORNAME], 1);   // the first value that is not empty
    EXPECT_EQ(choice[COL_STRASSE], 1);
    choice[COL_STRASSE] = 2;             // the user picks another one

    const aqAddress merged = aqMergeAddresses(group, choice);
    EXPECT_EQ(merged[COL_REF], "ARN0000000002");
    EXPECT_EQ(merged[COL_NAME], L"Müller");
    EXPECT_EQ(merged[COL_VORNAME], "Hans");
    EXPECT_EQ(merged[COL_STRASSE], "Hauptstr.");
    EXPECT_EQ(merged[COL_TELEFON], "030 1234");
    EXPECT_EQ(merged[COL_SONST], wxString(L"Kunde\n"
                                          L"Name: Miller\n"
                                          L"Straße: Hauptstraße\n"
                                          L"sonst: mag Kaffee\nund Kuchen"));

    // every text of every address is somewhere in the merged one, but for
    // another spelling of the chosen value
    for (const aqAddress& a : group)
        for (int col = COL_MARK; col < COL_COUNT; ++col)
        {
            bool kept = a[col] == "Mueller";
            for (int c = COL_MARK; c < COL_COUNT; ++c)
                kept = kept || merged[c].Contains(a[col]);
            EXPECT_TRUE(kept) << a[col].utf8_string();
        }
}

} // namespace
