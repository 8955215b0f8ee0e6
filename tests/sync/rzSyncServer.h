// The Radicale of the sync tests as a child process (tests/sync/rz_server.py,
// which also runs the fault-injecting proxy), and small helpers around it.
// Needs RZ_PYTHON and RZ_SYNC_TOOLS defined by the build.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/dir.h>
#include <wx/filefn.h>

#include "data/aqVCard.h"
#include "sync/aqHttp.h"
#include "sync/aqSync.h"

namespace rzsync
{
const std::string kTools = RZ_SYNC_TOOLS;
const std::string kPython = RZ_PYTHON;

inline std::string makeTempDir()
{
    char tmpl[] = "/tmp/rz-sync-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Runs a shell command; its standard output, and its exit status in `rc`.
inline std::string run(const std::string& cmd, int* rc = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    if (rc)
        *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// The options of a sync of `user` (whose password the test servers know
// as "pw-" + user) with the address book `book`.
inline aqSyncOptions syncOptions(const std::string& book, const std::string& user = "alice", long stallTimeout = 10)
{
    aqSyncOptions o;
    o.url = book;
    o.user = user;
    o.password = "pw-" + user;
    o.stallTimeout = stallTimeout;
    return o;
}

// The folder of alice's address book `name` in the storage of a server
// started in `serverFolder`.
inline std::string bookFolder(const std::string& serverFolder, const std::string& name)
{
    return serverFolder + "/storage/collection-root/alice/" + name + "/";
}

// How many cards that address book holds.
inline size_t cardsIn(const std::string& serverFolder, const std::string& name)
{
    wxArrayString files;
    const wxString book = wxString::FromUTF8(bookFolder(serverFolder, name));
    if (wxDirExists(book))
        wxDir::GetAllFiles(book, &files, "*.vcf", wxDIR_FILES);
    return files.size();
}

// The program's card for `a`, with the UID `uid`.
inline std::string cardOf(const aqAddress& a, const std::string& uid)
{
    std::string card;
    aqVCardAppend(card, a);
    card.insert(card.find("VERSION:3.0\r\n") + 13, "UID:" + uid + "\r\n");
    return card;
}

// A tool of the tests (`args`: the program and its arguments) as a child
// process that lives while its standard input is open. start() returns the
// first line the tool prints, which it prints once it is ready.
class Child
{
public:
    bool start(std::vector<std::string> args, std::string& firstLine)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        pid = fork();
        if (pid == 0)
        {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        firstLine.clear();
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            firstLine += c;
        close(out[0]);
        return true;
    }
    void stop()
    {
        if (input >= 0)
            close(input);
        input = -1;
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Child() { stop(); }

private:
    pid_t pid = -1;
    int input = -1;
};

// rz_server.py as a child: Radicale and the proxy live while its standard
// input is open.
class Server
{
public:
    bool start(const std::string& folder, const std::vector<std::string>& extra = {},
               const std::string& script = "rz_server.py")
    {
        std::vector<std::string> args{kPython, kTools + "/" + script, folder};
        args.insert(args.end(), extra.begin(), extra.end());
        // The server prints its ports once Radicale answers (or "0 0").
        std::string line;
        if (!child.start(args, line))
            return false;
        std::istringstream(line) >> port >> proxy;
        return port > 0 && proxy > 0;
    }
    void stop() { child.stop(); }

    int port = 0, proxy = 0;

private:
    Child child;
};

// Radicale over HTTPS in a folder of its own, with a self-signed
// certificate that openssl makes for 127.0.0.1 and localhost, and alice's
// address book "tls" on it (`book`). `print` is the certificate's SHA-256
// fingerprint as openssl prints it ("AB:CD:..."). The folder goes with it.
class TlsServer
{
public:
    bool start()
    {
        folder = makeTempDir();
        cert = folder + "/cert.pem";
        key = folder + "/key.pem";
        int rc = 1;
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
            "subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " + key + " -out " + cert + " 2>/dev/null",
            &rc);
        if (rc != 0)
            return false;
        print = run("openssl x509 -noout -fingerprint -sha256 -in " + cert);
        print = print.substr(print.find('=') + 1);
        print.erase(print.find_last_not_of("\r\n") + 1);
        if (!server.start(folder, {cert, key}))
            return false;
        book = "https://127.0.0.1:" + std::to_string(server.port) + "/alice/tls/";
        aqHttp h;
        h.setExtraCaFile(cert);
        h.setLogin("alice", "pw-alice");
        const std::string mk = "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
                               "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype>"
                               "<D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>";
        return h.request("MKCOL", book, {"Content-Type: application/xml"}, mk).status == 201;
    }
    ~TlsServer()
    {
        server.stop();
        if (folder.rfind("/tmp/rz-sync-", 0) == 0)
            run("rm -rf '" + folder + "'");
    }

    std::string folder, cert, key, print, book;
    Server server;
};

// The scripted server of the sync tests (tests/sync/rz_scripted.py): one
// address book, `book`, whose answers `ctl` scripts.
class Scripted
{
public:
    bool start()
    {
        if (!server.start("-", {}, "rz_scripted.py"))
            return false;
        book = "http://127.0.0.1:" + std::to_string(server.port) + "/book/";
        return true;
    }
    // One command of rz_scripted.py ("put NAME" with `card`, "fail NAME
    // 500", "dump", ...); its answer, or "status N" when it failed.
    std::string ctl(const std::string& command, const std::string& card = std::string())
    {
        aqHttp h;
        const aqHttpResponse r = h.request("POST", "http://127.0.0.1:" + std::to_string(server.port) + "/__rz__",
                                           {"Content-Type: text/plain"}, command + "\n" + card);
        return r.status == 200 ? r.body : "status " + std::to_string(r.status);
    }

    Server server;
    std::string book;
};

} // namespace rzsync
