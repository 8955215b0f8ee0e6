// "Adressbuch-&Server..." and "&Abgleichen" on the real main window, against
// a Radicale the test starts: the dialog answered through wxTEST_DIALOG as a
// user would fill it in, the settings it leaves, a sync from the menu, the
// questions a sync puts (password, certificate, plain connection) and the
// progress dialog's Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <sys/prctl.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/choice.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqDupes.h"
#include "data/aqFileDB.h"
#include "data/aqUndo.h"
#include "data/aqVCard.h"
#include "data/aqVCardKeep.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "sync/aqHttp.h"
#include "sync/aqSecret.h"
#include "sync/aqSyncLog.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "tests/sync/rzHostile.h"
#include "tests/sync/rzPhoneCards.h"
#include "tests/sync/rzSyncServer.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/sync/aqDavDia.h"
#include "ui/sync/aqSyncAuto.h"
#include "ui/sync/aqSyncLogDlg.h"
#include "ui/sync/aqSyncUi_p.h"
#include "ui/sync/aqSyncUi.h"

// The contacts server dialog: types the address, user and password, presses
// "Verbindung prüfen" when asked, lets the test look, then OK or Abbrechen.
template <>
class wxExpectModal<aqDavDia> : public wxExpectModalBase<aqDavDia>
{
public:
    wxExpectModal(const wxString& url, const wxString& user, const wxString& password, bool check,
                  int button = wxID_OK)
        : url(url), user(user), password(password), doCheck(check), button(button)
    {
    }
    wxExpectModal inspect(std::function<void(aqDavDia*)> fn) const
    {
        wxExpectModal e(*this);
        e.look = fn;
        return e;
    }

protected:
    int OnInvoked(aqDavDia* dlg) const override
    {
        dlg->url->SetValue(url);
        dlg->user->SetValue(user);
        dlg->password->SetValue(password);
        if (doCheck)
            rzClickButton(dlg, ID_DAVCHECK);
        if (look)
            look(dlg);
        return button;
    }

private:
    wxString url, user, password;
    bool doCheck;
    int button;
    std::function<void(aqDavDia*)> look;
};

namespace
{
// A message box: keeps its text and presses `answer` (OK, or Ja / Nein of a
// question).
class MessageText : public wxExpectModalBase<wxMessageDialog, MessageText>
{
public:
    explicit MessageText(wxString* text, int answer = wxID_OK) : text(text), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        *text = dlg->GetMessage();
        const bool question = (dlg->GetMessageDialogStyle() & wxYES_NO) != 0;
        EXPECT_EQ(question, answer == wxID_YES || answer == wxID_NO) << text->utf8_string();
        return answer;
    }

private:
    wxString* text;
    int answer;
};

// What a dialog says: the labels of its static texts, one a line.
wxString textsOf(wxWindow* w)
{
    wxString all;
    for (wxWindow* child : w->GetChildren())
    {
        const wxString inner = wxDynamicCast(child, wxStaticText) ? child->GetLabel() : textsOf(child);
        if (!inner.empty())
            all += (all.empty() ? L"" : L"\n") + inner;
    }
    return all;
}

wxTextCtrl* textCtrlOf(wxWindow* w)
{
    for (wxWindow* child : w->GetChildren())
    {
        if (wxTextCtrl* t = wxDynamicCast(child, wxTextCtrl))
            return t;
        if (wxTextCtrl* t = textCtrlOf(child))
            return t;
    }
    return nullptr;
}

// The password prompt of a sync: keeps what it asks, types `typed`, then OK
// or Abbrechen.
class PasswordAnswer : public wxExpectModalBase<wxPasswordEntryDialog, PasswordAnswer>
{
public:
    PasswordAnswer(wxString* asked, const wxString& typed, int button = wxID_OK)
        : asked(asked), typed(typed), button(button)
    {
    }

protected:
    int OnInvoked(wxPasswordEntryDialog* dlg) const override
    {
        *asked = textsOf(dlg);
        wxTextCtrl* field = textCtrlOf(dlg);
        EXPECT_TRUE(field && (field->GetWindowStyle() & wxTE_PASSWORD)) << "no hidden password field";
        if (!field)
            return wxID_CANCEL;
        field->SetValue(typed);
        // What OK does before it closes the dialog.
        if (button == wxID_OK)
        {
            EXPECT_TRUE(dlg->TransferDataFromWindow());
        }
        return button;
    }

private:
    wxString* asked;
    wxString typed;
    int button;
};

// The question before many deletions: keeps its text, checks its buttons
// and presses `answer` (Löschen: wxID_YES, Wieder senden: wxID_NO,
// Abbrechen: wxID_CANCEL).
class MassAnswer : public wxExpectModalBase<wxMessageDialog, MassAnswer>
{
public:
    MassAnswer(wxString* text, int answer) : text(text), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        *text = dlg->GetMessage();
        EXPECT_EQ(dlg->GetYesLabel(), L"Löschen");
        EXPECT_EQ(dlg->GetNoLabel(), L"Wieder senden");
        EXPECT_EQ(dlg->GetCancelLabel(), L"Abbrechen");
        return answer;
    }

private:
    wxString* text;
    int answer;
};

// "Abgleich-Protokoll": keeps what the dialog shows and closes it.
class LogShown : public wxExpectModalBase<aqSyncLogDlg, LogShown>
{
public:
    explicit LogShown(wxString* text) : text(text) {}

protected:
    int OnInvoked(aqSyncLogDlg* dlg) const override
    {
        *text = dlg->text->GetValue();
        return wxID_OK;
    }

private:
    wxString* text;
};

// Every file below `folder`, hidden ones included.
wxArrayString filesBelow(const wxString& folder)
{
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
    return files;
}

// Acts on the progress dialog once what it shows satisfies `when`, as a
// user watching it would: by default presses its Cancel. A timer looks at
// the dialog: the toolkit's main loop runs it while the progress dialog
// keeps that loop turning.
class CancelOnceShown : public wxTimer
{
public:
    using Act = std::function<void(wxGenericProgressDialog*)>;
    explicit CancelOnceShown(std::function<bool(const wxString&)> when,
                             Act act = [](wxGenericProgressDialog* dlg) { rzClickButton(dlg, wxID_CANCEL); })
        : when(std::move(when)), act(std::move(act))
    {
        Start(5);
    }
    void Notify() override
    {
        for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        {
            wxGenericProgressDialog* dlg = dynamic_cast<wxGenericProgressDialog*>(n->GetData());
            if (dlg && IsRunning() && when(dlg->GetMessage()))
            {
                seen = dlg->GetMessage();
                Stop();
                act(dlg);
            }
        }
    }
    wxString seen;   // what the dialog showed when it acted

private:
    std::function<bool(const wxString&)> when;
    Act act;
};

// The sync's progress dialog shows at least `steps` steps done.
std::function<bool(const wxString&)> stepsDone(unsigned long steps)
{
    return [steps](const wxString& message) {
        unsigned long done = 0;
        return message.BeforeFirst(' ').ToULong(&done) && done >= steps;
    };
}

std::multiset<std::uint64_t> hashes(const aqAdrModel& m)
{
    std::multiset<std::uint64_t> h;
    for (size_t row = 0; row < m.size(); ++row)
        h.insert(aqSyncHash(m.address(row)));
    return h;
}

class SyncUiTest : public RzTest
{
protected:
    static void SetUpTestSuite()
    {
        serverDir = rzsync::makeTempDir();
        server = new rzsync::Server;
        ASSERT_TRUE(server->start(serverDir));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        wxFileName::Rmdir(wxString::FromUTF8(serverDir), wxPATH_RMDIR_RECURSIVE);
    }
    SyncUiTest()
    {
        // No secret store: the password stays in memory, and the test never
        // reaches a keyring of the machine.
        wxSetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rz-test-bus");
        aqSyncForgetPassword();
    }
    ~SyncUiTest() override
    {
        rzDestroyFrame(frame);
        aqSyncForgetPassword();
    }

    // The main window with an address file of `count` addresses.
    void start(size_t count = 2, const char* name = "addr.csv")
    {
        makeContext();
        std::string rows = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
                           "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"
                           "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;;\r\n"
                           "ARN0000000002;M;Lieferant;;;Frau;Erika;Schmidt;;;80331;M\xc3\xbcnchen;;;;;;;;;\r\n";
        for (size_t n = 3; n <= count; ++n)
        {
            char row[128];
            snprintf(row, sizeof row,
                     "ARN%010zu;;Kunde;;;Frau;J\xc3\xbcrgen;Name%zu;Ring;%zu;50667;K\xc3\xb6ln;;;;;;;;;\r\n", n, n, n);
            rows += row;
        }
        addr = writeFile(name, rows);
        file()->setFile(addr);
        file()->setNextNumber(count + 1);
        frame = aqOpenMainWindow(false, true);
    }
    // The server in the settings as the dialog leaves it, in a run that
    // holds no password yet: a sync asks for it.
    void useServer(const std::string& book)
    {
        aqF->conf->aqWriteDav("dav_url", wxString::FromUTF8(book));
        aqF->conf->aqWriteDav("dav_user", "alice");
        aqF->conf->aqWriteDav("dav_cert", wxString());
        aqF->conf->aqWriteDav("dav_plain", wxString());
    }
    wxString statePath() const { return aqSyncStatePath(addr); }
    // Arms a fault of the proxy in front of the server (see rz_server.py).
    void fault(const std::string& what)
    {
        aqHttp h;
        const aqHttpResponse r =
            h.request("POST", "http://127.0.0.1:" + std::to_string(server->proxy) + "/__rz_fault__", {}, what);
        ASSERT_EQ(r.status, 200) << what;
    }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(server->port); }
    std::string newBook(const std::string& name)
    {
        const std::string book = root() + "/alice/" + name + "/";
        int rc = 1;
        rzsync::run(rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book + " alice pw-alice mkbook", &rc);
        EXPECT_EQ(rc, 0);
        return book;
    }
    bool syncEnabled()
    {
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        wxMenuBar* bar = frame->GetMenuBar();
        bar->UpdateMenus();
        return bar->IsEnabled(ID_SYNC);
    }

    aqSyncAuto& background() { return *frame->syncAuto; }
    // Waits until the background sync under way has ended.
    bool backgroundEnded()
    {
        return rzWaitFor([&] { return background().state() != aqSyncAuto::Running; }, 120);
    }
    // The list row that shows the address with number `ref`, or -1.
    long rowOf(const wxString& ref)
    {
        aqList* list = frame->panel->listPanel->list;
        for (long row = 0; row < list->GetItemCount(); ++row)
            if (list->GetItemText(row, COL_REF) == ref)
                return row;
        return -1;
    }
    // Runs the phone's client on `book` ("list", "put NAME" with `card`...).
    static std::string phone(const std::string& book, const std::string& command, const std::string& card = "")
    {
        std::string input = "/dev/null";
        if (!card.empty())
        {
            input = rzsync::makeTempDir() + "/card.vcf";
            FILE* f = fopen(input.c_str(), "wb");
            fwrite(card.data(), 1, card.size(), f);
            fclose(f);
        }
        int rc = 1;
        const std::string out = rzsync::run(rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book +
                                                " alice pw-alice " + command + " < " + input,
                                            &rc);
        EXPECT_EQ(rc, 0) << command;
        return out;
    }
    // The phone changes the card of the address `ref`: `from` becomes `to`.
    static void phoneEdits(const std::string& book, const std::string& ref, const std::string& from,
                           const std::string& to)
    {
        std::istringstream in(phone(book, "list"));
        for (std::string name, etag; in >> name >> etag;)
            if (name.find(ref) != std::string::npos)
            {
                std::string card = phone(book, "get " + name);
                ASSERT_NE(card.find(from), std::string::npos) << card;
                for (size_t at = card.find(from); at != std::string::npos; at = card.find(from, at + to.size()))
                    card.replace(at, from.size(), to);
                phone(book, "put " + name, card);
                return;
            }
        FAIL() << "no card of " << ref;
    }
    // Stores `name` as a new address under the next free number, as the
    // form's "speichern" does.
    wxString storeNew(const wxString& name)
    {
        aqAddress a;
        a[COL_NAME] = name;
        EXPECT_TRUE(file()->takeNumber(a[COL_REF]));
        file()->model().store(aqAdrModel::npos, a, false, file()->refState());
        return a[COL_REF];
    }

    static std::string serverDir;
    static rzsync::Server* server;
    aqFrame* frame = nullptr;
    wxString addr;
};
std::string SyncUiTest::serverDir;
rzsync::Server* SyncUiTest::server = nullptr;

// The status bar and the record name the addresses a sync took: person,
// else firm, else the number of one that is gone; three names at most in
// the status bar; only what happened; a sync that changed nothing keeps the
// last one that did.
TEST_F(SyncUiTest, StatusBarSaysWhoTheSyncTook)
{
    start(3);
    aqAdrModel& m = file()->model();
    aqAddress firm;
    firm[COL_REF] = L"ARN0000000010";
    firm[COL_FIRMA] = L"B\u00e4ckerei Ott";
    m.store(aqAdrModel::npos, firm, false, file()->refState());
    aqAddress twoLines;
    twoLines[COL_REF] = L"ARN0000000011";
    twoLines[COL_NAME] = L"Berg\nLea";
    m.store(aqAdrModel::npos, twoLines, false, file()->refState());

    const auto report = [](int fetched, std::vector<wxString> fetchedRefs, int sent, std::vector<wxString> sentRefs,
                           int deleted = 0, int conflicts = 0) {
        aqSyncReport r;
        r.ok = true;
        r.fetched = fetched;
        r.fetchedRefs = std::move(fetchedRefs);
        r.sent = sent;
        r.sentRefs = std::move(sentRefs);
        r.deleted = deleted;
        r.conflicts = conflicts;
        return r;
    };
    const struct
    {
        aqSyncReport r;
        const wchar_t* status;
    } cases[] = {
        {report(2, {L"ARN0000000002", L"ARN0000000003"}, 0, {}),
         L"Abgleich 14:32: 2 geholt (Erika Schmidt, J\u00fcrgen Name3)"},
        {report(0, {}, 5, {L"ARN0000000001", L"ARN0000000010", L"ARN0000000011", L"ARN0000000002", L"ARN0000000003"}),
         L"Abgleich 14:32: 5 gesendet (Hans M\u00fcller, B\u00e4ckerei Ott, Berg Lea und 2 weitere)"},
        {report(1, {L"ARN0000000099"}, 1, {L"ARN0000000001", L"ARN0000000001"}, 1, 2),
         L"Abgleich 14:32: 1 geholt (ARN0000000099), 1 gesendet (Hans M\u00fcller), 1 gel\u00f6scht, 2 Konflikte"},
        {report(0, {}, 0, {}, 1), L"Abgleich 14:32: 1 gel\u00f6scht"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        EXPECT_TRUE(aqSyncChangedSomething(c.r));
        EXPECT_EQ(aqSyncStatusDone(c.r, aqSyncWhoOf(c.r, m), L"14:32"), c.status);
    }
    const aqSyncWho who = aqSyncWhoOf(cases[2].r, m);
    EXPECT_EQ(who.fetched.full, std::vector<wxString>{L"ARN0000000099"});
    EXPECT_EQ(who.sent.full, std::vector<wxString>{L"Hans M\u00fcller (ARN0000000001)"});

    aqSyncReport quiet;
    quiet.ok = true;
    EXPECT_FALSE(aqSyncChangedSomething(quiet));
    aqSyncReport failed = cases[0].r;
    failed.ok = false;
    EXPECT_FALSE(aqSyncChangedSomething(failed));
    EXPECT_EQ(aqSyncStatusQuiet(cases[0].status, L"14:47"),
              L"Abgleich 14:32: 2 geholt (Erika Schmidt, J\u00fcrgen Name3); zuletzt gepr\u00fcft 14:47");
    EXPECT_EQ(aqSyncStatusQuiet(wxString(), L"14:47"), L"Abgleich 14:47: keine \u00c4nderung");
}

TEST_F(SyncUiTest, MenuItemsFollowTheVCardItems)
{
    start();
    wxMenu* datei = frame->GetMenuBar()->GetMenu(0);
    int at = datei->FindItem(L"vCard e&xportieren...");
    ASSERT_NE(at, wxNOT_FOUND);
    const wxMenuItemList& items = datei->GetMenuItems();
    size_t i = 0;
    while (i < items.size() && items[i]->GetId() != ID_VCARDEXPORT)
        ++i;
    ASSERT_LT(i + 4, items.size());
    EXPECT_EQ(items[i + 1]->GetId(), ID_DAVSERVER);
    EXPECT_EQ(items[i + 1]->GetItemLabel(), L"Adressbuch-&Server...");
    EXPECT_EQ(items[i + 2]->GetId(), ID_SYNC);
    EXPECT_EQ(items[i + 2]->GetItemLabel(), L"&Abgleichen");
    EXPECT_EQ(items[i + 3]->GetId(), ID_SYNCLOG);
    EXPECT_EQ(items[i + 3]->GetItemLabel(), L"Abgleich-&Protokoll...");
    EXPECT_TRUE(items[i + 4]->IsSeparator());
    // No server yet: nothing to sync with.
    EXPECT_FALSE(syncEnabled());
}

TEST_F(SyncUiTest, DialogFindsTheBookAndOkStoresItWithoutThePassword)
{
    start();
    const std::string book = newBook("dialog");
    // Abbrechen keeps everything as it was, even after a check.
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(root(), "alice", "pw-alice", true, wxID_CANCEL));
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString());
    EXPECT_FALSE(syncEnabled());

    // A wrong password is said in the dialog.
    wxString failed;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(root(), "alice", "falsch", true, wxID_CANCEL)
                      .inspect([&](aqDavDia* d) { failed = d->status->GetLabel(); }));
    EXPECT_EQ(failed, L"Benutzer oder Passwort ist falsch.");

    std::vector<wxString> offered;
    int selected = -1;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(root(), "alice", "pw-alice", true).inspect([&](aqDavDia* d) {
                      for (unsigned n = 0; n < d->book->GetCount(); ++n)
                          offered.push_back(d->book->GetString(n));
                      selected = d->book->GetSelection();
                  }));
    EXPECT_NE(std::find(offered.begin(), offered.end(), wxString(L"Telefon")), offered.end());
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(aqF->conf->aqReadDav("dav_url").StartsWith(wxString::FromUTF8(root() + "/alice/")));
    EXPECT_EQ(aqF->conf->aqReadDav("dav_user"), L"alice");
    EXPECT_TRUE(syncEnabled());

    // The settings on disk hold no password.
    rzDestroyFrame(frame);
    frame = nullptr;
    dropContext();
    const std::string settings = readBytes(home.path() + "/.Rurezada");
    EXPECT_NE(settings.find("dav_user=alice"), std::string::npos);
    EXPECT_EQ(settings.find("pw-alice"), std::string::npos);
}

TEST_F(SyncUiTest, SyncFromTheMenuShowsTheNewRows)
{
    start();
    const std::string book = newBook("menu");
    rzsync::run("printf 'BEGIN:VCARD\\r\\nVERSION:3.0\\r\\nUID:t1\\r\\nFN:Vera Vogel\\r\\nN:Vogel;Vera;;;\\r\\n"
                "END:VCARD\\r\\n' | " + rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book +
                " alice pw-alice put t1.vcf");
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER), wxExpectModal<aqDavDia>(book, "alice", "pw-alice", false));
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString::FromUTF8(book));

    wxString message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 1 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    aqList* list = frame->panel->listPanel->list;
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(2, 0), L"ARN0000000003");
    EXPECT_EQ(list->model().text(2, COL_NAME), L"Vogel");
    // The form offers the next free number.
    EXPECT_EQ(wxDynamicCast(frame->FindWindow(ID_REFNR), wxTextCtrl)->GetValue(), L"ARN0000000004");
}

// Where no secret store answers (here: no session bus), the first sync of a
// run asks for the password and keeps it in memory for the run; a wrong one
// is forgotten and asked again; Abbrechen at the prompt syncs nothing. The
// password is in no file the program writes.
TEST_F(SyncUiTest, PasswordIsAskedOncePerRunWhereNoSecretStoreAnswers)
{
    start();
    const std::string book = newBook("prompt");
    useServer(book);
    const std::string before = readBytes(addr);
    const wxString asks = L"Passwort für alice bei " + wxString::FromUTF8(root()) + L":";
    // A wrong password is offered to be typed again right there, with the
    // reason above the question.
    const wxString again = L"Benutzer oder Passwort ist falsch.\n" + asks;
    struct Step
    {
        const char* what;
        bool asked;
        int button;
        const char* typed;
        const char* retyped;      // typed when asked again right there (none: not asked)
        int retypeButton;
        const wchar_t* message;   // none: the sync ends without one
        size_t cards;             // on the server afterwards
    } steps[] = {
        {"Abbrechen at the prompt", true, wxID_CANCEL, "pw-alice", nullptr, 0, nullptr, 0},
        {"a wrong password, then Abbrechen when asked again", true, wxID_OK, "falsch-7q", "", wxID_CANCEL, nullptr,
         0},
        {"asked again after the wrong one, wrong again, then the right one", true, wxID_OK, "falsch-7q", "pw-alice",
         wxID_OK, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte", 2},
        {"not asked again in the same run", false, wxID_OK, "", nullptr, 0,
         L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte", 2},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        wxString asked, askedAgain, message;
        if (!s.asked)
        {
            wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
        }
        else if (!s.retyped)
        {
            wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, s.typed, s.button));
        }
        else if (!s.message)
        {
            wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, s.typed, s.button),
                          PasswordAnswer(&askedAgain, s.retyped, s.retypeButton));
        }
        else
        {
            wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, s.typed, s.button),
                          PasswordAnswer(&askedAgain, s.retyped, s.retypeButton), MessageText(&message));
        }
        if (s.asked)
        {
            EXPECT_EQ(asked, asks);
        }
        if (s.retyped)
        {
            EXPECT_EQ(askedAgain, again);
        }
        EXPECT_EQ(message, s.message ? s.message : L"");
        EXPECT_EQ(rzsync::cardsIn(serverDir, "prompt"), s.cards);
        if (!s.cards)
        {
            EXPECT_EQ(readBytes(addr), before);
            EXPECT_FALSE(wxFileExists(statePath()));
        }
    }

    rzDestroyFrame(frame);
    frame = nullptr;
    dropContext();
    wxArrayString written = filesBelow(home.path());
    WX_APPEND_ARRAY(written, filesBelow(dir.path()));
    for (const wxString& must : {home.file(".Rurezada"), addr, statePath()})
        EXPECT_NE(written.Index(must), wxNOT_FOUND) << must;
    for (const wxString& f : written)
        for (const char* secret : {"pw-alice", "falsch-7q"})
            EXPECT_EQ(readBytes(f).find(secret), std::string::npos) << secret << " in " << f;
}

// The password kept in memory for the run (no secret store answers) keeps
// the process from being dumped or read by another process until it is
// forgotten.
TEST_F(SyncUiTest, PasswordKeptForTheRunIsNotDumped)
{
    ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    start();
    useServer(newBook("kept"));
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    aqSyncForgetPassword();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}

// A sync that would delete many addresses asks first, through the window:
// Abbrechen changes nothing, "Wieder senden" sends the missing ones to the
// server again, "Löschen" deletes them here. A damaged state file is put to
// the user as well: Nein changes nothing, Ja starts over without a loss.
TEST_F(SyncUiTest, ManyDeletionsAndADamagedStateAreAskedFirst)
{
    start(8);
    rzsync::Scripted srv;
    ASSERT_TRUE(srv.start());
    useServer(srv.book);
    auto cards = [&] {
        std::vector<std::string> names;
        std::istringstream in(srv.ctl("list"));
        for (std::string name, etag; in >> name >> etag;)
            names.push_back(name);
        return names;
    };
    wxString asked, question, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 8 gesendet, 0 gelöscht, 0 Konflikte");
    aqList* list = frame->panel->listPanel->list;

    srv.ctl("wipe");
    const std::string before = readBytes(addr), state = readBytes(statePath());
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MassAnswer(&question, wxID_CANCEL));
    EXPECT_EQ(question, L"Der Abgleich würde 8 von 8 Adressen hier löschen, weil sie auf dem Server fehlen.");
    EXPECT_EQ(list->GetItemCount(), 8);
    EXPECT_EQ(readBytes(addr), before);
    EXPECT_EQ(readBytes(statePath()), state);
    EXPECT_TRUE(cards().empty());

    question.clear();
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MassAnswer(&question, wxID_NO), MessageText(&message));
    EXPECT_EQ(question, L"Der Abgleich würde 8 von 8 Adressen hier löschen, weil sie auf dem Server fehlen.");
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 8 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(list->GetItemCount(), 8);
    EXPECT_EQ(cards().size(), 8u);

    for (size_t i = 0; i < 6; ++i)
        srv.ctl("delete " + cards().front());
    question.clear();
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MassAnswer(&question, wxID_YES), MessageText(&message));
    EXPECT_EQ(question, L"Der Abgleich würde 6 von 8 Adressen hier löschen, weil sie auf dem Server fehlen.");
    // The deleted addresses are named, a few of them.
    EXPECT_TRUE(message.StartsWith(L"Abgleich beendet: 0 geholt, 0 gesendet, 6 gelöscht, 0 Konflikte\n"
                                   L"Hier gelöscht: "))
        << message;
    EXPECT_TRUE(message.EndsWith(L" und 3 weitere.")) << message;
    EXPECT_EQ(message.Freq(';'), 2) << message;
    EXPECT_EQ(list->GetItemCount(), 2);

    writeFile(".addr.csv.rz-sync", "kaputt");
    ASSERT_EQ(readBytes(statePath()), "kaputt");
    const std::string kept = readBytes(addr);
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&question, wxID_NO));
    EXPECT_TRUE(question.StartsWith(L"Abgleich fehlgeschlagen: Der Abgleich-Stand " + statePath() +
                                    L" ist beschädigt.\n\nNeu beginnen? Dabei wird nichts gelöscht"))
        << question;
    EXPECT_EQ(readBytes(statePath()), "kaputt");
    EXPECT_EQ(readBytes(addr), kept);
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&question, wxID_YES), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(cards().size(), 2u);
}

// A connection the program refuses on its own is put to the user: Nein keeps
// the setting unset and the files as they were; Ja keeps the answer in the
// settings and the sync runs; the next sync asks nothing.
TEST_F(SyncUiTest, RefusedConnectionIsPutToTheUserOnce)
{
    // HTTPS with a certificate the system does not trust.
    rzsync::TlsServer secure;
    ASSERT_TRUE(secure.start());
    const std::string &secureBook = secure.book, &tls = secure.folder, &print = secure.print;
    // Plain HTTP to a name that the program does not take for a loopback
    // address, while libcurl itself sends every *.localhost name to the
    // loopback interface: the Radicale on 127.0.0.1 answers.
    newBook("plain");
    const std::string plainBook = "http://kontakte.localhost:" + std::to_string(server->port) + "/alice/plain/";

    struct Case
    {
        const char* what;
        std::string book, folder, name;   // the address book, its server's folder and its name there
        wxString question;
        wxString setting, kept;
    } cases[] = {
        {"untrusted certificate", secureBook, tls, "tls",
         L"Abgleich fehlgeschlagen: Dem Zertifikat des Servers wird nicht vertraut (SHA-256-Fingerabdruck " +
             wxString::FromUTF8(print) + L").\n\nDieses Zertifikat annehmen?",
         "dav_cert", wxString::FromUTF8("127.0.0.1:" + std::to_string(secure.server.port) + " " + print)},
        {"plain HTTP to a host that is not loopback", plainBook, serverDir, "plain",
         L"Abgleich fehlgeschlagen: Die Verbindung zu kontakte.localhost wäre unverschlüsselt und ist nicht "
         L"bestätigt.\n\nTrotzdem unverschlüsselt verbinden?",
         "dav_plain", "kontakte.localhost"},
    };
    start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        useServer(c.book);
        const std::string before = readBytes(addr), stateBefore = readBytes(statePath());
        wxString asked, question, message;
        wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&question, wxID_NO));
        EXPECT_EQ(question, c.question);
        EXPECT_EQ(aqF->conf->aqReadDav(c.setting), wxString());
        EXPECT_EQ(readBytes(addr), before);
        EXPECT_EQ(readBytes(statePath()), stateBefore);
        EXPECT_EQ(rzsync::cardsIn(c.folder, c.name), 0u);

        wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&question, wxID_YES), MessageText(&message));
        EXPECT_EQ(question, c.question);
        EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
        EXPECT_EQ(aqF->conf->aqReadDav(c.setting), c.kept);
        EXPECT_NE(readBytes(home.file(".Rurezada")).find((c.setting + "=" + c.kept).utf8_string()),
                  std::string::npos);
        EXPECT_EQ(rzsync::cardsIn(c.folder, c.name), 2u);

        wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
        EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
    }
}

// The accepted certificates are kept per host and port. The single
// fingerprint an earlier version kept becomes the pin of the server set then,
// and nobody is asked again; OK in the dialog keeps the pin of the server it
// keeps and drops those of others.
TEST_F(SyncUiTest, PinsAreKeptForTheirServer)
{
    rzsync::TlsServer secure;
    ASSERT_TRUE(secure.start());
    const std::string at = "127.0.0.1:" + std::to_string(secure.server.port);
    start();
    useServer(secure.book);
    aqF->conf->aqWriteDav("dav_cert", wxString::FromUTF8(secure.print));
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(aqF->conf->aqReadDav("dav_cert"), wxString::FromUTF8(at + " " + secure.print));

    aqF->conf->aqWriteDav("dav_cert", wxString::FromUTF8("nas.example:443 AA:BB;" + at + " " + secure.print));
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER), wxExpectModal<aqDavDia>(secure.book, "alice", "pw-alice", true));
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString::FromUTF8(secure.book));
    EXPECT_EQ(aqF->conf->aqReadDav("dav_cert"), wxString::FromUTF8(at + " " + secure.print));
}

// A discovery answer on the server typed that names an address book home
// on another server (another port: another origin) offers that book only
// once the user has confirmed the other server by its name. Until then no
// login goes there, and OK keeps the typed address with the password; once
// confirmed, the login goes there and the password is kept for it.
TEST_F(SyncUiTest, ABookOnAnotherServerOnlyOnceConfirmed)
{
    const std::string folder = rzsync::makeTempDir();
    rzsync::Hostile hostile;
    ASSERT_TRUE(hostile.start(folder, server->port));
    start();
    const std::string typed = hostile.url("/home-elsewhere/");
    const std::string other = "127.0.0.1:" + std::to_string(hostile.other);
    const std::string there = "http://" + other + "/home/book/";
    const wxString question = wxString::FromUTF8("Das Adressbuch liegt auf einem anderen Server: " + other +
                                                 ". Dort anmelden?");
    std::string password;
    wxString asked, status;
    std::vector<wxString> offered;
    auto look = [&](aqDavDia* d) {
        status = d->status->GetLabel();
        offered.clear();
        for (unsigned n = 0; n < d->book->GetCount(); ++n)
            offered.push_back(d->book->GetString(n));
    };

    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER), wxExpectModal<aqDavDia>(typed, "alice", "pw-alice", true).inspect(look),
                  MessageText(&asked, wxID_NO));
    EXPECT_EQ(asked, question);
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(status, wxString::FromUTF8("Das Adressbuch liegt auf einem anderen Server: " + other + "."));
    EXPECT_EQ(hostile.seen(), "");
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString::FromUTF8(typed));
    EXPECT_TRUE(aqSyncKnownPassword(aqSecretServer(typed), "alice", password));
    EXPECT_EQ(password, "pw-alice");
    EXPECT_FALSE(aqSyncKnownPassword(aqSecretServer(there), "alice", password));

    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER), wxExpectModal<aqDavDia>(typed, "alice", "pw-alice", true).inspect(look),
                  MessageText(&asked, wxID_YES));
    EXPECT_EQ(asked, question);
    EXPECT_EQ(offered, std::vector<wxString>{L"Elsewhere"});
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString::FromUTF8(there));
    EXPECT_NE(hostile.seen(), "");
    EXPECT_TRUE(aqSyncKnownPassword(aqSecretServer(there), "alice", password));
    EXPECT_EQ(password, "pw-alice");
    hostile.stop();
    wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE);
}

// A certificate made out for another host is said as such, in the dialog
// and by a sync, and nothing is offered to pin (the program used to ask
// about an empty fingerprint, pin nothing over the pin it had, ask three
// times and give up without a word).
TEST_F(SyncUiTest, CertificateForAnotherHostIsSaidAndNotOffered)
{
    const std::string folder = rzsync::makeTempDir();
    ASSERT_FALSE(rzsync::makeCertificate(folder, "nas", "DNS:nas.example", true).empty());
    rzsync::Hostile nas;
    ASSERT_TRUE(nas.start(folder, server->port, folder + "/nas.pem", folder + "/nas.key"));
    const std::string book = nas.tlsUrl("/alice/nas/");
    const wxString said = L"Das Zertifikat gilt für nas.example, nicht für 127.0.0.1.";
    start();
    const wxString earlier = "127.0.0.1:1 AA:BB";
    aqF->conf->aqWriteDav("dav_cert", earlier);

    wxString status;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(book, "alice", "pw-alice", true, wxID_CANCEL)
                      .inspect([&](aqDavDia* d) { status = d->status->GetLabel(); }));
    EXPECT_EQ(status, said);

    useServer(book);
    aqF->conf->aqWriteDav("dav_cert", earlier);
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich fehlgeschlagen: " + said);
    EXPECT_EQ(aqF->conf->aqReadDav("dav_cert"), earlier);
    nas.stop();
    wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE);
}

// Cancel in the progress dialog stops the sync after the request under way:
// the address file and the state stay consistent, and the next sync sends
// the rest without a duplicate.
TEST_F(SyncUiTest, CancelInTheProgressDialogThenTheNextSyncFinishes)
{
    const size_t count = 300;
    start(count);
    const std::string book = newBook("cancel");
    useServer(book);
    CancelOnceShown cancel(stepsDone(20));
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    cancel.Stop();
    // Not "fehlgeschlagen": how far it came, and that the rest follows.
    const wxString cut = L"Abgleich abgebrochen: ", upTo = L" von 300 gesendet; der Rest folgt beim nächsten Abgleich.";
    ASSERT_TRUE(message.StartsWith(cut) && message.EndsWith(upTo)) << message;
    unsigned long said = 0;
    EXPECT_TRUE(message.Mid(cut.size(), message.size() - cut.size() - upTo.size()).ToULong(&said)) << message;
    unsigned long steps = 0;
    ASSERT_TRUE(cancel.seen.EndsWith(L" von 300 Schritten") && cancel.seen.BeforeFirst(' ').ToULong(&steps))
        << cancel.seen;

    // Part of the addresses went; the address file holds the list as shown;
    // every tie in the state is to a card on the server and an address of
    // the list, and only the request the cancel cut off may have left a card
    // untied.
    const size_t sent = rzsync::cardsIn(serverDir, "cancel");
    EXPECT_GE(sent, steps);
    EXPECT_LT(sent, count);
    // The number said is what went, but for the request the cancel cut off.
    EXPECT_LE(said, sent);
    EXPECT_GE(said + 1, sent);
    const aqAdrModel& list = frame->panel->listPanel->list->model();
    ASSERT_EQ(list.size(), count);
    aqFile reread;
    reread.setFile(addr);
    ASSERT_TRUE(reread.readCSVFile(nullptr).ok());
    EXPECT_EQ(hashes(reread.model()), hashes(list));
    aqSyncState state;
    ASSERT_TRUE(aqSyncLoadState(statePath(), state));
    EXPECT_EQ(state.book, book);
    std::set<wxString> refs;
    for (const aqSyncEntry& e : state.entries)
    {
        EXPECT_TRUE(wxFileExists(wxString::FromUTF8(serverDir + "/storage/collection-root" + e.href))) << e.href;
        EXPECT_NE(list.findNumber(file()->refValue(e.ref)), aqAdrModel::npos) << e.ref;
        EXPECT_TRUE(refs.insert(e.ref).second) << e.ref;
    }
    EXPECT_GE(state.entries.size(), steps);
    EXPECT_LE(state.entries.size(), sent);
    EXPECT_GE(state.entries.size() + 1, sent);

    // The next sync sends the rest, and only the rest.
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
    const wxString head = L"Abgleich beendet: 0 geholt, ", tail = L" gesendet, 0 gelöscht, 0 Konflikte";
    ASSERT_TRUE(message.StartsWith(head) && message.EndsWith(tail)) << message;
    unsigned long rest = 0;
    ASSERT_TRUE(message.Mid(head.size(), message.size() - head.size() - tail.size()).ToULong(&rest)) << message;
    EXPECT_GT(rest, 0u);
    EXPECT_LE(rest, count - sent);

    // Both sides hold the same addresses, each once.
    int dumped = 1;
    const std::string all = rzsync::run(rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book +
                                            " alice pw-alice dump", &dumped);
    ASSERT_EQ(dumped, 0);
    const aqVCardResult cards = aqVCardRead(all.data(), all.size());
    std::multiset<std::uint64_t> remote;
    for (const aqAddress& a : cards.addresses)
        remote.insert(aqSyncHash(a));
    EXPECT_EQ(cards.addresses.size(), count);
    EXPECT_EQ(remote, hashes(list));
    EXPECT_EQ(list.size(), count);
    EXPECT_EQ(std::set<std::uint64_t>(remote.begin(), remote.end()).size(), count) << "duplicates";

    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
}

// "Verbindung prüfen" against a server that does not answer: the server is
// asked off the event loop, and the progress dialog's Abbrechen ends the
// check at once instead of at the time-out.
TEST_F(SyncUiTest, CheckOfAServerThatDoesNotAnswerCanBeCancelled)
{
    start();
    newBook("still");
    fault("delay PROPFIND 1 120");
    CancelOnceShown cancel([](const wxString& message) { return message == L"Verbindung wird geprüft …"; });
    wxString status;
    unsigned offered = 99;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>("http://127.0.0.1:" + std::to_string(server->proxy) + "/alice/still/",
                                          "alice", "pw-alice", true, wxID_CANCEL)
                      .inspect([&](aqDavDia* d) {
                          status = d->status->GetLabel();
                          offered = d->book->GetCount();
                      }));
    cancel.Stop();
    fault("clear");
    EXPECT_EQ(cancel.seen, L"Verbindung wird geprüft …");
    EXPECT_EQ(status, L"Abgebrochen.");
    EXPECT_EQ(offered, 0u);
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString());
}

// The program asked to end while it syncs (SIGTERM, as when the desktop
// logs out): the sync stops after the request under way, the window closes
// with the list saved, and the next sync finishes the rest without a
// duplicate.
TEST_F(SyncUiTest, SigtermDuringASyncEndsTheRunAndTheNextSyncFinishes)
{
    const size_t count = 300;
    start(count);
    const std::string book = newBook("ende");
    useServer(book);
    aqEndInstall(wxTheApp);
    CancelOnceShown term(stepsDone(20), [](wxGenericProgressDialog*) { std::raise(SIGTERM); });
    wxString asked, message;
    wxWeakRef<aqFrame> ref(frame);
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    term.Stop();
    EXPECT_FALSE(term.seen.empty());
    EXPECT_TRUE(message.StartsWith(L"Abgleich abgebrochen: ") &&
                message.EndsWith(L" von 300 gesendet; der Rest folgt beim nächsten Abgleich."))
        << message;
    EXPECT_TRUE(rzWaitFor([&] { return !ref; })) << "the main window was not closed";
    frame = ref;
    aqEndUninstall(wxTheApp);
    const size_t sent = rzsync::cardsIn(serverDir, "ende");
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, count);

    // The next start: the list as saved, and a sync that sends the rest.
    ASSERT_EQ(frame, nullptr);
    frame = aqOpenMainWindow(false, true);
    ASSERT_EQ(frame->panel->listPanel->list->model().size(), count);
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
    EXPECT_TRUE(message.StartsWith(L"Abgleich beendet: 0 geholt, ")) << message;
    EXPECT_EQ(rzsync::cardsIn(serverDir, "ende"), count);
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 0 gesendet, 0 gelöscht, 0 Konflikte");
}

// A sync in the background while the user works: the user's changes made
// after the sync read the addresses are not overwritten by it, nor are the
// phone's changes to the same addresses dropped, nothing is lost or doubled,
// everything reaches the server at the next sync, and the selection stays
// on its address.
TEST_F(SyncUiTest, BackgroundSyncLeavesWhatTheUserDoesMeanwhileAlone)
{
    start(8);
    const std::string book = newBook("busy");
    useServer(book);
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    ASSERT_EQ(message, L"Abgleich beendet: 0 geholt, 8 gesendet, 0 gelöscht, 0 Konflikte");
    // On the phone: a new card, and addresses 3 and 4 changed.
    phone(book, "put t1.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:t1\r\nFN:Vera Vogel\r\nN:Vogel;Vera;;;\r\nEND:VCARD\r\n");
    phoneEdits(book, "ARN0000000003", "Name3", "Telefon3");
    phoneEdits(book, "ARN0000000004", "Name4", "Telefon4");

    aqList* list = frame->panel->listPanel->list;
    aqAdrModel& m = file()->model();
    list->Select(rowOf("ARN0000000006"));
    aqSyncAuto& bg = background();
    bool threeFetched = false, fourFetched = false;
    // No dialog at all from here on (any would fail the test).
    {
        ASSERT_TRUE(bg.start());
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), L"Abgleich läuft…");
        EXPECT_FALSE(syncEnabled()) << "\"Abgleichen\" while one runs";
        // Once the sync has read the addresses, the user changes address 3,
        // deletes 4, stores a new one, deletes 5 and takes that back.
        ASSERT_TRUE(rzWaitFor([&] { return bg.operations() >= 1; }, 60));
        // The sync may already have brought the phone's changes here; the
        // user's changes are then plain later ones, and win on both sides.
        threeFetched = m.text(m.findNumber(3), COL_NAME) == L"Telefon3";
        fourFetched = m.text(m.findNumber(4), COL_NAME) == L"Telefon4";
        aqAddress three = m.address(m.findNumber(3));
        three[COL_NAME] = L"Hier3";
        m.store(m.findNumber(3), three, false, file()->refState());
        m.remove({m.findNumber(4)});
        storeNew(L"Neu");
        m.remove({m.findNumber(5)});
        ASSERT_TRUE(frame->undo->undo(file()->prefixLen()));
        ASSERT_TRUE(backgroundEnded());
    }
    ASSERT_EQ(bg.state(), aqSyncAuto::Idle);
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith(L"Abgleich ")) << bg.statusText();
    // Only what happened, with names: nothing was sent.
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).Contains(L" geholt (")) << bg.statusText();
    EXPECT_FALSE(frame->GetStatusBar()->GetStatusText(0).Contains(L"gesendet")) << bg.statusText();
    EXPECT_EQ(m.text(m.findNumber(3), COL_NAME), L"Hier3");
    EXPECT_EQ(m.findNumber(4), aqAdrModel::npos);
    ASSERT_NE(m.findNumber(5), aqAdrModel::npos);
    EXPECT_EQ(m.text(m.findNumber(5), COL_NAME), L"Name5");
    EXPECT_EQ(m.size(), 9u);   // 8, less 4, with "Neu" and the phone's Vera Vogel
    const long selected = list->GetFirstSelected();
    ASSERT_NE(selected, -1);
    EXPECT_EQ(list->GetItemText(selected, COL_REF), L"ARN0000000006");
    EXPECT_EQ(list->GetNextSelected(selected), -1);

    // The next sync sends what the user did; both sides hold the same.
    ASSERT_TRUE(bg.start());
    ASSERT_TRUE(backgroundEnded());
    const std::string all = phone(book, "dump");
    const aqVCardResult cards = aqVCardRead(all.data(), all.size());
    std::multiset<std::uint64_t> remote;
    for (const aqAddress& a : cards.addresses)
        remote.insert(aqSyncHash(a));
    EXPECT_EQ(remote, hashes(m));
    // What the phone changed meanwhile is not lost: address 4, deleted here
    // while the phone changed it, is back on both sides with the phone's
    // name, and the phone's name for 3 is a conflict copy beside "Hier3".
    if (fourFetched)
    {
        EXPECT_EQ(m.findNumber(4), aqAdrModel::npos);
        EXPECT_EQ(all.find("Telefon4"), std::string::npos);
    }
    else
    {
        ASSERT_NE(m.findNumber(4), aqAdrModel::npos);
        EXPECT_EQ(m.text(m.findNumber(4), COL_NAME), L"Telefon4");
        EXPECT_NE(all.find("Telefon4"), std::string::npos);
    }
    EXPECT_EQ(all.find("Telefon3") != std::string::npos, !threeFetched);
    EXPECT_NE(all.find("Hier3"), std::string::npos);
    EXPECT_NE(all.find("Neu"), std::string::npos);
    // Saved as shown.
    aqFile reread;
    reread.setFile(addr);
    ASSERT_TRUE(reread.readCSVFile(nullptr).ok());
    EXPECT_EQ(hashes(reread.model()), hashes(m));
}

// The sync's thread writes its copy of the addresses while the user stores
// and saves: the file ends with what the user saved, not the older copy.
TEST_F(SyncUiTest, ASaveWhileTheSyncWritesTheFileIsKept)
{
    start(3);
    aqSyncModel sync(*file());
    std::string bytes;
    wxString target;
    ASSERT_TRUE(sync.commitBytes(bytes, target));
    const wxString ref = storeNew(L"Gespeichert");
    ASSERT_TRUE(file()->saveCSVFile(nullptr).ok());
    ASSERT_TRUE(aqSyncModel::writeFile(bytes, target));   // the older copy comes last
    sync.committed(true);
    aqFile reread;
    reread.setFile(addr);
    ASSERT_TRUE(reread.readCSVFile(nullptr).ok());
    EXPECT_EQ(hashes(reread.model()), hashes(file()->model()));
    EXPECT_NE(reread.model().findNumber(4), aqAdrModel::npos) << ref;
    EXPECT_FALSE(file()->model().isChanged());
}

// With the interval set, a change here starts a sync a while after the last
// change: a burst of 20 stores makes one sync, which sends all of them; the
// interval's timer syncs on its own.
TEST_F(SyncUiTest, BurstOfChangesMakesOneSync)
{
    start();
    const std::string book = newBook("burst");
    useServer(book);
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    ASSERT_EQ(rzsync::cardsIn(serverDir, "burst"), 2u);
    aqF->conf->aqWriteDav("dav_auto_minutes", "15");
    aqSyncAuto& bg = background();
    bg.readSettings();
    bg.setSettle(5000);
    const int before = bg.started();
    for (int i = 0; i < 20; ++i)
    {
        storeNew(wxString::Format(L"Eilig%d", i));
        wxTheApp->Yield(true);
    }
    ASSERT_TRUE(rzWaitFor([&] { return bg.started() > before && bg.state() == aqSyncAuto::Idle; }, 120));
    EXPECT_EQ(bg.started(), before + 1);
    EXPECT_EQ(rzsync::cardsIn(serverDir, "burst"), 22u);
    // Who went out, a few by name.
    const wxString changed = bg.statusText();
    EXPECT_TRUE(changed.StartsWith(L"Abgleich ") && changed.Contains(L": 20 gesendet (Eilig") &&
                changed.EndsWith(L" und 17 weitere)"))
        << changed;
    EXPECT_TRUE(bg.lastMessage().StartsWith(L"Abgleich beendet: 0 geholt, 20 gesendet")) << bg.lastMessage();
    // A click on the status bar shows the full message.
    wxString shown;
    wxTEST_DIALOG(
        {
            wxMouseEvent click(wxEVT_LEFT_UP);
            click.SetEventObject(frame->GetStatusBar());
            frame->GetStatusBar()->GetEventHandler()->ProcessEvent(click);
            wxTheApp->ProcessPendingEvents();
        },
        MessageText(&shown));
    EXPECT_EQ(shown, bg.lastMessage());

    // The interval, made short here, syncs again and again.
    bg.setInterval(50);
    ASSERT_TRUE(rzWaitFor([&] { return bg.started() >= before + 3 && bg.state() == aqSyncAuto::Idle; }, 120));
    bg.setInterval(0);
    ASSERT_TRUE(backgroundEnded());
    // The syncs that found nothing to do keep the last one that did.
    EXPECT_TRUE(bg.statusText().StartsWith(changed + L"; zuletzt gepr\u00fcft ")) << bg.statusText();
    EXPECT_EQ(bg.statusText().length(), changed.length() + wxString(L"; zuletzt gepr\u00fcft 14:47").length())
        << bg.statusText();
    // The record keeps the sync that sent them, all by name and number, and
    // one line for the quiet syncs after it.
    const std::vector<aqSyncLogEntry> log = aqSyncLogRead(addr);
    ASSERT_GE(log.size(), 3u);
    EXPECT_TRUE(log.back().quiet());
    const aqSyncLogEntry& sent = log[log.size() - 2];
    EXPECT_EQ(sent.sent, 20);
    ASSERT_EQ(sent.sentNames.size(), 20u);
    std::vector<wxString> names = sent.sentNames;
    std::sort(names.begin(), names.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(std::find(names.begin(), names.end(),
                            wxString::Format(L"Eilig%d (ARN%010d)", i, 3 + i)),
                  names.end())
            << i;
}

// What needs the user is never answered in the background: many deletions
// wait, with nothing changed; a certificate is asked once, and unanswered it
// waits; a wrong password is asked for again once, then waits; a server
// that is down only shows in the status bar. Nothing asks twice, however
// often the timer comes; the user's "Abgleichen" asks again.
TEST_F(SyncUiTest, BackgroundSyncAsksOnceAndWaitsForTheUser)
{
    start(8);
    rzsync::Scripted srv;
    ASSERT_TRUE(srv.start());
    useServer(srv.book);
    wxString asked, again, question, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    ASSERT_EQ(message, L"Abgleich beendet: 0 geholt, 8 gesendet, 0 gelöscht, 0 Konflikte");
    aqSyncAuto& bg = background();
    aqList* list = frame->panel->listPanel->list;

    // Many deletions: nothing changes, nobody is asked, and it waits.
    srv.ctl("wipe");
    const std::string before = readBytes(addr), state = readBytes(statePath());
    {
        ASSERT_TRUE(bg.start());
        ASSERT_TRUE(backgroundEnded());
        EXPECT_FALSE(bg.start()) << "started again while a question waits";
    }
    EXPECT_EQ(bg.state(), aqSyncAuto::Waiting);
    EXPECT_TRUE(bg.statusText().EndsWith(L" wartet: viele Adressen würden gelöscht (hier klicken)")) << bg.statusText();
    EXPECT_EQ(bg.lastMessage(), L"Der Abgleich würde 8 von 8 Adressen hier löschen, weil sie auf dem Server fehlen.");
    EXPECT_EQ(list->GetItemCount(), 8);
    EXPECT_EQ(readBytes(addr), before);
    EXPECT_EQ(readBytes(statePath()), state);
    // A click on the status bar puts the question, through "Abgleichen".
    wxTEST_DIALOG(
        {
            wxMouseEvent click(wxEVT_LEFT_UP);
            click.SetEventObject(frame->GetStatusBar());
            frame->GetStatusBar()->GetEventHandler()->ProcessEvent(click);
            wxTheApp->ProcessPendingEvents();
        },
        MassAnswer(&question, wxID_NO), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 8 gesendet, 0 gelöscht, 0 Konflikte");
    EXPECT_EQ(bg.state(), aqSyncAuto::Idle);
    EXPECT_TRUE(bg.statusText().Contains(L": 8 gesendet (") && bg.statusText().EndsWith(L" und 5 weitere)"))
        << bg.statusText();

    // The server is down: the status bar says so, at every try, and nobody
    // is asked.
    srv.server.stop();
    for (int i = 0; i < 2; ++i)
    {
        {
            ASSERT_TRUE(bg.start());
            ASSERT_TRUE(backgroundEnded());
        }
        EXPECT_EQ(bg.state(), aqSyncAuto::Idle);
        EXPECT_TRUE(bg.statusText().StartsWith(L"Abgleich ")) << bg.statusText();
        EXPECT_TRUE(bg.statusText().EndsWith(L" fehlgeschlagen: Der Server ist nicht erreichbar.")) << bg.statusText();
    }

    // A wrong password: asked for, then again once with the reason, then it
    // waits; the address file and the server are as they were.
    const std::string wrong = newBook("falsch");
    useServer(wrong);
    wxTEST_DIALOG(
        {
            ASSERT_FALSE(bg.state() == aqSyncAuto::Running);
            ASSERT_TRUE(bg.start());
            ASSERT_TRUE(backgroundEnded());
        },
        PasswordAnswer(&asked, "falsch-1"), PasswordAnswer(&again, "falsch-2"));
    EXPECT_EQ(asked, L"Passwort für alice bei " + wxString::FromUTF8(root()) + L":");
    EXPECT_EQ(again, L"Benutzer oder Passwort ist falsch.\nPasswort für alice bei " + wxString::FromUTF8(root()) + L":");
    EXPECT_EQ(bg.state(), aqSyncAuto::Waiting);
    EXPECT_TRUE(bg.statusText().EndsWith(L" wartet: das Passwort ist falsch (hier klicken)")) << bg.statusText();
    EXPECT_FALSE(bg.start());
    EXPECT_EQ(rzsync::cardsIn(serverDir, "falsch"), 0u);

    // A certificate the system does not trust: asked once; "Nein" and it
    // waits, with nothing pinned.
    rzsync::TlsServer secure;
    ASSERT_TRUE(secure.start());
    useServer(secure.book);
    bg.readSettings();   // as OK in "Adressbuch-Server..." does
    const std::string kept = readBytes(addr);
    wxTEST_DIALOG(
        {
            ASSERT_TRUE(bg.start());
            ASSERT_TRUE(backgroundEnded());
        },
        PasswordAnswer(&asked, "pw-alice"), MessageText(&question, wxID_NO));
    EXPECT_TRUE(question.EndsWith(L"\n\nDieses Zertifikat annehmen?")) << question;
    EXPECT_EQ(bg.state(), aqSyncAuto::Waiting);
    EXPECT_TRUE(bg.statusText().EndsWith(L" wartet: das Zertifikat ist zu bestätigen (hier klicken)")) << bg.statusText();
    EXPECT_FALSE(bg.start());
    EXPECT_EQ(aqF->conf->aqReadDav("dav_cert"), wxString());
    EXPECT_EQ(readBytes(addr), kept);
    EXPECT_EQ(rzsync::cardsIn(secure.folder, "tls"), 0u);
}

// "beim Beenden" against a server that does not answer: the end waits for
// the sync only up to its bound, and the list is saved. A SIGTERM during a
// background sync ends the program without waiting for the server, the
// list saved.
TEST_F(SyncUiTest, TheEndDoesNotWaitForAServerThatDoesNotAnswer)
{
    start();
    newBook("ende2");
    const std::string book = "http://127.0.0.1:" + std::to_string(server->proxy) + "/alice/ende2/";
    useServer(book);
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    ASSERT_EQ(message, L"Abgleich beendet: 0 geholt, 2 gesendet, 0 gelöscht, 0 Konflikte");
    aqF->conf->aqWriteDav("dav_auto_end", "1");
    const wxString stored = storeNew(L"Zuletzt");
    fault("delay REPORT 1 300");
    frame->endBound = std::chrono::milliseconds(1500);
    wxWeakRef<aqFrame> ref(frame);
    wxStopWatch took;
    rzMenu(frame, wxID_EXIT);
    EXPECT_TRUE(rzWaitFor([&] { return !ref; }, 60)) << "the main window was not closed";
    // Far below the 300 s the server holds the request.
    EXPECT_LT(took.Time(), 60000);
    frame = ref;
    fault("clear");
    EXPECT_NE(readBytes(addr).find("Zuletzt"), std::string::npos);
    const std::vector<aqSyncLogEntry> kept = aqSyncLogRead(addr);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().kind, aqSyncLogEntry::Cancelled);

    // SIGTERM while a background sync waits for the server.
    ASSERT_EQ(frame, nullptr);
    frame = aqOpenMainWindow(false, true);
    aqEndInstall(wxTheApp);
    storeNew(L"Beim Abmelden");
    fault("delay REPORT 1 300");
    ASSERT_TRUE(background().start());
    ref = frame;
    took.Start();
    std::raise(SIGTERM);
    EXPECT_TRUE(rzWaitFor([&] { return !ref; }, 60)) << "the main window was not closed";
    EXPECT_LT(took.Time(), 60000);
    frame = ref;
    aqEndUninstall(wxTheApp);
    fault("clear");
    EXPECT_NE(readBytes(addr).find("Beim Abmelden"), std::string::npos);
}

// "Datei → Abgleich-Protokoll..." lists the syncs of the address file,
// newest first, with the conflict copies by number; the record beside the
// address file holds no password and no field of an address beyond names
// and numbers.
TEST_F(SyncUiTest, ProtocolListsTheSyncsWithTheirConflictCopies)
{
    start(3);
    const std::string book = newBook("protokoll");
    useServer(book);
    wxString asked, message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), PasswordAnswer(&asked, "pw-alice"), MessageText(&message));
    // Address 2 changed on both sides: a conflict copy.
    phoneEdits(book, "ARN0000000002", "Schmidt", "Schmitt");
    aqAdrModel& m = file()->model();
    aqAddress two = m.address(m.findNumber(2));
    two[COL_NAME] = L"Schmied";
    m.store(m.findNumber(2), two, false, file()->refState());
    ASSERT_TRUE(background().start());
    ASSERT_TRUE(backgroundEnded());
    ASSERT_TRUE(background().lastMessage().StartsWith(L"Abgleich beendet: ") &&
                background().lastMessage().Contains(L", 1 Konflikt"))
        << background().lastMessage();

    wxString shown;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNCLOG), LogShown(&shown));
    const wxArrayString lines = wxSplit(shown, '\n');
    ASSERT_GE(lines.size(), 3u) << shown;
    EXPECT_TRUE(lines[0].EndsWith(L"  " + background().lastMessage().BeforeFirst('\n'))) << shown;
    EXPECT_NE(shown.Find(L"\n    Konfliktkopien: Erika Schmitt (ARN0000000004)\n"), wxNOT_FOUND) << shown;
    EXPECT_NE(shown.Find(L"\n    Gesendet: Hans M\u00fcller (ARN0000000001); Erika Schmidt (ARN0000000002); "
                         L"J\u00fcrgen Name3 (ARN0000000003)\n"),
              wxNOT_FOUND)
        << shown;
    EXPECT_NE(shown.Find(L"Abgleich beendet: 0 geholt, 3 gesendet"), wxNOT_FOUND) << shown;
    EXPECT_LT(shown.Find(L"1 Konflikt"), shown.Find(L"3 gesendet")) << "newest first";
    const std::string record = readBytes(aqSyncLogPath(addr));
    for (const char* never : {"pw-alice", "Hauptstr", "10115", "Berlin"})
        EXPECT_EQ(record.find(never), std::string::npos) << never;
}

// "Automatisch abgleichen" in the dialog: all on and every 15 minutes for a
// server set for the first time, kept as the user leaves it, shown so the
// next time; and with "beim Start" the main window syncs on its own when it
// opens, in the background.
TEST_F(SyncUiTest, AutomaticSyncSettingsAndTheSyncAtTheStart)
{
    start();
    const std::string book = newBook("auto");
    struct Seen
    {
        bool start = false, end = false;
        int minutes = -1;
    } first, again;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(book, "alice", "pw-alice", false).inspect([&](aqDavDia* d) {
                      first = {d->autoStart->GetValue(), d->autoEnd->GetValue(), d->autoMinutes->GetValue()};
                      d->autoEnd->SetValue(false);
                      d->autoMinutes->SetValue(0);
                  }));
    EXPECT_TRUE(first.start);
    EXPECT_TRUE(first.end);
    EXPECT_EQ(first.minutes, 15);
    EXPECT_EQ(aqF->conf->aqReadDav("dav_auto_start"), L"1");
    EXPECT_EQ(aqF->conf->aqReadDav("dav_auto_end"), L"0");
    EXPECT_EQ(aqF->conf->aqReadDav("dav_auto_minutes"), L"0");
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(book, "alice", "pw-alice", false, wxID_CANCEL).inspect([&](aqDavDia* d) {
                      again = {d->autoStart->GetValue(), d->autoEnd->GetValue(), d->autoMinutes->GetValue()};
                  }));
    EXPECT_TRUE(again.start);
    EXPECT_FALSE(again.end);
    EXPECT_EQ(again.minutes, 0);
    EXPECT_FALSE(background().atEnd());
    EXPECT_EQ(rzsync::cardsIn(serverDir, "auto"), 0u);

    // The next start of the window: a sync in the background, no dialog
    // (the password was kept for the run by OK).
    rzDestroyFrame(frame);
    frame = aqOpenMainWindow(false, true);
    ASSERT_TRUE(rzWaitFor(
        [&] { return background().started() == 1 && background().state() == aqSyncAuto::Idle; }, 120));
    EXPECT_EQ(rzsync::cardsIn(serverDir, "auto"), 2u);
    const wxString said = background().statusText();
    EXPECT_TRUE(said.EndsWith(L": 2 gesendet (Hans M\u00fcller, Erika Schmidt)") ||
                said.EndsWith(L": 2 gesendet (Erika Schmidt, Hans M\u00fcller)"))
        << said;
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), background().statusText());
}
} // namespace

namespace
{
// The server typed without "http://" is found over HTTPS first, then plain
// HTTP; "Abgleichen: nur Typ [Lieferant]" is kept in the settings, shown
// again, and only the suppliers go to the server.
TEST_F(SyncUiTest, AddressWithoutSchemeAndTheChoiceOfWhatGoes)
{
    start();
    const std::string book = newBook("choice");
    std::vector<std::string> found;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(book.substr(7), "alice", "pw-alice", true).inspect([&](aqDavDia* d) {
                      for (const aqDavBook& b : d->books)
                          found.push_back(b.url);
                      EXPECT_TRUE(d->choiceAll->GetValue());
                      d->choiceType->SetValue(true);
                      d->choiceTypeName->SetValue(L"Lieferant");
                  }));
    EXPECT_EQ(found, std::vector<std::string>{book});
    EXPECT_EQ(aqF->conf->aqReadDav("dav_url"), wxString::FromUTF8(book));
    EXPECT_EQ(aqF->conf->aqReadDav("dav_choice"), L"Typ:Lieferant");
    wxString shown;
    wxTEST_DIALOG(rzMenu(frame, ID_DAVSERVER),
                  wxExpectModal<aqDavDia>(book, "alice", "pw-alice", false, wxID_CANCEL).inspect([&](aqDavDia* d) {
                      EXPECT_TRUE(d->choiceType->GetValue());
                      shown = d->choiceTypeName->GetValue();
                  }));
    EXPECT_EQ(shown, L"Lieferant");
    wxString message;
    wxTEST_DIALOG(rzMenu(frame, ID_SYNC), MessageText(&message));
    EXPECT_EQ(message, L"Abgleich beendet: 0 geholt, 1 gesendet, 0 gelöscht, 0 Konflikte");
    const aqVCardResult cards = [&] {
        const std::string all = phone(book, "dump");
        return aqVCardRead(all.data(), all.size());
    }();
    ASSERT_EQ(cards.addresses.size(), 1u);
    EXPECT_EQ(cards.addresses[0][COL_NAME], L"Schmidt");
}

// The cards of a dump, one text each.
std::vector<std::string> splitCards(const std::string& all)
{
    std::vector<std::string> out;
    const std::string end = "END:VCARD";
    for (size_t from = 0, at; (at = all.find(end, from)) != std::string::npos; from = at + end.size())
        out.push_back(all.substr(all.rfind("BEGIN:VCARD", at), at + end.size() - all.rfind("BEGIN:VCARD", at)));
    return out;
}

// The lines of `card` of property `name` (group aside), sorted.
std::multiset<std::string> linesOf(const std::string& card, const std::string& name)
{
    std::multiset<std::string> out;
    for (const std::string& l : rzcards::contentLines(card))
    {
        const std::string p = rzcards::propertyOf(l);
        if (p == name || (p.size() > name.size() && p.compare(p.size() - name.size() - 1, std::string::npos, "." + name) == 0))
            out.insert(l);
    }
    return out;
}
} // namespace

// The phone's Lea (birthday, nickname, two numbers with their types, a
// photo) and the customer Lea from the spreadsheet are merged into the
// customer's number: the merged address goes out as a patch of the phone's
// card under its UID, the customer's own card is deleted. An undo after
// that sync sends the phone's Lea as her card again; an undo before any
// sync leaves both cards as they were.
TEST_F(SyncUiTest, MergeKeepsThePhonesCard)
{
    const std::string photo = rzcards::folded("PHOTO;ENCODING=b;TYPE=JPEG:" + rzcards::photoBase64(3000));
    const std::string lea = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-lea-1\r\nN:Berg;Lea;;;\r\nFN:Lea Berg\r\n"
                            "NICKNAME:Leo\r\nBDAY:1990-04-12\r\nADR;TYPE=HOME:;;Rheinweg 4;Bonn;;53111;\r\n"
                            "TEL;TYPE=HOME:0228 123456\r\nTEL;TYPE=CELL:0171 9876543\r\n" + photo +
                            "END:VCARD\r\n";
    const struct
    {
        const char* name;
        bool syncBeforeUndo;
    } cases[] = {{"undo after the merge's sync", true}, {"undo before any sync", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(2, c.syncBeforeUndo ? "merge1.csv" : "merge2.csv");
        const std::string book = newBook(std::string("merge") + (c.syncBeforeUndo ? "1" : "2"));
        phone(book, "put lea.vcf", lea);
        aqAdrModel& m = file()->model();
        aqAddress customer;
        customer[COL_TYP] = L"Kunde";
        customer[COL_VORNAME] = L"Lea";
        customer[COL_NAME] = L"Berg";
        customer[COL_ORT] = L"Bonn";
        customer[COL_TELEFON] = L"0228/123456";
        ASSERT_TRUE(file()->takeNumber(customer[COL_REF]));
        m.store(aqAdrModel::npos, customer, false, file()->refState());
        auto sync = [&] {
            aqSyncModel local(*file());
            const aqSyncReport r = aqSyncRun(local, statePath(), rzsync::syncOptions(book));
            EXPECT_TRUE(r.ok) << r.message;
            return r;
        };
        sync();
        ASSERT_EQ(m.size(), 4u);
        // The card of the phone as the server holds it now.
        auto phoneCard = [&]() -> std::string {
            for (const std::string& card : splitCards(phone(book, "dump")))
                if (card.find("PHOTO") != std::string::npos)
                    return card;
            return std::string();
        };
        const std::string before = phoneCard();
        ASSERT_FALSE(before.empty());

        std::vector<size_t> rows;
        for (const aqDupGroup& g : aqFindDuplicates(m))
            if (m.text(g.rows[0], COL_NAME) == L"Berg")
                rows = g.rows;
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(m.text(rows[0], COL_REF), customer[COL_REF]) << "the customer keeps the number";
        std::vector<aqAddress> group;
        for (size_t r : rows)
            group.push_back(m.address(r));
        frame->panel->listPanel->list->mergeRows(rows, aqMergeAddresses(group, aqMergeDefaults(group)));
        ASSERT_EQ(m.size(), 3u);

        if (c.syncBeforeUndo)
        {
            const aqSyncReport r = sync();
            EXPECT_EQ(r.sent, 1);
            EXPECT_EQ(r.deleted, 1);
            const std::vector<std::string> cards = splitCards(phone(book, "dump"));
            ASSERT_EQ(cards.size(), 3u);
            const std::string merged = phoneCard();
            ASSERT_FALSE(merged.empty()) << "the phone's card is kept";
            // Its UID, photo, birthday and nickname as they were; the two
            // numbers keep their types, the customer's spelling taken.
            for (const char* p : {"UID", "PHOTO", "BDAY", "NICKNAME", "ADR"})
                EXPECT_EQ(rzcards::valueOf(merged, p), rzcards::valueOf(before, p)) << p;
            EXPECT_EQ(linesOf(merged, "TEL"),
                      (std::multiset<std::string>{"TEL;TYPE=CELL:0171 9876543", "TEL;TYPE=HOME:0228/123456"}));
            aqAddress back;
            ASSERT_TRUE(aqVCardReadOne(merged, back));
            EXPECT_EQ(back[COL_TELEFON], L"0228/123456");
            EXPECT_EQ(back[COL_MOBIL], L"0171 9876543");
            EXPECT_EQ(m.text(m.findNumber(3), COL_MOBIL), L"0171 9876543");
            EXPECT_EQ(sync().sent, 0) << "both sides hold the same";
        }

        ASSERT_TRUE(frame->undo->undo(file()->prefixLen()));
        ASSERT_EQ(m.size(), 4u);
        sync();
        // The phone's Lea is on the server as her card was: photo, birthday,
        // nickname and both numbers with their types.
        bool found = false;
        for (const std::string& card : splitCards(phone(book, "dump")))
            if (card.find("NICKNAME:Leo") != std::string::npos && card.find("BDAY:1990-04-12") != std::string::npos)
            {
                found = true;
                EXPECT_EQ(rzcards::valueOf(card, "PHOTO"), rzcards::valueOf(before, "PHOTO"));
                EXPECT_EQ(linesOf(card, "TEL"), linesOf(before, "TEL"));
                EXPECT_EQ(linesOf(before, "TEL"),
                          (std::multiset<std::string>{"TEL;TYPE=CELL:0171 9876543", "TEL;TYPE=HOME:0228 123456"}));
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(splitCards(phone(book, "dump")).size(), 4u);
        EXPECT_EQ(sync().sent, 0) << "both sides hold the same";
        rzDestroyFrame(frame);
        frame = nullptr;
        dropContext();
    }
}
