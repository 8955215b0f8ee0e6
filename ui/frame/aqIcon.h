#pragma once

#include <wx/iconbndl.h>

// The application icon at every size we ship (16 to 256 pixels), decoded
// from the PNG images compiled into the program. On Windows the frame uses
// the icon resource instead.
wxIconBundle aqAppIcons();
