// Parts shared by the program's small dialogs.
#pragma once

#include <wx/gdicmn.h>

#include <wx/string.h>

class wxBoxSizer;
class wxSizer;
class wxTopLevelWindow;
class wxWindow;

// The row at the foot of a dialog: "Ok" (wxID_OK) and "Abbruch"
// (wxID_CANCEL), each 60 pixels wide, `gap` pixels apart.
wxBoxSizer* aqOkCancelRow(wxWindow* parent, int gap);

// Installs `sizer` in `dlg` and sizes it: `size` is the smallest size, and
// when larger fonts need more room the dialog grows rather than cutting off
// its controls.
void aqSetSizerAtLeast(wxTopLevelWindow* dlg, wxSizer* sizer, const wxSize& size);

// The folder a file chooser opens in: the address file's folder while it
// exists, else the home folder.
wxString aqChooserFolder();

// Asks for a file to save (`save`) or an existing one to load, in a chooser
// that opens in aqChooserFolder(). The title says what is saved or loaded
// ("what"), as the toolkit's wxSaveFileSelector and wxLoadFileSelector do;
// `wildcard` is the chooser's filter. Empty when cancelled.
wxString aqFileSelector(bool save, const wxString& what, const wxString& wildcard,
                        const wxString& defaultName);
