#include "ui/sync/aqSyncUi.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>

#include "app/aqConf.h"
#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "data/aqFileDB.h"
#include "sync/aqSecret.h"
#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "ui/list/aqList.h"
#include "ui/sync/aqDavDia.h"

namespace
{
// The password of this run, where no secret store keeps it; while it is
// kept, the process is not dumpable.
struct Remembered
{
    std::string server, user, password;
    std::unique_ptr<aqSecretHold> hold;

    void keep(const std::string& s, const std::string& u, const std::string& p)
    {
        forget();
        server = s;
        user = u;
        password = p;
        hold.reset(new aqSecretHold);
    }
    void forget()
    {
        server.clear();
        user.clear();
        aqSecretWipe(password);
        hold.reset();
    }
} remembered;

std::set<std::string> plainHosts()
{
    std::set<std::string> hosts;
    std::istringstream in(aqF->conf->aqReadDav("dav_plain").utf8_string());
    for (std::string h; in >> h;)
        hosts.insert(h);
    return hosts;
}

void writePlainHosts(const std::set<std::string>& hosts)
{
    std::string all;
    for (const std::string& h : hosts)
        all += (all.empty() ? "" : " ") + h;
    aqF->conf->aqWriteDav("dav_plain", wxString::FromUTF8(all));
}

// The accepted certificates of the settings. A value of an earlier version
// is one fingerprint alone, accepted for the server set then: it becomes the
// pin of that server's host and port, so that nobody is asked again.
std::string pinsSetting()
{
    aqConf& conf = *aqF->conf;
    const std::string text = conf.aqReadDav("dav_cert").Strip(wxString::both).utf8_string();
    if (text.empty() || text.find(' ') != std::string::npos || text.find(';') != std::string::npos)
        return text;
    const aqUrl u = aqUrl::parse(aqSecretServer(conf.aqReadDav("dav_url").utf8_string()));
    const std::string pins = u.ok ? aqPinsText({{u.hostAndPort(), text}}) : std::string();
    conf.aqWriteDav("dav_cert", wxString::FromUTF8(pins));
    return pins;
}

// `pins` with the certificate of `err` (aqDavUntrusted) accepted.
std::string pinAccepted(const std::string& pins, const aqDavError& err)
{
    aqPins all = aqPinsRead(pins);
    all[err.host] = err.detail;
    return aqPinsText(all);
}

void keepPassword(const std::string& server, const std::string& user, const std::string& password)
{
    if (!aqSecretStore(server, user, password))
        remembered.keep(server, user, password);
    else if (remembered.server == server && remembered.user == user)
        remembered.forget();
}

bool findPassword(wxWindow* parent, const std::string& server, const std::string& user, std::string& password)
{
    if (remembered.server == server && remembered.user == user && !remembered.password.empty())
    {
        password = remembered.password;
        return true;
    }
    bool found = false;
    if (aqSecretLookup(server, user, password, found) && found)
        return true;
    wxPasswordEntryDialog ask(parent, wxString::Format(L"Passwort für %s bei %s:", wxString::FromUTF8(user),
                                                       wxString::FromUTF8(server)),
                              L"Abgleichen");
    if (ask.ShowModal() != wxID_OK)
        return false;
    password = ask.GetValue().utf8_string();
    ask.SetValue(wxString());
    keepPassword(server, user, password);
    return true;
}

// Hands the sync's operations on the addresses to the event loop's thread,
// which owns the model the list shows, and waits for them.
class Bridge : public aqSyncLocal
{
public:
    explicit Bridge(aqSyncLocal& inner) : inner(inner) {}

    std::vector<aqAddress> addresses() const override
    {
        std::vector<aqAddress> all;
        call([&] { all = inner.addresses(); });
        return all;
    }
    wxString add(const aqAddress& a) override
    {
        wxString ref;
        call([&] { ref = inner.add(a); });
        return ref;
    }
    wxString noNumberLeft() const override
    {
        wxString why;
        call([&] { why = inner.noNumberLeft(); });
        return why;
    }
    bool replace(const wxString& ref, const aqAddress& a) override
    {
        bool ok = false;
        call([&] { ok = inner.replace(ref, a); });
        return ok;
    }
    bool remove(const wxString& ref) override
    {
        bool ok = false;
        call([&] { ok = inner.remove(ref); });
        return ok;
    }
    bool commit() override
    {
        bool ok = false;
        call([&] { ok = inner.commit(); });
        return ok;
    }

    // In the event loop's thread: runs a waiting operation; waits up to
    // `wait` for one or for the end.
    void serve(std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, wait, [&] { return job || finished; });
        if (!job)
            return;
        const std::function<void()> f = job;
        lock.unlock();
        f();
        lock.lock();
        job = nullptr;
        cv.notify_all();
    }
    void finish()
    {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
    }
    bool isFinished()
    {
        std::lock_guard<std::mutex> lock(m);
        return finished;
    }
    void progress(size_t d, size_t t)
    {
        std::lock_guard<std::mutex> lock(m);
        done = d;
        total = t;
    }
    void state(size_t& d, size_t& t)
    {
        std::lock_guard<std::mutex> lock(m);
        d = done;
        t = total;
    }

private:
    void call(const std::function<void()>& f) const
    {
        std::unique_lock<std::mutex> lock(m);
        job = f;
        cv.notify_all();
        cv.wait(lock, [&] { return !job; });
    }

    aqSyncLocal& inner;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    mutable std::function<void()> job;
    bool finished = false;
    size_t done = 0, total = 0;
};

aqSyncReport runOnce(wxWindow* parent, aqFile& file, const aqSyncOptions& opt)
{
    aqSyncModel model(file);
    Bridge bridge(model);
    std::atomic<bool> cancel{false};
    aqSyncReport report;
    const wxString statePath = aqSyncStatePath(file.path());
    wxProgressDialog dlg(L"Abgleichen", L"Verbindung zum Adressbuch-Server …", 1000, parent,
                         wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
    std::thread worker([&] {
        report = aqSyncRun(bridge, statePath, opt, [&](size_t d, size_t t) { bridge.progress(d, t); }, &cancel);
        bridge.finish();
    });
    while (!bridge.isFinished())
    {
        bridge.serve(std::chrono::milliseconds(10));
        size_t d = 0, t = 0;
        bridge.state(d, t);
        const int value = t ? static_cast<int>(d * 999 / t) : 0;
        const wxString text = t ? wxString::Format(L"%zu von %zu Schritten", d, t)
                                : wxString(L"Verbindung zum Adressbuch-Server …");
        // Cancelled, or the program is asked to end (logout, SIGTERM): the
        // sync stops after the request under way and leaves its state whole.
        if (!cancel && (!dlg.Update(value, text) || aqEndRequested()))
            cancel = true;
    }
    worker.join();
    return report;
}
} // namespace

bool aqSyncServerSet()
{
    return aqF && aqF->conf && !aqF->conf->aqReadDav("dav_url").empty();
}

void aqSyncForgetPassword()
{
    remembered.forget();
}

bool aqSyncServerDialog(wxWindow* parent)
{
    aqConf& conf = *aqF->conf;
    const wxString url = conf.aqReadDav("dav_url"), user = conf.aqReadDav("dav_user");
    std::string password;
    if (!url.empty() && !user.empty())
    {
        bool found = false;
        const std::string server = aqSecretServer(url.utf8_string());
        if (remembered.server == server && remembered.user == user.utf8_string())
            password = remembered.password;
        else if (aqSecretLookup(server, user.utf8_string(), password, found) && !found)
            password.clear();
    }
    aqDavDia dlg(parent, url, user, wxString::FromUTF8(password), pinsSetting(), plainHosts());
    aqSecretWipe(password);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    const wxString book = dlg.bookUrl();
    conf.aqWriteDav("dav_url", book);
    conf.aqWriteDav("dav_user", dlg.user->GetValue());
    // Only the server kept needs its certificate: a pin of another one goes.
    const aqPins accepted = aqPinsRead(dlg.pinned);
    const aqUrl kept = aqUrl::parse(aqSecretServer(book.utf8_string()));
    const auto pin = kept.ok ? accepted.find(kept.hostAndPort()) : accepted.end();
    conf.aqWriteDav("dav_cert", pin == accepted.end() ? wxString()
                                                      : wxString::FromUTF8(aqPinsText({*pin})));
    writePlainHosts(dlg.plainHosts);
    if (!dlg.password->GetValue().empty())
    {
        password = dlg.password->GetValue().utf8_string();
        keepPassword(aqSecretServer(book.utf8_string()), dlg.user->GetValue().utf8_string(), password);
        aqSecretWipe(password);
    }
    return true;
}

bool aqSyncRunUi(wxWindow* parent, aqList& list)
{
    aqFile& file = list.addressFile();
    if (!aqSyncServerSet() || !file.inUse() || file.path().empty())
        return false;
    aqConf& conf = *aqF->conf;
    aqSyncOptions opt;
    // The password of this sync is cleared however it ends.
    struct Wipe
    {
        std::string& secret;
        ~Wipe() { aqSecretWipe(secret); }
    } wipe{opt.password};
    aqSecretHold hold;
    opt.url = conf.aqReadDav("dav_url").utf8_string();
    opt.user = conf.aqReadDav("dav_user").utf8_string();
    const std::string server = aqSecretServer(opt.url);
    if (!findPassword(parent, server, opt.user, opt.password))
        return false;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        opt.pinned = pinsSetting();
        opt.plainHosts = plainHosts();
        const aqSyncReport r = runOnce(parent, file, opt);
        if (r.question == aqSyncReport::MassDelete)
        {
            // Nothing has changed yet; Abbrechen leaves it so.
            wxMessageDialog ask(parent, r.message, L"Abgleichen",
                                wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING);
            ask.SetYesNoCancelLabels(L"Löschen", L"Wieder senden", L"Abbrechen");
            const int answer = ask.ShowModal();
            if (answer != wxID_YES && answer != wxID_NO)
                return false;
            opt.massDelete = answer == wxID_YES ? aqSyncOptions::Delete : aqSyncOptions::Resend;
            continue;
        }
        if (r.question == aqSyncReport::DamagedState)
        {
            if (wxMessageBox(r.message + L"\n\nNeu beginnen? Dabei wird nichts gelöscht: Adressen und Karten werden "
                                         L"nach ihrem Inhalt neu zugeordnet. Seit dem letzten Abgleich gelöschte "
                                         L"Adressen können wiederkommen.",
                             L"Abgleichen", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, parent) != wxYES)
                return false;
            opt.startOver = true;
            continue;
        }
        if (r.error.kind == aqDavUntrusted &&
            wxMessageBox(r.message + L"\n\nDieses Zertifikat annehmen?", L"Abgleichen",
                         wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, parent) == wxYES)
        {
            conf.aqWriteDav("dav_cert", wxString::FromUTF8(pinAccepted(opt.pinned, r.error)));
            continue;
        }
        if (r.error.kind == aqDavPlain &&
            wxMessageBox(r.message + L"\n\nTrotzdem unverschlüsselt verbinden?", L"Abgleichen",
                         wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, parent) == wxYES)
        {
            std::set<std::string> hosts = plainHosts();
            hosts.insert(r.error.detail);
            writePlainHosts(hosts);
            continue;
        }
        if (r.error.kind == aqDavAuth)
            aqSyncForgetPassword();
        if (r.error.kind != aqDavUntrusted && r.error.kind != aqDavPlain)
            wxMessageBox(r.message, L"Abgleichen", wxOK | (r.ok ? wxICON_INFORMATION : wxICON_ERROR), parent);
        return r.ok;
    }
    return false;
}
