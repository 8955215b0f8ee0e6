// Replacing a file on disk: the backup, the file's mode, owner and links,
// folders where no file can be created, and temporary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <wx/dir.h>

#include "data/aqSafeFile.h"
#include "tests/support/rzTest.h"

// Every umask() call in this program, the library under test included,
// lands here: the mask is a process-wide setting that a save must only read.
namespace
{
int umaskCalls = 0;

mode_t setMask(mode_t mask)
{
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

mode_t currentMask()
{
    const mode_t mask = setMask(0);
    setMask(mask);
    return mask;
}
} // namespace

extern "C" mode_t umask(mode_t mask) noexcept
{
    ++umaskCalls;
    return setMask(mask);
}

namespace
{
struct stat statOf(const wxString& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::stat(path.fn_str(), &st)) << path.utf8_string();
    return st;
}

// Writes fail once a file grows past `bytes` (with the signal that would
// end the process ignored), until the object goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        lim.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
    }
    bool ok = false;

private:
    struct rlimit old;
    void (*handler)(int);
};

// While it lives, `folder` refuses new files through its permissions while
// the files named in `files` may still be written. The superuser, whom
// permissions do not stop, gives up that power on this thread meanwhile.
// `why` says what is missing when the system cannot arrange that.
class RefusingFolder
{
public:
    RefusingFolder(const wxString& folder, const std::vector<wxString>& files) : folder(folder)
    {
        ::chmod(folder.fn_str(), 0555);
        if (::syscall(SYS_capget, &header, saved) == 0)
        {
            __user_cap_data_struct less[2] = {saved[0], saved[1]};
            less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                                   (1u << CAP_FOWNER));
            if (::syscall(SYS_capset, &header, less) != 0)
            {
                why = "cannot give up the power to override permissions";
                return;
            }
            dropped = true;
        }
        const wxString probe = folder + "/probe";
        const int fd = ::open(probe.fn_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
        {
            ::close(fd);
            ::unlink(probe.fn_str());
            why = "the folder still takes new files";
            return;
        }
        for (const wxString& f : files)
        {
            const int w = ::open(f.fn_str(), O_WRONLY);
            if (w < 0)
            {
                why = "a file of the folder cannot be written";
                return;
            }
            ::close(w);
        }
    }
    ~RefusingFolder()
    {
        if (dropped)
        {
            EXPECT_EQ(0, ::syscall(SYS_capset, &header, saved));
        }
        ::chmod(folder.fn_str(), 0755);
    }

    std::string why;

private:
    wxString folder;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool dropped = false;
};

class SafeFileTest : public RzTest
{
protected:
    SafeFileTest() : savedMask(currentMask()) {}
    ~SafeFileTest() override { setMask(savedMask); }

    bool replace(const wxString& path, const std::string& bytes, const wxString& backup)
    {
        return aqReplaceFile(path, bytes, backup, "FEHLER " + path);
    }

    // Every name in `folder`, hidden ones included, sorted.
    static std::vector<wxString> namesIn(const wxString& folder)
    {
        std::vector<wxString> out;
        wxDir d(folder);
        wxString name;
        for (bool more = d.GetFirst(&name); more; more = d.GetNext(&name))
            out.push_back(name);
        std::sort(out.begin(), out.end());
        return out;
    }

    mode_t savedMask;
};
} // namespace

TEST_F(SafeFileTest, NewFileTakesTheMaskWhichStaysAsItWas)
{
    for (mode_t mask : {022, 027, 077, 002, 0})
    {
        SCOPED_TRACE(mask);
        setMask(mask);
        EXPECT_EQ(static_cast<int>(mask), aqReadUmask());
        const wxString path = dir.file(wxString::Format("neu%o.csv", mask));
        umaskCalls = 0;
        ASSERT_TRUE(replace(path, "neu", path + ".bak"));
        EXPECT_EQ(0, umaskCalls) << "the save changed the process's file-creation mask";
        EXPECT_EQ(mask, currentMask());
        EXPECT_EQ(0666u & ~mask, statOf(path).st_mode & 07777);
        EXPECT_EQ("neu", readBytes(path));
        EXPECT_FALSE(wxFileExists(path + ".bak"));   // nothing to back up
    }
    EXPECT_TRUE(log->errors.empty());
}

// The replaced file and its backup keep the mode of the file that was there,
// whatever the mask says, and its owner and group where the user may set them.
TEST_F(SafeFileTest, ReplacedFileKeepsModeAndOwner)
{
    setMask(022);
    const bool root = ::geteuid() == 0;
    for (mode_t mode : {0600, 0640, 0444, 0664, 02640})
    {
        SCOPED_TRACE(mode);
        const wxString path = writeFile("adr.csv", "alt");
        ASSERT_EQ(0, ::chmod(path.fn_str(), mode));
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (root)
        {
            uid = 4321;
            gid = 4322;
            ASSERT_EQ(0, ::chown(path.fn_str(), uid, gid));
            ASSERT_EQ(0, ::chmod(path.fn_str(), mode));
        }
        ASSERT_TRUE(replace(path, "neu", path + ".bak"));
        EXPECT_EQ("neu", readBytes(path));
        EXPECT_EQ("alt", readBytes(path + ".bak"));
        for (const wxString& p : {path, path + ".bak"})
        {
            const struct stat st = statOf(p);
            EXPECT_EQ(mode, st.st_mode & 07777) << p.utf8_string();
            EXPECT_EQ(uid, st.st_uid) << p.utf8_string();
            EXPECT_EQ(gid, st.st_gid) << p.utf8_string();
        }
        ::unlink(path.fn_str());
        ::unlink((path + ".bak").fn_str());
    }
    EXPECT_TRUE(log->errors.empty());
}

// A backup that cannot be written whole leaves the older backup, the file
// and the folder as they were, and stops the save.
TEST_F(SafeFileTest, FailedBackupKeepsTheOlderOne)
{
    const std::string old(64 * 1024, 'a');
    struct Case
    {
        const char* what;
        rlim_t limit;           // 0: none
        const char* backup;     // relative to the test folder
    };
    const Case cases[] = {
        {"the copy stops part-way", 4096, "adr.csv.bak"},
        {"the backup's folder is gone", 0, "weg/adr.csv.bak"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const wxString path = writeFile("adr.csv", old);
        const wxString olderBackup = writeFile("adr.csv.bak", "older backup");
        const wxString backup = dir.file(c.backup);
        log->errors.clear();
        bool ok = true;
        if (c.limit)
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.ok);
            ok = replace(path, "neu", backup);
        }
        else
            ok = replace(path, "neu", backup);
        EXPECT_FALSE(ok);
        EXPECT_EQ(old, readBytes(path));
        EXPECT_EQ("older backup", readBytes(olderBackup));
        EXPECT_EQ((std::vector<wxString>{"adr.csv", "adr.csv.bak"}), namesIn(dir.path()));
        ASSERT_EQ(2u, log->errors.size());
        EXPECT_NE(wxString::npos, log->errors[0].find("Sicherungskopie")) << log->errors[0];
        EXPECT_NE(wxString::npos, log->errors[0].find(backup)) << log->errors[0];
        EXPECT_EQ("FEHLER " + path, log->errors[1]);
    }
}

// Another name of the same file still names the new content afterwards.
TEST_F(SafeFileTest, HardLinkedFileStaysOneFile)
{
    for (bool withBackup : {true, false})
    {
        SCOPED_TRACE(withBackup);
        const wxString path = writeFile("adr.csv", "alt");
        const wxString other = dir.file("verweis.csv");
        ASSERT_EQ(0, ::link(path.fn_str(), other.fn_str()));
        const ino_t inode = statOf(path).st_ino;

        ASSERT_TRUE(replace(path, "neu und l\xC3\xA4nger", withBackup ? path + ".bak" : wxString()));
        EXPECT_EQ(inode, statOf(path).st_ino);
        EXPECT_EQ(2u, statOf(path).st_nlink);
        EXPECT_EQ("neu und l\xC3\xA4nger", readBytes(other));
        // Shorter than before: nothing of the old end is left.
        ASSERT_TRUE(replace(other, "k", wxString()));
        EXPECT_EQ("k", readBytes(path));
        if (withBackup)
            EXPECT_EQ("alt", readBytes(path + ".bak"));
        else
            EXPECT_FALSE(wxFileExists(path + ".bak"));
        for (const wxString& p : {path, other, path + ".bak"})
            ::unlink(p.fn_str());
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
    EXPECT_TRUE(log->errors.empty());
}

// A file the user may write in a folder where they may not create files is
// written in place, once its backup is safe.
TEST_F(SafeFileTest, FolderWithoutNewFilesIsWrittenInPlace)
{
    const wxString folder = dir.file("fest");
    ASSERT_TRUE(wxMkdir(folder));
    const wxString path = folder + "/adr.csv";
    const wxString backup = path + ".bak";
    const wxString plain = folder + "/ohne.csv";   // no backup there yet
    const std::string old(8 * 1024, 'a');
    for (const char* name : {"fest/adr.csv", "fest/adr.csv.bak", "fest/ohne.csv"})
        writeFile(name, old);
    const ino_t inode = statOf(path).st_ino;

    bool written = false, noBackup = true, stopped = true;
    std::string afterWrite, backupAfterWrite;
    {
        RefusingFolder refusing(folder, {path, backup, plain});
        if (!refusing.why.empty())
            GTEST_SKIP() << refusing.why;
        written = replace(path, "neu", backup);
        afterWrite = readBytes(path);
        backupAfterWrite = readBytes(backup);
        // Without a backup the file is not touched.
        noBackup = replace(plain, "neu", plain + ".bak");
        // A write that stops part-way is reported; the backup holds the text
        // before it.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok);
        stopped = replace(path, std::string(16 * 1024, 'b'), backup);
    }
    EXPECT_TRUE(written);
    EXPECT_EQ("neu", afterWrite);
    EXPECT_EQ(old, backupAfterWrite);
    EXPECT_EQ(inode, statOf(path).st_ino);
    EXPECT_FALSE(noBackup);
    EXPECT_EQ(old, readBytes(plain));
    EXPECT_FALSE(stopped);
    EXPECT_EQ("neu", readBytes(backup));
    EXPECT_EQ((std::vector<wxString>{"adr.csv", "adr.csv.bak", "ohne.csv"}), namesIn(folder));

    ASSERT_EQ(4u, log->errors.size());
    EXPECT_NE(wxString::npos, log->errors[0].find("Sicherungskopie")) << log->errors[0];
    EXPECT_EQ("FEHLER " + plain, log->errors[1]);
    EXPECT_NE(wxString::npos, log->errors[2].find("vorige Fassung")) << log->errors[2];
    EXPECT_NE(wxString::npos, log->errors[2].find(backup)) << log->errors[2];
    EXPECT_EQ("FEHLER " + path, log->errors[3]);
}

// Temporary files are hidden, carry one pattern, and ones that an earlier
// run left behind go with the next successful save; nothing else does.
TEST_F(SafeFileTest, StaleTemporaryFilesAreRemoved)
{
    const wxString path = writeFile("adr.csv", "alt");
    const std::vector<wxString> stale = {".adr.csv.rz-tmp-Ab12Cd", ".adr.csv.bak.rz-tmp-zz99ZZ"};
    const std::vector<wxString> kept = {
        ".adr.csv.rz-tmp-Ab12Cde",   // not the pattern
        ".adr.csv.rz-tmp-Ab.2Cd",
        ".andere.csv.rz-tmp-Ab12Cd", // another file's
        "adr.csv.rz-tmp-Ab12Cd",     // not hidden
        "adr.csv.rz-tmp",
    };
    for (const wxString& n : stale)
        writeFile(n, "ARN0000000001;;halb");
    for (const wxString& n : kept)
        writeFile(n, "x");
    ASSERT_TRUE(wxMkdir(dir.file(".adr.csv.rz-tmp-Ordner")));
    if (::geteuid() == 0)
    {
        // Someone else's file of the same pattern is not this program's.
        const wxString foreign = writeFile(".adr.csv.rz-tmp-FREMD1", "x");
        ASSERT_EQ(0, ::chown(foreign.fn_str(), 4321, 4321));
    }

    ASSERT_TRUE(replace(path, "neu", path + ".bak"));
    std::vector<wxString> want = kept;
    want.push_back("adr.csv");
    want.push_back("adr.csv.bak");
    want.push_back(".adr.csv.rz-tmp-Ordner");
    if (::geteuid() == 0)
        want.push_back(".adr.csv.rz-tmp-FREMD1");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, namesIn(dir.path()));
    EXPECT_EQ("neu", readBytes(path));
    EXPECT_TRUE(log->errors.empty());
}

// A name as long as the folder allows still gets a temporary file (its name
// cut to fit) and is replaced in one step.
TEST_F(SafeFileTest, LongNameIsReplacedInOneStep)
{
    wxString name;
    while (name.utf8_str().length() < 240)
        name += L"\u00e4";
    name += ".csv";
    const wxString path = writeFile(name, "alt");
    const ino_t inode = statOf(path).st_ino;
    ASSERT_TRUE(replace(path, "neu", path + ".bak"));
    EXPECT_NE(inode, statOf(path).st_ino);
    EXPECT_EQ("neu", readBytes(path));
    EXPECT_EQ("alt", readBytes(path + ".bak"));
    EXPECT_EQ((std::vector<wxString>{name, name + ".bak"}), namesIn(dir.path()));
    EXPECT_TRUE(log->errors.empty());
}

// With no backup asked for, nothing but the file itself is written.
TEST_F(SafeFileTest, NoBackupWhenNoneIsAsked)
{
    const wxString path = writeFile(".wiederherstellen", "alt");
    ASSERT_TRUE(replace(path, "neu", wxString()));
    EXPECT_EQ("neu", readBytes(path));
    const wxString fresh = dir.file("frisch.csv");
    ASSERT_TRUE(replace(fresh, "eins", wxString()));
    EXPECT_EQ("eins", readBytes(fresh));
    EXPECT_EQ((std::vector<wxString>{".wiederherstellen", "frisch.csv"}), namesIn(dir.path()));
    EXPECT_TRUE(log->errors.empty());
}

// Two threads replace files beside each other at the same time (the
// recovery copy and the sync's state file): each write lands whole, and no
// temporary file is left. (A shared generator of temporary names shows as a
// data race under a thread sanitizer.)
TEST_F(SafeFileTest, TwoThreadsReplaceAtOnce)
{
    const wxString a = writeFile("a.csv", "alt"), b = writeFile("b.rz-sync", "alt");
    auto hammer = [](const wxString& path, const char* tag, bool* ok) {
        for (int i = 0; i < 300 && *ok; ++i)
            *ok = aqReplaceFile(path, tag + std::to_string(i), wxString(), L"fehlgeschlagen");
    };
    bool okA = true, okB = true;
    std::thread first(hammer, a, "a", &okA), second(hammer, b, "b", &okB);
    first.join();
    second.join();
    EXPECT_TRUE(okA && okB);
    EXPECT_EQ("a299", readBytes(a));
    EXPECT_EQ("b299", readBytes(b));
    EXPECT_EQ((std::vector<wxString>{"a.csv", "b.rz-sync"}), namesIn(dir.path()));
}
