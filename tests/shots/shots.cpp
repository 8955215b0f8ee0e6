// rz_screenshots: shows the main window and every dialog of Rurezada with the
// sample addresses and saves one PNG of each into the folder named on the
// command line. Runs with its own temporary HOME, so the user's settings and
// files are never touched. Needs an X display (xvfb-run works).
//
//   rz_screenshots OUTDIR [light|dark|scale2]
//
// The look: light is GTK's Adwaita theme, dark its dark variant, scale2 the
// light theme at GDK_SCALE=2 (the pictures then have twice the pixels; the
// screen must be large enough, 3200x2400 does). The pictures of dark and
// scale2 carry "-dark" and "-scale2" after the name.
//
// Pictures: main.png, main-scrolled.png (the form and the list scrolled to
// their ends), main-1024x600.png (the window on a small laptop's screen),
// main-found.png (after "finde": rows selected and checked),
// menu-datei.png (the open "Datei" menu), main-search.png (two more
// addresses, the list sorted by "Vorname" and narrowed by the search field),
// duplicates.png and merge.png (the duplicates and the merge window for them),
// main-sync.png (a sync in the background under way, said in the status
// bar), about.png, scdia.png, fill.png, replace.png, typ.png, import.png, and
// filechooser.png when the toolkit's file chooser can be caught (its absence
// does not fail the run).
//
// Paths of the temporary HOME are shown as /home/anna, so the pictures show
// no folder of the machine they were taken on.
//
// Modal dialogs are caught by a modal dialog hook before their modal loop
// starts: the hook sets the dialog up like a user would, shows it, waits
// until the screen shows it completely, saves the picture and answers
// "Abbruch", so nothing is changed and no dialog blocks the run.
//
// For each window it also prints controls that are smaller than their text
// needs, reach past their parent's edge, or overlap a sibling, and texts
// drawn on a window's own background (static texts, labels of radio buttons
// and check boxes, the list's rows) whose contrast with that background is
// below 4.5:1 as measured in the picture. Such a text fails the run; the
// layout findings are told only.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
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
#include <wx/statusbr.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/renderer.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "ui/aqColours.h"
#include "ui/editor/aqTypDia.h"
#include "ui/frame/aqFrame.h"
#include "ui/sync/aqSyncAuto.h"
#include "ui/sync/aqSyncUi.h"
#include "ui/import/aqImp.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqDial.h"
#include "ui/list/aqList.h"
#include "data/aqAdrModel.h"
#include "ui/print/aqPrJob.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqMergeDlg.h"
#include "data/aqDupes.h"
#include "ui/frame/aqPanel.h"
#include "ui/sync/aqDavDia.h"

namespace
{
class ShotApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

wxString outDir;
wxString suffix;     // after each picture's name: "", "-dark" or "-scale2"
wxString grabFile;   // scratch file for one screen capture
wxString realHome;   // the temporary HOME, shown as neutralHome
const wxString neutralHome = "/home/anna";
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

// Device pixels per window coordinate: 2 at GDK_SCALE=2.
double scaleOf(wxWindow* win)
{
    return win->GetContentScaleFactor();
}

wxRect toPixels(const wxRect& r, double scale)
{
    return wxRect(int(r.x * scale), int(r.y * scale), int(r.width * scale), int(r.height * scale));
}

// The few GTK functions that lead from a window to its X window, looked up
// in the GTK the toolkit has loaded (its headers are not needed).
struct Gtk
{
    void* (*widgetWindow)(void*) = nullptr;                 // gtk_widget_get_window
    unsigned long (*xid)(void*) = nullptr;                  // gdk_x11_window_get_xid
    int (*origin)(void*, int*, int*) = nullptr;             // gdk_window_get_origin
    int (*width)(void*) = nullptr;                          // gdk_window_get_width
    int (*height)(void*) = nullptr;                         // gdk_window_get_height

    Gtk()
    {
        widgetWindow = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
        xid = reinterpret_cast<unsigned long (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
        origin = reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
        width = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_window_get_width"));
        height = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
    }
    bool ok() const { return widgetWindow && xid && origin && width && height; }
};

const Gtk& gtk()
{
    static const Gtk g;
    return g;
}

// The GDK window of a top-level window; for the toolkit's file chooser, a
// native GTK dialog, that of the dialog.
void* gdkWindowOf(wxWindow* win)
{
    void* widget = win->GetHandle();
    return widget && gtk().ok() ? gtk().widgetWindow(widget) : nullptr;
}

// Where `win` is on the screen, in device pixels.
wxRect screenRect(wxWindow* win)
{
    void* w = gdkWindowOf(win);
    if (!w)
        return wxRect();
    int x = 0, y = 0;
    gtk().origin(w, &x, &y);
    return toPixels(wxRect(x, y, gtk().width(w), gtk().height(w)), scaleOf(win));
}

// The picture of the top-level window `win` as the screen shows it, read by
// ImageMagick's import from the window's own X window (GTK 3 gives no way
// back from the screen into a wxBitmap: a wxScreenDC blit stays black).
// Grabbing one window is much quicker than cutting it out of the whole
// screen, which at GDK_SCALE=2 is a large picture.
wxImage grab(wxWindow* win, const wxSize& size)
{
    void* w = gdkWindowOf(win);
    if (!w)
        return wxImage();
    const wxString cmd = wxString::Format("import -silent -window 0x%lx png:%s", gtk().xid(w), grabFile);
    wxImage img;
    if (wxExecute(cmd, wxEXEC_SYNC | wxEXEC_NOEVENTS) == 0)
        img.LoadFile(grabFile, wxBITMAP_TYPE_PNG);
    if (img.IsOk() && img.GetSize() != size)
        img = wxImage();
    return img;
}

// A rectangle of the screen, for what has no window of its own to grab
// (an open menu over the frame).
wxImage grab(const wxRect& area)
{
    const wxString cmd = wxString::Format("import -silent -window root -crop %dx%d+%d+%d +repage png:%s",
                                          area.width, area.height, area.x, area.y, grabFile);
    wxImage img;
    if (wxExecute(cmd, wxEXEC_SYNC | wxEXEC_NOEVENTS) == 0)
        img.LoadFile(grabFile, wxBITMAP_TYPE_PNG);
    return img;
}

// Waits until `win` is on screen and its picture stays the same over several
// polls (layout done, every control drawn), then returns that picture. A
// grab takes a second or more on a busy machine, hence the long limit.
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
        wxImage img = grab(win, r.GetSize());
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
    }, 60.0);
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

// The room a check box takes at the start of a list row: the generic list
// draws the toolkit's check box with 5 pixels on each side.
int checkBoxRoom(wxListCtrl* list)
{
    return list->HasCheckBoxes() ? wxRendererNative::Get().GetCheckBoxSize(list).x + 2 * 5 : 0;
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
        // The generic list leaves a few pixels of margin on each side; the
        // check boxes take room from the first column.
        const int box = col == 0 ? checkBoxRoom(list) : 0;
        if (widest + 8 + box > width)
        {
            std::printf("  %s: list column %d \"%s\" is %d px wide, entry \"%s\" needs about %d px%s: shown "
                        "shortened\n",
                        name.utf8_str().data(), col, head.GetText().utf8_str().data(), width,
                        widestText.utf8_str().data(), widest + 8 + box,
                        box ? wxString::Format(" (%d of them for the check box)", box).utf8_str().data() : "");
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

// The part of `w` the screen shows (screen coordinates of the windows): its
// rectangle cut by the client area of each window it lies in.
wxRect visibleRect(wxWindow* w, wxRect r)
{
    for (wxWindow* p = w; p && !r.IsEmpty(); p = p->GetParent())
    {
        if (p != w || wxDynamicCast(p, wxListCtrl))
            r.Intersect(wxRect(p->ClientToScreen(wxPoint(0, 0)), p->GetClientSize()));
        if (p->IsTopLevel())
            break;
    }
    return r;
}

// How a text looks in `img` inside `area` (device pixels): the background
// is the most frequent colour there, the text's colour the one that
// contrasts most with it.
struct TextLook
{
    wxColour text, back;
    double contrast = 0;
};

TextLook look(const wxImage& img, wxRect area)
{
    area.Intersect(wxRect(img.GetSize()));
    TextLook l;
    if (area.IsEmpty())
        return l;
    std::map<unsigned, int> counts;
    const unsigned char* d = img.GetData();
    auto at = [&](int x, int y) {
        const unsigned char* p = d + (size_t(y) * img.GetWidth() + x) * 3;
        return wxColour(p[0], p[1], p[2]);
    };
    for (int y = area.y; y <= area.GetBottom(); ++y)
        for (int x = area.x; x <= area.GetRight(); ++x)
            ++counts[at(x, y).GetRGB()];
    unsigned back = 0;
    int most = -1;
    for (const auto& c : counts)
        if (c.second > most)
        {
            most = c.second;
            back = c.first;
        }
    l.back.SetRGB(back);
    l.text = l.back;
    l.contrast = 1;
    for (const auto& c : counts)
    {
        wxColour colour;
        colour.SetRGB(c.first);
        const double contrast = aqContrast(colour, l.back);
        if (contrast > l.contrast)
        {
            l.contrast = contrast;
            l.text = colour;
        }
    }
    return l;
}

struct ContrastCheck
{
    ContrastCheck(const wxString& name, wxWindow* top, const wxImage& img, int& findings)
        : name(name), top(top), img(img), findings(findings)
    {
    }

    const wxString& name;
    wxWindow* top;
    const wxImage& img;
    int& findings;
    double lowest = 22;
    std::string lowestWhat;
    double lowestSelected = 22;   // selected list rows, in the theme's colours

    // Checks the text `what` shown in `area` (screen coordinates) of `w`.
    // The selected rows of a list are drawn in the theme's selection
    // colours, not on the program's background: their contrast is told, not
    // counted as a finding.
    void text(wxWindow* w, const wxRect& area, const std::string& what, bool selected = false)
    {
        const wxRect seen = visibleRect(w, area);
        if (seen.IsEmpty())
            return;
        const double scale = scaleOf(top);
        const wxPoint origin = top->GetScreenPosition();
        const TextLook l = look(img, toPixels(wxRect(seen.GetPosition() - origin, seen.GetSize()), scale));
        if (selected)
        {
            lowestSelected = std::min(lowestSelected, l.contrast);
            return;
        }
        if (l.contrast < lowest)
        {
            lowest = l.contrast;
            lowestWhat = what;
        }
        if (l.contrast < aqMinContrast && !optionalShot)
            failures.push_back(name + ": text below the contrast needed");
        if (l.contrast < aqMinContrast)
            report(name, findings, "%s: text %s on %s, contrast %.2f:1 (%.1f:1 needed)", what.c_str(),
                   l.text.GetAsString(wxC2S_HTML_SYNTAX).utf8_str().data(),
                   l.back.GetAsString(wxC2S_HTML_SYNTAX).utf8_str().data(), l.contrast, aqMinContrast);
    }

    // Static texts, labels of radio buttons and check boxes, and the cells
    // of a list: the texts drawn on a window's own background.
    void walk(wxWindow* parent)
    {
        for (wxWindow* w : parent->GetChildren())
        {
            if (!w->IsShownOnScreen() || w->IsTopLevel())
                continue;
            const wxRect r = w->GetScreenRect();
            if (wxListCtrl* list = wxDynamicCast(w, wxListCtrl))
            {
                cells(list);
                continue;
            }
            if (wxDynamicCast(w, wxStaticText) && !w->GetLabel().empty())
                text(w, r, describe(w));
            else if ((wxDynamicCast(w, wxRadioButton) || wxDynamicCast(w, wxCheckBox)) && !w->GetLabel().empty())
            {
                // The label stands right of the indicator.
                const int label = w->GetTextExtent(wxStripMenuCodes(w->GetLabel())).x;
                const int start = std::max(0, w->GetBestSize().x - label);
                text(w, wxRect(r.x + start, r.y, std::min(label, r.width - start), r.height), describe(w));
            }
            walk(w);
        }
    }

    void cells(wxListCtrl* list)
    {
        const long first = list->GetTopItem();
        const long last = std::min<long>(list->GetItemCount(), first + list->GetCountPerPage());
        for (long row = first; row >= 0 && row < last; ++row)
            for (int col = 0; col < list->GetColumnCount(); ++col)
            {
                const wxString t = list->GetItemText(row, col).BeforeFirst('\n');
                wxRect cell;
                if (t.empty() || !list->GetSubItemRect(row, col, cell))
                    continue;
                if (col == 0)
                {
                    const int box = checkBoxRoom(list);
                    cell.x += box;
                    cell.width -= box;
                }
                // A cell scrolled partly out of view may show none of its
                // text; the cells wholly in view show the same colours.
                if (cell.x < 0 || cell.GetRight() >= list->GetClientSize().x)
                    continue;
                cell.SetPosition(list->ClientToScreen(cell.GetPosition()));
                text(list, cell, wxString::Format("list row %ld column %d \"%s\"", row, col, t.Left(30)).utf8_string(),
                     list->GetItemState(row, wxLIST_STATE_SELECTED) != 0);
            }
    }
};

void checkContrast(const wxString& name, wxWindow* win, const wxImage& img, int& findings)
{
    ContrastCheck check(name, win, img, findings);
    check.walk(win);
    if (!check.lowestWhat.empty())
        std::printf("  %s: lowest text contrast %.1f:1, %s\n", name.utf8_str().data(), check.lowest,
                    check.lowestWhat.c_str());
    if (check.lowestSelected < 22)
        std::printf("  %s: selected list rows, in the theme's selection colours: contrast %.1f:1\n",
                    name.utf8_str().data(), check.lowestSelected);
}

// Shows every path below the temporary HOME in the texts of `win` as
// below neutralHome.
void neutralPaths(wxWindow* win)
{
    bool changed = false;
    for (wxWindow* w : win->GetChildren())
    {
        if (w->IsTopLevel())
            continue;
        if (wxTextCtrl* t = wxDynamicCast(w, wxTextCtrl))
        {
            wxString v = t->GetValue();
            long from = 0, to = 0;
            t->GetSelection(&from, &to);
            const bool all = from == 0 && to == long(v.length()) && to > 0;
            if (v.Replace(realHome, neutralHome))
            {
                t->ChangeValue(v);
                if (all)
                    t->SelectAll();
            }
        }
        else if (wxStaticText* s = wxDynamicCast(w, wxStaticText))
        {
            wxString v = s->GetLabelText();
            if (v.Replace(realHome, neutralHome))
            {
                s->SetLabelText(v);
                changed = true;
            }
        }
        neutralPaths(w);
    }
    if (changed)
        win->Layout();
}

// Saves the picture of `win` as OUTDIR/<name><suffix>.png once it is fully
// drawn.
bool shoot(wxWindow* win, const wxString& baseName)
{
    const wxString name = baseName + suffix;
    if (!wxDynamicCast(win, wxFileDialog))
        neutralPaths(win);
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
    checkContrast(name, win, img, findings);
    if (findings == 0)
        std::printf("  %s: no control smaller than its text, past an edge or overlapping, no text "
                    "below %.1f:1 contrast\n",
                    name.utf8_str().data(), aqMinContrast);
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

// The main window while a sync runs in the background: against a server of
// this program's own on 127.0.0.1 that takes the request and never answers,
// so the sync stays under way until it is stopped.
void shootBackgroundSync(aqFrame* frame)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    {
        fail("no socket for the silent server");
        if (listener >= 0)
            close(listener);
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/anna/kontakte/";
    aqF->conf->aqWriteDav("dav_url", wxString::FromUTF8(url));
    aqF->conf->aqWriteDav("dav_user", "anna");
    aqSyncKeepPassword(url, "anna", "geheim");
    aqSyncAuto& sync = *frame->syncAuto;
    if (!sync.start())
        fail("the background sync did not start");
    else
    {
        shoot(frame, "main-sync");
        if (frame->GetStatusBar()->GetStatusText(0) != L"Abgleich l\u00e4uft\u2026")
            fail("the status bar does not say that the sync runs");
        sync.stop();
    }
    aqSyncForgetPassword();
    aqF->conf->aqWriteDav("dav_url", wxString());
    close(listener);
}

void run(const wxString& home)
{
    // The password of the sync's picture stays in memory: no secret store
    // of the desktop is asked.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rz-shots-bus", 1);
    // In a hidden folder: the file chooser below lists HOME, and a file
    // changing there with every capture would keep its picture moving.
    wxFileName::Mkdir(home + "/.cache", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    grabFile = home + "/.cache/grab.png";
    // The file chooser opens in the working folder: show the temporary
    // HOME there rather than whatever folder the script was started from.
    wxSetWorkingDirectory(home);
    // The sample addresses as the stored address file, as if chosen in an
    // earlier run: start-up then loads them into the list.
    const wxString addr = home + "/Adressen.csv";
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
    aqFrame* frame = aqOpenMainWindow(english, haveFile);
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

    // On a small laptop's screen: the list's commands go on in more lines
    // and the columns before "Name" give up room.
    {
        const wxRect before = frame->GetRect();
        frame->SetSize(1024, 600);
        shoot(frame, "main-1024x600");
        frame->SetSize(before);
    }

    if (!listPanel || !list || !typButton)
        fail("list panel, list or type button not found in the main window");
    else
    {
        // "finde" with what the panel shows at start ("*" in "Markierung"):
        // the rows with a mark are selected and checked.
        clickButton(listPanel, ID_FIND);
        shoot(frame, "main-found");

        shootModal("about", [&] { sendMenu(frame, wxID_ABOUT); });
        shootModal("scdia", [&] { showModal<aqSCDia>(list); });
        shootModal("fill", [&] { showModal<aqDial>(listPanel, short(1), false); });
        shootModal("replace", [&] { showModal<aqDial>(listPanel, short(1), true); });
        shootModal("typ", [&] { showModal<aqTypDia>(typButton->GetParent()); });
        // "Drucken" opens on the rows "finde" checked above.
        shootModal("print", [&] { sendMenu(frame, ID_PRINT); });
        // A page of labels with every sample address, as PDF
        // (scripts/screenshots.sh turns it into labels.png).
        if (suffix.empty())
        {
            const aqAdrModel& model = static_cast<aqList*>(list)->model();
            std::vector<aqAddress> all;
            for (size_t r = 0; r < model.size(); ++r)
                all.push_back(model.address(r));
            if (aqPrJob(aqPrOptions(), all).writePdf(outDir + "/labels.pdf") != aqPrJob::PDF_OK)
                fail("labels.pdf not written");
            // A letter to the first of them (letter.png).
            aqPrOptions lo;
            lo.kind = PR_LETTERS;
            lo.letter.senderName = "Laden am Markt";
            lo.letter.senderLines = "Inhaberin Eva Markt\nMarkt 1, 53111 Bonn\nTelefon 0228 123456";
            lo.letter.returnLine = "Laden am Markt, Markt 1, 53111 Bonn";
            lo.letter.date = aqLetterDate("Bonn", 18, 12, 2026);
            lo.letter.subject = "Frohe Weihnachten";
            lo.letter.body = L"wir danken Ihnen f\u00fcr Ihre Treue in diesem Jahr. Auch in "
                             L"\u00abOrt\u00bb d\u00fcrfen Sie sich auf unseren Lieferdienst "
                             L"verlassen, bis zum 23. Dezember.\n\nWir w\u00fcnschen Ihnen ein "
                             L"frohes Fest und ein gutes neues Jahr.";
            lo.letter.closing = L"Mit freundlichen Gr\u00fc\u00dfen";
            lo.letter.signature = "Eva Markt";
            if (all.empty() || aqPrJob(lo, {all[0]}).writePdf(outDir + "/letter.pdf") != aqPrJob::PDF_OK)
                fail("letter.pdf not written");
        }
        shootModal("letter", [&] { sendMenu(frame, ID_LETTERS); });
        // The contacts server dialog after "Verbindung prüfen" found two books.
        shootModal("davserver",
                   [&] {
                       showModal<aqDavDia>(frame, wxString("https://kontakte.example.org"), wxString("anna"),
                                           wxString("geheim"), std::string(), std::set<std::string>());
                   },
                   [](wxDialog* d) {
                       aqDavDia* dav = static_cast<aqDavDia*>(d);
                       dav->book->Append(L"Kontakte");
                       dav->book->Append(L"Firma");
                       dav->book->SetSelection(0);
                       dav->status->SetLabel(L"2 Adressbücher gefunden.");
                   });

        // The import dialog as a user sees it after reading the header of
        // a foreign file and "Gleiche Namen zuordnen".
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
                       clickButton(imp, ID_SAMENAMES);
                   });

        // Two addresses entered a second time, the list sorted by first name and
        // narrowed by the search field, then the duplicates and the merge
        // window for them.
        aqLVLi* lp = frame->panel->listPanel;
        std::vector<aqAddress> again(2);
        again[0][COL_VORNAME] = "Juergen";
        again[0][COL_NAME] = "Mueller";
        again[0][COL_FIRMA] = L"M\u00fcller & S\u00f6hne";
        again[0][COL_STRASSE] = "Hauptstr.";
        again[0][COL_NR] = "12 a";
        again[0][COL_PLZ] = "80331";
        again[0][COL_ORT] = L"M\u00fcnchen";
        again[0][COL_EMAIL] = "J.Mueller@example.de";
        again[0][COL_MOBIL] = "+49 171 234 56 78";
        again[1][COL_VORNAME] = L"Bj\u00f6rn";
        again[1][COL_NAME] = "Weber";
        again[1][COL_ORT] = "Dresden";
        again[1][COL_TELEFON] = "0351 4711";
        lp->list->appendNew(again);
        wxListEvent byFirstName(wxEVT_LIST_COL_CLICK, ID_LIST);
        byFirstName.SetEventObject(list);
        byFirstName.m_col = COL_VORNAME;
        list->GetEventHandler()->ProcessEvent(byFirstName);
        lp->search(L"m\u00fcller");
        shoot(frame, "main-search");
        lp->search(wxString());

        shootModal("duplicates", [&] { sendMenu(frame, ID_DUPLICATES); });
        const aqAdrModel& model = lp->list->model();
        const std::vector<aqDupGroup> groups = aqFindDuplicates(model);
        if (groups.empty())
            fail("no duplicates among the sample addresses");
        else
        {
            std::vector<aqAddress> group;
            for (size_t row : groups[0].rows)
                group.push_back(model.address(row));
            shootModal("merge", [&] { showModal<aqMergeDlg>(frame, group); });
        }

        // The toolkit's own file chooser, through "Datei wählen"; not our
        // window, so a failure here does not fail the run.
        optionalShot = true;
        shootModal("filechooser", [&] { sendMenu(frame, ID_NEWBASE); });
        optionalShot = false;
    }

    shootBackgroundSync(frame);

    wxWeakRef<aqFrame> ref(frame);
    frame->Destroy();
    if (!waitFor([&] { return !ref; }))
        fail("the main window did not close");
    aqEndContext();
}
} // namespace

int main(int argc, char** argv)
{
    const std::string variant = argc == 3 ? argv[2] : "light";
    if (argc < 2 || argc > 3 || (variant != "light" && variant != "dark" && variant != "scale2"))
    {
        std::fprintf(stderr, "usage: %s OUTDIR [light|dark|scale2]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // keep the report in order with errors
    // Read by GTK when the toolkit starts.
    setenv("GTK_THEME", variant == "dark" ? "Adwaita:dark" : "Adwaita", 1);
    setenv("GDK_SCALE", variant == "scale2" ? "2" : "1", 1);
    setenv("GDK_BACKEND", "x11", 1);   // the pictures are taken from X windows
    suffix = variant == "light" ? "" : "-" + variant;
    const wxString home = makeHome();
    realHome = home;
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
