// The settings kept across runs: the next reference number ("maxrow"), the
// CSV dialect ("eng"), the reference prefix ("prefix"), the path of the
// address file ("path"), the main window's place and size ("winx", "winy",
// "winw", "winh", "winmax") and the divider between form and list
// ("winsash"); the choices of the print dialog, each under
// "print" and its name ("printsheet", "printsender", ...); and for the sync
// with a contacts server the address book's URL ("dav_url"), the user
// ("dav_user"), the certificates the user accepted ("dav_cert",
// "host:port FINGERPRINT" pairs separated by ';', see aqPinsText) and the
// hosts plain HTTP was confirmed for ("dav_plain", separated by blanks);
// the import's column mapping for each header it met ("import" and a hash
// of the header). Never a password.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxConfigBase;

class aqConf
{
public:
    // Opens the per-user store of the vendor and application named at
    // start-up; values missing there are looked up in the machine-wide store.
    aqConf();
    ~aqConf();

    long long aqGetMaxr();
    bool aqGetLang();
    long aqReadVors(wxString& out);
    long aqReadPath(wxString& out);

    void aqSetMaxr(long long value);
    void aqSetLang(bool value);
    void aqWriteVors(const wxString& value);
    void aqWritePath(const wxString& value);

    // The main window's place and size in screen pixels as the last run
    // ended, and whether it was maximized. False, with nothing set, when
    // no whole rectangle with a positive size is stored.
    bool aqReadWindow(wxRect& rect, bool& maximized);
    void aqWriteWindow(const wxRect& rect, bool maximized);
    // Where the user left the divider between form and list ("winsash",
    // the form's width in pixels); 0 when never moved.
    int aqReadSash();
    void aqWriteSash(int position);

    // A choice of the print dialog: a number (`def` when it was never
    // stored) or a text, under the key "print" + `name`.
    long aqGetPrint(const wxString& name, long def);
    wxString aqReadPrint(const wxString& name);
    void aqSetPrint(const wxString& name, long value);
    void aqWritePrint(const wxString& name, const wxString& value);

    // The column mapping last used by the import for a foreign file with the
    // header `key` stands for (aqImp), under "import" + `key`; empty when
    // there is none.
    wxString aqReadImport(const wxString& key);
    void aqWriteImport(const wxString& key, const wxString& value);

    // A setting of the sync ("dav_url", "dav_user", "dav_cert", "dav_plain");
    // written to disk at once, like the path.
    wxString aqReadDav(const wxString& key);
    void aqWriteDav(const wxString& key, const wxString& value);

private:
    wxConfigBase* config;

    aqConf(const aqConf&) = delete;
    aqConf& operator=(const aqConf&) = delete;
};
