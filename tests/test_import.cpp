// The rows of a foreign CSV file as the import takes them: the file read
// as RFC 4180 has it (data/aqCsv, aqFile), held against a plain reference
// reader on random texts and generated files; which records hold a field,
// the address a record gives through the mapping, the closing message, and
// the runs that tell a further import where to go on (data/aqImpRun).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "data/aqAdrModel.h"
#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "data/aqImpRun.h"
#include "tests/support/rzForeignCsv.h"

namespace
{
// The records of `s` as the program reads them: record by record, each cut
// into its fields.
RzCsvTable programRead(const std::wstring& s, wchar_t sep)
{
    RzCsvTable out;
    const size_t len = s.size();
    for (size_t pos = 0; pos < len;)
    {
        size_t end;
        const size_t next = aqForeignNextRecord(s.data(), pos, len, sep, end);
        RzCsvRecord rec;
        for (const wxString& f : aqForeignFields(s.data() + pos, end - pos, sep))
            rec.push_back(f.ToStdWstring());
        out.push_back(rec);
        if (next <= pos)
        {
            ADD_FAILURE() << "no progress at " << pos << " in " << rzCsvShow(s);
            break;
        }
        pos = next;
    }
    return out;
}

std::string show(const RzCsvTable& t)
{
    std::string out;
    for (const RzCsvRecord& r : t)
    {
        out += "[";
        for (size_t k = 0; k < r.size(); ++k)
            out += (k ? ", " : "") + rzCsvShow(r[k]);
        out += "]\n";
    }
    return out;
}

// A folder of its own for the files of one test.
class TempFolder
{
public:
    TempFolder()
    {
        char templ[] = "/tmp/rz-import-XXXXXX";
        folder = mkdtemp(templ);
    }
    ~TempFolder() { std::system(("rm -rf '" + folder + "'").c_str()); }
    wxString write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return wxString::FromUTF8(path);
    }

private:
    std::string folder;
};
} // namespace

// What a spreadsheet writes is read back as it meant it: enclosing quotes
// go, a doubled quote is one, a quoted separator or line break is text.
TEST(ForeignCsv, ReadsQuotedFieldsAsRfc4180Has)
{
    struct Case
    {
        const wchar_t* text;
        wchar_t sep;
        RzCsvTable records;
    };
    const Case cases[] = {
        {L"Name;Hinweis\r\nBerg;\"Lieferung dienstags; bitte klingeln\"\r\n", L';',
         {{L"Name", L"Hinweis"}, {L"Berg", L"Lieferung dienstags; bitte klingeln"}}},
        {L"Ott;\"sagt immer \"\"Moin\"\"\"\n", L';', {{L"Ott", L"sagt immer \"Moin\""}}},
        {L"\"Hinterhaus\r\n2. Stock\";Bonn\r\nx;y", L';',
         {{L"Hinterhaus\r\n2. Stock", L"Bonn"}, {L"x", L"y"}}},
        {L"\"Name\",\"Vor\nname\"\n", L',', {{L"Name", L"Vor\nname"}}},
        {L"\"\";\"\"\"\"\n", L';', {{L"", L"\""}}},          // empty, and one quote
        {L"a;\"b\"c\"d;e\n", L';', {{L"a", L"bc\"d", L"e"}}},   // text after the close
        {L"5\" Diskette;x\n", L';', {{L"5\" Diskette", L"x"}}},    // a quote inside
        {L"a,\"b;c\";d\n", L';', {{L"a,\"b", L"c\"", L"d"}}},    // the other dialect's quote
        {L"\"nie zu;x\ny;z\n", L';', {{L"\"nie zu", L"x"}, {L"y", L"z"}}},   // never closed
        {L"a\rb\r\n\r\nc", L';', {{L"a"}, {L"b"}, {L""}, {L"c"}}},
        {L"a;\n", L';', {{L"a", L""}}},
        {L"", L';', {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(rzCsvShow(c.text));
        EXPECT_EQ(programRead(c.text, c.sep), c.records);
        EXPECT_EQ(rzCsvReference(c.text, c.sep), c.records);
    }
}

// The program's reader against the reference on random texts made of what
// trips a reader up; a failing text is cut down to a short case.
TEST(ForeignCsv, RandomTextsAreReadAsTheReferenceReadsThem)
{
    const unsigned seeds = 20000;
    for (unsigned seed = 0; seed < seeds; ++seed)
    {
        std::mt19937 rng(seed);
        const wchar_t sep = seed % 3 == 0 ? L',' : L';';
        std::wstring text = rzCsvRandomText(rng, 40);
        if (programRead(text, sep) == rzCsvReference(text, sep))
            continue;
        // drop characters while it still fails
        for (size_t k = 0; k < text.size();)
        {
            std::wstring shorter = text;
            shorter.erase(k, 1);
            if (programRead(shorter, sep) != rzCsvReference(shorter, sep))
                text = shorter;
            else
                ++k;
        }
        ADD_FAILURE() << "seed " << seed << ", separator " << char(sep) << ": "
                      << rzCsvShow(text) << "\nprogram:\n" << show(programRead(text, sep))
                      << "reference:\n" << show(rzCsvReference(text, sep));
        return;
    }
}

// Files as other programs write them (quotes where needed or everywhere,
// CR LF, LF or CR, a byte-order mark, UTF-16, separators, quotes and line
// breaks in every column) come back through the import's reading record by
// record and field by field, the header too.
TEST(ForeignCsv, GeneratedFilesReadBackThroughTheImport)
{
    TempFolder dir;
    const wchar_t* const eols[] = {L"\r\n", L"\n", L"\r"};
    const RzCsvEncoding encodings[] = {RzCsvEncoding::Utf8, RzCsvEncoding::Utf8Bom,
                                       RzCsvEncoding::Utf16Le, RzCsvEncoding::Utf16Be};
    for (unsigned seed = 0; seed < 400; ++seed)
    {
        std::mt19937 rng(seed);
        const wchar_t sep = seed % 2 ? L',' : L';';
        RzCsvTable table = rzCsvRandomTable(rng, 1 + seed % 9, 6);
        const std::wstring eol = eols[seed % 3];
        const bool lastEol = (seed / 3) % 2 == 0;
        const bool quoteAll = seed % 5 == 0;
        const RzCsvEncoding enc = encodings[(seed / 7) % 4];
        const std::wstring text = rzCsvWrite(table, sep, eol, lastEol, quoteAll, rng);
        // a text that begins with U+FEFF begins with a byte-order mark
        if (enc == RzCsvEncoding::Utf8 && !text.empty() && text[0] == L'\ufeff')
            table[0][0].erase(0, 1);
        const wxString path = dir.write("f.csv", rzCsvBytes(text, enc));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + rzCsvShow(text));

        aqFile file;
        wxString header;
        const int n = file.readCSVLine(header, path, sep);
        EXPECT_EQ(n, static_cast<int>(header.length()));
        RzCsvTable got;
        RzCsvRecord head;
        for (const wxString& f : aqForeignFields(header, sep))
            head.push_back(f.ToStdWstring());
        got.push_back(head);
        ASSERT_TRUE(file.openFile(path, sep));
        for (wxString rec; file.readNextLine(rec);)
        {
            RzCsvRecord r;
            for (const wxString& f : aqForeignFields(rec, sep))
                r.push_back(f.ToStdWstring());
            got.push_back(r);
        }
        // one empty record after the last
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), RzCsvRecord{L""});
        got.pop_back();
        EXPECT_EQ(got, table) << show(got) << "expected:\n" << show(table);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Every field of a record comes through the mapping into its column, the
// mark too; only the address fields make an address.
TEST(ImportAddress, TakesTheMappedFields)
{
    const std::vector<wxString> fields = {"*", "Berg", L"Lieferung dienstags; bitte klingeln",
                                          "", "  \t"};
    // mark <- 1, Name <- 2, sonst <- 3, Ort <- 4 (empty), Land <- 9 (beyond)
    std::vector<short> map;
    for (int j = 0; j < COL_COUNT - 1; ++j)
        map.push_back(static_cast<short>(100 * (j + 2)));
    map.push_back(0);
    map[0] += 1;
    map[COL_NAME - 1] += 2;
    map[COL_SONST - 1] += 3;
    map[COL_ORT - 1] += 4;
    map[COL_LAND - 1] += 9;
    const aqAddress a = aqImportAddress(fields, map.data());
    EXPECT_EQ(a[COL_REF], "");
    EXPECT_EQ(a[COL_MARK], "*");
    EXPECT_EQ(a[COL_NAME], "Berg");
    EXPECT_EQ(a[COL_SONST], L"Lieferung dienstags; bitte klingeln");
    EXPECT_EQ(a[COL_ORT], "");
    EXPECT_EQ(a[COL_LAND], "");
    EXPECT_TRUE(aqImportMapsAField(map.data()));
    EXPECT_TRUE(aqImportAddressHasText(a));

    // only blanks, or only the mark, in the mapped fields: nothing to take
    EXPECT_FALSE(aqImportAddressHasText(aqImportAddress({"*", "", "\"", "", " \t"}, map.data())));

    // nothing mapped, or only the mark
    std::vector<short> none(map.size());
    for (size_t j = 0; j + 1 < map.size(); ++j)
        none[j] = static_cast<short>(map[j] - map[j] % 100);
    EXPECT_FALSE(aqImportMapsAField(none.data()));
    none[0] += 1;
    EXPECT_FALSE(aqImportMapsAField(none.data()));
    none[COL_SONST - 1] += 5;
    EXPECT_TRUE(aqImportMapsAField(none.data()));
    EXPECT_FALSE(aqImportMapsAField(nullptr));
}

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
        {10, 0, 10, 3, 2, L"3 von 10 Zeilen \u00fcbernommen, 2 Zeilen ohne Inhalt und 5 Zeilen "
                          L"ohne Inhalt in den zugeordneten Spalten \u00fcbersprungen."},
        {2, 0, 2, 1, 0, L"1 von 2 Zeilen \u00fcbernommen, 1 Zeile ohne Inhalt in den "
                        L"zugeordneten Spalten \u00fcbersprungen."},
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
        // the rest of the lines this import passed had fields, none mapped
        r.unmapped = c.next - c.from - c.skipped - static_cast<size_t>(c.added);
        EXPECT_EQ(aqImportSummary(r), wxString(c.text));
    }
    aqImportResult none;
    none.nothingMapped = true;
    EXPECT_EQ(aqImportSummary(none),
              L"Es ist keine Spalte einem Adressfeld zugeordnet; nichts \u00fcbernommen.");
}

namespace
{
// Appends an address with the reference text `ref` and the name `name`;
// returns its identity.
aqRowId add(aqAdrModel& m, const std::string& ref, const std::string& name)
{
    std::vector<std::string_view> cells(COL_COUNT);
    cells[COL_REF] = ref;
    cells[COL_NAME] = name;
    m.appendRowUtf8(cells.data(), cells.size(), 3);
    return m.id(m.size() - 1);
}

std::string arn(int n)
{
    return "ARN" + std::string(10 - std::to_string(n).size(), '0') + std::to_string(n);
}

aqImportSource source(const wxString& path, long long size, long long stamp)
{
    aqImportSource s;
    s.path = path;
    s.size = size;
    s.stamp = stamp;
    return s;
}

// A run of the lines [from, next) whose line from + k became the address
// of `ids[k]`, as the import writes it down.
aqImportRun run(const aqAdrModel& m, size_t from, size_t next, const std::vector<aqRowId>& ids)
{
    aqImportRun r;
    r.from = from;
    r.next = next;
    for (size_t k = 0; k < ids.size(); ++k)
    {
        aqImportRun::Row row;
        const size_t at = m.position(ids[k]);
        row.line = from + k;
        row.ref = m.text(at, COL_REF);
        row.hash = aqImportRowHash(m, at);
        row.id = ids[k];
        r.rows.push_back(row);
    }
    return r;
}
} // namespace

// A further import goes on after the last run of the same file of which an
// address is still there, known by its identity: runs whose addresses went
// fall away, and so do runs of another version of the file. Other files
// keep theirs. A number handed out again is no address of a run.
TEST(ImportRuns, GoOnAfterTheLastRunStillThere)
{
    const aqImportSource kunden = source("/h/kunden.csv", 9000, 17);
    const aqImportSource other = source("/h/andere.csv", 50, 3);
    aqAdrModel m;
    add(m, arn(1), "Vorher");
    const aqRowId a1 = add(m, arn(2), "K0"), a2 = add(m, arn(3), "K1");
    const aqRowId o1 = add(m, arn(4), "A0");
    const aqRowId b1 = add(m, arn(5), "K2"), b2 = add(m, arn(6), "K3");
    aqImportRuns runs;
    runs.add(kunden, run(m, 0, 2, {a1, a2}));
    runs.add(other, run(m, 0, 1, {o1}));
    runs.add(kunden, run(m, 2, 4, {b1, b2}));
    EXPECT_EQ(runs.resumeAt(kunden, m), 4u);
    EXPECT_EQ(runs.resumeAt(other, m), 1u);
    EXPECT_EQ(runs.size(), 3u);

    // One address of the second run left (a merge, a deletion) keeps it.
    m.remove({m.position(b1)});
    EXPECT_EQ(runs.resumeAt(kunden, m), 4u);
    // The second run taken back: its lines again. A new address with one of
    // its numbers is none of its addresses.
    m.remove({m.position(b2)});
    add(m, arn(6), "K3");
    EXPECT_EQ(runs.resumeAt(kunden, m), 2u);
    EXPECT_EQ(runs.size(), 2u);
    // Nothing of the file left: from the top; the other file keeps its run.
    m.remove({m.position(a1), m.position(a2)});
    EXPECT_EQ(runs.resumeAt(kunden, m), 0u);
    EXPECT_EQ(runs.resumeAt(other, m), 1u);

    // Another version of the file (size or time): its old runs are forgotten.
    const aqRowId c1 = add(m, arn(7), "K0");
    runs.add(kunden, run(m, 0, 1, {c1}));
    EXPECT_EQ(runs.resumeAt(source("/h/kunden.csv", 9001, 17), m), 0u);
    EXPECT_EQ(runs.resumeAt(kunden, m), 0u);
    runs.add(kunden, run(m, 0, 1, {c1}));
    EXPECT_EQ(runs.resumeAt(source("/h/kunden.csv", 9000, 18), m), 0u);
    runs.add(kunden, run(m, 0, 1, {c1}));
    runs.forget(kunden);
    EXPECT_EQ(runs.resumeAt(kunden, m), 0u);
    EXPECT_EQ(runs.resumeAt(other, m), 1u);
}

// Once the addresses were read anew, an address of a run is the one with
// its reference text and the same content as when it was written down (the
// import, or the last save): not another address that got its number
// again, whatever the prefix in use.
TEST(ImportRuns, FoundAgainByReferenceAndContentAfterARead)
{
    const aqImportSource kunden = source("/h/kunden.csv", 9000, 17);
    aqAdrModel m;
    const aqRowId a = add(m, arn(2), "Kunde000");
    const aqRowId b = add(m, arn(3), "Kunde001");
    aqImportRuns runs;
    runs.add(kunden, run(m, 0, 2, {a, b}));
    m.replace({m.position(b)}, COL_ORT, "Bonn");   // changed after the import
    runs.note(m);                                    // and saved
    const std::string kept = runs.text();

    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> rows;   // reference, name
        bool ort;     // the second row has Ort "Bonn"
        size_t resume;
    };
    const Case cases[] = {
        {"the same addresses", {{arn(2), "Kunde000"}, {arn(3), "Kunde001"}}, true, 2},
        {"one of them", {{arn(1), "x"}, {arn(3), "Kunde001"}}, true, 2},
        {"their numbers handed out again", {{arn(2), "Anders"}, {arn(3), "Kunde001"}}, false, 0},
        {"not saved", {{arn(1), "x"}}, false, 0},
        {"in another order, among others",
         {{"KD00000000009", "y"}, {arn(3), "Kunde001"}, {arn(2), "Kunde000"}}, true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        aqAdrModel loaded;
        for (const auto& r : c.rows)
            add(loaded, r.first, r.second);
        if (c.ort)
            for (size_t row = 0; row < loaded.size(); ++row)
                if (loaded.text(row, COL_NAME) == "Kunde001")
                    loaded.replace({row}, COL_ORT, "Bonn");
        aqImportRuns back;
        back.read(wxString::FromUTF8(kept));
        EXPECT_EQ(back.resumeAt(kunden, loaded), c.resume);
    }

    // The same addresses replaced as a whole: looked for again.
    aqAdrModel other;
    add(other, arn(3), "Kunde001");
    other.replace({0}, COL_ORT, "Bonn");
    m.replaceWith(other, aqChange::Load);
    runs.lost();
    EXPECT_EQ(runs.resumeAt(kunden, m), 2u);
}

// The file beside the address file: a run a line with a line for each of
// its addresses, read back the same; a path with a tab kept whole, a line
// that is neither (an older form) skipped with the rows after it.
TEST(ImportRuns, FileTextReadsBackTheSame)
{
    aqAdrModel m;
    const aqRowId a = add(m, arn(2), "Berg");
    const aqRowId b = add(m, "KD\t7", "Ott");
    aqImportRuns runs;
    runs.add(source("/h/kunden.csv", 9000, 1700000000123456789LL), run(m, 0, 200, {a}));
    runs.add(source(L"/h/M\u00fcller\tS\u00f6hne.csv", 12, 5), run(m, 200, 250, {b}));
    runs.add(source("/h/zwei\nZeilen.csv", 12, 5), run(m, 0, 1, {a}));   // not kept
    EXPECT_EQ(runs.size(), 2u);
    const std::string text = runs.text();
    const std::string ha = wxString::Format("%016llx", (unsigned long long)aqImportRowHash(m, 0)).utf8_string();
    const std::string hb = wxString::Format("%016llx", (unsigned long long)aqImportRowHash(m, 1)).utf8_string();
    EXPECT_EQ(text, "run\t9000\t1700000000123456789\t0\t200\t/h/kunden.csv\n"
                    "row\t0\t" + ha + "\tARN0000000002\n"
                    "run\t12\t5\t200\t250\t/h/M\xc3\xbcller\tS\xc3\xb6hne.csv\n"
                    "row\t200\t" + hb + "\tKD\t7\n");

    aqImportRuns back;
    back.read(wxString::FromUTF8(text) + "kaputt\nrow\t1\t0\tARN0000000009\n1\t2\t3\n"
               "run\t-1\t2\t3\t4\t/x\n9000\t17\t0\t200\t2\t201\t/h/alt.csv\n");
    EXPECT_EQ(back.text(), text);
    EXPECT_EQ(back.resumeAt(source(L"/h/M\u00fcller\tS\u00f6hne.csv", 12, 5), m), 250u);
}

TEST(ImportRuns, KeptBesideTheAddressFile)
{
    EXPECT_EQ(aqImportRuns::pathFor("/a/adressen.csv"), "/a/.adressen.csv.rz-import");
}
