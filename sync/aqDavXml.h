// Reading the WebDAV answers of a contacts server (a "multistatus" document,
// RFC 4918, with the CardDAV and sync-collection additions of RFC 6352 and
// RFC 6578), and the request bodies the sync sends. Elements are matched by
// namespace and local name, whatever prefixes the server uses.
#pragma once

#include <string>
#include <vector>

// One <response> of a multistatus answer: what the server said about one
// resource. Properties come only from a <propstat> whose status is 2xx.
struct aqDavResponse
{
    std::string href;            // as the server wrote it
    int status = 0;              // <response>'s own <status> (a removed member: 404), else 0
    std::string etag;
    std::string addressData;     // the vCard of an addressbook-multiget
    std::string displayName;
    std::string principal;       // current-user-principal's href
    std::string addressbookHome; // addressbook-home-set's (first) href
    bool collection = false;     // resourcetype
    bool addressbook = false;
    bool syncCollection = false; // supported-report-set names sync-collection
};

struct aqDavMultistatus
{
    bool ok = false;             // a well-formed multistatus document
    std::vector<aqDavResponse> responses;
    std::string syncToken;       // of a sync-collection answer
};

// Reads a multistatus document; anything else (not XML, another root,
// truncated, a DOCTYPE that declares entities) gives ok false.
aqDavMultistatus aqDavParse(const std::string& xml);

// The number of an HTTP status line ("HTTP/1.1 404 Not Found" gives 404), 0
// when there is none or it is no HTTP status code (100 to 599).
int aqDavStatus(const std::string& line);

// Request bodies.
// PROPFIND: with `etags` the members' ETags (listing), else what discovery asks.
std::string aqDavPropfindBody(bool etags);
std::string aqDavSyncBody(const std::string& token);    // sync-collection, empty token: from scratch
std::string aqDavMultigetBody(const std::vector<std::string>& hrefs);

// `text` with &, <, >, " and CR written as XML references, so that it reads
// back unchanged.
std::string aqXmlEscape(const std::string& text);
