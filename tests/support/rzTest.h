// Shared test helpers: a temporary HOME and folder per test, the shared
// context set up the way start-up does it, and capture of logged errors.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/string.h>

class aqConf;
class aqFile;

// A fresh temporary folder, removed with everything in it on destruction.
class RzTempDir
{
public:
    RzTempDir();
    ~RzTempDir();
    const wxString& path() const { return dir; }
    wxString file(const wxString& name) const;   // path + "/" + name
private:
    wxString dir;
};

// Collects everything logged while it lives instead of showing it.
class RzLogCapture : public wxLog
{
public:
    RzLogCapture();
    ~RzLogCapture() override;
    std::vector<wxString> errors;     // wxLOG_Error and worse
    std::vector<wxString> messages;   // everything
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
private:
    wxLog* previous;
};

// Base fixture: own HOME (and XDG folders) below a temporary folder, a
// second temporary folder for files, and a log capture. HOME is set before
// any settings object is made, so the real user's settings are never seen.
class RzTest : public ::testing::Test
{
protected:
    RzTest();
    ~RzTest() override;

    // Fills the shared context through start-up's own set-up (settings
    // object, address file object, field table), without creating any
    // window, and with maxRow 1 as when an address file is in use.
    void makeContext();
    // Deletes the address file object and the settings object, which
    // writes the settings to disk.
    void dropContext();

    aqFile* file() const;
    // Writes `bytes` to a file in dir and returns its path.
    wxString writeFile(const wxString& name, const std::string& bytes) const;
    // Reads the whole file as bytes.
    static std::string readBytes(const wxString& path);

    RzTempDir home;
    RzTempDir dir;
    std::unique_ptr<RzLogCapture> log;

private:
    std::vector<std::pair<std::string, std::string>> savedEnv;
};

// Spins the event loop until `cond` holds or `seconds` passed; returns cond.
template <class Cond>
bool rzWaitFor(Cond cond, double seconds = 10.0);

bool rzWaitForImpl(const std::function<bool()>& cond, double seconds);

template <class Cond>
bool rzWaitFor(Cond cond, double seconds)
{
    return rzWaitForImpl(std::function<bool()>(cond), seconds);
}

class wxWindow;

// Destroys `win` (a frame) as closing it does and waits until it is gone; a
// test failure when it is not. Nothing for a null pointer.
void rzDestroyFrame(wxWindow* win);

// Sends the menu command `id` to `frame` as its menu bar does; true when a
// handler took it.
bool rzMenu(wxWindow* frame, int id);

// While true, a modal dialog that no wxTEST_DIALOG answers is really shown
// instead of failing the test; the test must end it itself (RzRealDialogs).
extern bool rzRealDialogs;

// Lets dialogs show for as long as it lives.
struct RzRealDialogs
{
    RzRealDialogs() { rzRealDialogs = true; }
    ~RzRealDialogs() { rzRealDialogs = false; }
};

// Path of a file in tests/data.
wxString rzTestData(const wxString& name);
