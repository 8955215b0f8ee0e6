#include "data/aqSafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace
{
bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `bytes` to a new file beside `target`; returns its path, or an
// empty text when anything failed (the file is then gone again).
wxString writeTemp(const wxString& target, const std::string& bytes, mode_t mode)
{
    std::string templ = std::string(target.fn_str()) + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        return wxString();

    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
    {
        ::unlink(buf.data());
        return wxString();
    }
    return wxString(buf.data(), *wxConvFileName);
}

void syncFolder(const wxString& path)
{
    const int fd = ::open(wxFileName(path).GetPath().fn_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool aqAppendUtf8(std::string& out, const wxString& text)
{
    if (text.empty())
        return true;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    if (utf8.length() == 0)
        return false;
    out.append(utf8.data(), utf8.length());
    return true;
}

bool aqReplaceFile(const wxString& target, const std::string& bytes, const wxString& backup,
                   const wxString& failMessage)
{
    wxString real = target;
    if (char* resolved = ::realpath(target.fn_str(), nullptr))
    {
        real = wxString(resolved, *wxConvFileName);
        std::free(resolved);
    }
    struct stat st;
    const bool exists = ::stat(real.fn_str(), &st) == 0;
    mode_t mode;
    if (exists)
        mode = st.st_mode & 07777;
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    if (exists && S_ISDIR(st.st_mode))
    {
        wxLogError("%s", failMessage);
        return false;
    }
    const wxString tmp = writeTemp(real, bytes, mode);
    if (tmp.empty())
    {
        wxLogError("%s", failMessage);
        return false;
    }
    if (exists && !backup.empty() && !wxCopyFile(real, backup, true))
    {
        ::unlink(tmp.fn_str());
        wxLogError(L"Die Sicherungskopie \"%s\" konnte nicht angelegt werden.", backup);
        wxLogError("%s", failMessage);
        return false;
    }
    if (::rename(tmp.fn_str(), real.fn_str()) != 0)
    {
        ::unlink(tmp.fn_str());
        wxLogError("%s", failMessage);
        return false;
    }
    syncFolder(real);
    return true;
}
