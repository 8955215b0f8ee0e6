// GoogleTest main running inside a real wxApp: toolkit windows can be
// created, dialogs answered through wx/testing.h, and a toolkit assertion
// becomes a test failure instead of a dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "tests/support/rzTest.h"

bool rzRealDialogs = false;

namespace
{
class RzTestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

void failOnAssert(const wxString& file, int line, const wxString& func,
                  const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << func.utf8_string() << ": " << cond.utf8_string()
        << " " << msg.utf8_string();
}

// Last in the chain of modal hooks: a dialog that no wxTEST_DIALOG expects
// fails the test and is cancelled at once instead of blocking the run.
class UnexpectedDialogHook : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dlg) override
    {
        if (rzRealDialogs)
            return wxID_NONE;
        ADD_FAILURE() << "unexpected modal dialog \"" << dlg->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// GLib keeps HOME and the XDG folders as it first finds them, and the
// toolkit writes there (file chooser bookmarks, recently used files) until
// the program ends, long after the test whose folders those were has removed
// them. So the toolkit gets folders of the program's own, fixed before the
// first test and removed once the toolkit has stopped.
std::string makeToolkitHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/rztest-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    const std::string home = buf.data();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    // The tests reach the widgets themselves; the desktop's accessibility
    // bus, which the bridge would look for in this new HOME, is not needed.
    setenv("NO_AT_BRIDGE", "1", 1);
    // The toolkit's own library, looked up at run time: the tests are not
    // built against its headers.
    for (const char* name : {"g_get_home_dir", "g_get_user_config_dir", "g_get_user_data_dir",
                             "g_get_user_cache_dir", "g_get_user_state_dir"})
        if (void* get = dlsym(RTLD_DEFAULT, name))
            reinterpret_cast<const char* (*)()>(get)();
    return home;
}
void removeToolkitHome(const std::string& home)
{
    if (home.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    const std::string toolkitHome = makeToolkitHome();
    wxApp::SetInstance(new RzTestApp);
    if (!wxEntryStart(argc, argv))
    {
        fprintf(stderr, "cannot initialise the toolkit (no display?)\n");
        removeToolkitHome(toolkitHome);
        return 2;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(failOnAssert);

    UnexpectedDialogHook hook;
    hook.Register();

    const int rc = RUN_ALL_TESTS();

    hook.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    removeToolkitHome(toolkitHome);
    return rc;
}
