// The main frame: menu bar, application icon and the main panel. vCard
// files dropped anywhere on it are imported. It opens where and as large as
// it was when the last run ended (kept in the settings); the first time as
// tall as the whole form needs, as far as the screen has room.
#pragma once

#include <chrono>

#include <wx/arrstr.h>
#include <wx/frame.h>

class aqMenuBar;
class aqPanel;
class aqSyncAuto;
class aqUndo;
class wxUpdateUIEvent;

class aqFrame : public wxFrame
{
public:
    // `english`: the stored CSV dialect, which radio item starts checked.
    aqFrame(const wxString& title, bool english);
    // Keeps the window's place and size in the settings for the next run.
    ~aqFrame() override;

    // Sets the file menu's state: whether an address file is in use.
    void enableDelBa(bool fileInUse);

    // The files named on the command line (or by the desktop): a vCard
    // file (.vcf, .vcard) is imported as "vCard importieren..." does, after
    // any other file, which is taken as the address file the way "Datei
    // wählen" takes an existing one. A file that is not there or is no
    // address file is reported as there, and changes nothing.
    void openFiles(const wxArrayString& paths);

    // Shows what a store from the form did ("ARN0000000812 gespeichert") in
    // the status bar's second field; the first belongs to the sync.
    void sayStored(const wxString& text);

    aqMenuBar* menuBar = nullptr;
    aqPanel* panel = nullptr;
    // The history of the addresses' changes ("Bearbeiten → Rückgängig",
    // "Wiederholen"); owned. Choosing another address file ends it.
    aqUndo* undo = nullptr;
    // The sync on its own, shown in the status bar; owned.
    aqSyncAuto* syncAuto = nullptr;
    // How long the sync "beim Beenden" may hold up the end.
    std::chrono::milliseconds endBound{15000};

private:
    // Gives the frame its stored place and size, or the first one.
    void placeWindow();

    void OnQuit(wxCommandEvent& event);
    void OnNewBase(wxCommandEvent& event);
    void OnDelBase(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnXMLFi(wxCommandEvent& event);
    // The copy commands and "Neue Adresse": the editor's.
    void OnCopy(wxCommandEvent& event);
    void OnECall(wxCommandEvent& event);
    void OnCsvType(wxCommandEvent& event);
    void OnVCard(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);
    void OnLetters(wxCommandEvent& event);
    void OnDavServer(wxCommandEvent& event);
    void OnSyncUpdate(wxUpdateUIEvent& event);
    // "Abgleichen": a sync now, with its progress dialog; what waited for
    // the user in the background is asked then.
    void OnSync(wxCommandEvent& event);
    void OnSyncLog(wxCommandEvent& event);
    // With "beim Beenden" set, a sync runs before the window goes, for at
    // most `endBound` (not when the end was requested from outside).
    void OnClose(wxCloseEvent& event);
    void OnInfo(wxCommandEvent& event);
    void OnUndo(wxCommandEvent& event);
    void OnRedo(wxCommandEvent& event);
    // The undo and redo items name the step they take back or do again.
    void OnUpdateUndo(wxUpdateUIEvent& event);
    // The undo and redo items name their step as soon as it changes: GTK
    // sizes a menu before it asks for the labels at its opening, so a
    // longer label set only then would hide the item's shortcut.
    void OnIdle(wxIdleEvent& event);
    void OnDuplicates(wxCommandEvent& event);
    void OnFocusSearch(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
