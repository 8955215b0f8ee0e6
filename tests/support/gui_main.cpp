// GoogleTest main running inside a real wxApp: toolkit windows can be
// created, dialogs answered through wx/testing.h, and a toolkit assertion
// becomes a test failure instead of a dialog.
#include <gtest/gtest.h>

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
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    wxApp::SetInstance(new RzTestApp);
    if (!wxEntryStart(argc, argv))
    {
        fprintf(stderr, "cannot initialise the toolkit (no display?)\n");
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
    return rc;
}
