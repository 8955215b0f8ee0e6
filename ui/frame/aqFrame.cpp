#include "ui/frame/aqFrame.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqUndo.h"
#include "ui/frame/aqIcon.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"
#include "ui/editor/aqAEScl.h"
#include "ui/editor/aqAEWin.h"
#include "ui/list/aqVCardUi.h"
#include "ui/sync/aqSyncAuto.h"

namespace
{
// Takes the vCard files among those dropped on the frame to the main panel;
// other files, and every file while no address file is in use, are refused.
// The import runs after the drop has been answered, so that its message
// does not hold up the program the files came from.
class aqVCardDrop : public wxFileDropTarget
{
public:
    explicit aqVCardDrop(aqFrame* frame) : frame(frame) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        wxArrayString cards;
        for (const wxString& name : names)
            if (aqIsVCardPath(name))
                cards.push_back(name);
        if (cards.empty() || !aqF->file->inUse())
            return false;
        aqFrame* f = frame;
        f->CallAfter([f, cards] { f->panel->dropVCards(cards); });
        return true;
    }

private:
    aqFrame* frame;
};
} // namespace

wxBEGIN_EVENT_TABLE(aqFrame, wxFrame)
    EVT_MENU(wxID_EXIT, aqFrame::OnQuit)
    EVT_MENU(ID_NEWBASE, aqFrame::OnNewBase)
    EVT_MENU(ID_DELBASE, aqFrame::OnDelBase)
    EVT_MENU(ID_IMPORT, aqFrame::OnImport)
    EVT_MENU(ID_SAVEAS, aqFrame::OnSave)
    EVT_MENU(ID_XMLFILE, aqFrame::OnXMLFi)
    EVT_MENU(ID_COPY, aqFrame::OnCopy)
    EVT_MENU(ID_NEWADDRESS, aqFrame::OnCopy)
    EVT_MENU(ID_COPYPOSTAL, aqFrame::OnCopy)
    EVT_MENU(ID_ECALL, aqFrame::OnECall)
    EVT_MENU(ID_CSV_GERMAN, aqFrame::OnCsvType)
    EVT_MENU(ID_CSV_ENGLISH, aqFrame::OnCsvType)
    EVT_MENU(ID_VCARDIMPORT, aqFrame::OnVCard)
    EVT_MENU(ID_VCARDEXPORT, aqFrame::OnVCard)
    EVT_MENU(ID_PRINT, aqFrame::OnPrint)
    EVT_MENU(ID_LETTERS, aqFrame::OnLetters)
    EVT_MENU(ID_DAVSERVER, aqFrame::OnDavServer)
    EVT_MENU(ID_SYNC, aqFrame::OnSync)
    EVT_MENU(ID_SYNCLOG, aqFrame::OnSyncLog)
    EVT_CLOSE(aqFrame::OnClose)
    EVT_UPDATE_UI(ID_SYNC, aqFrame::OnSyncUpdate)
    EVT_MENU(wxID_ABOUT, aqFrame::OnInfo)
    EVT_MENU(wxID_UNDO, aqFrame::OnUndo)
    EVT_MENU(wxID_REDO, aqFrame::OnRedo)
    EVT_UPDATE_UI(wxID_UNDO, aqFrame::OnUpdateUndo)
    EVT_UPDATE_UI(wxID_REDO, aqFrame::OnUpdateUndo)
    EVT_IDLE(aqFrame::OnIdle)
    EVT_MENU(ID_DUPLICATES, aqFrame::OnDuplicates)
    EVT_MENU(ID_FOCUSSEARCH, aqFrame::OnFocusSearch)
wxEND_EVENT_TABLE()

aqFrame::aqFrame(const wxString& title, bool english)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1190, 480),
              wxDEFAULT_FRAME_STYLE)
{
    menuBar = new aqMenuBar(this, english);
    // The status bar's first field belongs to the sync, the second tells
    // what the last store did; menu help texts do not go there.
    CreateStatusBar(2);
    SetStatusBarPane(-1);
    {
        const int widths[2] = {-1, GetStatusBar()->GetTextExtent(L"ARN0000000000 \u00fcberschrieben").x + 24};
        SetStatusWidths(2, widths);
    }
    panel = new aqPanel(this);
    // 1190 pixels is the narrowest: where the theme's font needs more room
    // for the controls, the window is as wide as they need.
    const int need = ClientToWindowSize(panel->GetSizer()->GetMinSize()).x;
    if (need > GetSize().x)
        SetSize(need, -1);
    placeWindow();
    undo = new aqUndo(aqF->file->model());
    syncAuto = new aqSyncAuto(this, 0, *aqF->file);
    SetDropTarget(new aqVCardDrop(this));
    // Ctrl+Shift+Z redoes too, as in most programs of the desktop.
    wxAcceleratorEntry keys[2];
    keys[0].Set(wxACCEL_CTRL, 'F', ID_FOCUSSEARCH);
    keys[1].Set(wxACCEL_CTRL | wxACCEL_SHIFT, 'Z', wxID_REDO);
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    // Windows takes the icon resource; elsewhere the images are compiled in.
#ifdef __WXMSW__
    SetIcon(wxIcon("Tovrin", wxBITMAP_TYPE_ICO_RESOURCE, -1, -1));
#else
    SetIcons(aqAppIcons());
#endif
}

aqFrame::~aqFrame()
{
    delete syncAuto;
    syncAuto = nullptr;
    delete undo;
    undo = nullptr;
    if (!aqF || !aqF->conf || IsIconized())
        return;
    // A maximized window keeps the place it had before, so that it comes
    // back there when it is no longer maximized.
    wxRect before;
    bool wasMaximized = false;
    if (IsMaximized() && aqF->conf->aqReadWindow(before, wasMaximized))
        aqF->conf->aqWriteWindow(before, true);
    else
        aqF->conf->aqWriteWindow(GetRect(), IsMaximized());
}

void aqFrame::openFiles(const wxArrayString& paths)
{
    wxArrayString cards;
    for (const wxString& given : paths)
    {
        wxFileName name(given);
        name.MakeAbsolute();
        if (aqIsVCardPath(given))
            cards.push_back(name.GetFullPath());
        else if (panel->editor->takeFile(name.GetFullPath(), true))
        {
            enableDelBa(true);
            undo->clear();
        }
    }
    if (!cards.empty() && !panel->dropVCards(cards))
        wxLogError(L"Die vCard-Dateien wurden nicht importiert: Es ist keine Adress-Datei "
                   L"gew\u00e4hlt.");
}

void aqFrame::sayStored(const wxString& text)
{
    SetStatusText(text, 1);
}

void aqFrame::placeWindow()
{
    wxRect stored;
    bool maximized = false;
    if (aqF && aqF->conf && aqF->conf->aqReadWindow(stored, maximized))
    {
        // Only where a screen still shows it, and never larger than that
        // screen; a window no screen shows opens as the first time.
        const int at = wxDisplay::GetFromPoint(stored.GetPosition() + stored.GetSize() / 2);
        if (at != wxNOT_FOUND)
        {
            const wxRect area = wxDisplay(static_cast<unsigned>(at)).GetClientArea();
            stored.SetSize(wxSize(std::min(stored.width, area.width),
                                  std::min(stored.height, area.height)));
            SetSize(stored);
            if (maximized)
                Maximize();
            return;
        }
    }
    // As tall as the whole form needs; a smaller screen leaves the rest to
    // the form's scrollbar.
    Layout();
    panel->Layout();
    panel->editor->Layout();
    aqAEScl* form = panel->editor->form;
    const int missing = form->GetSizer()->GetMinSize().y - form->GetClientSize().y;
    const wxRect area = wxDisplay().GetClientArea();
    if (missing > 0)
        SetSize(-1, std::min(GetSize().y + missing, std::max(GetSize().y, area.height)));
    // Never wider than the screen: the list gives way (see aqPanel).
    if (GetSize().x > area.width && area.width > 0)
        SetSize(area.width, -1);
}

void aqFrame::enableDelBa(bool fileInUse)
{
    menuBar->enaDelB(fileInUse);
}
