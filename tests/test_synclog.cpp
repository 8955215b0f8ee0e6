// The record of the last syncs beside the address file: what is written is
// read back the same, and a damaged or foreign file gives what makes sense
// in it, never more than the kept number of syncs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "data/aqSafeFile.h"
#include "sync/aqSyncLog.h"

namespace
{
aqSyncLogEntry entry(long long when, const wxString& message)
{
    aqSyncLogEntry e;
    e.when = when;
    e.message = message;
    return e;
}

std::string head()
{
    return "rz-synclog 1\n";
}

TEST(SyncLog, WrittenIsReadBackTheSame)
{
    aqSyncLogEntry a = entry(1796000000, L"Abgleich beendet: 3 geholt, 2 gesendet, 1 gelöscht, 1 Konflikt\n"
                                         L"Hier gelöscht: Anna Berg, Bonn (ARN0000000001).");
    a.fetched = 3;
    a.sent = 2;
    a.deleted = 1;
    a.conflicts = 1;
    a.copies = {L"ARN0000000012", L"X\tY\\Z"};
    a.removed = {L"Anna Berg, Bonn (ARN0000000001)"};
    a.fetchedNames = {L"Lea Berg (ARN0000000002)", L"Dieter Ott (ARN0000000003)", L"ARN0000000009"};
    a.sentNames = {L"B\u00e4ckerei Ott (ARN0000000004)"};
    a.deletedThere = {L"ARN0000000005", L"c:d:\\t"};
    aqSyncLogEntry b = entry(1796000600, L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar.");
    b.kind = aqSyncLogEntry::Failed;
    const std::vector<aqSyncLogEntry> back = aqSyncLogParse(aqSyncLogText({a, b}));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].when, a.when);
    EXPECT_EQ(back[0].kind, aqSyncLogEntry::Done);
    EXPECT_EQ(back[0].message, a.message);
    EXPECT_EQ(back[0].fetched, 3);
    EXPECT_EQ(back[0].sent, 2);
    EXPECT_EQ(back[0].deleted, 1);
    EXPECT_EQ(back[0].conflicts, 1);
    EXPECT_EQ(back[0].copies, a.copies);
    EXPECT_EQ(back[0].removed, a.removed);
    EXPECT_EQ(back[0].fetchedNames, a.fetchedNames);
    EXPECT_EQ(back[0].sentNames, a.sentNames);
    EXPECT_EQ(back[0].deletedThere, a.deletedThere);
    EXPECT_EQ(back[1].kind, aqSyncLogEntry::Failed);
    EXPECT_EQ(back[1].message, b.message);
    // One line per sync: the line breaks and tabs of the texts are escaped.
    const std::string text = aqSyncLogText({a, b});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(SyncLog, LinesThatMakeNoSenseAreLeftOut)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        size_t entries;
    } cases[] = {
        {"empty", "", 0},
        {"another file", "ARN0000000001;;Kunde\n1\t0\t0\t0\t0\t0\tx\n", 0},
        {"a later format", "rz-synclog 2\n1\t0\t0\t0\t0\t0\tx\n", 0},
        {"good line", head() + "1\t0\t0\t0\t0\t0\tx\n", 1},
        {"Windows line ends", "rz-synclog 1\r\n1\t0\t0\t0\t0\t0\tx\r\n2\t1\t0\t0\t0\t0\ty\r\n", 2},
        {"too few fields", head() + "1\t0\t0\t0\t0\t0\n", 0},
        {"no number", head() + "eins\t0\t0\t0\t0\t0\tx\n", 0},
        {"number with a tail", head() + "1x\t0\t0\t0\t0\t0\tx\n", 0},
        {"negative count", head() + "1\t0\t-1\t0\t0\t0\tx\n", 0},
        {"unknown kind", head() + "1\t7\t0\t0\t0\t0\tx\n", 0},
        {"count beyond reason", head() + "1\t0\t99999999999\t0\t0\t0\tx\n", 0},
        {"beyond 64 bits", head() + "1\t0\t0\t0\t0\t123456789012345678901234567890\tx\n", 0},
        {"empty lines between", head() + "\n1\t0\t0\t0\t0\t0\tx\n\n", 1},
        {"unknown extra field", head() + "1\t0\t0\t0\t0\t0\tx\tq:was\t\tc\n", 1},
        {"no final line end", head() + "1\t0\t0\t0\t0\t0\tx", 1},
        {"NUL bytes", head() + std::string("1\t0\t0\t0\t0\t0\tx\0y\n", 17), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<aqSyncLogEntry> got = aqSyncLogParse(c.bytes);
        EXPECT_EQ(got.size(), c.entries);
        for (const aqSyncLogEntry& e : got)
            EXPECT_TRUE(e.copies.empty() && e.removed.empty());
    }
}

// A record written before the names of what was fetched, sent and deleted
// on the server were kept reads as it was, with none of them; the format's
// first line stays, so a record written now is still read by the versions
// before (which leave out the kinds of names they do not know).
TEST(SyncLog, OlderRecordsReadAndNewOnesKeepTheirFirstLine)
{
    const std::vector<aqSyncLogEntry> old = aqSyncLogParse(
        head() + "1796000000\t0\t3\t2\t1\t1\tAbgleich beendet: 3 geholt\tc:ARN0000000012\td:Anna Berg (ARN1)\n");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].fetched, 3);
    EXPECT_EQ(old[0].copies, std::vector<wxString>{L"ARN0000000012"});
    EXPECT_EQ(old[0].removed, std::vector<wxString>{L"Anna Berg (ARN1)"});
    EXPECT_TRUE(old[0].fetchedNames.empty() && old[0].sentNames.empty() && old[0].deletedThere.empty());

    aqSyncLogEntry e = entry(5, L"x");
    e.fetchedNames = {L"Lea Berg (ARN0000000002)"};
    const std::string text = aqSyncLogText({e});
    EXPECT_EQ(text.rfind(head(), 0), 0u);
    EXPECT_NE(text.find("\tf:Lea Berg (ARN0000000002)\n"), std::string::npos) << text;
}

TEST(SyncLog, TextsAndCountsAreBounded)
{
    std::string bytes = head();
    for (int i = 0; i < 120; ++i)
        bytes += std::to_string(i) + "\t0\t0\t0\t0\t0\tSync " + std::to_string(i) + "\n";
    std::vector<aqSyncLogEntry> got = aqSyncLogParse(bytes);
    ASSERT_EQ(got.size(), aqSyncLogKeep);
    EXPECT_EQ(got.front().when, 120 - static_cast<long long>(aqSyncLogKeep));
    EXPECT_EQ(got.back().message, L"Sync 119");

    std::string names;
    for (int i = 0; i < 500; ++i)
        names += "\tc:" + std::string(300, 'n') + "\td:Name\tf:F\ts:S\tx:X";
    got = aqSyncLogParse(head() + "1\t0\t0\t0\t0\t0\t" + std::string(50000, 'm') + names + "\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message.length(), 2000u);
    EXPECT_TRUE(got[0].message.EndsWith(L"\u2026"));
    EXPECT_EQ(got[0].copies.size(), 50u);
    EXPECT_EQ(got[0].removed.size(), 50u);
    EXPECT_EQ(got[0].fetchedNames.size(), 50u);
    EXPECT_EQ(got[0].sentNames.size(), 50u);
    EXPECT_EQ(got[0].deletedThere.size(), 50u);
    EXPECT_EQ(got[0].copies[0].length(), 100u);
    // What was cut is read back as it is now.
    const std::vector<aqSyncLogEntry> again = aqSyncLogParse(aqSyncLogText(got));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].message, got[0].message);
    EXPECT_EQ(again[0].copies, got[0].copies);
}

// Bytes that are no UTF-8 (a stray byte, a code point above U+10FFFF, a
// surrogate, an overlong form) each become U+FFFD, the rest of the text and
// the sync are kept, and what was read writes back and reads back the same.
TEST(SyncLog, BrokenUtf8IsReplacedAndReadsBackTheSame)
{
    const struct
    {
        const char* bytes;
        const wchar_t* message;
    } cases[] = {
        {"\xff\xfe", L"\ufffd\ufffd"},
        {"fehlgeschl\x81gen", L"fehlgeschl\ufffdgen"},
        {"N\xf4\xad\xbe\x9c:0", L"N\ufffd\ufffd\ufffd\ufffd:0"},
        {"a\xed\xa0\x80" "b", L"a\ufffd\ufffd\ufffdb"},
        {"\xc0\xafx", L"\ufffd\ufffdx"},
        {"gel\xc3\xb6scht", L"gel\u00f6scht"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        const std::vector<aqSyncLogEntry> got =
            aqSyncLogParse(head() + "1\t0\t0\t0\t0\t0\t" + c.bytes + "\tc:" + c.bytes + "\n");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, wxString(c.message));
        ASSERT_EQ(got[0].copies.size(), 1u);
        EXPECT_EQ(got[0].copies[0], wxString(c.message));
        const std::vector<aqSyncLogEntry> again = aqSyncLogParse(aqSyncLogText(got));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].message, got[0].message);
        EXPECT_EQ(again[0].copies, got[0].copies);
    }
}

// A folder of the test's own, removed after it.
class SyncLogFile : public ::testing::Test
{
protected:
    SyncLogFile()
    {
        char name[] = "/tmp/rz-synclog-XXXXXX";
        folder = mkdtemp(name) ? name : "";
    }
    ~SyncLogFile() override { wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE); }
    wxString file(const wxString& name) const { return folder + "/" + name; }

    wxString folder;
};

TEST_F(SyncLogFile, KeptBesideTheAddressFileAndOnlyTheLast)
{
    ASSERT_FALSE(folder.empty());
    const wxString addr = file("adressen.csv");
    EXPECT_EQ(aqSyncLogPath(addr), file(".adressen.csv.rz-synclog"));
    EXPECT_TRUE(aqSyncLogRead(addr).empty());
    for (size_t i = 0; i < aqSyncLogKeep + 5; ++i)
    {
        aqSyncLogEntry e = entry(static_cast<long long>(i), wxString::Format(L"Abgleich %zu", i));
        e.conflicts = 80;
        e.copies.assign(80, wxString(L'x', 150));
        ASSERT_TRUE(aqSyncLogAppend(addr, e));
    }
    const std::vector<aqSyncLogEntry> kept = aqSyncLogRead(addr);
    ASSERT_EQ(kept.size(), aqSyncLogKeep);
    EXPECT_EQ(kept.front().message, L"Abgleich 5");
    EXPECT_EQ(kept.back().message, wxString::Format(L"Abgleich %zu", aqSyncLogKeep + 4));
    // Stored as it is read back: no more names, and no longer ones.
    EXPECT_EQ(kept.back().copies.size(), 50u);
    EXPECT_EQ(kept.back().copies[0].length(), 100u);

    // A sync that changed nothing after another such one takes its place:
    // the checks every few minutes do not push out what changed.
    aqSyncLogEntry changed = entry(100, L"Abgleich beendet: 1 geholt");
    changed.fetched = 1;
    aqSyncLogEntry failed = entry(104, L"Abgleich fehlgeschlagen");
    failed.kind = aqSyncLogEntry::Failed;
    for (const aqSyncLogEntry& e : {changed, entry(101, L"still 1"), entry(102, L"still 2"), entry(103, L"still 3"),
                                    failed, entry(105, L"still 4"), entry(106, L"still 5")})
        ASSERT_TRUE(aqSyncLogAppend(addr, e));
    const std::vector<aqSyncLogEntry> after = aqSyncLogRead(addr);
    ASSERT_EQ(after.size(), aqSyncLogKeep);
    std::vector<wxString> last4;
    for (size_t i = after.size() - 4; i < after.size(); ++i)
        last4.push_back(after[i].message);
    EXPECT_EQ(last4, (std::vector<wxString>{L"Abgleich beendet: 1 geholt", L"still 3", L"Abgleich fehlgeschlagen",
                                            L"still 5"}));

    // A file of another kind in its place is not taken, and the next sync
    // starts the record anew.
    const std::string other = "Ref.Nr.;M.;Typ\r\nARN1;;Kunde\r\n";
    ASSERT_TRUE(aqReplaceFile(aqSyncLogPath(addr), other, wxString(), L"-"));
    EXPECT_TRUE(aqSyncLogRead(addr).empty());
    ASSERT_TRUE(aqSyncLogAppend(addr, entry(7, L"neu")));
    ASSERT_EQ(aqSyncLogRead(addr).size(), 1u);
}
} // namespace
