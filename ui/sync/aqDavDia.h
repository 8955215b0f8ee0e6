// The dialog "Adressbuch-Server": the server's address, the user and the
// password, a button "Verbindung prüfen" that finds the address books behind
// the address, and the choice of one of them. The caller reads the result
// from it after OK (see aqSyncUi.h); the dialog itself stores nothing.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "sync/aqDav.h"
#include "sync/aqSyncLocal.h"

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

class aqDavDia : public wxDialog
{
public:
    // Shows `url`, `user` and `password` as they are set; `pinned` (the
    // accepted certificates, see aqPinsText) and `plainHosts` are what the
    // user accepted before. `autoStart`, `autoEnd` and `autoMinutes` are
    // when to sync on its own ("Automatisch abgleichen"); `choice` which
    // addresses go to the server ("Abgleichen:").
    aqDavDia(wxWindow* parent, const wxString& url, const wxString& user, const wxString& password,
             const std::string& pinned, const std::set<std::string>& plainHosts, bool autoStart = true,
             bool autoEnd = true, int autoMinutes = 15, const aqSyncChoice& choice = aqSyncChoice());

    // Finds the address books behind the typed address and offers them, the
    // first preselected; a failure is shown in the dialog. A certificate the
    // system does not trust, or plain HTTP to another host, is first put to
    // the user. The server is asked in a thread of its own; when that takes
    // longer than a moment, a progress dialog offers to cancel it. Returns
    // whether address books were found.
    bool check();

    // The address book's URL to keep: the chosen one, or the typed address
    // when no check found any.
    wxString bookUrl() const;
    // Which addresses go to the server, as chosen under "Abgleichen:"; "nur
    // Typ" with no type counts as all addresses.
    aqSyncChoice choice() const;

    wxTextCtrl* url;
    wxTextCtrl* user;
    wxTextCtrl* password;
    wxChoice* book;
    wxStaticText* status;
    wxCheckBox* autoStart;
    wxCheckBox* autoEnd;
    wxSpinCtrl* autoMinutes;   // 0: never
    // "Abgleichen: (o) alle Adressen ( ) nur Typ [Kunde] ( ) nur markierte"
    wxRadioButton* choiceAll;
    wxRadioButton* choiceType;
    wxComboBox* choiceTypeName;
    wxRadioButton* choiceMarked;
    std::vector<aqDavBook> books;
    std::string pinned;
    std::set<std::string> plainHosts;

private:
    void OnCheck(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
