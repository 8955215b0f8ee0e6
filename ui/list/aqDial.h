// The fill and replace dialog: a column and a text (fill mode), or a column,
// a search text and a new text (replace mode), for the list's bulk edits.
// It collects the answers only; the list control applies them.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

class aqColCmb;
class wxTextCtrl;

class aqDial : public wxDialog
{
public:
    // `column`: the column chooser entry to preselect; `replace`: replace mode.
    aqDial(wxWindow* parent, short column, bool replace);

    // The chosen column number; `text` receives the first text field.
    int getFillString(wxString& text);

    // Replace mode only: `text` receives the new text. In fill mode there is
    // no second field and `text` is set to empty.
    void getRepString(wxString& text);

    aqColCmb* column;
    wxTextCtrl* fillText;
    wxTextCtrl* repText;   // null in fill mode
};
