// Syncing with a contacts server, against a real Radicale that the test
// starts on 127.0.0.1 (tests/sync/rz_server.py, with a fault-injecting proxy
// in front of it), with a second client written in Python that reads and
// writes cards as a phone would (tests/sync/rz_phone.py). No display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/regex.h>

#include "data/aqFileDB.h"
#include "data/aqRefNr.h"
#include "data/aqVCard.h"
#include "data/aqVCardKeep.h"
#include "sync/aqDavXml.h"
#include "sync/aqHttp.h"
#include "sync/aqSecret.h"
#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "tests/sync/rzHostile.h"
#include "tests/sync/rzPhoneCards.h"
#include "tests/sync/rzSyncServer.h"

void PrintTo(const wxString& s, std::ostream* os)
{
    *os << '"' << s.utf8_string() << '"';
}

namespace
{
using namespace rzsync;

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// One address file with the program's own file object, as the program
// holds it while it runs.
struct Device
{
    explicit Device(const std::string& p) : path(wxString::FromUTF8(p)) { reload(); }

    void reload()
    {
        file.model().clear();
        file.setFile(path);
        if (wxFileExists(path))
            file.readCSVFile(nullptr);
        file.setNextNumber(file.numberAfterHighestInModel());
    }
    wxString add(const wxString& name, const wxString& first, const wxString& note = wxString())
    {
        aqAddress a;
        a[COL_NAME] = name;
        a[COL_VORNAME] = first;
        a[COL_ORT] = L"Köln";
        a[COL_SONST] = note;
        EXPECT_TRUE(file.takeNumber(a[COL_REF]));
        const size_t pos = file.model().store(aqAdrModel::npos, a, false, file.refState());
        save();
        return file.model().text(pos, COL_REF);
    }
    size_t find(const wxString& name) const
    {
        for (size_t i = 0; i < file.model().size(); ++i)
            if (file.model().text(i, COL_NAME) == name)
                return i;
        return aqAdrModel::npos;
    }
    void set(const wxString& name, int col, const wxString& text)
    {
        const size_t pos = find(name);
        ASSERT_NE(pos, aqAdrModel::npos) << name;
        aqAddress a = file.model().address(pos);
        a[col] = text;
        file.model().store(pos, a, false, file.refState());
        save();
    }
    void remove(const wxString& name)
    {
        const size_t pos = find(name);
        ASSERT_NE(pos, aqAdrModel::npos) << name;
        file.model().remove({pos});
        save();
    }
    void save() { ASSERT_TRUE(file.saveCSVFile(nullptr).ok()); }
    aqSyncReport sync(const aqSyncOptions& opt, const aqSyncProgress& progress = aqSyncProgress(),
                      const std::atomic<bool>* cancel = nullptr)
    {
        aqSyncModel local(file, &kept);
        return aqSyncRun(local, aqSyncStatePath(path), opt, progress, cancel);
    }
    std::multiset<std::uint64_t> hashes() const
    {
        std::multiset<std::uint64_t> h;
        for (size_t i = 0; i < file.model().size(); ++i)
            h.insert(aqSyncHash(file.model().address(i)));
        return h;
    }

    wxString path;
    aqFile file;
    aqSyncHashes kept;   // from one sync to the next, as while the program runs
};

// The address file and the server's cards hold the same addresses, each once.
void expectSame(const Device& d, const std::vector<aqAddress>& cards)
{
    std::multiset<std::uint64_t> remote;
    for (const aqAddress& a : cards)
        remote.insert(aqSyncHash(a));
    EXPECT_EQ(d.hashes(), remote);
    EXPECT_EQ(std::set<std::uint64_t>(remote.begin(), remote.end()).size(), remote.size()) << "duplicates";
}

class SyncTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        serverDir = makeTempDir();
        server = new Server;
        ASSERT_TRUE(server->start(serverDir)) << readFile(serverDir + "/radicale.log");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        wxFileName::Rmdir(wxString::FromUTF8(serverDir), wxPATH_RMDIR_RECURSIVE);
    }
    void SetUp() override
    {
        dir = makeTempDir();
        fault("clear");
    }
    void TearDown() override { wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE); }

    // A fresh address book of `user`, reached directly or through the proxy.
    std::string newBook(bool viaProxy = false, const std::string& user = "alice")
    {
        const std::string name = "b" + std::to_string(++books);
        const std::string direct = "http://127.0.0.1:" + std::to_string(server->port) + "/" + user + "/" + name + "/";
        EXPECT_EQ(phone(direct, "mkbook", "", "", user), "");
        return viaProxy ? "http://127.0.0.1:" + std::to_string(server->proxy) + "/" + user + "/" + name + "/" : direct;
    }
    aqSyncOptions options(const std::string& book, const std::string& user = "alice")
    {
        return syncOptions(book, user);
    }
    // The second client: one command of rz_phone.py; its output.
    std::string phone(const std::string& book, const std::string& cmd, const std::string& arg = "",
                      const std::string& card = "", const std::string& user = "alice")
    {
        const std::string in = dir + "/phone-in.vcf";
        writeFile(in, card);
        int rc = 0;
        const std::string out = run(kPython + " " + kTools + "/rz_phone.py " + book + " " + user + " pw-" + user +
                                        " " + cmd + " " + arg + " < " + in, &rc);
        EXPECT_EQ(rc, 0) << cmd << " " << arg;
        return out;
    }
    // Every card on the server, as the program's reader reads it.
    std::vector<aqAddress> serverCards(const std::string& book, const std::string& user = "alice")
    {
        const std::string all = phone(book, "dump", "", "", user);
        aqVCardResult r = aqVCardRead(all.data(), all.size());
        EXPECT_TRUE(r.badLines.empty());
        return r.addresses;
    }
    // Both sides hold the same addresses, each once.
    void expectAgree(const Device& d, const std::string& book) { expectSame(d, serverCards(book)); }
    void fault(const std::string& what)
    {
        aqHttp h;
        const aqHttpResponse r = h.request("POST", "http://127.0.0.1:" + std::to_string(server->proxy) + "/__rz_fault__",
                                           {}, what);
        ASSERT_EQ(r.status, 200) << what;
    }
    std::string address(const std::string& name) { return dir + "/" + name; }
    // The name of the address book `book` (its URL's last folder).
    static std::string bookName(const std::string& book)
    {
        const size_t at = book.rfind('/', book.size() - 2) + 1;
        return book.substr(at, book.size() - 1 - at);
    }

    static std::string card(const std::string& uid, const std::string& name, const std::string& first,
                            const std::string& extra = "")
    {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + first + " " + name + "\r\nN:" + name + ";" +
               first + ";;;\r\n" + extra + "END:VCARD\r\n";
    }

    static std::string serverDir;
    static Server* server;
    static int books;
    std::string dir;
};
std::string SyncTest::serverDir;
Server* SyncTest::server = nullptr;
int SyncTest::books = 0;

const aqAddress* byName(const std::vector<aqAddress>& all, const wxString& name)
{
    for (const aqAddress& a : all)
        if (a[COL_NAME] == name)
            return &a;
    return nullptr;
}

TEST_F(SyncTest, FirstSyncBothWaysThenNothingToDo)
{
    const std::string book = newBook();
    phone(book, "put", "handy-1.vcf", card("handy-1", "Vogel", "Vera", "TEL;TYPE=CELL:+49 170 1234567\r\n"));
    Device d(address("adressen.csv"));
    d.add(L"Müller", L"Jürgen", L"Zeile 1\nZeile 2");
    d.add(L"Schmidt", L"Anna");

    aqSyncReport r = d.sync(options(book));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    expectAgree(d, book);
    ASSERT_NE(d.find(L"Vogel"), aqAdrModel::npos);
    EXPECT_EQ(d.file.model().text(d.find(L"Vogel"), COL_MOBIL), L"+49 170 1234567");

    // What the program wrote, as the phone reads it back.
    const std::vector<aqAddress> cards = serverCards(book);
    const aqAddress* m = byName(cards, L"Müller");
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[COL_VORNAME], L"Jürgen");
    EXPECT_EQ((*m)[COL_SONST], L"Zeile 1\nZeile 2");
    const std::string list = phone(book, "list");
    EXPECT_NE(list.find(".vcf"), std::string::npos);

    // Once more, also after a restart: nothing to do, and the file stays.
    const std::string before = readFile(address("adressen.csv"));
    r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    d.reload();
    r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(readFile(address("adressen.csv")), before);

    // The password is in no file the sync wrote.
    wxArrayString files;
    wxDir::GetAllFiles(wxString::FromUTF8(dir), &files, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_GE(files.size(), 2u);
    for (const wxString& f : files)
        EXPECT_EQ(readFile(f.utf8_string()).find("pw-alice"), std::string::npos) << f;
}

// One side changes or deletes, the other does not.
TEST_F(SyncTest, OneSidedChangesAndDeletes)
{
    struct Case
    {
        const char* what;
        std::function<void(SyncTest&, Device&, const std::string& book, const std::string& href)> change;
        const wchar_t* summary;
        std::function<void(const Device&, const std::vector<aqAddress>& server)> check;
    };
    const Case cases[] = {
        {"changed here",
         [](SyncTest&, Device& d, const std::string&, const std::string&) { d.set(L"Müller", COL_ORT, L"Bonn"); },
         L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte",
         [](const Device&, const std::vector<aqAddress>& s) { EXPECT_EQ((*byName(s, L"Müller"))[COL_ORT], L"Bonn"); }},
        {"changed on the server",
         [](SyncTest& t, Device&, const std::string& book, const std::string& href) {
             const std::string old = t.phone(book, "get", href);
             std::string changed = old;
             changed.replace(changed.find("END:VCARD"), 9, "NOTE:vom Telefon\r\nEND:VCARD");
             t.phone(book, "put", href, changed);
         },
         L"Abgleich beendet: 1 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte",
         [](const Device& d, const std::vector<aqAddress>&) {
             EXPECT_EQ(d.file.model().text(d.find(L"Müller"), COL_SONST), L"vom Telefon");
         }},
        {"deleted here",
         [](SyncTest&, Device& d, const std::string&, const std::string&) { d.remove(L"Müller"); },
         L"Abgleich beendet: 0 geholt, 0 gesendet, 1 gelöscht, 0 Konflikte",
         [](const Device&, const std::vector<aqAddress>& s) { EXPECT_FALSE(byName(s, L"Müller")); }},
        {"deleted on the server",
         [](SyncTest& t, Device&, const std::string& book, const std::string& href) { t.phone(book, "delete", href); },
         L"Abgleich beendet: 0 geholt, 0 gesendet, 1 gelöscht, 0 Konflikte",
         [](const Device& d, const std::vector<aqAddress>&) { EXPECT_EQ(d.find(L"Müller"), aqAdrModel::npos); }},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string book = newBook();
        Device d(address("one" + std::to_string(++n) + ".csv"));
        d.add(L"Müller", L"Jürgen");
        d.add(L"Schmidt", L"Anna");
        ASSERT_TRUE(d.sync(options(book)).ok);
        std::string href;
        std::istringstream list(phone(book, "list"));
        for (std::string name, etag; list >> name >> etag;)
            if (phone(book, "get", name).find("Müller") != std::string::npos)
                href = name;
        ASSERT_FALSE(href.empty());
        c.change(*this, d, book, href);
        const aqSyncReport r = d.sync(options(book));
        EXPECT_EQ(r.message, c.summary);
        c.check(d, serverCards(book));
        expectAgree(d, book);
        // The next sync has nothing to do.
        EXPECT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// Changed on both sides, and deleted on one side while changed on the other.
TEST_F(SyncTest, ConflictsLoseNothing)
{
    const std::string book = newBook();
    Device a(address("a.csv")), b(address("b.csv"));
    const wxString ref = a.add(L"Müller", L"Jürgen");
    a.add(L"Schmidt", L"Anna");
    a.add(L"Weber", L"Paul");
    ASSERT_TRUE(a.sync(options(book)).ok);
    ASSERT_TRUE(b.sync(options(book)).ok);
    ASSERT_EQ(b.file.model().size(), 3u);

    // Both change Müller; a deletes Schmidt, which b changes; b deletes
    // Weber, which a changes.
    b.set(L"Müller", COL_ORT, L"Bonn");
    b.set(L"Schmidt", COL_ORT, L"Aachen");
    b.remove(L"Weber");
    ASSERT_TRUE(b.sync(options(book)).ok);
    a.set(L"Müller", COL_ORT, L"Berlin");
    a.remove(L"Schmidt");
    a.set(L"Weber", COL_ORT, L"Essen");

    const wxDateTime before = wxDateTime::Now();
    const aqSyncReport r = a.sync(options(book));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 3 gesendet, 0 gelöscht, 1 Konflikt");

    // The local Müller keeps its place and number; the server's is a copy.
    const size_t mine = a.find(L"Müller");
    EXPECT_EQ(a.file.model().text(mine, COL_REF), ref);
    EXPECT_EQ(a.file.model().text(mine, COL_ORT), L"Berlin");
    size_t copies = 0;
    for (size_t i = 0; i < a.file.model().size(); ++i)
        if (a.file.model().text(i, COL_NAME) == L"Müller" && i != mine)
        {
            ++copies;
            EXPECT_EQ(a.file.model().text(i, COL_ORT), L"Bonn");
            EXPECT_NE(a.file.model().text(i, COL_REF), ref);
            const wxString note = a.file.model().text(i, COL_SONST);
            wxRegEx line(L"^Abgleich-Konflikt ([0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}) mit " + ref + L"$");
            ASSERT_TRUE(line.Matches(note)) << note;
            wxDateTime when;
            wxString::const_iterator end;
            ASSERT_TRUE(when.ParseFormat(line.GetMatch(note, 1), L"%d.%m.%Y %H:%M", &end));
            EXPECT_LE((before - when).GetMinutes(), 1);
        }
    EXPECT_EQ(copies, 1u);
    // Schmidt, deleted here but changed there, is back; Weber, deleted there
    // but changed here, is kept and on the server again.
    ASSERT_NE(a.find(L"Schmidt"), aqAdrModel::npos);
    EXPECT_EQ(a.file.model().text(a.find(L"Schmidt"), COL_ORT), L"Aachen");
    EXPECT_EQ(a.file.model().text(a.find(L"Weber"), COL_ORT), L"Essen");
    expectAgree(a, book);

    // The user deletes the copy not wanted; that syncs to b.
    a.remove(L"Müller");
    EXPECT_TRUE(a.sync(options(book)).ok);
    EXPECT_TRUE(b.sync(options(book)).ok);
    expectAgree(a, book);
    expectAgree(b, book);
}

// Two address files hand out the same next number; a card that arrives with
// a number used here gets the next free one.
TEST_F(SyncTest, ReferenceNumberTakenOnBothSides)
{
    const std::string book = newBook();
    Device a(address("a.csv")), b(address("b.csv"));
    const wxString ra = a.add(L"Aal", L"Anton");
    const wxString rb = b.add(L"Bär", L"Berta");
    ASSERT_EQ(ra, rb);
    ASSERT_TRUE(a.sync(options(book)).ok);
    ASSERT_TRUE(b.sync(options(book)).ok);
    ASSERT_TRUE(a.sync(options(book)).ok);
    for (Device* d : {&a, &b})
    {
        ASSERT_EQ(d->file.model().size(), 2u);
        EXPECT_NE(d->file.model().text(0, COL_REF), d->file.model().text(1, COL_REF));
        expectAgree(*d, book);
    }
    EXPECT_EQ(b.file.model().text(b.find(L"Bär"), COL_REF), rb);
    EXPECT_NE(b.file.model().text(b.find(L"Aal"), COL_REF), rb);
    // Numbering goes on after the highest number.
    EXPECT_NE(b.add(L"Cäsar", L"Carl"), b.file.model().text(b.find(L"Aal"), COL_REF));
}

// A spreadsheet edits the address file while the program is not running.
TEST_F(SyncTest, SpreadsheetEditIsSent)
{
    const std::string book = newBook();
    Device d(address("tabelle.csv"));
    d.add(L"Müller", L"Jürgen");
    d.add(L"Schmidt", L"Anna");
    ASSERT_TRUE(d.sync(options(book)).ok);
    std::string text = readFile(address("tabelle.csv"));
    text.replace(text.find("Anna"), 4, "Annegret");
    writeFile(address("tabelle.csv"), text);
    d.reload();
    const aqSyncReport r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_TRUE(byName(serverCards(book), L"Schmidt") &&
                (*byName(serverCards(book), L"Schmidt"))[COL_VORNAME] == L"Annegret");
}

// The local side of a sync that runs `meanwhile` once, right after the
// first listing: the user's work while a sync runs in the background.
class AfterListing : public aqSyncLocal
{
public:
    AfterListing(aqSyncModel& inner, std::function<void()> meanwhile) : inner(inner), meanwhile(std::move(meanwhile))
    {
    }
    std::vector<aqSyncItem> items() override
    {
        std::vector<aqSyncItem> all = inner.items();
        if (meanwhile)
            meanwhile();
        meanwhile = nullptr;
        return all;
    }
    std::vector<aqAddress> addresses(const std::vector<size_t>& which) override { return inner.addresses(which); }
    wxString add(const aqAddress& a) override { return inner.add(a); }
    bool replace(const wxString& ref, const aqAddress& a) override { return inner.replace(ref, a); }
    bool remove(const wxString& ref) override { return inner.remove(ref); }
    bool commit() override { return inner.commit(); }

private:
    aqSyncModel& inner;
    std::function<void()> meanwhile;
};

// Addresses to send, while the user deletes the first row, sorts (the two
// new ones change places) and changes one of them after the sync listed
// them: every card gets its own address, and the change made meanwhile
// goes out too, so that both sides end the same.
TEST_F(SyncTest, RowsMovedOrChangedAfterTheListingAreNotMixedUp)
{
    const std::string book = newBook();
    Device d(address("bewegt.csv"));
    for (const wchar_t* name : {L"Albers", L"Brandt", L"Claasen", L"Dietz", L"Ebert"})
        d.add(name, L"Eva");
    ASSERT_TRUE(d.sync(options(book)).ok);
    d.set(L"Brandt", COL_ORT, L"Bonn");
    d.set(L"Dietz", COL_ORT, L"Dresden");
    d.set(L"Ebert", COL_ORT, L"Essen");
    aqAdrModel& m = d.file.model();
    for (const wchar_t* name : {L"Fuchs", L"Gerber"})
    {
        aqAddress a;
        a[COL_REF] = name[0] == 'F' ? L"ARN0000000009" : L"ARN0000000007";   // out of order: a sort moves them
        a[COL_NAME] = name;
        a[COL_SONST] = wxString(L"Notiz von ") + name;
        m.store(aqAdrModel::npos, a, false, d.file.refState());
    }
    d.save();

    aqSyncModel model(d.file, &d.kept);
    model.keepEdits();
    AfterListing local(model, [&] {
        m.remove({d.find(L"Albers")});
        m.sortByNumber();
        d.set(L"Ebert", COL_ORT, L"Erfurt");
    });
    aqSyncReport r = aqSyncRun(local, aqSyncStatePath(d.path), options(book));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_GE(r.sent, 4);
    std::vector<aqAddress> cards = serverCards(book);
    for (const wchar_t* name : {L"Brandt", L"Claasen", L"Dietz", L"Ebert", L"Fuchs", L"Gerber"})
        EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [&](const aqAddress& a) { return a[COL_NAME] == name; }),
                  1)
            << wxString(name);
    ASSERT_TRUE(byName(cards, L"Brandt") && byName(cards, L"Dietz") && byName(cards, L"Fuchs") &&
                byName(cards, L"Gerber"));
    EXPECT_EQ((*byName(cards, L"Brandt"))[COL_ORT], L"Bonn");
    EXPECT_EQ((*byName(cards, L"Dietz"))[COL_ORT], L"Dresden");
    EXPECT_EQ((*byName(cards, L"Fuchs"))[COL_SONST], L"Notiz von Fuchs");
    EXPECT_EQ((*byName(cards, L"Gerber"))[COL_SONST], L"Notiz von Gerber");

    // What the user did meanwhile goes out by the next sync at the latest.
    r = d.sync(options(book));
    ASSERT_TRUE(r.ok) << r.message;
    cards = serverCards(book);
    expectSame(d, cards);
    EXPECT_EQ(byName(cards, L"Albers"), nullptr);
    EXPECT_EQ((*byName(cards, L"Ebert"))[COL_ORT], L"Erfurt");
}

TEST_F(SyncTest, ThousandAddressesBothWays)
{
    const std::string book = newBook();
    Device a(address("a.csv"));
    for (int i = 0; i < 1000; ++i)
    {
        aqAddress x;
        x[COL_NAME] = wxString::Format(L"Name%d", i);
        x[COL_VORNAME] = L"Jörg";
        x[COL_SONST] = wxString::Format(L"Notiz %d\nzweite Zeile", i);
        ASSERT_TRUE(a.file.takeNumber(x[COL_REF]));
        a.file.model().store(aqAdrModel::npos, x, false, a.file.refState());
    }
    a.save();
    aqSyncReport r = a.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 1000 gesendet, 0 gelöscht, 0 Konflikte");
    Device b(address("b.csv"));
    r = b.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 1000 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(a.hashes(), b.hashes());
    // Both at rest, nothing more to do on either.
    EXPECT_EQ(a.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
}

// The hash the state files hold: the same from an address and from the
// model's cells, umlauts and a character beyond 16 bits included, and the
// value it always had.
TEST(SyncHashes, TheModelsCellsGiveTheAddresssHash)
{
    aqAddress a;
    a[COL_REF] = L"ARN0000000042";
    a[COL_VORNAME] = L"Jürgen";
    a[COL_NAME] = L"Müller";
    a[COL_STRASSE] = L"Große Straße";
    a[COL_ORT] = L"Köln";
    a[COL_SONST] = wxString::FromUTF8("Zeile 1\nZeile 2 \xF0\x9F\x98\x80 \xE2\x82\xAC");
    EXPECT_EQ(aqSyncHash(a), 0xc16200128b6ec862ULL);
    aqAddress b;
    b[COL_REF] = L"ÄRN0000000007";
    b[COL_MARK] = L"x";
    b[COL_FIRMA] = L"Bäckerei Öztürk & Söhne; \"Süd\"";
    aqRefNrState umlaut;
    umlaut.prefix = L"ÄRN";
    aqAdrModel m;
    m.store(aqAdrModel::npos, a, false, umlaut);
    m.store(aqAdrModel::npos, b, false, umlaut);
    m.store(aqAdrModel::npos, aqAddress(), false, umlaut);
    aqSyncHashes kept;
    std::vector<aqRowId> ids;
    const std::vector<aqSyncItem> items = kept.list(m, ids);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].ref, "\xC3\x84RN0000000007");
    for (size_t row = 0; row < m.size(); ++row)
    {
        const aqAddress x = m.address(row);
        EXPECT_EQ(items[row].ref, x[COL_REF].utf8_string());
        EXPECT_EQ(items[row].hash, aqSyncHash(x)) << row;
        EXPECT_EQ(aqSyncMark(items[row].ref, items[row].hash), aqSyncMark(x, aqSyncHash(x))) << row;
        EXPECT_EQ(ids[row], m.id(row));
    }
}

// Kept from one listing to the next, the hashes are those of the addresses
// as they are after every kind of change, and only the rows the change
// touched are hashed again (all of them after a load or for another model).
TEST(SyncHashes, OnlyTheChangedRowsAreHashedAgain)
{
    struct LastRecord : aqModelObserver
    {
        std::shared_ptr<const aqChangeRecord> record;
        void modelChanged(const aqModelChange& c) override
        {
            if (c.record)
                record = c.record;
        }
    };
    aqAdrModel m;
    const aqRefNrState ref;
    for (int i = 0; i < 6; ++i)
    {
        aqAddress a;
        a[COL_REF] = wxString::Format(L"ARN%010d", 10 - i);   // in falling order: a sort moves them
        a[COL_NAME] = wxString::Format(L"Name%d", i);
        a[COL_ORT] = i % 2 ? L"" : L"Köln";
        m.store(aqAdrModel::npos, a, false, ref);
    }
    LastRecord last;
    m.addObserver(&last);
    aqAdrModel other;
    std::shared_ptr<const aqChangeRecord> deletion;
    struct Step
    {
        const char* what;
        std::function<void()> change;
        size_t hashed;
        const aqAdrModel* of;
    };
    const Step steps[] = {
        {"nothing", [] {}, 0, &m},
        {"store over one",
         [&] {
             aqAddress a = m.address(2);
             a[COL_TELEFON] = L"0221 1";
             m.store(2, a, false, ref);
         },
         1, &m},
        {"store new", [&] { m.store(aqAdrModel::npos, aqAddress(), false, ref); }, 1, &m},
        {"fill the empty towns", [&] { EXPECT_EQ(m.fill(COL_ORT, L"Bonn"), 4u); }, 4, &m},
        {"replace in two", [&] { m.replace({0, 5}, COL_MARK, L"x"); }, 2, &m},
        {"delete one",
         [&] {
             m.remove({1});
             deletion = last.record;
         },
         0, &m},
        {"sort", [&] { m.sortByNumber(); }, 0, &m},
        {"undo of the deletion", [&] { m.revert(*deletion, true); }, 1, &m},
        {"load",
         [&] {
             aqAdrModel loaded;
             aqAddress a;
             a[COL_REF] = L"ARN0000000001";
             a[COL_NAME] = L"Geladen";
             loaded.store(aqAdrModel::npos, a, false, ref);
             loaded.store(aqAdrModel::npos, aqAddress(), false, ref);
             m.replaceWith(loaded);
         },
         2, &m},
        {"another model", [&] { other.store(aqAdrModel::npos, aqAddress(), false, ref); }, 1, &other},
    };
    aqSyncHashes kept;
    std::vector<aqRowId> ids;
    kept.list(m, ids);
    EXPECT_EQ(kept.hashed(), m.size());
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        const std::vector<aqSyncItem> items = kept.list(*step.of, ids);
        aqSyncHashes fresh;
        std::vector<aqRowId> freshIds;
        const std::vector<aqSyncItem> all = fresh.list(*step.of, freshIds);
        ASSERT_EQ(items.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i)
        {
            EXPECT_EQ(items[i].ref, all[i].ref) << i;
            EXPECT_EQ(items[i].hash, all[i].hash) << i;
        }
        EXPECT_EQ(ids, freshIds);
        EXPECT_EQ(kept.hashed(), step.hashed);
    }
    m.removeObserver(&last);
}

// A card the program cannot read is named, left on the server and fetched
// once it reads.
TEST_F(SyncTest, UnreadableCardIsSkippedAndKept)
{
    const std::string book = newBook(true);
    phone(book, "put", "kaputt.vcf", card("kaputt", "Kaputt", "Karl"));
    phone(book, "put", "gut.vcf", card("gut", "Gut", "Gerda"));
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    fault("mangle REPORT 2 kaputt.vcf");
    aqSyncReport r = d.sync(options(book));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte, "
                         L"1 Karte nicht lesbar: kaputt.vcf");
    EXPECT_EQ(d.find(L"Kaputt"), aqAdrModel::npos);
    EXPECT_NE(phone(book, "list").find("kaputt.vcf"), std::string::npos);
    r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    expectAgree(d, book);
}

// Failures before anything is exchanged leave the address file as it was.
TEST_F(SyncTest, FailuresSayWhyAndTouchNothing)
{
    const std::string book = newBook();
    const std::string port = std::to_string(server->port);
    struct Case
    {
        std::string url, user, password;
        wxString message;
        bool plainConfirmed = false;
    } cases[] = {
        {book, "alice", "falsch", L"Abgleich fehlgeschlagen: Benutzer oder Passwort ist falsch."},
        {"http://127.0.0.1:" + port + "/bob/", "bob", "pw-bob",
         L"Abgleich fehlgeschlagen: Unter dieser Adresse ist kein Adressbuch."},
        {"http://127.0.0.1:1/", "alice", "pw-alice", L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar."},
        {"http://kontakte.example.invalid/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Die Verbindung zu kontakte.example.invalid wäre unverschlüsselt und ist nicht "
         L"bestätigt."},
        // Names that only begin like a loopback address may lead anywhere.
        {"http://localhost.example.invalid/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Die Verbindung zu localhost.example.invalid wäre unverschlüsselt und ist nicht "
         L"bestätigt."},
        {"http://127.0.0.1.example.invalid:" + port + "/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Die Verbindung zu 127.0.0.1.example.invalid wäre unverschlüsselt und ist nicht "
         L"bestätigt."},
        {"https://alice:pw-alice@127.0.0.1:" + port + "/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Die Server-Adresse ist ungültig (http:// oder https://, ohne Passwort)."},
        // Confirmed for plain HTTP, the host is asked (and is not there).
        {"http://kontakte.example.invalid/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar.", true},
        // Without a scheme: HTTPS, then HTTP, the failure names both; plain
        // HTTP to a host that is not this computer only once confirmed.
        {"127.0.0.1:1/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar. Versucht: https://127.0.0.1:1/ und "
         L"http://127.0.0.1:1/."},
        {"kontakte.example.invalid/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Die Verbindung zu kontakte.example.invalid wäre unverschlüsselt und ist nicht "
         L"bestätigt."},
        {"kontakte.example.invalid/", "alice", "pw-alice",
         L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar. Versucht: https://kontakte.example.invalid/ und "
         L"http://kontakte.example.invalid/.", true},
        {"127.0.0.1:" + port + "/bob/", "bob", "pw-bob",
         L"Abgleich fehlgeschlagen: Unter dieser Adresse ist kein Adressbuch. Versucht: https://127.0.0.1:" + wxString(port) +
             L"/bob/ und http://127.0.0.1:" + wxString(port) + L"/bob/."},
    };
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    const std::string before = readFile(address("a.csv"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        aqSyncOptions o = options(c.url);
        o.user = c.user;
        o.password = c.password;
        if (c.plainConfirmed)
            o.plainHosts = {"kontakte.example.invalid"};
        const aqSyncReport r = d.sync(o);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(readFile(address("a.csv")), before);
        EXPECT_FALSE(wxFileExists(aqSyncStatePath(d.path)));
    }
}

// Whatever the user types finds the address book.
TEST_F(SyncTest, DiscoveryFromWhatIsTyped)
{
    const std::string book = newBook(false, "carol");
    const std::string root = "http://127.0.0.1:" + std::to_string(server->port);
    aqHttp http;
    aqDav dav(http);
    http.setLogin("carol", "pw-carol");
    // Typed without "http://", HTTPS is tried first: the plain server
    // answers the second try.
    const std::string bare = root.substr(7);
    for (const std::string& typed : {root, root + "/", root + "/.well-known/carddav", root + "/carol/", book, bare,
                                     " " + bare + "/carol/", book.substr(7)})
    {
        SCOPED_TRACE(typed);
        std::vector<aqDavBook> found;
        aqDavError err;
        ASSERT_TRUE(dav.discover(typed, found, err)) << aqDavFailText(err);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].url, book);
        EXPECT_EQ(found[0].name, "Telefon");
    }
    // A setting that holds the server's root syncs with the book behind it.
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    const aqSyncReport r = d.sync(options(root, "carol"));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.book, book);
    // And so does one that holds the book without a scheme, again and again.
    Device e(address("b.csv"));
    e.add(L"Ott", L"Dieter");
    for (int n = 0; n < 2; ++n)
    {
        const aqSyncReport s = e.sync(options(book.substr(7), "carol"));
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(s.book, book);
    }
    expectSame(e, serverCards(book, "carol"));
}

// "Abgleichen: nur Typ / nur markierte": only the chosen addresses go to
// the server; one that leaves the choice is deleted there and stays here;
// the phone's own contact is synced whatever the choice.
TEST_F(SyncTest, OnlyTheChosenAddressesGoToTheServer)
{
    const std::string book = newBook();
    Device d(address("choice.csv"));
    d.add(L"Arndt", L"Anna");
    d.set(L"Arndt", COL_TYP, L"Kunde");
    d.add(L"Brandt", L"Bernd");
    d.set(L"Brandt", COL_TYP, L" Lieferant");
    d.add(L"Claus", L"Carla");
    d.set(L"Claus", COL_MARK, L"M");
    d.add(L"Dorn", L"Dieter");
    phone(book, "put", "e.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-e\r\nN:Ebert;Eva;;;\r\nFN:Eva Ebert\r\n"
                                "END:VCARD\r\n");
    auto choice = [](const wxString& text) {
        aqSyncChoice c = aqSyncChoice::read(text);
        EXPECT_EQ(c.text(), text);
        return c;
    };
    const struct Step
    {
        const char* what;
        wxString choice;
        std::function<void()> change;
        std::multiset<std::string> server;
    } steps[] = {
        {"customers only", L"Typ:Kunde", [] {}, {"Arndt", "Ebert"}},
        {"a customer becomes a supplier", L"Typ:Kunde", [&] { d.set(L"Arndt", COL_TYP, L"Lieferant"); }, {"Ebert"}},
        {"the phone's contact changes on the phone", L"Typ:Kunde",
         [&] {
             phone(book, "put", "e.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-e\r\nN:Engel;Eva;;;\r\n"
                                         "FN:Eva Engel\r\nEND:VCARD\r\n");
         },
         {"Engel"}},
        {"the phone's contact changes here", L"Typ:Kunde", [&] { d.set(L"Engel", COL_VORNAME, L"Evi"); }, {"Engel"}},
        {"marked ones only", L"markierte", [] {}, {"Claus", "Engel"}},
        {"all", L"alle", [] {}, {"Arndt", "Brandt", "Claus", "Dorn", "Engel"}},
        {"suppliers only", L"Typ:Lieferant", [] {}, {"Arndt", "Brandt", "Engel"}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        aqSyncOptions o = options(book);
        o.choice = choice(step.choice);
        const aqSyncReport r = d.sync(o);
        ASSERT_TRUE(r.ok) << r.message;
        std::multiset<std::string> there, here;
        for (const aqAddress& a : serverCards(book))
            there.insert(a[COL_NAME].utf8_string());
        EXPECT_EQ(there, step.server);
        for (size_t i = 0; i < d.file.model().size(); ++i)
            here.insert(d.file.model().text(i, COL_NAME).utf8_string());
        std::multiset<std::string> all{"Arndt", "Brandt", "Claus", "Dorn"};
        for (const std::string& n : step.server)
            if (n[0] == 'E')
                all.insert(n);   // the phone's contact, whatever its name now
        EXPECT_EQ(here, all) << "none deleted here";
        // Quiet: a second sync changes nothing on either side.
        const aqSyncReport again = d.sync(o);
        EXPECT_EQ(again.sent + again.fetched + again.deleted, 0) << again.message;
    }
    // What went to the server holds the same as here.
    for (const aqAddress& a : serverCards(book))
    {
        const size_t at = d.find(a[COL_NAME]);
        ASSERT_NE(at, aqAdrModel::npos);
        EXPECT_EQ(aqSyncHash(a), aqSyncHash(d.file.model().address(at))) << a[COL_NAME];
    }
    EXPECT_EQ(d.file.model().text(d.find(L"Engel"), COL_VORNAME), L"Evi");
}

// The address book of the last sync is gone: the sync stops and says so,
// and sends nothing into another of the user's address books (one the
// setting would find, as at the first sync). The same when the setting
// names the server and discovery found the book.
TEST_F(SyncTest, AddressBookOfTheLastSyncGoneStops)
{
    const std::string root = "http://127.0.0.1:" + std::to_string(server->port) + "/dave/";
    for (bool discovered : {false, true})
    {
        SCOPED_TRACE(discovered ? "found from the server" : "the book itself");
        const std::string first = newBook(false, "dave");
        Device d(address(discovered ? "s.csv" : "b.csv"));
        d.add(L"Müller", L"Jürgen");
        aqSyncReport r = d.sync(options(discovered ? root : first, "dave"));
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_EQ(r.book, first);
        const std::string second = newBook(false, "dave");
        phone(first, "delete", "", "", "dave");
        const std::string before = readFile(d.path.utf8_string());
        const std::string state = readFile(aqSyncStatePath(d.path).utf8_string());
        r = d.sync(options(discovered ? root : first, "dave"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, L"Abgleich fehlgeschlagen: Das Adressbuch " + wxString::FromUTF8(aqUrl::parse(first).path) +
                                 L" gibt es auf dem Server nicht mehr. Unter \u201eAdressbuch-Server...\u201c "
                                 L"lässt sich ein anderes wählen.");
        EXPECT_EQ(serverCards(second, "dave").size(), 0u);
        EXPECT_EQ(readFile(d.path.utf8_string()), before);
        EXPECT_EQ(readFile(aqSyncStatePath(d.path).utf8_string()), state);
        phone(second, "delete", "", "", "dave");
    }
}

// Addresses with an empty or a repeated reference number are not synced
// (which of two with one number is the synced one cannot be told), and the
// message says so; the card of the number stays on the server.
TEST_F(SyncTest, AddressesWithoutTheirOwnNumberAreNamed)
{
    const std::string book = newBook();
    Device d(address("a.csv"));
    const wxString ref = d.add(L"Müller", L"Jürgen");
    d.add(L"Schmidt", L"Anna");
    ASSERT_TRUE(d.sync(options(book)).ok);
    // A spreadsheet row copied with its number. (A row without a number
    // gets one when the file is read.)
    aqAddress copy;
    copy[COL_NAME] = L"Kopie";
    copy[COL_REF] = ref;
    d.file.model().store(aqAdrModel::npos, copy, false, d.file.refState());
    d.save();
    d.reload();
    ASSERT_EQ(d.file.model().size(), 3u);
    ASSERT_EQ(d.file.model().text(d.find(L"Kopie"), COL_REF), ref);
    // The phone changes the card of the number meanwhile: that change waits.
    std::istringstream list(phone(book, "list"));
    for (std::string name, etag; list >> name >> etag;)
    {
        std::string text = phone(book, "get", name);
        if (text.find("Müller") == std::string::npos)
            continue;
        text.replace(text.find("END:VCARD"), 9, "NOTE:vom Telefon\r\nEND:VCARD");
        phone(book, "put", name, text);
    }
    aqSyncReport r = d.sync(options(book));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte\n"
                         L"2 Adressen ohne eigene Nummer wurden nicht abgeglichen: " + ref + L" doppelt");
    EXPECT_EQ(serverCards(book).size(), 2u);
    EXPECT_TRUE(byName(serverCards(book), L"Müller"));
    EXPECT_EQ(d.file.model().size(), 3u);
    // Numbered anew by the user, both are synced, and the phone's change
    // arrives.
    d.set(L"Kopie", COL_REF, d.file.refText(d.file.nextNumber()));
    r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(d.file.model().text(d.find(L"Müller"), COL_SONST), L"vom Telefon");
    expectAgree(d, book);
}

// A sync token the server no longer knows, and a server without
// sync-collection: the listing falls back, nothing is fetched twice.
TEST_F(SyncTest, ExpiredTokenAndNoSyncCollection)
{
    for (bool nosync : {false, true})
    {
        SCOPED_TRACE(nosync ? "no sync-collection" : "expired token");
        const std::string book = newBook(true);
        if (nosync)
            fault("nosync");
        Device d(address(nosync ? "n.csv" : "e.csv"));
        d.add(L"Müller", L"Jürgen");
        ASSERT_TRUE(d.sync(options(book)).ok);
        if (!nosync)
        {
            aqSyncState st;
            ASSERT_TRUE(aqSyncLoadState(aqSyncStatePath(d.path), st));
            ASSERT_FALSE(st.token.empty());
            st.token = "http://radicale.org/ns/sync/0000000000000000000000000000000000000000000000000000000000000000";
            ASSERT_TRUE(aqSyncSaveState(aqSyncStatePath(d.path), st));
        }
        phone(book, "put", "neu.vcf", card("neu", "Neu", "Nina"));
        const aqSyncReport r = d.sync(options(book));
        EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
        expectAgree(d, book);
        fault("clear");
    }
}

// Faults of the connection and the server: after each, the next sync
// completes and both sides agree, without a duplicate or a loss.
TEST_F(SyncTest, FaultsThenTheNextSyncCompletes)
{
    struct Fault
    {
        const char* fault;
        const wchar_t* first;   // the first sync's message begins so
    } faults[] = {
        {"cut PUT 2", L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar."},
        {"cut REPORT 1", L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar."},
        {"delay PUT 2 3", L"Abgleich fehlgeschlagen: Der Server hat nicht rechtzeitig geantwortet"},
        {"status PUT 2 500", L"Abgleich fehlgeschlagen: Serverfehler (500)."},
        {"status PUT 1 503", L"Abgleich fehlgeschlagen: Serverfehler (503)."},
        {"status REPORT 2 500", L"Abgleich fehlgeschlagen: Serverfehler (500)."},
        {"cut DELETE 1", L"Abgleich fehlgeschlagen: Der Server ist nicht erreichbar."},
        // A 412 is a card changed meanwhile: the same sync looks again.
        {"status PUT 2 412", L"Abgleich beendet: 1 geholt, 3 gesendet"},
        {"status DELETE 1 412", L"Abgleich beendet: 0 geholt, 0 gesendet, 2 gelöscht"},
    };
    int n = 0;
    for (const Fault& f : faults)
    {
        SCOPED_TRACE(f.fault);
        const bool deletes = std::string(f.fault).find("DELETE") != std::string::npos;
        const std::string book = newBook(true);
        Device d(address("f" + std::to_string(++n) + ".csv"));
        d.add(L"Müller", L"Jürgen");
        d.add(L"Schmidt", L"Anna");
        d.add(L"Weber", L"Paul");
        phone(book, "put", "handy.vcf", card("handy", "Vogel", "Vera"));
        if (deletes)
        {
            ASSERT_TRUE(d.sync(options(book)).ok);
            d.remove(L"Weber");
            d.remove(L"Schmidt");
        }
        fault(f.fault);
        aqSyncOptions o = options(book);
        o.stallTimeout = 1;
        const aqSyncReport first = d.sync(o);
        EXPECT_TRUE(first.message.StartsWith(f.first)) << first.message;
        // As after a restart of the program.
        d.reload();
        const aqSyncReport next = d.sync(options(book));
        ASSERT_TRUE(next.ok) << next.message;
        expectAgree(d, book);
        EXPECT_EQ(d.file.model().size(), deletes ? 2u : 4u);
        EXPECT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// Cancelled half-way (as by the progress dialog): the next sync finishes it.
TEST_F(SyncTest, CancelledSyncResumes)
{
    const std::string book = newBook();
    Device d(address("a.csv"));
    for (int i = 0; i < 12; ++i)
        d.add(wxString::Format(L"Name%d", i), L"Jörg");
    std::atomic<bool> cancel{false};
    const aqSyncReport first = d.sync(
        options(book), [&](size_t done, size_t) { if (done == 5) cancel = true; }, &cancel);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.message, L"Abgleich fehlgeschlagen: Abgebrochen.");
    const size_t sent = phone(book, "list").size();
    EXPECT_GT(sent, 0u);
    d.reload();
    const aqSyncReport next = d.sync(options(book));
    ASSERT_TRUE(next.ok) << next.message;
    EXPECT_EQ(next.message, L"Abgleich beendet: 0 geholt, 7 gesendet, 0 gelöscht, 0 Konflikte");
    expectAgree(d, book);
}

// The program killed half-way (a crash, or a SIGTERM without the window's
// orderly end), while it sends: cards are fetched and written into the
// address file, many cards are sent, and the state file has not been
// written since. The next sync finishes the work without a duplicate or a
// loss.
TEST_F(SyncTest, KilledMidSyncNextSyncFinishes)
{
    for (int sig : {SIGKILL, SIGTERM})
    {
        SCOPED_TRACE(sig);
        const std::string book = newBook(true);
        const std::string name = bookName(book);
        for (int i = 0; i < 30; ++i)
            phone(book, "put", "p" + std::to_string(i) + ".vcf",
                  card("p" + std::to_string(i), "Telefon" + std::to_string(i), "Vera"));
        Device d(address("k" + std::to_string(sig) + ".csv"));
        for (int i = 0; i < 60; ++i)
        {
            aqAddress x;
            x[COL_NAME] = wxString::Format(L"Name%d", i);
            x[COL_VORNAME] = L"Jörg";
            ASSERT_TRUE(d.file.takeNumber(x[COL_REF]));
            d.file.model().store(aqAdrModel::npos, x, false, d.file.refState());
        }
        d.save();
        // The 41st card sent stalls in the proxy; the program is killed
        // while it waits for the answer.
        fault("delay PUT 41 120");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            aqSyncOptions o = options(book);
            o.stallTimeout = 300;
            d.sync(o);
            _exit(0);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (cardsIn(serverDir, name) < 30 + 40 && std::chrono::steady_clock::now() < deadline)
            usleep(2000);
        ASSERT_EQ(cardsIn(serverDir, name), 30u + 40u);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        fault("clear");
        // The cards fetched before are in the address file.
        d.reload();
        EXPECT_EQ(d.file.model().size(), 90u);

        const aqSyncReport next = d.sync(options(book));
        ASSERT_TRUE(next.ok) << next.message;
        EXPECT_EQ(next.message, L"Abgleich beendet: 0 geholt, 20 gesendet, 0 gelöscht, 0 Konflikte");
        expectAgree(d, book);
        EXPECT_EQ(d.file.model().size(), 90u);
        EXPECT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// The local side of a sync that kills its own process at a write point:
// just before or just after the address file is written.
class KilledAtCommit : public aqSyncLocal
{
public:
    KilledAtCommit(aqSyncLocal& inner, bool afterWrite) : inner(inner), afterWrite(afterWrite) {}
    std::vector<aqSyncItem> items() override { return inner.items(); }
    std::vector<aqAddress> addresses(const std::vector<size_t>& which) override { return inner.addresses(which); }
    wxString add(const aqAddress& a) override { return inner.add(a); }
    bool replace(const wxString& ref, const aqAddress& a) override { return inner.replace(ref, a); }
    bool remove(const wxString& ref) override { return inner.remove(ref); }
    bool commit() override
    {
        if (afterWrite)
            inner.commit();
        raise(SIGKILL);
        return false;
    }

private:
    aqSyncLocal& inner;
    bool afterWrite;
};

// A sync of `d` with `o` in a process of its own, killed at a write point:
// by KilledAtCommit just before or just after the address file
// (`afterFile`), or, with `sentTo` given, once a card holding `sent` is in
// the server's book `sentTo` (the next PUT stalls in the proxy).
void syncKilledAt(Device& d, aqSyncOptions o, bool afterFile, const std::string& sentTo, const std::string& sent)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        o.stallTimeout = 300;
        aqSyncModel model(d.file);
        KilledAtCommit local(model, afterFile);
        aqSyncRun(sentTo.empty() ? static_cast<aqSyncLocal&>(local) : model, aqSyncStatePath(d.path), o);
        _exit(0);
    }
    if (!sentTo.empty())
    {
        const wxString folder = wxString::FromUTF8(bookFolder(SyncTest::serverDir, sentTo));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool found = false;
        while (!found && std::chrono::steady_clock::now() < deadline)
        {
            wxArrayString files;
            wxDir::GetAllFiles(folder, &files, "*.vcf", wxDIR_FILES);
            for (const wxString& f : files)
                found = found || readFile(f.utf8_string()).find(sent) != std::string::npos;
            if (!found)
                usleep(2000);
        }
        ASSERT_TRUE(found);
        kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

// Killed at each write point of a sync with a conflict: before the address
// file, between the address file and the state file, and between a PUT and
// the state. The next sync finishes with one conflict copy on both sides.
TEST_F(SyncTest, KilledDuringAConflictNoDuplicate)
{
    const char* points[] = {"before the address file", "after the address file", "after a PUT"};
    int n = 0;
    for (const char* point : points)
    {
        SCOPED_TRACE(point);
        const bool put = point == points[2];
        const std::string book = newBook(true);
        Device a(address("a" + std::to_string(++n) + ".csv")), b(address("b" + std::to_string(n) + ".csv"));
        a.add(L"Müller", L"Jürgen");
        a.add(L"Schmidt", L"Anna");
        ASSERT_TRUE(a.sync(options(book)).ok);
        ASSERT_TRUE(b.sync(options(book)).ok);
        b.set(L"Müller", COL_ORT, L"Bonn");
        ASSERT_TRUE(b.sync(options(book)).ok);
        a.set(L"Müller", COL_ORT, L"Berlin");
        // The local Müller is sent first, then the copy, which stalls.
        if (put)
            fault("delay PUT 2 120");
        syncKilledAt(a, options(book), point == points[1], put ? bookName(book) : "", "Berlin");
        if (HasFatalFailure())
            return;
        fault("clear");

        a.reload();
        const aqSyncReport next = a.sync(options(book));
        ASSERT_TRUE(next.ok) << next.message;
        ASSERT_TRUE(b.sync(options(book)).ok);
        for (Device* d : {&a, &b})
        {
            EXPECT_EQ(d->file.model().size(), 3u);
            expectAgree(*d, book);
        }
        const std::vector<aqAddress> all = serverCards(book);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const aqAddress& x) { return x[COL_ORT] == L"Bonn"; }), 1);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const aqAddress& x) { return x[COL_ORT] == L"Berlin"; }), 1);
        EXPECT_EQ(a.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// ---------------------------------------------------------------------------
// A phone's card

// Changes the one address of `d` the way `change` says and saves.
void editOnly(Device& d, const std::function<void(aqAddress&)>& change)
{
    ASSERT_EQ(d.file.model().size(), 1u);
    aqAddress a = d.file.model().address(0);
    change(a);
    d.file.model().store(0, a, false, d.file.refState());
    d.save();
}

// Replaces the line `from` of "sonst" by `to`; empty: the line goes.
void sonstLine(aqAddress& a, const wxString& from, const wxString& to)
{
    wxArrayString lines = wxSplit(a[COL_SONST], '\n', 0);
    const int at = lines.Index(from);
    ASSERT_NE(at, wxNOT_FOUND) << from << " in " << a[COL_SONST];
    if (to.empty())
        lines.RemoveAt(static_cast<size_t>(at));
    else
        lines[static_cast<size_t>(at)] = to;
    a[COL_SONST] = wxJoin(lines, '\n', 0);
}

struct PhoneEdit
{
    const char* what;
    bool v40;
    std::function<void(aqAddress&)> change;
    std::set<std::string> props;   // what may differ on the server, REV aside
};

// A phone's card synced in, one field changed here, synced out: the server's
// card differs from the phone's in that field's property only. Compared as
// the server keeps the card (Radicale writes the cards it stores anew).
TEST_F(SyncTest, PhoneCardKeepsEveryPropertyTheFormHasNoColumnFor)
{
    const std::vector<PhoneEdit> edits = {
        {"name", false, [](aqAddress& a) { a[COL_NAME] = L"Schulz-Meier"; }, {"N", "FN"}},
        {"street", false, [](aqAddress& a) { a[COL_STRASSE] = L"Hafenstraße"; }, {"ITEM5.ADR"}},
        {"e-mail", false, [](aqAddress& a) { a[COL_EMAIL] = L"thomas@neu.example"; }, {"ITEM1.EMAIL"}},
        {"note", false, [](aqAddress& a) { sonstLine(a, L"Erste Zeile", L"Erste Zeile, hier geändert"); }, {"NOTE"}},
        {"birthday line", false,
         [](aqAddress& a) { sonstLine(a, L"Geburtstag: 1980-05-17", L"Geburtstag: 1980-05-18"); }, {"BDAY"}},
        {"categories line deleted", false, [](aqAddress& a) { sonstLine(a, L"Kategorien: Familie,Kunden", L""); },
         {"CATEGORIES"}},
        {"labelled number deleted", false, [](aqAddress& a) { sonstLine(a, L"Ferienhaus: +49 30 4444444", L""); },
         {"ITEM3.TEL", "ITEM3.X-ABLABEL"}},
        {"4.0 name", true, [](aqAddress& a) { a[COL_NAME] = L"Berger-Huber"; }, {"N", "FN"}},
        {"4.0 street", true, [](aqAddress& a) { a[COL_STRASSE] = L"Odeonsplatz"; }, {"ADR"}},
        {"4.0 e-mail", true, [](aqAddress& a) { a[COL_EMAIL] = L"eva@neu.example"; }, {"EMAIL"}},
        {"4.0 note", true, [](aqAddress& a) { sonstLine(a, L"Zeile zwei", L"Zeile 2"); }, {"NOTE"}},
        {"4.0 birthday line", true, [](aqAddress& a) { sonstLine(a, L"Geburtstag: --0412", L"Geburtstag: --0413"); },
         {"BDAY"}},
        {"4.0 nickname line deleted", true, [](aqAddress& a) { sonstLine(a, L"Spitzname: Evi", L""); },
         {"NICKNAME"}},
    };
    int n = 0;
    for (const PhoneEdit& e : edits)
    {
        SCOPED_TRACE(e.what);
        const std::string book = newBook();
        const std::string uid = "phone-" + std::to_string(++n);
        phone(book, "put", "handy.vcf", e.v40 ? rzcards::phone40(uid) : rzcards::phone30(uid));
        const std::string before = phone(book, "get", "handy.vcf");
        Device d(address("p" + std::to_string(n) + ".csv"));
        ASSERT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 1 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
        aqAddress want = d.file.model().address(0);
        editOnly(d, e.change);
        if (HasFatalFailure())
            return;
        e.change(want);
        ASSERT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
        const std::string after = phone(book, "get", "handy.vcf");
        std::set<std::string> props = e.props;
        props.insert("REV");
        EXPECT_EQ(rzcards::differing(before, after), props) << after;
        // What the server holds reads as the address here.
        aqAddress back;
        ASSERT_TRUE(aqVCardReadOne(after, back));
        back[COL_REF] = want[COL_REF];
        EXPECT_EQ(aqSyncHash(back), aqSyncHash(want)) << after;
        EXPECT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// The second client, with a reader of its own, reads every card back after
// this program changed one field of each: everything the phones wrote is
// still there, the changed property aside.
TEST_F(SyncTest, SecondClientFindsThePhonesOwnData)
{
    const std::string book = newBook();
    phone(book, "put", "a.vcf", rzcards::phone30("phone-a"));
    phone(book, "put", "b.vcf", rzcards::phone40("phone-b"));
    const std::string before = phone(book, "summary");
    ASSERT_NE(before.find("phone-a\tPHOTO"), std::string::npos) << before;
    Device d(address("second.csv"));
    ASSERT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 2 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    ASSERT_NE(d.find(L"Schulz"), aqAdrModel::npos);
    ASSERT_NE(d.find(L"Berger"), aqAdrModel::npos);
    d.set(L"Schulz", COL_ORT, L"Siegburg");
    {
        const size_t row = d.find(L"Berger");
        aqAddress a = d.file.model().address(row);
        sonstLine(a, L"Kategorien: Arbeit,Verein", L"Kategorien: Arbeit");
        d.file.model().store(row, a, false, d.file.refState());
        d.save();
    }
    ASSERT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    const std::string after = phone(book, "summary");
    std::multiset<std::string> was, is;
    std::istringstream wb(before), ib(after);
    for (std::string l; std::getline(wb, l);)
        was.insert(l);
    for (std::string l; std::getline(ib, l);)
        is.insert(l);
    std::set<std::string> changed;
    for (const auto* side : {&was, &is})
        for (const std::string& l : *side)
            if (was.count(l) != is.count(l))
                changed.insert(l.substr(0, l.find('\t', l.find('\t') + 1)));
    EXPECT_EQ(changed, (std::set<std::string>{"phone-a\tITEM5.ADR", "phone-b\tCATEGORIES"})) << after;
}

struct BothSides
{
    const char* what;
    std::function<void(aqAddress&)> here;
    std::vector<std::pair<std::string, std::string>> there;   // replaced in the phone's card
    const wchar_t* message;
    size_t addresses;
    std::vector<std::string> onServer;   // lines the server's card for the address holds
};

// Changed on both sides: a conflict only where the same field changed to
// different values; otherwise one address with both changes, on both sides.
// Either way every card on the server is whole.
TEST_F(SyncTest, ChangedOnBothSidesMergesByField)
{
    const std::vector<BothSides> cases = {
        {"different fields", [](aqAddress& a) { a[COL_TELEFON] = L"+49 221 2222229"; },
         {{"item1.EMAIL;type=INTERNET;type=HOME;type=pref:thomas@privat.example",
           "item1.EMAIL;type=INTERNET;type=HOME;type=pref:thomas@handy.example"}},
         L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte", 1,
         {"TEL;TYPE=WORK,VOICE:+49 221 2222229", "ITEM1.EMAIL;TYPE=INTERNET,HOME,pref:thomas@handy.example"}},
        {"same field, same value", [](aqAddress& a) { a[COL_TELEFON] = L"+49 221 2222229"; },
         {{"TEL;type=WORK;type=VOICE:+49 221 2222222", "TEL;type=WORK;type=VOICE:+49 221 2222229"}},
         L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte", 1,
         {"TEL;TYPE=WORK,VOICE:+49 221 2222229"}},
        {"same field, different values", [](aqAddress& a) { a[COL_TELEFON] = L"+49 221 2222229"; },
         {{"TEL;type=WORK;type=VOICE:+49 221 2222222", "TEL;type=WORK;type=VOICE:+49 221 2222228"}},
         L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 1 Konflikt", 2,
         {"TEL;TYPE=WORK,VOICE:+49 221 2222229"}},
        {"a field here, a sonst line of another property there",
         [](aqAddress& a) { a[COL_TELEFON] = L"+49 221 2222229"; },
         {{"BDAY;value=date:1980-05-17", "BDAY;value=date:1980-05-19"}},
         L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte", 1,
         {"TEL;TYPE=WORK,VOICE:+49 221 2222229", "BDAY;VALUE=date:1980-05-19"}},
        {"a sonst line here, a field there",
         [](aqAddress& a) { sonstLine(a, L"Kategorien: Familie,Kunden", L"Kategorien: Familie"); },
         {{"TEL;type=WORK;type=VOICE:+49 221 2222222", "TEL;type=WORK;type=VOICE:+49 221 2222228"}},
         L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte", 1,
         {"TEL;TYPE=WORK,VOICE:+49 221 2222228", "CATEGORIES:Familie"}},
    };
    int n = 0;
    for (const BothSides& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string book = newBook();
        const std::string original = rzcards::phone30("both-" + std::to_string(++n));
        phone(book, "put", "handy.vcf", original);
        Device d(address("m" + std::to_string(n) + ".csv"));
        ASSERT_TRUE(d.sync(options(book)).ok);
        editOnly(d, c.here);
        std::string edited = original;
        for (const auto& r : c.there)
        {
            const size_t at = edited.find(r.first);
            ASSERT_NE(at, std::string::npos) << r.first;
            edited.replace(at, r.first.size(), r.second);
        }
        phone(book, "put", "handy.vcf", edited);
        const aqSyncReport r = d.sync(options(book));
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(d.file.model().size(), c.addresses);
        ASSERT_EQ(cardsIn(serverDir, bookName(book)), c.addresses);
        expectAgree(d, book);
        // The address's own card: whole, with the changes of both sides.
        const std::string mine = phone(book, "get", "handy.vcf");
        for (const std::string& l : c.onServer)
        {
            const std::vector<std::string> lines = rzcards::contentLines(mine);
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& x) {
                                       std::string u = x, w = l;
                                       for (std::string* t : {&u, &w})
                                           std::transform(t->begin(), t->end(), t->begin(), ::toupper);
                                       return u == w;
                                   }),
                      lines.end())
                << l << "\n" << mine;
        }
        for (const char* kept : {"PHOTO", "ITEM3.X-ABLABEL", "X-ABRELATEDNAMES", "ITEM6.URL", "NICKNAME"})
            EXPECT_FALSE(rzcards::valueOf(mine, kept).empty()) << kept;
        if (c.addresses == 2)
        {
            // The copy is the phone's card itself under a UID of its own,
            // its note telling of the conflict.
            const std::string all = phone(book, "dump");
            size_t photos = 0;
            for (size_t at = 0; (at = all.find("PHOTO", at)) != std::string::npos; ++at)
                ++photos;
            EXPECT_EQ(photos, 2u);
            EXPECT_NE(all.find("2222228"), std::string::npos);
            EXPECT_NE(all.find("NOTE:Abgleich-Konflikt"), std::string::npos);
            const std::vector<aqAddress> cards = serverCards(book);
            ASSERT_EQ(cards.size(), 2u);
            EXPECT_NE(std::count_if(cards.begin(), cards.end(),
                                    [](const aqAddress& a) { return a[COL_SONST].StartsWith(L"Abgleich-Konflikt"); }),
                      0);
        }
        EXPECT_EQ(d.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// Killed at each write point of a sync that merges a phone's card: before
// the address file, between the address file and the state file, and
// between the PUT and the state. The next sync finishes the merge: one
// address, one card on the server with both changes and everything else the
// phone had. With the card file deleted, a change here still goes out as a
// patch of the server's card.
TEST_F(SyncTest, KilledDuringAMergeTheKeptCardHolds)
{
    const char* points[] = {"before the address file", "after the address file", "after the PUT",
                            "card file deleted"};
    int n = 0;
    for (const char* point : points)
    {
        SCOPED_TRACE(point);
        const bool put = point == points[2], deleted = point == points[3];
        const std::string book = newBook(true);
        const std::string name = bookName(book);
        const std::string original = rzcards::phone30("kill-" + std::to_string(++n));
        phone(book, "put", "handy.vcf", original);
        Device a(address("k" + std::to_string(n) + ".csv"));
        ASSERT_TRUE(a.sync(options(book)).ok);
        const wxString cardFolder = aqSyncCardsPath(aqSyncStatePath(a.path));
        ASSERT_TRUE(wxDirExists(cardFolder));
        editOnly(a, [](aqAddress& x) { x[COL_TELEFON] = L"+49 221 2222229"; });
        // Without the card file, a change here only: the server's card is
        // fetched again and patched.
        std::string edited = original;
        if (!deleted)
        {
            edited.replace(edited.find("thomas@privat.example"), 21, "thomas@handy.example");
            phone(book, "put", "handy.vcf", edited);
        }
        const std::string before = phone(book, "get", "handy.vcf");
        if (deleted)
            ASSERT_TRUE(wxFileName::Rmdir(cardFolder, wxPATH_RMDIR_RECURSIVE));
        else
        {
            // A second address made here is sent after the merged card
            // and stalls; the program is killed while it waits.
            if (put)
            {
                a.add(L"Neu", L"Nina");
                fault("delay PUT 2 120");
            }
            syncKilledAt(a, options(book), point == points[1], put ? name : "", "2222229");
            if (HasFatalFailure())
                return;
            fault("clear");
            a.reload();
        }

        const aqSyncReport next = a.sync(options(book));
        ASSERT_TRUE(next.ok) << next.message;
        EXPECT_EQ(next.conflicts, 0);
        EXPECT_EQ(a.file.model().size(), put ? 2u : 1u);
        EXPECT_EQ(cardsIn(serverDir, name), put ? 2u : 1u);
        expectAgree(a, book);
        const size_t row = a.find(L"Schulz");
        ASSERT_NE(row, aqAdrModel::npos);
        EXPECT_EQ(a.file.model().text(row, COL_EMAIL), deleted ? L"thomas@privat.example" : L"thomas@handy.example");
        EXPECT_EQ(a.file.model().text(row, COL_TELEFON), L"+49 221 2222229");
        const std::string now = phone(book, "get", "handy.vcf");
        EXPECT_EQ(rzcards::differing(before, now), (std::set<std::string>{"TEL", "REV"})) << now;
        EXPECT_EQ(a.sync(options(book)).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// The card files: read back as written, the version before kept until the
// state names the new one, only the files of changed cards written, and
// damage read as no cards at all.
TEST(SyncCards, FilesReadBackAndDamageIsNoCards)
{
    const std::string dir = makeTempDir();
    const wxString folder = wxString::FromUTF8(dir + "/.a.csv.rz-cards");
    EXPECT_EQ(aqSyncCardsPath(wxString::FromUTF8(dir + "/.a.csv.rz-sync")), folder);
    auto files = [&] {
        wxArrayString all;
        if (wxDirExists(folder))
            wxDir::GetAllFiles(folder, &all, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
        return all.size();
    };
    aqSyncCards c;
    c.open(folder);
    EXPECT_FALSE(c.find("/b/1.vcf", "\"e1\""));   // none yet
    EXPECT_FALSE(c.dirty());
    const std::string photo = rzcards::phone30("u1");
    c.put("/b/1.vcf", "\"e1\"", std::make_shared<const std::string>(photo));
    c.put("/b/2.vcf", "e\t2\n", std::make_shared<const std::string>("BEGIN:VCARD\r\n\r\ncard\t\n"));
    c.put("/b/1.vcf", "\"e2\"", std::make_shared<const std::string>("BEGIN:VCARD\nzwei\n"));
    for (int i = 0; i < 300; ++i)
        c.put("/b/n" + std::to_string(i) + ".vcf", "e", std::make_shared<const std::string>(std::to_string(i)));
    ASSERT_TRUE(c.save());
    EXPECT_FALSE(c.dirty());
    EXPECT_GT(files(), 100u);
    EXPECT_LE(files(), 256u);

    aqSyncCards back;
    back.open(folder);
    ASSERT_TRUE(back.find("/b/1.vcf", "\"e1\""));
    EXPECT_EQ(*back.find("/b/1.vcf", "\"e1\""), photo);
    EXPECT_EQ(*back.find("/b/1.vcf", "\"e2\""), "BEGIN:VCARD\nzwei\n");
    EXPECT_EQ(*back.find("/b/2.vcf", "e\t2\n"), "BEGIN:VCARD\r\n\r\ncard\t\n");
    EXPECT_EQ(*back.any("/b/n299.vcf"), "299");
    EXPECT_FALSE(back.find("/b/2.vcf", "e2"));
    back.settle("/b/1.vcf", "\"e2\"");
    EXPECT_FALSE(back.find("/b/1.vcf", "\"e1\""));
    back.keepOnly({"/b/2.vcf"});
    EXPECT_EQ(back.size(), 1u);
    EXPECT_TRUE(back.dirty());

    // One card changed: its file alone is written.
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    aqSyncCards one;
    one.open(folder);
    one.put("/b/n5.vcf", "f", std::make_shared<const std::string>("fünf"));
    ASSERT_TRUE(one.save());
    EXPECT_EQ(files(), 1u);

    // A damaged file holds no cards.
    wxArrayString all;
    wxDir::GetAllFiles(folder, &all, wxEmptyString, wxDIR_FILES);
    ASSERT_EQ(all.size(), 1u);
    const std::string good = readFile(all[0].utf8_string());
    for (const std::string& bad : std::vector<std::string>{
             good.substr(0, good.size() - 1), good.substr(0, good.size() / 2), "Rurezada-Karten 2\n",
             "card\t/x\te\t99999999999999\n", "Rurezada-Karten 1\ncard\t/x\te\t5\nabc\n"})
    {
        aqSyncCards d;
        EXPECT_FALSE(d.parse(bad)) << bad.size();
        EXPECT_EQ(d.size(), 0u);
        writeFile(all[0].utf8_string(), bad);
        d.open(folder);
        EXPECT_FALSE(d.any("/b/n5.vcf"));
    }
    wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE);
}

// HTTPS with a self-signed certificate: refused with its fingerprint,
// accepted once pinned or once its issuer is trusted.
TEST_F(SyncTest, UntrustedCertificateIsRefusedUntilPinned)
{
    TlsServer secure;
    ASSERT_TRUE(secure.start()) << readFile(secure.folder + "/radicale.log");
    const std::string &book = secure.book, &print = secure.print;
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    aqSyncOptions o = options(book);
    aqSyncReport r = d.sync(o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.kind, aqDavUntrusted);
    EXPECT_EQ(r.error.detail, print);
    EXPECT_TRUE(r.message.StartsWith(L"Abgleich fehlgeschlagen: Dem Zertifikat des Servers wird nicht vertraut"));
    EXPECT_NE(r.message.Find(wxString::FromUTF8(print)), wxNOT_FOUND);

    EXPECT_EQ(r.error.host, "127.0.0.1:" + std::to_string(secure.server.port));
    o.pinned = r.error.host + " 00:11";
    EXPECT_EQ(d.sync(o).error.kind, aqDavUntrusted);
    o.pinned = r.error.host + " " + print;
    r = d.sync(o);
    EXPECT_TRUE(r.ok) << r.message;
    o.pinned.clear();
    o.caFile = secure.cert;
    r = d.sync(o);
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
}

// A pin holds for its host and port only, and the host name is checked
// whatever is pinned or trusted: a certificate made out for nas.example is
// refused at 127.0.0.1, trusted or pinned, with the names it is for and
// nothing to pin; a pinned certificate presented by another server (another
// port, or the same port under another name) is untrusted there.
TEST_F(SyncTest, CertificatesHoldForTheirHostOnly)
{
    TlsServer secure;
    ASSERT_TRUE(secure.start()) << readFile(secure.folder + "/radicale.log");
    const std::string port = std::to_string(secure.server.port), &print = secure.print;
    const std::string nasPrint = makeCertificate(dir, "nas", "DNS:nas.example", false);
    ASSERT_FALSE(nasPrint.empty());
    Hostile nas, copy;
    ASSERT_TRUE(nas.start(dir, server->port, dir + "/nas.pem", dir + "/nas.key"));
    ASSERT_TRUE(copy.start(dir, server->port, secure.cert, secure.key));
    const std::string nasAt = "127.0.0.1:" + std::to_string(nas.tls);
    const std::string copyAt = "127.0.0.1:" + std::to_string(copy.tls);
    const std::string localhostBook = "https://localhost:" + port + "/alice/tls/";
    const wxString wrongHost = L"Abgleich fehlgeschlagen: Das Zertifikat gilt für nas.example, nicht für 127.0.0.1.";
    struct Case
    {
        const char* what;
        std::string book, pins, ca;
        aqDavFail kind;
        std::string detail, host;
    } cases[] = {
        {"pinned for its host and port", secure.book, "127.0.0.1:" + port + " " + print, "", aqDavNone, "", ""},
        {"one of several pins", secure.book, "localhost:1 AA:BB;127.0.0.1:" + port + " " + print, "", aqDavNone, "",
         ""},
        {"pinned under another name of the host", secure.book, "localhost:" + port + " " + print, "", aqDavUntrusted,
         print, "127.0.0.1:" + port},
        {"pinned for another port", secure.book, "127.0.0.1:" + std::to_string(secure.server.port + 1) + " " + print,
         "", aqDavUntrusted, print, "127.0.0.1:" + port},
        {"a fingerprint without its host", secure.book, print, "", aqDavUntrusted, print, "127.0.0.1:" + port},
        {"the pin of one server presented by another", copy.tlsUrl("/alice/tls/"), "127.0.0.1:" + port + " " + print,
         "", aqDavUntrusted, print, copyAt},
        {"the other name with its own pin", localhostBook, "localhost:" + port + " " + print, "", aqDavNone, "", ""},
        {"another host's certificate, trusted", nas.tlsUrl("/alice/tls/"), "", dir + "/ca.pem", aqDavWrongHost,
         "nas.example", "127.0.0.1"},
        {"another host's certificate, pinned", nas.tlsUrl("/alice/tls/"), nasAt + " " + nasPrint, "", aqDavWrongHost,
         "nas.example", "127.0.0.1"},
        {"another host's certificate, trusted and pinned", nas.tlsUrl("/alice/tls/"), nasAt + " " + nasPrint,
         dir + "/ca.pem", aqDavWrongHost, "nas.example", "127.0.0.1"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Device d(address("cert" + std::to_string(++n) + ".csv"));
        d.add(L"Müller", L"Jürgen");
        aqSyncOptions o = options(c.book);
        o.pinned = c.pins;
        o.caFile = c.ca;
        const aqSyncReport r = d.sync(o);
        EXPECT_EQ(r.error.kind, c.kind) << r.message;
        EXPECT_EQ(r.error.detail, c.detail);
        EXPECT_EQ(r.error.host, c.host);
        if (c.kind == aqDavWrongHost)
        {
            EXPECT_EQ(r.message, wrongHost);
        }
        if (c.kind == aqDavNone)
        {
            EXPECT_TRUE(r.ok) << r.message;
        }
    }
}

// The pins as the settings keep them, and the host and port they are kept
// under.
TEST(SyncPins, KeyAndText)
{
    const struct
    {
        const char* url;
        const char* key;
    } keys[] = {
        {"https://Kontakte.Example.org/dav/", "kontakte.example.org:443"},
        {"http://kontakte.example.org/", "kontakte.example.org:80"},
        {"https://kontakte.example.org:8443", "kontakte.example.org:8443"},
        {"https://[::1]:8443/x", "[::1]:8443"},
        {"https://[::1]/x", "[::1]:443"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(aqUrl::parse(k.url).hostAndPort(), k.key) << k.url;

    const aqPins pins = aqPinsRead(" nas.example:443 AA:BB ; Kontakte.example.org:8443 CC:DD;AA:BB;;x y z");
    EXPECT_EQ(pins, (aqPins{{"nas.example:443", "AA:BB"}, {"kontakte.example.org:8443", "CC:DD"}}));
    EXPECT_EQ(aqPinsText(pins), "kontakte.example.org:8443 CC:DD;nas.example:443 AA:BB");
    EXPECT_EQ(aqPinsRead(aqPinsText(pins)), pins);
    EXPECT_TRUE(aqPinsRead("AA:BB:CC").empty());
}

// The login goes to the origin it was given for and nowhere else: not
// along a redirect to another port, from https to http, or to another name
// of the host, nor to an address book home that a server names on another
// port. The other origin asks for a login and keeps what it is sent.
TEST_F(SyncTest, LoginStaysWithItsOrigin)
{
    const std::string print = makeCertificate(dir, "local", "IP:127.0.0.1,DNS:localhost", true);
    ASSERT_FALSE(print.empty());
    Hostile hostile;
    ASSERT_TRUE(hostile.start(dir, server->port, dir + "/local.pem", dir + "/local.key"));
    const std::string pins = "127.0.0.1:" + std::to_string(hostile.tls) + " " + print;
    for (const std::string& start : {hostile.url("/to-port/"), hostile.tlsUrl("/to-http/"),
                                     hostile.url("/to-host/"), hostile.tlsUrl("/to-host/"),
                                     hostile.url("/home-elsewhere/")})
    {
        SCOPED_TRACE(start);
        aqHttp http;
        http.setLogin("alice", "pw-alice");
        http.setPins(pins);
        aqDav dav(http);
        std::vector<aqDavBook> found;
        aqDavError err;
        dav.discover(start, found, err);
        EXPECT_NE(err.kind, aqDavUntrusted);
        EXPECT_EQ(hostile.seen(), "");
    }
    // What the other origin keeps, when it is sent a login.
    aqHttp direct;
    direct.setLogin("alice", "pw-alice");
    EXPECT_EQ(direct.request("GET", "http://127.0.0.1:" + std::to_string(hostile.other) + "/x", {}, "").status, 401);
    EXPECT_EQ(hostile.seen().rfind("Digest username=\"alice\"", 0), 0u) << hostile.seen();
}

// An answer that never ends, or carries a card of 65 MiB, is cut off at the
// limit with a message, and the program goes on: the next sync, to an
// honest server, completes. (Before, it took the memory until the sync's
// thread died.) An answer that declares entities is refused.
TEST_F(SyncTest, HostileAnswersAreRefused)
{
    Hostile hostile;
    ASSERT_TRUE(hostile.start(dir, server->port));
    Device d(address("hostile.csv"));
    d.add(L"Müller", L"Jürgen");
    for (const char* path : {"/endless/", "/huge/"})
    {
        SCOPED_TRACE(path);
        const aqSyncReport r = d.sync(options(hostile.url(path)));
        EXPECT_EQ(r.error.kind, aqDavTooBig);
        EXPECT_EQ(r.message, L"Abgleich fehlgeschlagen: Die Antwort des Servers ist zu groß (mehr als 64 MiB).");
    }
    aqHttp http;
    http.setLogin("alice", "pw-alice");
    aqDav dav(http);
    bool book = true, sync = true;
    aqDavError err;
    EXPECT_FALSE(dav.isBook(hostile.url("/entity/"), book, sync, err));
    EXPECT_EQ(err.kind, aqDavServer);
    EXPECT_EQ(aqDavFailText(err), L"Serverfehler (unverständliche Antwort).");

    const aqSyncReport r = d.sync(options(newBook()));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
}

// An answer that drips (a byte every half second, never a stall) runs out
// of the request's deadline: the request is timed out, the sync fails with
// "Zeitüberschreitung" instead of running as long as the server likes, and
// the next sync, to an honest server, completes.
TEST_F(SyncTest, DrippingAnswerRunsOutOfItsDeadline)
{
    Hostile hostile;
    ASSERT_TRUE(hostile.start(dir, server->port));
    aqHttp http;
    // Only the deadline can end it: the stall time is an hour.
    http.setTimeouts(15, 3600);
    http.setDeadline(1, 1 << 20);
    const aqHttpResponse r = http.request("PROPFIND", hostile.url("/drip/"), {"Depth: 0"}, "");
    EXPECT_EQ(r.error, aqHttpTimeout) << r.status << " " << r.detail;

    Device d(address("drip.csv"));
    d.add(L"Müller", L"Jürgen");
    aqSyncOptions o = options(hostile.url("/drip/"));
    o.stallTimeout = 1;
    const aqSyncReport failed = d.sync(o);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message,
              L"Abgleich fehlgeschlagen: Der Server hat nicht rechtzeitig geantwortet (Zeitüberschreitung).");
    const aqSyncReport next = d.sync(options(newBook()));
    EXPECT_EQ(next.message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
}

// A server that asks for Digest (the tests' scripted login in front of
// Radicale, which takes no Basic): discovery, a first sync, a change and a
// delete each way, with the request bodies sent again after the 401; a
// wrong password is still told as such.
TEST_F(SyncTest, DigestLogin)
{
    Hostile digest;
    ASSERT_TRUE(digest.start(dir, server->port));
    const std::string direct = newBook();
    const std::string book = digest.url(aqUrl::parse(direct).path);

    aqHttp http;
    http.setLogin("alice", "pw-alice");
    aqDav dav(http);
    std::vector<aqDavBook> found;
    aqDavError err;
    ASSERT_TRUE(dav.discover(digest.url("/"), found, err)) << aqDavFailText(err);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const aqDavBook& b) { return b.url == book; }));

    phone(direct, "put", "handy-1.vcf", card("handy-1", "Vogel", "Vera"));
    Device d(address("digest.csv"));
    d.add(L"Müller", L"Jürgen");
    d.add(L"Schmidt", L"Anna");
    aqSyncReport r = d.sync(options(book));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    expectAgree(d, direct);

    d.set(L"Müller", COL_ORT, L"Bonn");
    d.remove(L"Schmidt");
    r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 1 gesendet, 1 gelöscht, 0 Konflikte");
    EXPECT_EQ((*byName(serverCards(direct), L"Müller"))[COL_ORT], L"Bonn");
    phone(direct, "delete", "handy-1.vcf");
    r = d.sync(options(book));
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 1 gelöscht, 0 Konflikte");
    expectAgree(d, direct);

    aqSyncOptions wrong = options(book);
    wrong.password = "pw-bob";
    r = d.sync(wrong);
    EXPECT_EQ(r.error.kind, aqDavAuth);
    EXPECT_EQ(r.message, L"Abgleich fehlgeschlagen: Benutzer oder Passwort ist falsch.");
}

// The password in the desktop's secret store: kept under the server and the
// user, found again, and not found for another user. Without a secret store
// (the regular run, with no session bus) both report that none answers, and
// the program keeps the password in memory instead. The keyring run
// (test_sync.keyring) has a GNOME Keyring of its own in a private session.
TEST(SyncSecret, PasswordInTheSecretStoreOrNowhere)
{
    const std::string server = aqSecretServer("https://kontakte.example.org:8443/dav/anna/kontakte/");
    EXPECT_EQ(server, "https://kontakte.example.org:8443");
    EXPECT_EQ(aqSecretServer("kontakte.example.org"), "https://kontakte.example.org");
    std::string password;
    bool found = true;
    if (!std::getenv("RZ_KEYRING"))
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rz-test-bus", 1);
        EXPECT_FALSE(aqSecretStore(server, "anna", "geheim"));
        EXPECT_FALSE(aqSecretLookup(server, "anna", password, found));
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(aqSecretStore(server, "anna", "gehe\xc3\xafm 1"));
    ASSERT_TRUE(aqSecretLookup(server, "anna", password, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(password, "gehe\xc3\xafm 1");
    ASSERT_TRUE(aqSecretStore(server, "anna", "neu"));
    ASSERT_TRUE(aqSecretLookup(server, "anna", password, found));
    EXPECT_EQ(password, "neu");
    password.clear();
    ASSERT_TRUE(aqSecretLookup(server, "bernd", password, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(password, "");
}

// A password in memory: while an HTTP object holds one, the process is not
// dumpable (no core file with it, no other process of the user reading it);
// the last holder gone, it is dumpable again. A wiped copy is zeros.
TEST(SyncMemory, PasswordHeldOnlyWhileNeeded)
{
    ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    {
        aqHttp first;
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "no password yet";
        first.setLogin("alice", "pw-alice");
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        {
            aqHttp second;
            second.setLogin("bob", "pw-bob");
            aqSecretHold more;
        }
        EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0) << "the first one still holds its password";
    }
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);

    std::string secret = "ein Passwort, lang genug für den Heap";
    const char* bytes = secret.data();
    const size_t n = secret.size();
    aqSecretWipe(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(std::string(bytes, n), std::string(n, '\0'));
}

// The multistatus reader: namespaces by URI whatever the prefix, only the
// properties of a 2xx propstat, removed members by their status.
TEST(SyncXml, ReadsByNamespaceNotPrefix)
{
    const std::string xml =
        "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\" xmlns:k=\"urn:ietf:params:xml:ns:carddav\">"
        "<x:response><x:href>/a/b.vcf</x:href><x:propstat><x:prop><x:getetag>\"1\"</x:getetag>"
        "<k:address-data>BEGIN:VCARD&#13;\nEND:VCARD</k:address-data></x:prop>"
        "<x:status>HTTP/1.1 200 OK</x:status></x:propstat>"
        "<x:propstat><x:prop><x:displayname>nein</x:displayname></x:prop>"
        "<x:status>HTTP/1.1 404 Not Found</x:status></x:propstat></x:response>"
        "<x:response><x:href>/a/c.vcf</x:href><x:status>HTTP/1.1 404 Not Found</x:status></x:response>"
        "<x:response><x:href>/a/</x:href><x:propstat><x:prop><x:resourcetype><x:collection/><k:addressbook/>"
        "</x:resourcetype><k:addressbook-home-set><x:href>/home/</x:href></k:addressbook-home-set>"
        "<x:current-user-principal><x:href>/p/</x:href></x:current-user-principal></x:prop>"
        "<x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>"
        "<x:sync-token>tok&amp;1</x:sync-token></x:multistatus>";
    const aqDavMultistatus ms = aqDavParse(xml);
    ASSERT_TRUE(ms.ok);
    ASSERT_EQ(ms.responses.size(), 3u);
    EXPECT_EQ(ms.responses[0].etag, "\"1\"");
    EXPECT_EQ(ms.responses[0].addressData, "BEGIN:VCARD\r\nEND:VCARD");
    EXPECT_EQ(ms.responses[0].displayName, "");
    EXPECT_EQ(ms.responses[1].status, 404);
    EXPECT_TRUE(ms.responses[2].addressbook && ms.responses[2].collection);
    EXPECT_EQ(ms.responses[2].addressbookHome, "/home/");
    EXPECT_EQ(ms.responses[2].principal, "/p/");
    EXPECT_EQ(ms.syncToken, "tok&1");

    for (const char* bad : {"", "<multistatus xmlns=\"DAV:\"><response>", "<error xmlns=\"DAV:\"/>",
                            "<multistatus xmlns=\"other\"/>", "not xml"})
        EXPECT_FALSE(aqDavParse(bad).ok) << bad;
}

// A DOCTYPE that declares entities, internal, external or parameter ones, is
// no WebDAV answer: refused, where the reader used to expand "billion
// laughs" up to the XML library's own guard (a 22 KB answer gave a 7 MB
// href). A DOCTYPE without declarations is read as before.
TEST(SyncXml, EntityDeclarationsAreRefused)
{
    const std::string body = "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a/&e;</d:href>"
                             "</d:response></d:multistatus>";
    std::string laughs = "<!ENTITY e0 \"ha\">";
    for (int i = 1; i < 8; ++i)
    {
        laughs += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&e" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    for (const std::string& doctype :
         {std::string("<!DOCTYPE d:multistatus [<!ENTITY e \"b.vcf\">]>"),
          "<!DOCTYPE d:multistatus [" + laughs + "<!ENTITY e \"&e7;\">]>",
          std::string("<!DOCTYPE d:multistatus [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"),
          std::string("<!DOCTYPE d:multistatus [<!ENTITY % p \"x\"><!ENTITY e \"b.vcf\">]>")})
        EXPECT_FALSE(aqDavParse("<?xml version=\"1.0\"?>" + doctype + body).ok) << doctype;

    const aqDavMultistatus plain = aqDavParse("<!DOCTYPE d:multistatus><d:multistatus xmlns:d=\"DAV:\">"
                                              "<d:response><d:href>/a/b.vcf</d:href></d:response></d:multistatus>");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.responses.at(0).href, "/a/b.vcf");
}

// A status line gives its code only when it is one of HTTP's; the fuzzer
// found "HTTP/1.1 007 Not Found" read as 7, which the program's own
// writing of it could not give back.
TEST(SyncXml, StatusLines)
{
    const struct
    {
        const char* line;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200}, {"HTTP/1.1 404 Not Found", 404}, {"HTTP/1.1 507", 507},
        {"HTTP/1.1 007 Not Found", 0}, {"HTTP/1.1 099 X", 0}, {"HTTP/1.1 600 X", 0},
        {"HTTP/1.1 20 OK", 0}, {"HTTP/1.1", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aqDavStatus(c.line), c.status) << c.line;
}

// Against the tests' own scripted server (tests/sync/rz_scripted.py): odd
// answers that the standard allows. Each case ends with both sides agreeing,
// every address once, or with a message and nothing changed.
class PeerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        dir = makeTempDir();
        ASSERT_TRUE(srv.start());
    }
    void TearDown() override { wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE); }

    aqSyncOptions options() { return syncOptions(srv.book); }
    std::vector<aqAddress> cards()
    {
        const std::string all = srv.ctl("dump");
        aqVCardResult r = aqVCardRead(all.data(), all.size());
        EXPECT_TRUE(r.badLines.empty());
        return r.addresses;
    }
    // The names of the cards on the server.
    std::vector<std::string> names()
    {
        std::vector<std::string> all;
        std::istringstream in(srv.ctl("list"));
        for (std::string name, etag; in >> name >> etag;)
            all.push_back(name);
        return all;
    }
    // The name of the card that holds `text`.
    std::string nameOf(const std::string& text)
    {
        for (const std::string& n : names())
            if (srv.ctl("get " + n).find(text) != std::string::npos)
                return n;
        return std::string();
    }
    std::string address(const std::string& name) { return dir + "/" + name; }

    Scripted srv;
    std::string dir;
};

const wchar_t kNothingToDo[] = L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte";

// A card the server does not deliver in a multiget (an error status, or
// left out) is not a deleted card: it stays here, is named, and comes at the
// next sync, as does a new card that failed the same way.
TEST_F(PeerTest, CardNotDeliveredIsRetriedNotDeleted)
{
    for (const char* how : {"500", "404", "missing"})
    {
        SCOPED_TRACE(how);
        ASSERT_EQ(srv.ctl("clear"), "");
        ASSERT_EQ(srv.ctl("wipe"), "");
        srv.ctl("put handy.vcf", SyncTest::card("handy", "Vogel", "Vera"));
        Device d(address(std::string("m") + how + ".csv"));
        d.add(L"Müller", L"Jürgen");
        ASSERT_EQ(d.sync(options()).message, L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
        srv.ctl("put handy.vcf", SyncTest::card("handy", "Vogel", "Vera", "NOTE:neu\r\n"));
        srv.ctl("put neu.vcf", SyncTest::card("neu", "Neu", "Nina"));
        srv.ctl(std::string("fail handy.vcf ") + how);
        srv.ctl(std::string("fail neu.vcf ") + how);
        aqSyncReport r = d.sync(options());
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte, "
                             L"2 Karten vom Server nicht geliefert: handy.vcf neu.vcf");
        ASSERT_NE(d.find(L"Vogel"), aqAdrModel::npos);
        EXPECT_EQ(d.file.model().size(), 2u);
        srv.ctl("clear");
        r = d.sync(options());
        EXPECT_EQ(r.message, L"Abgleich beendet: 2 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
        EXPECT_EQ(d.file.model().text(d.find(L"Vogel"), COL_SONST), L"neu");
        expectSame(d, cards());
    }
}

// A server may leave out of a sync-collection answer a card created and
// deleted since the token; a card the program sent and the phone then
// deleted is still seen as deleted, and a local edit of it is sent again.
TEST_F(PeerTest, DeleteOfAnUploadedCardIsSeen)
{
    for (bool editedHere : {false, true})
    {
        SCOPED_TRACE(editedHere ? "edited here" : "unchanged here");
        srv.ctl("wipe");
        srv.ctl("omit-new-deleted");
        Device d(address(editedHere ? "e.csv" : "u.csv"));
        d.add(L"Müller", L"Jürgen");
        d.add(L"Schmidt", L"Anna");
        ASSERT_EQ(d.sync(options()).message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
        srv.ctl("delete " + nameOf("Müller"));
        if (editedHere)
            d.set(L"Müller", COL_ORT, L"Bonn");
        const aqSyncReport r = d.sync(options());
        EXPECT_EQ(r.message, editedHere ? L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte"
                                        : L"Abgleich beendet: 0 geholt, 0 gesendet, 1 gelöscht, 0 Konflikte");
        EXPECT_EQ(d.file.model().size(), editedHere ? 2u : 1u);
        expectSame(d, cards());
        EXPECT_EQ(d.sync(options()).message, kNothingToDo);
    }
}

// A server that stores a new card under a name of its own, telling it in a
// Location header or only in the next listing: the card is still that
// address (by its UID), with its number, and an edit goes to it.
TEST_F(PeerTest, CardStoredUnderTheServersName)
{
    for (const char* mode : {"location", "silent"})
    {
        SCOPED_TRACE(mode);
        srv.ctl("wipe");
        srv.ctl(std::string("rename ") + mode);
        Device d(address(std::string(mode) + ".csv"));
        const wxString ref = d.add(L"Müller", L"Jürgen");
        d.add(L"Schmidt", L"Anna");
        ASSERT_TRUE(d.sync(options()).ok);
        EXPECT_EQ(d.sync(options()).message, kNothingToDo);
        d.set(L"Müller", COL_ORT, L"Bonn");
        const aqSyncReport r = d.sync(options());
        EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
        EXPECT_EQ(d.file.model().size(), 2u);
        EXPECT_EQ(d.file.model().text(d.find(L"Müller"), COL_REF), ref);
        EXPECT_EQ(names().size(), 2u);
        expectSame(d, cards());
        EXPECT_EQ(d.sync(options()).message, kNothingToDo);
    }
}

// A card the server refuses (412) at every look ends the sync with a
// failure that names it, not with "Abgleich beendet".
TEST_F(PeerTest, CardRefusedAtEveryLookIsAFailure)
{
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    ASSERT_TRUE(d.sync(options()).ok);
    const std::string name = nameOf("Müller");
    srv.ctl("refuse " + name);
    d.set(L"Müller", COL_ORT, L"Bonn");
    const aqSyncReport r = d.sync(options());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Abgleich fehlgeschlagen: Der Server hat 1 Karte immer wieder abgelehnt (412): " +
                             wxString::FromUTF8(name));
    srv.ctl("clear");
    EXPECT_EQ(d.sync(options()).message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
    expectSame(d, cards());
}

// A server that sends no ETag: edits and deletes on both sides still go
// through, without a precondition the program cannot know.
TEST_F(PeerTest, ServerWithoutEtags)
{
    srv.ctl("noetag");
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    d.add(L"Schmidt", L"Anna");
    d.add(L"Weber", L"Paul");
    ASSERT_EQ(d.sync(options()).message, L"Abgleich beendet: 0 geholt, 3 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
    d.set(L"Müller", COL_ORT, L"Bonn");
    d.remove(L"Weber");
    const std::string schmidt = nameOf("Schmidt");
    srv.ctl("put " + schmidt, srv.ctl("get " + schmidt).replace(srv.ctl("get " + schmidt).find("END:VCARD"), 9,
                                                                    "NOTE:vom Telefon\r\nEND:VCARD"));
    const aqSyncReport r = d.sync(options());
    EXPECT_EQ(r.message, L"Abgleich beendet: 1 geholt, 1 gesendet, 1 gelöscht, 0 Konflikte");
    EXPECT_EQ(d.file.model().text(d.find(L"Schmidt"), COL_SONST), L"vom Telefon");
    expectSame(d, cards());
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
}

// A listing cut short (507) is no complete listing: nothing it leaves out
// is deleted. A book listed empty (a restored backup, a phone that deleted
// everything) is asked about before anything changes; "Wieder senden"
// sends the missing ones again, "Löschen" deletes. The same for deletions on
// the server.
TEST_F(PeerTest, EmptiedOrTruncatedListing)
{
    Device d(address("a.csv"));
    for (int i = 0; i < 8; ++i)
        d.add(wxString::Format(L"Name%d", i), L"Jörg");
    ASSERT_EQ(d.sync(options()).message, L"Abgleich beendet: 0 geholt, 8 gesendet, 0 gelöscht, 0 Konflikte");
    const std::string csv = d.path.utf8_string(), statePath = aqSyncStatePath(d.path).utf8_string();

    srv.ctl("forget");
    srv.ctl("truncate 3");
    aqSyncReport r = d.sync(options());
    EXPECT_EQ(r.message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte, "
                         L"die Liste des Servers war unvollständig (507)");
    EXPECT_EQ(d.file.model().size(), 8u);
    srv.ctl("clear");
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);

    srv.ctl("wipe");
    d.add(L"Neu", L"Nina");
    std::string before = readFile(csv), state = readFile(statePath);
    r = d.sync(options());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.question, aqSyncReport::MassDelete);
    EXPECT_EQ(r.message, L"Der Abgleich würde 8 von 8 Adressen hier löschen, weil sie auf dem Server fehlen.");
    EXPECT_EQ(readFile(csv), before);
    EXPECT_EQ(readFile(statePath), state);
    EXPECT_TRUE(names().empty());
    aqSyncOptions o = options();
    o.massDelete = aqSyncOptions::Resend;
    EXPECT_EQ(d.sync(o).message, L"Abgleich beendet: 0 geholt, 9 gesendet, 0 gelöscht, 0 Konflikte");
    expectSame(d, cards());
    EXPECT_EQ(d.file.model().size(), 9u);

    // Deleted here: asked, then brought back, then deleted.
    for (int i = 0; i < 7; ++i)
        d.remove(wxString::Format(L"Name%d", i));
    before = readFile(csv);
    state = readFile(statePath);
    r = d.sync(options());
    EXPECT_EQ(r.question, aqSyncReport::MassDelete);
    EXPECT_EQ(r.message, L"Der Abgleich würde 7 von 9 Adressen auf dem Server löschen, weil sie hier fehlen.");
    EXPECT_EQ(names().size(), 9u);
    EXPECT_EQ(readFile(csv), before);
    EXPECT_EQ(readFile(statePath), state);
    EXPECT_EQ(d.sync(o).message, L"Abgleich beendet: 7 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    expectSame(d, cards());
    for (int i = 0; i < 7; ++i)
        d.remove(wxString::Format(L"Name%d", i));
    o.massDelete = aqSyncOptions::Delete;
    EXPECT_EQ(d.sync(o).message, L"Abgleich beendet: 0 geholt, 0 gesendet, 7 gelöscht, 0 Konflikte");
    expectSame(d, cards());
    EXPECT_EQ(names().size(), 2u);

    // All of them, though few; one new address here is not the whole list.
    srv.ctl("wipe");
    d.add(L"Neuer", L"Nils");
    r = d.sync(options());
    EXPECT_EQ(r.message, L"Der Abgleich würde 2 von 2 Adressen hier löschen, weil sie auf dem Server fehlen.");
    EXPECT_EQ(d.file.model().size(), 3u);
    EXPECT_EQ(d.sync(o).message, L"Abgleich beendet: 0 geholt, 1 gesendet, 2 gelöscht, 0 Konflikte");
    EXPECT_EQ(d.file.model().size(), 1u);
    expectSame(d, cards());
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
}

TEST(SyncText, NumbersWithThousandsDots)
{
    EXPECT_EQ(aqSyncNumber(0), L"0");
    EXPECT_EQ(aqSyncNumber(999), L"999");
    EXPECT_EQ(aqSyncNumber(1204), L"1.204");
    EXPECT_EQ(aqSyncNumber(1500), L"1.500");
    EXPECT_EQ(aqSyncNumber(1234567), L"1.234.567");
}

// A state file that cannot be read is not taken as no state: the sync stops
// and says so. Starting over deletes nothing: a card deleted since comes
// back.
TEST_F(PeerTest, DamagedStateStops)
{
    Device d(address("a.csv"));
    d.add(L"Müller", L"Jürgen");
    d.add(L"Schmidt", L"Anna");
    ASSERT_TRUE(d.sync(options()).ok);
    d.remove(L"Schmidt");
    const std::string statePath = aqSyncStatePath(d.path).utf8_string();
    for (const char* bytes : {"", "Rurezada-Abgl", "\x89PNG\r\n"})
    {
        writeFile(statePath, bytes);
        const std::string before = readFile(d.path.utf8_string());
        const aqSyncReport r = d.sync(options());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.question, aqSyncReport::DamagedState);
        EXPECT_EQ(r.message, L"Abgleich fehlgeschlagen: Der Abgleich-Stand " + aqSyncStatePath(d.path) +
                                 L" ist beschädigt.");
        EXPECT_EQ(readFile(d.path.utf8_string()), before);
        EXPECT_EQ(readFile(statePath), bytes);
        EXPECT_EQ(names().size(), 2u);
    }
    aqSyncOptions o = options();
    o.startOver = true;
    EXPECT_EQ(d.sync(o).message, L"Abgleich beendet: 1 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(d.file.model().size(), 2u);
    expectSame(d, cards());
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
}

// No number left for the copy of a conflict: nothing is sent over the
// server's version; the sync stops with the store's message.
TEST_F(PeerTest, NoNumberForAConflictCopyStops)
{
    Device a(address("a.csv")), b(address("b.csv"));
    a.add(L"Müller", L"Jürgen");
    ASSERT_TRUE(a.sync(options()).ok);
    ASSERT_TRUE(b.sync(options()).ok);
    b.set(L"Müller", COL_ORT, L"Bonn");
    ASSERT_TRUE(b.sync(options()).ok);
    a.set(L"Müller", COL_ORT, L"Berlin");
    a.file.setNextNumber(aqRefNrLimit(a.file.prefixLen()) + 1);
    const std::string before = readFile(a.path.utf8_string());
    const aqSyncReport r = a.sync(options());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Abgleich fehlgeschlagen: " + a.file.numbersUsedUpMessage());
    ASSERT_EQ(cards().size(), 1u);
    EXPECT_EQ(cards()[0][COL_ORT], L"Bonn");
    EXPECT_EQ(readFile(a.path.utf8_string()), before);
    EXPECT_EQ(a.file.model().size(), 1u);
    // With numbers again, the conflict is resolved as usual.
    a.file.setNextNumber(a.file.numberAfterHighestInModel());
    EXPECT_EQ(a.sync(options()).message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 1 Konflikt");
    expectSame(a, cards());
}
// The local side of a sync that runs `meanwhile(n)` at the n-th listing of
// the addresses (0: the first round's), as the user or the phone working
// while a sync runs in the background.
class AtListing : public aqSyncLocal
{
public:
    AtListing(aqSyncModel& inner, std::function<void(int)> meanwhile) : inner(inner), meanwhile(std::move(meanwhile))
    {
    }
    std::vector<aqSyncItem> items() override
    {
        std::vector<aqSyncItem> all = inner.items();
        meanwhile(listings++);
        return all;
    }
    std::vector<aqAddress> addresses(const std::vector<size_t>& which) override { return inner.addresses(which); }
    wxString add(const aqAddress& a) override { return inner.add(a); }
    bool replace(const wxString& ref, const aqAddress& a) override { return inner.replace(ref, a); }
    bool remove(const wxString& ref) override { return inner.remove(ref); }
    bool commit() override { return inner.commit(); }

private:
    aqSyncModel& inner;
    std::function<void(int)> meanwhile;
    int listings = 0;
};

// The phone adds a mobile number while the user, during a background sync,
// changes Ort or deletes the address: the sync cannot put the phone's card
// here, so it counts nothing as fetched and leaves the address's state as
// it was; the next sync sees both changes and merges them, or brings the
// phone's changed card back instead of deleting it on the server.
TEST_F(PeerTest, PhonesChangeSurvivesAnEditDuringABackgroundSync)
{
    for (bool deleted : {false, true})
    {
        SCOPED_TRACE(deleted ? "deleted meanwhile" : "edited meanwhile");
        srv.ctl("wipe");
        Device d(address(deleted ? "del.csv" : "edit.csv"));
        const wxString ref = d.add(L"Müller", L"Jürgen");
        d.add(L"Schmidt", L"Anna");
        ASSERT_TRUE(d.sync(options()).ok);
        const std::string name = nameOf("Müller");
        std::string card = srv.ctl("get " + name);
        card.insert(card.find("END:VCARD"), "TEL;TYPE=CELL:0170 1234567\r\n");
        srv.ctl("put " + name, card);

        aqSyncModel model(d.file, &d.kept);
        model.keepEdits();
        AtListing local(model, [&](int n) {
            if (n == 0 && deleted)
                d.remove(L"Müller");
            else if (n == 0)
                d.set(L"Müller", COL_ORT, L"Bonn");
        });
        aqSyncReport r = aqSyncRun(local, aqSyncStatePath(d.path), options());
        EXPECT_EQ(r.message, kNothingToDo);

        r = d.sync(options());
        EXPECT_EQ(r.message, deleted ? L"Abgleich beendet: 1 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte"
                                     : L"Abgleich beendet: 1 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
        const size_t at = d.find(L"Müller");
        ASSERT_NE(at, aqAdrModel::npos);
        EXPECT_EQ(d.file.model().text(at, COL_MOBIL), L"0170 1234567");
        EXPECT_EQ(d.file.model().text(at, COL_ORT), deleted ? L"Köln" : L"Bonn");
        EXPECT_EQ(d.file.model().text(at, COL_REF), ref);
        expectSame(d, cards());
        EXPECT_EQ(d.sync(options()).message, kNothingToDo);
    }
}

// The card `text` with the UID `uid`.
std::string withUid(std::string text, const std::string& uid)
{
    const size_t at = text.find("UID:");
    const size_t end = text.find("\r\n", at);
    return text.replace(at + 4, end - at - 4, uid);
}

// The phone deletes cards and writes the same content again under a new
// name and UID (an export and import): they are the same addresses, which
// keep their numbers; nothing is asked, fetched, sent or deleted, however
// many there are, and a later edit goes to the new card.
TEST_F(PeerTest, CardWrittenAgainUnderANewUidIsTheSameAddress)
{
    Device d(address("a.csv"));
    std::vector<wxString> refs;
    for (int i = 0; i < 6; ++i)
        refs.push_back(d.add(wxString::Format(L"Adler%d", i), L"Anna"));
    ASSERT_TRUE(d.sync(options()).ok);
    auto again = [&](int i) {
        const std::string old = nameOf(wxString::Format(L"Adler%d", i).utf8_string());
        const std::string text = srv.ctl("get " + old);
        srv.ctl("delete " + old);
        srv.ctl("put neu" + std::to_string(i) + "-" + old, withUid(text, "neu-" + std::to_string(i) + "-" + old));
    };
    again(0);
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
    for (int i = 0; i < 6; ++i)
        again(i);
    const aqSyncReport r = d.sync(options());
    EXPECT_EQ(r.question, aqSyncReport::None);
    EXPECT_EQ(r.message, kNothingToDo);
    ASSERT_EQ(d.file.model().size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.file.model().text(d.find(wxString::Format(L"Adler%d", i)), COL_REF), refs[i]);
    EXPECT_EQ(names().size(), 6u);

    d.set(L"Adler3", COL_ORT, L"Bonn");
    EXPECT_EQ(d.sync(options()).message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(nameOf("Adler3").compare(0, 3, "neu"), 0);
    EXPECT_EQ(names().size(), 6u);
    expectSame(d, cards());
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
}

// A state file cut short at any line is damaged, not a state with fewer
// addresses: the sync asks before anything changes. A state file of the
// earlier kind (no end line) is read as before; cut in its entries, the
// addresses it lost go to the names the program gave their cards, where the
// server refuses them (412): each such card is fetched and tied, not sent
// twice.
TEST_F(PeerTest, StateCutShortIsDamagedOrTiedAgain)
{
    Device d(address("a.csv"));
    for (int i = 0; i < 4; ++i)
        d.add(wxString::Format(L"Name%d", i), L"Jörg");
    ASSERT_TRUE(d.sync(options()).ok);
    const std::string statePath = aqSyncStatePath(d.path).utf8_string();
    const std::string whole = readFile(statePath);
    std::vector<size_t> cuts;   // after each line, and in the middle of the last one
    for (size_t at = whole.find('\n'); at + 1 < whole.size(); at = whole.find('\n', at + 1))
        cuts.push_back(at + 1);
    cuts.push_back(whole.size() - 2);
    for (size_t cut : cuts)
    {
        SCOPED_TRACE(whole.substr(0, cut));
        writeFile(statePath, whole.substr(0, cut));
        const std::string before = readFile(d.path.utf8_string());
        const aqSyncReport r = d.sync(options());
        EXPECT_EQ(r.question, aqSyncReport::DamagedState);
        EXPECT_EQ(readFile(d.path.utf8_string()), before);
        EXPECT_EQ(names().size(), 4u);
    }
    writeFile(statePath, whole);
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);

    // The earlier kind, whole and cut in its entries.
    std::string old = whole.substr(0, whole.rfind("end\t"));
    old.replace(0, old.find('\n'), "Rurezada-Abgleich 1");
    writeFile(statePath, old);
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
    old = readFile(statePath);
    old.replace(0, old.find('\n'), "Rurezada-Abgleich 1");
    old = old.substr(0, old.find("card\t") + old.substr(old.find("card\t")).find('\n') + 1);
    writeFile(statePath, old);
    const aqSyncReport r = d.sync(options());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, kNothingToDo);
    EXPECT_EQ(names().size(), 4u);
    expectSame(d, cards());
    d.set(L"Name2", COL_ORT, L"Bonn");
    EXPECT_EQ(d.sync(options()).message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
    expectSame(d, cards());
    EXPECT_EQ(d.sync(options()).message, kNothingToDo);
}

// The answer "Löschen" to the question about many deletions covers those it
// named: many more found in a later round of the same sync (the phone
// deleted them after the first listing) are asked about, not deleted here.
TEST_F(PeerTest, MassDeleteAnswerCoversOnlyWhatWasAsked)
{
    Device d(address("a.csv"));
    for (int i = 0; i < 8; ++i)
        d.add(wxString::Format(L"Name%d", i), L"Jörg");
    ASSERT_TRUE(d.sync(options()).ok);
    d.add(L"Neu", L"Nina");   // sent in the first round, so the sync lists again
    aqSyncModel model(d.file, &d.kept);
    AtListing local(model, [&](int n) {
        if (n == 0)
            for (int i = 0; i < 7; ++i)
                srv.ctl("delete " + nameOf(wxString::Format(L"Name%d", i).utf8_string()));
    });
    aqSyncOptions o = options();
    o.massDelete = aqSyncOptions::Delete;
    const aqSyncReport r = aqSyncRun(local, aqSyncStatePath(d.path), o);
    EXPECT_EQ(r.question, aqSyncReport::MassDelete);
    EXPECT_EQ(r.message, L"Der Abgleich würde 7 von 9 Adressen hier löschen, weil sie auf dem Server fehlen.");
    EXPECT_EQ(d.file.model().size(), 9u);
}
} // namespace
