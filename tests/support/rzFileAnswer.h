// The toolkit's file chooser answered inside wxTEST_DIALOG as a user would
// answer it: the path typed in and taken, or the chooser cancelled.
//
//   wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), ...);
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <wx/filedlg.h>
#include <wx/testing.h>

#include "tests/support/rzTest.h"

// What a file dialog was built with.
struct FileSeen
{
    wxString title, filename, wildcard;
    long style = 0;
    int count = 0;
};

// Answers a file dialog with `path`, or cancels it when `path` is empty.
// `beforeOk` runs once the chooser has taken the path.
class FileAnswer : public wxExpectModalBase<wxFileDialog, FileAnswer>
{
public:
    explicit FileAnswer(const wxString& path, FileSeen* seen = nullptr,
                        std::function<void()> beforeOk = nullptr)
        : path(path), seen(seen), beforeOk(beforeOk) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        if (seen)
        {
            seen->title = dlg->GetMessage();
            if (!dlg->HasFlag(wxFD_MULTIPLE))
                seen->filename = dlg->GetFilename();
            seen->wildcard = dlg->GetWildcard();
            seen->style = dlg->GetWindowStyle();
            ++seen->count;
        }
        if (path.empty())
            return wxID_CANCEL;
        dlg->SetPath(path);
        // The toolkit's chooser takes the path over only once it has loaded
        // the folder, in the event loop.
        const bool multiple = dlg->HasFlag(wxFD_MULTIPLE);
        EXPECT_TRUE(rzWaitFor([&] {
            if (!multiple)
                return dlg->GetPath() == path;
            wxArrayString paths;
            dlg->GetPaths(paths);
            return paths.size() == 1 && paths[0] == path;
        }, 5.0)) << "chooser did not take " << path.utf8_string();
        if (beforeOk)
            beforeOk();
        return wxID_OK;
    }

private:
    wxString path;
    FileSeen* seen;
    std::function<void()> beforeOk;
};
