// The address file: field and record rules, loading into the list, saving
// through a temporary file with a ".bak" of the old one, import reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include "app/aqFu.h"
#include "data/aqAdrModel.h"
#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "tests/support/rzTest.h"

namespace
{
using Row = std::vector<wxString>;
constexpr int kColumns = 20;

std::string utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

// The header as the program writes it.
std::string header(char sep)
{
    std::string h = std::string("Ref.Nr.") + sep + "M." + sep;
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        h += utf8(f->name) + sep;
    return h + "\r\n";
}

// The text aqReadAddressFile decoded.
wxString decoded(const aqFileText& t)
{
    return t.isWide ? t.wide : wxString::FromUTF8(t.utf8.data(), t.utf8.size());
}

std::string utf16(const wxString& s, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wxString::const_iterator it = s.begin(); it != s.end(); ++it)
    {
        const unsigned c = static_cast<unsigned>((*it).GetValue());   // BMP only here
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

std::string utf32(const wxString& s, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    for (wxString::const_iterator it = s.begin(); it != s.end(); ++it)
    {
        const unsigned c = static_cast<unsigned>((*it).GetValue());
        char b[4] = {static_cast<char>(c >> 24), static_cast<char>((c >> 16) & 0xFF),
                     static_cast<char>((c >> 8) & 0xFF), static_cast<char>(c & 0xFF)};
        out += bigEndian ? std::string(b, 4) : std::string{b[3], b[2], b[1], b[0]};
    }
    return out;
}

// The field-end rule written out step by step on wxString, independent of
// the program's optimised search, to check that search against.
size_t referenceFieldEnd(const wxString& s, wchar_t sep, size_t start, size_t end, bool& quoted)
{
    quoted = false;
    if (start >= end)
        return start;
    size_t pos = start;
    for (;;)
    {
        const size_t sp = s.find(sep, pos);
        if (sp == wxString::npos || sp >= end)
            return end;
        if (sp == pos || s[pos] != '"')
            return sp;
        const size_t close = s.find('"', pos + 1);
        quoted = true;
        if (close == wxString::npos || close >= end)
            return sp;
        pos = close + 1;
        if (pos >= end)
            return pos;
    }
}

// A line as an older program wrote it: every text as it stands, each
// followed by ';', so a quote the user typed stands alone.
std::string oldLine(const std::vector<wxString>& cells)
{
    std::string out;
    for (const wxString& c : cells)
        out += utf8(c) + ";";
    return out;
}

// A line as the program writes it now.
std::string newLine(const std::vector<wxString>& cells)
{
    wxString out;
    for (const wxString& c : cells)
        aqCsvAppendField(out, c, L';');
    return utf8(out);
}

class FileTest : public RzTest
{
protected:
    FileTest()
    {
        makeContext();
        frame = new wxFrame(nullptr, wxID_ANY, "test");
        list = &rowsView;
    }
    ~FileTest() override
    {
        frame->Destroy();
    }

    // The addresses of the file object, read the way the list once was.
    struct ModelRows
    {
        aqAdrModel& model() const { return aqF->file->model(); }
        int GetItemCount() const { return static_cast<int>(model().size()); }
        wxString GetItemText(int row, int col) const
        {
            return model().text(static_cast<size_t>(row), col);
        }
        void DeleteAllItems() { model().clear(); }
        void Freeze() {}
        void Thaw() {}
    };

    void setRows(const std::vector<Row>& rows)
    {
        aqAdrModel& model = file()->model();
        model.clear();
        for (const Row& row : rows)
        {
            std::vector<const wchar_t*> cells;
            std::vector<size_t> lengths;
            for (const wxString& c : row)
            {
                cells.push_back(c.wc_str());
                lengths.push_back(c.length());
            }
            model.appendRow(cells.data(), lengths.data(), cells.size(), file()->prefixLen());
        }
    }

    std::vector<Row> rows() const
    {
        std::vector<Row> out;
        for (int r = 0; r < list->GetItemCount(); ++r)
        {
            Row row;
            for (int c = 0; c < kColumns; ++c)
                row.push_back(list->GetItemText(r, c));
            out.push_back(row);
        }
        return out;
    }

    int load(const wxString& path)
    {
        wxString p = path;
        return static_cast<int>(file()->readCSVFile(&p).records);
    }
    int save(const wxString& path)
    {
        wxString p = path;
        return static_cast<int>(file()->saveCSVFile(&p).rows);
    }

    // A row with the reference number and the given fields from column 2 on.
    static Row address(int n, const std::vector<wxString>& fields = {})
    {
        Row r(kColumns);
        r[0] = wxString::Format("ARN%010d", n);
        for (size_t i = 0; i < fields.size() && i + 2 < kColumns; ++i)
            r[i + 2] = fields[i];
        return r;
    }

    // A row with the reference number and the given cells by column.
    static Row cells(int n, const std::vector<std::pair<int, wxString>>& given)
    {
        Row r = address(n);
        for (const auto& [col, text] : given)
            r[col] = text;
        return r;
    }

    // Files in dir other than the ones named.
    std::vector<wxString> strayFiles(const std::vector<wxString>& known) const
    {
        std::vector<wxString> out;
        wxDir d(dir.path());
        wxString name;
        for (bool more = d.GetFirst(&name); more; more = d.GetNext(&name))
            if (std::find(known.begin(), known.end(), name) == known.end())
                out.push_back(name);
        return out;
    }

    wxFrame* frame;
    ModelRows rowsView;
    ModelRows* list;
};

// ---------------------------------------------------------------- fields

TEST_F(FileTest, FieldEndMatchesScanString)
{
    struct Case { const char* s; int start; int expect; bool quoted; };
    const Case cases[] = {
        {"a;b", 0, 1, false},       {"a;b", 2, 3, false},       {";x", 0, 0, false},
        {"\"a;b\";c", 0, 5, true},  {"\"a\"\"b\";c", 0, 6, true}, {"\"a;b", 0, 2, true},
        {"x\"a;b\";c", 0, 3, false}, {"a;\"b\"", 2, 5, false},  {"abc", 3, 3, false},
    };
    for (const Case& c : cases)
    {
        const wxString s(c.s);
        bool q = true;
        bool scanned = !c.quoted;
        EXPECT_EQ(c.expect, aqScanString(s, ';', c.start, s.length(), &scanned)) << c.s;
        EXPECT_EQ(c.quoted, scanned) << c.s;
        EXPECT_EQ(size_t(c.expect), aqCsvFieldEnd(s.wc_str(), c.start, s.length(), L';', q)) << c.s;
        EXPECT_EQ(c.quoted, q) << c.s;
    }

    // and on random single lines from every start position
    const unsigned seed = 4711;
    std::mt19937 rng(seed);
    const wchar_t alphabet[] = L"ab\";;,\" ";
    for (int n = 0; n < 3000; ++n)
    {
        wxString s;
        const int len = rng() % 14;
        for (int i = 0; i < len; ++i)
            s += alphabet[rng() % 8];
        for (int start = 0; start <= len; ++start)
        {
            bool q;
            bool scanned;
            const int a = aqScanString(s, ';', start, len, &scanned);
            const size_t b = aqCsvFieldEnd(s.wc_str(), start, len, L';', q);
            ASSERT_EQ(size_t(a), b) << "seed " << seed << " text " << utf8(s) << " from " << start;
            ASSERT_EQ(scanned, q) << "seed " << seed << " text " << utf8(s) << " from " << start;
            bool refQuoted;
            ASSERT_EQ(referenceFieldEnd(s, L';', start, len, refQuoted), b)
                << "seed " << seed << " text " << utf8(s) << " from " << start;
            ASSERT_EQ(refQuoted, q) << "seed " << seed << " text " << utf8(s) << " from " << start;
        }
    }
}

// How the writer puts a text, and what the reader makes of it again.
TEST_F(FileTest, TextsSurviveSaveAndLoad)
{
    struct Case { wxString text; char sep; const char* written; };
    const Case cases[] = {
        {"plain", ';', "plain;"},
        {"a;b", ';', "\"a;b\";"},          // as ever
        {"a,b", ';', "a,b;"},
        {"a,b", ',', "\"a,b\","},
        {"a;b", ',', "a;b,"},
        {"\"x\"", ';', "\"\"\"x\"\"\";"},
        {"\"\"", ';', "\"\"\"\"\"\";"},
        {"\"", ';', "\"\"\"\";"},
        {"\"\"\"", ';', "\"\"\"\"\"\"\"\";"},
        {"a\"; b", ';', "\"a\"\"; b\";"},
        {"\"a;b\"", ';', "\"\"\"a;b\"\"\";"},
        {"x\"", ';', "\"x\"\"\";"},
        {"\"x", ';', "\"\"\"x\";"},
        {"zeile1\nzeile2", ';', "\"zeile1\nzeile2\";"},
        {"zeile1\r\nzeile2", ';', "\"zeile1\r\nzeile2\";"},
        {"zeile1\rzeile2", ';', "\"zeile1\rzeile2\";"},
        {"\n", ';', "\"\n\";"},
        {"\r\n\r\n", ';', "\"\r\n\r\n\";"},
        {"a;\"b\"\nc", ';', "\"a;\"\"b\"\"\nc\";"},
        {"tab\there", ';', "tab\there;"},
        {"  blanks  ", ';', "  blanks  ;"},
        {L"Straße ÄÖÜ", ';', "Stra\xC3\x9F" "e \xC3\x84\xC3\x96\xC3\x9C;"},
        {"", ';', ";"},
    };
    for (const Case& c : cases)
    {
        const char sepStr[2] = {c.sep, 0};
        SCOPED_TRACE(utf8(c.text) + " sep " + sepStr);
        file()->setSeparator(c.sep);
        Row r = address(1);
        r[19] = c.text;
        // the field under test is the last column; the line ends with it
        setRows({r});
        const wxString path = dir.file("t.csv");
        ASSERT_EQ(1, save(path));
        const std::string bytes = readBytes(path);
        const std::string tail = std::string(c.written) + "\r\n";
        ASSERT_GE(bytes.size(), tail.size());
        EXPECT_EQ(tail, bytes.substr(bytes.size() - tail.size()));
        list->DeleteAllItems();
        EXPECT_EQ(2, load(path));
        ASSERT_EQ(1, list->GetItemCount());
        EXPECT_EQ(r, rows()[0]);
    }
}

TEST_F(FileTest, RandomTextsSurviveSaveAndLoad)
{
    const unsigned seed = 20240611;
    std::mt19937 rng(seed);
    const std::vector<wxString> pieces = {"a", "Z", L"ä", L"ß", L"Ö", ";", ",", "\"", "\"\"",
                                          "\r", "\n", "\r\n", "\t", " ", "x y", "9"};
    const wxString path = dir.file("random.csv");
    for (int round = 0; round < 40; ++round)
    {
        file()->setSeparator((round % 2) ? ',' : ';');
        std::vector<Row> want;
        for (int n = 0; n < 25; ++n)
        {
            Row r = address(n + 1);
            for (int c = 1; c < kColumns; ++c)
            {
                const int len = rng() % 9;
                for (int k = 0; k < len; ++k)
                    r[c] += pieces[rng() % pieces.size()];
            }
            want.push_back(r);
        }
        setRows(want);
        ASSERT_EQ(25, save(path)) << "seed " << seed << " round " << round;
        list->DeleteAllItems();
        load(path);
        ASSERT_EQ(want, rows()) << "seed " << seed << " round " << round;
    }
}

// Files written in the older form, where quotes were never doubled.
TEST_F(FileTest, OldFormLoadsAsBefore)
{
    struct Case { const char* name; std::string line; std::vector<std::pair<int, wxString>> cells; };
    const Case cases[] = {
        {"quoted separator", "ARN1;;\"a;b\";c;", {{2, "a;b"}, {3, "c"}}},
        {"quoted plain text", "ARN1;;\"xyz\";c;", {{2, "xyz"}, {3, "c"}}},
        {"two quotes", "ARN1;;\"\";c;", {{2, "\"\""}, {3, "c"}}},
        // a text with quote and separator did not survive the old form
        {"inner quote", "ARN1;;\"a\"b;c\";d;", {{2, "\"a\"b"}, {3, "c\""}, {4, "d"}}},
        {"quote inside", "ARN1;;Firma \"X\";d;", {{2, "Firma \"X\""}, {3, "d"}}},
        {"unclosed quote", "ARN1;;\"a;b;c;", {{2, "\"a"}, {3, "b"}, {4, "c"}}},
        {"quote not at start", "ARN1;;x\"a;b\";c;", {{2, "x\"a"}, {3, "b\""}, {4, "c"}}},
        {"few fields", "ARN1;;Typ;Firma", {{2, "Typ"}, {3, "Firma"}, {19, ""}}},
        {"last field unclosed by separator", "ARN1;;a;\"bcd\"", {{3, "\"bcd\""}}},
        // the one text the two forms read differently: now a"b, before a""b
        {"doubled inner quote", "ARN1;;\"a\"\"b\";c;", {{2, "a\"b"}, {3, "c"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = writeFile("old.csv", header(';') + c.line + "\r\n");
        EXPECT_EQ(2, load(path));
        ASSERT_EQ(1, list->GetItemCount());
        EXPECT_EQ("ARN1", list->GetItemText(0, 0));
        for (const auto& cell : c.cells)
            EXPECT_EQ(cell.second, list->GetItemText(0, cell.first)) << "column " << cell.first;
    }

    // More fields than columns: the extra ones are dropped.
    std::string many = "ARN1;";
    for (int i = 1; i < 25; ++i)
        many += "f" + std::to_string(i) + ";";
    EXPECT_EQ(2, load(writeFile("many.csv", header(';') + many + "\r\n")));
    EXPECT_EQ("f19", list->GetItemText(0, 19));

    // Short and blank lines are skipped but counted; an unclosed quote at a
    // field's start never swallows the lines after it.
    const std::string text = header(';') +
                             "ARN1;;\"open;x;\r\n"
                             "\r\n"
                             "short;\r\n"
                             "ARN2;;y;\"z\"q;\r\n"
                             "ARN3;;w;;;\r\n";
    EXPECT_EQ(6, load(writeFile("lines.csv", text)));
    ASSERT_EQ(3, list->GetItemCount());
    EXPECT_EQ("ARN1", list->GetItemText(0, 0));
    EXPECT_EQ("\"open", list->GetItemText(0, 2));
    EXPECT_EQ("ARN2", list->GetItemText(1, 0));
    EXPECT_EQ("\"z\"q", list->GetItemText(1, 3));
    EXPECT_EQ("ARN3", list->GetItemText(2, 0));

    // The English dialect.
    file()->setSeparator(',');
    EXPECT_EQ(2, load(writeFile("en.csv", header(',') + "ARN1,,\"a,b\",a;b,\r\n")));
    EXPECT_EQ("a,b", list->GetItemText(0, 2));
    EXPECT_EQ("a;b", list->GetItemText(0, 3));
}

// An old file with a quote that opens a field and is never closed on its
// line: every line stays its own address, also when a later line holds a
// quote right before a separator or a line end, where the quoted field
// could end. A record of this program runs on over lines as before.
TEST_F(FileTest, StrayQuotesInOldFilesKeepEveryAddress)
{
    const Row strayStart = cells(1, {{3, L"\"Müller & Söhne"}, {4, "Einkauf"}});
    const Row plain = cells(2, {{3, "Schmidt GmbH"}, {7, "Schmidt"}});
    const Row inch = cells(3, {{3, "Computer Nord"}, {19, L"Monitor 24\" geliefert"}});
    const Row closing = cells(4, {{3, "Lager"}, {9, "Tor 3\""}});   // a quote before ';'
    const Row mid = cells(5, {{3, "Kiste \"Nord"}, {4, "Versand"}});
    const Row strayMiddle = cells(6, {{11, "\"Lager Ost"}, {12, "Deutschland"}});
    const Row strayLast = cells(7, {{7, "Weber"}, {19, L"\"Rückruf erbeten"}});
    const Row note = cells(8, {{3, "a;b"}, {19, L"Zeile 1\r\nZeile 2 \"zitiert\"\nZeile 3"}});
    const Row noteFirstBreak = cells(9, {{7, "Klein"}, {19, "\r\nZweite Zeile"}});
    const Row end = cells(10, {{7, "Ende"}, {19, "Schluss\""}});

    // How a line was written: in the older form or as now; OldCut lacks the
    // separator after its last field.
    enum Form { Old, New, OldCut };
    struct Line { Row row; Form form; };
    struct Case { const char* name; std::vector<Line> lines; bool finalBreak; };
    const std::vector<Case> cases = {
        {"at the start of a field", {{strayStart, Old}, {plain, Old}, {closing, Old}}, true},
        {"inside a field's text", {{mid, Old}, {plain, Old}, {closing, Old}}, true},
        {"in a middle column", {{strayMiddle, Old}, {plain, Old}, {closing, Old}}, true},
        {"in the last field", {{strayLast, Old}, {plain, Old}, {closing, Old}}, true},
        {"on the last line", {{plain, Old}, {closing, Old}, {strayStart, Old}}, false},
        {"closed at the end of the file", {{strayStart, Old}, {plain, Old}, {end, OldCut}}, false},
        {"before a multi-line note", {{strayStart, Old}, {inch, Old}, {note, New}, {closing, Old}}, true},
        {"right before a note that starts with a line break",
         {{strayLast, Old}, {noteFirstBreak, New}, {plain, Old}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = header(';');
        std::vector<Row> want;
        for (size_t i = 0; i < c.lines.size(); ++i)
        {
            const Line& l = c.lines[i];
            std::string line = l.form == New ? newLine(l.row) : oldLine(l.row);
            if (l.form == OldCut)
                line.pop_back();
            text += line;
            if (i + 1 < c.lines.size() || c.finalBreak)
                text += "\r\n";
            want.push_back(l.row);
        }

        const wxString path = writeFile("alt.csv", text);
        load(path);
        EXPECT_EQ(want, rows());

        // Saved and loaded again, every address is still there.
        ASSERT_EQ(int(want.size()), save(path));
        list->DeleteAllItems();
        load(path);
        EXPECT_EQ(want, rows());
    }
    EXPECT_TRUE(log->errors.empty());
}

// Where a record that runs over lines ends: only a record of exactly 20
// fields, each followed by the separator, with a line end right after the
// last, may hold a line break; otherwise its first line is the record.
TEST_F(FileTest, ARecordRunsOverLinesOnlyAsTheWriterWritesIt)
{
    const std::string note = "\"Zeile 1\r\nZeile 2\";";
    const std::string nineteen = std::string(18, ';') + note;   // 19 fields
    const std::string twenty = std::string(19, ';') + note;     // 20 fields
    struct Case { const char* name; std::string text; size_t firstRecord; };
    const Case cases[] = {
        {"20 fields", twenty + "\r\nnext", twenty.size()},
        {"20 fields at the end of the text", twenty, twenty.size()},
        {"the note first", note + std::string(19, ';') + "\r\nnext", note.size() + 19},
        {"19 fields", nineteen + "\r\nnext", 18 + 8},
        {"21 fields", twenty + ";\r\nnext", 19 + 8},
        {"text after the last separator", twenty + "x\r\nnext", 19 + 8},
        {"no separator after the last field", twenty.substr(0, twenty.size() - 1) + "\r\nnext",
         19 + 8},
        {"a quoted field on one line", std::string(19, ';') + "\"a\";x;y", 19 + 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString text = wxString::FromUTF8(c.text);
        size_t recEnd = 0;
        const size_t next = aqCsvNextRecord(text.wc_str(), 0, text.length(), L';', recEnd, 20);
        EXPECT_EQ(c.firstRecord, recEnd);
        const size_t expectNext = recEnd < text.length() ? recEnd + 2 : text.length();
        EXPECT_EQ(expectNext, next);   // after CR LF
    }
}

// The first line is skipped only when it is the header: "Ref.Nr." and a
// separator of either dialect; anything else is an address.
TEST_F(FileTest, FirstLineIsSkippedOnlyWhenItIsTheHeader)
{
    std::string english = header(',');
    english.resize(english.size() - 2);
    struct Case { const char* name; std::string first; bool header; };
    const Case cases[] = {
        {"the header", header(';').substr(0, header(';').size() - 2), true},
        {"the English header", english, true},
        {"its beginning", "Ref.Nr.;irgendwas", true},
        {"its beginning with a comma", "Ref.Nr.,irgendwas", true},
        {"behind a byte-order mark", "\xEF\xBB\xBF" "Ref.Nr.;M.;Typ;", true},
        {"an address", "ARN0000000007;;Kunde;Erste GmbH;", false},
        {"an address without its number", ";;Kunde;Ohne Nummer GmbH;", false},
        {"Ref.Nr. without a separator", "Ref.Nr.X;M.;Typ;Firma;", false},
        {"Ref.Nr. and a blank", "Ref.Nr. ;M.;Typ;Firma;", false},
        {"in small letters", "ref.nr.;m.;typ;firma;", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = c.first + "\r\nARN0000000008;;Kunde;Zweite GmbH;\r\n";
        EXPECT_EQ(2, load(writeFile("erste.csv", text)));
        ASSERT_EQ(c.header ? 1 : 2, list->GetItemCount());
        EXPECT_EQ("ARN0000000008", list->GetItemText(list->GetItemCount() - 1, 0));
        if (!c.header)
        {
            EXPECT_EQ(wxString::FromUTF8(c.first.substr(0, c.first.find(';'))),
                      list->GetItemText(0, 0));
        }
    }

    // Without a header, a save then load keeps the first address.
    const wxString path = writeFile("ohne.csv", "ARN0000000001;;Kunde;Erste GmbH;\r\n"
                                                "ARN0000000002;;Kunde;Zweite GmbH;\r\n");
    load(path);
    ASSERT_EQ(2, save(path));
    list->DeleteAllItems();
    EXPECT_EQ(3, load(path));
    ASSERT_EQ(2, list->GetItemCount());
    EXPECT_EQ("Erste GmbH", list->GetItemText(0, 3));
}

// A file the program wrote is written back byte for byte.
TEST_F(FileTest, SampleFileRoundTrip)
{
    const std::string original = readBytes(rzTestData("sample.csv"));
    ASSERT_FALSE(original.empty());
    const wxString path = writeFile("sample.csv", original);
    EXPECT_EQ(6, load(path));   // header and five addresses, two of them on several lines
    ASSERT_EQ(5, list->GetItemCount());
    EXPECT_EQ(L"Müller & Söhne GmbH", list->GetItemText(0, 3));
    EXPECT_EQ(L"Geburtstag 3. März\nbitte \"nicht\" vor 9 Uhr anrufen", list->GetItemText(1, 19));
    EXPECT_EQ("Weber; Klein OHG", list->GetItemText(2, 3));
    EXPECT_EQ(L"Schützenverein \"Eintracht\" e.V.", list->GetItemText(3, 3));
    EXPECT_EQ(L"Vorstand: Ute Kühn\r\nKasse: Özil;\r\nTermine auf Anfrage", list->GetItemText(3, 19));
    EXPECT_EQ("ARN0000000005", list->GetItemText(4, 0));

    EXPECT_EQ(5, save(path));
    EXPECT_EQ(original, readBytes(path));
    EXPECT_EQ(original, readBytes(path + ".bak"));
    EXPECT_TRUE(log->errors.empty());
}

// ---------------------------------------------------------------- saving

TEST_F(FileTest, SaveWritesHeaderAndKeepsBackup)
{
    const wxString path = dir.file(L"adressen ä.csv");
    file()->setFile(path);
    EXPECT_EQ(path, file()->path());
    EXPECT_EQ(L"adressen ä", file()->title());

    // An empty list touches nothing.
    writeFile(L"adressen ä.csv", "old");
    EXPECT_EQ(0u, file()->saveCSVFile(nullptr).rows);
    EXPECT_EQ("old", readBytes(path));
    EXPECT_FALSE(wxFileExists(path + ".bak"));

    setRows({address(1, {"Firma", L"Müller"})});
    EXPECT_EQ(1u, file()->saveCSVFile(nullptr).rows);
    const std::string first = readBytes(path);
    EXPECT_EQ(header(';') + "ARN0000000001;;Firma;M\xC3\xBCller;;;;;;;;;;;;;;;;;\r\n", first);
    EXPECT_EQ("old", readBytes(path + ".bak"));

    // Saving again keeps only the version before the last save.
    setRows({address(1), address(2)});
    EXPECT_EQ(2u, file()->saveCSVFile(nullptr).rows);
    EXPECT_EQ(first, readBytes(path + ".bak"));

    // A copy under another name does not change the address file.
    const wxString copy = dir.file("kopie.csv");
    EXPECT_EQ(2, save(copy));
    EXPECT_EQ(path, file()->path());
    EXPECT_EQ(readBytes(path), readBytes(copy));
    EXPECT_FALSE(wxFileExists(copy + ".bak"));   // nothing was there before

    // The file keeps its permissions.
    chmod(path.fn_str(), 0640);
    EXPECT_EQ(2u, file()->saveCSVFile(nullptr).rows);
    struct stat st;
    ASSERT_EQ(0, stat(path.fn_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);

    EXPECT_TRUE(log->errors.empty());
    EXPECT_TRUE(strayFiles({L"adressen ä.csv", L"adressen ä.csv.bak", "kopie.csv"}).empty());

    // No address file chosen.
    file()->setFile(wxString());
    EXPECT_EQ(0u, file()->saveCSVFile(nullptr).rows);
    EXPECT_EQ(1u, log->errors.size());
}

// The whole file, letter for letter, in both dialects.
TEST_F(FileTest, HeaderAndLineInBothDialects)
{
    const struct { char sep; std::string header; } cases[] = {
        {';', "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xC3\x9F" "e;Nr.;PLZ;Ort;Land;"
              "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"},
        {',', "Ref.Nr.,M.,Typ,Firma,Abteilung,Anrede,Vorname,Name,Stra\xC3\x9F" "e,Nr.,PLZ,Ort,Land,"
              "E-Mail,Telefon,Fax,Mobil,Steuer-Id.,Umsatzst.-Id.,sonst,\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("sep ") + c.sep);
        file()->setSeparator(c.sep);
        setRows({address(1)});
        const wxString path = dir.file("dialect.csv");
        ASSERT_EQ(1, save(path));
        EXPECT_EQ(c.header + "ARN0000000001" + std::string(20, c.sep) + "\r\n", readBytes(path));
    }
}

// A failed save leaves the address file and its backup as they were.
TEST_F(FileTest, FailedSaveLosesNothing)
{
    std::vector<Row> big;
    for (int n = 1; n <= 200; ++n)
        big.push_back(address(n, {"Firma", L"Größer und Söhne", "a;b"}));

    const wxString path = writeFile("adr.csv", header(';') + "ARN1;;old;\r\n");
    writeFile("adr.csv.bak", "older backup");
    const std::string before = readBytes(path);
    setRows(big);

    // A file-size limit cuts the write short.
    {
        struct rlimit old;
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        lim.rlim_cur = 4096;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
        const int result = save(path);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(0, result);
    }
    EXPECT_EQ(before, readBytes(path));
    EXPECT_EQ("older backup", readBytes(path + ".bak"));
    ASSERT_EQ(1u, log->errors.size());
    EXPECT_NE(wxString::npos, log->errors[0].find(path));
    EXPECT_NE(wxString::npos, log->errors[0].find("konnte nicht gespeichert werden"));

    // The backup cannot be written (a folder stands in its way).
    const wxString other = writeFile("other.csv", "other");
    ASSERT_TRUE(wxMkdir(other + ".bak"));
    EXPECT_EQ(0, save(other));
    EXPECT_EQ("other", readBytes(other));
    EXPECT_GE(log->errors.size(), 2u);

    // The target is a folder, or its folder is missing.
    const wxString folder = dir.file("folder.csv");
    ASSERT_TRUE(wxMkdir(folder));
    EXPECT_EQ(0, save(folder));
    EXPECT_TRUE(wxDirExists(folder));
    const size_t errorsBefore = log->errors.size();
    EXPECT_EQ(0, save(dir.file("missing/adr.csv")));
    EXPECT_FALSE(wxDirExists(dir.file("missing")));
    EXPECT_GT(log->errors.size(), errorsBefore);

    // No temporary file is left anywhere.
    EXPECT_TRUE(strayFiles({"adr.csv", "adr.csv.bak", "other.csv", "other.csv.bak", "folder.csv"})
                    .empty());
    wxArrayString inFolder;
    wxDir::GetAllFiles(folder, &inFolder);
    EXPECT_TRUE(inFolder.empty());

    // The list itself is unchanged and saves fine afterwards.
    EXPECT_EQ(200, save(path));
    EXPECT_EQ(before, readBytes(path + ".bak"));
}

// A path is reported as it is, also when it holds printf directives.
TEST_F(FileTest, FailedSaveNamesAPathWithPercentSigns)
{
    setRows({address(1)});
    const wxString path = dir.file("fehlt %s%d%s%x %n/adr 100%.csv");
    EXPECT_EQ(0, save(path));
    ASSERT_EQ(1u, log->errors.size());
    EXPECT_NE(wxString::npos, log->errors[0].find(path)) << log->errors[0];
}

// ---------------------------------------------------------------- loading

TEST_F(FileTest, BadInputLoadsWhatItCan)
{
    const wxString line = L"ARN1;;Typ;Müller;";
    const std::string h8 = header(';');
    const wxString hw = wxString::FromUTF8(h8);
    struct Case { const char* name; std::string bytes; short result; std::vector<wxString> firstCells; };
    const std::vector<Case> cases = {
        {"UTF-8", h8 + utf8(line) + "\r\n", 2, {"ARN1", L"Müller"}},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + h8 + utf8(line) + "\r\n", 2, {"ARN1", L"Müller"}},
        {"UTF-16 LE", utf16(hw + line + "\r\n", false), 2, {"ARN1", L"Müller"}},
        {"UTF-16 BE", utf16(hw + line + "\r\n", true), 2, {"ARN1", L"Müller"}},
        {"UTF-32 LE", utf32(hw + line + "\r\n", false), 2, {"ARN1", L"Müller"}},
        {"UTF-32 BE", utf32(hw + line + "\r\n", true), 2, {"ARN1", L"Müller"}},
        {"Latin-1", h8 + "ARN1;;Typ;M\xFCller;\r\n", 2, {"ARN1", L"Müller"}},
        {"LF", h8 + utf8(line) + "\n" + utf8(line) + "\n", 3, {"ARN1", L"Müller"}},
        {"CR", "H\rARN1;;Typ;x;;;\rARN2;;Typ;y;;;\r", 3, {"ARN1", "x"}},
        {"mixed", "H\nARN1;;Typ;x;;;\r\n\rARN2;;Typ;y;;;\n", 4, {"ARN1", "x"}},
        {"no final line end", h8 + utf8(line), 2, {"ARN1", L"Müller"}},
        {"empty", "", 0, {}},
        {"header only", h8, 1, {}},
        {"control characters", h8 + "ARN1;;Typ;\x01\x02\x7F;x;\r\n", 2,
         {"ARN1", wxString(L"\x01\x02\x7F")}},
        {"a 1 MB field", h8 + "ARN1;;Typ;" + std::string(1 << 20, 'x') + ";\r\n", 2,
         {"ARN1", wxString(1 << 20, 'x')}},
        {"a 1 MB run of quotes", h8 + "ARN1;;Typ;" + std::string(1 << 20, '"') + ";\r\n", 2,
         {"ARN1", wxString((1 << 19) - 1, '"')}},
        {"1 MB of unclosed quotes", h8 + "ARN1;;Typ;\"" + std::string(1 << 20, 'a') + "\"b;\r\nARN2;;T;y;\r\n", 3,
         {"ARN1", "\"" + wxString(1 << 20, 'a') + "\"b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = writeFile("bad.csv", c.bytes);
        setRows({address(99)});
        EXPECT_EQ(c.result, load(path));
        EXPECT_EQ(c.bytes, readBytes(path));
        if (c.firstCells.empty())
        {
            EXPECT_EQ(0, list->GetItemCount());
            continue;
        }
        ASSERT_GE(list->GetItemCount(), 1);
        EXPECT_EQ(c.firstCells[0], list->GetItemText(0, 0));
        EXPECT_EQ(c.firstCells[1], list->GetItemText(0, 3));
    }
}

// A UTF-32 file may hold what is no character at all (a lone surrogate,
// a value above U+10FFFF). It loads as U+FFFD, and the saved file is valid
// UTF-8, so it reads back as UTF-8 with every address as it was, instead of
// as Latin-1 with every umlaut of the file garbled.
TEST_F(FileTest, NoCharactersInAUtf32FileSaveAsReplacementCharacters)
{
    const wxString hw = wxString::FromUTF8(header(';'));
    std::string bytes = utf32(hw + L"ARN1;;Typ;M\u00fcller", true);
    bytes += std::string("\0\0\xD8\x01", 4);   // a lone high surrogate
    bytes += std::string("\0\x11\0\0", 4);     // above U+10FFFF
    bytes += utf32(L";\r\n", true).substr(4);
    const wxString in = writeFile("u32.csv", bytes);
    ASSERT_EQ(2, load(in));
    const wxString out = dir.path() + "/saved.csv";
    ASSERT_EQ(1, save(out));
    const wxString text = wxString::FromUTF8(readBytes(out));
    ASSERT_FALSE(text.empty()) << "the saved file is no valid UTF-8";
    ASSERT_EQ(2, load(out));
    EXPECT_EQ(wxString(L"M\u00fcller\uFFFD\uFFFD"), list->GetItemText(0, 3));
}

// A line of 9 characters or fewer is no address, one of 10 is; both count.
TEST_F(FileTest, NineCharactersAreNoAddress)
{
    const std::string text = header(';') + "ARN9;;ab;\r\n" + "ARN10;;ab;\r\n" + "ARN8;;a;\n";
    EXPECT_EQ(4, load(writeFile("nine.csv", text)));
    ASSERT_EQ(1, list->GetItemCount());
    EXPECT_EQ("ARN10", list->GetItemText(0, 0));
    EXPECT_EQ("ab", list->GetItemText(0, 2));
}

// What cannot be the address file is neither read nor touched: a folder, a
// FIFO (which would hold the program up), a device, a file that is no text.
TEST_F(FileTest, WhatIsNoAddressFileIsNotRead)
{
    const wxString fifo = dir.file("fifo.csv");
    ASSERT_EQ(0, mkfifo(fifo.fn_str(), 0600));
    const wxString folder = dir.file("ordner.csv");
    ASSERT_TRUE(wxMkdir(folder));
    const std::string h8 = header(';');
    const wxString hw = wxString::FromUTF8(h8);
    std::string zip("PK\x03\x04\x14\0\0\0\x08\0", 10);
    zip += "Rurezada.csv" + std::string(200, '\x9c');
    std::string utf16Nul = utf16(hw + "ARN1;;a", false);
    utf16Nul += std::string("\0\0", 2) + utf16("b;\r\n", false).substr(2);

    struct Case { const char* name; wxString path; };
    const std::vector<Case> cases = {
        {"a folder", folder},
        {"a FIFO", fifo},
        {"a device", "/dev/null"},
        {"NUL in UTF-8", writeFile("nul8.csv", h8 + std::string("ARN1;;Typ;a\0b;\r\n", 16))},
        {"NUL in Latin-1", writeFile("nul1.csv", h8 + std::string("ARN1;;M\xFCller;\0;\r\n", 17))},
        {"NUL after 1 MB of text",
         writeFile("spaet.csv", h8 + std::string(1 << 20, 'x') + std::string("\0;\r\n", 4))},
        {"an archive", writeFile("archiv.csv", zip)},
        {"UTF-16 without its mark", writeFile("u16.csv", utf16(hw + "ARN1;;a;\r\n", false).substr(2))},
        {"UTF-16 cut in a character", writeFile("u16cut.csv", utf16(hw + "ARN1;;a;\r\n", false) + "x")},
        {"UTF-16 with a NUL character", writeFile("u16nul.csv", utf16Nul)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool regular = wxFileName::FileExists(c.path);
        const std::string before = regular ? readBytes(c.path) : std::string();
        setRows({address(7)});
        log->errors.clear();

        EXPECT_EQ(0, load(c.path));
        ASSERT_EQ(1, list->GetItemCount());
        EXPECT_EQ(address(7)[0], list->GetItemText(0, 0));
        const wxString said = "\"" + c.path + "\" ist keine Adress-Datei.";
        ASSERT_EQ(1u, log->errors.size());
        EXPECT_EQ(said, log->errors[0]);

        aqFileText text;
        text.utf8 = "x";
        wxString message;
        EXPECT_EQ(aqUseNoAddressFile, aqReadAddressFile(c.path, text, message));
        EXPECT_TRUE(decoded(text).empty());
        EXPECT_EQ(said, message);
        if (regular)
        {
            EXPECT_EQ(before, readBytes(c.path));
        }
    }
}

// How a path stands as the address file, and the text read from it.
TEST_F(FileTest, WhichPathsCanBeTheAddressFile)
{
    const wxString text = writeFile("a.csv", "Ref.Nr.;\r\nARN1;;x;\r\n");
    const wxString linked = dir.file("link.csv");
    ASSERT_EQ(0, symlink(text.fn_str(), linked.fn_str()));
    const wxString dangling = dir.file("ins-leere.csv");
    ASSERT_EQ(0, symlink(dir.file("weg.csv").fn_str(), dangling.fn_str()));
    const wxString toFolder = dir.file("zum-ordner.csv");
    ASSERT_EQ(0, symlink(dir.path().fn_str(), toFolder.fn_str()));

    struct Case { const char* name; wxString path; aqFileUse use; wxString text; };
    const std::vector<Case> cases = {
        {"a text file", text, aqUseText, "Ref.Nr.;\r\nARN1;;x;\r\n"},
        {"a link to it", linked, aqUseText, "Ref.Nr.;\r\nARN1;;x;\r\n"},
        {"an empty file", writeFile("leer.csv", ""), aqUseText, ""},
        {"only a byte-order mark", writeFile("bom.csv", "\xEF\xBB\xBF"), aqUseText, ""},
        {"UTF-16 with its mark", writeFile("u16.csv", utf16(L"Straße;\r\n", true)), aqUseText,
         L"Straße;\r\n"},
        {"UTF-32 with its mark", writeFile("u32.csv", utf32(L"Straße;\r\n", false)), aqUseText,
         L"Straße;\r\n"},
        {"Latin-1", writeFile("l1.csv", "Stra\xDF" "e;\r\n"), aqUseText, L"Straße;\r\n"},
        {"missing", dir.file("neu.csv"), aqUseMissing, ""},
        {"in a missing folder", dir.file("fehlt/neu.csv"), aqUseMissing, ""},
        {"a link to nothing", dangling, aqUseMissing, ""},
        {"a link to a folder", toFolder, aqUseNoAddressFile, ""},
        {"below a file", text + "/neu.csv", aqUseUnreadable, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        aqFileText got;
        got.utf8 = "x";
        wxString message = "x";
        EXPECT_EQ(c.use, aqReadAddressFile(c.path, got, message));
        EXPECT_EQ(c.text, decoded(got));
        wxString said;
        if (c.use == aqUseUnreadable)
            said = "Die Datei \"" + c.path + "\" konnte nicht gelesen werden.";
        else if (c.use == aqUseNoAddressFile)
            said = "\"" + c.path + "\" ist keine Adress-Datei.";
        EXPECT_EQ(said, message);
    }

    // Without read permission (root reads anyway).
    const wxString locked = writeFile("gesperrt.csv", "Ref.Nr.;\r\n");
    ASSERT_EQ(0, chmod(locked.fn_str(), 0));
    aqFileText got;
    wxString message;
    EXPECT_EQ(geteuid() == 0 ? aqUseText : aqUseUnreadable, aqReadAddressFile(locked, got, message));
}

TEST_F(FileTest, UnreadableFileLeavesTheList)
{
    setRows({address(7)});
    EXPECT_EQ(0, load(dir.file("missing.csv")));
    EXPECT_EQ(1, list->GetItemCount());
    EXPECT_EQ(0, load(dir.path()));   // a folder
    EXPECT_EQ(1, list->GetItemCount());
    file()->setFile(wxString());
    EXPECT_EQ(0u, file()->readCSVFile(nullptr).records);
    EXPECT_EQ(1, list->GetItemCount());

    // Without read permission the file is unreadable, except for root.
    const wxString path = writeFile("locked.csv", header(';') + "ARN1;;Typ;x;;;\r\n");
    ASSERT_EQ(0, chmod(path.fn_str(), 0));
    if (geteuid() == 0)
    {
        EXPECT_EQ(2, load(path));
        EXPECT_EQ("ARN1", list->GetItemText(0, 0));
    }
    else
    {
        EXPECT_EQ(0, load(path));
        ASSERT_EQ(1, list->GetItemCount());
        EXPECT_EQ(address(7)[0], list->GetItemText(0, 0));
    }
}

// The count of a load does not limit it: every address is loaded, while
// the result, a 16-bit count, wraps.
TEST_F(FileTest, HundredThousandAddressesLoad)
{
    const int n = 100000;
    std::string text = header(';');
    text.reserve(n * 120);
    for (int i = 1; i <= n; ++i)
        text += "ARN" + std::to_string(1000000000 + i) + ";;Firma;Name " + std::to_string(i) +
                ";;Herr;;;Weg;1;12345;Ort;Land;a@b.c;;;;;;\r\n";
    const wxString path = writeFile("big.csv", text);
    list->Freeze();
    const short result = load(path);
    list->Thaw();
    EXPECT_EQ(static_cast<short>(n + 1), result);
    ASSERT_EQ(n, list->GetItemCount());
    EXPECT_EQ("Name 1", list->GetItemText(0, 3));
    EXPECT_EQ("Name 100000", list->GetItemText(n - 1, 3));
    EXPECT_EQ("ARN1000100000", list->GetItemText(n - 1, 0));
}

// ---------------------------------------------------------------- import

TEST_F(FileTest, ImportReadsLineByLine)
{
    const wxString path = writeFile("in.csv", "Kopf\r\nzwei\nDrei \xC3\xA4\r\n");
    ASSERT_TRUE(file()->openFile(path));
    wxString line = "x";
    EXPECT_TRUE(file()->readNextLine(line));
    EXPECT_EQ("zwei", line);
    EXPECT_TRUE(file()->readNextLine(line));
    EXPECT_EQ(L"Drei ä", line);
    EXPECT_TRUE(file()->readNextLine(line));
    EXPECT_EQ("", line);
    line = "x";
    EXPECT_FALSE(file()->readNextLine(line));
    EXPECT_EQ("", line);
    EXPECT_FALSE(file()->importing());
    EXPECT_FALSE(file()->readNextLine(line));

    // Closing in the middle.
    ASSERT_TRUE(file()->openFile(path));
    EXPECT_TRUE(file()->readNextLine(line));
    file()->closeFile();
    EXPECT_FALSE(file()->importing());
    EXPECT_FALSE(file()->readNextLine(line));

    // Missing file and folder.
    EXPECT_FALSE(file()->openFile(dir.file("missing.csv")));
    EXPECT_FALSE(file()->importing());
    EXPECT_FALSE(file()->readNextLine(line));
    EXPECT_FALSE(file()->openFile(dir.path()));
    EXPECT_FALSE(file()->importing());
}

// The import refuses a folder, a FIFO or a device before opening it, and
// says so; a FIFO would hold the program up for ever.
TEST_F(FileTest, ImportReadsOnlyRegularFiles)
{
    const wxString fifo = dir.file("fifo.csv");
    ASSERT_EQ(0, mkfifo(fifo.fn_str(), 0600));
    for (const wxString& path : {dir.path(), wxString("/dev/null"), fifo})
    {
        SCOPED_TRACE(path.utf8_string());
        const wxString said =
            "\"" + path + L"\" ist keine gewöhnliche Datei und kann nicht gelesen werden.";
        log->errors.clear();
        EXPECT_FALSE(file()->openFile(path));
        EXPECT_FALSE(file()->importing());
        wxString line;
        EXPECT_FALSE(file()->readNextLine(line));
        line = "unchanged";
        EXPECT_EQ(0, file()->readCSVLine(line, path));
        EXPECT_EQ("unchanged", line);
        EXPECT_EQ((std::vector<wxString>{said, said}), log->errors);
    }
}

// After the last line one more call gives true and an empty line, the next
// one false; the header alone gives only that empty line, an empty file
// nothing.
TEST_F(FileTest, ImportEndsOneCallAfterTheLastLine)
{
    struct Case { const char* name; std::string bytes; std::vector<wxString> lines; };
    const Case cases[] = {
        {"empty", "", {}},
        {"header only", "Kopf\r\n", {""}},
        {"header without line end", "Kopf", {""}},
        {"no final line end", "Kopf\na\nb", {"a", "b", ""}},
        {"blank line inside", "Kopf\r\n\r\nc\r\n", {"", "c", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(file()->openFile(writeFile("imp.csv", c.bytes)));
        for (const wxString& expected : c.lines)
        {
            wxString line = "x";
            EXPECT_TRUE(file()->readNextLine(line));
            EXPECT_EQ(expected, line);
        }
        wxString line = "x";
        EXPECT_FALSE(file()->readNextLine(line));
        EXPECT_EQ("", line);
        EXPECT_FALSE(file()->importing());
    }
}

TEST_F(FileTest, FirstLineOfAForeignFile)
{
    struct Case { const char* name; std::string bytes; wxString line; };
    const Case cases[] = {
        {"UTF-8", "Name,Vorname,Stra\xC3\x9F" "e\r\nx,y,z\r\n", L"Name,Vorname,Straße"},
        {"Latin-1", "Stra\xDF" "e;Ort\n", L"Straße;Ort"},
        {"UTF-16", utf16(L"Straße;Ort\r\nx\r\n", false), L"Straße;Ort"},
        {"no line end", "Name", "Name"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        wxString line = "before";
        EXPECT_EQ(int(c.line.length()), file()->readCSVLine(line, writeFile("h.csv", c.bytes)));
        EXPECT_EQ(c.line, line);
    }
    wxString line = "unchanged";
    EXPECT_EQ(0, file()->readCSVLine(line, dir.file("missing.csv")));
    EXPECT_EQ("unchanged", line);
    EXPECT_EQ(0, file()->readCSVLine(line, dir.path()));
    EXPECT_EQ("unchanged", line);
}
} // namespace
