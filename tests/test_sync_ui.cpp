// "Adressbuch-&Server..." and "&Abgleichen" on the real main window, against
// a Radicale the test starts: the dialog answered through wxTEST_DIALOG as a
// user would fill it in, the settings it leaves, and a sync from the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "tests/sync/rzSyncServer.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/sync/aqDavDia.h"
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
class MessageText : public wxExpectModalBase<wxMessageDialog, MessageText>
{
public:
    explicit MessageText(wxString* text) : text(text) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        *text = dlg->GetMessage();
        return wxID_OK;
    }

private:
    wxString* text;
};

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

    void start()
    {
        makeContext();
        addr = writeFile("addr.csv",
                         "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
                         "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"
                         "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;;\r\n"
                         "ARN0000000002;M;Lieferant;;;Frau;Erika;Schmidt;;;80331;M\xc3\xbcnchen;;;;;;;;;\r\n");
        file()->setFile(addr);
        file()->setNextNumber(3);
        frame = aqOpenMainWindow(false, true);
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

    static std::string serverDir;
    static rzsync::Server* server;
    aqFrame* frame = nullptr;
    wxString addr;
};
std::string SyncUiTest::serverDir;
rzsync::Server* SyncUiTest::server = nullptr;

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
    ASSERT_LT(i + 3, items.size());
    EXPECT_EQ(items[i + 1]->GetId(), ID_DAVSERVER);
    EXPECT_EQ(items[i + 1]->GetItemLabel(), L"Adressbuch-&Server...");
    EXPECT_EQ(items[i + 2]->GetId(), ID_SYNC);
    EXPECT_EQ(items[i + 2]->GetItemLabel(), L"&Abgleichen");
    EXPECT_TRUE(items[i + 3]->IsSeparator());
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
} // namespace
