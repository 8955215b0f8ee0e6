/*
 * Gives each test its own home, working folder and log target, and helpers that drive the wx event
 * loop. The fixture points HOME and the XDG folders into a temporary folder before a test can call
 * makeContext, which fills the global obaqFu and aqF. Its destructor drops that context first and
 * then puts the environment back. The waiting helpers poll a condition while yielding to wxTheApp,
 * so that object must exist.
 */
#include "tests/support/rzTest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "app/aqApp.h"
#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqFileDB.h"

RzTempDir::RzTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/rztest-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "mkdtemp failed";
    dir = wxString::FromUTF8(buf.data());
}

RzTempDir::~RzTempDir()
{
    if (!dir.empty())
        wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

wxString RzTempDir::file(const wxString& name) const
{
    return dir + "/" + name;
}

RzLogCapture::RzLogCapture()
    : previous(wxLog::SetActiveTarget(this))
{
}

RzLogCapture::~RzLogCapture()
{
    // Captures must end in reverse order of creation, since each puts back the target it found.
    wxLog::SetActiveTarget(previous);
}

void RzLogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    messages.push_back(msg);
    // wx numbers severe levels lower, so this takes fatal errors and errors but not warnings.
    if (level <= wxLOG_Error)
        errors.push_back(msg);
}

static const char* const kEnvVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                       "XDG_CACHE_HOME", "XDG_STATE_HOME"};

RzTest::RzTest()
    : log(new RzLogCapture)
{
    for (const char* name : kEnvVars)
    {
        // The "\x01" marks a variable that was unset, which the destructor must tell apart from
        // one set to an empty string.
        const char* old = std::getenv(name);
        savedEnv.emplace_back(name, old ? old : std::string("\x01"));
    }
    const std::string h = home.path().utf8_string();
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
    wxTheApp->SetVendorName("Kaldor");
    wxTheApp->SetAppName("Rurezada");
}

RzTest::~RzTest()
{
    // Deleting the settings object writes to disk, so this comes while HOME still names the
    // temporary folder.
    dropContext();
    for (const auto& [name, value] : savedEnv)
    {
        if (value == "\x01")
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

void RzTest::makeContext()
{
    dropContext();
    bool english = false;
    aqStartContext(english);
    // As with an address file in use, whatever the (fresh) settings hold.
    aqF->file->setNextNumber(1);
}

void RzTest::dropContext()
{
    delete obaqFu.file;
    delete obaqFu.conf;
    // Cleared pointers make a second call harmless, as when a test drops the context before the
    // destructor does.
    obaqFu.file = nullptr;
    obaqFu.conf = nullptr;
    obaqFu.editor = nullptr;
    aqF = nullptr;
}

aqFile* RzTest::file() const
{
    return obaqFu.file;
}

wxString RzTest::writeFile(const wxString& name, const std::string& bytes) const
{
    const wxString path = dir.file(name);
    std::ofstream out(path.fn_str(), std::ios::binary);
    out << bytes;
    return path;
}

std::string RzTest::readBytes(const wxString& path)
{
    std::ifstream in(path.fn_str(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool rzWaitForImpl(const std::function<bool()>& cond, double seconds)
{
    wxStopWatch sw;
    while (!cond())
    {
        // Time() counts milliseconds, so 5.0 seconds gives a limit of 5000.
        if (sw.Time() > seconds * 1000)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    return true;
}

wxString rzTestData(const wxString& name)
{
    return wxString(RZ_TEST_DATA) + "/" + name;
}

void rzDestroyFrame(wxWindow* win)
{
    if (!win)
        return;
    // Destroy() may only queue a frame for deletion at idle time; the weak reference turns null
    // once it is really gone.
    wxWeakRef<wxWindow> ref(win);
    win->Destroy();
    EXPECT_TRUE(rzWaitFor([&] { return !ref; })) << "frame not destroyed";
}

bool rzMenu(wxWindow* frame, int id)
{
    wxCommandEvent ev(wxEVT_MENU, id);
    ev.SetEventObject(frame);
    return frame->GetEventHandler()->ProcessEvent(ev);
}
