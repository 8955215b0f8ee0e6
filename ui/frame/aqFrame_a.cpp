// The frame's menu handlers and the about box.
#include "ui/frame/aqFrame.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqUndo.h"
#include "ui/aqDlgParts.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/print/aqLtDia.h"
#include "ui/print/aqPrDia.h"
#include "ui/sync/aqSyncAuto.h"
#include "ui/sync/aqSyncLogDlg.h"
#include "ui/sync/aqSyncUi.h"

namespace
{
// Hands a menu command to the editor window, if there is one yet.
void toEditor(wxCommandEvent& event)
{
    if (aqF && aqF->editor)
        aqF->editor->GetEventHandler()->ProcessEvent(event);
}
} // namespace


void aqFrame::OnQuit(wxCommandEvent&)
{
    Close(true);
}

void aqFrame::OnNewBase(wxCommandEvent& event)
{
    syncAuto->stop();   // its addresses are those of the file in use
    const wxString before = aqF->file->path();
    toEditor(event);
    if (aqF->file->path() != before)
        undo->clear();   // the history was that of another file
    // Whatever the user did in the dialog, the menu shows whether a file is
    // in use now.
    menuBar->enaDelB(aqF->file->inUse());
}

void aqFrame::OnDelBase(wxCommandEvent& event)
{
    syncAuto->stop();
    toEditor(event);
    menuBar->enaDelB(false);
}

void aqFrame::OnImport(wxCommandEvent& event)
{
    panel->GetEventHandler()->ProcessEvent(event);
}

void aqFrame::OnSave(wxCommandEvent&)
{
    wxString name = aqFileSelector(true, "Speichern", "CSV Dateien ( *.csv,*.txt )|*.csv;*.txt",
                                   aqF->file->title());
    if (name.empty())
        return;
    // Only a copy: later saves of the list still go to the address file.
    aqF->file->saveCSVFile(&name);
}

void aqFrame::OnXMLFi(wxCommandEvent& event)
{
    panel->GetEventHandler()->ProcessEvent(event);
}

void aqFrame::OnCopy(wxCommandEvent& event)
{
    toEditor(event);
}

void aqFrame::OnECall(wxCommandEvent& event)
{
    toEditor(event);
}

void aqFrame::OnCsvType(wxCommandEvent& event)
{
    aqF->file->setSeparator(event.GetId() == ID_CSV_ENGLISH ? ',' : ';');
}

void aqFrame::OnVCard(wxCommandEvent& event)
{
    panel->GetEventHandler()->ProcessEvent(event);
}

void aqFrame::OnPrint(wxCommandEvent&)
{
    if (panel && panel->listPanel && panel->listPanel->list)
        aqPrint(this, *panel->listPanel->list, aqF->file->title(), aqF->conf, aqF->file->path());
}

void aqFrame::OnLetters(wxCommandEvent&)
{
    if (panel && panel->listPanel && panel->listPanel->list)
        aqLetters(this, *panel->listPanel->list, aqF->file->path(), aqF->conf);
}

void aqFrame::OnDuplicates(wxCommandEvent&)
{
    // a merge of addresses without a number takes the one the form offers
    const long long before = aqF->file->nextNumber();
    panel->listPanel->findDuplicates();
    panel->followRefNr(before);
}

void aqFrame::OnFocusSearch(wxCommandEvent&)
{
    panel->listPanel->focusSearch();
}

void aqFrame::OnDavServer(wxCommandEvent&)
{
    if (aqSyncServerDialog(this))
        syncAuto->readSettings();
}

void aqFrame::OnSyncUpdate(wxUpdateUIEvent& event)
{
    event.Enable(aqF->file->inUse() && aqSyncServerSet() && syncAuto->state() != aqSyncAuto::Running);
}

void aqFrame::OnSync(wxCommandEvent& event)
{
    if (syncAuto->state() == aqSyncAuto::Running)
        return;
    syncAuto->userActed();
    panel->GetEventHandler()->ProcessEvent(event);
}

void aqFrame::OnSyncLog(wxCommandEvent&)
{
    aqSyncShowLog(this, aqF->file->inUse() ? aqF->file->path() : wxString());
}

void aqFrame::OnClose(wxCloseEvent& event)
{
    event.Skip();
    if (!syncAuto)
        return;
    syncAuto->stop();
    if (syncAuto->atEnd() && !aqEndRequested())
    {
        aqSyncAtEnd(this, *aqF->file, endBound, nullptr, &syncAuto->hashes());
    }
}

void aqFrame::OnInfo(wxCommandEvent&)
{
    // The about box.
    class NN : public wxDialog
    {
    public:
        explicit NN(wxWindow* parent)
            : wxDialog(parent, wxID_ANY, "Kaldor Rurezada", wxDefaultPosition, wxSize(200, 130),
                       wxDEFAULT_DIALOG_STYLE)
        {
            wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
            // The version comes from project() in CMakeLists.txt.
            const wxString text("Rurezada " RZ_VERSION "\nAdressverwaltung\nKaldor\n"
                                "Kontakt: Kaldor");
            wxStaticText* about = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition,
                                                   wxDefaultSize, 0);
            sizer->Add(about, 0, wxALIGN_CENTER_HORIZONTAL, 0);
            sizer->AddSpacer(5);
            sizer->Add(new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0), 0,
                       wxALIGN_CENTER, 0);
            SetSizer(sizer);
            // 200 x 130 includes the window manager's title bar; where that
            // leaves too little room for the text and the button, the box
            // grows instead of cutting off "OK".
            const wxSize need = sizer->CalcMin();
            const wxSize have = GetClientSize();
            if (need.x > have.x || need.y > have.y)
                SetClientSize(wxSize(std::max(need.x, have.x), std::max(need.y, have.y)));
        }
    };

    NN* about = new NN(this);
    about->ShowModal();
    about->Destroy();
}

void aqFrame::OnUndo(wxCommandEvent&)
{
    undo->undo(aqF->file->prefixLen());
}

void aqFrame::OnRedo(wxCommandEvent&)
{
    undo->redo(aqF->file->prefixLen());
}

void aqFrame::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    wxMenuBar* bar = GetMenuBar();
    if (!bar || !undo)
        return;
    for (int id : {wxID_UNDO, wxID_REDO})
    {
        wxMenuItem* item = bar->FindItem(id);
        if (!item)
            continue;
        wxUpdateUIEvent update(id);
        OnUpdateUndo(update);
        if (item->GetItemLabel() != update.GetText())
            item->SetItemLabel(update.GetText());
        if (item->IsEnabled() != update.GetEnabled())
            item->Enable(update.GetEnabled());
    }
}

void aqFrame::OnUpdateUndo(wxUpdateUIEvent& event)
{
    const bool isUndo = event.GetId() == wxID_UNDO;
    const wxString step = isUndo ? undo->undoName() : undo->redoName();
    wxString label = isUndo ? L"&R\u00fcckg\u00e4ngig" : L"&Wiederholen";
    if (!step.empty())
        label += ": " + step;
    event.SetText(label + (isUndo ? "\tCtrl+Z" : "\tCtrl+Y"));
    event.Enable(!step.empty());
}
