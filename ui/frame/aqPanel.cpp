/*
 * Connects the form with the list and passes menu commands on to whichever of them does the work.
 * The frame forwards its commands here as events; some are answered here, others go on to the list
 * panel. Imports and syncs can use up reference numbers, so their handlers note the next number
 * first and call followRefNr afterwards, which keeps the form's offer current. Both children work
 * on one record buffer, which is therefore created before them and deleted after them.
 */
#include "ui/frame/aqPanel.h"

#include <algorithm>

#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqSafeFile.h"
#include "data/aqWBr.h"
#include "ui/aqColours.h"
#include "ui/aqDlgParts.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqFrame.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/sync/aqSyncAuto.h"
#include "ui/sync/aqSyncUi.h"

wxBEGIN_EVENT_TABLE(aqPanel, wxPanel)
    EVT_BUTTON(ID_SAVETEXT, aqPanel::OnSaveText)
    EVT_BUTTON(ID_SHOW, aqPanel::OnShowText)
    EVT_MENU(ID_IMPORT, aqPanel::OnImport)
    EVT_MENU(ID_XMLFILE, aqPanel::OnXMLFi)
    EVT_MENU(ID_NEWBASE, aqPanel::OnNewBase)
    EVT_MENU(ID_VCARDIMPORT, aqPanel::OnVCardImport)
    EVT_MENU(ID_VCARDEXPORT, aqPanel::OnVCardExport)
    EVT_MENU(ID_SYNC, aqPanel::OnSync)
    EVT_MENU(ID_NEWADDRESS, aqPanel::OnNewAddress)
wxEND_EVENT_TABLE()

bool aqWriteTextFile(const wxString& path, const wxString& text)
{
    const wxString failed = wxString::Format("Die Datei \"%s\" konnte nicht geschrieben werden.", path);
    std::string bytes;
    // The conversion comes before any access to the file, so text that cannot be converted leaves
    // an existing file as it was.
    if (!aqAppendUtf8(bytes, text))
    {
        wxLogError("%s", failed);
        return false;
    }
    return aqReplaceFile(path, bytes, wxString(), failed);
}

aqPanel::aqPanel(aqFrame* frame)
    : wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      frame(frame)
{
    aqPaint(this, aqFrameColour);

    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->AddSpacer(2);

    // Deliberately never freed: both children keep a plain pointer to it.
    wbr = new aqWBr();

    splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxSP_LIVE_UPDATE | wxSP_NOBORDER, "splitter");
    aqPaint(splitter, aqFrameColour);
    editor = new aqAEWin(this, wbr, splitter);
    // 520 pixels, or what the row above the form needs where the theme's
    // font is wider: "neu" beside "speichern" is never cut off.
    formMinWidth = std::max(520, editor->GetSizer()->GetMinSize().x);
    listPanel = new aqLVLi(this, wbr, *aqF->file, splitter);
    editor->setRefNr();

    // A larger window gives its room to the list; the form keeps its width.
    splitter->SetSashGravity(0.0);
    // The splitter knows one minimum for both panes, so it gets the smaller one. The form's wider
    // limit is kept by OnSashChanging.
    splitter->SetMinimumPaneSize(std::min(formMinWidth, listMinWidth));
    const int kept = aqF->conf ? aqF->conf->aqReadSash() : 0;
    // Without settings the kept place is 0 and the form opens at its narrowest; a kept 400 is
    // likewise raised to at least 520.
    splitter->SplitVertically(editor, listPanel, std::max(formMinWidth, kept));
    splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, &aqPanel::OnSashChanging, this);
    splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &aqPanel::OnSashChanged, this);
    sizer->Add(splitter, 1, wxEXPAND, 0);
    // The frame reads this minimum through the panel's sizer to decide how wide it must open.
    sizer->SetItemMinSize(splitter, formMinWidth + splitter->GetSashSize() + listMinWidth, -1);

    SetSizer(sizer);
    Refresh();
    Show(true);
}

aqPanel::~aqPanel()
{
    // The editor and the list panel use the record buffer until they are
    // gone, so they go first.
    DestroyChildren();
    delete wbr;
}

// Limits the divider while it is dragged. With 1000 pixels, a sash of 5 and a form minimum of 520,
// the furthest place is 695: a drag to 800 ends there, one to 400 ends at 520. The form's limit is
// applied last, so in a window too narrow for both it is the list that shrinks.
void aqPanel::OnSashChanging(wxSplitterEvent& event)
{
    const int width = splitter->GetClientSize().x;
    int at = event.GetSashPosition();
    if (at == -1)
        return;   // a drag that would unsplit: the splitter stays split
    at = std::min(at, width - splitter->GetSashSize() - listMinWidth);
    event.SetSashPosition(std::max(at, formMinWidth));
}

void aqPanel::OnSashChanged(wxSplitterEvent& event)
{
    if (aqF->conf && event.GetSashPosition() > 0)
        aqF->conf->aqWriteSash(event.GetSashPosition());
    event.Skip();
}

void aqPanel::OnShowText(wxCommandEvent& event)
{
    // "zeige" shows the first selected row; an activated row comes as its
    // position + 1.
    aqExData* entry = listPanel->GetLine(event.GetExtraLong() - 1);
    // Without an entry the form keeps what it shows.
    if (entry)
        editor->setAdrStr(entry);
}

void aqPanel::OnSaveText(wxCommandEvent&)
{
    if (!aqF->file->inUse())
        return;
    // The store comes first: setRefNr then puts the next free number into the form, and lastStored
    // tells what this call did.
    listPanel->AddLine();
    editor->setRefNr();
    // The stored address is selected and in view, and the status bar
    // tells what happened to it.
    const aqList::Stored& stored = listPanel->list->lastStored();
    if (!stored.any)
        return;
    listPanel->list->showStored();
    // The model is asked for the row by id, since a row number need not stay the same when the
    // list changes; an address no longer found gives no message.
    const size_t row = aqF->file->model().position(stored.id);
    if (row != aqAdrModel::npos)
        frame->sayStored(aqF->file->model().text(row, COL_REF) +
                         (stored.overwritten ? wxString(L" \u00fcberschrieben") : wxString(" gespeichert")));
}

void aqPanel::OnNewAddress(wxCommandEvent&)
{
    listPanel->list->formCleared();
}

void aqPanel::OnImport(wxCommandEvent& event)
{
    if (!aqF->file->inUse())
        return;
    const long long before = aqF->file->nextNumber();
    listPanel->GetEventHandler()->ProcessEvent(event);
    followRefNr(before);
}

void aqPanel::OnNewBase(wxCommandEvent& event)
{
    // The event serves as call and answer in one: it brings the file's text and a string, and its
    // extra long takes the result back to the sender. The client data must therefore point to an
    // aqFileText.
    event.SetExtraLong(static_cast<long>(
        listPanel->TakeFile(static_cast<const aqFileText*>(event.GetClientData()), event.GetString())));
}

void aqPanel::OnXMLFi(wxCommandEvent&)
{
    // Has to come before expXML, which writes out what the shared buffer holds.
    editor->getAdress();
    wxString xml;
    wbr->expXML(xml);

    const wxString name = aqFileSelector(true, "Speichern", "XML Dateien ( *.xml,*.txt )|*.xml;*.txt",
                                         "xyz.xml");
    if (name.empty())
        return;
    aqWriteTextFile(name, xml);
}

void aqPanel::followRefNr(long long before)
{
    wxTextCtrl* ref = wxDynamicCast(editor->FindWindow(ID_REFNR), wxTextCtrl);
    // Compares the text in the form with the number offered before. If 812 was next and 815 is
    // now, a form showing 812 moves on, while one showing address 700 is left alone.
    if (aqF->file->nextNumber() != before && ref && ref->GetValue() == aqF->file->refText(before))
        editor->setRefNr();
}

void aqPanel::OnVCardImport(wxCommandEvent& event)
{
    const long long before = aqF->file->nextNumber();
    // A next number of 0 stands for no address file in use.
    if (before == 0)
        return;
    listPanel->GetEventHandler()->ProcessEvent(event);
    followRefNr(before);
}

void aqPanel::OnVCardExport(wxCommandEvent& event)
{
    listPanel->GetEventHandler()->ProcessEvent(event);
}

void aqPanel::OnSync(wxCommandEvent&)
{
    const long long before = aqF->file->nextNumber();
    aqSyncReport report;
    wxString said;
    // The sync run by hand works with the hashes of the automatic one, and reports its result back
    // so that both know the same state. The pointer is checked because the frame creates syncAuto
    // after this panel and deletes it before its child windows go.
    aqSyncRunUi(this, *listPanel->list, &report, &said, frame->syncAuto ? &frame->syncAuto->hashes() : nullptr);
    if (frame->syncAuto)
        frame->syncAuto->shownElsewhere(report, said);
    followRefNr(before);
}

bool aqPanel::dropVCards(const wxArrayString& paths)
{
    const long long before = aqF->file->nextNumber();
    if (before == 0)
        return false;
    // The paths are known already, so the list is called directly instead of through the menu
    // event. The false above lets aqFrame::openFiles tell the user that nothing was imported.
    listPanel->importVCards(paths);
    followRefNr(before);
    return true;
}
