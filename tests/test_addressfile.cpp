// The address file object on its own, without any window: decoding a file
// that another program edited, loading that leaves the addresses whole when
// it fails, large files, the reference numbers running out, and the
// notifications of every change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>

#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"

namespace
{
std::string utf8(const wxString& s)
{
    return s.utf8_string();
}

// The lines the log received, by level.
class LogCapture : public wxLog
{
public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }

    std::vector<wxString> errors, warnings;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        (level == wxLOG_Error ? errors : warnings).push_back(msg);
    }

private:
    wxLog* previous;
};

// Counts what the model tells.
class Recorder : public aqModelObserver
{
public:
    explicit Recorder(aqAdrModel& m) : model(m) { model.addObserver(this); }
    ~Recorder() override { model.removeObserver(this); }
    void modelChanged(const aqModelChange& change) override { seen.push_back(change); }

    std::vector<aqModelChange> seen;

private:
    aqAdrModel& model;
};

class AddressFileTest : public ::testing::Test
{
protected:
    AddressFileTest()
    {
        char templ[] = "/tmp/rz-adrfile-XXXXXX";
        folder = mkdtemp(templ);
    }
    ~AddressFileTest() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    wxString write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return wxString::FromUTF8(path);
    }

    // Column `col` of every row.
    static std::vector<std::string> column(const aqAdrModel& m, int col)
    {
        std::vector<std::string> out;
        for (size_t r = 0; r < m.size(); ++r)
            out.push_back(std::string(m.utf8(r, col)));
        return out;
    }

    std::string folder;
};

const char kHead[] = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;\r\n";

// A file that is UTF-8 but for a line another program wrote in Windows-1252
// keeps every UTF-8 line; the odd lines are read as Windows-1252 and named,
// and both ways of loading (start-up, "Datei wählen") give the same.
TEST_F(AddressFileTest, StrayBytesAreReadAsWindows1252OnlyInTheirLines)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> names;   // column "Name"
        std::vector<size_t> odd;
    };
    const std::string u = "\xC3\xBC";   // "ü" in UTF-8
    const std::vector<Case> cases = {
        {"one line in Windows-1252",
         std::string(kHead) + "ARN1;;;;;;;M" + u + "ller;\r\nARN2;;;;;;;Gr\xFC\xDF" "e \x80;\r\nARN3;;;;;;;K" + u + "hn;\r\n",
         {"M\xC3\xBCller", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "K\xC3\xBChn"}, {3}},
        {"with a UTF-8 mark",
         "\xEF\xBB\xBF" + std::string(kHead) + "ARN1;;;;;;;\xE4;\r\nARN2;;;;;;;" + u + ";\r\n",
         {"\xC3\xA4", "\xC3\xBC"}, {2}},
        {"line ends LF and CR",
         std::string("Ref.Nr.;\nARN1;;;;;;;" + u + ";\rARN2;;;;;;;\x96;\n"),
         {"\xC3\xBC", "\xE2\x80\x93"}, {3}},
        {"Latin-1 throughout reads as before",
         std::string(kHead) + "ARN1;;;;;;;M\xFCller;\r\nARN2;;;;;;;\x80;\r\n",
         {"M\xC3\xBCller", "\xC2\x80"}, {}},
        {"valid UTF-8", std::string(kHead) + "ARN1;;;;;;;" + u + ";\r\n", {"\xC3\xBC"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = write("a.csv", c.bytes);

        aqFile atStart;
        atStart.setFile(path);
        LogCapture log;
        const aqLoadResult loaded = atStart.readCSVFile(nullptr);
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded.oddLines, c.odd);
        EXPECT_EQ(column(atStart.model(), COL_NAME), c.names);
        EXPECT_TRUE(log.errors.empty());
        if (c.odd.empty())
            EXPECT_TRUE(log.warnings.empty());
        else
        {
            ASSERT_EQ(log.warnings.size(), 1u);
            EXPECT_EQ(log.warnings[0], aqOddLinesMessage(path, c.odd));
            EXPECT_NE(log.warnings[0].find(wxString::Format("Zeile %zu ", c.odd[0])), wxString::npos)
                << utf8(log.warnings[0]);
        }

        aqFile chosen;
        aqFileText text;
        wxString message;
        ASSERT_EQ(aqReadAddressFile(path, text, message), aqUseText);
        EXPECT_EQ(text.oddLines, c.odd);
        EXPECT_TRUE(chosen.loadText(text, path).ok());
        EXPECT_EQ(chosen.csvBytes(';'), atStart.csvBytes(';'));

        // saved, the file is UTF-8 throughout and reads back the same
        const wxString again = write("b.csv", atStart.csvBytes(';'));
        aqFile reread;
        reread.setFile(again);
        const aqLoadResult second = reread.readCSVFile(nullptr);
        EXPECT_TRUE(second.oddLines.empty());
        EXPECT_EQ(reread.csvBytes(';'), atStart.csvBytes(';'));
    }
    EXPECT_EQ(aqOddLinesMessage("x.csv", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
              L"Die Zeilen 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 und 2 weitere der Adress-Datei \"x.csv\" "
              L"sind kein UTF-8 und wurden als Windows-1252 gelesen.");
}

// Counts are not cut to 16 bits, and a load that fails leaves the
// addresses as they were, telling nobody.
TEST_F(AddressFileTest, LargeFilesLoadWholeAndAFailedLoadChangesNothing)
{
    std::string bytes = kHead;
    const size_t rows = 100000;
    for (size_t i = 1; i <= rows; ++i)
        bytes += "ARN" + std::string(10 - std::to_string(i).size(), '0') + std::to_string(i) +
                 ";;;;;;;Name" + std::to_string(i) + ";\r\n";
    const wxString path = write("gross.csv", bytes);
    aqFile file;
    file.setFile(path);
    const aqLoadResult loaded = file.readCSVFile(nullptr, ';', aqChange::Recover);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.records, rows + 1);
    ASSERT_EQ(file.model().size(), rows);
    EXPECT_TRUE(file.model().saveDueAtEnd());   // a recovery copy counts as unsaved
    EXPECT_EQ(file.numberAfterHighestInModel(), static_cast<aqRefNum>(rows + 1));

    Recorder told(file.model());
    LogCapture log;
    const wxString folderPath = wxString::FromUTF8(folder);
    for (const wxString& bad : {folderPath, folderPath + "/fehlt/x.csv", write("bin.csv", std::string("a\0b", 3))})
    {
        const aqLoadResult failed = file.readCSVFile(&bad);
        EXPECT_FALSE(failed.ok()) << utf8(bad);
        EXPECT_EQ(file.model().size(), rows);
    }
    EXPECT_TRUE(told.seen.empty());
    EXPECT_TRUE(file.model().saveDueAtEnd());
    EXPECT_EQ(log.errors.size(), 2u);   // the missing file is a new one, said nowhere
}

// A file larger than the blocks it is read in gives what its whole text
// gives: records over several lines, quotes, blank and short lines, line
// ends of every kind wherever the blocks end; a stray byte that is no UTF-8
// near its end has it read whole after all; and a large file with a NUL
// byte late in it is no address file to the check before the start.
TEST_F(AddressFileTest, AFileReadInBlocksGivesWhatItsWholeTextGives)
{
    std::string bytes = "\xEF\xBB\xBF" + std::string(kHead);
    const char* ends[] = {"\r\n", "\n", "\r"};
    for (size_t i = 1; bytes.size() < (size_t(17) << 20); ++i)
    {
        std::string line = "ARN" + std::string(10 - std::to_string(i).size(), '0') + std::to_string(i) + ";;Kunde;";
        switch (i % 7)
        {
        case 0: // a note over several lines, as the writer writes it
            line += ";;;;Name;;;;;;;;;;;;\"Zeile 1\r\nZeile \"\"2\"\"\nZeile 3\";";
            break;
        case 1:
            line += "\"Firma; mit Semikolon\";;;;M\xC3\xBCller;Stra\xC3\x9F" "e;;;;;;;;;;;;";
            break;
        case 2: // a stray quote of an old file
            line += "Zoll \"Nord;;;;Berg;;;;;;;;;;;;";
            break;
        case 3:
            line = "";   // blank
            break;
        case 4:
            line = "kurz";
            break;
        default:
            line += std::string(i % 40, 'x') + ";;;;Name" + std::to_string(i) + ";;;;;;;;;;;;";
        }
        bytes += line + ends[i % 3];
    }
    aqFile whole;
    const aqLoadResult want = whole.loadCSVUtf8(bytes.data() + 3, bytes.size() - 3);
    ASSERT_TRUE(want.ok());
    ASSERT_GT(whole.model().size(), 50000u);

    auto sameRows = [&](const aqFile& got) {
        ASSERT_EQ(got.model().size(), whole.model().size());
        for (size_t r = 0; r < whole.model().size(); ++r)
            for (int c = 0; c < COL_COUNT; ++c)
                ASSERT_EQ(got.model().utf8(r, c), whole.model().utf8(r, c)) << "row " << r << " col " << c;
    };
    {
        aqFile blocks;
        blocks.setFile(write("bloecke.csv", bytes));
        const aqLoadResult got = blocks.readCSVFile(nullptr);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.records, want.records);
        sameRows(blocks);
    }
    {
        // Blocks of a few bytes, where every record and line end is cut
        // somewhere.
        const std::string small = bytes.substr(0, 40000);
        aqFile wholeSmall;
        const aqLoadResult wantSmall = wholeSmall.loadCSVUtf8(small.data() + 3, small.size() - 3);
        const wxString path = write("klein.csv", small);
        for (size_t block : {1, 2, 7, 64, 4096})
        {
            SCOPED_TRACE(block);
            const size_t was = aqSetReadBlock(block);
            aqFile blocks;
            const aqLoadResult got = blocks.readCSVFile(&path);
            aqSetReadBlock(was);
            ASSERT_TRUE(got.ok());
            EXPECT_EQ(got.records, wantSmall.records);
            ASSERT_EQ(blocks.model().size(), wholeSmall.model().size());
            for (size_t r = 0; r < blocks.model().size(); ++r)
                for (int c = 0; c < COL_COUNT; ++c)
                    ASSERT_EQ(blocks.model().utf8(r, c), wholeSmall.model().utf8(r, c)) << r << " " << c;
        }
    }
    {
        // UTF-32 and UTF-16 with their marks, in blocks smaller than the
        // mark: read as the whole reading reads them.
        const std::string text = std::string(kHead) + "ARN0000000001;;Kunde;;;;Erika;Berg;;;;Bonn;;;;;;;;;\r\n";
        auto wide = [&](const std::string& bom, size_t width) {
            std::string out = bom;
            for (char c : text)
            {
                out.append(width - 1, '\0');
                out += c;
            }
            return out;
        };
        for (const std::string& file : {wide(std::string("\0\0\xFE\xFF", 4), 4), wide("\xFE\xFF", 2)})
        {
            const wxString path = write("breit.csv", file);
            aqFile wholeWide;
            const aqLoadResult wantWide = wholeWide.readCSVFile(&path);
            ASSERT_TRUE(wantWide.ok());
            ASSERT_EQ(wholeWide.model().size(), 1u);
            EXPECT_EQ(wholeWide.model().text(0, COL_ORT), L"Bonn");
            for (size_t block : {1, 2, 3, 5})
            {
                SCOPED_TRACE(block);
                const size_t was = aqSetReadBlock(block);
                aqFile blocks;
                const aqLoadResult got = blocks.readCSVFile(&path);
                aqSetReadBlock(was);
                EXPECT_EQ(got.status, wantWide.status);
                EXPECT_EQ(got.records, wantWide.records);
                ASSERT_EQ(blocks.model().size(), 1u);
                EXPECT_EQ(blocks.model().text(0, COL_ORT), L"Bonn");
            }
        }
    }
    {
        // One byte of Windows-1252 in the last line: named as before.
        std::string odd = bytes;
        odd.insert(odd.size() - 20, "\xE4");
        LogCapture log;
        aqFile blocks;
        blocks.setFile(write("odd.csv", odd));
        const aqLoadResult got = blocks.readCSVFile(nullptr);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.records, want.records);
        EXPECT_EQ(got.oddLines.size(), 1u);
        EXPECT_EQ(blocks.model().size(), whole.model().size());
        EXPECT_EQ(log.warnings.size(), 1u);
    }
    {
        std::string nul = bytes + "ARN9999999999;;;;;;;Ende" + std::string(1, '\0') + ";\r\n";
        const wxString path = write("nul.csv", nul);
        aqFile file;
        wxString message;
        EXPECT_EQ(file.checkFile(path, message), aqUseNoAddressFile);
        EXPECT_FALSE(message.empty());
        LogCapture log;
        file.setFile(path);
        EXPECT_EQ(file.readCSVFile(nullptr).status, aqFileStatus::NoAddressFile);
        EXPECT_TRUE(file.model().empty());
        EXPECT_EQ(file.checkFile(write("gut.csv", bytes), message), aqUseText);
    }
}

// A quoted field other than the note that holds a line break (a vCard
// street of two lines) is one address in blocks of every size: the fields
// after its closing quote may lie in the next block, wherever it begins.
// So is a field typed with a quote that never closes, whose close the
// reader looks for up to the end of the file.
TEST_F(AddressFileTest, EveryBlockSizeGivesTheRowsOfTheWholeReading)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        size_t rows;
        int col;
        const char* text;   // column `col` of the first row
    };
    const std::string head = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xC3\x9F" "e;Nr.;PLZ;Ort;"
                             "Land;E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n";
    const std::string bonn = "ARN0000000002;;Kunde;;;Frau;Erika;Berg;Am Markt;3;53111;Bonn;Deutschland;"
                             "e@example.de;0228 1;;;;;;\r\n";
    const Case cases[] = {
        {"a street over two lines",
         head + "ARN0000000001;;Kunde;;;Herr;Hans;M\xC3\xBCller;\"Hauptstr. 1\r\nHinterhaus\"\"\";1;53111;Bonn;"
                "Deutschland;h@example.de;0228 2;;;;;;\r\n" + bonn,
         2, COL_STRASSE, "Hauptstr. 1\r\nHinterhaus\""},
        {"a firm over three lines, LF only",
         head + "ARN0000000001;;Kunde;\"M\xC3\xBCller\n& S\xC3\xB6hne\nGmbH\";;;;;;;;Bonn;;;;;;;;;\n" + bonn,
         2, COL_FIRMA, "M\xC3\xBCller\n& S\xC3\xB6hne\nGmbH"},
        {"a quote typed by hand that never closes",
         head + "ARN0000000001;;Kunde;\"M\xC3\xBCller & S\xC3\xB6hne;;;;;;;;Bonn;;;;;;;;;\r\n" + bonn + bonn,
         3, COL_FIRMA, "\"M\xC3\xBCller & S\xC3\xB6hne"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = write("bloecke.csv", c.bytes);
        aqFile whole;
        const aqLoadResult want = whole.loadCSVUtf8(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(whole.model().size(), c.rows);
        EXPECT_EQ(whole.model().utf8(0, c.col), c.text);
        for (size_t block = 1; block <= c.bytes.size() + 1; ++block)
        {
            SCOPED_TRACE(block);
            const size_t was = aqSetReadBlock(block);
            aqFile blocks;
            const aqLoadResult got = blocks.readCSVFile(&path);
            aqSetReadBlock(was);
            ASSERT_TRUE(got.ok());
            ASSERT_EQ(got.records, want.records);
            ASSERT_EQ(blocks.csvBytes(';'), whole.csvBytes(';'));
        }
    }
}

// The ten digits behind "ARN" run out: no number is handed out, and the
// next number never wraps round.
TEST_F(AddressFileTest, ReferenceNumbersRunOutInsteadOfOverflowing)
{
    struct Case
    {
        const char* highest;
        const char* prefix;
        aqRefNum next;
        int takes;   // numbers still to be had
    };
    const Case cases[] = {
        {"ARN9999999999", "ARN", 10000000000LL, 0},
        {"ARN9999999998", "ARN", 9999999999LL, 1},
        {"ARN2147483647", "ARN", 2147483648LL, 3},   // beyond 32 bits is fine
        {"K999999999999", "K", 1000000000000LL, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.highest);
        aqFile file;
        file.setPrefix(c.prefix);
        ASSERT_TRUE(file.loadCSVUtf8(c.highest, std::strlen(c.highest)).ok());
        file.setNextNumber(file.numberAfterHighestInModel());
        EXPECT_EQ(file.nextNumber(), c.next);
        int taken = 0;
        wxString text;
        wxString last;
        while (taken < 3 && file.takeNumber(text))
        {
            ++taken;
            last = text;
            EXPECT_EQ(text.length(), 13u);
        }
        EXPECT_EQ(taken, c.takes);
        if (c.takes == 0)
        {
            EXPECT_FALSE(file.numberLeft());
            EXPECT_EQ(file.nextNumber(), c.next);   // untouched
            EXPECT_NE(file.numbersUsedUpMessage().find(c.prefix), wxString::npos);
        }
    }
    aqFile none;
    none.dropFile();
    wxString text = "x";
    EXPECT_FALSE(none.takeNumber(text));
    EXPECT_EQ(text, "x");
}

// Every change is told once, with whether the end of the run saves it; a
// save into the address file clears that, a copy under another name not.
TEST_F(AddressFileTest, EveryChangeIsToldWithWhetherTheEndSavesIt)
{
    const wxString path = write("adr.csv", std::string(kHead) + "ARN2;;;;;;;Zwei;\r\nARN1;;;;;;;Eins;\r\n");
    aqFile file;
    file.setFile(path);
    Recorder told(file.model());
    ASSERT_TRUE(file.readCSVFile(nullptr).ok());
    ASSERT_EQ(told.seen.size(), 1u);
    EXPECT_EQ(told.seen[0].kind, aqChange::Load);
    EXPECT_FALSE(file.model().isChanged());

    aqAdrModel& m = file.model();
    aqAddress a;
    a[COL_NAME] = "Drei";
    struct Step
    {
        const char* name;
        std::function<void()> act;
        aqChange kind;
        bool saveAtEnd;   // afterwards, counting every change since the load
    };
    const std::vector<Step> steps = {
        {"sort", [&] { m.sortByNumber(); }, aqChange::Sort, false},
        {"replace", [&] { m.replace({0}, COL_ORT, "Bonn"); }, aqChange::Replace, false},
        {"remove", [&] { m.remove({1}); }, aqChange::Remove, false},
        {"fill", [&] { m.fill(COL_LAND, "DE"); }, aqChange::Fill, true},
        {"store", [&] { m.store(aqAdrModel::npos, a, true, file.refState()); }, aqChange::Store, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        told.seen.clear();
        s.act();
        ASSERT_EQ(told.seen.size(), 1u);
        EXPECT_EQ(told.seen[0].kind, s.kind);
        EXPECT_EQ(told.seen[0].saveAtEnd, s.saveAtEnd);
        EXPECT_EQ(m.saveDueAtEnd(), s.saveAtEnd);
        EXPECT_TRUE(m.isChanged());
    }

    // an import of many rows is one change
    told.seen.clear();
    {
        aqAdrModel::Batch batch(m, aqChange::Import);
        for (int i = 0; i < 3; ++i)
            m.store(aqAdrModel::npos, a, true, file.refState());
    }
    ASSERT_EQ(told.seen.size(), 1u);
    EXPECT_EQ(told.seen[0].kind, aqChange::Import);
    EXPECT_EQ(told.seen[0].rows, 3u);

    // a copy under another name leaves the list unsaved; the save clears it
    told.seen.clear();
    const wxString other = wxString::FromUTF8(folder + "/kopie.csv");
    EXPECT_TRUE(file.saveCSVFile(&other).ok());
    EXPECT_TRUE(m.saveDueAtEnd());
    EXPECT_TRUE(told.seen.empty());
    EXPECT_TRUE(file.saveCSVFile(nullptr).ok());
    EXPECT_FALSE(m.saveDueAtEnd());
    ASSERT_EQ(told.seen.size(), 1u);
    EXPECT_EQ(told.seen[0].kind, aqChange::Saved);
}

} // namespace
