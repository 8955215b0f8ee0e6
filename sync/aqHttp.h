// The HTTP side of syncing with a contacts server: one libcurl handle that is
// reused for every request, so the connection to the server stays open.
// HTTPS is verified against the system's certificate store, and the
// certificate must be made out for the host of the URL; a certificate the
// system does not trust is refused and its SHA-256 fingerprint kept, so the
// user can accept (pin) that one certificate for that host and port, and
// only there. A certificate for another host is refused whatever is pinned.
// Plain HTTP goes only to a
// loopback address or to a host the user has confirmed. The password is
// handed to libcurl for the authentication header, never put in a URL, and
// sent to one origin only.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <vector>

class aqSecretHold;

// Why a request got no answer.
enum aqHttpError
{
    aqHttpOk = 0,
    aqHttpUnreachable,   // name not found, connection refused or cut
    aqHttpTimeout,       // no connection, no data, or no whole answer within the time allowed
    aqHttpUntrusted,     // the server's certificate is not trusted; see fingerprint
    aqHttpPlainRefused,  // plain HTTP to a host that was not confirmed
    aqHttpBadUrl,        // no http(s) URL, or a password in it
    aqHttpCancelled,     // the cancel flag was set
    aqHttpWrongHost,     // the certificate is made out for another host; see certificateNames
    aqHttpTooBig,        // the answer is longer than aqHttpAnswerLimit
    aqHttpNoLibrary,     // libcurl or OpenSSL could not be loaded; detail names it
};

struct aqHttpResponse
{
    aqHttpError error = aqHttpOk;
    int status = 0;          // the HTTP status when error is aqHttpOk
    std::string body;
    std::string etag;        // the ETag header, as sent (quotes included)
    std::string location;    // the Location header of a redirect, made absolute
    std::string detail;      // libcurl's text for a failure, for the log
};

// The longest answer taken, in bytes: 64 MiB. A listing of 100 000 cards
// takes some 30 MB, a multiget of the sync's batch of cards with large
// photos a few MB; an answer beyond it is cut off, so that an endless or
// huge answer cannot use up the memory.
const size_t aqHttpAnswerLimit = size_t(64) << 20;

// The parts of an http(s) URL; `ok` false when it is none.
struct aqUrl
{
    bool ok = false;
    std::string scheme;      // "http" or "https", lower case
    std::string host;        // without brackets for IPv6
    std::string hostPort;    // as it stands in the URL (with brackets and port)
    std::string path;        // from the first '/' on, "/" when there is none
    bool userInfo = false;   // the URL carries "user@" or "user:password@"

    static aqUrl parse(const std::string& url);
    // scheme://hostPort
    std::string origin() const { return scheme + "://" + hostPort; }
    // "host:port" with the port always written (443 or 80 when the URL has
    // none) and an IPv6 address in brackets: the key of a pinned certificate.
    std::string hostAndPort() const;
    // `href` (absolute URL, absolute path or relative path) taken against this URL.
    std::string resolve(const std::string& href) const;
};

// Whether `host` is a loopback address (127.0.0.0/8, ::1, localhost).
bool aqIsLoopback(const std::string& host);

// The SHA-256 fingerprint as the user sees it: upper-case hex pairs joined by ':'.
std::string aqFingerprintText(const unsigned char* digest, size_t len);

// The certificates the user accepted, by "host:port" (see aqUrl::hostAndPort),
// and their text in the settings: "host:port FINGERPRINT" pairs separated by
// ';'. Reading skips anything that is no such pair.
using aqPins = std::map<std::string, std::string>;
aqPins aqPinsRead(const std::string& text);
std::string aqPinsText(const aqPins& pins);

class aqHttp
{
public:
    aqHttp();
    ~aqHttp();
    aqHttp(const aqHttp&) = delete;
    aqHttp& operator=(const aqHttp&) = delete;

    // User and password for HTTP authentication, Basic or Digest as the
    // server asks; the password is cleared from memory when the object goes,
    // and the process is not dumpable while it is held. They go only to the scheme, host and port of the first
    // request after this call; requests elsewhere go without them.
    void setLogin(const std::string& user, const std::string& password);
    // The login goes to the origin of the next request, as after setLogin:
    // for a second try at another scheme after no server answered the first.
    void rebindLogin() { loginOrigin.clear(); }
    // Seconds to wait for a connection, and for any data while a transfer
    // runs (a server that stalls longer counts as timed out). The deadline
    // of a whole request follows: four times the stall time (see
    // setDeadline).
    void setTimeouts(long connectSeconds, long stallSeconds);
    // The longest a whole request may take, however its answer trickles
    // in: `baseSeconds`, and one second more for every `bytesPerSecond`
    // bytes it sends or receives. A request past it counts as timed out.
    void setDeadline(long baseSeconds, long long bytesPerSecond);
    // The certificates the user accepted (as aqPinsText writes them): such a
    // certificate is taken from its host and port although the system does
    // not trust it, as long as it is made out for that host.
    void setPins(const std::string& pins);
    void setPinnedFingerprint(const std::string& pins) { setPins(pins); }
    // Hosts to which plain HTTP was confirmed.
    void setPlainHosts(const std::set<std::string>& hosts);
    // A flag another thread may set to stop the request under way.
    void setCancelFlag(const std::atomic<bool>* flag);
    // An extra certificate file to trust besides the system's store (tests).
    void setExtraCaFile(const std::string& path);

    // Sends one request and waits for its answer. `headers` are whole header
    // lines ("Depth: 1"). Redirects are not followed (see location).
    aqHttpResponse request(const std::string& method, const std::string& url,
                           const std::vector<std::string>& headers, const std::string& body);

    // After aqHttpUntrusted: the SHA-256 fingerprint of the refused
    // certificate and the "host:port" it came from; after
    // aqHttpPlainRefused: the host that needs confirming; after
    // aqHttpWrongHost: the names the certificate is made out for (joined by
    // ", ") and the host of the URL.
    const std::string& untrustedFingerprint() const { return fingerprint; }
    const std::string& untrustedHostPort() const { return untrustedAt; }
    const std::string& refusedHost() const { return plainHost; }
    const std::string& certificateNames() const { return names; }
    const std::string& certificateHost() const { return certHost; }

private:
    static size_t onBody(char* data, size_t size, size_t n, void* self);
    static size_t onHeader(char* data, size_t size, size_t n, void* self);
    static int onProgress(void* self, long long, long long, long long, long long);
    static int onSslCtx(void* curl, void* sslctx, void* self);

    void* curl = nullptr;
    std::string user, password, caFile, fingerprint, untrustedAt, plainHost, names, certHost;
    aqPins pins;
    std::string loginOrigin;
    std::unique_ptr<aqSecretHold> hold;   // while a password is set
    std::set<std::string> plainHosts;
    const std::atomic<bool>* cancel = nullptr;
    long connectTimeout = 15, stallTimeout = 30;
    long deadlineBase = 120;
    long long deadlineRate = 32 * 1024;
    aqHttpResponse* current = nullptr;
    // The stall check of the request under way: bytes moved either way so
    // far, when they last moved, and whether it gave up waiting.
    long long movedBytes = -1;
    std::chrono::steady_clock::time_point lastMove, started;
    long long sending = 0;   // the body's bytes
    bool stalled = false;
    bool tooBig = false;
};
