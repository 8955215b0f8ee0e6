// "Datei → Abgleich-Protokoll...": the last syncs of the address file in
// use, newest first, each with its time and message and, by name and
// number, the addresses it fetched, sent, deleted on the server and here,
// and the conflict copies it made (aqSyncLog keeps them).
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

class aqSyncLogDlg : public wxDialog
{
public:
    // The syncs kept beside `addressFile` (none while it is empty).
    aqSyncLogDlg(wxWindow* parent, const wxString& addressFile);

    wxTextCtrl* text;
};

// The text the dialog shows for the syncs kept beside `addressFile`.
wxString aqSyncLogShown(const wxString& addressFile);

// Shows the dialog until it is closed.
void aqSyncShowLog(wxWindow* parent, const wxString& addressFile);
