/*
 * Runs the syncs that show a progress dialog and holds what they share with the background sync:
 * settings, passwords, texts and the log entry. aqSyncRunUi() and aqSyncAtEnd() both go through
 * runOnce(), which puts aqSyncRun() in a worker thread while the calling thread drives the dialog.
 * Between the two stands aqSyncBridge: call() posts one job and blocks the worker until serve() or
 * serveFor() has run it in the other thread, so that the model is worked on only there. The report
 * then becomes a message and a log entry, or a question followed by another run.
 */
#include "ui/sync/aqSyncUi.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <wx/datetime.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>

#include "app/aqConf.h"
#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "data/aqFileDB.h"
#include "sync/aqSecret.h"
#include "sync/aqSync.h"
#include "sync/aqSyncLog.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "ui/list/aqList.h"
#include "ui/sync/aqDavDia.h"
#include "ui/sync/aqSyncUi_p.h"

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
        // Wipes the old password first; an assignment alone could free its buffer with the
        // characters still in it.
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

} // namespace

std::set<std::string> aqSyncPlainHosts()
{
    // Hosts are separated by white space, and the set drops duplicates: "a b a" gives two hosts.
    std::set<std::string> hosts;
    std::istringstream in(aqF->conf->aqReadDav("dav_plain").utf8_string());
    for (std::string h; in >> h;)
        hosts.insert(h);
    return hosts;
}

void aqSyncWritePlainHosts(const std::set<std::string>& hosts)
{
    // Joined by single blanks, the form aqSyncPlainHosts() splits again; an empty set clears the
    // setting.
    std::string all;
    for (const std::string& h : hosts)
        all += (all.empty() ? "" : " ") + h;
    aqF->conf->aqWriteDav("dav_plain", wxString::FromUTF8(all));
}

// The accepted certificates of the settings. A value of an earlier version
// is one fingerprint alone, accepted for the server set then: it becomes the
// pin of that server's host and port, so that nobody is asked again.
std::string aqSyncPins()
{
    aqConf& conf = *aqF->conf;
    const std::string text = conf.aqReadDav("dav_cert").Strip(wxString::both).utf8_string();
    // A blank or a semicolon shows that the text is a list of pins already; only a value with
    // neither is converted.
    if (text.empty() || text.find(' ') != std::string::npos || text.find(';') != std::string::npos)
        return text;
    const aqUrl u = aqUrl::parse(aqSecretServer(conf.aqReadDav("dav_url").utf8_string()));
    // Without a readable server address the fingerprint has no host to belong to, and the setting
    // becomes empty.
    const std::string pins = u.ok ? aqPinsText({{u.hostAndPort(), text}}) : std::string();
    conf.aqWriteDav("dav_cert", wxString::FromUTF8(pins));
    return pins;
}

std::string aqSyncPinAccepted(const std::string& pins, const aqDavError& err)
{
    aqPins all = aqPinsRead(pins);
    // Replaces an earlier pin of the same host and leaves those of other hosts as they are.
    all[err.host] = err.detail;
    return aqPinsText(all);
}

namespace
{
void keepPassword(const std::string& server, const std::string& user, const std::string& password)
{
    // Memory is only the fallback when the store does not take the password. Once the store has
    // it, an older copy in memory for the same server and user must go, because
    // aqSyncKnownPassword() looks there first.
    if (!aqSecretStore(server, user, password))
        remembered.keep(server, user, password);
    else if (remembered.server == server && remembered.user == user)
        remembered.forget();
}
} // namespace

bool aqSyncKnownPassword(const std::string& server, const std::string& user, std::string& password)
{
    if (remembered.server == server && remembered.user == user && !remembered.password.empty())
    {
        password = remembered.password;
        return true;
    }
    bool found = false;
    // The lookup can succeed without there being an entry, so both its result and `found` have to
    // be true.
    return aqSecretLookup(server, user, password, found) && found;
}

bool aqSyncAskPassword(wxWindow* parent, const std::string& server, const std::string& user,
                       std::string& password, const wxString& why)
{
    wxString question = wxString::Format(L"Passwort für %s bei %s:", wxString::FromUTF8(user),
                                         wxString::FromUTF8(server));
    if (!why.empty())
        question = why + L"\n" + question;
    wxPasswordEntryDialog ask(parent, question, L"Abgleichen");
    if (ask.ShowModal() != wxID_OK)
        return false;
    password = ask.GetValue().utf8_string();
    ask.SetValue(wxString());
    // Kept before any server has seen it. If it is rejected, the callers forget the copy in memory
    // and ask again, and the new entry takes its place.
    keepPassword(server, user, password);
    return true;
}

// The password is not filled in; the caller gets it from aqSyncKnownPassword() or the prompt and
// wipes it after use.
aqSyncOptions aqSyncSettingsOptions()
{
    aqConf& conf = *aqF->conf;
    aqSyncOptions opt;
    opt.url = conf.aqReadDav("dav_url").utf8_string();
    opt.user = conf.aqReadDav("dav_user").utf8_string();
    opt.pinned = aqSyncPins();
    opt.plainHosts = aqSyncPlainHosts();
    opt.choice = aqSyncChoice::read(conf.aqReadDav("dav_choice"));
    return opt;
}

wxString aqSyncMessage(const aqSyncReport& r, const std::vector<wxString>& removed)
{
    // A cancelled sync gets its own text in place of the report's message, with the progress if
    // there was anything to send: "40 von 120 gesendet". Names of removed addresses are left out
    // of it.
    if (!r.ok && r.error.kind == aqDavCancelled)
        return r.toSend ? wxString::Format(L"Abgleich abgebrochen: %s von %s gesendet; der Rest folgt beim "
                                           L"nächsten Abgleich.",
                                           aqSyncNumber(static_cast<size_t>(r.sent)), aqSyncNumber(r.toSend))
                        : wxString(L"Abgleich abgebrochen; er folgt beim nächsten Abgleich.");
    wxString text = r.message;
    if (!removed.empty())
    {
        // Up to five names are shown in full; from six on only three, so that 6 gives three names
        // " und 3 weitere" and the rest is never a single one.
        const size_t shown = removed.size() <= 5 ? removed.size() : 3;
        text += removed.size() == 1 ? L"\nHier gelöscht: " : L"\nHier gelöscht: ";
        for (size_t i = 0; i < shown; ++i)
            text += (i ? L"; " : L"") + removed[i];
        if (shown < removed.size())
            text += wxString::Format(L" und %s weitere", aqSyncNumber(removed.size() - shown));
        text += L".";
    }
    return text;
}

// Resolves the numbers in the report to names with one pass over the rows, in place of a search
// for each number. The order of the report is kept, and each number appears once per list.
aqSyncWho aqSyncWhoOf(const aqSyncReport& r, const aqAdrModel& m)
{
    aqSyncWho who;
    const std::pair<const std::vector<wxString>*, aqSyncNamed*> kinds[] = {
        {&r.fetchedRefs, &who.fetched}, {&r.sentRefs, &who.sent}, {&r.deletedThere, &who.deletedThere},
        {&r.copies, &who.copies}};
    // The rows of the numbers named, found in one pass.
    std::unordered_map<std::string, size_t> rows;
    // npos stands for a number whose row has not been found; it stays for an address that is not
    // in the model.
    for (const auto& kind : kinds)
        for (const wxString& ref : *kind.first)
            rows.emplace(ref.utf8_string(), aqAdrModel::npos);
    if (rows.empty())
        return who;
    for (size_t row = 0; row < m.size(); ++row)
    {
        const auto it = rows.find(std::string(m.utf8(row, COL_REF)));
        // If two rows carry the same number, the first one counts.
        if (it != rows.end() && it->second == aqAdrModel::npos)
            it->second = row;
    }
    for (const auto& kind : kinds)
    {
        std::unordered_set<std::string> seen;
        for (const wxString& ref : *kind.first)
        {
            const std::string key = ref.utf8_string();
            // A number reported twice would otherwise be named twice.
            if (ref.empty() || !seen.insert(key).second)
                continue;
            const size_t row = rows[key];
            wxString name;
            if (row != aqAdrModel::npos)
            {
                name = m.text(row, COL_VORNAME);
                const wxString last = m.text(row, COL_NAME);
                if (!last.empty())
                    name += (name.empty() ? "" : " ") + last;
                // An address without first and last name goes by its company; if that is empty
                // too, the number alone is shown.
                if (name.empty())
                    name = m.text(row, COL_FIRMA);
                // a name of several lines shows on one
                name.Replace("\r\n", " ");
                name.Replace("\n", " ");
                name.Replace("\r", " ");
                name.Replace("\t", " ");
                name.Trim(true).Trim(false);
            }
            // For "Lea" and "Berg" the full form is "Lea Berg (ARN0000000002)" for the log, the
            // brief one "Lea Berg" for the status bar.
            kind.second->full.push_back(name.empty() ? ref : name + " (" + ref + ")");
            kind.second->brief.push_back(name.empty() ? ref : name);
        }
    }
    return who;
}

bool aqSyncChangedSomething(const aqSyncReport& r)
{
    // A failed sync counts as no change, even if it sent or fetched something before it stopped.
    return r.ok && (r.fetched || r.sent || r.deleted || r.conflicts);
}

namespace
{
// "2 geholt (Lea Berg, Dieter Ott)"; at most three names.
wxString countWithNames(int count, const wxString& what, const std::vector<wxString>& names)
{
    wxString s = wxString::Format(L"%d %s", count, what);
    if (names.empty())
        return s;
    const size_t shown = std::min<size_t>(names.size(), 3);
    s += " (";
    for (size_t i = 0; i < shown; ++i)
        s += (i ? ", " : "") + names[i];
    // Measured against the count and not the list of names: a count of 7 with three names shown
    // gives " und 4 weitere".
    const long more = static_cast<long>(count) - static_cast<long>(shown);
    if (more > 0)
        s += wxString::Format(L" und %ld weitere", more);
    return s + ")";
}
} // namespace

wxString aqSyncStatusDone(const aqSyncReport& r, const aqSyncWho& who, const wxString& clock)
{
    // Only counts above zero make a part: two fetched and one conflict give "2 geholt (Lea Berg,
    // Dieter Ott), 1 Konflikt".
    std::vector<wxString> parts;
    if (r.fetched)
        parts.push_back(countWithNames(r.fetched, L"geholt", who.fetched.brief));
    if (r.sent)
        parts.push_back(countWithNames(r.sent, L"gesendet", who.sent.brief));
    if (r.deleted)
        parts.push_back(wxString::Format(L"%d gelöscht", r.deleted));
    if (r.conflicts)
        parts.push_back(wxString::Format(L"%d %s", r.conflicts, r.conflicts == 1 ? L"Konflikt" : L"Konflikte"));
    wxString s = L"Abgleich " + clock + L":";
    if (parts.empty())
        return s + L" keine Änderung";
    for (size_t i = 0; i < parts.size(); ++i)
        s += (i ? L", " : L" ") + parts[i];
    return s;
}

wxString aqSyncStatusQuiet(const wxString& lastChange, const wxString& clock)
{
    // No sync has changed anything yet, so there is no earlier text to extend.
    if (lastChange.empty())
        return L"Abgleich " + clock + L": keine Änderung";
    return lastChange + L"; zuletzt geprüft " + clock;
}

void aqSyncRecord(const wxString& addressFile, const aqAdrModel& m, const aqSyncReport& r,
                  const wxString& message, const std::vector<wxString>& removed)
{
    if (addressFile.empty())
        return;
    aqSyncLogEntry e;
    e.when = static_cast<long long>(wxDateTime::Now().GetTicks());
    // The order decides: success first, then whatever needs the user (a question, the password, a
    // certificate, a plain connection) as Waiting, then Cancelled; what is left has Failed.
    e.kind = r.ok ? aqSyncLogEntry::Done
             : r.question != aqSyncReport::None || r.error.kind == aqDavAuth || r.error.kind == aqDavUntrusted ||
                     r.error.kind == aqDavPlain
                 ? aqSyncLogEntry::Waiting
             : r.error.kind == aqDavCancelled ? aqSyncLogEntry::Cancelled
                                              : aqSyncLogEntry::Failed;
    e.fetched = r.fetched;
    e.sent = r.sent;
    e.deleted = r.deleted;
    e.conflicts = r.conflicts;
    e.message = message;
    // Names are looked up now and kept as text, so a later change or deletion of an address does
    // not alter the log.
    const aqSyncWho who = aqSyncWhoOf(r, m);
    e.copies = who.copies.full;
    // These addresses have left the model, so their names come from the caller, who collected them
    // during the sync.
    e.removed = removed;
    e.fetchedNames = who.fetched.full;
    e.sentNames = who.sent.full;
    e.deletedThere = who.deletedThere.full;
    aqSyncLogAppend(addressFile, e);
}

std::vector<aqSyncItem> aqSyncBridge::items()
{
    // The addresses without a hash (all of them at the first sync of a
    // run) are hashed in short steps, with the window's input between them;
    // the listing itself then hashes only what changed meanwhile.
    const size_t step = 2000;
    // `size` starts at 1 only to enter the loop. The number of rows is read again in every step,
    // because the user may add or remove addresses between two steps.
    size_t next = 0, size = 1;
    while (next < size)
        call([&] {
            next = inner.prepare(next, step);
            size = inner.rows();
        });
    std::vector<aqSyncItem> all;
    call([&] { all = inner.items(); });
    return all;
}

// The job writes straight into a local variable of the worker. That works because call() returns
// only after the job has run; the other operations here rely on it too.
std::vector<aqAddress> aqSyncBridge::addresses(const std::vector<size_t>& which)
{
    std::vector<aqAddress> some;
    call([&] { some = inner.addresses(which); });
    return some;
}

wxString aqSyncBridge::add(const aqAddress& a)
{
    wxString ref;
    call([&] { ref = inner.add(a); });
    return ref;
}

wxString aqSyncBridge::noNumberLeft() const
{
    wxString why;
    call([&] { why = inner.noNumberLeft(); });
    return why;
}

bool aqSyncBridge::replace(const wxString& ref, const aqAddress& a)
{
    bool ok = false;
    call([&] { ok = inner.replace(ref, a); });
    return ok;
}

bool aqSyncBridge::remove(const wxString& ref)
{
    bool ok = false;
    call([&] { ok = inner.remove(ref); });
    return ok;
}

bool aqSyncBridge::commit()
{
    bool ok = false;
    // Without offLoop the whole commit, writing included, is one job in the serving thread.
    if (!offLoop)
    {
        call([&] { ok = inner.commit(); });
        return ok;
    }
    std::string bytes;
    wxString target;
    // Three stages: the bytes are collected in the serving thread, written in the worker so that a
    // slow disk does not hold up the window, and the outcome is reported back in the serving
    // thread.
    call([&] { ok = inner.commitBytes(bytes, target); });
    if (!ok)
        return false;
    ok = aqSyncModel::writeFile(bytes, target);
    // Reported after a failed write too, so that the model learns of either outcome.
    call([&] { inner.committed(ok); });
    return ok;
}

// Runs at most one job and waits no longer than `wait` for it; finish() ends the wait early.
void aqSyncBridge::serve(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, wait, [&] { return job || finished; });
    if (!job)
        return;
    // Run from a copy and without the lock, so that other bridge calls do not block meanwhile.
    // `job` is cleared only afterwards, since that is what lets the worker go on.
    const std::function<void()> f = job;
    lock.unlock();
    f();
    lock.lock();
    job = nullptr;
    cv.notify_all();
}

// Runs jobs until the budget is used up or none follows within 2 ms. The time is checked between
// jobs only, so a single long job can overrun it. Returns how many ran.
size_t aqSyncBridge::serveFor(std::chrono::milliseconds budget)
{
    size_t ran = 0;
    const auto until = std::chrono::steady_clock::now() + budget;
    std::unique_lock<std::mutex> lock(m);
    while (std::chrono::steady_clock::now() < until)
    {
        // The next operation usually follows within a moment.
        if (!cv.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)),
                           [&] { return job || finished; }) ||
            !job)
            break;
        const std::function<void()> f = job;
        lock.unlock();
        f();
        ++ran;
        lock.lock();
        job = nullptr;
        cv.notify_all();
    }
    lock.unlock();
    // Called once per batch, not after each job, and without the lock.
    inner.settle();
    lock.lock();
    // A job posted since the last wait found `woken` still set and woke nobody, so it is picked up
    // here and another turn requested. With no job the flag is cleared, and the next call() wakes
    // the event loop itself.
    woken = job && wake;
    if (woken)
        wake();
    return ran;
}

void aqSyncBridge::finish()
{
    std::lock_guard<std::mutex> lock(m);
    finished = true;
    // Ends the wait in serve() or serveFor() at once; otherwise it would run out its time.
    cv.notify_all();
}

bool aqSyncBridge::isFinished()
{
    std::lock_guard<std::mutex> lock(m);
    return finished;
}

// Called in the worker and read by state() in the other thread; under one lock the two numbers
// always belong together.
void aqSyncBridge::progress(size_t d, size_t t)
{
    std::lock_guard<std::mutex> lock(m);
    done = d;
    total = t;
}

void aqSyncBridge::state(size_t& d, size_t& t)
{
    std::lock_guard<std::mutex> lock(m);
    d = done;
    t = total;
}

// For the worker only: called in the serving thread it would wait for itself forever. There is
// room for one job, which suffices because the caller blocks until it is done.
void aqSyncBridge::call(const std::function<void()>& f) const
{
    std::unique_lock<std::mutex> lock(m);
    job = f;
    cv.notify_all();
    // One wake-up is enough until serveFor() clears the flag, so a row of operations does not
    // flood the event queue. It is called under the lock and must not serve the job directly.
    if (wake && !woken)
    {
        woken = true;
        wake();
    }
    cv.wait(lock, [&] { return !job; });
}

namespace
{
// One sync with a progress dialog; `until` ends it as its Cancel would.
aqSyncReport runOnce(wxWindow* parent, aqFile& file, aqSyncHashes* hashes, const aqSyncOptions& opt,
                     std::vector<wxString>& removed,
                     std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max())
{
    aqSyncModel model(file, hashes);
    aqSyncBridge bridge(model);
    std::atomic<bool> cancel{false};
    aqSyncReport report;
    const wxString statePath = aqSyncStatePath(file.path());
    wxProgressDialog dlg(L"Abgleichen", L"Verbindung zum Adressbuch-Server …", 1000, parent,
                         wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
    // The worker refers to the locals of this function, so the join below has to come before every
    // way out.
    std::thread worker([&] {
        report = aqSyncRun(bridge, statePath, opt, [&](size_t d, size_t t) { bridge.progress(d, t); }, &cancel);
        bridge.finish();
    });
    while (!bridge.isFinished())
    {
        // Waits at most 10 ms, so the progress dialog stays alive and Cancel is noticed while the
        // network is slow.
        bridge.serve(std::chrono::milliseconds(10));
        size_t d = 0, t = 0;
        bridge.state(d, t);
        // Stays below the dialog's maximum of 1000, at which wxProgressDialog would count as
        // complete and wait to be closed. 50 of 200 steps give 249.
        const int value = t ? static_cast<int>(d * 999 / t) : 0;
        const wxString text = t ? wxString::Format(L"%zu von %zu Schritten", d, t)
                                : wxString(L"Verbindung zum Adressbuch-Server …");
        // Cancelled, or the program is asked to end (logout, SIGTERM): the
        // sync stops after the request under way and leaves its state whole.
        if (!cancel && (!dlg.Update(value, text) || aqEndRequested() || std::chrono::steady_clock::now() > until))
            cancel = true;
    }
    worker.join();
    // Appended and not assigned, because aqSyncRunUi() collects the names over several attempts.
    removed.insert(removed.end(), model.removedNames.begin(), model.removedNames.end());
    return report;
}
} // namespace

bool aqSyncServerSet()
{
    return aqF && aqF->conf && !aqF->conf->aqReadDav("dav_url").empty();
}

void aqSyncKeepPassword(const std::string& url, const std::string& user, const std::string& password)
{
    // Filed under the server derived from the URL, the same key the lookups use.
    keepPassword(aqSecretServer(url), user, password);
}

void aqSyncForgetPassword()
{
    // Touches only the copy in memory; an entry in the secret store stays until a new password
    // replaces it.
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
        // Memory first, as in aqSyncKnownPassword(), so the dialog shows the password a sync would
        // use.
        if (remembered.server == server && remembered.user == user.utf8_string())
            password = remembered.password;
        else if (aqSecretLookup(server, user.utf8_string(), password, found) && !found)
            password.clear();
    }
    // Never set (a server set for the first time): all on, every 15 minutes.
    const wxString start = conf.aqReadDav("dav_auto_start"), end = conf.aqReadDav("dav_auto_end");
    long minutes = 15;
    if (!conf.aqReadDav("dav_auto_minutes").ToLong(&minutes) || minutes < 0)
        minutes = 15;
    // The switches count as on unless they are "0", while the background sync asks for "1"; OK
    // writes one or the other. Minutes are capped at a day: 2000 becomes 1440, and 0 stays as
    // never.
    aqDavDia dlg(parent, url, user, wxString::FromUTF8(password), aqSyncPins(), aqSyncPlainHosts(), start != "0",
                 end != "0", static_cast<int>(std::min(minutes, 24L * 60)),
                 aqSyncChoice::read(conf.aqReadDav("dav_choice")));
    aqSecretWipe(password);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    const wxString book = dlg.bookUrl();
    conf.aqWriteDav("dav_url", book);
    conf.aqWriteDav("dav_user", dlg.user->GetValue());
    conf.aqWriteDav("dav_auto_start", dlg.autoStart->GetValue() ? "1" : "0");
    conf.aqWriteDav("dav_auto_end", dlg.autoEnd->GetValue() ? "1" : "0");
    conf.aqWriteDav("dav_auto_minutes", wxString::Format("%d", dlg.autoMinutes->GetValue()));
    conf.aqWriteDav("dav_choice", dlg.choice().text());
    // Only the server kept needs its certificate: a pin of another one goes.
    const aqPins accepted = aqPinsRead(dlg.pinned);
    // Pins are looked up by host and port. With pins for two servers, only that of the address
    // book just chosen is written; if its address cannot be read, none is.
    const aqUrl kept = aqUrl::parse(aqSecretServer(book.utf8_string()));
    const auto pin = kept.ok ? accepted.find(kept.hostAndPort()) : accepted.end();
    conf.aqWriteDav("dav_cert", pin == accepted.end() ? wxString()
                                                      : wxString::FromUTF8(aqPinsText({*pin})));
    aqSyncWritePlainHosts(dlg.plainHosts);
    // An empty field leaves a password kept earlier as it is.
    if (!dlg.password->GetValue().empty())
    {
        password = dlg.password->GetValue().utf8_string();
        keepPassword(aqSecretServer(book.utf8_string()), dlg.user->GetValue().utf8_string(), password);
        aqSecretWipe(password);
    }
    return true;
}

bool aqSyncRunUi(wxWindow* parent, aqList& list, aqSyncReport* last, wxString* said, aqSyncHashes* hashes)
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
    opt.choice = aqSyncChoice::read(conf.aqReadDav("dav_choice"));
    const std::string server = aqSecretServer(opt.url);
    if (!aqSyncKnownPassword(server, opt.user, opt.password) &&
        !aqSyncAskPassword(parent, server, opt.user, opt.password))
        return false;
    std::vector<wxString> removed;
    // Each answer changes `opt` or the settings and leads to another run. The limit of five keeps
    // a server that raises one question after another from holding the user here; after the fifth
    // the result is false without a final message.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // Read anew in each round, because an answer below may just have added a certificate or a
        // host.
        opt.pinned = aqSyncPins();
        opt.plainHosts = aqSyncPlainHosts();
        const aqSyncReport r = runOnce(parent, file, hashes, opt, removed);
        if (r.question == aqSyncReport::MassDelete)
        {
            // Nothing has changed yet; Abbrechen leaves it so.
            wxMessageDialog ask(parent, r.message, L"Abgleichen",
                                wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING);
            ask.SetYesNoCancelLabels(L"Löschen", L"Wieder senden", L"Abbrechen");
            const int answer = ask.ShowModal();
            if (answer != wxID_YES && answer != wxID_NO)
                return false;
            // Stays in `opt` for the following rounds, so a later question about the certificate
            // or password does not bring this one back.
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
            conf.aqWriteDav("dav_cert", wxString::FromUTF8(aqSyncPinAccepted(opt.pinned, r.error)));
            continue;
        }
        if (r.error.kind == aqDavPlain &&
            wxMessageBox(r.message + L"\n\nTrotzdem unverschlüsselt verbinden?", L"Abgleichen",
                         wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, parent) == wxYES)
        {
            std::set<std::string> hosts = aqSyncPlainHosts();
            hosts.insert(r.error.detail);
            aqSyncWritePlainHosts(hosts);
            continue;
        }
        if (r.error.kind == aqDavAuth)
        {
            // Typed again right there; Abbrechen ends the sync.
            aqSyncForgetPassword();
            // Both the remembered copy and this one are dropped before asking, so the next round
            // can use only what is typed now.
            aqSecretWipe(opt.password);
            if (!aqSyncAskPassword(parent, server, opt.user, opt.password, aqDavFailText(r.error)))
                return false;
            continue;
        }
        // Reached by success, by plain failures and by a refused certificate or plain connection;
        // these are the runs that get a log entry.
        const wxString message = aqSyncMessage(r, removed);
        aqSyncRecord(file.path(), file.model(), r, message, removed);
        // Both outputs are set only here; a sync left at one of the questions above does not touch
        // them.
        if (said)
            *said = message;
        if (last)
            *last = r;
        // A refused certificate or plain connection has shown this message in its question
        // already.
        if (r.error.kind != aqDavUntrusted && r.error.kind != aqDavPlain)
            wxMessageBox(message, L"Abgleichen", wxOK | (r.ok ? wxICON_INFORMATION : wxICON_ERROR), parent);
        return r.ok;
    }
    return false;
}

bool aqSyncAtEnd(wxWindow* parent, aqFile& file, std::chrono::milliseconds bound, wxString* said,
                 aqSyncHashes* hashes)
{
    if (!aqSyncServerSet() || !file.inUse() || file.path().empty() || aqEndRequested())
        return false;
    aqSyncOptions opt = aqSyncSettingsOptions();
    struct Wipe
    {
        std::string& secret;
        ~Wipe() { aqSecretWipe(secret); }
    } wipe{opt.password};
    aqSecretHold hold;
    // Nobody is asked anything on the way out: what needs the user waits
    // for the next run.
    if (!aqSyncKnownPassword(aqSecretServer(opt.url), opt.user, opt.password))
        return false;
    std::vector<wxString> removed;
    // The time limit works like the dialog's Cancel: it is checked between jobs and only asks the
    // sync to stop, so the request under way can carry it past `bound`.
    const aqSyncReport r = runOnce(parent, file, hashes, opt, removed, std::chrono::steady_clock::now() + bound);
    const wxString message = aqSyncMessage(r, removed);
    // A question that came up is not put to anyone but logged as Waiting, and the result is false.
    aqSyncRecord(file.path(), file.model(), r, message, removed);
    if (said)
        *said = message;
    return r.ok;
}
