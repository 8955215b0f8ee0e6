// The two commands of the sync with a contacts server: "Adressbuch-&Server..."
// (the dialog, then the settings and the password) and "&Abgleichen" (the
// sync itself, off the event loop, with a progress dialog that can cancel
// it). The sync's work is in sync/aqSync.h.
#pragma once

#include <string>

class aqList;
class wxWindow;

// Shows the dialog "Adressbuch-Server". OK stores the address book's URL and
// the user in the settings (dav_url, dav_user), the accepted certificate of
// that server (the pins of other servers go) and confirmed plain hosts as
// well, and the password in the desktop's secret
// store, or for this run only where no secret store answers. Abbrechen
// changes nothing. Returns whether OK was pressed.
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
// over or not), before anything changes. Returns whether it completed.
bool aqSyncRunUi(wxWindow* parent, aqList& list);

// Forgets the password kept in memory for this run.
void aqSyncForgetPassword();
