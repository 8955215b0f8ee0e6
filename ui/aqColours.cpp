/*
 * Works out readable text for a background: aqPaint sets the background and asks aqTextOn, which
 * compares two aqContrast ratios, each made from two luminances.
 */
#include "ui/aqColours.h"

#include <algorithm>
#include <cmath>

#include <wx/window.h>

const wxColour aqFormColour(255, 221, 187);
const wxColour aqBarColour(204, 255, 187);
const wxColour aqListColour(204, 255, 255);
const wxColour aqFrameColour(255, 0, 0);
const wxColour aqTypColour(0, 0, 255);
const wxColour aqFillColour(255, 255, 0);
const wxColour aqSCColour(0, 255, 0);
const wxColour aqImpColour(0, 255, 255);

// Default-constructed, so IsOk() is false; a loop over the table stops on that, as no entry is a
// null pointer.
static const wxColour noColour;

const wxColour* const aqPaintedColours[] = {
    &aqFormColour, &aqBarColour, &aqListColour, &aqFrameColour,
    &aqTypColour,  &aqFillColour, &aqSCColour,  &aqImpColour, &noColour,
};

static double linear(unsigned char channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double aqLuminance(const wxColour& c)
{
    return 0.2126 * linear(c.Red()) + 0.7152 * linear(c.Green()) + 0.0722 * linear(c.Blue());
}

double aqContrast(const wxColour& a, const wxColour& b)
{
    const double la = aqLuminance(a);
    const double lb = aqLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour aqTextOn(const wxColour& background)
{
    const wxColour black(0, 0, 0);
    const wxColour white(255, 255, 255);
    // Pure blue has luminance 0.0722: black gives 0.1222 / 0.05 = 2.4 and white 1.05 / 0.1222 =
    // 8.6, so white is taken. A tie goes to black.
    return aqContrast(black, background) >= aqContrast(white, background) ? black : white;
}

void aqPaint(wxWindow* win, const wxColour& background)
{
    win->SetBackgroundColour(background);
    win->SetForegroundColour(aqTextOn(background));
}
