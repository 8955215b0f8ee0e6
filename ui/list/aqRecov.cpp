/*
 * Keeps the recovery copy in step with the model. A change that matters sets a flag and starts a
 * one-shot timer; the timer only marks the copy as ready, and the next call of idle() writes it.
 * Loading, saving or an orderly end drops the pending work and removes the copy, except one that
 * heldFor protects.
 */
#include "ui/list/aqRecov.h"

#include <string>

#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "data/aqFileDB.h"
#include "data/aqRecover.h"

namespace
{
const int kDelayMs = 2000;
const wchar_t kSep = ';';
} // namespace

aqRecov::aqRecov(aqFile& file_)
    : file(file_), timer(this)
{
    Bind(wxEVT_TIMER, &aqRecov::OnTimer, this);
    file.model().addObserver(this);
}

aqRecov::~aqRecov()
{
    file.model().removeObserver(this);
    timer.Stop();
}

void aqRecov::modelChanged(const aqModelChange& change)
{
    if (change.kind == aqChange::Load || change.kind == aqChange::Saved)
        saved();
    else if (change.saveAtEnd)
        due();
}

void aqRecov::due()
{
    changed = true;
    // A running timer is not restarted, so steady typing cannot put the copy off: changes at 0 and
    // 1.5 seconds both go into the copy due at 2 seconds.
    if (!timer.IsRunning() && !ready)
        timer.StartOnce(kDelayMs);
}

void aqRecov::OnTimer(wxTimerEvent&)
{
    ready = true;
    // Without this an idle event might not come until the user does something.
    wxWakeUpIdle();
}

void aqRecov::idle()
{
    if (!ready)
        return;
    ready = false;
    write();
}

void aqRecov::write()
{
    if (!changed)
        return;
    const wxString path = file.path();
    // The flag stays set here, so pending() goes on reporting the change.
    if (path.empty() || path == heldFor)
        return;
    if (!writtenFor.empty() && writtenFor != path)
    {
        // The end would now save into another file.
        aqRecoverRemove(writtenFor);
        writtenFor.clear();
    }
    if (file.model().size() == 0)
    {
        aqRecoverRemove(path);
        changed = false;
        return;
    }
    // After a failed write the flag stays set, and the next change or ended(false) tries again.
    if (aqRecoverWrite(path, file.csvBytes(kSep)))
    {
        writtenFor = path;
        changed = false;
    }
}

void aqRecov::removeCopies()
{
    // The copy written may belong to an earlier path than the one now in use, so both are looked
    // at.
    if (!writtenFor.empty() && writtenFor != heldFor)
        aqRecoverRemove(writtenFor);
    writtenFor.clear();
    if (!file.path().empty() && file.path() != heldFor)
        aqRecoverRemove(file.path());
}

void aqRecov::saved()
{
    timer.Stop();
    ready = false;
    changed = false;
    removeCopies();
}

void aqRecov::ended(bool saved_)
{
    timer.Stop();
    ready = false;
    if (saved_)
    {
        changed = false;
        removeCopies();
    }
    else
        write();
}

bool aqRecov::offer(wxWindow* parent)
{
    if (!file.inUse() || file.path().empty())
        return false;
    const wxString path = file.path();
    const wxDateTime when = aqRecoverPending(path);
    if (!when.IsValid())
        return false;

    const wxString question = wxString::Format(
        L"Ungespeicherte \u00c4nderungen vom %s wiederherstellen?", when.Format("%d.%m.%Y %H:%M"));
    int answer;
    {
        wxMessageDialog box(parent, question, "Rurezada", wxYES_NO | wxICON_QUESTION);
        box.SetYesNoLabels("&Ja", "&Nein");
        answer = box.ShowModal();
    }
    if (answer == wxID_NO)
    {
        aqRecoverRemove(path);
        return false;
    }
    if (answer != wxID_YES)
    {
        heldFor = path;
        return false;
    }

    // Read into new addresses first: a copy that cannot be read leaves the
    // list as it was.
    const wxString copy = aqRecoverPath(path);
    // The kind Recover matters: Load would send modelChanged() into saved(), which removes copies.
    const aqLoadResult loaded = file.readCSVFile(&copy, kSep, aqChange::Recover);
    if (!loaded.ok() || loaded.records == 0)
    {
        // Holding the path keeps write() from replacing the unreadable copy.
        heldFor = path;
        wxLogError(L"Die ungespeicherten \u00c4nderungen in \"%s\" konnten nicht gelesen werden.",
                   copy);
        return false;
    }
    // The copy on disk already holds the list as it is now.
    writtenFor = path;
    // Reading may have reached due() through modelChanged(); this takes it back.
    changed = false;
    timer.Stop();
    ready = false;
    return true;
}
