// The main frame's menu bar: "&Datei", "&Bearbeiten", "&CSV Typ" and
// "&Info/Ansicht".
#pragma once

#include <wx/menu.h>

class wxFrame;

class aqMenuBar : public wxMenuBar
{
public:
    // Builds the four menus and installs itself in `frame`. `english` checks
    // "&englisch" instead of "&deutsch".
    aqMenuBar(wxFrame* frame, bool english);
    ~aqMenuBar() override;

    // File menu state: with a file in use "&Datei wählen" is disabled and
    // "&Datei-Eintrag löschen", "&Rurezada importieren" and "vCard
    // i&mportieren..." are enabled; without one the reverse. "vCard
    // e&xportieren..." stays enabled.
    void enaDelB(bool fileInUse);

    wxFrame* frame;
};
