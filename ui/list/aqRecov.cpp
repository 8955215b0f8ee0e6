#include "ui/list/aqRecov.h"

#include <string>

#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/aqFu.h"
#include "data/aqFileDB.h"
#include "data/aqRecover.h"

namespace
{
const int kDelayMs = 2000;
const wchar_t kSep = ';';
} // namespace

aqRecov::aqRecov()
    : timer(this)
{
    Bind(wxEVT_TIMER, &aqRecov::OnTimer, this);
}

aqRecov::~aqRecov()
{
    timer.Stop();
}

void aqRecov::due()
{
    changed = true;
    if (!timer.IsRunning() && !ready)
        timer.StartOnce(kDelayMs);
}

void aqRecov::OnTimer(wxTimerEvent&)
{
    ready = true;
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
    if (!changed || !aqCoFi)
        return;
    const wxString file = aqCoFi->filePath;
    if (file.empty() || file == heldFor)
        return;
    if (!writtenFor.empty() && writtenFor != file)
    {
        // The end would now save into another file.
        aqRecoverRemove(writtenFor);
        writtenFor.clear();
    }
    if (aqCoFi->model.size() == 0)
    {
        aqRecoverRemove(file);
        changed = false;
        return;
    }
    if (aqRecoverWrite(file, aqCoFi->csvBytes(kSep)))
    {
        writtenFor = file;
        changed = false;
    }
}

void aqRecov::removeCopies()
{
    if (!writtenFor.empty() && writtenFor != heldFor)
        aqRecoverRemove(writtenFor);
    writtenFor.clear();
    if (aqCoFi && !aqCoFi->filePath.empty() && aqCoFi->filePath != heldFor)
        aqRecoverRemove(aqCoFi->filePath);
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
    if (!aqCoFi || aqCoFi->maxRow == 0 || aqCoFi->filePath.empty())
        return false;
    const wxString file = aqCoFi->filePath;
    const wxDateTime when = aqRecoverPending(file);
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
        aqRecoverRemove(file);
        return false;
    }
    if (answer != wxID_YES)
    {
        heldFor = file;
        return false;
    }

    wxString copy = aqRecoverPath(file);
    const int sep = aqCoFi->sep;
    aqCoFi->sep = kSep;
    const short records = aqCoFi->readCSVFile(&copy);
    aqCoFi->sep = sep;
    if (records <= 0)
    {
        heldFor = file;
        wxLogError(L"Die ungespeicherten \u00c4nderungen in \"%s\" konnten nicht gelesen werden.",
                   copy);
        return false;
    }
    // The copy on disk already holds the list as it is now.
    writtenFor = file;
    changed = false;
    return true;
}
