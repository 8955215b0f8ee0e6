/*
 * Builds the button row, the sizing and the file chooser that dialogs share; aqFileSelector takes
 * its starting folder from aqChooserFolder, which reads the address file's path through the global
 * aqF.
 */
#include "ui/aqDlgParts.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "app/aqFu.h"
#include "data/aqFileDB.h"

wxBoxSizer* aqOkCancelRow(wxWindow* parent, int gap)
{
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(parent, wxID_OK, "Ok", wxDefaultPosition, wxSize(60, -1)), 0, 0, 0);
    buttons->AddSpacer(gap);
    buttons->Add(new wxButton(parent, wxID_CANCEL, "Abbruch", wxDefaultPosition, wxSize(60, -1)),
                 0, 0, 0);
    return buttons;
}

void aqSetSizerAtLeast(wxTopLevelWindow* dlg, wxSizer* sizer, const wxSize& size)
{
    dlg->SetSizer(sizer);
    // The sizer's minimum is a client size, so title bar and borders are added before comparing.
    // With size 300 x 200 and need 320 x 180 the result is 320 x 200.
    const wxSize need = dlg->ClientToWindowSize(sizer->GetMinSize());
    dlg->SetMinSize(wxSize(std::max(size.x, need.x), std::max(size.y, need.y)));
    dlg->SetSize(dlg->GetMinSize());
}

wxString aqChooserFolder()
{
    if (aqF && aqF->file && !aqF->file->path().empty())
    {
        const wxString folder = wxFileName(aqF->file->path()).GetPath();
        // A path without a folder part, or one whose folder is gone, falls through to the home
        // folder.
        if (!folder.empty() && wxDirExists(folder))
            return folder;
    }
    return wxGetHomeDir();
}

wxString aqFileSelector(bool save, const wxString& what, const wxString& wildcard,
                        const wxString& defaultName)
{
    const wxString title =
        wxString::Format(wxGetTranslation(save ? "Save %s file" : "Load %s file"), what);
    return wxFileSelector(title, aqChooserFolder(), defaultName, wxEmptyString, wildcard,
                          save ? wxFD_SAVE : (wxFD_OPEN | wxFD_FILE_MUST_EXIST), nullptr);
}
