// What the sync's two runners share, the one behind "Abgleichen" (with a
// progress dialog) and the one in the background (aqSyncAuto): the settings
// of the server, the password, the hand-over of the addresses to the event
// loop's thread, and the texts and record of a finished sync.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/string.h>

#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"

class wxWindow;

// The accepted certificates of the settings ("host:port FINGERPRINT" pairs).
std::string aqSyncPins();
// `pins` with the certificate of `err` (aqDavUntrusted) accepted.
std::string aqSyncPinAccepted(const std::string& pins, const aqDavError& err);
std::set<std::string> aqSyncPlainHosts();
void aqSyncWritePlainHosts(const std::set<std::string>& hosts);

// The password of `user` at `server` from memory or the secret store,
// without asking; false when neither has one.
bool aqSyncKnownPassword(const std::string& server, const std::string& user, std::string& password);
// Asks the user for it (`why` above the question, when given) and keeps
// the answer; false when the user cancelled.
bool aqSyncAskPassword(wxWindow* parent, const std::string& server, const std::string& user,
                       std::string& password, const wxString& why = wxString());

// The options of a sync with the server of the settings, with no password.
aqSyncOptions aqSyncSettingsOptions();

// What the user reads after a sync: the summary, or why it failed, or how
// far a cancelled one came ("Abgleich abgebrochen: 374 von 803 gesendet;
// der Rest folgt beim nächsten Abgleich."); the addresses it deleted here
// are named, a few of them.
wxString aqSyncMessage(const aqSyncReport& r, const std::vector<wxString>& removed);

// The addresses a finished sync names, looked up in the model it changed:
// for each, "Lea Berg (ARN0000000002)" (`full`, for the record) and "Lea
// Berg" (`brief`, for the status bar); an address without a name, or gone,
// by its number alone. Each address once, in the order the sync took them.
struct aqSyncNamed
{
    std::vector<wxString> full, brief;
};
struct aqSyncWho
{
    aqSyncNamed fetched, sent, deletedThere, copies;
};
aqSyncWho aqSyncWhoOf(const aqSyncReport& r, const aqAdrModel& m);

// Whether the sync `r` ended well and changed something on either side.
bool aqSyncChangedSomething(const aqSyncReport& r);
// The status bar after a sync that changed something, at `clock` ("14:32"):
// "Abgleich 14:32: 2 geholt (Lea Berg, Dieter Ott), 1 gesendet (Anna
// Berg), 1 gelöscht, 1 Konflikt"; only what happened, at most three names
// of each kind ("… und 4 weitere").
wxString aqSyncStatusDone(const aqSyncReport& r, const aqSyncWho& who, const wxString& clock);
// The status bar after a sync that changed nothing: the last one that
// did (`lastChange`, as aqSyncStatusDone gave it) with "; zuletzt geprüft
// 14:47", or "Abgleich 14:47: keine Änderung" when there was none.
wxString aqSyncStatusQuiet(const wxString& lastChange, const wxString& clock);

// Adds a finished sync to the record beside `addressFile` (aqSyncLog),
// with the addresses it names looked up in `m`.
void aqSyncRecord(const wxString& addressFile, const aqAdrModel& m, const aqSyncReport& r,
                  const wxString& message, const std::vector<wxString>& removed);

// Hands the sync's operations on the addresses to the event loop's thread,
// which owns the model the list shows, and waits for them to be done there.
class aqSyncBridge : public aqSyncLocal
{
public:
    explicit aqSyncBridge(aqSyncModel& inner) : inner(inner) {}

    // The slow part of writing the address file is done in the sync's
    // thread (see aqSyncModel::commitBytes): for a sync in the background.
    bool offLoop = false;

    std::vector<aqSyncItem> items() override;
    // Set before the sync's thread lists the addresses.
    void choose(const aqSyncChoice& c) override { inner.choose(c); }
    std::vector<aqAddress> addresses(const std::vector<size_t>& which) override;
    wxString add(const aqAddress& a) override;
    wxString noNumberLeft() const override;
    bool replace(const wxString& ref, const aqAddress& a) override;
    bool remove(const wxString& ref) override;
    bool commit() override;

    // Called in the sync's thread when an operation waits and no turn of
    // the event loop is asked for yet (the background runner posts one).
    std::function<void()> wake;

    // In the event loop's thread: runs a waiting operation; waits up to
    // `wait` for one or for the end.
    void serve(std::chrono::milliseconds wait);
    // In the event loop's thread: runs the waiting operations and those
    // that follow at once, for up to about `budget`; then the changes so far
    // are told to the model's observers. When an operation still waits,
    // `wake` is called again. Returns how many operations ran.
    size_t serveFor(std::chrono::milliseconds budget);
    void finish();
    bool isFinished();
    void progress(size_t d, size_t t);
    void state(size_t& d, size_t& t);

private:
    void call(const std::function<void()>& f) const;

    aqSyncModel& inner;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    mutable std::function<void()> job;
    mutable bool woken = false;
    bool finished = false;
    size_t done = 0, total = 0;
};
