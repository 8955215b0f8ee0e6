/*
 * Fills the frame's menu bar once, in the constructor, and later only switches file entries on or
 * off as an address file comes into use or goes. Entries carry just an id; the event tables of the
 * frame and its panels decide what happens when one is chosen. The frame calls enaDelB after
 * commands that can change the file in use.
 */
#include "ui/frame/aqMenuBar.h"

#include <wx/frame.h>

#include "app/aqIds.h"

aqMenuBar::aqMenuBar(wxFrame* frame, bool english)
    : wxMenuBar(), frame(frame)
{
    wxMenu* fileMenu = new wxMenu(0);
    wxMenu* editMenu = new wxMenu(0);
    wxMenu* csvMenu = new wxMenu(0);
    wxMenu* infoMenu = new wxMenu(0);

    fileMenu->Append(ID_NEWBASE, L"&Datei w\u00e4hlen");
    fileMenu->Append(ID_DELBASE, L"&Datei-Eintrag l\u00f6schen");
    fileMenu->Append(ID_IMPORT, "&Rurezada importieren");
    fileMenu->Append(ID_VCARDIMPORT, "vCard i&mportieren...");
    fileMenu->Append(ID_VCARDEXPORT, "vCard e&xportieren...");
    fileMenu->Append(ID_DAVSERVER, "Adressbuch-&Server...");
    fileMenu->Append(ID_SYNC, "&Abgleichen");
    fileMenu->Append(ID_SYNCLOG, "Abgleich-&Protokoll...");
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_SAVEAS, "&Speichern als..");
    fileMenu->Append(ID_PRINT, "&Drucken...\tCtrl+P");
    fileMenu->Append(ID_LETTERS, "Ser&ienbrief...");
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, "&Beenden");

    editMenu->Append(wxID_UNDO, L"&R\u00fcckg\u00e4ngig\tCtrl+Z");
    editMenu->Append(wxID_REDO, "&Wiederholen\tCtrl+Y");
    // Both start disabled because the frame has no history yet; its idle handler later sets their
    // labels and state from aqUndo.
    editMenu->Enable(wxID_UNDO, false);
    editMenu->Enable(wxID_REDO, false);
    editMenu->AppendSeparator();
    editMenu->Append(ID_NEWADDRESS, "&Neue Adresse\tCtrl+N");
    editMenu->Append(ID_XMLFILE, "Adresse nach &XML");
    editMenu->Append(ID_COPY, "&Kopieren");
    editMenu->Append(ID_COPYPOSTAL, "&Anschrift kopieren");
    editMenu->Append(ID_ECALL, "&Email aufrufen");
    editMenu->AppendSeparator();
    editMenu->Append(ID_DUPLICATES, "&Dubletten suchen...");

    // Adjacent radio items form one group whose first item starts checked, so only "englisch"
    // needs an explicit check.
    csvMenu->AppendRadioItem(ID_CSV_GERMAN, "&deutsch");
    wxMenuItem* englishItem = csvMenu->AppendRadioItem(ID_CSV_ENGLISH, "&englisch");
    if (english)
        englishItem->Check(true);

    infoMenu->Append(wxID_ABOUT, "&Ueber...");

    Append(fileMenu, "&Datei");
    Append(editMenu, "&Bearbeiten");
    Append(csvMenu, "&CSV Typ");
    Append(infoMenu, "&Info/Ansicht");

    frame->SetMenuBar(this);
}

aqMenuBar::~aqMenuBar() = default;

void aqMenuBar::enaDelB(bool fileInUse)
{
    // Found by position, so the file menu has to stay the first one appended.
    wxMenu* fileMenu = GetMenu(0);
    fileMenu->Enable(ID_NEWBASE, !fileInUse);
    fileMenu->Enable(ID_DELBASE, fileInUse);
    fileMenu->Enable(ID_IMPORT, fileInUse);
    fileMenu->Enable(ID_VCARDIMPORT, fileInUse);
}
