// The CardDAV requests of the sync (RFC 6352, RFC 6578, RFC 6764) over one
// aqHttp: finding the address books behind whatever the user typed, listing
// an address book (sync-collection with a token, or the ETags of all
// members), fetching cards, writing cards only when they are as expected
// (If-None-Match / If-Match), and deleting them.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "sync/aqDavXml.h"
#include "sync/aqHttp.h"

// Why a CardDAV step failed.
enum aqDavFail
{
    aqDavNone = 0,
    aqDavUnreachable,
    aqDavTimeout,
    aqDavUntrusted,      // detail: the certificate's SHA-256 fingerprint, host: its "host:port"
    aqDavPlain,          // detail: the host plain HTTP would go to
    aqDavBadUrl,
    aqDavCancelled,
    aqDavAuth,           // 401: wrong user or password
    aqDavForbidden,      // 403: no right to write (or to read)
    aqDavNoBook,         // no address book at or behind the URL
    aqDavServer,         // 5xx, or an answer that makes no sense; status kept
    aqDavWrongHost,      // detail: the names of the certificate, host: the host asked for
    aqDavTooBig,         // an answer longer than aqHttpAnswerLimit
    aqDavElsewhere,      // discovery leads to another server: detail its URL, host its host (and port)
    aqDavNoLibrary,      // a library the sync needs is not installed; detail names it
};

struct aqDavError
{
    aqDavError() = default;
    aqDavError(aqDavFail kind, int status, std::string detail)
        : kind(kind), status(status), detail(std::move(detail))
    {
    }

    aqDavFail kind = aqDavNone;
    int status = 0;
    std::string detail;
    std::string host;
    // The addresses tried, where an address without a scheme was tried
    // with HTTPS and then HTTP; aqDavFailText names them.
    std::vector<std::string> tried;
};

// The German reason for a failure, as it follows "Abgleich fehlgeschlagen: ".
wxString aqDavFailText(const aqDavError& e);

// One address book found by discovery.
struct aqDavBook
{
    std::string url;     // absolute
    std::string name;    // its display name, or the last part of its path
};

// What the sync needs of a contacts server, and every answer the standards
// allow it to give: implemented by aqDav over HTTP, and by the tests'
// simulated server. Hrefs are paths or URLs as the server writes them; the
// operations are those of aqDav below.
class aqCardServer
{
public:
    virtual ~aqCardServer() = default;

    virtual bool discover(const std::string& typed, std::vector<aqDavBook>& books, aqDavError& err) = 0;
    virtual bool isBook(const std::string& url, bool& book, bool& syncCollection, aqDavError& err) = 0;
    // No server answered at the address tried first: the login goes with
    // the next try (plain HTTP after HTTPS, see aqDav::typedUrls).
    virtual void nextTry() {}
    // A listing from `token`, or in full (empty token): members with their
    // ETags, removed members (from a token) with status 404, a 507 for the
    // book itself when the answer is cut short; `tokenRejected` when the
    // server no longer knows the token.
    virtual bool syncCollection(const std::string& bookUrl, const std::string& token, aqDavMultistatus& out,
                                bool& tokenRejected, aqDavError& err) = 0;
    virtual bool listMembers(const std::string& bookUrl, aqDavMultistatus& out, aqDavError& err) = 0;
    // Any card may be answered with an error status or left out.
    virtual bool multiget(const std::string& bookUrl, const std::vector<std::string>& hrefs,
                          aqDavMultistatus& out, aqDavError& err) = 0;
    // 2xx (maybe with no ETag, maybe stored under another name, maybe
    // normalised), 412 when the precondition fails, 0 with `err` otherwise.
    virtual int put(const std::string& url, const std::string& card, const std::string& ifEtag,
                    std::string& etag, aqDavError& err, std::string* location = nullptr) = 0;
    // 2xx, 404 (already gone), 412; 0 with `err` otherwise.
    virtual int remove(const std::string& url, const std::string& ifEtag, aqDavError& err) = 0;
};

class aqDav : public aqCardServer
{
public:
    explicit aqDav(aqHttp& http) : http(http) {}

    // The address books behind `typed`: a host alone (https:// is tried,
    // and where no server answers it, http://; see typedUrls),
    // a server's root, its /.well-known/carddav, a principal or an address
    // book. False with `err` set when none is found or a request failed.
    // Discovery stays on the scheme, host and port of `typed`: a principal
    // or address book home that the server names elsewhere is not asked,
    // but told as aqDavElsewhere, for the user to confirm.
    bool discover(const std::string& typed, std::vector<aqDavBook>& books, aqDavError& err) override;
    // What discover makes of a typed address: without blanks around it, and
    // https:// where it names no scheme.
    static std::string typedUrl(const std::string& typed);
    // The addresses to try for `typed`, in order: typedUrl, and where no
    // scheme is typed the same with http:// after it (a plain connection,
    // which aqHttp makes to a host other than this computer only once
    // confirmed, see aqHttp::setPlainHosts).
    static std::vector<std::string> typedUrls(const std::string& typed);
    // "scheme://host:port" of `url`, the port always written; empty when it
    // is no http(s) URL.
    static std::string originOf(const std::string& url);

    // Whether `url` is an address book (PROPFIND, depth 0); `syncCollection`
    // tells whether it offers sync-collection.
    bool isBook(const std::string& url, bool& book, bool& syncCollection, aqDavError& err) override;
    void nextTry() override { http.rebindLogin(); }

    // The changes since `token` (empty: all members), with the new token in
    // out.syncToken. `tokenRejected` is set, and false returned without an
    // error, when the server no longer knows the token or offers no
    // sync-collection.
    bool syncCollection(const std::string& bookUrl, const std::string& token, aqDavMultistatus& out,
                        bool& tokenRejected, aqDavError& err) override;
    // The members of the address book with their ETags (PROPFIND, depth 1).
    bool listMembers(const std::string& bookUrl, aqDavMultistatus& out, aqDavError& err) override;
    // The cards at `hrefs` (addressbook-multiget).
    bool multiget(const std::string& bookUrl, const std::vector<std::string>& hrefs,
                  aqDavMultistatus& out, aqDavError& err) override;

    // Writes the card at `url`: only when no card is there (`ifEtag` empty)
    // or when its ETag is `ifEtag`. Returns the status (2xx, or 412 when the
    // condition failed) with the new ETag in `etag` where the server sends
    // one; 0 with `err` set on any other outcome.
    // `location` gets the card's URL where the server names one of its own
    // (a Location header).
    int put(const std::string& url, const std::string& card, const std::string& ifEtag,
            std::string& etag, aqDavError& err, std::string* location = nullptr) override;
    // Deletes the card at `url` when its ETag is `ifEtag`. Returns 2xx, 404
    // (already gone) or 412; 0 with `err` set otherwise.
    int remove(const std::string& url, const std::string& ifEtag, aqDavError& err) override;

    // The URL an href of this server's answers names, taken against `base`.
    static std::string absolute(const std::string& base, const std::string& href);

private:
    aqHttpResponse send(const std::string& method, const std::string& url,
                        const std::vector<std::string>& headers, const std::string& body,
                        bool followRedirects, std::string* finalUrl = nullptr);
    bool failed(const aqHttpResponse& r, aqDavError& err);
    // The multistatus of a 207 answer into `out`; any other status fails
    // as `other` (403: aqDavForbidden), an answer that cannot be read as
    // aqDavServer.
    static bool readMultistatus(const aqHttpResponse& r, aqDavFail other, aqDavMultistatus& out, aqDavError& err);
    bool propfind(const std::string& url, int depth, aqDavMultistatus& out, aqDavError& err,
                  std::string* finalUrl = nullptr, bool etags = false);
    bool booksIn(const std::string& home, std::vector<aqDavBook>& books, aqDavError& err);
    bool discoverFrom(const std::string& url, std::vector<aqDavBook>& books, aqDavError& err);
    bool discoverAt(const std::string& url, std::vector<aqDavBook>& books, aqDavError& err);

    aqHttp& http;
    std::string startOrigin;   // of the address discovery began at
};
