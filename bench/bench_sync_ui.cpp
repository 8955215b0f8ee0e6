// How the window answers while "Abgleichen" runs, on the real main window
// against a Radicale started for the run (tests/sync/rz_server.py) on
// 127.0.0.1. The address file holds `tied` addresses, and the address book
// holds the same cards plus `fetched` others written into Radicale's folder,
// so the sync compares every one of them, fetches every card and adds the
// new ones to the list.
//
// While the sync runs, a second thread moves the pointer over the progress
// dialog through XTest on an X connection of its own, every 10 ms, and
// measures how long each movement takes to reach the window as a mouse event
// in the event loop's thread: the wait a user's input has while the sync
// runs. Needs a display (xvfb-run -a).
// Usage: bench_sync_ui [tied] [fetched]   (default 5000 5000)
//
// With "background" first, the same for a sync in the background: the
// address file and the address book hold the same `addresses` cards, tied by
// a first sync; then `changes` of them change, half here and half on the
// phone, and a background sync runs while the pointer moves over the main
// window and the event loop runs as in the program. Its longest wait is the
// longest the user waits for the window while it syncs.
// Usage: bench_sync_ui background [addresses] [changes]   (default 10000 10)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqVCard.h"
#include "tests/sync/rzSyncServer.h"
#include "ui/frame/aqFrame.h"
#include "ui/sync/aqSyncAuto.h"

// After the program's headers: Xlib defines None and Status as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
using Clock = std::chrono::steady_clock;

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// Answers the password prompt and keeps the closing message.
class Answers : public wxModalDialogHook
{
public:
    wxString message;
    std::atomic<bool> ended{false};

protected:
    int Enter(wxDialog* dlg) override
    {
        if (auto* ask = dynamic_cast<wxPasswordEntryDialog*>(dlg))
        {
            ask->SetValue("pw-alice");
            return wxID_OK;
        }
        if (auto* msg = dynamic_cast<wxMessageDialog*>(dlg))
        {
            message = msg->GetMessage();
            ended = true;
            return wxID_OK;
        }
        std::fprintf(stderr, "unexpected dialog \"%s\"\n", dlg->GetTitle().utf8_string().c_str());
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// In the event loop's thread: counts the mouse movements that arrive and
// tells the probe where the progress dialog is.
class Probe : public wxEventFilter
{
public:
    std::atomic<unsigned> moves{0};
    std::atomic<int> x{-1}, y{-1};

    int FilterEvent(wxEvent& e) override
    {
        if (e.GetEventType() == wxEVT_MOTION)
            moves.fetch_add(1);
        else if (x < 0)
        {
            wxWindow* w = wxDynamicCast(e.GetEventObject(), wxWindow);
            wxWindow* top = w ? wxGetTopLevelParent(w) : nullptr;
            if (top && wxDynamicCast(top, wxGenericProgressDialog) && top->IsShownOnScreen())
            {
                const wxRect r = top->GetScreenRect();
                y = r.y + r.height / 2;
                x = r.x + r.width / 2;
            }
        }
        return Event_Skip;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

aqAddress person(int i)
{
    static const wchar_t* names[] = {L"Müller", L"Schmidt", L"Schneider", L"Fischer", L"Weber", L"Meyer"};
    aqAddress a;
    a[COL_TYP] = L"Kunde";
    a[COL_NAME] = wxString::Format(L"%s%d", names[i % 6], i);
    a[COL_VORNAME] = L"Jürgen";
    a[COL_STRASSE] = L"Hauptstraße";
    a[COL_NR] = wxString::Format(L"%d", i % 200 + 1);
    a[COL_PLZ] = wxString::Format(L"%05d", 10000 + i % 89999);
    a[COL_ORT] = L"Köln";
    a[COL_EMAIL] = wxString::Format(L"kunde%d@example.org", i);
    return a;
}
} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

namespace
{
// Runs the event loop as the program does until `done` holds.
void runLoopUntil(const std::function<bool()>& done)
{
    wxGUIEventLoop loop;
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done())
            loop.Exit();
    });
    check.Start(5);
    loop.Run();
}
} // namespace

int main(int argc, char** argv)
{
    const bool background = argc > 1 && std::string(argv[1]) == "background";
    if (background)
    {
        --argc;
        ++argv;
    }
    const int tied = argc > 1 ? std::atoi(argv[1]) : background ? 10000 : 5000;
    const int fetched = background ? 0 : argc > 2 ? std::atoi(argv[2]) : 5000;
    const int changes = background ? (argc > 2 ? std::atoi(argv[2]) : 10) : 0;
    const std::string dir = rzsync::makeTempDir();
    for (const char* sub : {"/server", "/home", "/home/.config", "/home/.local", "/home/.local/share", "/home/.cache"})
        wxFileName::Mkdir(wxString::FromUTF8(dir + sub), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/home/.cache").c_str(), 1);
    // No secret store: the password is asked for, as on a desktop without one.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rz-bench-bus", 1);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    wxLog::EnableLogging(false);
    wxTheApp->SetVendorName("Kaldor");
    wxTheApp->SetAppName("Rurezada");

    rzsync::Server server;
    if (!server.start(dir + "/server"))
    {
        std::fprintf(stderr, "Radicale did not start\n");
        return 1;
    }
    const std::string book = "http://127.0.0.1:" + std::to_string(server.port) + "/alice/gross/";
    rzsync::run(rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book + " alice pw-alice mkbook");

    bool english = false;
    aqStartContext(english);
    aqFile& file = *aqF->file;
    const wxString path = wxString::FromUTF8(dir + "/adressen.csv");
    file.setFile(path);
    file.setNextNumber(1);
    const std::string folder = rzsync::bookFolder(dir + "/server", "gross");
    for (int i = 0; i < tied + fetched; ++i)
    {
        aqAddress a = person(i);
        if (i < tied)
        {
            file.takeNumber(a[COL_REF]);
            file.model().store(aqAdrModel::npos, a, false, file.refState());
        }
        std::ofstream f(folder + "c" + std::to_string(i) + ".vcf", std::ios::binary);
        f << rzsync::cardOf(a, "c" + std::to_string(i));
    }
    file.saveCSVFile(nullptr);
    aqF->conf->aqWriteDav("dav_url", wxString::FromUTF8(book));
    aqF->conf->aqWriteDav("dav_user", "alice");
    aqFrame* frame = aqOpenMainWindow(false, true);
    for (int i = 0; i < 20; ++i)
        wxTheApp->Yield();

    Answers answers;
    answers.Register();
    aqSyncAuto& auto_ = *frame->syncAuto;
    int changedThere = 0;
    if (background)
    {
        // The first sync ties every address to its card; the password is
        // asked for and kept for the run.
        // A loaded machine may take the server past its time-out: a sync
        // cut off is finished by the next.
        for (int attempt = 0; attempt < 5 && !auto_.lastMessage().StartsWith(L"Abgleich beendet:"); ++attempt)
        {
            if (!auto_.start())
            {
                std::fprintf(stderr, "the background sync did not start\n");
                return 1;
            }
            runLoopUntil([&] { return auto_.state() != aqSyncAuto::Running; });
            std::printf("first sync: %s\n", auto_.lastMessage().utf8_string().c_str());
        }
        aqAdrModel& m = file.model();
        for (int i = 0; i < changes; ++i)
        {
            const size_t row = static_cast<size_t>(i) * m.size() / static_cast<size_t>(changes);
            aqAddress a = m.address(row);
            a[COL_TELEFON] = wxString::Format(L"0221 %d", 1000 + i);
            if (i % 2 == 0)
            {
                m.store(row, a, false, file.refState());
                continue;
            }
            // On the phone: the card's own name, from the listing.
            const std::string name = "c" + std::to_string(row) + ".vcf";
            const std::string card = rzsync::cardOf(a, "c" + std::to_string(row));
            const std::string tmp = dir + "/card.vcf";
            std::ofstream(tmp, std::ios::binary) << card;
            int rc = 1;
            rzsync::run(rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book + " alice pw-alice put " +
                            name + " < " + tmp,
                        &rc);
            changedThere += rc == 0;
        }
        answers.ended = false;
    }
    Probe probe;
    wxEvtHandler::AddFilter(&probe);
    std::vector<double> waits;
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return;
        for (int n = 0; !stop; ++n)
        {
            if (probe.x < 0 || answers.ended)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const unsigned seen = probe.moves;
            const auto t0 = Clock::now();
            XTestFakeMotionEvent(d, -1, probe.x + (n % 2 ? 4 : -4), probe.y, CurrentTime);
            XFlush(d);
            while (probe.moves == seen && !stop && !answers.ended)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (probe.moves != seen)
                waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XCloseDisplay(d);
    });

    const auto t0 = Clock::now();
    if (background)
    {
        const wxRect r = frame->GetScreenRect();
        probe.x = r.x + r.width / 2;
        probe.y = r.y + r.height / 2;
        auto_.start();
        runLoopUntil([&] { return auto_.state() != aqSyncAuto::Running; });
        answers.message = auto_.lastMessage();
    }
    else
    {
        wxCommandEvent ev(wxEVT_MENU, ID_SYNC);
        ev.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(ev);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    stop = true;
    prober.join();
    wxEvtHandler::RemoveFilter(&probe);
    answers.Unregister();

    std::printf("%s\n", answers.message.utf8_string().c_str());
    if (background)
    {
        std::printf("| background sync of %d addresses, %d changed here and %d on the phone | %.0f ms |\n", tied,
                    changes - changes / 2, changedThere, ms);
        std::printf("| pointer movements over the main window while it ran | %zu |\n", waits.size());
    }
    else
    {
        std::printf("| sync of %d addresses (%d compared, %d fetched) through the window | %.0f ms |\n",
                    tied + fetched, tied, fetched, ms);
        std::printf("| pointer movements over the progress dialog while it ran | %zu |\n", waits.size());
    }
    std::printf("| time for one to reach the window: median / 99th percentile / longest | %.1f / %.1f / %.1f ms |\n",
                percentile(waits, 0.5), percentile(waits, 0.99), percentile(waits, 1.0));
    const bool ok = answers.message.StartsWith(L"Abgleich beendet:") && !waits.empty();
    frame->Destroy();
    for (int i = 0; i < 5; ++i)
        wxTheApp->Yield();
    server.stop();
    wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE);
    wxEntryCleanup();
    return ok ? 0 : 1;
}
