// Ending the run from outside the program: SIGTERM (the desktop logging
// out), SIGHUP (the terminal that started the program closed), SIGINT
// (Ctrl+C) and the toolkit's end-of-session events end it the way "Beenden"
// does. Open dialogs are cancelled, innermost first, and dialogs that open
// meanwhile are answered with "Abbruch" at once (a message they would have
// shown goes to the standard error output); then the main window is closed,
// the list panel saves a changed list, and the application object writes the
// settings. All of it runs from the event loop: the signal handler itself
// only wakes the loop up.
#pragma once

class wxApp;

// Installs the handlers of the three signals and of the end-of-session
// events on `app`.
void aqEndInstall(wxApp* app);

// Removes them again (the signals get their default action back) and
// forgets a requested end.
void aqEndUninstall(wxApp* app);

// Starts the orderly end. A second request while the end runs changes
// nothing.
void aqEndRequest();

// Whether an orderly end was requested.
bool aqEndRequested();
