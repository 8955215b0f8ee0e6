// The rows of a foreign CSV file as the import takes them (data/aqImpRun):
// which lines hold a field, the closing message, and the runs kept beside
// the address file that tell a further import where to go on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "data/aqAdrModel.h"
#include "data/aqImpRun.h"

TEST(ImportLine, HoldsAFieldUnlessEveryFieldIsEmpty)
{
    struct Case
    {
        const char* line;
        char sep;
        bool field;
    };
    const Case cases[] = {
        {"", ';', false},
        {";", ';', false},
        {";;;;", ';', false},
        {" ; \t;", ';', false},
        {"\"\";\"\"", ';', false},
        {"\"\"\"\"", ';', false},        // quotes only
        {"\" \";;", ';', false},
        {",,", ',', false},
        {"A", ';', true},
        {";;x", ';', true},
        {"Ott;Udo;Ulm", ';', true},
        {"\";\"", ';', true},            // a quoted separator is a field
        {",", ';', true},                // the other dialect's separator is text
        {";", ',', true},
        {"\"a", ';', true},              // a quote never closed
        {"0", ',', true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aqImportLineHasField(c.line, c.sep), c.field) << "\"" << c.line << "\" " << c.sep;
}

TEST(ImportSummary, SaysWhatWasTakenSkippedAndLeft)
{
    struct Case
    {
        size_t lines, from, next;
        int added;
        size_t skipped;
        const wchar_t* text;
    };
    const Case cases[] = {
        {802, 0, 200, 200, 0,
         L"200 von 802 Zeilen \u00fcbernommen. Ein weiterer Import dieser Datei setzt bei Zeile 201 fort."},
        {802, 200, 400, 200, 0,
         L"200 von 802 Zeilen \u00fcbernommen. Ein weiterer Import dieser Datei setzt bei Zeile 401 fort."},
        {450, 400, 450, 50, 0,
         L"50 von 450 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen."},
        {452, 400, 452, 50, 2,
         L"50 von 452 Zeilen \u00fcbernommen, 2 Zeilen ohne Inhalt \u00fcbersprungen. "
         L"Damit ist die Datei vollst\u00e4ndig \u00fcbernommen."},
        {3, 0, 3, 3, 0, L"3 von 3 Zeilen \u00fcbernommen."},
        {1, 0, 1, 1, 0, L"1 von 1 Zeile \u00fcbernommen."},
        {4, 0, 4, 3, 1, L"3 von 4 Zeilen \u00fcbernommen, 1 Zeile ohne Inhalt \u00fcbersprungen."},
        {2, 0, 2, 0, 2, L"0 von 2 Zeilen \u00fcbernommen, 2 Zeilen ohne Inhalt \u00fcbersprungen."},
        // the numbers ran out after 5 rows
        {10, 0, 5, 5, 0,
         L"5 von 10 Zeilen \u00fcbernommen. Ein weiterer Import dieser Datei setzt bei Zeile 6 fort."},
        {0, 0, 0, 0, 0, L"Die Datei enth\u00e4lt keine Zeile nach der Kopfzeile; nichts \u00fcbernommen."},
    };
    for (const Case& c : cases)
    {
        aqImportResult r;
        r.read = true;
        r.lines = c.lines;
        r.from = c.from;
        r.next = c.next;
        r.added = c.added;
        r.skipped = c.skipped;
        EXPECT_EQ(aqImportSummary(r), wxString(c.text));
    }
}

namespace
{
// A model whose rows have the reference numbers `numbers` (prefix "ARN").
void fill(aqAdrModel& m, const std::vector<int>& numbers)
{
    m.clear();
    for (int n : numbers)
    {
        const std::string ref = "ARN" + std::string(10 - std::to_string(n).size(), '0') + std::to_string(n);
        const std::string_view cells[] = {ref};
        m.appendRowUtf8(cells, 1, 3);
    }
}

aqImportSource source(const wxString& path, long long size, long long stamp)
{
    aqImportSource s;
    s.path = path;
    s.size = size;
    s.stamp = stamp;
    return s;
}

aqImportRun run(size_t from, size_t next, aqRefNum first, aqRefNum last)
{
    aqImportRun r;
    r.from = from;
    r.next = next;
    r.first = first;
    r.last = last;
    return r;
}
} // namespace

// A further import goes on after the last run of the same file whose
// addresses are still there; runs taken back fall away, and so do runs of
// another version of the file. Other files keep theirs.
TEST(ImportRuns, GoOnAfterTheLastRunStillThere)
{
    const aqImportSource kunden = source("/h/kunden.csv", 9000, 17);
    const aqImportSource other = source("/h/andere.csv", 50, 3);
    aqImportRuns runs;
    runs.add(kunden, run(0, 200, 2, 201));
    runs.add(other, run(0, 3, 202, 204));
    runs.add(kunden, run(200, 400, 205, 404));

    aqAdrModel m;
    fill(m, {1, 2, 150, 204, 300, 404});
    EXPECT_EQ(runs.resumeAt(kunden, m), 400u);
    EXPECT_EQ(runs.resumeAt(other, m), 3u);
    EXPECT_EQ(runs.size(), 3u);

    // The second run taken back (no number 205..404 left): its lines again.
    fill(m, {1, 2, 150, 204});
    EXPECT_EQ(runs.resumeAt(kunden, m), 200u);
    EXPECT_EQ(runs.size(), 2u);
    // A merge or deletion that left one address of a run keeps it.
    fill(m, {201});
    EXPECT_EQ(runs.resumeAt(kunden, m), 200u);
    // Nothing of the file left: from the top.
    fill(m, {1, 204});
    EXPECT_EQ(runs.resumeAt(kunden, m), 0u);
    EXPECT_EQ(runs.resumeAt(other, m), 3u);

    // Another version of the file (size or time): its old runs are forgotten.
    runs.add(kunden, run(0, 200, 500, 699));
    fill(m, {204, 500});
    EXPECT_EQ(runs.resumeAt(source("/h/kunden.csv", 9001, 17), m), 0u);
    EXPECT_EQ(runs.resumeAt(kunden, m), 0u);
    EXPECT_EQ(runs.size(), 1u);

    runs.add(kunden, run(0, 200, 500, 699));
    EXPECT_EQ(runs.resumeAt(source("/h/kunden.csv", 9000, 18), m), 0u);
    runs.add(kunden, run(0, 200, 500, 699));
    runs.forget(kunden);
    EXPECT_EQ(runs.resumeAt(kunden, m), 0u);
    EXPECT_EQ(runs.resumeAt(other, m), 3u);
}

// The file beside the address file: one run a line, read back the same,
// a path with a tab kept whole, a line that is no run skipped.
TEST(ImportRuns, FileTextReadsBackTheSame)
{
    aqImportRuns runs;
    runs.add(source("/h/kunden.csv", 9000, 1700000000123456789LL), run(0, 200, 2, 201));
    runs.add(source(L"/h/M\u00fcller\tS\u00f6hne.csv", 12, 5), run(200, 250, 1000, 1049));
    runs.add(source("/h/zwei\nZeilen.csv", 12, 5), run(0, 1, 3, 3));   // not kept
    EXPECT_EQ(runs.size(), 2u);
    const std::string text = runs.text();
    EXPECT_EQ(text, "9000\t1700000000123456789\t0\t200\t2\t201\t/h/kunden.csv\n"
                    "12\t5\t200\t250\t1000\t1049\t/h/M\xc3\xbcller\tS\xc3\xb6hne.csv\n");

    aqImportRuns back;
    back.read(wxString::FromUTF8(text) + "kaputt\n1\t2\t3\n-1\t2\t3\t4\t5\t6\t/x\n");
    EXPECT_EQ(back.text(), text);
    aqAdrModel m;
    fill(m, {1049});
    EXPECT_EQ(back.resumeAt(source(L"/h/M\u00fcller\tS\u00f6hne.csv", 12, 5), m), 250u);
}

TEST(ImportRuns, KeptBesideTheAddressFile)
{
    EXPECT_EQ(aqImportRuns::pathFor("/a/adressen.csv"), "/a/.adressen.csv.rz-import");
}
