// The background colours the program paints its own windows with, and the
// text colour that can be read on each of them.
#pragma once

#include <wx/colour.h>

class wxWindow;

// The painted backgrounds.
extern const wxColour aqFormColour;     // entry form: peach
extern const wxColour aqBarColour;      // editor window and list panel: pale green
extern const wxColour aqListColour;     // address list: pale cyan
extern const wxColour aqFrameColour;    // main panel, seen as the line between the halves: red
extern const wxColour aqTypColour;      // type picker: blue
extern const wxColour aqFillColour;     // fill and replace dialog: yellow
extern const wxColour aqSCColour;       // existing reference dialog: green
extern const wxColour aqImpColour;      // import dialog: cyan

// Every painted background above, ended by an invalid colour.
extern const wxColour* const aqPaintedColours[];

// Relative luminance of a colour (0 black to 1 white), as the Web Content
// Accessibility Guidelines define it for sRGB.
double aqLuminance(const wxColour& c);

// Contrast ratio of two colours, from 1 (the same) to 21 (black on white);
// the order of the two does not matter.
double aqContrast(const wxColour& a, const wxColour& b);

// The smallest contrast the program allows between a text and its
// background (what the guidelines ask for body text).
constexpr double aqMinContrast = 4.5;

// Black or white, whichever contrasts more with `background`.
wxColour aqTextOn(const wxColour& background);

// Paints `win` with `background` and sets its foreground to aqTextOn() it.
// Texts drawn straight on the window take that colour: the rows of a list,
// and static texts, radio buttons and check boxes created afterwards as its
// children (they inherit it). Text fields, drop-downs and buttons keep the
// theme's colours, which suit the theme's own backgrounds they draw.
void aqPaint(wxWindow* win, const wxColour& background);
