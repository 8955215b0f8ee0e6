#include "data/aqRecover.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>

#include "data/aqSafeFile.h"

wxString aqRecoverPath(const wxString& addressFile)
{
    return aqBesideFile(addressFile, ".rz-recover");
}

bool aqRecoverWrite(const wxString& addressFile, const std::string& bytes)
{
    const wxString path = aqRecoverPath(addressFile);
    // The safe replace keeps the mode of the file it replaces; a first copy
    // is created empty with the address file's mode, so that addresses kept
    // private there are not readable by others here.
    bool created = false;
    struct stat st;
    if (::lstat(path.fn_str(), &st) != 0 && errno == ENOENT)
    {
        mode_t mode = 0666;
        struct stat ast;
        if (::stat(addressFile.fn_str(), &ast) == 0)
            mode = ast.st_mode & 0666;
        const int fd = ::open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            ::close(fd);
            created = true;
        }
    }
    wxLogNull quiet;
    const bool ok = aqReplaceFile(path, bytes, wxString(), wxString());
    if (!ok && created)
        ::unlink(path.fn_str());
    return ok;
}

bool aqRecoverRemove(const wxString& addressFile)
{
    return ::unlink(aqRecoverPath(addressFile).fn_str()) == 0 || errno == ENOENT;
}

wxDateTime aqRecoverPending(const wxString& addressFile)
{
    struct stat rst;
    if (addressFile.empty() || ::stat(aqRecoverPath(addressFile).fn_str(), &rst) != 0 ||
        !S_ISREG(rst.st_mode) || rst.st_size == 0)
        return wxDateTime();
    struct stat ast;
    if (::stat(addressFile.fn_str(), &ast) == 0)
    {
        // Equal times count as newer: two writes within one tick of the
        // file system's clock carry the same time, and asking once too
        // often loses nothing.
        const bool older = rst.st_mtim.tv_sec < ast.st_mtim.tv_sec ||
                           (rst.st_mtim.tv_sec == ast.st_mtim.tv_sec &&
                            rst.st_mtim.tv_nsec < ast.st_mtim.tv_nsec);
        if (older)
            return wxDateTime();
    }
    return wxDateTime(static_cast<time_t>(rst.st_mtim.tv_sec));
}
