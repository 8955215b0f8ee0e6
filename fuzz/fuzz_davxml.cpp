// The reader of a contacts server's WebDAV answers: any bytes are read
// without a crash, and what a well-formed answer gave, written again as a
// multistatus document with the program's own escaping, reads back the same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/rzFuzz.h"
#include "sync/aqDavXml.h"

namespace
{
std::string element(const char* name, const std::string& text)
{
    // Only the text is escaped; the name goes in as it is, so callers pass fixed element names.
    // The d prefix is bound by the root element that write opens.
    return "<d:" + std::string(name) + ">" + aqXmlEscape(text) + "</d:" + name + ">";
}

std::string write(const aqDavMultistatus& ms)
{
    std::string x = "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">";
    for (const aqDavResponse& r : ms.responses)
    {
        x += "<d:response>" + element("href", r.href);
        // Status 0 is written as no element at all and has to read back as 0. A 404 becomes
        // "HTTP/1.1 404 X", where the reason phrase is arbitrary.
        if (r.status)
            x += element("status", "HTTP/1.1 " + std::to_string(r.status) + " X");
        x += "<d:propstat><d:prop>" + element("getetag", r.etag) + element("displayname", r.displayName) +
             "<c:address-data>" + aqXmlEscape(r.addressData) + "</c:address-data>";
        x += "<d:resourcetype>";
        // Each flag is carried by the presence of an empty element; false writes nothing.
        if (r.collection)
            x += "<d:collection/>";
        if (r.addressbook)
            x += "<c:addressbook/>";
        x += "</d:resourcetype>";
        if (!r.principal.empty())
            x += "<d:current-user-principal>" + element("href", r.principal) + "</d:current-user-principal>";
        if (!r.addressbookHome.empty())
            x += "<c:addressbook-home-set>" + element("href", r.addressbookHome) + "</c:addressbook-home-set>";
        // This status belongs to the propstat and marks its properties as found; the response's
        // own status is written separately above.
        x += "</d:prop>" + element("status", "HTTP/1.1 200 OK") + "</d:propstat></d:response>";
    }
    return x + element("sync-token", ms.syncToken) + "</d:multistatus>";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length is passed along, so NUL bytes in the input reach the parser too.
    const aqDavMultistatus first = aqDavParse(std::string(reinterpret_cast<const char*>(data), size));
    if (!first.ok)
        return 0;
    for (const aqDavResponse& r : first.responses)
        RZ_FUZZ_CHECK(r.status >= 0 && r.status <= 999);
    // Two parsed results are compared, not two texts, so the input's own prefixes, whitespace and
    // element order need not survive.
    const aqDavMultistatus again = aqDavParse(write(first));
    RZ_FUZZ_CHECK(again.ok);
    // The counts are compared before the loop, which indexes both lists with the same i.
    RZ_FUZZ_CHECK(again.responses.size() == first.responses.size());
    RZ_FUZZ_CHECK(again.syncToken == first.syncToken);
    for (size_t i = 0; i < first.responses.size(); ++i)
    {
        const aqDavResponse& a = first.responses[i];
        const aqDavResponse& b = again.responses[i];
        RZ_FUZZ_CHECK(a.href == b.href && a.status == b.status && a.etag == b.etag);
        RZ_FUZZ_CHECK(a.addressData == b.addressData && a.displayName == b.displayName);
        RZ_FUZZ_CHECK(a.collection == b.collection && a.addressbook == b.addressbook);
        RZ_FUZZ_CHECK(a.principal == b.principal && a.addressbookHome == b.addressbookHome);
    }
    return 0;
}
