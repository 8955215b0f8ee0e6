// Parts shared by the program's small dialogs.
#pragma once

#include <wx/gdicmn.h>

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
