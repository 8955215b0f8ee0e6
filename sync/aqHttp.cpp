/*
 * Sends HTTP requests through one reused libcurl handle and reports each as a status or an
 * aqHttpError. request() screens the URL before anything is sent, sets the handle's options, runs
 * the transfer and then sorts a failure by what the callbacks left in the members. Those callbacks
 * fill the response through `current`, stop transfers that are cancelled, too slow or too long,
 * and check the certificate against host, pin and trusted store. The setters leave state for the
 * next request. Because the callbacks share that state, one object serves one request at a time.
 */
#include "sync/aqHttp.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "sync/aqSecret.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "sync/aqNetCalls.h"

namespace
{
std::string lower(std::string s)
{
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const char* b, const char* e)
{
    // Works on a range that need not end in NUL, as header data from libcurl does not. For blanks
    // alone both ends meet and the result is empty.
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return std::string(b, e);
}

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
} // namespace

aqUrl aqUrl::parse(const std::string& url)
{
    // The early returns leave ok false, though some fields may already be filled; check ok before
    // using them.
    aqUrl u;
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return u;
    u.scheme = lower(url.substr(0, colon));
    if (u.scheme != "http" && u.scheme != "https")
        return u;
    const size_t start = colon + 3;
    size_t slash = url.find_first_of("/?#", start);
    if (slash == std::string::npos)
        slash = url.size();
    std::string authority = url.substr(start, slash - start);
    // The last '@' ends the user part, so "a@b@host" leaves "host". request() refuses such a URL
    // by the userInfo flag.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
    {
        u.userInfo = true;
        authority = authority.substr(at + 1);
    }
    if (authority.empty())
        return u;
    u.hostPort = authority;
    if (authority[0] == '[')
    {
        // An IPv6 address has colons of its own, so the brackets mark where it ends: "[::1]:8443"
        // gives the host "::1".
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return u;
        u.host = authority.substr(1, close - 1);
    }
    else
        u.host = authority.substr(0, authority.find(':'));
    u.host = lower(u.host);
    u.path = slash < url.size() && url[slash] == '/' ? url.substr(slash) : "/" + url.substr(slash);
    const size_t frag = u.path.find('#');
    if (frag != std::string::npos)
        u.path.erase(frag);
    u.ok = !u.host.empty();
    return u;
}

std::string aqUrl::hostAndPort() const
{
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const size_t close = hostPort.rfind(']');
    const size_t colon = hostPort.rfind(':');
    // A colon starts a port only behind the closing bracket and with something after it. "[::1]"
    // and "h:" therefore get the scheme's default, while "h:8443" keeps 8443.
    const bool port = colon != std::string::npos && (close == std::string::npos || colon > close) &&
                      colon + 1 < hostPort.size();
    return h + ":" + (port ? hostPort.substr(colon + 1) : scheme == "https" ? "443" : "80");
}

std::string aqUrl::resolve(const std::string& href) const
{
    if (href.find("://") != std::string::npos)
        return href;
    if (!href.empty() && href[0] == '/')
        return origin() + href;
    // Keeps the path up to its last slash: "x.vcf" against "/dav/a/list" becomes "/dav/a/x.vcf".
    std::string base = path.substr(0, path.rfind('/') + 1);
    return origin() + base + href;
}

bool aqIsLoopback(const std::string& host)
{
    const std::string h = lower(host);
    if (h == "localhost" || h == "localhost.")
        return true;
    // Addresses only: a name such as "127.0.0.1.example.org" or
    // "localhost.example.org" may lead to any host.
    unsigned char v4[4];
    if (inet_pton(AF_INET, h.c_str(), v4) == 1)
        return v4[0] == 127;
    in6_addr v6;
    return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string aqFingerprintText(const unsigned char* digest, size_t len)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < len; ++i)
    {
        // The separator goes before every pair but the first: the bytes 10 and 255 give "0A:FF".
        if (i)
            s += ':';
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

aqPins aqPinsRead(const std::string& text)
{
    aqPins pins;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = trimmed(text.data() + start, text.data() + end);
        const size_t blank = entry.find(' ');
        // The colon must stand before the blank, in the host part; the fingerprint has colons too.
        // Without any colon find() gives npos, the largest value, and the entry is skipped.
        if (blank != std::string::npos && entry.find(':') < blank)
        {
            const std::string print = trimmed(entry.data() + blank, entry.data() + entry.size());
            if (!print.empty() && print.find(' ') == std::string::npos)
                pins[lower(entry.substr(0, blank))] = print;
        }
        // Moves past the ';'. After the last entry start is size + 1, which ends the loop.
        start = end + 1;
    }
    return pins;
}

std::string aqPinsText(const aqPins& pins)
{
    std::string text;
    for (const auto& p : pins)
        text += (text.empty() ? "" : ";") + p.first + " " + p.second;
    return text;
}

aqHttp::aqHttp()
{
    // curl stays null here, and request() then answers aqHttpNoLibrary.
    if (!aqNet().http)
        return;
    // Set up once, by the first object that gets here, before its handle is made; the cleanup runs
    // at program exit.
    static CurlGlobal global;
    curl = curl_easy_init();
}

aqHttp::~aqHttp()
{
    if (curl)
        curl_easy_cleanup(static_cast<CURL*>(curl));
    aqSecretWipe(password);
}

void aqHttp::setLogin(const std::string& u, const std::string& p)
{
    // Taken before the password is stored, so the password is not held here without it.
    if (!p.empty() && !hold)
        hold.reset(new aqSecretHold);
    user = u;
    // Wiped before the assignment, which could otherwise free the old buffer with the old password
    // still in it.
    aqSecretWipe(password);
    password = p;
    loginOrigin.clear();
}

void aqHttp::setTimeouts(long connectSeconds, long stallSeconds)
{
    connectTimeout = connectSeconds;
    stallTimeout = stallSeconds;
    // Replaces an earlier setDeadline base, so call setDeadline after this method.
    deadlineBase = 4 * stallSeconds;
}

void aqHttp::setDeadline(long baseSeconds, long long bytesPerSecond)
{
    deadlineBase = baseSeconds;
    // At least 1, because onProgress divides by it.
    deadlineRate = std::max(1LL, bytesPerSecond);
}

void aqHttp::setPins(const std::string& text)
{
    pins = aqPinsRead(text);
}

void aqHttp::setPlainHosts(const std::set<std::string>& hosts)
{
    plainHosts.clear();
    // Lower case, as aqUrl::parse makes the host they are compared with.
    for (const std::string& h : hosts)
        plainHosts.insert(lower(h));
}

void aqHttp::setCancelFlag(const std::atomic<bool>* flag)
{
    cancel = flag;
}

void aqHttp::setExtraCaFile(const std::string& path)
{
    caFile = path;
}

size_t aqHttp::onBody(char* data, size_t size, size_t n, void* selfp)
{
    aqHttp* self = static_cast<aqHttp*>(selfp);
    std::string& body = self->current->body;
    // A server that keeps sending: cut off at the limit (0 ends the
    // transfer), before the memory is spent.
    if (size * n > aqHttpAnswerLimit - body.size())
    {
        // libcurl reports this merely as a failed write; the flag lets request() name the real
        // cause.
        self->tooBig = true;
        return 0;
    }
    // Grown by doubling, but never past the limit: the memory an answer
    // takes stays within it.
    if (body.size() + size * n > body.capacity())
        body.reserve(std::min(aqHttpAnswerLimit, std::max(2 * body.capacity(), body.size() + size * n)));
    body.append(data, size * n);
    return size * n;
}

size_t aqHttp::onHeader(char* data, size_t size, size_t n, void* selfp)
{
    aqHttp* self = static_cast<aqHttp*>(selfp);
    const size_t len = size * n;
    const char* end = data + len;
    if (len >= 5 && std::strncmp(data, "HTTP/", 5) == 0)
    {
        // A new header block (after "100 Continue" or an authentication round).
        self->current->etag.clear();
        self->current->location.clear();
        return len;
    }
    const char* colon = static_cast<const char*>(std::memchr(data, ':', len));
    // The blank line that ends the headers comes here too. Returning less than len would abort the
    // transfer.
    if (!colon)
        return len;
    const std::string name = lower(std::string(data, static_cast<size_t>(colon - data)));
    if (name == "etag")
        self->current->etag = trimmed(colon + 1, end);
    else if (name == "location")
        self->current->location = trimmed(colon + 1, end);
    return len;
}

int aqHttp::onProgress(void* selfPtr, long long, long long down, long long, long long up)
{
    aqHttp* self = static_cast<aqHttp*>(selfPtr);
    // Leaves stalled false, which is how request() tells a cancel from a timeout: both abort with
    // the same libcurl code.
    if (self->cancel && self->cancel->load())
        return 1;
    // A server that stops answering: no byte either way for stallTimeout
    // seconds. Counted here rather than by the library's speed limit, whose
    // average over the last seconds still holds the request's own upload
    // while the answer is awaited.
    const auto now = std::chrono::steady_clock::now();
    // A server that answers a byte now and then: the whole request has a
    // deadline, longer by what it carries (the answer counted up to the
    // limit an answer may have).
    const long long carried = self->sending + std::min(down, static_cast<long long>(aqHttpAnswerLimit));
    // With the defaults, 3,276,800 bytes carried at 32,768 a second add 100 seconds to the base of
    // 120, so the request may take 220.
    if (now - self->started >= std::chrono::seconds(self->deadlineBase + carried / self->deadlineRate))
    {
        self->stalled = true;
        return 1;
    }
    // movedBytes starts at -1, so the first call counts as movement even at zero bytes. Any change
    // counts, a fall too, as the counters can start over when a request is sent again.
    if (down + up != self->movedBytes)
    {
        self->movedBytes = down + up;
        self->lastMove = now;
        return 0;
    }
    if (now - self->lastMove >= std::chrono::seconds(self->stallTimeout))
    {
        self->stalled = true;
        return 1;
    }
    return 0;
}

namespace
{
// Lives on the stack of request(). The two pointers lead to members of the aqHttp, so that the
// verify callback can leave its findings there.
struct VerifyArg
{
    std::string pin;            // the fingerprint pinned for this host and port
    std::string host;
    std::string* fingerprint;
    std::string* names;
};

// The names a certificate is made out for: its DNS names and addresses, or
// its common name when it has none.
std::string certificateNames(X509* cert)
{
    std::string all;
    auto add = [&](const std::string& n) { all += (all.empty() ? "" : ", ") + n; };
    GENERAL_NAMES* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i)
    {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(alt, i);
        if (g->type == GEN_DNS)
            add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                            static_cast<size_t>(ASN1_STRING_length(g->d.dNSName))));
        else if (g->type == GEN_IPADD)
        {
            // The address is stored as raw bytes, 4 for IPv4 and 16 for IPv6; other lengths are
            // skipped.
            const int len = ASN1_STRING_length(g->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = "";
            if ((len == 4 || len == 16) &&
                inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(g->d.iPAddress), text, sizeof text))
                add(text);
        }
    }
    GENERAL_NAMES_free(alt);
    if (all.empty())
    {
        char cn[256] = "";
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
            add(cn);
    }
    // Must not be empty: request() recognises a wrong host by a non-empty names string.
    return all.empty() ? "?" : all;
}

int verifyCertificate(X509_STORE_CTX* store, void* argp)
{
    VerifyArg* arg = static_cast<VerifyArg*>(argp);
    // This function stands in for OpenSSL's own chain check: 1 accepts the certificate, 0 ends the
    // handshake.
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!leaf)
        return 0;
    // The host first: a certificate for another host is refused whoever
    // signed it and whatever is pinned, and offers nothing to pin.
    unsigned char v6[16];
    // Certificates list addresses apart from DNS names, so each needs its own check. The buffer
    // fits either kind, and its content is not used.
    const bool address = inet_pton(AF_INET, arg->host.c_str(), v6) == 1 || inet_pton(AF_INET6, arg->host.c_str(), v6) == 1;
    const bool named = address ? X509_check_ip_asc(leaf, arg->host.c_str(), 0) == 1
                               : X509_check_host(leaf, arg->host.c_str(), arg->host.size(), 0, nullptr) == 1;
    if (!named)
    {
        *arg->names = certificateNames(leaf);
        X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
        return 0;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const std::string print = X509_digest(leaf, EVP_sha256(), digest, &len) == 1 ? aqFingerprintText(digest, len) : "";
    // If no digest could be made, print is empty; without the first test it would equal the empty
    // pin of a host that has none.
    if (!print.empty() && print == arg->pin)
    {
        // A pinned certificate is accepted without the chain check below, so the result is set to
        // OK by hand for whoever reads it after the handshake.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    if (X509_verify_cert(store) == 1)
        return 1;
    *arg->fingerprint = print;
    return 0;
}
} // namespace

int aqHttp::onSslCtx(void*, void* sslctx, void* argp)
{
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), verifyCertificate, argp);
    return CURLE_OK;
}

aqHttpResponse aqHttp::request(const std::string& method, const std::string& url,
                               const std::vector<std::string>& headers, const std::string& body)
{
    aqHttpResponse r;
    const aqUrl u = aqUrl::parse(url);
    // These URL checks come before the test for the library, so their errors are reported even
    // when libcurl could not be loaded.
    if (!u.ok || u.userInfo)
    {
        r.error = aqHttpBadUrl;
        return r;
    }
    if (u.scheme == "http" && !aqIsLoopback(u.host) && !plainHosts.count(u.host))
    {
        plainHost = u.host;
        r.error = aqHttpPlainRefused;
        return r;
    }
    if (!curl)
    {
        r.error = aqHttpNoLibrary;
        r.detail = aqNet().missing;
        return r;
    }
    CURL* c = static_cast<CURL*>(curl);
    // Points to a local variable, so it is valid only during the transfer and is reset right after
    // it.
    current = &r;
    // A non-empty fingerprint or names string decides the error below, so leftovers of an earlier
    // request would give a wrong one.
    fingerprint.clear();
    names.clear();
    certHost = u.host;
    const std::string key = u.hostAndPort();
    const auto pin = pins.find(key);
    VerifyArg arg{pin == pins.end() ? std::string() : pin->second, u.host, &fingerprint, &names};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallTimeout);
    // A redirect comes back as an ordinary answer with its location, and the caller decides
    // whether to go there.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // An answer that announces more than the limit is refused at once.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(aqHttpAnswerLimit));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &aqHttp::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &aqHttp::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &aqHttp::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A resumed TLS session brings no certificate to check; without the cache a new connection
    // goes through verifyCertificate.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &aqHttp::onSslCtx);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &arg);
    if (!caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    // The login goes to one origin only: a server could otherwise send it
    // on (a redirect, an href) to another port or host of its choosing.
    const std::string origin = u.scheme + "://" + u.hostAndPort();
    if (loginOrigin.empty())
        loginOrigin = origin;
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!user.empty() && origin == loginOrigin)
    {
        // Basic or Digest, whichever the server asks for (Digest when it
        // offers both): a 401 first, then the request again with the login,
        // its body sent again from memory. Basic shows the password to
        // whoever reads the connection, so it goes only where a request may
        // go at all (see above): over HTTPS, to this computer, or to a host
        // the user confirmed plain HTTP for after being told that the
        // password goes readable over the network.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    else
    {
        // The handle keeps its options between requests, so a login set for an earlier one has to
        // be taken off.
        curl_easy_setopt(c, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(c, CURLOPT_PASSWORD, nullptr);
    }
    if (method == "GET")
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    else if (body.empty() && method != "PUT")
    {
        // Drops a body left over from an earlier request; the method's real name is then set over
        // GET. An empty PUT takes the other branch, so that it is sent with a body of length 0.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    else
    {
        // libcurl does not copy these bytes: body must stay unchanged until the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (method != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    else
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);

    // An empty value removes the header: libcurl could otherwise announce a larger body and wait
    // for "100 Continue" before sending it.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    movedBytes = -1;
    lastMove = started = std::chrono::steady_clock::now();
    sending = static_cast<long long>(body.size());
    stalled = false;
    tooBig = false;
    const CURLcode rc = curl_easy_perform(c);
    // The handle outlives both the list and arg, so it must let go of them before they are gone.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_slist_free_all(list);
    current = nullptr;

    if (rc == CURLE_OK)
    {
        // libcurl writes a long here, so an int must not be passed. A 404 or 500 also ends in this
        // branch, with error aqHttpOk.
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        r.status = static_cast<int>(status);
        if (!r.location.empty())
            r.location = u.resolve(r.location);
        return r;
    }
    r.detail = curl_easy_strerror(rc);
    r.body.clear();
    // The callbacks' own findings are tested before the general libcurl codes, which say only that
    // a callback or the handshake failed.
    if (tooBig || rc == CURLE_FILESIZE_EXCEEDED)
    {
        r.error = aqHttpTooBig;
        // clear() keeps the memory, here up to 64 MiB; the swap gives it back.
        std::string().swap(r.body);
    }
    else if (!names.empty())
        r.error = aqHttpWrongHost;
    else if (!fingerprint.empty() || rc == CURLE_PEER_FAILED_VERIFICATION)
    {
        r.error = aqHttpUntrusted;
        untrustedAt = key;
    }
    else if (rc == CURLE_OPERATION_TIMEDOUT || stalled)
        r.error = aqHttpTimeout;
    else if (rc == CURLE_ABORTED_BY_CALLBACK)
        r.error = aqHttpCancelled;
    else
        r.error = aqHttpUnreachable;
    return r;
}
