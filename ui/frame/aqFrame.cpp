#include "ui/frame/aqFrame.h"

#include <wx/sizer.h>

#include "app/aqIds.h"
#include "ui/frame/aqIcon.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"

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
    EVT_MENU(wxID_ABOUT, aqFrame::OnInfo)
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
