// The main window as a user meets it: a row opened by double-click or
// Enter, where and how large the window opens, the language of the
// toolkit's own dialogs, the folder file choosers open in, and files named
// when the program starts. Real toolkit objects; real input where the
// toolkit takes it; every dialog answered through wxTEST_DIALOG.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/stockitem.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "ui/editor/aqAEScl.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

namespace
{
std::string addressLine(const std::string& ref, const std::string& name)
{
    return ref + ";;Kunde;;;;;" + name + std::string(13, ';') + "\r\n";
}
const std::string kHeader =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst\r\n";
// Next free number: 4.
const std::string kSample = kHeader + addressLine("ARN0000000003", "Weber") +
                            addressLine("ARN0000000001", "M\xc3\xbcller") +
                            addressLine("ARN0000000002", "Schmidt");
// Next free number after it: 8.
const std::string kOther = kHeader + addressLine("ARN0000000007", "Neumann") +
                           addressLine("ARN0000000003", "Alt");
const std::string kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zweig;Bruno;;;\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neumann;Anna;;;\r\nEND:VCARD\r\n";

const int kNameField = ID_FIELDBASE + 5;   // field-table row 5, "Name"

wxArrayString one(const wxString& path)
{
    return wxArrayString(1, &path);
}

// The first field of every data line.
std::vector<std::string> refsOf(const std::string& bytes)
{
    std::vector<std::string> refs;
    size_t at = bytes.find("\r\n");
    while (at != std::string::npos && at + 2 < bytes.size())
    {
        const size_t from = at + 2;
        refs.push_back(bytes.substr(from, bytes.find(';', from) - from));
        at = bytes.find("\r\n", from);
    }
    return refs;
}

// The folder a file dialog opened in; cancels it.
class FolderSeen : public wxExpectModalBase<wxFileDialog, FolderSeen>
{
public:
    explicit FolderSeen(wxString* folder) : folder(folder) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        *folder = dlg->GetDirectory();
        return wxID_CANCEL;
    }

private:
    wxString* folder;
};

class WindowTest : public RzTest
{
protected:
    ~WindowTest() override { close(); }

    // Sets up the shared context from the settings as start-up does, with
    // `withFile` the sample as the stored address file, and opens the
    // main window.
    void start(bool withFile)
    {
        dropContext();
        addr = writeFile("addr.csv", kSample);
        {
            aqConf conf;
            conf.aqSetMaxr(4);
            conf.aqWritePath(withFile ? addr : wxString());
        }
        bool english = false;
        const bool inUse = aqStartContext(english);
        frame = aqOpenMainWindow(english, inUse);
    }

    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }

    bool menu(int id) { return rzMenu(frame, id); }
    wxTextCtrl* text(int id) { return wxDynamicCast(frame->FindWindow(id), wxTextCtrl); }
    aqList* list() { return frame->panel->listPanel->list; }
    bool menuEnabled(int id) { return frame->GetMenuBar()->FindItem(id)->IsEnabled(); }

    long rowOf(const wxString& ref)
    {
        for (long i = 0; i < list()->GetItemCount(); ++i)
            if (list()->GetItemText(i, 0) == ref)
                return i;
        return -1;
    }

    // The settings file as the program left it.
    wxString setting(const wxString& key)
    {
        const std::string all = readBytes(home.file(".Rurezada"));
        const std::string k = key.utf8_string() + "=";
        size_t at = all.find("\n" + k);
        if (all.compare(0, k.size(), k) == 0)
            at = 0;
        else if (at != std::string::npos)
            ++at;
        else
            return "<none>";
        const size_t end = all.find('\n', at);
        return wxString::FromUTF8(all.substr(at + k.size(), end - at - k.size()));
    }

    aqFrame* frame = nullptr;
    wxString addr;
};

// ---------------------------------------------------------------------------
// a row opened by double-click or Enter
// ---------------------------------------------------------------------------

// The pointer and the keys of a user, through the X server: a double-click
// on a row, and Enter on the focused row, show that row in the form as
// "zeige" shows the selected one.
TEST_F(WindowTest, DoubleClickAndEnterShowTheRowInTheForm)
{
    start(true);
    frame->Raise();
    ASSERT_TRUE(rzWaitFor([&] { return frame->IsShownOnScreen() && list()->GetItemCount() == 3; }));
    wxUIActionSimulator sim;
    // Sorted by name, as a click on the column's header does, so that list
    // positions are no longer the addresses' order.
    wxListEvent header(wxEVT_LIST_COL_CLICK, list()->GetId());
    header.SetEventObject(list());
    header.SetColumn(2 + 5);
    list()->GetEventHandler()->ProcessEvent(header);
    ASSERT_EQ(list()->GetItemText(0, 2 + 5), L"M\u00fcller");
    ASSERT_EQ(list()->GetItemText(2, 2 + 5), "Weber");

    const long weber = rowOf("ARN0000000003");
    wxRect r;
    ASSERT_TRUE(list()->GetItemRect(weber, r));
    const wxPoint onRow = list()->ClientToScreen(wxPoint(r.x + 40, r.y + r.height / 2));
    sim.MouseMove(onRow);
    ASSERT_TRUE(rzWaitFor([&] { return wxGetMousePosition() == onRow; }));
    sim.MouseDblClick();
    EXPECT_TRUE(rzWaitFor([&] { return text(ID_REFNR)->GetValue() == "ARN0000000003"; }))
        << text(ID_REFNR)->GetValue().utf8_string();
    EXPECT_EQ(text(kNameField)->GetValue(), "Weber");

    // Enter on the row that has the keyboard focus, also when another row
    // is the selected one.
    const long mueller = rowOf("ARN0000000001");
    list()->SetFocus();
    list()->Focus(mueller);
    ASSERT_TRUE(rzWaitFor([&] { return list()->GetFocusedItem() == mueller && list()->HasFocus(); }));
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(rzWaitFor([&] { return text(ID_REFNR)->GetValue() == "ARN0000000001"; }))
        << text(ID_REFNR)->GetValue().utf8_string();
    EXPECT_EQ(text(kNameField)->GetValue(), L"M\u00fcller");
    EXPECT_FALSE(file()->model().saveDueAtEnd());
}

// The filter field shows a typical pattern whole.
TEST_F(WindowTest, FilterFieldShowsMuellerStarWhole)
{
    start(true);
    wxTextCtrl* pattern = text(ID_SEARCHTEXT);
    ASSERT_TRUE(pattern);
    pattern->ChangeValue(L"M\u00fcller*");
    frame->Layout();
    EXPECT_GE(pattern->GetClientSize().x, pattern->GetTextExtent(L"M\u00fcller*").x + 4);
    EXPECT_GE(pattern->GetSize().x, pattern->GetSizeFromTextSize(pattern->GetTextExtent(L"M\u00fcller*")).x);
}

// ---------------------------------------------------------------------------
// a small screen
// ---------------------------------------------------------------------------

// Saves what the screen shows of `frame` as a PNG into `path`.
void saveShot(wxWindow* frame, const wxString& path)
{
    const wxRect r = frame->GetScreenRect();
    wxBitmap shot(r.width, r.height);
    wxMemoryDC mem(shot);
    wxScreenDC screen;
    mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    mem.SelectObject(wxNullBitmap);
    shot.SaveFile(path, wxBITMAP_TYPE_PNG);
}

// On the screens of small laptops every command of the form's row and of
// the list panel lies inside the window, in the picture as on the
// toolkit's word, and the list shows its "Name" column whole.
TEST_F(WindowTest, EveryCommandIsInsideTheWindowOnASmallScreen)
{
    wxInitAllImageHandlers();
    const std::vector<int> commands = {
        ID_PATHTEXT, ID_PREFIX, ID_SAVETEXT,  ID_NEWADDRESS, ID_SHOW,   ID_SAVELIST,   ID_UNMARK,
        ID_SEARCHTEXT, ID_SEARCHCOLUMN, ID_FIND, ID_DELETE, ID_FILL, ID_REPLACE, ID_QUICKSEARCH,
    };
    for (const wxSize size : {wxSize(1366, 768), wxSize(1024, 600)})
    {
        SCOPED_TRACE(wxString::Format("%dx%d", size.x, size.y).utf8_string());
        // Opened at that size, as on a screen of that size: kept from an
        // earlier run. The larger one first: on a virtual X server without
        // a window manager, a frame opened larger than the one before it
        // in the same run stayed at the smaller size in the picture.
        dropContext();
        {
            aqConf conf;
            conf.aqWriteWindow(wxRect(wxPoint(0, 0), size), false);
        }
        start(true);
        ASSERT_TRUE(rzWaitFor([&] { return frame->IsShownOnScreen() && frame->GetSize() == size; }));
        frame->SendSizeEvent();
        wxYield();
        const wxRect inside(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
        bool allInside = true;
        for (int id : commands)
        {
            wxWindow* w = frame->FindWindow(id);
            ASSERT_TRUE(w) << id;
            const wxRect at = w->GetScreenRect();
            const bool in = w->IsShownOnScreen() && inside.Contains(at);
            EXPECT_TRUE(in) << id << " " << w->GetLabel() << " at " << at.x << "," << at.y << " "
                            << at.width << "x" << at.height;
            allInside = allInside && in;
            // and not under another command
            for (int other : commands)
                if (other != id)
                {
                    EXPECT_FALSE(at.Intersects(frame->FindWindow(other)->GetScreenRect()))
                        << id << " and " << other;
                }
        }
        // The picture, once the window is drawn: each command's middle shows
        // something other than the background of the panel around it.
        const wxString shot = dir.file(wxString::Format("main-%dx%d.png", size.x, size.y));
        std::vector<int> unseen;
        const bool drawn = rzWaitFor([&] {
            saveShot(frame, shot);
            wxImage picture(shot, wxBITMAP_TYPE_PNG);
            unseen.clear();
            for (int id : commands)
            {
                wxWindow* w = frame->FindWindow(id);
                const wxRect at = w->GetScreenRect();
                const wxPoint mid = at.GetPosition() + at.GetSize() / 2 - frame->GetScreenPosition();
                if (!picture.IsOk() || !wxRect(picture.GetSize()).Contains(mid) ||
                    wxColour(picture.GetRed(mid.x, mid.y), picture.GetGreen(mid.x, mid.y),
                             picture.GetBlue(mid.x, mid.y)) == w->GetParent()->GetBackgroundColour())
                    unseen.push_back(id);
            }
            return unseen.empty();
        }, 5.0);
        EXPECT_TRUE(drawn) << "not in the picture: " << ::testing::PrintToString(unseen);
        if (!allInside || !drawn)
        {
            // kept where the test's own folder is not removed
            const wxString kept = wxFileName::GetTempDir() + "/" + wxFileName(shot).GetFullName();
            wxCopyFile(shot, kept);
            ADD_FAILURE() << "the window as it was: " << kept.utf8_string();
        }
        aqList* l = list();
        int nameRight = 0;
        for (int c = 0; c <= COL_NAME; ++c)
            nameRight += l->GetColumnWidth(c);
        EXPECT_LE(nameRight, l->GetClientSize().x);
        EXPECT_GE(l->GetColumnWidth(COL_NAME), 100);
        // a few rows of the list are in the window
        EXPECT_TRUE(inside.Contains(l->GetScreenRect().GetTopLeft()));
        EXPECT_GT(l->GetCountPerPage(), 3);
        EXPECT_EQ(l->GetItemText(rowOf("ARN0000000003"), COL_NAME), "Weber");
        close();
    }
}

// The divider between form and list moves with the pointer, never makes
// the form or the list too narrow, and is where the user left it at the
// next start.
TEST_F(WindowTest, TheDividerMovesAndIsKept)
{
    start(true);
    frame->SetSize(1366, 768);
    frame->Raise();
    ASSERT_TRUE(rzWaitFor([&] { return frame->IsShownOnScreen() && frame->GetSize().x == 1366; }));
    wxSplitterWindow* split = frame->panel->splitter;
    const int form = frame->panel->formMinWidth;
    ASSERT_EQ(split->GetSashPosition(), form);

    // A drag 150 pixels to the right.
    wxUIActionSimulator sim;
    const int sashMiddle = form + split->GetSashSize() / 2;
    const wxPoint from = split->ClientToScreen(wxPoint(sashMiddle, split->GetClientSize().y / 2));
    sim.MouseMove(from);
    ASSERT_TRUE(rzWaitFor([&] { return wxGetMousePosition() == from; }));
    sim.MouseDown();
    wxYield();
    for (int dx = 10; dx <= 150; dx += 10)
    {
        sim.MouseMove(from + wxPoint(dx, 0));
        rzWaitFor([&] { return wxGetMousePosition() == from + wxPoint(dx, 0); });
    }
    sim.MouseUp();
    ASSERT_TRUE(rzWaitFor([&] { return split->GetSashPosition() == form + 150; }))
        << split->GetSashPosition();
    EXPECT_EQ(frame->panel->editor->GetSize().x, form + 150);

    // Too far either way: it stops where form or list are at their narrowest.
    wxSplitterEvent changing(wxEVT_SPLITTER_SASH_POS_CHANGING, split);
    changing.SetSashPosition(100);
    split->GetEventHandler()->ProcessEvent(changing);
    EXPECT_EQ(changing.GetSashPosition(), form);
    changing.SetSashPosition(split->GetClientSize().x - 20);
    split->GetEventHandler()->ProcessEvent(changing);
    EXPECT_EQ(changing.GetSashPosition(),
              split->GetClientSize().x - split->GetSashSize() - aqPanel::listMinWidth);

    close();
    dropContext();
    EXPECT_EQ(setting("winsash"), wxString::Format("%d", form + 150));
    start(true);
    EXPECT_TRUE(rzWaitFor([&] { return frame->panel->splitter->GetSashPosition() == form + 150; }))
        << frame->panel->splitter->GetSashPosition();
}

// ---------------------------------------------------------------------------
// where and how large the window opens
// ---------------------------------------------------------------------------

// The whole content of the form: the last field's bottom within the form's
// scrolled area, in the form's client coordinates when scrolled to the end.
int formContentHeight(aqAEScl* form)
{
    return form->GetSizer()->GetMinSize().y;
}

TEST_F(WindowTest, FirstTimeTheWholeFormShowsWhenTheScreenHasRoom)
{
    start(true);
    const wxRect screen = wxDisplay().GetClientArea();
    aqAEScl* form = frame->panel->editor->form;
    ASSERT_TRUE(rzWaitFor([&] { return frame->IsShownOnScreen(); }));
    frame->Layout();
    ASSERT_GE(screen.height, frame->GetSize().y);   // the test screen has room
    EXPECT_GE(form->GetClientSize().y, formContentHeight(form));
    EXPECT_GT(frame->GetSize().y, 480);   // taller than the form's old window
    EXPECT_GE(frame->GetSize().x, 1190);

    // A window made smaller than the form scrolls to the form's last field.
    frame->SetSize(-1, 620);
    ASSERT_TRUE(rzWaitFor([&] { frame->Layout(); return form->GetClientSize().y < formContentHeight(form); }));
    int unitsX = 0, unitsY = 0;
    form->GetScrollPixelsPerUnit(&unitsX, &unitsY);
    ASSERT_GT(unitsY, 0);
    EXPECT_GE(form->GetVirtualSize().y, formContentHeight(form));
    form->Scroll(0, form->GetVirtualSize().y / unitsY);
    wxWindow* note = frame->FindWindow(ID_FIELDBASE + 17);   // "sonst", the last field
    ASSERT_TRUE(note);
    ASSERT_TRUE(rzWaitFor([&] { return note->GetScreenRect().y < form->GetScreenRect().GetBottom(); }));
    const wxRect shown = note->GetScreenRect();
    const int frameBottom = frame->ClientToScreen(wxPoint(0, frame->GetClientSize().y)).y;
    EXPECT_GE(shown.y, form->GetScreenRect().y);
    EXPECT_LE(shown.GetBottom(), form->GetScreenRect().GetBottom());
    EXPECT_LE(shown.GetBottom(), frameBottom);
}

// The place and size at the end of a run come back at the next start; they
// are kept in the settings under their own keys.
TEST_F(WindowTest, WindowComesBackWhereAndAsLargeAsItWas)
{
    start(true);
    const wxRect was(70, 50, 1300, 640);
    frame->SetSize(was);
    ASSERT_TRUE(rzWaitFor([&] { return frame->GetRect() == was; }))
        << frame->GetRect().x << "," << frame->GetRect().y << " " << frame->GetSize().x << "x"
        << frame->GetSize().y;
    close();
    aqEndContext();
    EXPECT_EQ(setting("winx"), "70");
    EXPECT_EQ(setting("winy"), "50");
    EXPECT_EQ(setting("winw"), "1300");
    EXPECT_EQ(setting("winh"), "640");
    EXPECT_EQ(setting("winmax"), "0");

    start(true);
    EXPECT_EQ(frame->GetRect(), was);
    EXPECT_TRUE(rzWaitFor([&] { return frame->IsShownOnScreen() && frame->GetRect() == was; }))
        << frame->GetRect().x << "," << frame->GetRect().y << " " << frame->GetSize().x << "x"
        << frame->GetSize().y;
    close();
    aqEndContext();
}

// A stored size larger than the screen is cut to it; a place no screen
// shows any more, or a broken entry, gives the first size.
TEST_F(WindowTest, StoredPlaceIsKeptOnTheScreen)
{
    const wxRect screen = wxDisplay().GetClientArea();
    struct Case { const char* name; wxRect stored; bool first; };
    const Case cases[] = {
        {"larger than the screen", wxRect(0, 0, screen.width + 900, screen.height + 900), false},
        {"beyond every screen", wxRect(-90000, -90000, 1200, 600), true},
        {"no size", wxRect(10, 10, 0, 600), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            aqConf conf;
            conf.aqWriteWindow(c.stored, false);
        }
        start(false);
        const wxSize size = frame->GetSize();
        EXPECT_LE(size.x, std::max(screen.width, 1190));
        EXPECT_LE(size.y, screen.height);
        if (c.first)
        {
            aqAEScl* form = frame->panel->editor->form;
            frame->Layout();
            EXPECT_GE(form->GetClientSize().y, formContentHeight(form));
        }
        else
        {
            EXPECT_EQ(size, screen.GetSize());
        }
        close();
        aqEndContext();
        wxRemoveFile(home.file(".Rurezada"));
    }
}

// ---------------------------------------------------------------------------
// the toolkit's language; numbers stay as they are
// ---------------------------------------------------------------------------

// The text shown on a GTK button: its label, or, for a stock button, the
// label inside it. Looked up in the toolkit's library at run time: the
// tests are not built against GTK's headers.
std::string gtkButtonText(void* button)
{
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    using Forall = void (*)(void*, void (*)(void*, void*), void*);
    using Text = const char* (*)(void*);
    static const IsA isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const TypeOf labelType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_label_get_type"));
    static const TypeOf containerType =
        reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_container_get_type"));
    static const Forall forall = reinterpret_cast<Forall>(dlsym(RTLD_DEFAULT, "gtk_container_forall"));
    static const Text labelText = reinterpret_cast<Text>(dlsym(RTLD_DEFAULT, "gtk_label_get_label"));
    if (!isA || !labelType || !containerType || !forall || !labelText || !button)
        return "<no GTK>";
    struct Walk
    {
        static void visit(void* w, void* out)
        {
            if (isA(w, labelType()))
                *static_cast<std::string*>(out) += labelText(w);
            else if (isA(w, containerType()))
                forall(w, &visit, out);
        }
    };
    std::string text;
    Walk::visit(button, &text);
    return text;
}

// The button of a GTK dialog that answers `response`.
void* gtkDialogButton(wxWindow* dlg, int response)
{
    using Get = void* (*)(void*, int);
    static const Get get =
        reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_widget_for_response"));
    return get ? get(dlg->GetHandle(), response) : nullptr;
}

bool germanDesktop()
{
    const char* all = std::getenv("LC_ALL");
    const char* lang = std::getenv("LANG");
    const std::string l = all && *all ? all : (lang ? lang : "");
    return l.rfind("de_DE", 0) == 0;
}

// Under a German desktop the file chooser's buttons read "Abbrechen",
// "Öffnen" and "Speichern" (GTK's own texts), so do the toolkit's own
// buttons; under the C locale they stay English. Numbers are written and
// read with the C rules either way, and an address file with numbers and
// umlauts comes back unchanged.
TEST_F(WindowTest, ToolkitDialogsFollowTheDesktopLanguageNumbersDoNot)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    aqUseDesktopLanguage();
    const bool german = germanDesktop();

    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    if (german)
    {
        EXPECT_EQ(std::string(std::setlocale(LC_MESSAGES, nullptr)).rfind("de_DE", 0), 0u);
    }

    using Dgettext = const char* (*)(const char*, const char*);
    const Dgettext dgettext = reinterpret_cast<Dgettext>(dlsym(RTLD_DEFAULT, "g_dgettext"));
    ASSERT_TRUE(dgettext);
    EXPECT_STREQ(dgettext("gtk30", "_Cancel"), german ? "_Abbrechen" : "_Cancel");

    {
        wxFileDialog open(nullptr, "Adress-Datei", dir.path(), "", "*", wxFD_OPEN);
        EXPECT_EQ(gtkButtonText(gtkDialogButton(&open, -6)), german ? "_Abbrechen" : "_Cancel");
        EXPECT_EQ(gtkButtonText(gtkDialogButton(&open, -3)), german ? "\xc3\x96_ffnen" : "_Open");
        wxFileDialog save(nullptr, "Speichern", dir.path(), "x.csv", "*", wxFD_SAVE);
        EXPECT_EQ(gtkButtonText(gtkDialogButton(&save, -3)), german ? "_Speichern" : "_Save");
    }
    EXPECT_EQ(wxGetStockLabel(wxID_CANCEL), german ? wxString("Ab&brechen") : wxString("&Cancel"));

    // Numbers: formatted and read with a point, never with a comma.
    EXPECT_EQ(wxString::Format("%.1f %d", 1.5, 1234567), "1.5 1234567");
    double d = 0;
    EXPECT_TRUE(wxString("2.25").ToDouble(&d));
    EXPECT_EQ(d, 2.25);
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    long n = 0;
    EXPECT_TRUE(wxString("0000000042").ToLong(&n));
    EXPECT_EQ(n, 42);
    {
        aqConf conf;
        conf.aqSetMaxr(1234567);
    }
    EXPECT_EQ(aqConf().aqGetMaxr(), 1234567);

    // The address file: read, saved and read again, byte for byte.
    start(true);
    ASSERT_EQ(list()->GetItemCount(), 3);
    EXPECT_GT(list()->sort(), 0);
    close();
    EXPECT_EQ(refsOf(readBytes(addr)), (std::vector<std::string>{"ARN0000000001", "ARN0000000002",
                                                                  "ARN0000000003"}));
    EXPECT_NE(readBytes(addr).find("M\xc3\xbcller"), std::string::npos);
    EXPECT_EQ(file()->nextNumber(), 4);

    // The other tests of this program run in the locale they started in.
    std::setlocale(LC_ALL, before.c_str());
}

// ---------------------------------------------------------------------------
// the folder of the file choosers
// ---------------------------------------------------------------------------

// Every file chooser opens in the address file's folder; with no address
// file (or its folder gone) in the home folder.
TEST_F(WindowTest, FileChoosersOpenInTheAddressFilesFolder)
{
    const int commands[] = {ID_SAVEAS, ID_XMLFILE, ID_IMPORT, ID_VCARDIMPORT, ID_VCARDEXPORT};
    start(true);
    for (int id : commands)
    {
        SCOPED_TRACE(id);
        wxString folder;
        if (id == ID_VCARDEXPORT)
        {
            wxTEST_DIALOG(menu(id), wxExpectModal<aqVCardExpDia>(), FolderSeen(&folder));
        }
        else
        {
            wxTEST_DIALOG(menu(id), FolderSeen(&folder));
        }
        wxYield();
        EXPECT_EQ(folder, dir.path());
    }
    menu(ID_DELBASE);
    wxString folder;
    wxTEST_DIALOG(menu(ID_NEWBASE), FolderSeen(&folder));
    wxYield();
    EXPECT_EQ(folder, wxGetHomeDir());
    wxTEST_DIALOG(menu(ID_SAVEAS), FolderSeen(&folder));
    wxYield();
    EXPECT_EQ(folder, wxGetHomeDir());
}

// ---------------------------------------------------------------------------
// files named at start
// ---------------------------------------------------------------------------

// A CSV file named at start is taken exactly as "Datei wählen" takes an
// existing one: the list shows it, it is the file in use (also in the
// settings), numbering goes on after its highest number; the list changed
// before is saved first. A relative name is taken from the working folder.
TEST_F(WindowTest, AnAddressFileNamedAtStartIsTakenAsDateiWaehlenTakesIt)
{
    start(true);
    text(kNameField)->SetValue("Ungespeichert");
    wxCommandEvent store(wxEVT_BUTTON, ID_SAVETEXT);
    frame->FindWindow(ID_SAVETEXT)->GetEventHandler()->ProcessEvent(store);
    ASSERT_EQ(list()->GetItemCount(), 4);

    const wxString other = writeFile("anders.csv", kOther);
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(dir.path()));
    frame->openFiles(one("anders.csv"));
    wxSetWorkingDirectory(cwd);

    EXPECT_TRUE(log->errors.empty());
    EXPECT_EQ(list()->GetItemCount(), 2);
    EXPECT_NE(rowOf("ARN0000000007"), -1);
    EXPECT_EQ(file()->path(), other);
    EXPECT_EQ(text(ID_PATHTEXT)->GetValue(), other);
    wxString stored;
    aqConf().aqReadPath(stored);
    EXPECT_EQ(stored, other);
    EXPECT_EQ(file()->nextNumber(), 8);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000008");
    EXPECT_FALSE(menuEnabled(ID_NEWBASE));
    EXPECT_TRUE(menuEnabled(ID_DELBASE));
    EXPECT_FALSE(file()->model().saveDueAtEnd());
    EXPECT_NE(readBytes(addr).find("Ungespeichert"), std::string::npos);

    // With no address file before, the menu follows too.
    close();
    aqEndContext();
    wxRemoveFile(home.file(".Rurezada"));
    start(false);
    ASSERT_TRUE(menuEnabled(ID_NEWBASE));
    frame->openFiles(one(other));
    EXPECT_EQ(list()->GetItemCount(), 2);
    EXPECT_EQ(file()->path(), other);
    EXPECT_FALSE(menuEnabled(ID_NEWBASE));
    EXPECT_TRUE(menuEnabled(ID_IMPORT));
    close();
    EXPECT_EQ(readBytes(other), kOther);
}

// A name where there is no file, or no address file, gets the message of
// "Datei wählen" and changes nothing.
TEST_F(WindowTest, ANamedFileThatIsNoAddressFileIsReportedAndNotTaken)
{
    const std::string archive("PK\x03\x04\x14\0\0\0\x08\0adressen.csv", 22);
    const wxString zip = writeFile("adressen.zip", archive);
    const wxString missing = dir.file("fehlt.csv");
    struct Case { wxString path; wxString message; };
    const Case cases[] = {
        {zip, "\"" + zip + "\" ist keine Adress-Datei."},
        {missing, "Die Datei \"" + missing + "\" konnte nicht gelesen werden."},
        {dir.path(), "\"" + dir.path() + "\" ist keine Adress-Datei."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.utf8_string());
        for (bool withFile : {true, false})
        {
            start(withFile);
            log->errors.clear();
            frame->openFiles(one(c.path));
            ASSERT_EQ(log->errors.size(), 1u);
            EXPECT_EQ(log->errors[0], c.message);
            EXPECT_EQ(file()->path(), withFile ? addr : wxString());
            EXPECT_EQ(list()->GetItemCount(), withFile ? 3 : 0);
            EXPECT_EQ(menuEnabled(ID_NEWBASE), !withFile);
            close();
            aqEndContext();
            wxString stored;
            aqConf().aqReadPath(stored);
            EXPECT_EQ(stored, withFile ? addr : wxString());
        }
        wxRemoveFile(home.file(".Rurezada"));
    }
    EXPECT_FALSE(wxFileExists(missing));
    EXPECT_EQ(readBytes(zip), archive);
    EXPECT_EQ(readBytes(addr), kSample);
}

// A vCard file named at start is imported as "vCard importieren..." does,
// with its summary; without an address file nothing is imported and the
// user is told why.
TEST_F(WindowTest, VCardsNamedAtStartAreImported)
{
    const wxString cards = writeFile("karten.vcf", kCards);
    start(true);
    wxString summary;
    wxTEST_DIALOG(frame->openFiles(one(cards)), RzMessageText(&summary));
    EXPECT_EQ(summary, "2 Adressen importiert, 0 schon vorhanden, 0 Karten fehlerhaft");
    EXPECT_EQ(list()->GetItemCount(), 5);
    EXPECT_NE(rowOf("ARN0000000004"), -1);
    EXPECT_NE(rowOf("ARN0000000005"), -1);
    EXPECT_EQ(file()->nextNumber(), 6);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000006");
    EXPECT_TRUE(file()->model().saveDueAtEnd());
    close();   // a list that gained addresses is saved at the end
    EXPECT_NE(readBytes(addr).find("Zweig"), std::string::npos);
    aqEndContext();

    wxRemoveFile(home.file(".Rurezada"));
    start(false);
    log->errors.clear();
    frame->openFiles(one(cards));
    EXPECT_EQ(list()->GetItemCount(), 0);
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_NE(log->errors[0].Find("keine Adress-Datei"), wxNOT_FOUND) << log->errors[0].utf8_string();
}

// ---------------------------------------------------------------------------
// undo and redo
// ---------------------------------------------------------------------------

// The label and state of a menu item as the menu shows it when opened.
struct ItemSeen
{
    wxString label;
    bool enabled;
    bool operator==(const ItemSeen& o) const { return label == o.label && enabled == o.enabled; }
};
std::ostream& operator<<(std::ostream& out, const ItemSeen& s)
{
    return out << s.label.utf8_string() << (s.enabled ? " (enabled)" : " (disabled)");
}

class UndoTest : public WindowTest
{
protected:
    ItemSeen item(int id)
    {
        frame->UpdateWindowUI();
        wxMenuItem* it = frame->GetMenuBar()->FindItem(id);
        return ItemSeen{it->GetItemLabel(), it->IsEnabled()};
    }

    void click(int id) { rzClickButton(frame, id); }

    std::vector<wxString> names()
    {
        std::vector<wxString> out;
        for (long i = 0; i < list()->GetItemCount(); ++i)
            out.push_back(list()->GetItemText(i, 2 + 5));
        return out;
    }
};

// Through the menu: each command one step, the items naming it; the next
// reference number is not taken back; after an undo that follows a save,
// the end of the run saves the list as shown, and the recovery copy holds it.
TEST_F(UndoTest, MenuItemsNameTheStepAndTheEndSavesWhatIsShown)
{
    start(true);
    const wxString undoKey = "\tCtrl+Z";
    const wxString redoKey = "\tCtrl+Y";
    EXPECT_EQ(item(wxID_UNDO), (ItemSeen{L"&R\u00fcckg\u00e4ngig" + undoKey, false}));
    EXPECT_EQ(item(wxID_REDO), (ItemSeen{"&Wiederholen" + redoKey, false}));
    const std::vector<wxString> loaded = names();

    list()->Select(rowOf("ARN0000000001"));
    list()->Select(rowOf("ARN0000000002"));
    click(ID_DELETE);
    ASSERT_EQ(list()->GetItemCount(), 1);
    EXPECT_EQ(item(wxID_UNDO),
              (ItemSeen{L"&R\u00fcckg\u00e4ngig: 2 Adressen l\u00f6schen" + undoKey, true}));

    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    ASSERT_EQ(list()->GetItemCount(), 2);
    EXPECT_EQ(file()->nextNumber(), 5);
    EXPECT_EQ(item(wxID_UNDO), (ItemSeen{L"&R\u00fcckg\u00e4ngig: Adresse speichern" + undoKey, true}));

    ASSERT_TRUE(menu(wxID_UNDO));
    EXPECT_EQ(list()->GetItemCount(), 1);
    EXPECT_EQ(item(wxID_REDO), (ItemSeen{"&Wiederholen: Adresse speichern" + redoKey, true}));
    EXPECT_EQ(file()->nextNumber(), 5);   // numbers are never used twice
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000005");
    ASSERT_TRUE(menu(wxID_UNDO));
    EXPECT_EQ(names(), loaded);
    EXPECT_FALSE(item(wxID_UNDO).enabled);
    EXPECT_FALSE(file()->model().saveDueAtEnd()) << "the list is the file again";
    ASSERT_TRUE(menu(wxID_REDO));
    ASSERT_TRUE(menu(wxID_REDO));
    ASSERT_EQ(list()->GetItemCount(), 2);
    EXPECT_NE(rowOf("ARN0000000004"), -1);

    // Saved, then the store taken back: the end saves the list without it,
    // and meanwhile the recovery copy holds the list as shown.
    click(ID_SAVELIST);
    EXPECT_NE(readBytes(addr).find("Neu"), std::string::npos);
    ASSERT_TRUE(menu(wxID_UNDO));
    EXPECT_TRUE(file()->model().saveDueAtEnd());
    const wxString copy = dir.file(".addr.csv.rz-recover");
    EXPECT_TRUE(rzWaitFor([&] { return wxFileExists(copy); }, 15.0));
    EXPECT_EQ(readBytes(copy).find("Neu"), std::string::npos);
    EXPECT_NE(readBytes(copy).find("Weber"), std::string::npos);
    close();
    EXPECT_EQ(readBytes(addr).find("Neu"), std::string::npos);
    EXPECT_EQ(refsOf(readBytes(addr)), (std::vector<std::string>{"ARN0000000003"}));
    EXPECT_FALSE(wxFileExists(copy));
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z from the keyboard, through the X server.
TEST_F(UndoTest, KeysUndoAndRedo)
{
    start(true);
    frame->Raise();
    ASSERT_TRUE(rzWaitFor([&] { return frame->IsShownOnScreen(); }));
    wxUIActionSimulator sim;
    const wxPoint onList = list()->GetScreenRect().GetPosition() + wxPoint(60, 60);
    sim.MouseMove(onList);
    ASSERT_TRUE(rzWaitFor([&] { return wxGetMousePosition() == onList; }));
    list()->SetFocus();
    ASSERT_TRUE(rzWaitFor([&] { return list()->HasFocus(); }));

    const std::vector<wxString> loaded = names();
    list()->Select(0);
    click(ID_DELETE);
    const std::vector<wxString> deleted = names();
    ASSERT_EQ(deleted.size(), 2u);

    sim.Char('z', wxMOD_CONTROL);
    EXPECT_TRUE(rzWaitFor([&] { return names() == loaded; }));
    sim.Char('y', wxMOD_CONTROL);
    EXPECT_TRUE(rzWaitFor([&] { return names() == deleted; }));
    sim.Char('z', wxMOD_CONTROL);
    EXPECT_TRUE(rzWaitFor([&] { return names() == loaded; }));
    sim.Char('z', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_TRUE(rzWaitFor([&] { return names() == deleted; }));
}

// Choosing another address file ends the history.
TEST_F(UndoTest, AnotherAddressFileEndsTheHistory)
{
    start(true);
    list()->Select(0);
    click(ID_DELETE);
    ASSERT_TRUE(item(wxID_UNDO).enabled);
    const wxString other = writeFile("anders.csv", kOther);
    frame->openFiles(one(other));
    ASSERT_EQ(file()->path(), other);
    EXPECT_FALSE(item(wxID_UNDO).enabled);
    EXPECT_FALSE(item(wxID_REDO).enabled);
    menu(wxID_UNDO);   // as a key would, with the item disabled
    EXPECT_EQ(list()->GetItemCount(), 2);
    EXPECT_NE(rowOf("ARN0000000007"), -1);
}

} // namespace
