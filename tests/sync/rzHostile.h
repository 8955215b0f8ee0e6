// The tests' scripted server for the connection itself
// (tests/sync/rz_hostile.py) as a child process: a Digest login in front of
// the tests' Radicale, and the answers of a hostile server. Also the
// certificates those tests need, made by openssl in a folder of the test.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "sync/aqHttp.h"
#include "tests/sync/rzSyncServer.h"

namespace rzsync
{
// rz_hostile.py as a child, in front of the Radicale on `upstream`; with a
// certificate and its key it also answers over HTTPS on `tls`. Lives while
// its standard input is open.
class Hostile
{
public:
    bool start(const std::string& folder, int upstream, const std::string& cert = "",
               const std::string& key = "")
    {
        std::vector<std::string> args{kPython, kTools + "/rz_hostile.py", folder, std::to_string(upstream)};
        if (!cert.empty())
            args.insert(args.end(), {cert, key});
        // The ports, printed once every one of them listens.
        std::string line;
        if (!child.start(args, line))
            return false;
        std::istringstream(line) >> port >> other >> tls;
        return port > 0 && other > 0 && (cert.empty() || tls > 0);
    }
    void stop() { child.stop(); }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string tlsUrl(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(tls) + path;
    }
    // The Authorization headers that reached the other port or /seen/.
    std::string seen() const
    {
        aqHttp h;
        return h.request("GET", url("/__seen__"), {}, "").body;
    }

    int port = 0, other = 0, tls = 0;

private:
    Child child;
};

// Certificates in `folder`: a CA of the test ("ca.pem"), and a certificate
// `name` ("NAME.pem", "NAME.key") for the subject alternative names `san`
// ("DNS:nas.example"), signed by that CA or, with `selfSigned`, by itself.
// Returns the certificate's SHA-256 fingerprint as aqFingerprintText writes
// it, empty when openssl failed.
inline std::string makeCertificate(const std::string& folder, const std::string& name, const std::string& san,
                                   bool selfSigned)
{
    const std::string ca = folder + "/ca.pem", caKey = folder + "/ca.key";
    const std::string cert = folder + "/" + name + ".pem", key = folder + "/" + name + ".key";
    int rc = 0;
    if (!selfSigned && access(ca.c_str(), R_OK) != 0)
    {
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=rz-test-ca -keyout " + caKey +
                " -out " + ca + " 2>/dev/null",
            &rc);
        if (rc != 0)
            return "";
    }
    if (selfSigned)
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -addext subjectAltName=" +
                san + " -keyout " + key + " -out " + cert + " 2>/dev/null",
            &rc);
    else
        run("openssl req -new -newkey rsa:2048 -nodes -subj /CN=" + name + " -addext subjectAltName=" + san +
                " -keyout " + key + " -out " + folder + "/" + name + ".csr 2>/dev/null && openssl x509 -req -days 2 -in " +
                folder + "/" + name + ".csr -CA " + ca + " -CAkey " + caKey + " -CAcreateserial -copy_extensions copy -out " +
                cert + " 2>/dev/null",
            &rc);
    if (rc != 0)
        return "";
    std::string print = run("openssl x509 -noout -fingerprint -sha256 -in " + cert);
    print = print.substr(print.find('=') + 1);
    print.erase(print.find_last_not_of("\r\n") + 1);
    return print;
}

} // namespace rzsync
