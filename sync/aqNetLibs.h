// libcurl, OpenSSL and libsecret, loaded when the sync first needs them.
// Linked directly, they and what they pull in (some thirty libraries, from
// Kerberos to LDAP) would be loaded at every start, also by a user who
// never sets a server. aqNet() loads them once, on first use, and hands out
// their functions; the files that call them include sync/aqNetCalls.h,
// which maps the names they use to these.
#pragma once

#include <string>

#include <curl/curl.h>
#include <libsecret/secret.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// Every function of the three libraries the program calls, by library.
#define RZ_NET_CURL(F)                                                                                          \
    F(curl_global_init) F(curl_global_cleanup) F(curl_easy_init) F(curl_easy_cleanup) F(curl_easy_setopt)    \
    F(curl_easy_perform) F(curl_easy_getinfo) F(curl_easy_strerror) F(curl_slist_append) F(curl_slist_free_all)
#define RZ_NET_CRYPTO(F)                                                                                        \
    F(ASN1_STRING_get0_data) F(ASN1_STRING_length) F(EVP_sha256) F(GENERAL_NAMES_free) F(OPENSSL_sk_num)     \
    F(OPENSSL_sk_value) F(X509_NAME_get_text_by_NID) F(X509_STORE_CTX_get0_cert) F(X509_STORE_CTX_set_error) \
    F(X509_check_host) F(X509_check_ip_asc) F(X509_digest) F(X509_get_ext_d2i) F(X509_get_subject_name)      \
    F(X509_verify_cert)
#define RZ_NET_SSL(F) F(SSL_CTX_set_cert_verify_callback)
#define RZ_NET_SECRET(F)                                                                                        \
    F(secret_password_store_sync) F(secret_password_lookup_nonpageable_sync) F(secret_password_free)

struct aqNetLibs
{
#define RZ_NET_MEMBER(name) decltype(&::name) name = nullptr;
    RZ_NET_CURL(RZ_NET_MEMBER)
    RZ_NET_CRYPTO(RZ_NET_MEMBER)
    RZ_NET_SSL(RZ_NET_MEMBER)
    RZ_NET_SECRET(RZ_NET_MEMBER)
#undef RZ_NET_MEMBER
    // HTTP (libcurl with OpenSSL) and the secret store, each whole or not at all.
    bool http = false;
    bool secrets = false;
    // What could not be loaded, for the log: a library's name, or
    // "library: function".
    std::string missing;
};

// Loads the libraries on the first call (thread-safe); later calls return
// the same.
const aqNetLibs& aqNet();
