/*
 * Sits between the entry form, the address file in aqF->file and the main panel. Menu and button
 * commands arrive here; the form does the work on its fields, while loading and saving are passed
 * to the main panel as events that are handled before ProcessEvent returns. The next number is
 * read from aqF->file after a step that may move it and is then shown in the form. aqF and its
 * file must exist before the window is built.
 */
#include "ui/editor/aqAEWin.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "ui/aqColours.h"
#include "ui/aqDlgParts.h"
#include "ui/editor/aqAEScl.h"

wxBEGIN_EVENT_TABLE(aqAEWin, wxPanel)
    EVT_BUTTON(ID_SAVETEXT, aqAEWin::OnSaveText)
    EVT_BUTTON(ID_NEWADDRESS, aqAEWin::OnNewAddress)
    EVT_MENU(ID_NEWADDRESS, aqAEWin::OnNewAddress)
    EVT_MENU(ID_NEWBASE, aqAEWin::OnNewBase)
    EVT_MENU(ID_DELBASE, aqAEWin::OnDelBase)
    EVT_MENU(ID_COPY, aqAEWin::OnCopy)
    EVT_MENU(ID_COPYPOSTAL, aqAEWin::OnCopy)
    EVT_MENU(ID_ECALL, aqAEWin::OnECall)
    EVT_TEXT(ID_PREFIX, aqAEWin::OnVors)
wxEND_EVENT_TABLE()

wxString aqMailUrl(const wxString& address)
{
    // Only the unreserved characters and '@' stand as they are; everything
    // else, the bytes of non-ASCII characters included, becomes %XX. So no
    // character of the address can end the URL, start a header part ('?',
    // '&') or be taken as an option by the program that opens it.
    static const char hex[] = "0123456789ABCDEF";
    const wxScopedCharBuffer utf8 = address.utf8_str();
    wxString url("mailto:");
    for (size_t i = 0; i < utf8.length(); ++i)
    {
        // Unsigned, because a plain char may be negative from 0x80 on, and hex[c >> 4] would then
        // read before the table.
        const unsigned char c = static_cast<unsigned char>(utf8.data()[i]);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                          c == '~' || c == '@';
        if (keep)
        {
            url += static_cast<char>(c);
        }
        else
        {
            // The byte's high and low halves index the table: "ü" is C3 BC in UTF-8 and gives
            // %C3%BC, "+" gives %2B.
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0x0F];
        }
    }
    return url;
}

namespace
{
void launchBrowser(const wxString& url)
{
    wxLaunchDefaultBrowser(url, 0);
}
} // namespace

// Points to a wrapper because wxLaunchDefaultBrowser has another signature: it takes flags too and
// returns bool.
void (*aqAEWin::launcher)(const wxString& url) = launchBrowser;

// With a host, the window's wx parent is the divider, so commands are sent to parentPanel directly
// rather than up the window chain.
aqAEWin::aqAEWin(wxPanel* parent, aqWBr* wbr, wxWindow* host)
    : wxPanel(host ? host : parent, ID_EDITORWIN, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      parentPanel(parent),
      wbr(wbr)
{
    aqPaint(this, aqBarColour);
    SetSize(-1, 540);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);

    aqF->editor = this;

    row->AddSpacer(10);
    pathText = new wxTextCtrl(this, ID_PATHTEXT, aqF->file->path(), wxDefaultPosition,
                              wxSize(280, -1), 0);
    row->Add(pathText, 0, 0, 0);
    row->AddSpacer(20);
    row->Add(new wxStaticText(this, wxID_ANY, "Vorsilbe:", wxDefaultPosition, wxDefaultSize, 0),
             0, 0, 0);
    row->AddSpacer(5);
    wxTextCtrl* prefixText = new wxTextCtrl(this, ID_PREFIX, aqF->file->prefix(), wxDefaultPosition,
                                            wxSize(40, -1), 0);
    // 40 pixels cut off even the default prefix under wide themes.
    prefixText->SetInitialSize(wxSize(
        std::max(40, prefixText->GetSizeFromTextSize(prefixText->GetTextExtent("ARN")).x), -1));
    row->Add(prefixText, 0, 0, 0);
    row->AddSpacer(18);
    row->Add(new wxButton(this, ID_SAVETEXT, "speichern", wxDefaultPosition, wxSize(80, -1), 0),
             0, 0, 0);
    row->AddSpacer(4);
    wxButton* fresh = new wxButton(this, ID_NEWADDRESS, "neu", wxDefaultPosition, wxDefaultSize,
                                   wxBU_EXACTFIT);
    fresh->SetInitialSize(wxSize(std::max(40, fresh->GetBestSize().x), -1));
    fresh->SetToolTip("Neue Adresse (Strg+N)");
    row->Add(fresh, 0, 0, 0);

    outer->AddSpacer(6);
    outer->Add(row, 0, wxEXPAND);
    outer->AddSpacer(6);
    form = new aqAEScl(this, wbr);
    outer->Add(form, 1, wxEXPAND);

    SetSizer(outer);
}

aqAEWin::~aqAEWin() = default;

void aqAEWin::setAdrStr(aqExData* entry)
{
    form->setAdrStr(entry);
}

void aqAEWin::setRefNr()
{
    form->setRefNr(aqF->file->nextNumber());
}

short aqAEWin::getAdress()
{
    return form->getAdress();
}

void aqAEWin::delFileDat()
{
    // Three places hold the path: the file object, the field and the configuration. takeFile sets
    // the same three.
    aqF->file->dropFile();
    pathText->SetValue(wxEmptyString);
    aqF->conf->aqWritePath(wxEmptyString);
}

void aqAEWin::newText()
{
    wxString path;
    {
        // Without wxFD_FILE_MUST_EXIST a new name can be given. The enclosing block destroys the
        // dialog before takeFile reads the file or reports an error.
        wxFileDialog dlg(this, "Adress-Datei", aqChooserFolder(), "Rurezada.csv",
                         wxFileSelectorDefaultWildcardStr, wxFD_OPEN,
                         wxDefaultPosition, wxDefaultSize);
        if (dlg.ShowModal() == wxID_OK)
            path = dlg.GetPath();
    }
    if (!path.empty())
        takeFile(path);
}

bool aqAEWin::takeFile(const wxString& path, bool mustExist)
{
    aqFileText text;
    wxString message;
    const aqFileUse use = aqReadAddressFile(path, text, message);
    if (use == aqUseMissing && mustExist)
        message = wxString::Format(L"Die Datei \"%s\" konnte nicht gelesen werden.", path);
    // Let through are a file read as text and, if mustExist is false, a missing one, which goes on
    // without text.
    if (use != aqUseText && (use != aqUseMissing || mustExist))
    {
        wxLogError("%s", message);
        return false;
    }
    wxCommandEvent take(wxEVT_MENU, ID_NEWBASE);
    take.SetString(path);
    // text lives on this stack, so the handler must use it before returning and not keep the
    // pointer.
    take.SetClientData(use == aqUseText ? &text : nullptr);
    // Preset to 0, which means "keep everything", so an event nobody handles changes nothing.
    take.SetExtraLong(0);
    take.StopPropagation();   // the frame would hand it back to this window
    parentPanel->GetEventHandler()->ProcessEvent(take);
    const long long next = take.GetExtraLong();
    if (next <= 0)
        return false;
    // The same file again goes on with the numbers handed out so far;
    // another one goes on after its highest number.
    const bool sameFile = aqF->file->inUse() && wxFileName(path).GetFullPath() == aqF->file->path();
    // sameFile is worked out before this call, since it compares with the path in use until now.
    aqF->file->setFile(path);
    pathText->SetValue(path);
    aqF->conf->aqWritePath(path);
    // With the counter at 120 and next at 100, the same file stays at 120 and another file goes on
    // at 100.
    if (sameFile)
        aqF->file->numberAtLeast(next);
    else
        aqF->file->numbersForNewFile(next);
    form->setRefNr(aqF->file->nextNumber());
    return true;
}

void aqAEWin::OnSaveText(wxCommandEvent& event)
{
    // wbr is filled before the panel gets the event, and the number is read again afterwards
    // because saving may have used one.
    form->getAdress();
    parentPanel->GetEventHandler()->ProcessEvent(event);
    form->setRefNr(aqF->file->nextNumber());
}

void aqAEWin::OnNewAddress(wxCommandEvent&)
{
    form->clearAddress(aqF->file->nextNumber());
    // the list forgets which address the form showed
    wxCommandEvent cleared(wxEVT_MENU, ID_NEWADDRESS);
    cleared.SetEventObject(this);
    cleared.StopPropagation();   // the frame would hand it back to this window
    parentPanel->GetEventHandler()->ProcessEvent(cleared);
    form->SetFocus();
    // Form rows are counted from COL_TYP, so the difference is the row of COL_FIRMA. If that field
    // is missing, the focus request to the form stands.
    if (wxWindow* first = form->FindWindow(ID_FIELDBASE + COL_FIRMA - COL_TYP))
        first->SetFocus();
}

void aqAEWin::OnNewBase(wxCommandEvent&)
{
    newText();
}

void aqAEWin::OnDelBase(wxCommandEvent&)
{
    delFileDat();
}

void aqAEWin::OnCopy(wxCommandEvent& event)
{
    form->copyAdr(event.GetId() == ID_COPYPOSTAL);
}

void aqAEWin::OnECall(wxCommandEvent&)
{
    wxString mail;
    form->getMail(mail);
    if (mail.empty())
        return;
    launcher(aqMailUrl(mail));
}

void aqAEWin::OnVors(wxCommandEvent&)
{
    // The prefix field may report its first value before the form exists.
    if (!form)
        return;
    wxTextCtrl* field = wxDynamicCast(FindWindow(ID_PREFIX), wxTextCtrl);
    if (!field)
        return;
    const wxString text = field->GetValue();
    if (text.empty())
        return;
    // Runs at each change of the text: typing AB sets A, then AB. An empty field keeps the last
    // prefix, so it can be cleared and retyped.
    aqF->file->setPrefix(text);
    form->setRefNr(aqF->file->nextNumber());
}
