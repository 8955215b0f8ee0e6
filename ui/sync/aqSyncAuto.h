// The sync that runs on its own, in the background, while the user keeps
// working: at the start of the program, every few minutes, and soon after
// the addresses changed here (once for a burst of changes), as the settings
// say (dav_auto_start, dav_auto_minutes; see aqSyncServerDialog). No dialog
// shows while it runs: the status bar's field says "Abgleich läuft…", then
// what the last sync that changed something did, with names ("Abgleich
// 14:32: 2 geholt (Lea Berg, Dieter Ott)"), followed by "; zuletzt geprüft
// 14:47" once later syncs found nothing to do, or "Abgleich 14:32
// fehlgeschlagen: ..."; a click on it shows the last sync's full message.
//
// The network work runs in a thread of its own; each change of the
// addresses is made in the event loop's thread between the user's own
// commands, and an address the user changed after the sync read it is left
// as the user made it (it goes out at the next sync). A question that needs
// the user (many deletions, a damaged state) is never answered here: the
// sync stops before it changes anything and the status bar says what
// waits, until the user clicks it or syncs with "Abgleichen". A wrong or
// missing password and a certificate or a plain connection to confirm are
// asked once; unanswered, they wait the same way. A server that cannot be
// reached only shows in the status bar.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "data/aqAdrModel.h"
#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"

class aqFile;
class aqSyncBridge;
class wxFrame;

class aqSyncAuto : public wxEvtHandler, public aqModelObserver
{
public:
    enum State { Idle, Running, Waiting };

    // Shows its texts in field `field` of `frame`'s status bar; syncs the
    // addresses of `file`.
    aqSyncAuto(wxFrame* frame, int field, aqFile& file);
    // Stops a sync under way (see stop).
    ~aqSyncAuto() override;

    // Takes the settings again (after "Adressbuch-Server..."): the interval
    // starts anew, and whatever waited for the user is tried again.
    void readSettings();
    // The program has started: the sync "beim Start", when set.
    void programStarted();

    // Starts a sync in the background now, unless one runs, no server is
    // set, no address file is in use or a question waits for the user.
    // Returns whether one started.
    bool start();
    // Cancels a sync under way and waits for it to end: it stops after the
    // request under way (the network's own wait is cut short) with its
    // state whole.
    void stop();

    // The user acted ("Abgleichen", a click on the status bar): what
    // waited is no longer held back, and the questions may be asked once
    // again.
    void userActed();
    // A sync with "Abgleichen" ended with `r` and the message `full`.
    void shownElsewhere(const aqSyncReport& r, const wxString& full);

    State state() const { return now; }
    // The status bar's text and the last sync's full message.
    const wxString& statusText() const { return status; }
    const wxString& lastMessage() const { return message; }
    // How many syncs it started, and how many operations on the addresses
    // the one under way (or the last one) made.
    int started() const { return runs; }
    size_t operations() const { return served; }
    // Whether "beim Beenden" is set.
    bool atEnd() const;
    // The addresses' hashes as the last sync left them, for every sync of
    // this run with the same address file ("Abgleichen" and the one at
    // the end too): a sync hashes only what changed since.
    aqSyncHashes& hashes() { return kept; }

    // For tests: the interval and the wait after the last change, in
    // milliseconds, in place of the settings' minutes and of the 30 seconds.
    void setInterval(long ms);
    void setSettle(long ms);

    void modelChanged(const aqModelChange& change) override;

private:
    void finished();
    void afterReport(const aqSyncReport& r, const std::vector<wxString>& removed);
    void show(const wxString& text);
    // The status bar after a sync that ended well (aqSyncStatusDone, or
    // aqSyncStatusQuiet with the last change).
    void showDone(const aqSyncReport& r);
    void waitFor(const wxString& what, const wxString& full);
    void restartInterval();
    void serve();
    void OnTimer(wxTimerEvent& event);
    void OnStatusClick(wxMouseEvent& event);

    wxFrame* frame;
    int field;
    aqFile& file;
    State now = Idle;
    wxString status, message;
    wxString lastChange;   // the status bar's text of the last sync that changed something
    int runs = 0;
    size_t served = 0;
    long intervalMs = -1, settleMs = 30000;
    wxTimer interval, settled, serveLater;
    bool changedMeanwhile = false;   // the user changed addresses while a sync ran
    bool askedOnce = false;          // a failure was put to the user since the user last acted
    bool askedPassword = false;      // the missing password was asked for since then
    bool stopping = false;           // the sync was stopped: nothing is asked

    aqSyncHashes kept;
    // The sync under way.
    std::unique_ptr<aqSyncModel> model;
    std::unique_ptr<aqSyncBridge> bridge;
    std::thread worker;
    std::atomic<bool> cancel{false};
    aqSyncReport report;
    aqSyncOptions opt;
};
