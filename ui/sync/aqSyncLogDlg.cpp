/*
 * Turns the kept syncs of an address file into one text and shows it in a read-only, resizable
 * dialog. aqSyncShowLog() opens the dialog, whose constructor calls aqSyncLogShown() once; a sync
 * that ends while the dialog is open is therefore not in it.
 */
#include "ui/sync/aqSyncLogDlg.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "sync/aqSyncLog.h"
#include "ui/aqDlgParts.h"

namespace
{
// "    Geholt: Lea Berg (ARN0000000002); Dieter Ott (ARN0000000003)", with
// " und 3 weitere" where `count` says there were more than the record
// keeps; nothing without names.
wxString namesLine(const wxString& what, const std::vector<wxString>& names, long count)
{
    if (names.empty())
        return wxString();
    wxString line = L"    " + what + L": ";
    for (size_t i = 0; i < names.size(); ++i)
        line += (i ? L"; " : L"") + names[i];
    // With a count of 12 and 10 names kept it adds " und 2 weitere". Callers pass 0 where the list
    // of names is all there is, and nothing is added.
    if (count > static_cast<long>(names.size()))
        line += wxString::Format(L" und %ld weitere", count - static_cast<long>(names.size()));
    return line + L"\n";
}
} // namespace

wxString aqSyncLogShown(const wxString& addressFile)
{
    if (addressFile.empty())
        return L"Es ist keine Adress-Datei gew\u00e4hlt.";
    const std::vector<aqSyncLogEntry> entries = aqSyncLogRead(addressFile);
    if (entries.empty())
        return L"Noch kein Abgleich.";
    wxString all;
    // Walked backwards, so the entry read last is shown first.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    {
        const wxDateTime when(static_cast<time_t>(e->when));
        all += when.Format(L"%d.%m.%Y %H:%M") + L"  ";
        wxString message = e->message;
        // The message names a few of the addresses deleted here; the line
        // below names all that were kept.
        const int here = message.Find(L"\nHier gel\u00f6scht: ");
        // Cut only when the entry has its own list; without one the names in the message are all
        // there is to show.
        if (here != wxNOT_FOUND && !e->removed.empty())
            message = message.Left(here);
        // Indents the further lines of a message, so that only the first line of an entry starts
        // at the margin.
        message.Replace(L"\n", L"\n    ");
        all += message + L"\n";
        all += namesLine(L"Geholt", e->fetchedNames, e->fetched);
        all += namesLine(L"Gesendet", e->sentNames, e->sent);
        all += namesLine(L"Auf dem Server gel\u00f6scht", e->deletedThere, 0);
        all += namesLine(L"Hier gel\u00f6scht", e->removed, 0);
        all += namesLine(L"Konfliktkopien", e->copies, e->conflicts);
        all += L"\n";
    }
    return all;
}

aqSyncLogDlg::aqSyncLogDlg(wxWindow* parent, const wxString& addressFile)
    : wxDialog(parent, wxID_ANY, L"Abgleich-Protokoll", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    // Without wrapping, a long list of names stays on one line and is scrolled sideways.
    text = new wxTextCtrl(this, wxID_ANY, aqSyncLogShown(addressFile), wxDefaultPosition, wxSize(640, 360),
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(text, 1, wxEXPAND | wxALL, 12);
    // wxDialog closes itself on wxID_OK, so the button needs no handler.
    outer->Add(new wxButton(this, wxID_OK, L"Schlie\u00dfen"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    aqSetSizerAtLeast(this, outer, wxSize(480, 0));
}

void aqSyncShowLog(wxWindow* parent, const wxString& addressFile)
{
    aqSyncLogDlg dlg(parent, addressFile);
    dlg.ShowModal();
}
