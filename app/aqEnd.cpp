#include "app/aqEnd.h"

#include <csignal>
#include <cstdio>
#include <vector>

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

namespace
{
const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

bool requested = false;

// The message box of GTK runs its own loop (gtk_dialog_run), which the
// toolkit's EndModal does not reach; a "delete" response ends it as the
// window's close box would. The function is looked up at run time because
// only the toolkit itself is built against GTK.
bool endNativeMessageBox(wxDialog* dlg)
{
#ifdef __WXGTK__
    if (!dynamic_cast<wxMessageDialogBase*>(dlg) || !dlg->GetHandle())
        return false;
    using Response = void (*)(void*, int);
    static const Response response =
        reinterpret_cast<Response>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    const int GTK_RESPONSE_DELETE_EVENT = -4;
    if (!response)
        return false;
    response(dlg->GetHandle(), GTK_RESPONSE_DELETE_EVENT);
    return true;
#else
    (void)dlg;
    return false;
#endif
}

// The modal dialogs open now, innermost last. A message box of the toolkit
// is no window of the toolkit's own list, so the hook keeps this one.
std::vector<wxWeakRef<wxDialog>> openDialogs;

// One step of the end: the innermost open dialog is cancelled (its end
// brings the next step), or, with none open, every frame is closed.
void step()
{
    if (!requested || !wxTheApp)
        return;
    while (!openDialogs.empty() && !openDialogs.back())
        openDialogs.pop_back();
    if (!openDialogs.empty())
    {
        wxDialog* dlg = openDialogs.back();
        if (dlg->IsModal())
            dlg->EndModal(wxID_CANCEL);
        else
            endNativeMessageBox(dlg);
        return;
    }
    for (wxWindow* w : wxTopLevelWindows)
    {
        wxFrame* frame = dynamic_cast<wxFrame*>(w);
        if (frame && !wxPendingDelete.Member(frame))
            frame->Close(true);
    }
    // A closed frame is destroyed at idle time; a signal is no toolkit event
    // and brings no idle time by itself.
    wxWakeUpIdle();
}

// Keeps track of the open dialogs; once the end was requested, answers
// every new dialog with "Abbruch" and goes on with the end whenever a
// dialog has closed.
class EndHook : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dlg) override
    {
        if (!requested)
        {
            openDialogs.emplace_back(dlg);
            return wxID_NONE;
        }
        if (const wxMessageDialogBase* box = dynamic_cast<wxMessageDialogBase*>(dlg))
            std::fprintf(stderr, "%s\n", static_cast<const char*>(box->GetMessage().utf8_str()));
        return wxID_CANCEL;
    }

    void Exit(wxDialog* dlg) override
    {
        for (auto it = openDialogs.begin(); it != openDialogs.end();)
            it = (!*it || *it == dlg) ? openDialogs.erase(it) : it + 1;
        if (requested && wxTheApp)
            wxTheApp->CallAfter(&step);
    }
};

EndHook hook;
bool installed = false;

void onSignal(int)
{
    aqEndRequest();
}

void onSession(wxCloseEvent&)
{
    aqEndRequest();
}
} // namespace

void aqEndInstall(wxApp* app)
{
    if (installed)
        return;
    for (int sig : kSignals)
        app->SetSignalHandler(sig, &onSignal);
    app->Bind(wxEVT_QUERY_END_SESSION, &onSession);
    app->Bind(wxEVT_END_SESSION, &onSession);
    hook.Register();
    installed = true;
}

void aqEndUninstall(wxApp* app)
{
    if (!installed)
        return;
    for (int sig : kSignals)
    {
        app->SetSignalHandler(sig, SIG_DFL);
        std::signal(sig, SIG_DFL);
    }
    app->Unbind(wxEVT_QUERY_END_SESSION, &onSession);
    app->Unbind(wxEVT_END_SESSION, &onSession);
    hook.Unregister();
    openDialogs.clear();
    installed = false;
    requested = false;
}

void aqEndRequest()
{
    if (requested)
        return;
    requested = true;
    step();
}

bool aqEndRequested()
{
    return requested;
}
