#include "ui/sync/aqSyncLogDlg.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "sync/aqSyncLog.h"
#include "ui/aqDlgParts.h"

wxString aqSyncLogShown(const wxString& addressFile)
{
    if (addressFile.empty())
        return L"Es ist keine Adress-Datei gew\u00e4hlt.";
    const std::vector<aqSyncLogEntry> entries = aqSyncLogRead(addressFile);
    if (entries.empty())
        return L"Noch kein Abgleich.";
    wxString all;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    {
        const wxDateTime when(static_cast<time_t>(e->when));
        all += when.Format(L"%d.%m.%Y %H:%M") + L"  ";
        wxString message = e->message;
        message.Replace(L"\n", L"\n    ");
        all += message + L"\n";
        if (!e->copies.empty())
        {
            all += L"    Konfliktkopien:";
            for (const wxString& c : e->copies)
                all += L" " + c;
            all += L"\n";
        }
        all += L"\n";
    }
    return all;
}

aqSyncLogDlg::aqSyncLogDlg(wxWindow* parent, const wxString& addressFile)
    : wxDialog(parent, wxID_ANY, L"Abgleich-Protokoll", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    text = new wxTextCtrl(this, wxID_ANY, aqSyncLogShown(addressFile), wxDefaultPosition, wxSize(640, 360),
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(text, 1, wxEXPAND | wxALL, 12);
    outer->Add(new wxButton(this, wxID_OK, L"Schlie\u00dfen"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    aqSetSizerAtLeast(this, outer, wxSize(480, 0));
}

void aqSyncShowLog(wxWindow* parent, const wxString& addressFile)
{
    aqSyncLogDlg dlg(parent, addressFile);
    dlg.ShowModal();
}
