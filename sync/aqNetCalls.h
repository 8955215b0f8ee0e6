// Included last by the files that call libcurl, OpenSSL or libsecret: each
// name they use calls the function aqNet() loaded (see sync/aqNetLibs.h).
// Before the first such call the file checks aqNet().http or .secrets.
#pragma once

#include "sync/aqNetLibs.h"

#undef curl_easy_setopt
#undef curl_easy_getinfo
// The name after the dot stays as it is, because a macro is not expanded again inside its own
// replacement. sync/aqNetLibs.h must come before these lines: its decltype(&::name) members need
// the libraries' real declarations.
#define curl_global_init (aqNet().curl_global_init)
#define curl_global_cleanup (aqNet().curl_global_cleanup)
#define curl_easy_init (aqNet().curl_easy_init)
#define curl_easy_cleanup (aqNet().curl_easy_cleanup)
// A call through this pointer is variadic and has no type check by curl.h: a number for a long
// option must be passed as a long (1L, not 1).
#define curl_easy_setopt (aqNet().curl_easy_setopt)
#define curl_easy_perform (aqNet().curl_easy_perform)
#define curl_easy_getinfo (aqNet().curl_easy_getinfo)
#define curl_easy_strerror (aqNet().curl_easy_strerror)
#define curl_slist_append (aqNet().curl_slist_append)
#define curl_slist_free_all (aqNet().curl_slist_free_all)

#define ASN1_STRING_get0_data (aqNet().ASN1_STRING_get0_data)
#define ASN1_STRING_length (aqNet().ASN1_STRING_length)
#define EVP_sha256 (aqNet().EVP_sha256)
#define GENERAL_NAMES_free (aqNet().GENERAL_NAMES_free)
// The typed stack macros of OpenSSL 3, such as sk_GENERAL_NAME_num, expand to this and the next
// name where they are used, so they too reach the loaded functions.
#define OPENSSL_sk_num (aqNet().OPENSSL_sk_num)
#define OPENSSL_sk_value (aqNet().OPENSSL_sk_value)
#define X509_NAME_get_text_by_NID (aqNet().X509_NAME_get_text_by_NID)
#define X509_STORE_CTX_get0_cert (aqNet().X509_STORE_CTX_get0_cert)
#define X509_STORE_CTX_set_error (aqNet().X509_STORE_CTX_set_error)
#define X509_check_host (aqNet().X509_check_host)
#define X509_check_ip_asc (aqNet().X509_check_ip_asc)
#define X509_digest (aqNet().X509_digest)
#define X509_get_ext_d2i (aqNet().X509_get_ext_d2i)
#define X509_get_subject_name (aqNet().X509_get_subject_name)
#define X509_verify_cert (aqNet().X509_verify_cert)
#define SSL_CTX_set_cert_verify_callback (aqNet().SSL_CTX_set_cert_verify_callback)

// These depend on aqNet().secrets alone: load() opens libsecret apart from libcurl, so either flag
// can be true without the other.
#define secret_password_store_sync (aqNet().secret_password_store_sync)
#define secret_password_lookup_nonpageable_sync (aqNet().secret_password_lookup_nonpageable_sync)
#define secret_password_free (aqNet().secret_password_free)
