/*
 * Reads vCard data into addresses, card by card, and notes the line on which a rejected card
 * begins. UTF-16 input is first converted to UTF-8; then physical lines are cut, folded ones
 * joined into content lines, those split into properties, and a finished card's properties mapped
 * to an address. Properties are ranges into the input or into the reader's pool of joined lines,
 * so both must outlive them. The entry point for a single card runs the same reader but also keeps
 * the properties and the bytes they came from.
 */
#include "data/aqVCard.h"

#include <cstring>
#include <utility>
#include <deque>

#include <wx/file.h>

#include "data/aqVCard_p.h"

using namespace aqvc;

namespace
{
// Blanks are trimmed outside the quotes, not inside them. A lone quote stays, since one character
// cannot be both the opening and the closing one.
Range unquote(Range r)
{
    r = trim(r);
    if (r.size() >= 2 && *r.b == '"' && r.e[-1] == '"')
        return Range{r.b + 1, r.e - 1};
    return r;
}

// An unknown word gives 0, so callers can OR the result into the types without a test.
unsigned typeBit(Range w)
{
    w = unquote(w);
    if (is(w, "HOME"))
        return T_HOME;
    if (is(w, "WORK"))
        return T_WORK;
    if (is(w, "CELL") || is(w, "MOBILE") || is(w, "IPHONE"))
        return T_CELL;
    if (is(w, "FAX"))
        return T_FAX;
    if (is(w, "VOICE"))
        return T_VOICE;
    if (is(w, "PAGER"))
        return T_PAGER;
    if (is(w, "PREF"))
        return T_PREF;
    static const std::pair<const char*, unsigned> others[] = {
        {"TEXT", T_TEXT}, {"VIDEO", T_VIDEO}, {"CAR", T_CAR}, {"ISDN", T_ISDN}, {"TEXTPHONE", T_TEXTPHONE},
        {"MODEM", T_MODEM}, {"MSG", T_MSG}, {"BBS", T_BBS},
    };
    for (const auto& [word, bit] : others)
        if (isN(w, word, std::strlen(word)))
            return bit;
    return 0;
}

Encoding encodingOf(Range w)
{
    w = unquote(w);
    if (is(w, "QUOTED-PRINTABLE"))
        return ENC_QP;
    if (is(w, "BASE64") || is(w, "B"))
        return ENC_B64;
    return ENC_NONE;
}

// One parameter: a bare 2.1 word (`eq` null) or name=value[,value...].
void takeParam(Prop& p, const char* b, const char* eq, const char* e)
{
    // A bare word is tried as an encoding first and as a type second; 7BIT and 8BIT change
    // neither.
    if (!eq)
    {
        const Range w = trim(Range{b, e});
        const Encoding enc = encodingOf(w);
        if (enc != ENC_NONE)
            p.enc = enc;
        else if (!is(w, "7BIT") && !is(w, "8BIT"))
            p.types |= typeBit(w);
        return;
    }
    const Range name = trim(Range{b, eq});
    const Range value = Range{eq + 1, e};
    if (is(name, "TYPE"))
    {
        const char* s = value.b;
        // The loop runs one step past the last character so that the last word is closed as well;
        // the end is tested first, so the byte there is not read.
        for (const char* q = value.b; q <= value.e; ++q)
            if (q == value.e || *q == ',')
            {
                // Quotes are stripped from each side on its own, because the split ignores them:
                // "home,work" in quotes falls into one word with a leading quote and one with a
                // trailing quote.
                Range w = Range{s, q};
                while (!w.empty() && *w.b == '"')
                    ++w.b;
                while (!w.empty() && w.e[-1] == '"')
                    --w.e;
                p.types |= typeBit(w);
                s = q + 1;
            }
    }
    else if (is(name, "ENCODING"))
        p.enc = encodingOf(value);
    else if (is(name, "CHARSET"))
        p.charset = unquote(value);
    else if (is(name, "PREF"))
    {
        const Range v = unquote(value);
        int n = 0;
        // Digits are dropped once n has reached 1000, which keeps it from overflowing: 12345 is
        // read as 1234.
        for (const char* q = v.b; q < v.e && *q >= '0' && *q <= '9'; ++q)
            n = n < 1000 ? n * 10 + (*q - '0') : n;
        // A preference of 0 or without digits counts as 1.
        p.pref = n > 0 ? n : 1;
    }
    else if (is(name, "VALUE"))
        p.uri = is(unquote(value), "URI");
}

// Splits one content line into group, name, parameters and value; false
// when the line is no property.
bool parseLine(Range line, Prop& p)
{
    p = Prop();
    const char* q = line.b;
    while (q < line.e && nameChar(*q))
        ++q;
    if (q == line.b)
        return false;
    p.name = Range{line.b, q};
    // What was read as the name was a group: "item1.TEL" gives group "item1" and name "TEL". A dot
    // with no name after it makes the line invalid.
    if (q < line.e && *q == '.')
    {
        p.group = p.name;
        const char* s = ++q;
        while (q < line.e && nameChar(*q))
            ++q;
        if (q == s)
            return false;
        p.name = Range{s, q};
    }
    if (q >= line.e || (*q != ';' && *q != ':'))
        return false;

    // The value starts after the first ':' outside double quotes; an
    // unclosed quote in the parameters protects nothing.
    const char* colon = nullptr;
    bool quoted = false;
    for (const char* c = q; c < line.e && !colon; ++c)
        if (*c == '"')
            quoted = !quoted;
        else if (*c == ':' && !quoted)
            colon = c;
    if (!colon)
        colon = static_cast<const char*>(std::memchr(q, ':', line.size() - (q - line.b)));
    if (!colon)
        return false;

    while (q < colon && *q == ';')
    {
        // Each round takes one parameter up to the next ';' outside quotes. Only the first '='
        // separates name from value, so later ones stay in the value.
        const char* b = ++q;
        const char* eq = nullptr;
        quoted = false;
        for (; q < colon; ++q)
        {
            if (*q == '"')
                quoted = !quoted;
            else if (!quoted && *q == ';')
                break;
            else if (!quoted && *q == '=' && !eq)
                eq = q;
        }
        // An empty parameter, as in "TEL;;HOME:", is passed over.
        if (q > b)
            takeParam(p, b, eq, q);
    }
    p.value = Range{colon + 1, line.e};
    return true;
}

bool isBinaryName(Range name)
{
    return is(name, "PHOTO") || is(name, "LOGO") || is(name, "SOUND") || is(name, "KEY");
}

// A property line never passes, because its ':' is not in the alphabet, and neither does an empty
// line. That is what ends the skipping of unindented binary data.
bool isBase64Line(Range r)
{
    if (r.empty())
        return false;
    for (const char* q = r.b; q < r.e; ++q)
    {
        const char c = *q;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '/' || c == '=' || c == ' ' || c == '\t'))
            return false;
    }
    return true;
}

// Physical lines of the file, split at LF (CR LF) or, in a file without
// any LF, at CR.
class Lines
{
public:
    Lines(const char* data, size_t len)
        : p(data), end(data + len), eol(std::memchr(data, '\n', len) || !std::memchr(data, '\r', len) ? '\n' : '\r')
    {
    }

    bool next(Range& line)
    {
        if (p >= end)
            return false;
        const char* nl = static_cast<const char*>(std::memchr(p, eol, static_cast<size_t>(end - p)));
        const char* e = nl ? nl : end;
        line = Range{p, e};
        // CR CR LF, as some phones write, ends a line like CR LF.
        while (eol == '\n' && line.e > line.b && line.e[-1] == '\r')
            --line.e;
        p = nl ? nl + 1 : end;
        ++number;
        return true;
    }

    // Whether the next line continues the current one (begins with a blank).
    bool continues() const { return p < end && (*p == ' ' || *p == '\t'); }

    // Reads ahead on a copy, so neither the position nor the line number moves.
    bool peek(Range& line) const
    {
        Lines copy = *this;
        return copy.next(line);
    }

    // The number of the line last returned, counted from 1.
    int number = 0;
    const char* pos() const { return p; }

private:
    const char* p;
    const char* end;
    char eol;
};

// Reads the cards of one file, line by line.
class Reader
{
public:
    Reader(const char* data, size_t len)
        : lines(data, len)
    {
    }
    void run(aqVCardResult& out);
    // Set: the first good card is kept here with its bytes, and reading stops.
    Parsed* keep = nullptr;

private:
    Range unfold(Range first, bool qp);
    void skipBinary();

    Lines lines;
    // A deque, because adding a string to its end leaves the others in place, and the properties
    // point into their characters.
    std::deque<std::string> pool;   // unfolded lines of the current card
    size_t poolUsed = 0;
    std::vector<Prop> props;
    Mapper mapper;
};

// The content line that begins with `first`: folded lines appended without
// their first blank and, for quoted-printable, lines after a soft break
// ('=' at the end) appended whole.
Range Reader::unfold(Range first, bool qp)
{
    std::string* s = nullptr;
    Range r;
    for (;;)
    {
        // The text so far is the pooled copy once one exists, and the original line before that.
        const bool endsSoft = s ? !s->empty() && s->back() == '=' : !first.empty() && first.e[-1] == '=';
        // END:VCARD is never drawn in, so a stray '=' at the end of the last property cannot
        // swallow the end of the card.
        const bool soft = qp && endsSoft && lines.peek(r) && !is(trim(r), "END:VCARD");
        if (!soft && !lines.continues())
            break;
        if (!s)
        {
            if (poolUsed == pool.size())
                pool.emplace_back();
            s = &pool[poolUsed++];
            s->assign(first.b, first.e);
        }
        lines.next(r);
        if (soft)
        {
            s->pop_back();
            s->append(r.b, r.e);
        }
        else
            s->append(r.b + 1, r.e);
    }
    // A line that needed no joining is returned as it lies in the input, without a copy.
    return s ? Range{s->data(), s->data() + s->size()} : first;
}

// Skips the rest of a binary value: its folded lines and, as older
// programs write them, unindented base64 lines up to a blank line.
void Reader::skipBinary()
{
    Range r;
    while (lines.continues())
        lines.next(r);
    while (lines.peek(r) && isBase64Line(r))
        lines.next(r);
}

void Reader::run(aqVCardResult& out)
{
    bool inCard = false, bad = false;
    int begin = 0;
    Range line;
    while (lines.next(line))
    {
        // A line that begins with a blank continues another and is never
        // BEGIN or END, whatever follows the blank.
        Range t = line;
        while (t.e > t.b && (t.e[-1] == ' ' || t.e[-1] == '\t'))
            --t.e;
        if (is(t, "BEGIN:VCARD"))
        {
            // A BEGIN inside an open card means that its END is lost: the open card is reported as
            // bad and a new one starts here.
            if (inCard)
                out.badLines.push_back(begin);
            inCard = true;
            bad = false;
            begin = lines.number;
            ++out.cards;
            // Both are reset together: the pool's strings are written over by the next card, so no
            // property may still point into them.
            props.clear();
            poolUsed = 0;
            continue;
        }
        if (!inCard)
            continue;
        if (is(t, "END:VCARD"))
        {
            if (bad)
                out.badLines.push_back(begin);
            else if (keep)
            {
                // The properties point into the pool, so the pool goes along with them; moving it
                // keeps its strings where they are, while a copy would leave the ranges behind.
                mapper.card(props, keep->addr, &keep->origin);
                keep->props = props;
                keep->pool = std::move(pool);
                keep->end = Range{line.b, lines.pos()};
                // An empty entry that merely tells parseOne a good card was found; the address
                // itself is in keep.
                out.addresses.emplace_back();
                return;
            }
            else
            {
                out.addresses.emplace_back();
                mapper.card(props, out.addresses.back());
            }
            inCard = false;
            continue;
        }
        if (t.empty())
            continue;
        if (bad)
            continue;

        Prop p;
        const char* start = line.b;
        // The first physical line is parsed before any joining, so that a photo or other binary
        // value is skipped without being copied into the pool.
        const bool head = parseLine(line, p);
        if (head && (isBinaryName(p.name) || p.enc == ENC_B64))
        {
            skipBinary();
            continue;
        }
        Range logical = unfold(line, head && p.enc == ENC_QP);
        // Parsed again because joining may have completed the value or the parameters. One line
        // that is no property spoils the whole card, whose remaining lines are then passed over up
        // to its END.
        if (!parseLine(logical, p))
        {
            bad = true;
            continue;
        }
        if (isBinaryName(p.name) || p.enc == ENC_B64)
            continue;
        // The parameters themselves were folded, so the encoding is known only now. Lines after
        // soft breaks are still unread; they are joined in a second pass, and the ranges are taken
        // anew from the longer text.
        if (!head && p.enc == ENC_QP)
        {
            logical = unfold(logical, true);
            parseLine(logical, p);
        }
        props.push_back(p);
        // One span for each property kept, in the same order: its raw bytes from its first
        // physical line through its last. Skipped binary values have neither.
        if (keep)
            keep->spans.push_back(Range{start, lines.pos()});
    }
    // The input ended inside a card.
    if (inCard)
        out.badLines.push_back(begin);
}
} // namespace

// Succeeds only when the data holds exactly one card and that card is good. The ranges in `out`
// point into `data`, which the caller must keep.
bool aqvc::parseOne(const char* data, size_t len, Parsed& out)
{
    out = Parsed();
    const unsigned char* u = reinterpret_cast<const unsigned char*>(data);
    if (len >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        data += 3, len -= 3;
    aqVCardResult r;
    Reader reader(data, len);
    reader.keep = &out;
    reader.run(r);
    if (r.addresses.size() != 1 || !r.badLines.empty() || out.spans.size() != out.props.size())
        return false;
    // No further card may follow.
    return aqVCardRead(out.end.e, static_cast<size_t>(data + len - out.end.e)).cards == 0;
}

aqVCardResult aqVCardRead(const char* data, size_t len)
{
    aqVCardResult out;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(data);
    // Declared out here because `data` may point into it until the reader is done.
    std::string utf8;
    if (len >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF)))
    {
        const wxString text = u[0] == 0xFF ? wxString(data + 2, wxMBConvUTF16LE(), len - 2)
                                           : wxString(data + 2, wxMBConvUTF16BE(), len - 2);
        const wxScopedCharBuffer b = text.utf8_str();
        utf8.assign(b.data(), b.length());
        data = utf8.data();
        len = utf8.size();
    }
    else if (len >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
    {
        data += 3;
        len -= 3;
    }
    if (len == 0)
        return out;
    // Room for every card at once: a vector of addresses that grows copies them.
    size_t begins = 0;
    // Counts each ':' with BEGIN right before it. Other objects may be counted too, which costs
    // only some spare room.
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, ':', len - (p - data))));)
    {
        if (p - data >= 5 && isN(Range{p - 5, p}, "BEGIN", 5))
            ++begins;
        if (++p == data + len)
            break;
    }
    out.addresses.reserve(begins);
    Reader(data, len).run(out);
    return out;
}

// True means that the file was read, not that it held a card: an empty file succeeds with an empty
// result. After a failure `out` is empty too.
bool aqVCardReadFile(const wxString& path, aqVCardResult& out)
{
    out = aqVCardResult();
    wxFile f;
    if (!wxFile::Exists(path) || !f.Open(path))
        return false;
    const wxFileOffset n = f.Length();
    if (n < 0)
        return false;
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n > 0 && f.Read(&bytes[0], static_cast<size_t>(n)) != n)
        return false;
    out = aqVCardRead(bytes.data(), bytes.size());
    return true;
}
