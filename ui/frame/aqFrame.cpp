#include "ui/frame/aqFrame.h"

#include <wx/sizer.h>

#include <wx/dnd.h>

#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "ui/frame/aqIcon.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqVCardUi.h"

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
    EVT_MENU(ID_COPYPOSTAL, aqFrame::OnCopy)
    EVT_MENU(ID_ECALL, aqFrame::OnECall)
    EVT_MENU(ID_CSV_GERMAN, aqFrame::OnCsvType)
    EVT_MENU(ID_CSV_ENGLISH, aqFrame::OnCsvType)
    EVT_MENU(ID_VCARDIMPORT, aqFrame::OnVCard)
    EVT_MENU(ID_VCARDEXPORT, aqFrame::OnVCard)
    EVT_MENU(ID_PRINT, aqFrame::OnPrint)
    EVT_MENU(wxID_ABOUT, aqFrame::OnInfo)
    EVT_MENU(ID_DUPLICATES, aqFrame::OnDuplicates)
    EVT_MENU(ID_FOCUSSEARCH, aqFrame::OnFocusSearch)
wxEND_EVENT_TABLE()

aqFrame::aqFrame(const wxString& title, bool english)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1190, 480),
              wxDEFAULT_FRAME_STYLE)
{
    menuBar = new aqMenuBar(this, english);
    panel = new aqPanel(this);
    // 1190 pixels is the narrowest: where the theme's font needs more room
    // for the controls, the window is as wide as they need.
    const int need = ClientToWindowSize(panel->GetSizer()->GetMinSize()).x;
    if (need > GetSize().x)
        SetSize(need, -1);
    SetDropTarget(new aqVCardDrop(this));
    wxAcceleratorEntry keys[1];
    keys[0].Set(wxACCEL_CTRL, 'F', ID_FOCUSSEARCH);
    SetAcceleratorTable(wxAcceleratorTable(1, keys));
    // Windows takes the icon resource; elsewhere the images are compiled in.
#ifdef __WXMSW__
    SetIcon(wxIcon("Tovrin", wxBITMAP_TYPE_ICO_RESOURCE, -1, -1));
#else
    SetIcons(aqAppIcons());
#endif
}

aqFrame::~aqFrame() = default;

void aqFrame::enableDelBa(bool fileInUse)
{
    menuBar->enaDelB(fileInUse);
}
