// The real main window as start-up builds it: frame, menu, main panel with
// editor and list panel. Menu commands and buttons are sent as the toolkit
// sends them; every dialog is answered through wxTEST_DIALOG.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/srchctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqRefNr.h"
#include "data/aqWBr.h"
#include "support/rzExpect.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqMenuBar.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

namespace
{
// Rows deliberately out of reference order, so a save shows whether it
// sorted. Next free number: 4.
const std::string kSample =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst\r\n"
    "ARN0000000003;M;Firma;Weber AG;;Herr;J\xc3\xb6rg;Weber;Ringweg;7;50667;K\xc3\xb6ln;;;;;;;;\r\n"
    "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;\r\n"
    "ARN0000000002;M;Lieferant;;;Frau;Erika;Schmidt;;;80331;M\xc3\xbcnchen;;;;;;;;\r\n";

// Another address file: numbers 7 and 3 of the prefix "ARN", one of
// another prefix.
std::string addressLine(const std::string& ref, const std::string& name)
{
    return ref + ";;Kunde;;;;;" + name + std::string(13, ';') + "\r\n";
}
const std::string kHeader = kSample.substr(0, kSample.find("\r\n") + 2);
const std::string kOther = kHeader + addressLine("ARN0000000007", "Neumann") +
                           addressLine("ARN0000000003", "Alt") +
                           addressLine("KD0000000099", "Fremd");

const int kNameField = ID_FIELDBASE + 5;   // field-table row 5, "Name"
const int kNameColumn = 2 + 5;

// What a file dialog was built with, and the answer to give.
struct FileSeen
{
    wxString filename;
    wxString wildcard;
    long style = 0;
    int count = 0;
};

// With `vanish` the file is removed once the chooser has taken it: the
// dialog then hands back a name that does not exist (answered from code,
// the chooser takes only existing files).
class FileAnswer : public wxExpectModalBase<wxFileDialog, FileAnswer>
{
public:
    FileAnswer(const wxString& path, int id = wxID_OK, FileSeen* seen = nullptr,
               bool vanish = false)
        : path(path), id(id), seen(seen), vanish(vanish) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        if (seen)
        {
            seen->filename = dlg->GetFilename();
            seen->wildcard = dlg->GetWildcard();
            seen->style = dlg->GetWindowStyle();
            ++seen->count;
        }
        if (id == wxID_OK)
        {
            dlg->SetPath(path);
            // The toolkit's chooser takes the path over only once it has
            // loaded the folder, in the event loop.
            EXPECT_TRUE(rzWaitFor([&] { return dlg->GetPath() == path; }, 5.0))
                << "chooser did not take " << path.utf8_string();
            if (vanish)
            {
                EXPECT_TRUE(wxRemoveFile(path));
            }
        }
        return id;
    }

private:
    wxString path;
    int id;
    FileSeen* seen;
    bool vanish;
};

// The question before unsaved changes are given up: checked, then answered
// with "Verwerfen" (wxID_YES) or "Abbrechen" (wxID_NO).
class DiscardAnswer : public wxExpectModalBase<wxMessageDialog, DiscardAnswer>
{
public:
    explicit DiscardAnswer(int id) : id(id) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_NE(dlg->GetMessage().Find("nicht gespeichert"), wxNOT_FOUND)
            << dlg->GetMessage().utf8_string();
        EXPECT_EQ(dlg->GetYesLabel(), "Verwerfen");
        EXPECT_EQ(dlg->GetNoLabel(), "Abbrechen");
        EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxNO_DEFAULT);
        return id;
    }

    wxString GetDefaultDescription() const override { return "question about unsaved changes"; }

private:
    int id;
};

// The about box: checked the moment it is shown, then closed with "OK".
class AboutAnswer : public wxExpectModalBase<wxDialog, AboutAnswer>
{
public:
    AboutAnswer(bool* seen, wxString* shown) : seen(seen), shown(shown) {}

protected:
    int OnInvoked(wxDialog* dlg) const override
    {
        *seen = true;
        dlg->Layout();   // as showing it would
        EXPECT_EQ(dlg->GetTitle(), "Kaldor Rurezada");
        // 200 x 130 at least; it grows where the theme needs more room.
        EXPECT_GE(dlg->GetSize().x, 200);
        EXPECT_GE(dlg->GetSize().y, 130);
        const wxRect client(wxPoint(0, 0), dlg->GetClientSize());
        wxStaticText* about = nullptr;
        for (wxWindow* w : dlg->GetChildren())
            if (!about)
                about = wxDynamicCast(w, wxStaticText);
        wxButton* ok = wxDynamicCast(dlg->FindWindow(wxID_OK), wxButton);
        EXPECT_TRUE(about);
        EXPECT_TRUE(ok);
        if (!about || !ok)
            return wxID_OK;
        // Every line of the text is shown whole, and "OK" centred below it.
        const wxRect t = about->GetRect();
        EXPECT_TRUE(client.Contains(t)) << t.x << "," << t.y << " " << t.width << "x" << t.height;
        EXPECT_GE(t.width, about->GetBestSize().x);
        EXPECT_GE(t.height, about->GetBestSize().y);
        EXPECT_EQ(ok->GetLabel(), "OK");
        const wxRect r = ok->GetRect();
        EXPECT_TRUE(client.Contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_GE(r.width, ok->GetBestSize().x);
        EXPECT_GE(r.height, ok->GetBestSize().y);
        EXPECT_GE(r.y, t.GetBottom() + 1);
        EXPECT_NEAR(r.x + r.width / 2.0, t.x + t.width / 2.0, 2);
        const wxString text = about->GetLabel();
        EXPECT_NE(text.Find("Rurezada"), wxNOT_FOUND) << text.utf8_string();
        EXPECT_NE(text.Find("Adressverwaltung"), wxNOT_FOUND) << text.utf8_string();
        EXPECT_NE(text.Find("Kaldor"), wxNOT_FOUND) << text.utf8_string();
        *shown = text;
        return wxID_OK;
    }

    wxString GetDefaultDescription() const override { return "about box"; }

private:
    bool* seen;
    wxString* shown;
};

std::vector<std::string> lines(const std::string& bytes)
{
    std::vector<std::string> out;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The first field of every data line.
std::vector<std::string> refsOf(const std::string& bytes, char sep = ';')
{
    std::vector<std::string> refs;
    const std::vector<std::string> all = lines(bytes);
    for (size_t i = 1; i < all.size(); ++i)
        refs.push_back(all[i].substr(0, all[i].find(sep)));
    return refs;
}

std::set<wxString> filesIn(const wxString& folder)
{
    std::set<wxString> names;
    wxDir d(folder);
    wxString name;
    for (bool more = d.GetFirst(&name); more; more = d.GetNext(&name))
        names.insert(name);
    return names;
}

class FrameTest : public RzTest
{
protected:
    ~FrameTest() override { close(); }

    // Sets up the shared context and builds the frame the way start-up does.
    void start(bool withFile, bool english = false, int maxRow = 4)
    {
        makeContext();
        if (withFile)
        {
            addr = writeFile("addr.csv", kSample);
            file()->setFile(addr);
            file()->setNextNumber(maxRow);
        }
        else
            file()->setNextNumber(0);
        file()->setSeparator(english ? ',' : ';');
        frame = aqOpenMainWindow(english, withFile);
    }

    // Destroys the frame as closing it does and waits until it is gone.
    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }

    bool menu(int id) { return rzMenu(frame, id); }

    // A click on the button `id`, as the toolkit reports it.
    void click(int id) { rzClickButton(frame, id); }

    wxTextCtrl* text(int id) { return wxDynamicCast(frame->FindWindow(id), wxTextCtrl); }
    aqList* list() { return frame->panel->listPanel->list; }
    wxMenuItem* item(int id) { return frame->GetMenuBar()->FindItem(id); }

    // Enabled state of 897, 898, 899 and of the vCard import, which goes
    // with 899.
    std::vector<bool> fileMenuState()
    {
        return {item(ID_NEWBASE)->IsEnabled(), item(ID_DELBASE)->IsEnabled(),
                item(ID_IMPORT)->IsEnabled(), item(ID_VCARDIMPORT)->IsEnabled()};
    }

    long rowOf(const wxString& ref)
    {
        for (long i = 0; i < list()->GetItemCount(); ++i)
            if (list()->GetItemText(i, 0) == ref)
                return i;
        return -1;
    }

    aqFrame* frame = nullptr;
    wxString addr;
};

TEST_F(FrameTest, BuildsFrameMenuAndPanels)
{
    start(true);
    EXPECT_EQ(frame->GetTitle(), "Kaldor Vozididozadadirizo");
    // 1190 wide, wider where the list panel's controls need more; at least
    // 480 high, higher as the whole form needs (test_window).
    EXPECT_GE(frame->GetSize().x, 1190);
    EXPECT_GE(frame->GetSize().y, 480);
    EXPECT_EQ(frame->GetMenuBar(), frame->menuBar);
    EXPECT_TRUE(frame->GetIcon().IsOk());

    // The menus, their items in order, no accelerators, one radio group.
    struct Item { int id; const wchar_t* label; wxItemKind kind; };
    const std::vector<std::pair<wxString, std::vector<Item>>> expected = {
        {"&Datei", {{ID_NEWBASE, L"&Datei w\u00e4hlen", wxITEM_NORMAL},
                    {ID_DELBASE, L"&Datei-Eintrag l\u00f6schen", wxITEM_NORMAL},
                    {ID_IMPORT, L"&Rurezada importieren", wxITEM_NORMAL},
                    {ID_VCARDIMPORT, L"vCard i&mportieren...", wxITEM_NORMAL},
                    {ID_VCARDEXPORT, L"vCard e&xportieren...", wxITEM_NORMAL},
                    {ID_DAVSERVER, L"Adressbuch-&Server...", wxITEM_NORMAL},
                    {ID_SYNC, L"&Abgleichen", wxITEM_NORMAL},
                    {ID_SYNCLOG, L"Abgleich-&Protokoll...", wxITEM_NORMAL},
                    {wxID_SEPARATOR, L"", wxITEM_SEPARATOR},
                    {ID_SAVEAS, L"&Speichern als..", wxITEM_NORMAL},
                    {ID_PRINT, L"&Drucken...\tCtrl+P", wxITEM_NORMAL},
                    {ID_LETTERS, L"Ser&ienbrief...", wxITEM_NORMAL},
                    {wxID_SEPARATOR, L"", wxITEM_SEPARATOR},
                    {wxID_EXIT, L"&Beenden", wxITEM_NORMAL}}},
        {"&Bearbeiten", {{wxID_UNDO, L"&R\u00fcckg\u00e4ngig\tCtrl+Z", wxITEM_NORMAL},
                         {wxID_REDO, L"&Wiederholen\tCtrl+Y", wxITEM_NORMAL},
                         {wxID_SEPARATOR, L"", wxITEM_SEPARATOR},
                         {ID_NEWADDRESS, L"&Neue Adresse\tCtrl+N", wxITEM_NORMAL},
                         {ID_XMLFILE, L"Adresse nach &XML", wxITEM_NORMAL},
                         {ID_COPY, L"&Kopieren", wxITEM_NORMAL},
                         {ID_COPYPOSTAL, L"&Anschrift kopieren", wxITEM_NORMAL},
                         {ID_ECALL, L"&Email aufrufen", wxITEM_NORMAL},
                         {wxID_SEPARATOR, L"", wxITEM_SEPARATOR},
                         {ID_DUPLICATES, L"&Dubletten suchen...", wxITEM_NORMAL}}},
        {"&CSV Typ", {{ID_CSV_GERMAN, L"&deutsch", wxITEM_RADIO},
                      {ID_CSV_ENGLISH, L"&englisch", wxITEM_RADIO}}},
        {"&Info/Ansicht", {{wxID_ABOUT, L"&Ueber...", wxITEM_NORMAL}}},
    };
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), expected.size());
    for (size_t m = 0; m < expected.size(); ++m)
    {
        EXPECT_EQ(bar->GetMenuLabel(m), expected[m].first);
        const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
        ASSERT_EQ(items.size(), expected[m].second.size()) << m;
        size_t i = 0;
        for (wxMenuItem* it : items)
        {
            const Item& e = expected[m].second[i++];
            EXPECT_EQ(it->GetKind(), e.kind) << e.label;
            if (e.kind == wxITEM_SEPARATOR)
                continue;
            EXPECT_EQ(it->GetId(), e.id);
            EXPECT_EQ(it->GetItemLabel(), wxString(e.label));
            // Shortcuts only for "Drucken..." (Ctrl+P), undo and redo and
            // "Neue Adresse" (Ctrl+N).
            std::unique_ptr<wxAcceleratorEntry> accel(it->GetAccel());
            EXPECT_EQ(accel != nullptr, e.id == ID_PRINT || e.id == wxID_UNDO ||
                                            e.id == wxID_REDO || e.id == ID_NEWADDRESS)
                << e.label;
            // (The toolkit gives stock ids a help text of its own; there is
            // no status bar to show it.)
            if (e.id != wxID_EXIT && e.id != wxID_ABOUT && e.id != wxID_UNDO && e.id != wxID_REDO)
            {
                EXPECT_TRUE(it->GetHelp().empty()) << e.label;
            }
        }
    }

    // Main panel: red, 2 px, then the divider with the editor (at least
    // 520 wide) on the left and the list panel on the right.
    aqPanel* panel = frame->panel;
    EXPECT_EQ(panel->GetParent(), frame);
    EXPECT_EQ(panel->GetBackgroundColour(), *wxRED);
    EXPECT_EQ(panel->editor, aqF->editor);
    ASSERT_TRUE(panel->splitter);
    EXPECT_EQ(panel->splitter->GetParent(), panel);
    EXPECT_EQ(panel->editor->GetParent(), panel->splitter);
    EXPECT_EQ(panel->listPanel->GetParent(), panel->splitter);
    EXPECT_EQ(panel->splitter->GetWindow1(), panel->editor);
    EXPECT_EQ(panel->splitter->GetWindow2(), panel->listPanel);
    EXPECT_EQ(panel->listPanel->GetId(), ID_LISTPANEL);
    EXPECT_EQ(panel->formMinWidth, std::max(520, panel->editor->GetSizer()->GetMinSize().x));
    EXPECT_EQ(panel->editor->GetSize().x, panel->formMinWidth);
    for (wxWindow* child : panel->editor->GetChildren())
        EXPECT_LE(child->GetRect().GetRight(), panel->formMinWidth) << child->GetLabel();
    EXPECT_EQ(panel->splitter->GetPosition().x, 2);
    EXPECT_EQ(panel->splitter->GetRect().GetRight() + 1, panel->GetClientSize().x);
    EXPECT_EQ(panel->listPanel->GetRect().GetRight() + 1, panel->splitter->GetClientSize().x);

    // The list panel's control row in tab order, the search field with its
    // count below it, then the list.
    aqLVLi* lp = panel->listPanel;
    EXPECT_EQ(lp->GetBackgroundColour(), wxColour(204, 255, 187));
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
    struct Ctl { int id; const wchar_t* label; int width; };
    const std::vector<Ctl> row = {
        {ID_SHOW, L"zeige", 60},         {ID_SAVELIST, L"speichern", 66},
        {ID_UNMARK, L"X", 20},           {wxID_ANY, L"Filter:", 0},
        {ID_SEARCHTEXT, L"*", 50},       {ID_SEARCHCOLUMN, L"", 95},
        {ID_FIND, L"finde", 60},         {ID_DELETE, L"l\u00f6schen", 60},
        {ID_FILL, L"f\u00fcllen", 60},   {ID_REPLACE, L"\u00e4ndern", 60},
        {ID_QUICKSEARCH, L"", 320},      {ID_SEARCHCOUNT, L"", 0},
        {ID_LIST, L"", 0},
    };
    const wxWindowList& kids = lp->GetChildren();
    ASSERT_EQ(kids.size(), row.size());
    size_t k = 0;
    int lastRight = 0;
    int lastBottom = 0;
    for (wxWindow* w : kids)
    {
        const Ctl& c = row[k++];
        // Where the panel is too narrow, the row goes on in a further line.
        if (w->GetPosition().y > lastBottom)
            lastRight = 0;
        lastBottom = std::max(lastBottom, w->GetRect().GetBottom());
        if (c.id != wxID_ANY)
        {
            EXPECT_EQ(w->GetId(), c.id) << k;
        }
        if (c.id == ID_LIST)
            break;
        if (c.id == ID_QUICKSEARCH)
        {
            // a row of its own, below the first
            EXPECT_GT(w->GetPosition().y, kids.front()->GetRect().GetBottom()) << k;
            lastRight = 0;
        }
        // Left to right, none cut off by the frame's right edge.
        EXPECT_GT(w->GetPosition().x, lastRight) << k;
        lastRight = w->GetRect().GetRight();
        EXPECT_LE(w->GetScreenRect().GetRight(), frame->GetScreenRect().GetRight()) << k;
        if (wxButton* b = wxDynamicCast(w, wxButton))
        {
            EXPECT_EQ(b->GetLabel(), wxString(c.label));
            EXPECT_GE(b->GetSize().x, c.width) << k;
            EXPECT_GE(b->GetSize().x, b->GetTextExtent(b->GetLabel()).x) << k;
        }
        else if (wxTextCtrl* t = wxDynamicCast(w, wxTextCtrl))
        {
            EXPECT_EQ(t->GetValue(), wxString(c.label));
            EXPECT_GE(t->GetSize().x, c.width);
        }
        else if (wxChoice* ch = wxDynamicCast(w, wxChoice))
        {
            EXPECT_EQ(ch->GetSelection(), 1);
            EXPECT_EQ(ch->GetStringSelection(), "Markierung");
            // At least its width, and every entry readable.
            EXPECT_GE(ch->GetSize().x, c.width);
            for (unsigned i = 0; i < ch->GetCount(); ++i)
            {
                EXPECT_GE(ch->GetSize().x, ch->GetSizeFromTextSize(ch->GetTextExtent(ch->GetString(i)).x).x);
            }
        }
        else if (wxSearchCtrl* f = wxDynamicCast(w, wxSearchCtrl))
        {
            EXPECT_EQ(f->GetValue(), wxString());
            EXPECT_GE(f->GetSize().x, c.width);
        }
        else if (c.id == ID_SEARCHCOUNT)
            EXPECT_EQ(wxDynamicCast(w, wxStaticText)->GetLabel(), "3 von 3");
        else
            EXPECT_EQ(wxDynamicCast(w, wxStaticText)->GetLabel(), wxString(c.label));
    }
    EXPECT_EQ(lp->list->GetItemCount(), 3);

    // The form offers the restored next number, whatever the list holds.
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000004");
}

TEST_F(FrameTest, FileMenuFollowsWhetherAFileIsInUse)
{
    for (const bool withFile : {false, true})
    {
        SCOPED_TRACE(withFile ? "with file" : "without file");
        start(withFile);
        EXPECT_EQ(fileMenuState(), (std::vector<bool>{!withFile, withFile, withFile, withFile}));
        EXPECT_TRUE(item(ID_SAVEAS)->IsEnabled());
        EXPECT_TRUE(item(ID_VCARDEXPORT)->IsEnabled());
        EXPECT_TRUE(item(wxID_EXIT)->IsEnabled());

        // A cancelled "&Datei wählen" changes nothing, the menu included.
        const wxString pathBefore = file()->path();
        const int maxRowBefore = file()->nextNumber();
        wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer("", wxID_CANCEL));
        wxYield();
        EXPECT_EQ(fileMenuState(), (std::vector<bool>{!withFile, withFile, withFile, withFile}));
        EXPECT_EQ(file()->path(), pathBefore);
        EXPECT_EQ(file()->nextNumber(), maxRowBefore);

        // "&Datei-Eintrag löschen": no file in use afterwards.
        menu(ID_DELBASE);
        EXPECT_EQ(fileMenuState(), (std::vector<bool>{true, false, false, false}));
        EXPECT_EQ(file()->nextNumber(), 0);
        EXPECT_TRUE(file()->path().empty());
        EXPECT_TRUE(item(ID_SAVEAS)->IsEnabled());
        EXPECT_TRUE(item(ID_VCARDEXPORT)->IsEnabled());
        close();
    }
}

// "&Datei wählen" on an existing file: it is read into the list as at
// start-up, becomes the file in use, and numbering goes on after its
// highest number of the current prefix.
TEST_F(FrameTest, ChoosingAnExistingFileLoadsIt)
{
    struct Case { const char* name; std::string content; int rows; int next; };
    const Case cases[] = {
        {"numbers of the prefix", kOther, 3, 8},
        {"only another prefix", kHeader + addressLine("KD0000000099", "Fremd"), 1, 1},
        {"no header", addressLine("ARN0000000002", "Erste") + addressLine("ARN0000000005", "Zweite"),
         2, 6},
        {"only the header", kHeader, 0, 1},
        {"empty", "", 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(false);
        const wxString other = writeFile("anders.csv", c.content);
        wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(other));
        wxYield();
        EXPECT_EQ(list()->GetItemCount(), c.rows);
        EXPECT_EQ(file()->path(), other);
        EXPECT_EQ(text(ID_PATHTEXT)->GetValue(), other);
        wxString stored;
        aqConf().aqReadPath(stored);
        EXPECT_EQ(stored, other);
        EXPECT_EQ(file()->nextNumber(), c.next);
        EXPECT_EQ(text(ID_REFNR)->GetValue(), wxString::Format("ARN%010d", c.next));
        EXPECT_EQ(fileMenuState(), (std::vector<bool>{false, true, true, true}));
        EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
        close();
        EXPECT_EQ(readBytes(other), c.content);   // nothing changed, nothing saved
    }

    // A new address takes the next free number, without a question, and the
    // next save keeps every address of the file.
    start(false);
    const wxString other = writeFile("anders.csv", kOther);
    wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(other));
    wxYield();
    EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000007"), kNameColumn), "Neumann");
    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    ASSERT_EQ(list()->GetItemCount(), 4);
    EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000008"), kNameColumn), "Neu");
    close();
    EXPECT_EQ(refsOf(readBytes(other)),
              (std::vector<std::string>{"ARN0000000003", "ARN0000000007", "ARN0000000008",
                                        "KD0000000099"}));
    EXPECT_EQ(readBytes(other + ".bak"), kOther);
    EXPECT_TRUE(log->errors.empty());
}

// Changes not yet saved go to the file in use before another file is read.
TEST_F(FrameTest, ChoosingAFileSavesTheChangedListFirst)
{
    start(true);
    text(kNameField)->SetValue("Ungespeichert");
    click(ID_SAVETEXT);
    ASSERT_TRUE(aqF->file->model().saveDueAtEnd());
    const wxString other = writeFile("anders.csv", kOther);
    wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(other));
    wxYield();

    const std::string saved = readBytes(addr);
    EXPECT_EQ(refsOf(saved), (std::vector<std::string>{"ARN0000000001", "ARN0000000002",
                                                       "ARN0000000003", "ARN0000000004"}));
    EXPECT_NE(saved.find("Ungespeichert"), std::string::npos);
    EXPECT_EQ(list()->GetItemCount(), 3);
    EXPECT_EQ(file()->path(), other);
    EXPECT_EQ(file()->nextNumber(), 8);
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
    close();
    EXPECT_EQ(readBytes(other), kOther);
}

// With no file in use, unsaved changes are given up only when the user
// says so; "Abbrechen" changes nothing.
TEST_F(FrameTest, ChoosingAFileAsksBeforeUnsavedChangesAreGivenUp)
{
    start(true);
    text(kNameField)->SetValue("Ungespeichert");
    click(ID_SAVETEXT);
    menu(ID_DELBASE);
    const wxString other = writeFile("anders.csv", kOther);

    wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(other), DiscardAnswer(wxID_NO));
    wxYield();
    EXPECT_EQ(list()->GetItemCount(), 4);
    EXPECT_TRUE(aqF->file->model().saveDueAtEnd());
    EXPECT_TRUE(file()->path().empty());
    EXPECT_EQ(file()->nextNumber(), 0);
    EXPECT_EQ(text(ID_PATHTEXT)->GetValue(), "");
    EXPECT_EQ(fileMenuState(), (std::vector<bool>{true, false, false, false}));

    wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(other), DiscardAnswer(wxID_YES));
    wxYield();
    EXPECT_EQ(list()->GetItemCount(), 3);
    EXPECT_EQ(rowOf("ARN0000000004"), -1);
    EXPECT_EQ(file()->path(), other);
    EXPECT_EQ(file()->nextNumber(), 8);
    EXPECT_EQ(fileMenuState(), (std::vector<bool>{false, true, true, true}));
    close();
    EXPECT_EQ(readBytes(addr), kSample);
    EXPECT_EQ(readBytes(other), kOther);
}

// A name that does not exist yet: the list stays and goes to the new file
// at the next save; numbering goes on after the highest shown number.
TEST_F(FrameTest, ChoosingANewNameNumbersOnAfterTheShownList)
{
    start(true);
    menu(ID_DELBASE);
    const wxString fresh = writeFile("neu.csv", "");
    wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(fresh, wxID_OK, nullptr, true));
    wxYield();
    EXPECT_EQ(list()->GetItemCount(), 3);
    EXPECT_EQ(file()->path(), fresh);
    EXPECT_EQ(file()->nextNumber(), 4);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000004");
    EXPECT_EQ(fileMenuState(), (std::vector<bool>{false, true, true, true}));
    EXPECT_FALSE(wxFileExists(fresh));

    // Stored without a question about a taken number.
    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000004"), kNameColumn), "Neu");
    close();
    EXPECT_EQ(refsOf(readBytes(fresh)), (std::vector<std::string>{"ARN0000000001", "ARN0000000002",
                                                                  "ARN0000000003", "ARN0000000004"}));
    EXPECT_EQ(readBytes(addr), kSample);
}

// A chosen path that cannot be the address file is not taken and not
// touched; the user is told why.
TEST_F(FrameTest, AChosenFileThatIsNoAddressFileIsNotTaken)
{
    start(false);
    const std::string archive("PK\x03\x04\x14\0\0\0\x08\0adressen.csv", 22);
    const wxString zip = writeFile("adressen.zip", archive);
    wxTEST_DIALOG(menu(ID_NEWBASE), FileAnswer(zip));
    wxYield();
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_EQ(log->errors[0], "\"" + zip + "\" ist keine Adress-Datei.");
    EXPECT_TRUE(file()->path().empty());
    EXPECT_EQ(file()->nextNumber(), 0);
    EXPECT_EQ(fileMenuState(), (std::vector<bool>{true, false, false, false}));
    close();
    EXPECT_EQ(readBytes(zip), archive);
}

// At start-up a stored path that cannot be the address file is dropped:
// the program runs as after "Datei-Eintrag löschen" and says why.
TEST_F(FrameTest, AStoredPathThatIsNoAddressFileIsDroppedAtStartUp)
{
    const wxString folder = dir.file("ordner.csv");
    ASSERT_TRUE(wxMkdir(folder));
    const std::string binary = kHeader + std::string("ARN0000000001;;\0\0\0;\r\n", 21);
    const wxString nul = writeFile("kaputt.csv", binary);
    for (const wxString& path : {folder, nul})
    {
        SCOPED_TRACE(path.utf8_string());
        {
            aqConf conf;
            conf.aqSetMaxr(5);
            conf.aqWritePath(path);
        }
        log->errors.clear();
        bool english = true;
        const bool inUse = aqStartContext(english);
        frame = aqOpenMainWindow(english, inUse);

        EXPECT_FALSE(inUse);
        ASSERT_EQ(log->errors.size(), 1u);
        EXPECT_EQ(log->errors[0], "\"" + path + L"\" ist keine Adress-Datei. Es ist jetzt keine "
                                                  L"Adress-Datei gew\u00e4hlt.");
        EXPECT_EQ(fileMenuState(), (std::vector<bool>{true, false, false, false}));
        EXPECT_EQ(text(ID_PATHTEXT)->GetValue(), "");
        EXPECT_EQ(list()->GetItemCount(), 0);
        EXPECT_EQ(file()->nextNumber(), 0);
        text(kNameField)->SetValue("Neu");
        click(ID_SAVETEXT);   // refused without an address file
        EXPECT_EQ(list()->GetItemCount(), 0);
        close();
        aqEndContext();
        wxString stored = "x";
        aqConf().aqReadPath(stored);
        EXPECT_EQ(stored, "");
    }
    EXPECT_TRUE(wxDirExists(folder));
    EXPECT_EQ(readBytes(nul), binary);
}

TEST_F(FrameTest, BetweenConstructionAndStartUpAllFileItemsAreEnabled)
{
    makeContext();
    file()->setNextNumber(0);
    frame = new aqFrame("t", false);
    EXPECT_EQ(fileMenuState(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(FrameTest, CsvRadioItemStartsFromTheStoredDialect)
{
    for (const bool english : {false, true})
    {
        start(false, english);
        EXPECT_EQ(item(ID_CSV_ENGLISH)->IsChecked(), english);
        EXPECT_EQ(item(ID_CSV_GERMAN)->IsChecked(), !english);
        close();
    }
}

TEST_F(FrameTest, SaveAsWritesACopyAndLaterSavesStillGoToTheAddressFile)
{
    start(true);
    const std::set<wxString> before = filesIn(dir.path());

    // Cancelled: nothing written.
    FileSeen seen;
    wxTEST_DIALOG(menu(ID_SAVEAS), FileAnswer("", wxID_CANCEL, &seen));
    wxYield();
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(readBytes(addr), kSample);
    // The selector offers the address file's name and the CSV filter.
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.filename, "addr");
    EXPECT_NE(seen.wildcard.Find("*.csv;*.txt"), wxNOT_FOUND) << seen.wildcard.utf8_string();
    EXPECT_TRUE(seen.style & wxFD_SAVE);

    // Confirmed: the list goes to the copy, the address file is untouched.
    const wxString copy = dir.file("kopie.csv");
    wxTEST_DIALOG(menu(ID_SAVEAS), FileAnswer(copy));
    wxYield();
    const std::string copied = readBytes(copy);
    EXPECT_EQ(refsOf(copied),
              (std::vector<std::string>{"ARN0000000003", "ARN0000000001", "ARN0000000002"}));
    EXPECT_EQ(lines(copied)[0].substr(0, 11), "Ref.Nr.;M.;");
    EXPECT_EQ(readBytes(addr), kSample);
    EXPECT_EQ(file()->path(), addr);

    // The list's own "speichern" still writes the address file, sorted.
    list()->Select(rowOf("ARN0000000002"));
    click(ID_DELETE);
    click(ID_SAVELIST);
    EXPECT_EQ(refsOf(readBytes(addr)),
              (std::vector<std::string>{"ARN0000000001", "ARN0000000003"}));
    EXPECT_EQ(readBytes(copy), copied);
}

TEST_F(FrameTest, EnglishDialectAppliesToTheNextSave)
{
    start(true);
    menu(ID_CSV_ENGLISH);
    EXPECT_EQ(file()->separator(), ',');
    const wxString copy = dir.file("english.csv");
    wxTEST_DIALOG(menu(ID_SAVEAS), FileAnswer(copy));
    wxYield();
    const std::vector<std::string> l = lines(readBytes(copy));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].substr(0, 11), "Ref.Nr.,M.,");
    EXPECT_EQ(l[1].substr(0, 16), "ARN0000000003,M,");
    EXPECT_EQ(readBytes(addr), kSample);   // nothing re-written by the switch

    menu(ID_CSV_GERMAN);
    EXPECT_EQ(file()->separator(), ';');
}

TEST_F(FrameTest, AddressAsXml)
{
    start(true);
    const wxString target = dir.file("adresse.xml");

    // Cancelled: nothing written.
    FileSeen seen;
    std::set<wxString> before = filesIn(dir.path());
    wxTEST_DIALOG(menu(ID_XMLFILE), FileAnswer("", wxID_CANCEL, &seen));
    wxYield();
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(seen.filename, "xyz.xml");
    EXPECT_NE(seen.wildcard.Find("*.xml;*.txt"), wxNOT_FOUND) << seen.wildcard.utf8_string();
    EXPECT_TRUE(seen.style & wxFD_SAVE);

    // The form as it stands at start: still a complete document.
    wxTEST_DIALOG(menu(ID_XMLFILE), FileAnswer(target));
    wxYield();
    std::string bytes = readBytes(target);
    wxString expected;
    frame->panel->wbr->expXML(expected);
    EXPECT_EQ(bytes, std::string(expected.utf8_str()));
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    EXPECT_NE(bytes.find("<Adresse>"), std::string::npos);
    EXPECT_NE(bytes.find("</Adresse>"), std::string::npos);

    // An unsaved edit in the form shows, as UTF-8 without a byte-order mark;
    // the longer old file is replaced completely, no temporary file is left.
    writeFile("adresse.xml", std::string(5000, 'x'));
    before = filesIn(dir.path());
    text(kNameField)->SetValue(L"Ren\u00e9");
    wxTEST_DIALOG(menu(ID_XMLFILE), FileAnswer(target));
    wxYield();
    bytes = readBytes(target);
    expected.clear();
    frame->panel->wbr->expXML(expected);
    EXPECT_EQ(bytes, std::string(expected.utf8_str()));
    EXPECT_NE(bytes.find("Ren\xc3\xa9"), std::string::npos);
    EXPECT_NE(bytes.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_EQ(bytes.find('x'), bytes.find("xml"));   // none of the old content
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_TRUE(log->errors.empty());
    EXPECT_EQ(list()->GetItemCount(), 3);   // the form was not stored
}

TEST_F(FrameTest, XmlWriteFailuresLeaveNoHalfFile)
{
    makeContext();
    // A missing folder: reported, nothing created.
    const wxString missing = dir.file("fehlt/a.xml");
    EXPECT_FALSE(aqWriteTextFile(missing, "<Adresse/>"));
    EXPECT_FALSE(wxFileExists(missing));
    EXPECT_FALSE(log->errors.empty());

    // A folder in the way: reported, the folder and the files beside it stay.
    log->errors.clear();
    const wxString folder = dir.file("ziel.xml");
    ASSERT_TRUE(wxMkdir(folder));
    const std::set<wxString> before = filesIn(dir.path());
    EXPECT_FALSE(aqWriteTextFile(folder, "<Adresse/>"));
    EXPECT_TRUE(wxDirExists(folder));
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_FALSE(log->errors.empty());

    // Through a symbolic link the linked file gets the text; the link stays.
    log->errors.clear();
    const wxString real = writeFile("echt.xml", "alt");
    const wxString link = dir.file("link.xml");
    ASSERT_EQ(symlink(real.fn_str(), link.fn_str()), 0);
    EXPECT_TRUE(aqWriteTextFile(link, L"\u00e9"));
    EXPECT_EQ(readBytes(real), "\xc3\xa9");
    wxFileName ln(link);
    EXPECT_TRUE(ln.Exists(wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW));
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(FrameTest, XmlWriteFailureNamesThePathAsItIs)
{
    // Percent signs in a path are part of the name, not of the message's
    // format.
    makeContext();
    const wxString missing = dir.file("100%%/a.xml");
    EXPECT_FALSE(aqWriteTextFile(missing, "<Adresse/>"));
    ASSERT_FALSE(log->errors.empty());
    // The toolkit's own report comes first; the program's names the target.
    const wxString& own = log->errors.back();
    EXPECT_TRUE(own.StartsWith("Die Datei")) << own.utf8_string();
    EXPECT_NE(own.Find("\"" + missing + "\""), wxNOT_FOUND) << own.utf8_string();
}

TEST_F(FrameTest, ZeigeShowsTheSelectedRowOnly)
{
    start(true);
    const wxString typed = L"unver\u00e4ndert";
    text(kNameField)->SetValue(typed);
    click(ID_SHOW);
    EXPECT_EQ(text(kNameField)->GetValue(), typed);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000004");

    const long row = rowOf("ARN0000000001");
    list()->Select(row);
    click(ID_SHOW);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000001");
    EXPECT_EQ(text(kNameField)->GetValue(), list()->GetItemText(row, kNameColumn));
    EXPECT_EQ(text(kNameField)->GetValue(), L"M\u00fcller");
}

// A tab inside a field (a vCard can bring one) goes through "zeige" into
// the form and through "speichern" back into the list unchanged.
TEST_F(FrameTest, EveryCharacterSurvivesZeigeAndSpeichern)
{
    start(true);
    const long row = rowOf("ARN0000000001");
    const wxString firma = L"Tab\there \x1b escape";
    const wxString note = L"Zeile\tA\nZeile B\t";
    list()->model().replace({static_cast<size_t>(row)}, COL_FIRMA, firma);
    list()->model().replace({static_cast<size_t>(row)}, COL_SONST, note);
    const aqAddress before = list()->model().address(static_cast<size_t>(row));

    list()->Select(row);
    click(ID_SHOW);
    EXPECT_EQ(text(ID_FIELDBASE + COL_FIRMA - COL_TYP)->GetValue(), firma);
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_OK, true));   // overwrite
    EXPECT_EQ(list()->model().address(static_cast<size_t>(rowOf("ARN0000000001"))), before);
}

// When the prefix's ten digits are used up, storing says so and stores
// nothing; the number never wraps round.
TEST_F(FrameTest, StoringWithTheNumbersUsedUpStoresNothing)
{
    start(true, false, 4);
    file()->setNextNumber(aqRefNrLimit(3));   // ARN9999999999: the last one
    aqF->editor->setRefNr();
    text(kNameField)->SetValue("Letzte");
    click(ID_SAVETEXT);
    ASSERT_EQ(list()->GetItemCount(), 4);
    EXPECT_EQ(list()->GetItemText(rowOf("ARN9999999999"), kNameColumn), "Letzte");
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN10000000000");

    wxString said;
    text(kNameField)->SetValue("Eine zu viel");
    wxTEST_DIALOG(click(ID_SAVETEXT), RzMessageText(&said));
    EXPECT_NE(said.Find("aufgebraucht"), wxNOT_FOUND) << said.utf8_string();
    EXPECT_NE(said.Find("ARN9999999999"), wxNOT_FOUND) << said.utf8_string();
    EXPECT_EQ(list()->GetItemCount(), 4);
    EXPECT_EQ(file()->nextNumber(), 10000000000LL);
    close();
    EXPECT_EQ(refsOf(readBytes(addr)).back(), "ARN9999999999");
}

TEST_F(FrameTest, StoringRaisesTheNumberOnlyForANewEntry)
{
    start(true);
    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    ASSERT_EQ(list()->GetItemCount(), 4);
    const long added = rowOf("ARN0000000004");
    ASSERT_GE(added, 0);
    EXPECT_EQ(list()->GetItemText(added, kNameColumn), "Neu");
    EXPECT_EQ(file()->nextNumber(), 5);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000005");

    // Overwriting a taken number, answered in the question.
    text(ID_REFNR)->SetValue("ARN0000000001");
    text(kNameField)->SetValue("Anders");
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_OK, true));
    EXPECT_EQ(list()->GetItemCount(), 4);
    EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000001"), kNameColumn), "Anders");
    EXPECT_EQ(file()->nextNumber(), 5);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000005");
    EXPECT_TRUE(aqF->file->model().saveDueAtEnd());
}

TEST_F(FrameTest, WithoutAnAddressFileStoreAndImportDoNothing)
{
    start(true);
    menu(ID_DELBASE);
    ASSERT_EQ(file()->nextNumber(), 0);
    text(kNameField)->SetValue("Neu");
    click(ID_SAVETEXT);
    EXPECT_EQ(list()->GetItemCount(), 3);
    // No file selector may open: an unexpected dialog fails the test.
    menu(ID_IMPORT);
    EXPECT_EQ(list()->GetItemCount(), 3);
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
    close();
    EXPECT_EQ(readBytes(addr), kSample);
}

// Which list commands make the list panel save at the end of the run.
TEST_F(FrameTest, ListIsSavedAtTheEndOnlyAfterStoreFillOrImport)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        bool saved;
        int rows;
    };
    const std::vector<Case> cases = {
        {"store", [this] {
             text(kNameField)->SetValue("Neu");
             click(ID_SAVETEXT);
         }, true, 4},
        {"store, duplicate question cancelled", [this] {
             text(ID_REFNR)->SetValue("ARN0000000002");
             wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_CANCEL));
         }, false, 3},
        {"fill", [this] {
             wxTEST_DIALOG(click(ID_FILL), wxExpectModal<aqDial>().column(1).fill("F"));
             EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000001"), 1), "F");
         }, true, 3},
        {"import", [this] {
             const wxString foreign = writeFile("fremd.csv", "Nachname;Ort\r\nImportierte Person;Bonn am Rhein\r\n");
             wxString said;
             wxTEST_DIALOG(menu(ID_IMPORT), FileAnswer(foreign),
                           wxExpectModal<aqImp>().readHeader().source(0).target(6).assign(),
                           RzMessageText(&said));
             wxYield();
             EXPECT_EQ(said, L"1 von 1 Zeile \u00fcbernommen.");
         }, true, 4},
        {"import cancelled", [this] {
             const wxString foreign = writeFile("fremd.csv", "Nachname;Ort\r\nImportierte Person;Bonn am Rhein\r\n");
             wxTEST_DIALOG(menu(ID_IMPORT), FileAnswer(foreign),
                           wxExpectModal<aqImp>(wxID_CANCEL).readHeader().source(0).target(6).assign());
             wxYield();
         }, false, 3},
        {"file selector of the import cancelled", [this] {
             wxTEST_DIALOG(menu(ID_IMPORT), FileAnswer("", wxID_CANCEL));
             wxYield();
         }, false, 3},
        {"delete", [this] {
             list()->Select(rowOf("ARN0000000001"));
             click(ID_DELETE);
         }, false, 2},
        {"replace", [this] {
             wxTEST_DIALOG(click(ID_REPLACE),
                           wxExpectModal<aqDial>().column(1).fill("M").rep("Z"));
             EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000003"), 1), "Z");
         }, false, 3},
        {"fill cancelled", [this] {
             wxTEST_DIALOG(click(ID_FILL), wxExpectModal<aqDial>(wxID_CANCEL).column(1).fill("F"));
             EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000001"), 1), "");
         }, false, 3},
        {"search and hiding the marks", [this] {
             click(ID_FIND);
             EXPECT_EQ(list()->GetSelectedItemCount(), 2);
             click(ID_UNMARK);
         }, false, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(true);
        c.act();
        EXPECT_EQ(list()->GetItemCount(), c.rows);
        EXPECT_EQ(aqF->file->model().saveDueAtEnd(), c.saved);
        close();
        const std::string after = readBytes(addr);
        if (!c.saved)
        {
            EXPECT_EQ(after, kSample);
            continue;
        }
        const std::vector<std::string> refs = refsOf(after);
        EXPECT_EQ(refs.size(), static_cast<size_t>(c.rows));
        EXPECT_TRUE(std::is_sorted(refs.begin(), refs.end()));
        EXPECT_TRUE(wxFileExists(addr + ".bak"));
        wxRemoveFile(addr + ".bak");
    }
}

TEST_F(FrameTest, BeendenClosesTheFrameAndSavesAChangedList)
{
    start(true);
    text(kNameField)->SetValue("Zuletzt");
    click(ID_SAVETEXT);
    wxWeakRef<aqFrame> ref(frame);
    menu(wxID_EXIT);
    frame = nullptr;
    ASSERT_TRUE(rzWaitFor([&] { return !ref; }));
    const std::string after = readBytes(addr);
    EXPECT_EQ(refsOf(after), (std::vector<std::string>{"ARN0000000001", "ARN0000000002",
                                                       "ARN0000000003", "ARN0000000004"}));
    EXPECT_NE(after.find("Zuletzt"), std::string::npos);
}

TEST_F(FrameTest, AboutBox)
{
    start(false);
    bool seen = false;
    wxString shown;
    wxTEST_DIALOG(menu(wxID_ABOUT), AboutAnswer(&seen, &shown));
    EXPECT_TRUE(seen);

    // The version is the project's, as the build names it.
    const std::string cmake = readBytes(rzTestData("../../CMakeLists.txt"));
    const std::string key = "project(Rurezada VERSION ";
    const size_t at = cmake.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + key.size();
    const std::string version = cmake.substr(from, cmake.find_first_of(" \n)", from) - from);
    ASSERT_FALSE(version.empty());
    EXPECT_TRUE(shown.StartsWith("Rurezada " + wxString(version) + "\n")) << shown.utf8_string();
}

TEST_F(FrameTest, EditorCommandsReachTheEditor)
{
    // 905 with an empty e-mail field does nothing; with an address the
    // editor's launcher receives the mailto URL.
    start(true);
    static std::vector<wxString> urls;
    urls.clear();
    auto* old = aqAEWin::launcher;
    aqAEWin::launcher = [](const wxString& url) { urls.push_back(url); };
    menu(ID_ECALL);
    EXPECT_TRUE(urls.empty());
    text(ID_FIELDBASE + 11)->SetValue("a@b.de");
    menu(ID_ECALL);
    aqAEWin::launcher = old;
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].Left(7), "mailto:");
    EXPECT_NE(urls[0].Find("a@b.de"), wxNOT_FOUND);
}

TEST_F(FrameTest, CopyCommandsReachTheEditorOnlyWhileThereIsOne)
{
    start(true);
    auto clip = [](const wxString* put = nullptr) {
        wxString out;
        if (!wxTheClipboard->Open())
            return out;
        if (put)
            wxTheClipboard->SetData(new wxTextDataObject(*put));
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            out = data.GetText();
        wxTheClipboard->Close();
        return out;
    };
    text(kNameField)->SetValue("Kopie");
    menu(ID_COPY);
    EXPECT_TRUE(clip().StartsWith("Ref.Nr.\tARN0000000004\r\n")) << clip().utf8_string();
    EXPECT_NE(clip().Find("Name\tKopie\r\n"), wxNOT_FOUND);
    menu(ID_COPYPOSTAL);
    EXPECT_FALSE(clip().StartsWith("Ref.Nr.")) << clip().utf8_string();
    EXPECT_NE(clip().Find("Kopie"), wxNOT_FOUND);

    // Without an editor the commands meant for it do nothing, and the file
    // menu still changes its state.
    aqAEWin* editor = aqF->editor;
    aqF->editor = nullptr;
    const wxString before = "vorher";
    clip(&before);
    static int launches;
    launches = 0;
    auto* old = aqAEWin::launcher;
    aqAEWin::launcher = [](const wxString&) { ++launches; };
    text(ID_FIELDBASE + 11)->SetValue("a@b.de");
    for (int id : {ID_COPY, ID_COPYPOSTAL, ID_ECALL, ID_DELBASE})
        EXPECT_TRUE(menu(id)) << id;
    aqAEWin::launcher = old;
    aqF->editor = editor;
    EXPECT_EQ(clip(), before);
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(file()->path(), addr);
    EXPECT_EQ(file()->nextNumber(), 4);
    EXPECT_EQ(fileMenuState(), (std::vector<bool>{true, false, false, false}));
}
// The question before a stored address that is probably there already: its
// text and buttons, and the answer it gives.
class DuplicateAnswer : public wxExpectModalBase<wxMessageDialog, DuplicateAnswer>
{
public:
    DuplicateAnswer(int answer, wxString* said) : answer(answer), said(said) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        *said = dlg->GetMessage();
        EXPECT_EQ(dlg->GetYesLabel(), "Neu speichern");
        EXPECT_EQ(dlg->GetNoLabel(), "Vorhandene ersetzen");
        EXPECT_EQ(dlg->GetCancelLabel(), "Abbrechen");
        return answer;
    }

private:
    int answer;
    wxString* said;
};

class StoreTest : public FrameTest
{
protected:
    wxTextCtrl* field(int col) { return text(ID_FIELDBASE + col - COL_TYP); }
    void fill(const std::vector<std::pair<int, wxString>>& values)
    {
        for (int col = COL_TYP + 1; col < COL_COUNT; ++col)
            if (col != COL_MARK && field(col))
                field(col)->ChangeValue(wxString());
        for (const auto& [col, value] : values)
            field(col)->ChangeValue(value);
    }
    bool inView(long item)
    {
        const long top = list()->GetTopItem();
        return item >= top && item < top + list()->GetCountPerPage();
    }
    wxString said() { return frame->GetStatusBar()->GetStatusText(1); }
};

// After "speichern" the stored address is the one selected, focused and in
// view, however far down the list it is, and the status bar says what
// happened to it.
TEST_F(StoreTest, TheStoredAddressIsSelectedInViewAndNamed)
{
    start(true);
    std::vector<aqAddress> more(300);
    for (size_t i = 0; i < more.size(); ++i)
        more[i][COL_NAME] = wxString::Format("Reihe %d", static_cast<int>(i));
    ASSERT_EQ(list()->appendNew(more), 300);   // ARN0000000004 to ARN0000000303
    aqF->editor->setRefNr();
    wxYield();
    list()->Select(rowOf("ARN0000000001"));
    list()->EnsureVisible(0);
    wxYield();
    ASSERT_FALSE(inView(302));

    fill({{COL_NAME, "Neu"}});
    click(ID_SAVETEXT);
    wxYield();
    const long added = rowOf("ARN0000000304");
    ASSERT_EQ(added, 303);
    EXPECT_EQ(list()->GetSelectedItemCount(), 1);
    EXPECT_TRUE(list()->IsSelected(added));
    EXPECT_EQ(list()->GetFocusedItem(), added);
    EXPECT_TRUE(inView(added)) << list()->GetTopItem();
    EXPECT_EQ(said(), "ARN0000000304 gespeichert");
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000305");

    // An address overwritten through the number question.
    list()->EnsureVisible(0);
    wxYield();
    text(ID_REFNR)->SetValue("ARN0000000150");
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_OK, true));
    wxYield();
    const long over = rowOf("ARN0000000150");
    EXPECT_EQ(list()->GetItemText(over, kNameColumn), "Neu");
    EXPECT_EQ(list()->GetSelectedItemCount(), 1);
    EXPECT_TRUE(list()->IsSelected(over));
    EXPECT_TRUE(inView(over)) << list()->GetTopItem();
    EXPECT_EQ(said(), L"ARN0000000150 \u00fcberschrieben");

    // Nothing stored: the list and the status bar stay as they were.
    text(ID_REFNR)->SetValue("ARN0000000002");
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_CANCEL));
    EXPECT_TRUE(list()->IsSelected(over));
    EXPECT_EQ(said(), L"ARN0000000150 \u00fcberschrieben");
}

// A new address that the duplicate search would put beside one of the list
// is stored only after a question that names that address.
TEST_F(StoreTest, ANewAddressThatIsThereAlreadyIsAskedFor)
{
    start(true);
    const size_t schmidt = static_cast<size_t>(rowOf("ARN0000000002"));
    list()->model().replace({schmidt}, COL_EMAIL, "E.Schmidt@Example.de");
    list()->model().replace({schmidt}, COL_TELEFON, "089 / 12 34 56");

    struct Case
    {
        const char* name;
        std::vector<std::pair<int, wxString>> form;
        const wchar_t* named;   // null: no question
    };
    const std::vector<Case> cases = {
        {"name and town, spelled otherwise",
         {{COL_VORNAME, "hans"}, {COL_NAME, "Mueller"}, {COL_ORT, "BERLIN "}, {COL_STRASSE, "Neu 1"}},
         L"Hans M\u00fcller, Berlin (ARN0000000001)"},
        {"the e-mail address, no one named", {{COL_FIRMA, "Schmidt KG"}, {COL_EMAIL, " e.schmidt@example.DE"}},
         L"Erika Schmidt, M\u00fcnchen (ARN0000000002)"},
        {"the telephone number as a mobile",
         {{COL_VORNAME, "Erika"}, {COL_NAME, "Schmidt"}, {COL_MOBIL, "089-123456"}},
         L"Erika Schmidt, M\u00fcnchen (ARN0000000002)"},
        {"another person with the same e-mail address",
         {{COL_VORNAME, "Max"}, {COL_NAME, "Schmidt"}, {COL_EMAIL, "e.schmidt@example.de"}}, nullptr},
        {"the name in another town", {{COL_VORNAME, "Hans"}, {COL_NAME, L"M\u00fcller"}, {COL_ORT, "Bonn"}},
         nullptr},
    };
    int rows = 3;
    long long next = 4;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fill(c.form);
        wxString question;
        if (c.named)
        {
            wxTEST_DIALOG(click(ID_SAVETEXT), DuplicateAnswer(wxID_YES, &question));
            EXPECT_EQ(question, wxString(L"Diese Adresse gibt es vielleicht schon: ") + c.named +
                                    ". Als neue Adresse speichern?");
        }
        else
            click(ID_SAVETEXT);
        // stored as a new address either way
        EXPECT_EQ(list()->GetItemCount(), ++rows);
        EXPECT_EQ(file()->nextNumber(), ++next);
        EXPECT_EQ(said(), wxString::Format("ARN%010lld gespeichert", next - 1));
        // the new one is not asked for against itself: the list is put back
        list()->model().remove({list()->model().size() - 1});
        --rows;
    }
}

// The fault as it happened: a typo fixed right after storing a new customer
// and "speichern" again; each answer of the question.
TEST_F(StoreTest, StoringTheSameCustomerAgainAsksFirst)
{
    start(true);
    fill({{COL_VORNAME, "Ralf"}, {COL_NAME, L"K\u00fchn"}, {COL_STRASSE, "Bahnhofstr."}, {COL_ORT, "Bonn"}});
    click(ID_SAVETEXT);
    ASSERT_EQ(list()->GetItemCount(), 4);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000005");

    // Abbrechen: nothing stored, no number used.
    field(COL_STRASSE)->ChangeValue("Bahnhofstrasse");
    wxString question;
    wxTEST_DIALOG(click(ID_SAVETEXT), DuplicateAnswer(wxID_CANCEL, &question));
    EXPECT_EQ(question, L"Diese Adresse gibt es vielleicht schon: Ralf K\u00fchn, Bonn (ARN0000000004). "
                        L"Als neue Adresse speichern?");
    EXPECT_EQ(list()->GetItemCount(), 4);
    EXPECT_EQ(file()->nextNumber(), 5);
    EXPECT_EQ(said(), "ARN0000000004 gespeichert");

    // Vorhandene ersetzen: the address keeps its number and takes the form's
    // values; the form still offers the next number.
    wxTEST_DIALOG(click(ID_SAVETEXT), DuplicateAnswer(wxID_NO, &question));
    ASSERT_EQ(list()->GetItemCount(), 4);
    const long kuehn = rowOf("ARN0000000004");
    EXPECT_EQ(list()->GetItemText(kuehn, COL_STRASSE), "Bahnhofstrasse");
    EXPECT_EQ(file()->nextNumber(), 5);
    EXPECT_EQ(text(ID_REFNR)->GetValue(), "ARN0000000005");
    EXPECT_TRUE(list()->IsSelected(kuehn));
    EXPECT_EQ(said(), L"ARN0000000004 \u00fcberschrieben");

    // Neu speichern: a second Ralf Kühn, as the user wants.
    wxTEST_DIALOG(click(ID_SAVETEXT), DuplicateAnswer(wxID_YES, &question));
    EXPECT_EQ(list()->GetItemCount(), 5);
    EXPECT_EQ(list()->GetItemText(rowOf("ARN0000000005"), kNameColumn), L"K\u00fchn");
    EXPECT_EQ(said(), "ARN0000000005 gespeichert");

    // An address shown with "zeige" and stored under a new number in the
    // number question is not asked about a second time.
    list()->Select(rowOf("ARN0000000004"));
    click(ID_SHOW);
    wxTEST_DIALOG(click(ID_SAVETEXT), wxExpectModal<aqSCDia>(wxID_OK, false));
    EXPECT_EQ(list()->GetItemCount(), 6);
}
} // namespace
