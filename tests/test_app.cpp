// Start-up and shut-down rules, the settings store and the separator search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "tests/support/rzTest.h"

namespace
{
// One call of aqScanString over `text`, from `start` to the string's length. `expected` is an
// index into the whole string, not an offset from `start`: "a;b" scanned from 2 gives 3. `quoted`
// is the flag the call must report.
struct ScanCase
{
    const wchar_t* text;
    int start;
    int expected;
    bool quoted;
};

class ScanStringTest : public RzTest
{
};

TEST_F(ScanStringTest, FindsTheSeparatorThatEndsAField)
{
    // In the doubled-quote row the quotes sit at 0, 2, 3 and 5. The stretch 0 to 2 is followed at
    // once by the stretch 3 to 5, so the search goes on to the separator at 6. In the unclosed row
    // the flag is still true although the separator at 2 ends the field.
    const ScanCase cases[] = {
        {L"a;b", 0, 1, false},
        {L"a;b", 2, 3, false},          // no separator: the end
        {L";x", 0, 0, false},           // empty field
        {L"\"a;b\";c", 0, 5, true},     // protected separator
        {L"\"a\"\"b\";c", 0, 6, true},  // doubled quote chains two stretches
        {L"\"a;b", 0, 2, true},         // unclosed quote protects nothing
        {L"x\"a;b\";c", 0, 3, false},   // quote not at the field's start
        {L"a;\"b\"", 2, 5, false},      // no separator after: quote not examined
        {L"abc", 3, 3, false},          // start == end
        {L"abc", 5, 5, false},          // start beyond end
        {L"\"a;b\"", 0, 5, true},       // closing quote is the last character
        {L"\"\"\"x\"\"\";y", 0, 7, true},
        {L"\"Straße; 1\";ö", 0, 11, true},
    };
    for (const ScanCase& c : cases)
    {
        // The string is built from wide text, so positions count characters and not bytes. In the
        // "Straße" row the ß counts once, the closing quote is at 10 and the separator at 11.
        const wxString s(c.text);
        bool quoted = !c.quoted;   // must be overwritten by every call
        EXPECT_EQ(c.expected, aqScanString(s, ';', c.start, static_cast<int>(s.length()), &quoted))
            << s.utf8_string() << " from " << c.start;
        EXPECT_EQ(c.quoted, quoted) << s.utf8_string() << " from " << c.start;
    }
}

// The fifth argument is left out here, so callers that don't need the quoted flag can omit it. In
// both strings the separator at 2 is protected and the one at 5 ends the field.
TEST_F(ScanStringTest, WorksWithTabAndComma)
{
    const wxString s("\"a\tb\"\tc\td");
    EXPECT_EQ(5, aqScanString(s, '\t', 0, static_cast<int>(s.length())));
    const wxString e("\"a,b\",c");
    EXPECT_EQ(5, aqScanString(e, ',', 0, static_cast<int>(e.length())));
    // The string has seven characters and no ';', so the result 2 is the given limit and not the
    // string's length.
    EXPECT_EQ(2, aqScanString(e, ';', 0, 2));   // bounded by `end`
}

TEST(FieldTable, HasTheEighteenFieldsAndEndsWithAnEmptyName)
{
    const wchar_t* names[] = {L"Typ", L"Firma", L"Abteilung", L"Anrede", L"Vorname", L"Name",
                              L"Straße", L"Nr.", L"PLZ", L"Ort", L"Land", L"E-Mail", L"Telefon",
                              L"Fax", L"Mobil", L"Steuer-Id.", L"Umsatzst.-Id.", L"sonst"};
    int i = 0;
    for (; !stLiob[i].name.empty(); ++i)
    {
        // Ends the test before names[18] would be read, in case the table has no empty name after
        // its last field.
        ASSERT_LT(i, 18);
        EXPECT_EQ(wxString(names[i]), stLiob[i].name);
    }
    EXPECT_EQ(18, i);
    // Independent of the locale: "Straße" keeps its six characters.
    EXPECT_EQ(6u, stLiob[6].name.length());
    EXPECT_EQ(2, stLiob[0].kind);
    EXPECT_EQ(8, stLiob[11].kind);
    EXPECT_EQ(80, stLiob[17].kind);

    // Both arrays have 19 entries: 18 fields and the closing row, whose kind and width must be 0.
    // That is why the loop below runs up to and including 18.
    const int kinds[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 80, 0};
    const int widths[] = {90, 300, 300, 80, 300, 300, 350, 80, 60, 250, 150, 390, 120, 120, 120, 140, 140, 300, 0};
    for (int k = 0; k <= 18; ++k)
    {
        EXPECT_EQ(kinds[k], stLiob[k].kind) << "row " << k;
        EXPECT_EQ(widths[k], stLiob[k].width) << "row " << k;
    }
}

// The stores are opened without a path and end up in .Rurezada under the fixture's `home`. Two
// aqConf objects in one test therefore share their values through that file.
class SettingsTest : public RzTest
{
};

TEST_F(SettingsTest, EmptyStoreGivesDefaults)
{
    aqConf conf;
    // Filled beforehand so that the test fails if reading a missing entry leaves the caller's text
    // as it was instead of emptying it.
    wxString text = "unchanged";
    EXPECT_EQ(0, conf.aqGetMaxr());
    EXPECT_FALSE(conf.aqGetLang());
    EXPECT_EQ(0, conf.aqReadVors(text));
    EXPECT_TRUE(text.empty());
    text = "unchanged";
    EXPECT_EQ(0, conf.aqReadPath(text));
    EXPECT_TRUE(text.empty());
}

TEST_F(SettingsTest, ValuesPersistAcrossRuns)
{
    const wxString path = dir.file(L"Adressen äöü.csv");
    {
        aqConf conf;
        conf.aqSetMaxr(4711);
        conf.aqSetLang(true);
        conf.aqWriteVors(L"KÄ%s");
        conf.aqWritePath(path);
    }   // the store is closed here, as at the end of a run
    aqConf again;
    wxString prefix, stored;
    EXPECT_EQ(4711, again.aqGetMaxr());
    EXPECT_TRUE(again.aqGetLang());
    // The result is the length in characters: K, Ä, % and s make 4. The percent sign must come
    // back as plain text.
    EXPECT_EQ(4, again.aqReadVors(prefix));
    EXPECT_EQ(wxString(L"KÄ%s"), prefix);
    EXPECT_EQ(static_cast<long>(path.length()), again.aqReadPath(stored));
    EXPECT_EQ(path, stored);
}

TEST_F(SettingsTest, PathIsOnDiskBeforeTheStoreCloses)
{
    aqConf conf;
    conf.aqWritePath("/x/y.csv");
    // `conf` is still open at this point, so the path can only be found if aqWritePath itself
    // brought it to disk. Putting `conf` in an inner scope would make the test prove nothing.
    aqConf reader;   // a second store reads the file as it is on disk now
    wxString stored;
    reader.aqReadPath(stored);
    EXPECT_EQ("/x/y.csv", stored);
}

TEST_F(SettingsTest, AnyNonZeroDialectReadsAsEnglish)
{
    {
        // Writes an explicit "eng=0" for the edit below to find. The scope closes the store first,
        // so that it can't write over the edited file later.
        aqConf conf;
        conf.aqSetMaxr(0);
        conf.aqSetLang(false);
    }
    EXPECT_FALSE(aqConf().aqGetLang());
    // A value edited by hand in the settings file.
    const wxString confFile = home.file(".Rurezada");
    ASSERT_TRUE(wxFileName::FileExists(confFile));
    {
        std::string text = readBytes(confFile);
        const auto pos = text.find("eng=0");
        ASSERT_NE(std::string::npos, pos) << text;
        text.replace(pos, 5, "eng=7");
        FILE* f = fopen(confFile.fn_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    EXPECT_TRUE(aqConf().aqGetLang());
}

class StartupTest : public RzTest
{
protected:
    // The local store is closed on return, so all four values are in the file before a test calls
    // aqStartContext.
    void store(long maxr, bool eng, const wxString& prefix, const wxString& path)
    {
        aqConf conf;
        conf.aqSetMaxr(maxr);
        conf.aqSetLang(eng);
        conf.aqWriteVors(prefix);
        conf.aqWritePath(path);
    }
};

TEST_F(StartupTest, FirstRunHasNoAddressFileInUse)
{
    // Starts as the opposite of the expected value, so the false checked below must have been
    // written by aqStartContext.
    bool english = true;
    EXPECT_FALSE(aqStartContext(english));
    EXPECT_FALSE(english);
    ASSERT_EQ(&obaqFu, aqF);
    ASSERT_NE(nullptr, aqF->file);
    ASSERT_NE(nullptr, aqF->conf);
    EXPECT_EQ(stLiob, aqF->fields);
    EXPECT_EQ(0, aqF->file->nextNumber());   // nothing can be stored without a file
    EXPECT_EQ(';', aqF->file->separator());
    EXPECT_EQ("ARN", aqF->file->prefix());
    EXPECT_EQ(3, aqF->file->prefixLen());
    EXPECT_TRUE(aqF->file->path().empty());
    aqEndContext();
    // Shutting down clears the global pointer and both members of the static object behind it, so
    // nothing is left pointing at the ended context.
    EXPECT_EQ(nullptr, aqF);
    EXPECT_EQ(nullptr, obaqFu.file);
    EXPECT_EQ(nullptr, obaqFu.conf);
}

TEST_F(StartupTest, StoredValuesAreTakenOver)
{
    // The file is never created in this test. A path that names nothing yet still counts as an
    // address file in use, so aqStartContext returns true.
    const wxString path = dir.file("adr.csv");
    struct Case
    {
        long maxr;
        bool eng;
        const wchar_t* prefix;
        int expMax;
        int expSep;
        const wchar_t* expPrefix;
        int expLen;
    } cases[] = {
        {0, false, L"", 1, ';', L"ARN", 3},       // 0 becomes 1, empty prefix keeps ARN
        {42, true, L"K", 42, ',', L"K", 1},
        {7, false, L"Präfix", 7, ';', L"Präfix", 6},
    };
    // Each pass is a whole run. aqEndContext writes settings back, so store() has to set all four
    // values again before the next start.
    for (const Case& c : cases)
    {
        store(c.maxr, c.eng, c.prefix, path);
        bool english = !c.eng;
        EXPECT_TRUE(aqStartContext(english));
        EXPECT_EQ(c.eng, english);
        EXPECT_EQ(c.expMax, aqF->file->nextNumber());
        EXPECT_EQ(c.expSep, aqF->file->separator());
        EXPECT_EQ(wxString(c.expPrefix), aqF->file->prefix());
        EXPECT_EQ(c.expLen, aqF->file->prefixLen());
        EXPECT_EQ(path, aqF->file->path());
        EXPECT_EQ("adr", aqF->file->title());
        aqEndContext();
    }
}

TEST_F(StartupTest, DroppedPathStartsWithoutAddressFile)
{
    store(9, false, "ARN", dir.file("adr.csv"));
    {
        aqConf conf;
        conf.aqWritePath(wxString());   // the editor drops the address file
    }
    bool english = true;
    EXPECT_FALSE(aqStartContext(english));
    EXPECT_TRUE(aqF->file->path().empty());
    EXPECT_TRUE(aqF->file->title().empty());
    // The stored 9 is not taken over: without an address file the next number stays 0.
    EXPECT_EQ(0, aqF->file->nextNumber());
    aqEndContext();
}

// A stored path is taken when it names a text file or nothing yet (a new
// address file); anything else is dropped with a message and left alone.
TEST_F(StartupTest, StoredPathIsTakenOnlyWhenItCanBeTheAddressFile)
{
    // Opening a FIFO for reading normally blocks until a writer comes, so start-up has to look at
    // the kind of file before reading it, or this case hangs.
    const wxString fifo = dir.file("fifo.csv");
    ASSERT_EQ(0, mkfifo(fifo.fn_str(), 0600));
    const wxString folder = dir.file("ordner.csv");
    ASSERT_TRUE(wxMkdir(folder));
    struct Case { const char* name; wxString path; bool taken; };
    // The contents with NUL bytes are given with their length, because a plain literal would end
    // at the first NUL. The whole UTF-16 sample is 10 bytes, a 2-byte mark and four characters of
    // 2 bytes. The cut one is 5 bytes, so its last character is half there.
    const std::vector<Case> cases = {
        {"a text file", writeFile("adr.csv", "Ref.Nr.;M.;\r\nARN0000000001;;x;\r\n"), true},
        {"UTF-16 with its mark", writeFile("u16.csv", std::string("\xFF\xFER\0e\0f\0;\0", 10)), true},
        {"an empty file", writeFile("leer.csv", ""), true},
        {"nothing yet", dir.file("neu.csv"), true},
        {"a folder", folder, false},
        {"a FIFO", fifo, false},
        {"a device", "/dev/zero", false},
        {"a file with a NUL character", writeFile("nul.csv", std::string("Ref.Nr.;\r\nA\0B;\r\n", 16)), false},
        {"UTF-16 cut in a character", writeFile("cut.csv", std::string("\xFF\xFER\0e", 5)), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Limits reading the contents to existing files: reading the FIFO could block and
        // /dev/zero has no end.
        const bool regular = wxFileName::FileExists(c.path);
        const std::string before = regular ? readBytes(c.path) : std::string();
        store(9, false, "ARN", c.path);
        // Messages pile up over the passes, so without this the count of exactly one would fail
        // from the second refused path on.
        log->errors.clear();
        bool english = true;
        EXPECT_EQ(c.taken, aqStartContext(english));
        EXPECT_EQ(c.taken ? c.path : wxString(), aqF->file->path());
        EXPECT_EQ(c.taken ? 9 : 0, aqF->file->nextNumber());
        wxString stored;
        // Read while the context is still running, which shows that a refused path is removed from
        // the settings at start-up and not only at shut-down.
        aqConf().aqReadPath(stored);
        EXPECT_EQ(c.taken ? c.path : wxString(), stored);
        if (c.taken)
        {
            EXPECT_TRUE(log->errors.empty());
        }
        else
        {
            ASSERT_EQ(1u, log->errors.size());
            EXPECT_EQ("\"" + c.path + L"\" ist keine Adress-Datei. Es ist jetzt keine Adress-Datei "
                                        L"gew\u00e4hlt.",
                      log->errors[0]);
        }
        aqEndContext();
        if (regular)
        {
            EXPECT_EQ(before, readBytes(c.path));
        }
    }
}

TEST_F(StartupTest, ShutdownStoresNumberDialectAndPrefixButNotThePath)
{
    const wxString path = dir.file("adr.csv");
    store(5, false, "ARN", path);
    bool english = false;
    ASSERT_TRUE(aqStartContext(english));
    // the next number is the one of the prefix in use
    aqF->file->setPrefix(L"ÜB");
    aqF->file->setNextNumber(12);
    // The dialect is not set by itself: it follows from the separator at shut-down, so ',' is
    // stored as English although the run began with ';'.
    aqF->file->setSeparator(',');
    aqF->file->setFile(dir.file("other.csv"));   // only the editor stores the path
    aqEndContext();

    aqConf conf;
    wxString prefix, stored;
    EXPECT_EQ(12, conf.aqGetMaxr());
    EXPECT_TRUE(conf.aqGetLang());
    conf.aqReadVors(prefix);
    EXPECT_EQ(wxString(L"ÜB"), prefix);
    conf.aqReadPath(stored);
    EXPECT_EQ(path, stored);

    // The next start uses ','.
    ASSERT_TRUE(aqStartContext(english));
    // `english` was still false from the first start, so the true comes from the value that the
    // shut-down stored.
    EXPECT_TRUE(english);
    EXPECT_EQ(',', aqF->file->separator());
    aqEndContext();
}
} // namespace
