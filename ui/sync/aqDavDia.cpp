/*
 * Lets the user enter the login to an address book server, tests it and offers the address books
 * found there. The test searches in a worker thread and starts over whenever the user agrees to
 * another server, a certificate or an unencrypted connection. Certificates and unencrypted hosts
 * that were accepted go into members which each new attempt hands to its HTTP client. The books
 * found fill a list and the choice control in the same order, which the book's address is later
 * looked up by.
 */
#include "ui/sync/aqDavDia.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/aqIds.h"
#include "sync/aqSecret.h"
#include "ui/aqDlgParts.h"
#include "ui/editor/aqTypDia.h"

namespace
{
// Runs `work` in a thread of its own, so that the window keeps answering
// while the server is asked (which may take until a time-out). Work that
// takes longer than a moment gets a progress dialog whose "Abbrechen" sets
// `cancel`. Returns once `work` has ended.
void runOffLoop(wxWindow* parent, const std::function<void()>& work, std::atomic<bool>& cancel)
{
    // Shared with the worker by reference, as are `work` and `cancel`, so this function must not
    // return before the thread has ended.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread worker([&] {
        work();
        // The flag changes under the mutex the waiting side holds while testing it, so the wake-up
        // cannot fall between its test and its sleep.
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
    });
    auto waitFor = [&](std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate makes a spurious wake-up harmless and returns at once when the work ended
        // before the wait began.
        return cv.wait_for(lock, wait, [&] { return finished; });
    };
    // An answer within 300 ms shows no dialog, which would only flicker.
    if (!waitFor(std::chrono::milliseconds(300)))
    {
        wxProgressDialog progress(L"Adressbuch-Server", L"Verbindung wird geprüft …", 100, parent,
                                  wxPD_APP_MODAL | wxPD_CAN_ABORT);
        // Between two waits of 10 ms Pulse() keeps the dialog alive and returns false once
        // "Abbrechen" was pressed. From then on `cancel` is set and Pulse() is no longer called,
        // but the loop goes on until the work has noticed the flag and ended.
        while (!waitFor(std::chrono::milliseconds(10)))
            if (!cancel && !progress.Pulse())
                cancel = true;
    }
    // Needed even though `finished` is set: destroying a thread object that is still joinable ends
    // the program.
    worker.join();
}
} // namespace

wxBEGIN_EVENT_TABLE(aqDavDia, wxDialog)
    EVT_BUTTON(ID_DAVCHECK, aqDavDia::OnCheck)
wxEND_EVENT_TABLE()

aqDavDia::aqDavDia(wxWindow* parent, const wxString& urlText, const wxString& userText,
                   const wxString& passwordText, const std::string& pinnedPrint,
                   const std::set<std::string>& plain, bool startOn, bool endOn, int minutes,
                   const aqSyncChoice& chosen)
    : wxDialog(parent, wxID_ANY, L"Adressbuch-Server", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      pinned(pinnedPrint), plainHosts(plain)
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    auto row = [&](const wchar_t* label, wxWindow* ctrl) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(ctrl, 1, wxEXPAND);
    };
    url = new wxTextCtrl(this, ID_DAVURL, urlText, wxDefaultPosition, wxSize(360, -1));
    url->SetHint(L"https://kontakte.example.org");
    row(L"Server-Adresse:", url);
    user = new wxTextCtrl(this, ID_DAVUSER, userText);
    row(L"Benutzer:", user);
    password = new wxTextCtrl(this, ID_DAVPASSWORD, passwordText, wxDefaultPosition, wxDefaultSize,
                              wxTE_PASSWORD);
    row(L"Passwort:", password);
    // The empty cell takes the label column, so that the button lands in the column of the fields.
    grid->AddSpacer(0);
    grid->Add(new wxButton(this, ID_DAVCHECK, L"Verbindung prüfen"), 0);
    book = new wxChoice(this, ID_DAVBOOK);
    row(L"Adressbuch:", book);
    grid->AddSpacer(0);
    status = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(360, -1));
    grid->Add(status, 1, wxEXPAND);

    // "Automatisch abgleichen: [x] beim Start [x] beim Beenden alle [15] Minuten"
    wxBoxSizer* autoRow = new wxBoxSizer(wxHORIZONTAL);
    autoStart = new wxCheckBox(this, ID_DAVAUTOSTART, L"beim Start");
    autoStart->SetValue(startOn);
    autoEnd = new wxCheckBox(this, ID_DAVAUTOEND, L"beim Beenden");
    autoEnd->SetValue(endOn);
    // Whole minutes from 0 up to a day (24 * 60 = 1440).
    autoMinutes = new wxSpinCtrl(this, ID_DAVAUTOMINUTES, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, 0, 24 * 60, minutes);
    autoRow->Add(autoStart, 0, wxALIGN_CENTER_VERTICAL);
    autoRow->AddSpacer(12);
    autoRow->Add(autoEnd, 0, wxALIGN_CENTER_VERTICAL);
    autoRow->AddSpacer(12);
    autoRow->Add(new wxStaticText(this, wxID_ANY, L"alle"), 0, wxALIGN_CENTER_VERTICAL);
    autoRow->AddSpacer(6);
    autoRow->Add(autoMinutes, 0, wxALIGN_CENTER_VERTICAL);
    autoRow->AddSpacer(6);
    autoRow->Add(new wxStaticText(this, wxID_ANY, L"Minuten"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, L"Automatisch abgleichen:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(autoRow, 0);

    // "Abgleichen: (o) alle Adressen ( ) nur Typ [Kunde] ( ) nur markierte"
    wxBoxSizer* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts a new group which the next two radio buttons join, so choosing one clears
    // the others. They have to be created after this one and without that flag.
    choiceAll = new wxRadioButton(this, wxID_ANY, L"alle Adressen", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    choiceType = new wxRadioButton(this, wxID_ANY, L"nur Typ");
    wxArrayString types;
    // An empty string ends the table. An entry of blanks alone does not end it and is just left
    // out of the list.
    for (size_t i = 0; !stTyLi[i].empty(); ++i)
        if (!stTyLi[i].Strip(wxString::both).empty())
            types.Add(stTyLi[i]);
    // Without a stored type the first one is preset, so the table must hold at least one entry
    // that is not blank.
    choiceTypeName = new wxComboBox(this, wxID_ANY, chosen.kind == aqSyncChoice::OfType ? chosen.type : types[0],
                                    wxDefaultPosition, wxDefaultSize, types);
    choiceMarked = new wxRadioButton(this, wxID_ANY, L"nur markierte");
    (chosen.kind == aqSyncChoice::OfType ? choiceType : chosen.kind == aqSyncChoice::Marked ? choiceMarked : choiceAll)
        ->SetValue(true);
    choiceRow->Add(choiceAll, 0, wxALIGN_CENTER_VERTICAL);
    choiceRow->AddSpacer(12);
    choiceRow->Add(choiceType, 0, wxALIGN_CENTER_VERTICAL);
    choiceRow->AddSpacer(6);
    choiceRow->Add(choiceTypeName, 0, wxALIGN_CENTER_VERTICAL);
    choiceRow->AddSpacer(12);
    choiceRow->Add(choiceMarked, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, L"Abgleichen:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(choiceRow, 0);
    // Typing or picking a type chooses "nur Typ".
    choiceTypeName->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { choiceType->SetValue(true); });
    choiceTypeName->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { choiceType->SetValue(true); });

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, L"OK"));
    buttons->AddSpacer(12);
    buttons->Add(new wxButton(this, wxID_CANCEL, L"Abbrechen"));

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxEXPAND | wxALL, 12);
    outer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    aqSetSizerAtLeast(this, outer, wxSize(480, 0));
}

bool aqDavDia::check()
{
    // Results of an earlier check go first, so after a failed one bookUrl() falls back to the
    // address typed.
    books.clear();
    book->Clear();
    // The login goes to the server typed, and to another only once the
    // user has confirmed it by its name.
    std::string start = url->GetValue().utf8_string();
    // Both sets hold origins and outlive the attempts, so a server the user has answered for is
    // not asked about again for each of its books or after a restart.
    std::set<std::string> confirmed, declined;
    // What was typed may stand for several addresses; the origins of all of them count as
    // confirmed.
    for (const std::string& t : aqDav::typedUrls(start))
        confirmed.insert(aqDav::originOf(t));
    auto elsewhere = [&](const std::string& host) {
        return wxMessageBox(wxString::Format(L"Das Adressbuch liegt auf einem anderen Server: %s. Dort anmelden?",
                                             wxString::FromUTF8(host)),
                            L"Adressbuch-Server", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) == wxYES;
    };
    // Each further attempt follows a "yes" that changed the start address, the pins or the
    // unencrypted hosts. Four attempts bound the questions when a server keeps raising new ones.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // Built anew each time, so that pins and hosts accepted in the previous attempt take
        // effect.
        aqHttp http;
        std::string secret = password->GetValue().utf8_string();
        http.setLogin(user->GetValue().utf8_string(), secret);
        // This copy is needed only for setLogin(), so it is wiped before the requests start
        // instead of lasting through them.
        aqSecretWipe(secret);
        http.setPinnedFingerprint(pinned);
        http.setPlainHosts(plainHosts);
        // Atomic because this thread sets it while the worker's requests look at it; a new one per
        // attempt starts uncancelled.
        std::atomic<bool> cancel{false};
        http.setCancelFlag(&cancel);
        aqDav dav(http);
        aqDavError err;
        bool found = false;
        // The worker fills `books` and `err`, which this thread reads only after runOffLoop() has
        // joined it. The controls were read beforehand, as they belong to the window's thread.
        runOffLoop(this, [&] { found = dav.discover(start, books, err); }, cancel);
        if (!found && err.kind == aqDavElsewhere && elsewhere(err.host))
        {
            // The next attempt starts at the address the search was sent to. After a "no" the
            // error is shown as the status below.
            start = err.detail;
            confirmed.insert(aqDav::originOf(start));
            continue;
        }
        // A book listed on another server (its href names one).
        for (size_t i = 0; found && i < books.size();)
        {
            const std::string origin = aqDav::originOf(books[i].url);
            if (!confirmed.count(origin) && !declined.count(origin))
                (elsewhere(aqUrl::parse(books[i].url).hostPort) ? confirmed : declined).insert(origin);
            // The index moves on only past a book that is kept. With books A, B, C and B declined,
            // erasing index 1 puts C there, and C is tested next.
            if (confirmed.count(origin))
                ++i;
            else
            {
                // Remembered for the case that no book is left: the status then names the server
                // that was declined.
                err = aqDavError(aqDavElsewhere, 0, books[i].url);
                err.host = aqUrl::parse(books[i].url).hostPort;
                books.erase(books.begin() + static_cast<long>(i));
            }
        }
        // A search whose books were all dropped counts as failed.
        found = found && !books.empty();
        if (found)
        {
            // Appended in the order of `books`, so that a selection is also an index into it.
            for (const aqDavBook& b : books)
                book->Append(wxString::FromUTF8(b.name));
            book->SetSelection(0);
            status->SetLabel(books.size() == 1 ? wxString(L"1 Adressbuch gefunden.")
                                               : wxString::Format(L"%zu Adressbücher gefunden.", books.size()));
            return true;
        }
        if (err.kind == aqDavUntrusted &&
            wxMessageBox(wxString::Format(L"Dem Zertifikat des Servers wird nicht vertraut.\n"
                                          L"SHA-256-Fingerabdruck:\n%s\n\nDieses Zertifikat annehmen?",
                                          wxString::FromUTF8(err.detail)),
                         L"Adressbuch-Server", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) == wxYES)
        {
            // The pins are kept as one text. Reading it, setting this host's entry and writing it
            // back replaces an older fingerprint of the host and keeps those of the others.
            aqPins pins = aqPinsRead(pinned);
            pins[err.host] = err.detail;
            pinned = aqPinsText(pins);
            continue;
        }
        if (err.kind == aqDavPlain &&
            wxMessageBox(wxString::Format(L"Die Verbindung zu %s ist unverschlüsselt: Passwort und Adressen "
                                          L"gehen lesbar über das Netz.\n\nTrotzdem verbinden?",
                                          wxString::FromUTF8(err.detail)),
                         L"Adressbuch-Server", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) == wxYES)
        {
            // Stays in the member, so later checks in this dialog use it as well.
            plainHosts.insert(err.detail);
            continue;
        }
        status->SetLabel(aqDavFailText(err));
        break;
    }
    // The message may take more room than the text before it.
    Layout();
    return false;
}

aqSyncChoice aqDavDia::choice() const
{
    aqSyncChoice c;
    // "Nur Typ" with a blank name falls through and leaves the default kind. Otherwise the name is
    // stored without outer blanks: " Kunde " becomes "Kunde".
    if (choiceMarked->GetValue())
        c.kind = aqSyncChoice::Marked;
    else if (choiceType->GetValue() && !choiceTypeName->GetValue().Strip(wxString::both).empty())
    {
        c.kind = aqSyncChoice::OfType;
        c.type = choiceTypeName->GetValue().Strip(wxString::both);
    }
    return c;
}

wxString aqDavDia::bookUrl() const
{
    // Before a successful check nothing is selected (wxNOT_FOUND, -1), and the address typed is
    // returned instead.
    const int sel = book->GetSelection();
    if (sel >= 0 && static_cast<size_t>(sel) < books.size())
        return wxString::FromUTF8(books[static_cast<size_t>(sel)].url);
    return url->GetValue().Strip(wxString::both);
}

void aqDavDia::OnCheck(wxCommandEvent&)
{
    // The result can be ignored here, since check() shows the outcome in the dialog itself.
    check();
}
