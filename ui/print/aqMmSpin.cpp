#include "ui/print/aqMmSpin.h"

#include <cmath>

#include <dlfcn.h>

aqMmSpin::aqMmSpin(wxWindow* parent, int id, double min, double max)
    : wxSpinCtrlDouble(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, min, max, min, 0.1)
{
    SetDigits(2);
    commaText();
}

wxString aqMmText(double mm)
{
    wxString text = wxString::FromCDouble(std::round(mm * 100.0) / 100.0, 2);
    if (text.Contains("."))
    {
        while (text.EndsWith("0"))
            text.RemoveLast();
        if (text.EndsWith("."))
            text.RemoveLast();
    }
    if (text == "-0")
        text = "0";
    text.Replace(".", ",");
    return text;
}

bool aqMmParse(const wxString& text, double* mm)
{
    wxString t = text;
    t.Trim().Trim(false);
    t.Replace(",", ".");
    return !t.empty() && t.ToCDouble(mm) && std::isfinite(*mm);
}

#ifdef __WXGTK__
namespace
{
// GTK's functions are looked up at run time because only the toolkit
// itself is built against GTK.
template <class F>
F gtkFunction(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

// The value of the spin button, which GTK keeps apart from its text.
bool adjustmentValue(void* spin, double* value)
{
    using GetValue = double (*)(void*);
    static const GetValue get = gtkFunction<GetValue>("gtk_spin_button_get_value");
    if (!get || !spin)
        return false;
    *value = get(spin);
    return true;
}
} // namespace

void aqMmSpin::commaText()
{
    // A numeric spin button lets only digits and the C locale's decimal
    // point be typed, and would refuse its own "42,3".
    using SetNumeric = void (*)(void*, int);
    static const SetNumeric setNumeric = gtkFunction<SetNumeric>("gtk_spin_button_set_numeric");
    if (setNumeric && m_widget)
        setNumeric(m_widget, 0);
    SetValue(GetMin());
}

aqMmSpin::GTKInputResult aqMmSpin::GTKInput(double* value) const
{
    if (aqMmParse(GetTextValue(), value))
        return GTKInput_Converted;
    // What is no number gives way to the value shown before.
    return adjustmentValue(m_widget, value) ? GTKInput_Converted : GTKInput_Error;
}

bool aqMmSpin::GTKOutput(wxString* text) const
{
    // The value GTK is about to show is in the adjustment, not yet in the
    // text.
    double value = 0;
    if (!adjustmentValue(m_widget, &value))
        return false;
    *text = aqMmText(value);
    return true;
}
#else
void aqMmSpin::commaText()
{
}
#endif
