// The local changes of a sync as one step of the history: taken back, the
// addresses are as before the sync, and the next sync sends that state to
// the server as local changes. Against a real Radicale that the test starts
// on 127.0.0.1 (tests/sync/rz_server.py), with a second client in Python
// that changes cards as a phone would (tests/sync/rz_phone.py). No display.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "data/aqFileDB.h"
#include "data/aqUndo.h"
#include "data/aqVCard.h"
#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "tests/sync/rzSyncServer.h"

void PrintTo(const wxString& s, std::ostream* os)
{
    *os << '"' << s.utf8_string() << '"';
}

namespace
{
using namespace rzsync;

class SyncUndoTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        serverDir = makeTempDir();
        server = new Server;
        ASSERT_TRUE(server->start(serverDir));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        wxFileName::Rmdir(wxString::FromUTF8(serverDir), wxPATH_RMDIR_RECURSIVE);
    }
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE); }

    std::string newBook()
    {
        const std::string book = "http://127.0.0.1:" + std::to_string(server->port) + "/alice/u" +
                                 std::to_string(++books) + "/";
        EXPECT_EQ(phone(book, "mkbook"), "");
        return book;
    }
    std::string phone(const std::string& book, const std::string& cmd, const std::string& arg = "",
                      const std::string& card = "")
    {
        const std::string in = dir + "/phone-in.vcf";
        std::ofstream(in, std::ios::binary) << card;
        int rc = 0;
        const std::string out = run(kPython + " " + kTools + "/rz_phone.py " + book +
                                        " alice pw-alice " + cmd + " " + arg + " < " + in,
                                    &rc);
        EXPECT_EQ(rc, 0) << cmd << " " << arg;
        return out;
    }
    // The names and towns of the server's cards, sorted.
    std::multiset<std::string> serverNames(const std::string& book)
    {
        const std::string all = phone(book, "dump");
        const aqVCardResult r = aqVCardRead(all.data(), all.size());
        std::multiset<std::string> out;
        for (const aqAddress& a : r.addresses)
            out.insert((a[COL_NAME] + "/" + a[COL_ORT]).utf8_string());
        return out;
    }
    std::multiset<std::string> localNames() const
    {
        std::multiset<std::string> out;
        for (size_t i = 0; i < file.model().size(); ++i)
            out.insert((file.model().text(i, COL_NAME) + "/" + file.model().text(i, COL_ORT)).utf8_string());
        return out;
    }
    aqSyncReport sync(const std::string& book)
    {
        aqSyncModel local(file);
        return aqSyncRun(local, aqSyncStatePath(file.path()), rzsync::syncOptions(book), aqSyncProgress(), nullptr);
    }
    void add(const wxString& name, const wxString& town)
    {
        aqAddress a;
        a[COL_NAME] = name;
        a[COL_ORT] = town;
        ASSERT_TRUE(file.takeNumber(a[COL_REF]));
        file.model().store(aqAdrModel::npos, a, false, file.refState());
    }
    static std::string card(const std::string& uid, const std::string& name, const std::string& town)
    {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
               ";;;;\r\nADR:;;;" + town + ";;;\r\nEND:VCARD\r\n";
    }

    static std::string serverDir;
    static Server* server;
    static int books;
    std::string dir;
    aqFile file;
};
std::string SyncUndoTest::serverDir;
Server* SyncUndoTest::server = nullptr;
int SyncUndoTest::books = 0;

// A sync that deleted an address and took in a change from the phone is
// taken back in one step, with the step before it kept; the next sync
// sends the address again and the old text as a change of this side.
TEST_F(SyncUndoTest, TakenBackASyncIsSentAgain)
{
    const std::string book = newBook();
    file.setFile(wxString::FromUTF8(dir + "/adressen.csv"));
    file.setNextNumber(1);
    add("Berg", "Bonn");
    add("Krause", "Kiel");
    ASSERT_TRUE(file.saveCSVFile(nullptr).ok());
    phone(book, "put", "vogel.vcf", card("vogel", "Vogel", "Ulm"));
    aqSyncReport r = sync(book);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(serverNames(book), localNames());

    aqUndo undo(file.model());
    // A step of this side, then the phone deletes Krause and moves Vogel.
    add("Neu", "Trier");
    const std::multiset<std::string> beforeSync = localNames();
    std::string krause;
    std::istringstream list(phone(book, "list"));
    for (std::string name, etag; list >> name >> etag;)
        if (phone(book, "get", name).find("Krause") != std::string::npos)
            krause = name;
    ASSERT_FALSE(krause.empty());
    phone(book, "delete", krause);
    phone(book, "put", "vogel.vcf", card("vogel", "Vogel", "Passau"));

    r = sync(book);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(localNames(), (std::multiset<std::string>{"Berg/Bonn", "Neu/Trier", "Vogel/Passau"}));
    EXPECT_EQ(serverNames(book), localNames());
    ASSERT_EQ(undo.undoSteps(), 2u);
    EXPECT_TRUE(undo.undoName().Matches("Abgleich ??:??")) << undo.undoName();

    ASSERT_TRUE(undo.undo(file.prefixLen()));
    EXPECT_EQ(localNames(), beforeSync);
    EXPECT_EQ(undo.undoName(), "Adresse speichern");
    EXPECT_TRUE(file.model().saveDueAtEnd());

    r = sync(book);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(localNames(), beforeSync) << "nothing of the server's came back";
    EXPECT_EQ(serverNames(book), beforeSync);
    EXPECT_EQ(serverNames(book), (std::multiset<std::string>{"Berg/Bonn", "Krause/Kiel", "Neu/Trier", "Vogel/Ulm"}));
}

} // namespace
