#include "data/aqSafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace
{
const char tempMark[] = ".rz-tmp-";
const size_t tempRandomLen = 6;
const char tempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Puts the content of a file into an open descriptor, from its start.
using Fill = std::function<bool(int fd)>;

// What a written file takes over from the one it replaces.
struct Keep
{
    bool owner = false;          // uid and gid below are to be kept
    uid_t uid = 0;
    gid_t gid = 0;
    bool setMode = false;        // false: as created with 0666 under the mask
    mode_t mode = 0;
};

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.rz-tmp-": the name is cut (at a character boundary) where the
// whole temporary name would grow too long for the folder.
std::string tempPrefix(const std::string& path)
{
    std::string name = nameOf(path);
    long max = ::pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
    if (max <= 0)
        max = 255;
    const long room = max - 1 - static_cast<long>(sizeof tempMark - 1 + tempRandomLen);
    if (room > 0 && name.size() > static_cast<size_t>(room))
    {
        size_t cut = static_cast<size_t>(room);
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + tempMark;
}

bool isOwnTemp(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + tempRandomLen || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return entry.find_first_not_of(tempChars, prefix.size()) == std::string::npos;
}

// Creates a new, empty temporary file beside `path`; -1 (errno set) when
// none can be created.
int createTemp(const std::string& path, mode_t createMode, std::string& tmp)
{
    // One generator per thread: the recovery copy and the sync's state file
    // are written from different threads, and a generator is no object to
    // share between them.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof tempChars - 2);
    const std::string base = folderOf(path) + "/" + tempPrefix(path);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        tmp = base;
        for (size_t i = 0; i < tempRandomLen; ++i)
            tmp += tempChars[pick(random)];
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, data + done, size - done);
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

Fill bytesFill(const std::string& bytes)
{
    return [&bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); };
}

Fill copyFill(const std::string& source)
{
    return [source](int fd) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        char buf[65536];
        bool ok = true;
        for (;;)
        {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            if (!writeAll(fd, buf, static_cast<size_t>(n)))
            {
                ok = false;
                break;
            }
        }
        ::close(in);
        return ok;
    };
}

void keepOwnerAndMode(int fd, const Keep& keep, bool& ok)
{
    if (keep.owner)
    {
        struct stat now;
        if (::fstat(fd, &now) == 0 && (now.st_uid != keep.uid || now.st_gid != keep.gid))
        {
            // Only the superuser may give a file away; the group may still
            // be one of the user's own.
            if (::fchown(fd, keep.uid, keep.gid) != 0 && errno == EPERM)
                (void)::fchown(fd, static_cast<uid_t>(-1), keep.gid);
        }
    }
    // After the owner: changing it may drop set-id bits.
    if (keep.setMode && ::fchmod(fd, keep.mode) != 0)
        ok = false;
}

void syncFolder(const std::string& path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a complete temporary file beside `path`. `created` tells whether a
// temporary file could be made at all; `tmp` names it when the result is
// true (on failure it is gone again).
bool writeTemp(const std::string& path, const Fill& fill, const Keep& keep, bool& created,
               std::string& tmp)
{
    const int fd = createTemp(path, keep.setMode ? 0600 : 0666, tmp);
    created = fd >= 0;
    if (!created)
        return false;
    bool ok = true;
    keepOwnerAndMode(fd, keep, ok);
    ok = ok && fill(fd) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

bool renameOver(const std::string& tmp, const std::string& path)
{
    if (::rename(tmp.c_str(), path.c_str()) != 0)
    {
        ::unlink(tmp.c_str());
        return false;
    }
    syncFolder(path);
    return true;
}

// Overwrites the existing file `path` itself, so that it stays the same
// file (its links, owner and mode untouched), and cuts it to its new end.
bool writeInPlace(const std::string& path, const Fill& fill)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fill(fd);
    if (ok)
    {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        ok = end >= 0 && ::ftruncate(fd, end) == 0 && ::fsync(fd) == 0;
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Removes temporary files of `path` that an earlier run left behind.
void removeStaleTemps(const std::string& path)
{
    const std::string folder = folderOf(path);
    const std::string prefix = tempPrefix(path);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d))
    {
        const std::string entry = e->d_name;
        if (!isOwnTemp(entry, prefix))
            continue;
        const std::string full = folder + "/" + entry;
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(full.c_str());
    }
    ::closedir(d);
}

Keep keepOf(const struct stat& st)
{
    Keep keep;
    keep.owner = true;
    keep.uid = st.st_uid;
    keep.gid = st.st_gid;
    keep.setMode = true;
    keep.mode = st.st_mode & 07777;
    return keep;
}

// Copies the file `real` to `backup` so that a failure leaves an older
// backup as it was: through a temporary file, or in place over an existing
// backup when no file can be created in its folder.
bool writeBackup(const std::string& real, const struct stat& st, const std::string& backup)
{
    const Fill fill = copyFill(real);
    bool created = false;
    std::string tmp;
    if (writeTemp(backup, fill, keepOf(st), created, tmp))
        return renameOver(tmp, backup);
    if (created)
        return false;
    struct stat old;
    return ::stat(backup.c_str(), &old) == 0 && S_ISREG(old.st_mode) && writeInPlace(backup, fill);
}

std::string bytesOf(const wxString& path)
{
    const wxCharBuffer buf = path.fn_str();
    return buf.data() ? std::string(buf.data()) : std::string();
}
} // namespace

int aqReadUmask()
{
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return -1;
    int mask = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
    {
        if (std::strncmp(line, "Umask:", 6) != 0)
            continue;
        char* end = nullptr;
        const long v = std::strtol(line + 6, &end, 8);
        if (end != line + 6 && v >= 0 && v <= 0777)
            mask = static_cast<int>(v);
        break;
    }
    std::fclose(f);
    return mask;
}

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
    // A sync writes the address file in a thread of its own: one writer at
    // a time, or one writer's clean-up takes the other's temporary file.
    static std::mutex writing;
    const std::lock_guard<std::mutex> lock(writing);
    std::string real = bytesOf(target);
    if (char* resolved = ::realpath(real.c_str(), nullptr))
    {
        real = resolved;
        std::free(resolved);
    }
    struct stat st;
    const bool exists = ::stat(real.c_str(), &st) == 0;
    // Only a plain file is replaced; a folder, a device or a pipe is left alone.
    if (real.empty() || (exists && !S_ISREG(st.st_mode)))
    {
        wxLogError("%s", failMessage);
        return false;
    }

    Keep keep;
    if (exists)
        keep = keepOf(st);
    else if (const int mask = aqReadUmask(); mask >= 0)
    {
        keep.setMode = true;
        keep.mode = 0666 & ~static_cast<mode_t>(mask);
    }

    const Fill fill = bytesFill(bytes);
    // A rename would split a hard-linked file from its other names.
    bool inPlace = exists && st.st_nlink > 1;
    std::string tmp;
    if (!inPlace)
    {
        bool created = false;
        if (!writeTemp(real, fill, keep, created, tmp))
        {
            if (created || !exists)
            {
                wxLogError("%s", failMessage);
                return false;
            }
            // No file can be made beside it: the file itself is written.
            inPlace = true;
            tmp.clear();
        }
    }

    const std::string bak = bytesOf(backup);
    const bool backedUp = exists && !bak.empty();
    if (backedUp && !writeBackup(real, st, bak))
    {
        if (!tmp.empty())
            ::unlink(tmp.c_str());
        wxLogError(L"Die Sicherungskopie \"%s\" konnte nicht angelegt werden.", backup);
        wxLogError("%s", failMessage);
        return false;
    }

    if (inPlace ? !writeInPlace(real, fill) : !renameOver(tmp, real))
    {
        if (inPlace && backedUp)
            wxLogError(L"Die vorige Fassung ist in \"%s\" gesichert.", backup);
        wxLogError("%s", failMessage);
        return false;
    }
    removeStaleTemps(real);
    if (backedUp)
        removeStaleTemps(bak);
    return true;
}

wxString aqBesideFile(const wxString& addressFile, const wxString& suffix)
{
    const wxFileName fn(addressFile);
    return wxFileName(fn.GetPath(), "." + fn.GetFullName() + suffix).GetFullPath();
}

bool aqReadUtf8File(const wxString& path, wxString& text)
{
    if (!wxFileName::FileExists(path))
        return false;
    wxFile f;
    {
        wxLogNull quiet;
        if (!f.Open(path))
            return false;
    }
    return f.ReadAll(&text, wxConvUTF8);
}
