// The two commands of the sync with a contacts server: "Adressbuch-&Server..."
// (the dialog, then the settings and the password) and "&Abgleichen" (the
// sync itself, off the event loop, with a progress dialog that can cancel
// it). The sync's work is in sync/aqSync.h.
#pragma once

#include <chrono>
#include <string>

#include <wx/string.h>

class aqFile;
class aqSyncHashes;
struct aqSyncReport;
class aqList;
class wxWindow;

// Shows the dialog "Adressbuch-Server". OK stores the address book's URL and
// the user in the settings (dav_url, dav_user), the accepted certificate of
// that server (the pins of other servers go) and confirmed plain hosts as
// well, and the password in the desktop's secret
// store, or for this run only where no secret store answers; and when to sync
// on its own (dav_auto_start, dav_auto_end: "1" or "0"; dav_auto_minutes: the
// interval, "0" for never), shown all on and 15 minutes while they were
// never set. Abbrechen changes nothing. Returns whether OK was pressed.
bool aqSyncServerDialog(wxWindow* parent);

// Whether a server is set in the settings.
bool aqSyncServerSet();

// Syncs the address file of `list` with the address book of the settings. The
// password comes from memory, the secret store or, asked once per run, the
// user. The network work runs in a thread of its own while a progress dialog
// shows how far it is and offers to cancel; changes to the addresses are
// made in the event loop's thread, and the list learns of them as the
// model's observer. A message
// ("Abgleich beendet: ..." or "Abgleich fehlgeschlagen: ...") ends it; a
// refused certificate or plain connection is first put to the user, and an
// accepted one is kept and the sync started again. So are many deletions
// ("Löschen", "Wieder senden", "Abbrechen") and a damaged state file (start
// over or not), before anything changes; a wrong password is asked for again
// right there. A cancelled sync says how far it
// came, and one that deleted addresses here names them. The sync is added to
// the record beside the address file (aqSyncLog); its report goes to `last`
// and its message to `said` (when it ended with one). `hashes` are the
// addresses' hashes kept from the run's earlier syncs (see aqSyncHashes;
// none: every address is hashed).
// Returns whether it completed.
bool aqSyncRunUi(wxWindow* parent, aqList& list, aqSyncReport* last = nullptr, wxString* said = nullptr,
                 aqSyncHashes* hashes = nullptr);

// The sync on the way out: as aqSyncRunUi, but without a question to the
// user (a password it would have to ask for, many deletions, a certificate:
// it stops and all waits for the next run), and ended after `bound` as the
// progress dialog's Cancel would. Nothing is done once the program was asked
// to end from outside (aqEndRequested). Returns whether it completed.
bool aqSyncAtEnd(wxWindow* parent, aqFile& file, std::chrono::milliseconds bound, wxString* said = nullptr,
                 aqSyncHashes* hashes = nullptr);

// Keeps the password of `user` at the server of `url` as OK in the dialog
// does: in the desktop's secret store, or for this run.
void aqSyncKeepPassword(const std::string& url, const std::string& user, const std::string& password);

// Forgets the password kept in memory for this run.
void aqSyncForgetPassword();
