/*
 * Turns a multistatus answer into aqDavResponse records and builds the XML request bodies.
 * aqDavParse hands the whole text to expat, whose callbacks drive one Reader: a start tag pushes
 * an element kind on a stack, text gathers in a buffer, and an end tag decides by kind and parent
 * where that text belongs. Properties collect in a scratch record for the current propstat and
 * reach the response when that propstat closes with a 2xx status. The body builders join strings
 * and pass tokens and hrefs through aqXmlEscape.
 */
#include "sync/aqDavXml.h"

#include <cstring>

#include <expat.h>

namespace
{
const char kDav[] = "DAV:";
const char kCard[] = "urn:ietf:params:xml:ns:carddav";

// E_OTHER covers elements the Reader has no use for; they still go on the stack, so that depth and
// parent stay right.
enum El
{
    E_OTHER,
    E_MULTISTATUS,
    E_RESPONSE,
    E_HREF,
    E_STATUS,
    E_PROPSTAT,
    E_PROP,
    E_GETETAG,
    E_ADDRESS_DATA,
    E_DISPLAYNAME,
    E_PRINCIPAL,
    E_HOMESET,
    E_RESOURCETYPE,
    E_COLLECTION,
    E_ADDRESSBOOK,
    E_SYNC_TOKEN,
    E_SUPPORTED_REPORT_SET,
    E_SYNC_COLLECTION,
};

// expat joins namespace and local name with '\x01' (see XML_ParserCreateNS).
El classify(const char* name)
{
    // A name without a namespace comes without the separator and matches nothing, even if it reads
    // "response".
    const char* sep = std::strchr(name, '\x01');
    if (!sep)
        return E_OTHER;
    const std::string ns(name, sep);
    const char* local = sep + 1;
    if (ns == kDav)
    {
        static const struct
        {
            const char* name;
            El el;
        } dav[] = {
            {"multistatus", E_MULTISTATUS}, {"response", E_RESPONSE}, {"href", E_HREF},
            {"status", E_STATUS}, {"propstat", E_PROPSTAT}, {"prop", E_PROP},
            {"getetag", E_GETETAG}, {"displayname", E_DISPLAYNAME},
            {"current-user-principal", E_PRINCIPAL}, {"resourcetype", E_RESOURCETYPE},
            {"collection", E_COLLECTION}, {"sync-token", E_SYNC_TOKEN},
            {"supported-report-set", E_SUPPORTED_REPORT_SET}, {"sync-collection", E_SYNC_COLLECTION},
        };
        for (const auto& d : dav)
            if (std::strcmp(local, d.name) == 0)
                return d.el;
    }
    else if (ns == kCard)
    {
        if (std::strcmp(local, "address-data") == 0)
            return E_ADDRESS_DATA;
        if (std::strcmp(local, "addressbook-home-set") == 0)
            return E_HOMESET;
        if (std::strcmp(local, "addressbook") == 0)
            return E_ADDRESSBOOK;
    }
    return E_OTHER;
}

struct Reader
{
    aqDavMultistatus out;
    // Open elements, outermost first: start() pushes one entry for a tag and end() pops it.
    std::vector<El> stack;
    // Character data since the last tag. Expat may deliver one text in several pieces, so onText
    // appends.
    std::string text;
    aqDavResponse response;   // the response being read
    aqDavResponse props;      // the properties of the propstat being read
    // Stays 0 until a status is read, so a propstat without one is not merged.
    int propstatStatus = 0;
    bool rootSeen = false;
    bool bad = false;
    XML_Parser parser = nullptr;

    bool inside(El e) const
    {
        // Searches the whole stack, because sync-collection sits deeper than a direct child:
        // supported-report-set, supported-report, report, sync-collection.
        for (El s : stack)
            if (s == e)
                return true;
        return false;
    }
    El parent() const { return stack.size() >= 2 ? stack[stack.size() - 2] : E_OTHER; }

    void start(const char* name)
    {
        const El e = classify(name);
        if (stack.empty())
        {
            if (e != E_MULTISTATUS || rootSeen)
                bad = true;
            rootSeen = true;
        }
        // Pushed before the tests below, because parent() reads the entry under the top one.
        stack.push_back(e);
        text.clear();
        if (e == E_RESPONSE)
            response = aqDavResponse();
        else if (e == E_PROPSTAT)
        {
            // A fresh record, so that properties of a failed propstat cannot slip into the next
            // one.
            props = aqDavResponse();
            propstatStatus = 0;
        }
        else if (e == E_COLLECTION && parent() == E_RESOURCETYPE)
            props.collection = true;
        else if (e == E_ADDRESSBOOK && parent() == E_RESOURCETYPE)
            props.addressbook = true;
        else if (e == E_SYNC_COLLECTION && inside(E_SUPPORTED_REPORT_SET))
            props.syncCollection = true;
    }

    void end()
    {
        if (stack.empty())
            return;
        const El e = stack.back();
        // Read before the pop; afterwards parent() would give the grandparent.
        const El up = parent();
        stack.pop_back();
        switch (e)
        {
        case E_HREF:
            // The parent tells what an href means: the resource itself, the principal or a home
            // set. Of several home sets the first non-empty one is kept.
            if (up == E_RESPONSE)
                response.href = trim(text);
            else if (up == E_PRINCIPAL)
                props.principal = trim(text);
            else if (up == E_HOMESET && props.addressbookHome.empty())
                props.addressbookHome = trim(text);
            break;
        case E_STATUS:
            if (up == E_RESPONSE)
                response.status = aqDavStatus(text);
            else if (up == E_PROPSTAT)
                propstatStatus = aqDavStatus(text);
            break;
        case E_GETETAG:
            if (up == E_PROP)
                props.etag = trim(text);
            break;
        case E_ADDRESS_DATA:
            // Not trimmed, unlike the other values: the line ends belong to the card.
            if (up == E_PROP)
                props.addressData = text;
            break;
        case E_DISPLAYNAME:
            if (up == E_PROP)
                props.displayName = trim(text);
            break;
        case E_SYNC_TOKEN:
            if (up == E_MULTISTATUS)
                out.syncToken = trim(text);
            break;
        case E_PROPSTAT:
            // Decided at the closing tag, so it does not matter whether the status stands before
            // or after the prop element.
            if (propstatStatus >= 200 && propstatStatus < 300)
                merge();
            break;
        case E_RESPONSE:
            // Added even when no propstat was merged, so a removed member still appears with its
            // href and status.
            out.responses.push_back(response);
            break;
        default:
            break;
        }
        text.clear();
    }

    void merge()
    {
        // Empty values overwrite nothing and the flags are or-ed, so a second 2xx propstat adds to
        // the first instead of erasing it.
        aqDavResponse& r = response;
        if (!props.etag.empty())
            r.etag = props.etag;
        if (!props.addressData.empty())
            r.addressData = props.addressData;
        if (!props.displayName.empty())
            r.displayName = props.displayName;
        if (!props.principal.empty())
            r.principal = props.principal;
        if (!props.addressbookHome.empty())
            r.addressbookHome = props.addressbookHome;
        r.collection |= props.collection;
        r.addressbook |= props.addressbook;
        r.syncCollection |= props.syncCollection;
    }

    static std::string trim(const std::string& s)
    {
        size_t b = 0, e = s.size();
        while (b < e && std::strchr(" \t\r\n", s[b]))
            ++b;
        while (e > b && std::strchr(" \t\r\n", s[e - 1]))
            --e;
        return s.substr(b, e - b);
    }

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**)
    {
        static_cast<Reader*>(self)->start(name);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*)
    {
        static_cast<Reader*>(self)->end();
    }
    static void XMLCALL onText(void* self, const XML_Char* s, int len)
    {
        static_cast<Reader*>(self)->text.append(s, static_cast<size_t>(len));
    }
    // A declared entity, internal or external: no WebDAV answer has one, and
    // expanded it turns a few KB into many MB. The answer is refused.
    static void XMLCALL onEntity(void* selfp, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*)
    {
        Reader* self = static_cast<Reader*>(selfp);
        self->bad = true;
        // XML_FALSE makes the stop final, and XML_Parse then reports an error.
        XML_StopParser(self->parser, XML_FALSE);
    }
};
} // namespace

int aqDavStatus(const std::string& line)
{
    // For "HTTP/1.1 404 Not Found" the first blank is at index 8, the digits are at 9 to 11, and n
    // grows 4, 40, 404.
    const size_t sp = line.find(' ');
    if (sp == std::string::npos)
        return 0;
    int n = 0;
    size_t i = sp + 1;
    for (int digits = 0; digits < 3; ++digits, ++i)
    {
        if (i >= line.size() || line[i] < '0' || line[i] > '9')
            return 0;
        n = n * 10 + (line[i] - '0');
    }
    // Only the codes HTTP has (1xx to 5xx); "007" is no status.
    return n >= 100 && n <= 599 ? n : 0;
}

aqDavMultistatus aqDavParse(const std::string& xml)
{
    Reader reader;
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetUserData(p, &reader);
    XML_SetElementHandler(p, &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(p, &Reader::onText);
    // An answer that declares an entity is refused (see onEntity); no
    // external part of a DOCTYPE is read.
    reader.parser = p;
    XML_SetEntityDeclHandler(p, &Reader::onEntity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    // The last argument marks this as the final piece, so a document that breaks off is an error
    // rather than a wait for more.
    const bool parsed = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    // Nothing partial is returned: if the text breaks after ten good responses, the caller gets an
    // empty list and ok false.
    if (!parsed || reader.bad || !reader.rootSeen)
        return aqDavMultistatus();
    reader.out.ok = true;
    return std::move(reader.out);
}

std::string aqXmlEscape(const std::string& text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
    {
        // Each input character is looked at once, so the & of a reference just written is not
        // escaped again: "a&<b" gives "a&amp;&lt;b".
        switch (c)
        {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\r': s += "&#13;"; break;   // a raw CR would be read as a line end
        default: s += c;
        }
    }
    return s;
}

std::string aqDavPropfindBody(bool etags)
{
    // A collection's ETag can cost the server a pass over all its cards:
    // asked for only when the members are listed.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>") +
           (etags ? "<d:resourcetype/><d:getetag/>"
                  : "<d:resourcetype/><d:displayname/><d:current-user-principal/>"
                    "<c:addressbook-home-set/><d:supported-report-set/>") +
           "</d:prop></d:propfind>";
}

std::string aqDavSyncBody(const std::string& token)
{
    // Level 1 asks for the direct members of the collection. The token is the server's own text
    // and may hold characters that XML reserves, hence the escaping.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
           aqXmlEscape(token) +
           "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
           "</d:sync-collection>";
}

std::string aqDavMultigetBody(const std::vector<std::string>& hrefs)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                    "<d:prop><d:getetag/><c:address-data/></d:prop>";
    // The hrefs are escaped for XML and otherwise left as given: "/a&b.vcf" is written
    // "/a&amp;b.vcf".
    for (const std::string& h : hrefs)
        s += "<d:href>" + aqXmlEscape(h) + "</d:href>";
    return s + "</c:addressbook-multiget>";
}
