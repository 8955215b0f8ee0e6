/*
 * Turns finding, listing, fetching, writing and deleting of cards into WebDAV requests over one
 * shared aqHttp, and sorts the answers into results or an aqDavError. Requests go out through
 * send; failed then picks out transport errors, 401 and 5xx, while the calling method judges what
 * is left, such as 403, 404 or 412. Discovery runs from discover through discoverAt to
 * discoverFrom and booksIn, bound to the origin that discoverAt keeps in startOrigin. Go by the
 * return value and err.kind, since err.status may be filled even when nothing failed.
 */
#include "sync/aqDav.h"

namespace
{
const char kXml[] = "Content-Type: application/xml; charset=utf-8";

// Tells whether discovery must stop. After the kinds excepted here another path on the same server
// may still lead to a book; a wrong password, a cancel or aqDavElsewhere would not be mended by
// asking on.
bool fatal(aqDavFail k)
{
    return k != aqDavNone && k != aqDavNoBook && k != aqDavForbidden && k != aqDavServer;
}

std::string lastPart(const std::string& url)
{
    std::string path = aqUrl::parse(url).path;
    // Without this, "/dav/kontakte/" would give an empty name instead of "kontakte". A lone "/" is
    // kept by the loop and yields an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.substr(path.rfind('/') + 1);
}
} // namespace

namespace
{
wxString reasonOf(const aqDavError& e)
{
    switch (e.kind)
    {
    case aqDavNone:
        return wxString();
    case aqDavUnreachable:
        return L"Der Server ist nicht erreichbar.";
    case aqDavTimeout:
        return L"Der Server hat nicht rechtzeitig geantwortet (Zeitüberschreitung).";
    case aqDavUntrusted:
        return wxString::Format(L"Dem Zertifikat des Servers wird nicht vertraut "
                                L"(SHA-256-Fingerabdruck %s).",
                                wxString::FromUTF8(e.detail));
    case aqDavPlain:
        return wxString::Format(L"Die Verbindung zu %s wäre unverschlüsselt und ist nicht bestätigt.",
                                wxString::FromUTF8(e.detail));
    case aqDavBadUrl:
        return L"Die Server-Adresse ist ungültig (http:// oder https://, ohne Passwort).";
    case aqDavCancelled:
        return L"Abgebrochen.";
    case aqDavAuth:
        return L"Benutzer oder Passwort ist falsch.";
    case aqDavForbidden:
        return L"Keine Berechtigung zum Schreiben in dieses Adressbuch.";
    case aqDavNoBook:
        return L"Unter dieser Adresse ist kein Adressbuch.";
    case aqDavTooBig:
        // The shift turns bytes into whole MiB: 1048576 >> 20 is 1.
        return wxString::Format(L"Die Antwort des Servers ist zu groß (mehr als %zu MiB).",
                                aqHttpAnswerLimit >> 20);
    case aqDavWrongHost:
        return wxString::Format(L"Das Zertifikat gilt für %s, nicht für %s.", wxString::FromUTF8(e.detail),
                                wxString::FromUTF8(e.host));
    case aqDavElsewhere:
        return wxString::Format(L"Das Adressbuch liegt auf einem anderen Server: %s.", wxString::FromUTF8(e.host));
    case aqDavNoLibrary:
        return wxString::Format(L"Eine Bibliothek für den Abgleich fehlt (%s).", wxString::FromUTF8(e.detail));
    case aqDavServer:
        // Status 0 marks an answer that arrived but could not be read, as readMultistatus sets it,
        // so no number is shown.
        return e.status ? wxString::Format(L"Serverfehler (%d).", e.status)
                        : wxString(L"Serverfehler (unverständliche Antwort).");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new aqDavFail has no text.
    return wxString();
}
} // namespace

wxString aqDavFailText(const aqDavError& e)
{
    wxString s = reasonOf(e);
    if (!e.tried.empty() && !s.empty())
    {
        s += L" Versucht:";
        // The first address follows a blank, the last one " und ", those between a comma: three
        // addresses read "a, b und c", two read "a und b".
        for (size_t i = 0; i < e.tried.size(); ++i)
            s += (i == 0 ? L" " : i + 1 == e.tried.size() ? L" und " : L", ") + wxString::FromUTF8(e.tried[i]);
        s += L".";
    }
    return s;
}

std::string aqDav::absolute(const std::string& base, const std::string& href)
{
    return aqUrl::parse(base).resolve(href);
}

// True means err.kind is set and the caller must give up. False is not yet success: redirects,
// 403, 404 and 412 pass through, because their meaning depends on the request.
bool aqDav::failed(const aqHttpResponse& r, aqDavError& err)
{
    switch (r.error)
    {
    case aqHttpOk:
        break;
    case aqHttpUnreachable: err.kind = aqDavUnreachable; return true;
    case aqHttpTimeout: err.kind = aqDavTimeout; return true;
    // The fingerprint and host are read from http, not from r, so failed has to be called before
    // another request goes out. The same holds for the certificate names and the refused host
    // below.
    case aqHttpUntrusted:
        err.kind = aqDavUntrusted;
        err.detail = http.untrustedFingerprint();
        err.host = http.untrustedHostPort();
        return true;
    case aqHttpTooBig: err.kind = aqDavTooBig; return true;
    case aqHttpWrongHost:
        err.kind = aqDavWrongHost;
        err.detail = http.certificateNames();
        err.host = http.certificateHost();
        return true;
    case aqHttpPlainRefused:
        err.kind = aqDavPlain;
        err.detail = http.refusedHost();
        return true;
    case aqHttpBadUrl: err.kind = aqDavBadUrl; return true;
    case aqHttpCancelled: err.kind = aqDavCancelled; return true;
    case aqHttpNoLibrary:
        err.kind = aqDavNoLibrary;
        err.detail = r.detail;
        return true;
    }
    err.status = r.status;
    if (r.status == 401)
    {
        err.kind = aqDavAuth;
        return true;
    }
    if (r.status >= 500)
    {
        err.kind = aqDavServer;
        return true;
    }
    return false;
}

// Sends one request and, if asked, repeats it with the same method, headers and body at the
// redirect target, even after a 303, so a PROPFIND stays a PROPFIND. At most six requests are
// made; if the sixth is redirected too, that redirect is returned and the caller sees its 3xx
// status.
aqHttpResponse aqDav::send(const std::string& method, const std::string& url,
                           const std::vector<std::string>& headers, const std::string& body,
                           bool followRedirects, std::string* finalUrl)
{
    std::string at = url;
    aqHttpResponse r;
    for (int hop = 0; hop < 6; ++hop)
    {
        r = http.request(method, at, headers, body);
        const bool redirect = r.error == aqHttpOk && (r.status == 301 || r.status == 302 ||
                                                      r.status == 303 || r.status == 307 ||
                                                      r.status == 308);
        // A redirect is followed only within the same scheme, host and port:
        // the login goes nowhere else (see aqHttp::setLogin), and never from
        // https to http.
        const aqUrl from = aqUrl::parse(at), to = aqUrl::parse(r.location);
        if (!followRedirects || !redirect || !to.ok || to.scheme != from.scheme ||
            to.hostAndPort() != from.hostAndPort())
            break;
        at = r.location;
    }
    // Relative hrefs in the answer belong to the address that gave it, so callers resolve them
    // against this URL and not the one they asked for.
    if (finalUrl)
        *finalUrl = at;
    return r;
}

bool aqDav::propfind(const std::string& url, int depth, aqDavMultistatus& out, aqDavError& err,
                     std::string* finalUrl, bool etags)
{
    const aqHttpResponse r = send("PROPFIND", url, {kXml, "Depth: " + std::to_string(depth)},
                                  aqDavPropfindBody(etags), true, finalUrl);
    if (failed(r, err) || !readMultistatus(r, aqDavNoBook, out, err))
        return false;
    // Callers take responses.front() without a check, so an empty multistatus must not count as
    // success.
    if (out.responses.empty())
    {
        err.kind = aqDavServer;
        return false;
    }
    return true;
}

// The meaning of a plain refusal comes from the caller through other: a 404 becomes aqDavNoBook
// for a PROPFIND but aqDavServer for a multiget.
bool aqDav::readMultistatus(const aqHttpResponse& r, aqDavFail other, aqDavMultistatus& out, aqDavError& err)
{
    if (r.status != 207)
    {
        err.kind = r.status == 403 ? aqDavForbidden : other;
        err.status = r.status;
        return false;
    }
    out = aqDavParse(r.body);
    if (!out.ok)
    {
        err.kind = aqDavServer;
        err.status = 0;   // the status was fine; the answer cannot be read
        return false;
    }
    return true;
}

// Lists home with depth 1, which covers home itself and its direct members. Books are appended, so
// the caller must have emptied the list; discoverAt does so before each try.
bool aqDav::booksIn(const std::string& home, std::vector<aqDavBook>& books, aqDavError& err)
{
    aqDavMultistatus ms;
    std::string at;
    if (!propfind(home, 1, ms, err, &at))
        return false;
    for (const aqDavResponse& r : ms.responses)
        if (r.addressbook)
        {
            aqDavBook b;
            b.url = absolute(at, r.href);
            b.name = r.displayName.empty() ? lastPart(b.url) : r.displayName;
            books.push_back(b);
        }
    if (books.empty())
        err.kind = aqDavNoBook;
    return !books.empty();
}

// Asks one address what it is and takes the first that fits: an address book itself, the address
// book home it names, the home named by its principal, or a collection to be searched. Needs
// startOrigin to be set.
bool aqDav::discoverFrom(const std::string& url, std::vector<aqDavBook>& books, aqDavError& err)
{
    aqDavMultistatus ms;
    std::string at;
    if (!propfind(url, 0, ms, err, &at))
        return false;
    const aqDavResponse& r = ms.responses.front();
    if (r.addressbook)
    {
        books.push_back({at, r.displayName.empty() ? lastPart(at) : r.displayName});
        return true;
    }
    // A principal or home on another server gets no request (and so no
    // login) before the user has confirmed that server.
    auto elsewhere = [&](const std::string& next) {
        // Both sides come from originOf, which writes the port out, so a default port given in one
        // URL and left out in the other does not look like a different server.
        if (originOf(next) == startOrigin)
            return false;
        err = aqDavError(aqDavElsewhere, 0, next);
        err.host = aqUrl::parse(next).hostPort;
        return true;
    };
    std::string home = r.addressbookHome;
    if (home.empty() && !r.principal.empty())
    {
        // A separate result, because r still refers into ms and is used again below. The propfind
        // also moves at to the principal's address, against which a home found there is resolved.
        aqDavMultistatus pm;
        const std::string principal = absolute(at, r.principal);
        if (elsewhere(principal) || !propfind(principal, 0, pm, err, &at))
            return false;
        home = pm.responses.front().addressbookHome;
    }
    if (!home.empty())
        return !elsewhere(absolute(at, home)) && booksIn(absolute(at, home), books, err);
    if (r.collection)
        return booksIn(at, books, err);
    err.kind = aqDavNoBook;
    return false;
}

std::string aqDav::typedUrl(const std::string& typed)
{
    std::string url = typed;
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t'))
        url.pop_back();
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t'))
        url.erase(0, 1);
    if (url.find("://") == std::string::npos)
        url = "https://" + url;
    return url;
}

std::string aqDav::originOf(const std::string& url)
{
    const aqUrl u = aqUrl::parse(url);
    return u.ok ? u.scheme + "://" + u.hostAndPort() : std::string();
}

bool aqDav::discover(const std::string& typed, std::vector<aqDavBook>& books, aqDavError& err)
{
    const std::vector<std::string> tries = typedUrls(typed);
    for (size_t i = 0; i < tries.size(); ++i)
    {
        err = aqDavError();
        if (i > 0)
            nextTry();
        if (discoverAt(tries[i], books, err))
            return true;
        // Only silence leads to the next address. A server that answered over HTTPS, even with an
        // untrusted certificate or a wrong password, is not asked again over plain HTTP.
        if (err.kind != aqDavUnreachable)
            break;
    }
    if (tries.size() > 1 && err.kind != aqDavPlain && err.kind != aqDavCancelled)
        err.tried = tries;
    return false;
}

std::vector<std::string> aqDav::typedUrls(const std::string& typed)
{
    const std::string url = typedUrl(typed);
    if (typed.find("://") != std::string::npos)
        return {url};
    return {url, "http" + url.substr(5)};
}

bool aqDav::discoverAt(const std::string& url, std::vector<aqDavBook>& books, aqDavError& err)
{
    const aqUrl u = aqUrl::parse(url);
    if (!u.ok || u.userInfo)
    {
        err.kind = aqDavBadUrl;
        return false;
    }
    startOrigin = originOf(url);
    std::vector<std::string> tries{url};
    if (u.path != "/.well-known/carddav")
        tries.push_back(u.origin() + "/.well-known/carddav");
    if (u.path != "/")
        tries.push_back(u.origin() + "/");
    for (const std::string& t : tries)
    {
        // Both are reset so that nothing from a failed try reaches the caller along with a later
        // success.
        books.clear();
        err = aqDavError();
        if (discoverFrom(t, books, err))
            return true;
        if (fatal(err.kind))
            return false;
    }
    // Here err is that of the last address tried. Whatever else went wrong there, a 5xx included,
    // is told as no book found.
    if (err.kind != aqDavForbidden)
        err.kind = aqDavNoBook;
    return false;
}

// Returning true means the question was answered, not that there is a book: a 404 or 403 gives
// true with book false and err cleared. Unlike in discovery, a server error fails here, since it
// says nothing about the address.
bool aqDav::isBook(const std::string& url, bool& book, bool& syncCollection, aqDavError& err)
{
    book = syncCollection = false;
    aqDavMultistatus ms;
    if (!propfind(url, 0, ms, err))
    {
        if (fatal(err.kind) || err.kind == aqDavServer)
            return false;
        err = aqDavError();
        return true;
    }
    book = ms.responses.front().addressbook;
    syncCollection = ms.responses.front().syncCollection;
    return true;
}

bool aqDav::syncCollection(const std::string& bookUrl, const std::string& token,
                           aqDavMultistatus& out, bool& tokenRejected, aqDavError& err)
{
    tokenRejected = false;
    const aqHttpResponse r = send("REPORT", bookUrl, {kXml, "Depth: 0"}, aqDavSyncBody(token), false);
    // Must come before failed, which would report each 5xx as an error. 500 and 503 are left to it
    // as real trouble, while 501, for example, only sends the caller to another way of listing.
    if (r.error == aqHttpOk && r.status >= 500 && r.status != 503 && r.status != 500)
    {
        tokenRejected = true;   // 501 and the like: no sync-collection here
        return false;
    }
    if (failed(r, err))
        return false;
    // A refusal such as 403, 404 or 410 counts as a rejected token, and so does a redirect, which
    // is not followed here. err.kind stays untouched.
    if (r.status != 207)
    {
        tokenRejected = true;
        return false;
    }
    out = aqDavParse(r.body);
    if (!out.ok)
    {
        err.kind = aqDavServer;
        return false;
    }
    return true;
}

bool aqDav::listMembers(const std::string& bookUrl, aqDavMultistatus& out, aqDavError& err)
{
    if (!propfind(bookUrl, 1, out, err, nullptr, true))
        return false;
    // A depth 1 listing also names the book itself. Paths are compared after resolving, so it is
    // recognised whether the server writes its href as a path or as a full URL; collections inside
    // the book are dropped too.
    const std::string self = aqUrl::parse(bookUrl).path;
    std::vector<aqDavResponse> members;
    for (aqDavResponse& r : out.responses)
        if (!r.collection && aqUrl::parse(absolute(bookUrl, r.href)).path != self)
            members.push_back(std::move(r));
    out.responses = std::move(members);
    return true;
}

// True only says that the multistatus was read. Single cards can still carry an error status in
// out, so the caller has to look at each one.
bool aqDav::multiget(const std::string& bookUrl, const std::vector<std::string>& hrefs,
                     aqDavMultistatus& out, aqDavError& err)
{
    const aqHttpResponse r = send("REPORT", bookUrl, {kXml, "Depth: 1"}, aqDavMultigetBody(hrefs), false);
    return !failed(r, err) && readMultistatus(r, aqDavServer, out, err);
}

int aqDav::put(const std::string& url, const std::string& card, const std::string& ifEtag,
               std::string& etag, aqDavError& err, std::string* location)
{
    // An empty ifEtag means the card must be new: "*" matches whatever is stored there, so an
    // existing card gives 412 instead of being overwritten.
    const std::string cond = ifEtag.empty() ? "If-None-Match: *" : "If-Match: " + ifEtag;
    const aqHttpResponse r = send("PUT", url, {"Content-Type: text/vcard; charset=utf-8", cond}, card, false);
    if (failed(r, err))
        return 0;
    if (r.status >= 200 && r.status < 300)
    {
        // Overwritten even when the server sent no ETag, so an empty etag after success means
        // unknown. On 412 or failure the caller's value stays.
        etag = r.etag;
        if (location)
            *location = r.location;
        return r.status;
    }
    if (r.status == 412)
        return 412;
    err.kind = r.status == 403 ? aqDavForbidden : aqDavServer;
    err.status = r.status;
    return 0;
}

int aqDav::remove(const std::string& url, const std::string& ifEtag, aqDavError& err)
{
    std::vector<std::string> headers;
    // Unlike in put, an empty ifEtag sets no condition here: the card is deleted whatever its
    // present state.
    if (!ifEtag.empty())
        headers.push_back("If-Match: " + ifEtag);
    const aqHttpResponse r = send("DELETE", url, headers, std::string(), false);
    if (failed(r, err))
        return 0;
    // 404 is handed back as an outcome and not an error, as the card is gone either way; 412 means
    // it has changed and was kept.
    if ((r.status >= 200 && r.status < 300) || r.status == 404 || r.status == 412)
        return r.status;
    err.kind = r.status == 403 ? aqDavForbidden : aqDavServer;
    err.status = r.status;
    return 0;
}
