/*
 * Runs one sync at a time in a worker thread while the event loop goes on. start() builds the
 * model and the bridge and launches the thread; what the worker needs from the addresses arrives
 * through the bridge and is carried out by serve() in the event loop. finished() joins the thread,
 * takes both objects down and hands the report to afterReport(), which goes back to Idle, stops at
 * Waiting or starts again after an answer. Two timers lead to start(), the third to serve(). Apart
 * from the atomic cancel flag, the worker and the event loop meet only in the bridge and at the
 * join.
 */
#include "ui/sync/aqSyncAuto.h"

#include <algorithm>

#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/weakref.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include "app/aqConf.h"
#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "sync/aqSecret.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "ui/sync/aqSyncUi.h"
#include "ui/sync/aqSyncUi_p.h"

namespace
{
// The modal dialogs open now: while the user answers one, the sync changes
// no address (the command that asks may hold a row's position). A dialog
// another hook answered before it showed gets no Exit(); it counts until
// it is gone, which is at once for a dialog on the stack.
class OpenDialogs : public wxModalDialogHook
{
public:
    bool any()
    {
        // A dialog destroyed without Exit() leaves an empty weak reference, which is dropped here
        // before counting.
        open.erase(std::remove_if(open.begin(), open.end(), [](const wxWeakRef<wxDialog>& d) { return !d; }),
                   open.end());
        return !open.empty();
    }

protected:
    int Enter(wxDialog* dlg) override
    {
        open.emplace_back(dlg);
        // wxID_NONE lets the dialog show as usual; another value would answer it in its place.
        return wxID_NONE;
    }
    void Exit(wxDialog* dlg) override
    {
        for (auto it = open.begin(); it != open.end(); ++it)
            if (*it == dlg)
            {
                open.erase(it);
                break;
            }
    }

private:
    std::vector<wxWeakRef<wxDialog>> open;
};

OpenDialogs& openDialogs()
{
    static OpenDialogs hook;
    static bool registered = false;
    if (!registered)
        hook.Register();
    registered = true;
    return hook;
}

wxString clockText()
{
    return wxDateTime::Now().Format(L"%H:%M");
}

// What a failed or cancelled sync leaves in the status bar: the first line
// of its message, with the time.
wxString failedText(const aqSyncReport& r, const wxString& message)
{
    if (r.error.kind == aqDavCancelled)
        return message.BeforeFirst('\n');
    // Cut off so that the words do not appear twice: "Abgleich fehlgeschlagen: Zeit" becomes
    // "Abgleich 14:32 fehlgeschlagen: Zeit".
    const wxString head = L"Abgleich fehlgeschlagen: ";
    wxString why = message.BeforeFirst('\n');
    if (why.StartsWith(head))
        why = why.Mid(head.length());
    return wxString::Format(L"Abgleich %s fehlgeschlagen: %s", clockText(), why);
}
} // namespace

aqSyncAuto::aqSyncAuto(wxFrame* frame, int field, aqFile& file) : frame(frame), field(field), file(file)
{
    // Registers the hook now; a dialog that opened earlier would not be counted.
    openDialogs();
    interval.SetOwner(this);
    settled.SetOwner(this);
    serveLater.SetOwner(this);
    Bind(wxEVT_TIMER, &aqSyncAuto::OnTimer, this);
    file.model().addObserver(this);
    if (wxStatusBar* bar = frame->GetStatusBar())
        bar->Bind(wxEVT_LEFT_UP, &aqSyncAuto::OnStatusClick, this);
    restartInterval();
}

aqSyncAuto::~aqSyncAuto()
{
    // The thread has to be joined before its member goes, since destroying a joinable std::thread
    // terminates the program.
    stop();
    file.model().removeObserver(this);
    if (wxStatusBar* bar = frame->GetStatusBar())
        bar->Unbind(wxEVT_LEFT_UP, &aqSyncAuto::OnStatusClick, this);
}

bool aqSyncAuto::atEnd() const
{
    return aqSyncServerSet() && aqF->conf->aqReadDav("dav_auto_end") == "1";
}

void aqSyncAuto::readSettings()
{
    // Turns Waiting back into Idle; otherwise start() would refuse every tick of the new interval.
    userActed();
    restartInterval();
}

void aqSyncAuto::programStarted()
{
    if (aqSyncServerSet() && aqF->conf->aqReadDav("dav_auto_start") == "1")
        CallAfter([this] { start(); });
}

void aqSyncAuto::restartInterval()
{
    long minutes = 0;
    if (!aqSyncServerSet() || !aqF->conf->aqReadDav("dav_auto_minutes").ToLong(&minutes) || minutes < 0)
        minutes = 0;
    // An interval given by setInterval() wins from 0 upwards; -1 leaves it to the settings. 15
    // minutes give 900000 ms, and 0 or an unreadable number leaves the timer stopped.
    const long ms = intervalMs >= 0 ? intervalMs : minutes * 60 * 1000;
    interval.Stop();
    if (ms > 0)
        interval.Start(static_cast<int>(ms));
}

void aqSyncAuto::setInterval(long ms)
{
    intervalMs = ms;
    restartInterval();
}

void aqSyncAuto::setSettle(long ms)
{
    settleMs = ms;
}

// Each change restarts the one-shot timer, so the sync comes settleMs after the last one. With the
// interval off, changes set off nothing.
void aqSyncAuto::modelChanged(const aqModelChange& change)
{
    switch (change.kind)
    {
    case aqChange::Load:
    case aqChange::Saved:
    case aqChange::Sort:
    case aqChange::Sync:
        return;
    default:
        break;
    }
    if (now == Running)
    {
        // Only noted: finished() starts the wait once the run is over.
        changedMeanwhile = true;
        return;
    }
    // A burst of changes makes one sync, a while after the last of them.
    if (interval.IsRunning())
        settled.StartOnce(static_cast<int>(settleMs));
}

void aqSyncAuto::OnTimer(wxTimerEvent& event)
{
    // The other two timers both mean that a sync is due; start() itself turns away a tick that
    // comes at a bad time.
    if (&event.GetTimer() == &serveLater)
        serve();
    else
        start();
}

void aqSyncAuto::serve()
{
    // A wake-up queued before finished() may arrive when the bridge is gone already.
    if (!bridge)
        return;
    // Not inside a command that waits for the user (a modal dialog or a
    // progress dialog disables the window): the sync's changes come after.
    if (openDialogs().any() || !frame->IsEnabled())
    {
        // The worker stays blocked in its call until then, so its operation is kept and not lost.
        serveLater.StartOnce(20);
        return;
    }
    // The budget of 20 ms keeps the window responsive; serveFor() asks for another turn if an
    // operation is left over.
    served += bridge->serveFor(std::chrono::milliseconds(20));
}

bool aqSyncAuto::start()
{
    // The thread stays joinable until finished() has joined it, even when its work is done.
    // Assigning a new thread before that would terminate the program.
    if (now != Idle || worker.joinable() || !aqSyncServerSet() || !file.inUse() || file.path().empty() ||
        aqEndRequested())
        return false;
    // Not while the user answers a dialog: a moment later.
    if (openDialogs().any() || !frame->IsEnabled())
    {
        // Uses the settle timer even when the interval is off, so false here means put off by a
        // second.
        settled.StartOnce(1000);
        return false;
    }
    opt = aqSyncSettingsOptions();
    const std::string server = aqSecretServer(opt.url);
    if (!aqSyncKnownPassword(server, opt.user, opt.password))
    {
        const bool mayAsk = !askedPassword;
        // Set before the dialog opens, so it is asked once until userActed() clears the flag,
        // whatever the answer.
        askedPassword = true;
        if (!mayAsk || !aqSyncAskPassword(frame, server, opt.user, opt.password))
        {
            waitFor(L"das Passwort fehlt", L"Für den Abgleich fehlt das Passwort. \u201eAbgleichen\u201c fragt danach.");
            return false;
        }
    }
    // Neither question is decided here: the run comes back with it, and afterReport() turns it
    // into Waiting.
    opt.massDelete = aqSyncOptions::Ask;
    opt.startOver = false;
    model.reset(new aqSyncModel(file, &kept));
    model->keepEdits();
    bridge.reset(new aqSyncBridge(*model));
    // commit() then writes the file in the worker and enters the event loop only to collect the
    // bytes and to report the outcome.
    bridge->offLoop = true;
    // Called in the worker while the bridge holds its lock, so it may only queue serve(); running
    // it directly would block on that lock.
    bridge->wake = [this] { CallAfter(&aqSyncAuto::serve); };
    served = 0;
    cancel = false;
    changedMeanwhile = false;
    report = aqSyncReport();
    now = Running;
    ++runs;
    show(L"Abgleich l\u00e4uft\u2026");
    const wxString statePath = aqSyncStatePath(file.path());
    const int id = runs;
    // From here until the join, `opt` and `report` are the worker's; the event loop leaves both
    // alone.
    worker = std::thread([this, statePath, id] {
        aqSyncReport r = aqSyncRun(*bridge, statePath, opt, aqSyncProgress(), &cancel);
        report = r;
        bridge->finish();
        // A stop() may have ended this run already, and another one begun.
        CallAfter([this, id] {
            if (id == runs)
                finished();
        });
    });
    return true;
}

void aqSyncAuto::stop()
{
    if (!worker.joinable())
        return;
    cancel = true;
    // The worker may be blocked in a call that only this thread can carry out, so joining it at
    // once would hang. Its operations are served until it says it has ended.
    while (!bridge->isFinished())
        bridge->serve(std::chrono::milliseconds(10));
    stopping = true;
    finished();
    stopping = false;
}

void aqSyncAuto::finished()
{
    // stop() may have done this work already.
    if (!worker.joinable())
        return;
    worker.join();
    // Copied because the model that holds the names goes two steps later.
    const std::vector<wxString> removed = model->removedNames;
    // The bridge works on the model and therefore goes first.
    bridge.reset();
    model.reset();   // the last changes reach the list
    aqSecretWipe(opt.password);
    // Idle has to be set before afterReport(), which may call start() again.
    now = Idle;
    afterReport(report, removed);
    // afterReport() may have left the state at Waiting or begun a new run; only a true Idle
    // schedules the changes made meanwhile.
    if (changedMeanwhile && now == Idle && !stopping && interval.IsRunning())
        settled.StartOnce(static_cast<int>(settleMs));
}

void aqSyncAuto::afterReport(const aqSyncReport& r, const std::vector<wxString>& removed)
{
    const wxString full = aqSyncMessage(r, removed);
    aqSyncRecord(file.path(), file.model(), r, full, removed);
    message = full;
    if (r.ok)
    {
        askedOnce = false;
        showDone(r);
        return;
    }
    if (r.question == aqSyncReport::MassDelete)
        return waitFor(L"viele Adressen w\u00fcrden gel\u00f6scht", full);
    if (r.question == aqSyncReport::DamagedState)
        return waitFor(L"der Abgleich-Stand ist besch\u00e4digt", full);
    // At most one question until the user acts or a sync succeeds, and none during stop() or over
    // another dialog.
    const bool mayAsk = !askedOnce && !stopping && !openDialogs().any() && frame->IsEnabled();
    if (r.error.kind == aqDavAuth)
    {
        // Otherwise aqSyncKnownPassword() would hand out the rejected password again.
        aqSyncForgetPassword();
        if (mayAsk)
        {
            askedOnce = true;
            std::string password;
            if (aqSyncAskPassword(frame, aqSecretServer(opt.url), opt.user, password, aqDavFailText(r.error)))
            {
                // The prompt has kept the password already, and start() looks it up anew, so this
                // copy is no longer needed.
                aqSecretWipe(password);
                start();
                return;
            }
        }
        return waitFor(L"das Passwort ist falsch", full);
    }
    if (r.error.kind == aqDavUntrusted || r.error.kind == aqDavPlain)
    {
        const bool cert = r.error.kind == aqDavUntrusted;
        if (mayAsk)
        {
            askedOnce = true;
            if (wxMessageBox(full + (cert ? L"\n\nDieses Zertifikat annehmen?" : L"\n\nTrotzdem unverschl\u00fcsselt verbinden?"),
                             L"Abgleichen", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, frame) == wxYES)
            {
                if (cert)
                    aqF->conf->aqWriteDav("dav_cert", wxString::FromUTF8(aqSyncPinAccepted(aqSyncPins(), r.error)));
                else
                {
                    std::set<std::string> hosts = aqSyncPlainHosts();
                    hosts.insert(r.error.detail);
                    aqSyncWritePlainHosts(hosts);
                }
                start();
                return;
            }
        }
        return waitFor(cert ? L"das Zertifikat ist zu best\u00e4tigen" : L"die unverschl\u00fcsselte Verbindung ist zu best\u00e4tigen",
                       full);
    }
    // The state stays Idle here, so the next timer tick simply tries again.
    show(failedText(r, full));
}

void aqSyncAuto::waitFor(const wxString& what, const wxString& full)
{
    // Blocks start() until userActed(), so the timers do not repeat the same question.
    now = Waiting;
    message = full;
    show(wxString::Format(L"Abgleich %s wartet: %s (hier klicken)", clockText(), what));
}

void aqSyncAuto::showDone(const aqSyncReport& r)
{
    if (aqSyncChangedSomething(r))
    {
        lastChange = aqSyncStatusDone(r, aqSyncWhoOf(r, file.model()), clockText());
        show(lastChange);
    }
    else
        show(aqSyncStatusQuiet(lastChange, clockText()));
}

void aqSyncAuto::show(const wxString& text)
{
    status = text;
    if (wxStatusBar* bar = frame->GetStatusBar())
        bar->SetStatusText(text, field);
}

void aqSyncAuto::userActed()
{
    askedOnce = false;
    askedPassword = false;
    if (now == Waiting)
        now = Idle;
}

void aqSyncAuto::shownElsewhere(const aqSyncReport& r, const wxString& full)
{
    message = full;
    // A sync that ended with a question leaves the status bar's text as it was.
    if (r.ok)
        showDone(r);
    else if (r.question == aqSyncReport::None && !full.empty())
        show(failedText(r, full));
}

void aqSyncAuto::OnStatusClick(wxMouseEvent& event)
{
    event.Skip();
    if (now == Waiting)
    {
        // What waits is put to the user by a sync of "Abgleichen".
        wxCommandEvent sync(wxEVT_MENU, ID_SYNC);
        // Queued, so that the click is finished before the command opens its dialogs.
        sync.SetEventObject(frame);
        frame->GetEventHandler()->AddPendingEvent(sync);
        return;
    }
    if (!message.empty())
        CallAfter([this] { wxMessageBox(message, L"Abgleich", wxOK | wxICON_INFORMATION, frame); });
}
