#include "sync/aqHttp.h"

#include <cctype>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace
{
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const char* b, const char* e)
{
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

std::string aqUrl::resolve(const std::string& href) const
{
    if (href.find("://") != std::string::npos)
        return href;
    if (!href.empty() && href[0] == '/')
        return origin() + href;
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
        if (i)
            s += ':';
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

aqHttp::aqHttp()
{
    static CurlGlobal global;
    curl = curl_easy_init();
}

aqHttp::~aqHttp()
{
    curl_easy_cleanup(static_cast<CURL*>(curl));
}

void aqHttp::setLogin(const std::string& u, const std::string& p)
{
    user = u;
    password = p;
}

void aqHttp::setTimeouts(long connectSeconds, long stallSeconds)
{
    connectTimeout = connectSeconds;
    stallTimeout = stallSeconds;
}

void aqHttp::setPinnedFingerprint(const std::string& f)
{
    pinned = f;
}

void aqHttp::setPlainHosts(const std::set<std::string>& hosts)
{
    plainHosts.clear();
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

size_t aqHttp::onBody(char* data, size_t size, size_t n, void* self)
{
    static_cast<aqHttp*>(self)->current->body.append(data, size * n);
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
    if (self->cancel && self->cancel->load())
        return 1;
    // A server that stops answering: no byte either way for stallTimeout
    // seconds. Counted here rather than by the library's speed limit, whose
    // average over the last seconds still holds the request's own upload
    // while the answer is awaited.
    const auto now = std::chrono::steady_clock::now();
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
struct VerifyArg
{
    std::string pinned;
    std::string host;
    std::string* fingerprint;
};

int verifyCertificate(X509_STORE_CTX* store, void* argp)
{
    VerifyArg* arg = static_cast<VerifyArg*>(argp);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    std::string print;
    if (leaf)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (X509_digest(leaf, EVP_sha256(), digest, &len) == 1)
            print = aqFingerprintText(digest, len);
    }
    if (!arg->pinned.empty() && print == arg->pinned)
    {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    bool ok = X509_verify_cert(store) == 1;
    // With a pin set libcurl leaves the host to us (see request).
    if (ok && !arg->pinned.empty() && leaf)
    {
        ok = X509_check_host(leaf, arg->host.c_str(), arg->host.size(), 0, nullptr) == 1 ||
             X509_check_ip_asc(leaf, arg->host.c_str(), 0) == 1;
        if (!ok)
            X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    }
    if (!ok)
        *arg->fingerprint = print;
    return ok ? 1 : 0;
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
    CURL* c = static_cast<CURL*>(curl);
    current = &r;
    fingerprint.clear();
    VerifyArg arg{pinned, u.host, &fingerprint};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallTimeout);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &aqHttp::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &aqHttp::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &aqHttp::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, pinned.empty() ? 2L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &aqHttp::onSslCtx);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &arg);
    if (!caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    if (!user.empty())
    {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    if (method == "GET")
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    else if (body.empty() && method != "PUT")
    {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    else
    {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (method != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    else
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);

    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    movedBytes = -1;
    lastMove = std::chrono::steady_clock::now();
    stalled = false;
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_slist_free_all(list);
    current = nullptr;

    if (rc == CURLE_OK)
    {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        r.status = static_cast<int>(status);
        if (!r.location.empty())
            r.location = u.resolve(r.location);
        return r;
    }
    r.detail = curl_easy_strerror(rc);
    r.body.clear();
    if (!fingerprint.empty() || rc == CURLE_PEER_FAILED_VERIFICATION)
        r.error = aqHttpUntrusted;
    else if (rc == CURLE_OPERATION_TIMEDOUT || stalled)
        r.error = aqHttpTimeout;
    else if (rc == CURLE_ABORTED_BY_CALLBACK)
        r.error = aqHttpCancelled;
    else
        r.error = aqHttpUnreachable;
    return r;
}
