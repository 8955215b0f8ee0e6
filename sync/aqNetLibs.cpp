// The curl.h of some versions defines curl_easy_setopt as a macro that
// checks its arguments' types; its address is taken here.
#define CURL_DISABLE_TYPECHECK
#include "sync/aqNetLibs.h"

#include <dlfcn.h>

namespace
{
// The names the libraries have on Debian 12 and later (their ABI versions).
const char kCurl[] = "libcurl.so.4";
const char kSsl[] = "libssl.so.3";
const char kCrypto[] = "libcrypto.so.3";
const char kSecret[] = "libsecret-1.so.0";

void* open(const char* name, std::string& missing)
{
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    return lib;
}

template <typename Fn>
bool find(void* lib, const char* libName, const char* name, Fn& fn, std::string& missing)
{
    fn = lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
    if (lib && !fn)
        missing += (missing.empty() ? "" : ", ") + std::string(libName) + ": " + name;
    return fn != nullptr;
}

aqNetLibs load()
{
    aqNetLibs l;
    // libcurl first: it brings the OpenSSL it was built with, which the
    // certificate check must use, and the next two opens find it loaded.
    void* curl = open(kCurl, l.missing);
    void* ssl = curl ? open(kSsl, l.missing) : nullptr;
    void* crypto = curl ? open(kCrypto, l.missing) : nullptr;
    void* secret = open(kSecret, l.missing);
    bool http = curl && ssl && crypto;
#define RZ_NET_FIND(lib, libName) [&](auto& fn, const char* name) { http = find(lib, libName, name, fn, l.missing) && http; }
    auto inCurl = RZ_NET_FIND(curl, kCurl);
    auto inCrypto = RZ_NET_FIND(crypto, kCrypto);
    auto inSsl = RZ_NET_FIND(ssl, kSsl);
#undef RZ_NET_FIND
#define RZ_NET_CALL_CURL(name) inCurl(l.name, #name);
#define RZ_NET_CALL_CRYPTO(name) inCrypto(l.name, #name);
#define RZ_NET_CALL_SSL(name) inSsl(l.name, #name);
    RZ_NET_CURL(RZ_NET_CALL_CURL)
    RZ_NET_CRYPTO(RZ_NET_CALL_CRYPTO)
    RZ_NET_SSL(RZ_NET_CALL_SSL)
    l.http = http;
    bool secrets = secret != nullptr;
#define RZ_NET_CALL_SECRET(name) secrets = find(secret, kSecret, #name, l.name, l.missing) && secrets;
    RZ_NET_SECRET(RZ_NET_CALL_SECRET)
    l.secrets = secrets;
    return l;
}
} // namespace

const aqNetLibs& aqNet()
{
    static const aqNetLibs libs = load();
    return libs;
}
