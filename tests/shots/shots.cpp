// rz_screenshots: shows the main window and every dialog of Rurezada with the
// sample addresses and saves one PNG of each into the folder named on the
// command line. Runs with its own temporary HOME, so the user's settings and
// files are never touched. Needs an X display (xvfb-run works).
//
//   rz_screenshots OUTDIR
//
// Pictures: main.png, main-scrolled.png (the form and the list scrolled to
// their ends), menu-datei.png (the open "Datei" menu), about.png, scdia.png, fill.png, replace.png, typ.png,
// import.png, and filechooser.png when the toolkit's file chooser can be
// caught (its absence does not fail the run).
//
// Modal dialogs are caught by a modal dialog hook before their modal loop
// starts: the hook sets the dialog up like a user would, shows it, waits
// until the screen shows it completely, saves the picture and answers
// "Abbruch", so nothing is changed and no dialog blocks the run.
//
// For each window it also prints controls that are smaller than their text
// needs, reach past their parent's edge, or overlap a sibling.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqIds.h"
#include "ui/editor/aqTypDia.h"
#include "ui/frame/aqFrame.h"
#include "ui/import/aqImp.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqDial.h"

namespace
{
class ShotApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

wxString outDir;
wxString grabFile;   // scratch file for one screen capture
std::vector<wxString> failures;
bool optionalShot = false;   // a failure is reported but does not count

void fail(const wxString& what)
{
    if (!optionalShot)
        failures.push_back(what);
    std::fprintf(stderr, "rz_screenshots: %s%s\n", optionalShot ? "(optional) " : "",
                 what.utf8_str().data());
}

// A toolkit assertion would open a message box; report it instead.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    fail(wxString::Format("toolkit assertion in %s (%s:%d): %s %s", func, file, line, cond, msg));
}

// Spins the event loop until `cond` holds or `seconds` passed.
bool waitFor(const std::function<bool()>& cond, double seconds = 15.0)
{
    wxStopWatch sw;
    while (!cond())
    {
        if (sw.Time() > seconds * 1000)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    return true;
}

// The screen contents inside `r`, read by ImageMagick's import: GTK 3 gives
// no way back from the screen into a wxBitmap (a wxScreenDC blit stays
// black).
wxImage grab(const wxRect& r)
{
    const wxString cmd = wxString::Format("import -silent -window root -crop %dx%d+%d+%d +repage png:%s",
                                          r.width, r.height, r.x, r.y, grabFile);
    wxImage img;
    if (wxExecute(cmd, wxEXEC_SYNC | wxEXEC_NOEVENTS) == 0)
        img.LoadFile(grabFile, wxBITMAP_TYPE_PNG);
    if (img.IsOk() && img.GetSize() != r.GetSize())
        img = wxImage();
    return img;
}

bool samePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize()
        && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// True when the picture has a single colour: nothing drawn yet.
bool uniform(const wxImage& img)
{
    const unsigned char* d = img.GetData();
    const size_t n = size_t(img.GetWidth()) * img.GetHeight() * 3;
    for (size_t i = 3; i < n; i += 3)
        if (std::memcmp(d, d + i, 3) != 0)
            return false;
    return true;
}

// Where `win` is on the screen. The toolkit's file chooser is a native GTK
// dialog whose size the wxFileDialog object does not know; its X window is
// found by its title (the dialog's message) instead.
wxRect screenRect(wxWindow* win)
{
    if (!wxDynamicCast(win, wxFileDialog))
        return win->GetScreenRect();
    wxArrayString out, err;
    const wxString title = static_cast<wxFileDialog*>(win)->GetMessage();
    if (wxExecute("xwininfo -name \"" + title + "\"", out, err, wxEXEC_SYNC | wxEXEC_NOEVENTS) != 0)
        return wxRect();
    wxRect r;
    for (const wxString& line : out)
    {
        const wxString key = line.BeforeFirst(':').Trim(false);
        long v = 0;
        if (!line.AfterFirst(':').Trim(false).ToLong(&v))
            continue;
        if (key == "Absolute upper-left X")
            r.x = int(v);
        else if (key == "Absolute upper-left Y")
            r.y = int(v);
        else if (key == "Width")
            r.width = int(v);
        else if (key == "Height")
            r.height = int(v);
    }
    return r;
}

// Waits until `win` is on screen and its picture stays the same over several
// polls (layout done, every control drawn), then returns that picture.
wxImage waitDrawn(wxWindow* win)
{
    const int stablePolls = 5;
    wxImage last;
    wxRect lastRect;
    int same = 0;
    wxImage result;
    waitFor([&] {
        if (!win->IsShownOnScreen())
            return false;
        const wxRect r = screenRect(win);
        if (r.width < 2 || r.height < 2)
            return false;
        wxImage img = grab(r);
        if (r == lastRect && samePixels(img, last) && !uniform(img))
            ++same;
        else
            same = 0;
        last = img;
        lastRect = r;
        if (same < stablePolls)
            return false;
        result = img;
        return true;
    });
    if (!result.IsOk())
        std::fprintf(stderr, "rz_screenshots: last seen: %s, %dx%d at %d,%d, %s\n",
                     win->IsShownOnScreen() ? "shown" : "not shown", lastRect.width, lastRect.height,
                     lastRect.x, lastRect.y,
                     !last.IsOk() ? "no picture" : uniform(last) ? "one colour only" : "still changing");
    return result;
}

std::string describe(wxWindow* w)
{
    wxString s = w->GetClassInfo()->GetClassName();
    wxString label = w->GetLabel();
    if (wxTextCtrl* t = wxDynamicCast(w, wxTextCtrl))
        label = t->GetValue();
    else if (wxChoice* c = wxDynamicCast(w, wxChoice))
        label = c->GetStringSelection();
    label.Replace("\n", "\\n");
    if (!label.empty())
        s << " \"" << label.Left(40) << "\"";
    s << " (id " << w->GetId() << ")";
    return s.utf8_string();
}

void report(const wxString& name, int& findings, const char* fmt, ...) WX_ATTRIBUTE_PRINTF(3, 4);
void report(const wxString& name, int& findings, const char* fmt, ...)
{
    std::printf("  %s: ", name.utf8_str().data());
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    std::printf("\n");
    ++findings;
}

// Text controls: where the text is wider than the room the control gives it.
// GTK clips a button's or a static text's label and shortens a drop-down's
// with "...".
void checkText(const wxString& name, wxWindow* w, int& findings)
{
    const wxRect r = w->GetRect();
    if (wxButton* b = wxDynamicCast(w, wxButton))
    {
        const int text = b->GetTextExtent(wxStripMenuCodes(b->GetLabel())).x;
        // A GTK button's frame takes about 3 px on each side of the label.
        if (text + 2 > r.width)
            report(name, findings, "%s is %d px wide, its text %d px: cut", describe(w).c_str(), r.width, text);
        else if (text + 6 > r.width)
            report(name, findings, "%s is %d px wide, its text %d px: the text touches the frame",
                   describe(w).c_str(), r.width, text);
    }
    else if (wxChoice* c = wxDynamicCast(w, wxChoice))
    {
        int widest = 0;
        wxString widestText;
        for (unsigned i = 0; i < c->GetCount(); ++i)
        {
            const int x = c->GetTextExtent(c->GetString(i)).x;
            if (x > widest)
            {
                widest = x;
                widestText = c->GetString(i);
            }
        }
        const int frame = c->GetBestSize().x - widest;   // arrow and padding
        const int sel = c->GetTextExtent(c->GetStringSelection()).x;
        if (sel + frame > r.width)
            report(name, findings, "%s is %d px wide, shows its selection shortened (needs %d px)",
                   describe(w).c_str(), r.width, sel + frame);
        if (c->GetBestSize().x > r.width)
            report(name, findings, "%s is %d px wide, its longest entry \"%s\" needs %d px",
                   describe(w).c_str(), r.width, widestText.utf8_str().data(), c->GetBestSize().x);
    }
    else if (wxDynamicCast(w, wxStaticText) || wxDynamicCast(w, wxRadioButton) || wxDynamicCast(w, wxCheckBox))
    {
        const wxSize best = w->GetBestSize();
        if (r.width < best.x || r.height < best.y)
            report(name, findings, "%s is %dx%d, its text needs %dx%d: cut", describe(w).c_str(), r.width,
                   r.height, best.x, best.y);
    }
}

// A report list: columns narrower than their widest entry (drawn shortened
// with "...") and columns beyond the visible width (reached by scrolling).
void checkList(const wxString& name, wxListCtrl* list, int& findings)
{
    const int visible = list->GetClientSize().x;
    int x = 0;
    int cut = 0;
    for (int col = 0; col < list->GetColumnCount(); ++col)
    {
        wxListItem head;
        head.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(col, head);
        const int width = list->GetColumnWidth(col);
        int widest = 0;
        wxString widestText;
        for (long row = 0; row < list->GetItemCount(); ++row)
        {
            wxString t = list->GetItemText(row, col).BeforeFirst('\n');
            const int tx = list->GetTextExtent(t).x;
            if (tx > widest)
            {
                widest = tx;
                widestText = t;
            }
        }
        // The generic list leaves a few pixels of margin on each side.
        if (widest + 8 > width)
        {
            std::printf("  %s: list column %d \"%s\" is %d px wide, entry \"%s\" needs about %d px: shown "
                        "shortened\n",
                        name.utf8_str().data(), col, head.GetText().utf8_str().data(), width,
                        widestText.utf8_str().data(), widest + 8);
            ++cut;
        }
        if (x + width > visible)
            std::printf("  %s: list column %d \"%s\" (%d..%d px) lies %s the visible %d px\n",
                        name.utf8_str().data(), col, head.GetText().utf8_str().data(), x, x + width,
                        x >= visible ? "beyond" : "partly beyond", visible);
        x += width;
    }
    findings += cut;
}

void checkLayout(const wxString& name, wxWindow* parent, int& findings)
{
    // A scrolled window shows part of a larger area; its children are
    // checked against that area, and how much of it is out of view is told.
    const wxScrollHelperBase* scrolled = dynamic_cast<wxScrollHelperBase*>(parent);
    const wxWindow* view = scrolled ? scrolled->GetTargetWindow() : parent;
    const wxSize area = scrolled ? view->GetVirtualSize() : parent->GetClientSize();
    if (scrolled && (area.x > view->GetClientSize().x || area.y > view->GetClientSize().y))
        std::printf("  %s: %s shows %dx%d of %dx%d; scroll range %d across, %d down\n", name.utf8_str().data(),
                    describe(parent).c_str(), view->GetClientSize().x, view->GetClientSize().y, area.x, area.y,
                    parent->GetScrollRange(wxHORIZONTAL), parent->GetScrollRange(wxVERTICAL));
    if (wxListCtrl* list = wxDynamicCast(parent, wxListCtrl))
    {
        checkList(name, list, findings);
        return;
    }
    std::vector<wxWindow*> shown;
    for (wxWindow* w : parent->GetChildren())
        if (w->IsShown() && !w->IsTopLevel())
            shown.push_back(w);
    for (wxWindow* w : shown)
    {
        wxRect r = w->GetRect();
        if (scrolled)
            r.SetPosition(scrolled->CalcUnscrolledPosition(r.GetPosition()));
        checkText(name, w, findings);
        if (r.x < 0 || r.y < 0 || r.GetRight() >= area.x || r.GetBottom() >= area.y)
            report(name, findings, "%s at %d,%d %dx%d reaches past the %dx%d of %s", describe(w).c_str(), r.x,
                   r.y, r.width, r.height, area.x, area.y, describe(parent).c_str());
        checkLayout(name, w, findings);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                report(name, findings, "%s overlaps %s", describe(shown[i]).c_str(), describe(shown[j]).c_str());
}

// Saves the picture of `win` as OUTDIR/<name>.png once it is fully drawn.
bool shoot(wxWindow* win, const wxString& name)
{
    const wxImage img = waitDrawn(win);
    if (!img.IsOk())
    {
        fail(name + ": the window did not appear or did not settle");
        return false;
    }
    const wxString path = outDir + "/" + name + ".png";
    if (!img.SaveFile(path, wxBITMAP_TYPE_PNG))
    {
        fail(name + ": cannot write " + path);
        return false;
    }
    const wxRect r = screenRect(win);
    std::printf("%s.png  %dx%d at %d,%d\n", name.utf8_str().data(), r.width, r.height, r.x, r.y);
    if (wxDynamicCast(win, wxFileDialog))
        return true;   // a native dialog: no toolkit children to check
    int findings = 0;
    checkLayout(name, win, findings);
    if (findings == 0)
        std::printf("  %s: no control smaller than its text, past an edge or overlapping\n",
                    name.utf8_str().data());
    return true;
}

// Opens the "Datei" menu with a real click on its title, as a user does, and
// saves the frame's top left corner with the menu over it as `name`.
void shootFileMenu(wxFrame* frame, const wxString& name)
{
    const wxPoint client = frame->ClientToScreen(wxPoint(0, 0));
    const wxRect area(frame->GetScreenPosition(), wxSize(420, client.y - frame->GetScreenPosition().y + 330));
    const wxImage closed = grab(area);
    wxUIActionSimulator sim;
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(20, (client.y - frame->GetScreenPosition().y) / 2));
    sim.MouseClick();
    wxImage last;
    int same = 0;
    const bool settled = waitFor([&] {
        const wxImage img = grab(area);
        same = samePixels(img, last) && !samePixels(img, closed) ? same + 1 : 0;
        last = img;
        return same >= 5;
    });
    if (!settled || !last.SaveFile(outDir + "/" + name + ".png", wxBITMAP_TYPE_PNG))
        fail(name + ": the menu did not open or its picture was not saved");
    else
        std::printf("%s.png  %dx%d at %d,%d\n", name.utf8_str().data(), area.width, area.height, area.x,
                    area.y);
    sim.Char(WXK_ESCAPE);
    waitFor([&] { return samePixels(grab(area), closed); }, 5.0);
}

// The modal dialog hook: the next dialog that opens is set up by `prepare`,
// shown, photographed as `name` and answered with Abbruch.
class ShotHook : public wxModalDialogHook
{
public:
    void expect(const wxString& n, std::function<void(wxDialog*)> p = nullptr)
    {
        name = n;
        prepare = p;
        entered = false;
    }
    bool wasEntered() const { return entered; }

protected:
    int Enter(wxDialog* dlg) override
    {
        if (name.empty())
        {
            fail("unexpected dialog \"" + dlg->GetTitle() + "\"");
            return wxID_CANCEL;
        }
        entered = true;
        if (prepare)
            prepare(dlg);
        dlg->Show(true);
        shoot(dlg, name);
        dlg->Show(false);
        name.clear();
        prepare = nullptr;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    wxString name;
    std::function<void(wxDialog*)> prepare;
    bool entered = false;
};

ShotHook* hook = nullptr;

// Opens a dialog through `open`; the hook takes its picture.
void shootModal(const wxString& name, const std::function<void()>& open,
                std::function<void(wxDialog*)> prepare = nullptr)
{
    hook->expect(name, prepare);
    open();
    if (!hook->wasEntered())
        fail(name + ": the dialog did not open");
    hook->expect(wxString());
}

void clickButton(wxWindow* dlg, int id)
{
    wxWindow* button = dlg->FindWindow(id);
    if (!button)
    {
        fail(wxString::Format("no button with id %d", id));
        return;
    }
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
}

void sendMenu(wxFrame* frame, int id)
{
    wxCommandEvent ev(wxEVT_MENU, id);
    ev.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(ev);
}

template <class Dlg, class... Args>
void showModal(Args&&... args)
{
    Dlg dlg(std::forward<Args>(args)...);
    dlg.ShowModal();
}

// A fresh HOME with the XDG folders below it, set before the toolkit and
// the settings object read them.
wxString makeHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/rzshots-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return wxString();
    const std::string h = buf.data();
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
    return wxString::FromUTF8(h);
}

void run(const wxString& home)
{
    // In a hidden folder: the file chooser below lists HOME, and a file
    // changing there with every capture would keep its picture moving.
    wxFileName::Mkdir(home + "/.cache", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    grabFile = home + "/.cache/grab.png";
    // The file chooser opens in the working folder: show the temporary
    // HOME there rather than whatever folder the script was started from.
    wxSetWorkingDirectory(home);
    // The sample addresses as the stored address file, as if chosen in an
    // earlier run: start-up then loads them into the list.
    const wxString addr = home + "/Rurezada.csv";
    if (!wxCopyFile(RZ_SAMPLE_CSV, addr))
    {
        fail("cannot copy " RZ_SAMPLE_CSV);
        return;
    }
    {
        aqConf conf;
        conf.aqWritePath(addr);
        conf.aqSetMaxr(4);
    }

    bool english = false;
    const bool haveFile = aqStartContext(english);
    aqFrame* frame = new aqFrame("Kaldor Vozididozadadirizo", english);
    frame->Show(true);
    frame->enableDelBa(haveFile);
    shoot(frame, "main");
    shootFileMenu(frame, "menu-datei");
    wxWindow* listPanel = frame->FindWindow(ID_LISTPANEL);
    wxWindow* list = frame->FindWindow(ID_LIST);
    wxWindow* typButton = frame->FindWindow(ID_TYPBUTTON);

    // The parts out of view: the form scrolled to its end, the list to its
    // last column.
    wxScrolled<wxPanel>* form = typButton ? dynamic_cast<wxScrolled<wxPanel>*>(typButton->GetParent()) : nullptr;
    wxListCtrl* listCtrl = wxDynamicCast(list, wxListCtrl);
    if (form && listCtrl)
    {
        // The generic list control is its own scroll helper; its
        // ScrollList() ignores sideways steps in report view. Scrolling in
        // code sends no scroll event, so the column header, which a user's
        // scrolling repaints, is repainted here.
        wxScrollHelperBase* listScroll = dynamic_cast<wxScrollHelperBase*>(listCtrl);
        form->Scroll(0, form->GetScrollRange(wxVERTICAL));
        if (listScroll)
            listScroll->Scroll(listCtrl->GetScrollRange(wxHORIZONTAL), -1);
        listCtrl->Refresh();
        shoot(frame, "main-scrolled");
        form->Scroll(0, 0);
        if (listScroll)
            listScroll->Scroll(0, -1);
        listCtrl->Refresh();
    }
    else
        fail("form or list not found in the main window");

    if (!listPanel || !list || !typButton)
        fail("list panel, list or type button not found in the main window");
    else
    {
        shootModal("about", [&] { sendMenu(frame, wxID_ABOUT); });
        shootModal("scdia", [&] { showModal<aqSCDia>(list); });
        shootModal("fill", [&] { showModal<aqDial>(listPanel, short(1), false); });
        shootModal("replace", [&] { showModal<aqDial>(listPanel, short(1), true); });
        shootModal("typ", [&] { showModal<aqTypDia>(typButton->GetParent()); });

        // The import dialog as a user sees it after reading the header of
        // a foreign file and assigning its first column to "Name".
        const wxString foreign = home + "/kontakte.csv";
        wxFile f;
        const char header[] = "Name;Vorname;Firma;Strasse;PLZ;Ort;E-Mail;Telefon\r\n"
                              "Meier;Anna;;Lindenweg 4;04109;Leipzig;anna@example.de;0341 1234\r\n";
        if (!f.Create(foreign, true) || !f.Write(header, sizeof header - 1) || !f.Close())
            fail("cannot write " + foreign);
        short map[32] = {};
        shootModal("import", [&] { showModal<aqImp>(listPanel, map, foreign); },
                   [](wxDialog* d) {
                       aqImp* imp = static_cast<aqImp*>(d);
                       clickButton(imp, ID_READHEADER);
                       imp->srcList->SetSelection(0);
                       const int name = imp->itemList->FindString("Name", true);
                       imp->itemList->SetSelection(name);
                       clickButton(imp, ID_ASSIGN);
                   });

        // The toolkit's own file chooser, through "Datei wählen"; not our
        // window, so a failure here does not fail the run.
        optionalShot = true;
        shootModal("filechooser", [&] { sendMenu(frame, ID_NEWBASE); });
        optionalShot = false;
    }

    wxWeakRef<aqFrame> ref(frame);
    frame->Destroy();
    if (!waitFor([&] { return !ref; }))
        fail("the main window did not close");
    aqEndContext();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // keep the report in order with errors
    const wxString home = makeHome();
    if (home.empty())
    {
        std::perror("mkdtemp");
        return 1;
    }

    wxApp::SetInstance(new ShotApp);
    int toolkitArgc = 1;   // the output folder is no toolkit option
    if (!wxEntryStart(toolkitArgc, argv))
    {
        std::fprintf(stderr, "rz_screenshots: cannot initialise the toolkit (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(failOnAssert);
    wxTheApp->SetVendorName("Kaldor");
    wxTheApp->SetAppName("Rurezada");
    wxInitAllImageHandlers();

    // Absolute: the working folder changes later.
    wxFileName out = wxFileName::DirName(wxString::FromUTF8(argv[1]));
    out.MakeAbsolute();
    outDir = out.GetPath();
    if (!wxFileName::Mkdir(outDir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        fail("cannot create " + outDir);
    else
    {
        ShotHook h;
        hook = &h;
        h.Register();
        run(home);
        h.Unregister();
        hook = nullptr;
    }

    wxTheApp->OnExit();
    wxEntryCleanup();
    wxFileName::Rmdir(home, wxPATH_RMDIR_RECURSIVE);

    if (!failures.empty())
    {
        std::fprintf(stderr, "rz_screenshots: %zu failure(s)\n", failures.size());
        return 1;
    }
    return 0;
}
