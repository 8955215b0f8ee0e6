// The application object: start-up fills the shared context and opens the
// main frame; shut-down stores the settings and frees the address file.
#pragma once

#include <wx/app.h>
#include <wx/arrstr.h>

class aqFrame;

class aqApp : public wxApp
{
public:
    bool OnInit() override;
    ~aqApp() override;

    // The command line: files to open (aqFrame::openFiles).
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;

private:
    wxArrayString files;
};

// Creates the settings object and the address file object and fills the
// shared context from the stored settings. Returns whether an address file
// is in use: a path was stored and it names a text file or nothing yet. A
// stored path that cannot be the address file (a folder, FIFO or device, a
// file that cannot be read or is no text) is reported through the log and
// dropped, also from the settings. `english` receives the stored dialect.
// Vendor and application name must be set before.
bool aqStartContext(bool& english);

// Lets the toolkit's own texts follow the desktop's language: the file
// chooser, the stock buttons, the print dialog and the toolkit's messages
// (under de_DE.UTF-8 "Abbrechen", "Öffnen", "Speichern"). Numbers keep the
// rules of the C locale (LC_NUMERIC stays "C"), so that no number the
// program reads or writes, in the settings or in a file, depends on it.
void aqUseDesktopLanguage();

// Loads the address file in use into the addresses (`haveFile`), then
// builds and shows the main window for the dialect `english`, its file menu
// in the state for whether an address file is in use. The
// program, the tests and the screenshots all open it this way.
aqFrame* aqOpenMainWindow(bool english, bool haveFile);

// Stores the next reference number, the dialect and the prefix, then frees
// the address file object and the settings object.
void aqEndContext();
