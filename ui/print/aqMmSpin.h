// A spin control for a length in millimetres that writes and reads it the
// German way, with a decimal comma and no trailing zeros ("42,3", "0,45",
// "70"), as the names of the label sheets do. A decimal point typed by the
// user is taken too.
#pragma once

#include <wx/spinctrl.h>

class aqMmSpin : public wxSpinCtrlDouble
{
public:
    // Up to two decimals, from `min` to `max`, in steps of 0.1.
    aqMmSpin(wxWindow* parent, int id, double min, double max);

#ifdef __WXGTK__
    // GTK asks the control for its text and its value through these; the
    // toolkit's own answer follows the C locale the program keeps for
    // numbers.
    GTKInputResult GTKInput(double* value) const override;
    bool GTKOutput(wxString* text) const override;
#endif

private:
    // Lets the text take a comma and shows the value in it.
    void commaText();
};

// `mm` with a decimal comma and at most two decimals, without trailing
// zeros: 42.3 gives "42,3", 0.45 "0,45", 70 "70".
wxString aqMmText(double mm);

// The length in `text` ("42,3" or "42.3", blanks around allowed); false
// when it is no number.
bool aqMmParse(const wxString& text, double* mm);
