#include "app/aqConf.h"

#include <wx/config.h>

// On Windows the native class is the registry; elsewhere it is a text file.
// A file-based store built with the global-file style alone keeps no per-user
// file and would forget every value, so the local file is always asked for
// and the machine-wide file stays as the fallback for missing values.
aqConf::aqConf()
    : config(new wxConfig(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE))
{
}

aqConf::~aqConf()
{
    delete config;
}

long long aqConf::aqGetMaxr()
{
    return config->ReadLongLong("maxrow", 0);
}

bool aqConf::aqGetLang()
{
    return config->Read("eng", 0L) != 0;
}

long aqConf::aqReadVors(wxString& out)
{
    out = config->Read("prefix", wxString());
    return static_cast<long>(out.length());
}

long aqConf::aqReadPath(wxString& out)
{
    out = config->Read("path", wxString());
    return static_cast<long>(out.length());
}

void aqConf::aqSetMaxr(long long value)
{
    config->Write("maxrow", static_cast<wxLongLong_t>(value));
}

void aqConf::aqSetLang(bool value)
{
    config->Write("eng", value);
}

void aqConf::aqWriteVors(const wxString& value)
{
    config->Write("prefix", value);
}

void aqConf::aqWritePath(const wxString& value)
{
    config->Write("path", value);
    // The path is the one setting written while the program runs; make it
    // reach the disk now rather than only when the store is closed at exit.
    config->Flush();
}

bool aqConf::aqReadWindow(wxRect& rect, bool& maximized)
{
    long x, y, w, h;
    if (!config->Read("winx", &x) || !config->Read("winy", &y) || !config->Read("winw", &w) ||
        !config->Read("winh", &h) || w <= 0 || h <= 0 || w > 100000 || h > 100000 ||
        x < -100000 || x > 100000 || y < -100000 || y > 100000)
        return false;
    rect = wxRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                  static_cast<int>(h));
    maximized = config->Read("winmax", 0L) != 0;
    return true;
}

void aqConf::aqWriteWindow(const wxRect& rect, bool maximized)
{
    config->Write("winx", static_cast<long>(rect.x));
    config->Write("winy", static_cast<long>(rect.y));
    config->Write("winw", static_cast<long>(rect.width));
    config->Write("winh", static_cast<long>(rect.height));
    config->Write("winmax", maximized);
}

int aqConf::aqReadSash()
{
    const long position = config->Read("winsash", 0L);
    return position > 0 && position < 100000 ? static_cast<int>(position) : 0;
}

void aqConf::aqWriteSash(int position)
{
    config->Write("winsash", static_cast<long>(position));
}

long aqConf::aqGetPrint(const wxString& name, long def)
{
    return config->Read("print" + name, def);
}

wxString aqConf::aqReadPrint(const wxString& name)
{
    return config->Read("print" + name, wxString());
}

void aqConf::aqSetPrint(const wxString& name, long value)
{
    config->Write("print" + name, value);
}

void aqConf::aqWritePrint(const wxString& name, const wxString& value)
{
    config->Write("print" + name, value);
}

wxString aqConf::aqReadImport(const wxString& key)
{
    return config->Read("import" + key, wxString());
}

void aqConf::aqWriteImport(const wxString& key, const wxString& value)
{
    config->Write("import" + key, value);
}

wxString aqConf::aqReadDav(const wxString& key)
{
    return config->Read(key, wxString());
}

void aqConf::aqWriteDav(const wxString& key, const wxString& value)
{
    config->Write(key, value);
    config->Flush();
}
