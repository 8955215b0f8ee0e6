// Turning vCard values into text and a card's properties into an address.
#include <cstring>
#include <utility>

#include "data/aqUtf8.h"
#include "data/aqVCard_p.h"

namespace aqvc
{
// An empty side takes its separator with it, so chained calls leave no stray or doubled ", "
// behind. Two empty strings give an empty string.
wxString join(const wxString& a, const wxString& b, const wchar_t* sep)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + sep + b;
}

namespace
{
// Gives -1 for anything but a hex digit, which text() uses to tell a real "=XX" from a stray '='.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Splits a structured value at every ';' that no backslash escapes; the
// last of `max` parts takes the rest. Returns the number of parts.
int splitParts(Range v, Range* out, int max)
{
    // At least one part is written, even for an empty value, so `max` must be 1 or more and `out`
    // must have room for `max` ranges. The parts point into `v` and nothing is copied.
    int n = 0;
    const char* s = v.b;
    for (const char* q = v.b; q < v.e && n < max - 1; ++q)
    {
        // Steps over the escaped character but leaves the backslash in the range, as
        // Decoder::text() resolves the escapes later. "a;b\;c;d" gives "a", "b\;c" and "d"; with
        // `max` 2 it gives "a" and "b\;c;d".
        if (*q == '\\' && q + 1 < v.e)
            ++q;
        else if (*q == ';')
        {
            out[n++] = Range{s, q};
            s = q + 1;
        }
    }
    out[n++] = Range{s, v.e};
    return n;
}

namespace
{

// Folds ASCII letters only. Unlike isN(), neither side has to be upper case already.
bool sameNoCase(Range a, Range b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a.b[i]) != upper(b.b[i]))
            return false;
    return true;
}

// ASCII digits only; digits of other scripts do not count as a house number.
inline bool isDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

inline bool isLetter(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "12", "12a", "12-14", "12/1", "12a-14b".
bool isHouseNumber(const wxString& t)
{
    size_t i = 0;
    // Each round takes digits and at most one letter. For "12a-14b" the first round takes "12a"
    // and the '-', the second "14b" and ends at the end of the text. "12-" fails because the
    // second round finds no digit, "1-2-3" because a second separator is not accepted.
    for (int part = 0; part < 2; ++part)
    {
        const size_t start = i;
        while (i < t.length() && isDigit(t[i]))
            ++i;
        if (i == start)
            return false;
        if (i < t.length() && isLetter(t[i]))
            ++i;
        if (i == t.length())
            return true;
        if (part == 0 && (t[i] == '-' || t[i] == '/'))
            ++i;
        else
            return false;
    }
    return false;
}

} // namespace

// Splits a trailing house number ("12a", "12-14", "12 a") off a street;
// false when there is none or nothing stands before it.
bool splitHouseNumber(const wxString& street, wxString& rest, wxString& nr)
{
    wxString s = street;
    s.Trim(true);
    // The number has to be a word of its own: a street without any blank, such as "12", has
    // nothing to split.
    size_t cut = s.find_last_of(L" \t");
    if (cut == wxString::npos)
        return false;
    wxString tok = s.substr(cut + 1);
    // A single letter may belong to a number before it. For "Hauptstr. 12 a" the last word is "a",
    // the word before it "12", so `tok` becomes "12 a" and `cut` moves back to the blank before
    // "12". "Platz am Tor B" fails because "Tor" is not all digits.
    if (tok.length() == 1 && isLetter(tok[0]))
    {
        wxString before = s.substr(0, cut);
        before.Trim(true);
        const size_t cut2 = before.find_last_of(L" \t");
        if (cut2 == wxString::npos)
            return false;
        const wxString num = before.substr(cut2 + 1);
        for (size_t i = 0; i < num.length(); ++i)
            if (!isDigit(num[i]))
                return false;
        if (num.empty())
            return false;
        tok = num + " " + tok;
        cut = cut2;
    }
    else if (!isHouseNumber(tok))
        return false;
    // `rest` is already overwritten here even if the result turns out false, so callers may use it
    // only after true; `nr` is set on success alone.
    rest = s.substr(0, cut);
    rest.Trim(true);
    if (rest.empty())
        return false;
    nr = tok;
    return true;
}

namespace
{

struct Label
{
    const char* name;
    const wchar_t* text;
};

// The names must be upper case, since isN() folds only the card's side, and the null entry ends
// the loop in label(). The texts become part of the "sonst" field, so changing one changes what
// the same card reads as.
const Label kLabels[] = {
    {"EMAIL", L"E-Mail"},          {"ADR", L"Adresse"},         {"URL", L"Webseite"},
    {"BDAY", L"Geburtstag"},       {"ANNIVERSARY", L"Jahrestag"}, {"TITLE", L"Titel"},
    {"ROLE", L"Rolle"},            {"NICKNAME", L"Spitzname"},  {"CATEGORIES", L"Kategorien"},
    {"IMPP", L"Chat"},             {"NOTE", L"Notiz"},          {"ORG", L"Firma"},
    {"N", L"Name"},                {"GEO", L"Koordinaten"},     {"TZ", L"Zeitzone"},
    {"GENDER", L"Geschlecht"},     {"LANG", L"Sprache"},        {"RELATED", L"Beziehung"},
    {"MAILER", L"E-Mail-Programm"}, {"AGENT", L"Vertreter"},    {nullptr, nullptr},
};

// Properties that only describe the card itself.
const char* const kLeftOut[] = {"VERSION", "PRODID", "REV", "UID", "SOURCE", "NAME", "PROFILE", "KIND",
                                "CLIENTPIDMAP", "LABEL", "XML", nullptr};

// Lower is better: a PREF type counts like PREF=1, and a property without any preference gets
// 1000. card() adds multiples of 10000 to this rank, so for ranks below that the class of an entry
// outweighs its preference.
inline int prefRank(const Prop& p)
{
    if (p.types & T_PREF)
        return 1;
    return p.pref > 0 ? p.pref : 1000;
}
} // namespace

// Works in three steps whose order matters: quoted-printable first, then the backslash escapes,
// then the charset in convert(). Structured values are split before they get here, so an encoded
// "=3B" becomes a ';' in the text and never separates two parts. The buffers are members reused
// from call to call.
wxString Decoder::text(const Prop& p, Range r)
{
    if (r.empty())
        return wxString();
    if (p.enc != ENC_QP)
    {
        // Most values are plain ASCII without escapes: widened as they are.
        const char* q = r.b;
        // A backslash or a byte from 0x80 up ends the scan early and sends the value through the
        // full path below.
        while (q < r.e && *q != '\\' && static_cast<unsigned char>(*q) < 0x80)
            ++q;
        if (q == r.e)
        {
            wide.assign(r.b, r.e);
            return wxString(wide.data(), wide.size());
        }
    }
    if (p.enc == ENC_QP)
    {
        qp.clear();
        for (const char* q = r.b; q < r.e; ++q)
        {
            // Only a complete "=XX" is decoded: "=41" becomes 'A', while a '=' without two hex
            // digits after it is kept as it stands.
            if (*q == '=' && r.e - q >= 3 && hexValue(q[1]) >= 0 && hexValue(q[2]) >= 0)
            {
                qp += static_cast<char>(hexValue(q[1]) * 16 + hexValue(q[2]));
                q += 2;
            }
            else
                qp += *q;
            // Turns an encoded line break "=0D=0A" into a single '\n', the same text that the
            // escape "\n" gives.
            if (qp.size() >= 2 && qp[qp.size() - 2] == '\r' && qp.back() == '\n')
            {
                qp.pop_back();
                qp.back() = '\n';
            }
        }
        // From here `r` points into `qp`, which must therefore stay unchanged until the loop below
        // has copied the bytes.
        r = Range{qp.data(), qp.data() + qp.size()};
    }
    bytes.clear();
    for (const char* q = r.b; q < r.e; ++q)
    {
        // A backslash as the very last byte escapes nothing and is kept.
        if (*q != '\\' || q + 1 == r.e)
        {
            bytes += *q;
            continue;
        }
        switch (q[1])
        {
        case 'n':
        case 'N':
            bytes += '\n';
            break;
        // Reads back the "\r" that appendEscaped() writes for a carriage return.
        case 'r':
        case 'R':
            bytes += '\r';
            break;
        case ',':
        case ';':
        case ':':
        case '\\':
            bytes += q[1];
            break;
        // An unknown escape keeps its backslash, so "C:\temp" comes through unchanged.
        default:
            bytes += '\\';
            bytes += q[1];
            break;
        }
        ++q;
    }
    return convert(p);
}

// Looks up or creates the converter for a charset name. The key is upper-cased, so "iso-8859-1"
// and "ISO-8859-1" share one entry. The pointer belongs to `convs`; null means that the name is
// unusable or unknown, and the caller then tries the next decoding.
wxMBConv* Decoder::charsetConv(Range name)
{
    std::string key;
    for (const char* q = name.b; q < name.e; ++q)
    {
        // Other characters cannot be part of a charset name here, which also keeps the key pure
        // ASCII for FromAscii() below.
        if (!nameChar(*q) && *q != '.' && *q != ':')
            return nullptr;
        key += upper(*q);
    }
    if (key.empty() || key.size() > 40)
        return nullptr;
    std::unique_ptr<wxCSConv>& conv = convs[key];
    // A converter that turns out not to be OK stays in the map as well, so an unknown charset is
    // not looked up anew for each value.
    if (!conv)
        conv.reset(new wxCSConv(wxString::FromAscii(key.c_str())));
    return conv->IsOk() ? conv.get() : nullptr;
}

// Tries the decodings from the most to the least specific: the declared charset, strict UTF-8,
// lenient UTF-8 if the card says UTF-8, then Windows-1252. The last step takes any bytes, so a
// value is never lost because of its charset.
wxString Decoder::convert(const Prop& p)
{
    bool ascii = true;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            ascii = false;
            break;
        }
    // Pure ASCII is widened directly, whatever charset the property declares.
    if (ascii)
    {
        wide.assign(bytes.begin(), bytes.end());
        return wxString(wide.data(), wide.size());
    }
    const bool utf8 = p.charset.empty() || is(p.charset, "UTF-8") || is(p.charset, "UTF8");
    if (!utf8)
    {
        if (wxMBConv* conv = charsetConv(p.charset))
        {
            size_t n = 0;
            const wxWCharBuffer w = conv->cMB2WC(bytes.data(), bytes.size(), &n);
            if (n != wxCONV_FAILED && w.data())
            {
                wide.assign(w.data(), w.data() + n);
                // Replaces values that are no Unicode characters. Surrogates are replaced only
                // where wchar_t is wider than two bytes; with two bytes they are the regular
                // halves of a pair.
                for (wchar_t& c : wide)
                    if (static_cast<unsigned long>(c) > 0x10FFFF ||
                        (sizeof(wchar_t) > 2 && c >= 0xD800 && c <= 0xDFFF))
                        c = 0xFFFD;
                return wxString(wide.data(), wide.size());
            }
        }
    }
    // Also reached when a declared charset is unknown or its conversion failed. Without a declared
    // charset, broken UTF-8 is not patched up but goes on to Windows-1252, the likelier source of
    // such bytes.
    if (aqDecodeUtf8(bytes, wide))
        return wxString(wide.data(), wide.size());
    // Marked UTF-8 but with a few broken bytes: the rest is still UTF-8.
    if (utf8 && !p.charset.empty() && aqDecodeUtf8(bytes, wide, true))
        return wxString(wide.data(), wide.size());
    static const char cp1252[] = "WINDOWS-1252";
    if (wxMBConv* conv = charsetConv(Range{cp1252, cp1252 + sizeof cp1252 - 1}))
    {
        size_t n = 0;
        const wxWCharBuffer w = conv->cMB2WC(bytes.data(), bytes.size(), &n);
        if (n != wxCONV_FAILED && w.data())
            return wxString(w.data(), n);
    }
    // Each byte becomes the code point of the same number, which cannot fail. The cast to unsigned
    // keeps bytes from 0x80 up from turning into negative values.
    wide.assign(reinterpret_cast<const unsigned char*>(bytes.data()),
                reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
    return wxString(wide.data(), wide.size());
}

// Depends on `ownCard`, which card() sets before it reads any field.
wxString Mapper::component(const Prop& p, Range r)
{
    wxString t = dec.text(p, r);
    if (ownCard)
        return t;   // this program's own cards read back exactly
    const size_t b = t.find_first_not_of(L" \t");
    if (b == wxString::npos)
        return wxString();
    return t.substr(b, t.find_last_not_of(L" \t") - b + 1);
}

wxString Mapper::telText(const Prop& p)
{
    Range v = p.value;
    // Only a value marked as a URI loses the scheme: "tel:+49301234" becomes "+49301234".
    if (p.uri && startsWith(v, "TEL:"))
        v.b += 4;
    return dec.text(p, v);
}

// A label of the card's own, tied to the property by its group, wins over the German names.
// Otherwise the name is built from the property and its types: a TEL that is both CELL and WORK
// becomes "Mobil geschäftlich".
wxString Mapper::label(const std::vector<Prop>& props, const Prop& p)
{
    if (!p.group.empty())
        for (const Prop& l : props)
            if (is(l.name, "X-ABLABEL") && sameNoCase(l.group, p.group))
            {
                const wxString t = text(l);
                // Labels starting with "_$!<" are placeholders for built-in names, not text for
                // the user, so the general name is used instead.
                if (!t.empty() && !t.StartsWith("_$!<"))
                    return t;
            }
    wxString base;
    if (is(p.name, "TEL"))
    {
        // the German name of its kind, the first that applies
        static const std::pair<unsigned, const wchar_t*> kinds[] = {
            {T_CELL, L"Mobil"}, {T_FAX, L"Fax"}, {T_PAGER, L"Pager"}, {T_TEXT, L"SMS"},
            {T_VIDEO, L"Videotelefon"}, {T_CAR, L"Autotelefon"}, {T_ISDN, L"ISDN"},
            {T_TEXTPHONE, L"Schreibtelefon"}, {T_MODEM, L"Modem"}, {T_MSG, L"Mailbox"}, {T_BBS, L"BBS"},
        };
        base = L"Telefon";
        for (const auto& [bit, kind] : kinds)
            if (p.types & bit)
            {
                base = kind;
                break;
            }
    }
    else
    {
        for (const Label* l = kLabels; l->name; ++l)
            if (isN(p.name, l->name, std::strlen(l->name)))
                base = l->text;
        // A property without an entry in the table is shown under its own name, as the card spells
        // it.
        if (base.empty())
            base = wxString::FromAscii(p.name.b, p.name.size());
    }
    if (p.types & T_HOME)
        base += L" privat";
    if (p.types & T_WORK)
        base += L" geschäftlich";
    return base;
}

// The value of a property that found no field, as a single line for "sonst". Empty parts leave no
// trace, because join() skips them.
wxString Mapper::extraValue(const Prop& p)
{
    wxString v;
    if (is(p.name, "TEL"))
        v = telText(p);
    else if (is(p.name, "ADR") || is(p.name, "N") || is(p.name, "ORG"))
    {
        Range parts[7];
        const int n = splitParts(p.value, parts, 7);
        wxString t[7];
        for (int i = 0; i < n; ++i)
            t[i] = is(p.name, "ORG") ? dec.text(p, parts[i]) : component(p, parts[i]);
        if (is(p.name, "ADR"))
        {
            v = join(join(t[0], t[1], L", "), t[2], L", ");
            // The postal code goes before the town: ";;Hauptstr. 5;Berlin;;10115;Deutschland"
            // becomes "Hauptstr. 5, 10115 Berlin, Deutschland".
            v = join(v, join(t[5], t[3], L" "), L", ");
            v = join(join(v, t[4], L", "), t[6], L", ");
        }
        else
            for (int i = 0; i < n; ++i)
                v = join(v, t[i], L", ");
    }
    else
        v = text(p);
    // The pair has to go first, or one CRLF would leave two blanks. Without line breaks each extra
    // stays one line of "sonst".
    v.Replace("\r\n", " ");
    v.Replace("\n", " ");
    v.Replace("\r", " ");
    return v;
}

// Fills the address fields from one ADR. There is no field for the region, so it is handed back
// and card() adds it to "sonst".
void Mapper::street(const Prop& p, const Prop* nrProp, bool own, aqAddress& a, wxString& region)
{
    Range parts[7];
    const int n = splitParts(p.value, parts, 7);
    wxString t[7];
    for (int i = 0; i < n; ++i)
        t[i] = component(p, parts[i]);
    a[COL_ORT] = t[3];
    region = t[4];
    a[COL_PLZ] = t[5];
    a[COL_LAND] = t[6];

    wxString str = t[2], nr;
    // The writer puts the number into the street for other programs and repeats it in
    // X-RUREZADA-NR. Here the copy comes off again: "Hauptstr. 12a" with "12a" loses its last four
    // characters, blank included. A street that is only the number becomes empty.
    if (nrProp)
    {
        nr = text(*nrProp);
        if (str == nr)
            str.clear();
        else if (str.EndsWith(L" " + nr))
            str.RemoveLast(nr.length() + 1);
    }
    else if (!own && str.find_first_of(L"\r\n") == wxString::npos)
    {
        wxString rest;
        if (splitHouseNumber(str, rest, nr))
            str = rest;
    }
    // Post office box and address extension have no fields of their own and go before the street.
    a[COL_STRASSE] = join(join(t[0], t[1], L", "), str, L", ");
    a[COL_NR] = nr;
}

const char* fieldKey(int col)
{
    // Indexed by column, so the order must follow the COL_ constants. The keys are stored in
    // cards: a renamed one would no longer match older X-RUREZADA-FIELD properties.
    // patchedFields() passes each key from COL_MARK on to strlen(), so none of those may be null.
    static const char* const keys[COL_COUNT] = {
        nullptr, "MARK",    "TYP",   "FIRMA", "ABTEILUNG", "ANREDE",    "VORNAME", "NAME",    "STRASSE", "NR",
        "PLZ",   "ORT",     "LAND",  "EMAIL", "TELEFON",   "FAX",       "MOBIL",   "STEUER-ID", "UST-ID", "SONST",
    };
    return col >= 0 && col < COL_COUNT ? keys[col] : nullptr;
}

// The result is stored in cards and compared later, so neither the hash nor its format may change.
// An empty value gives the start value, "cbf29ce484222325".
std::string fieldCheck(const wxString& value)
{
    // FNV-1a, 64 bits, over the UTF-8 bytes
    const wxScopedCharBuffer b = value.utf8_str();
    unsigned long long h = 14695981039346656037ULL;
    for (size_t i = 0; i < b.length(); ++i)
    {
        h ^= static_cast<unsigned char>(b.data()[i]);
        h *= 1099511628211ULL;
    }
    static const char hex[] = "0123456789abcdef";
    std::string out(16, '0');
    // The lowest four bits come first, so the digits are filled in from the right; leading zeros
    // remain and the length is always 16.
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[static_cast<size_t>(i)] = hex[h & 15];
    return out;
}

bool isOwnProp(const Prop& p)
{
    // startsWith() ignores case, so the literal in capitals matches the "-//Kaldor//Rurezada//DE"
    // that the writer puts out.
    return is(p.name, "X-RUREZADA-REF") || (is(p.name, "PRODID") && startsWith(trim(p.value), "-//KALDOR//RUREZADA"));
}

// Works in passes: decide whose card it is, pick one property per field, fill the fields, then
// list what is left over in "sonst". `a` is not cleared, and department and "sonst" are appended
// to, so it should come in empty. The `used` flags are set but never reset, so the properties
// should be freshly read.
void Mapper::card(std::vector<Prop>& props, aqAddress& a, Origin* origin)
{
    // Only the program's PRODID or its reference number make a card its
    // own: another card that carries a mark or a type of this program (sent
    // as a patch of a phone's card) is still read as the phone's.
    bool own = false;
    for (const Prop& p : props)
        if (isOwnProp(p))
            own = true;
    ownCard = own;
    int iRef = -1, iMark = -1, iTyp = -1, iSteuer = -1, iUst = -1;

    const int none = -1;
    int iN = none, iFN = none, iOrg = none, iNote = none, iAdr = none, iMail = none, iCell = none,
        iFax = none, iTel = none, iNr = none;
    int kAdr = 0, kMail = 0, kCell = 0, kFax = 0, kTel = 0;
    std::vector<int> asPatched;
    // Keeps the entry with the lowest key; on a tie the earlier one stays, since only a smaller
    // key replaces it.
    auto better = [](int& idx, int& best, int i, int key) {
        if (idx < 0 || key < best)
        {
            idx = i;
            best = key;
        }
    };
    for (int i = 0; i < static_cast<int>(props.size()); ++i)
    {
        Prop& p = props[static_cast<size_t>(i)];
        const Range n = p.name;
        if (is(n, "N"))
            iN = iN < 0 ? i : iN;
        else if (is(n, "FN"))
        {
            iFN = iFN < 0 ? i : iFN;
            // Marked in any case, so FN never turns up in "sonst", even when the name comes from
            // N.
            p.used = true;
        }
        else if (is(n, "ORG"))
            iOrg = iOrg < 0 ? i : iOrg;
        else if (is(n, "NOTE"))
            iNote = iNote < 0 ? i : iNote;
        else if (is(n, "ADR"))
            better(iAdr, kAdr, i, (p.types & T_WORK ? 0 : 10000) + prefRank(p));
        else if (is(n, "EMAIL"))
            better(iMail, kMail, i, prefRank(p));
        else if (is(n, "TEL") && (p.types & T_CELL))
            better(iCell, kCell, i, prefRank(p));
        else if (is(n, "TEL") && (p.types & T_FAX))
            better(iFax, kFax, i, prefRank(p));
        else if (is(n, "TEL"))
        {
            // Ranks the remaining numbers: work, then voice, home or no type at all, then other
            // kinds, pagers last. A work number without preference has key 1000 and beats a
            // preferred home number with 10001.
            const int cls = p.types & T_WORK ? 0 : p.types & T_PAGER ? 3 : p.types & (T_VOICE | T_HOME) || !p.types ? 1 : 2;
            better(iTel, kTel, i, cls * 10000 + prefRank(p));
        }
        else if (startsWith(n, "X-RUREZADA-"))
        {
            p.used = true;
            // If one of these occurs twice, the last one counts, unlike N, ORG and NOTE, where the
            // first does.
            if (is(n, "X-RUREZADA-REF"))
                a[COL_REF] = text(p), iRef = i;
            else if (is(n, "X-RUREZADA-MARK"))
                a[COL_MARK] = text(p), iMark = i;
            else if (is(n, "X-RUREZADA-TYP"))
                a[COL_TYP] = text(p), iTyp = i;
            else if (is(n, "X-RUREZADA-STEUER-ID"))
                a[COL_STEUER_ID] = text(p), iSteuer = i;
            else if (is(n, "X-RUREZADA-UST-ID"))
                a[COL_UST_ID] = text(p), iUst = i;
            else if (is(n, "X-RUREZADA-NR"))
                iNr = i;
            else if (is(n, "X-RUREZADA-FIELD"))
                asPatched.push_back(i);
        }
        else if (startsWith(n, "X-"))
            p.used = true;
        else
            for (const char* const* l = kLeftOut; *l; ++l)
                if (isN(n, *l, std::strlen(*l)))
                    p.used = true;
    }

    // Only now are the winners certain. Marking them in the loop would also hide entries that a
    // better one displaced later, and those have to appear in "sonst".
    for (int i : {iN, iOrg, iNote, iAdr, iMail, iCell, iFax, iTel})
        if (i >= 0)
            props[static_cast<size_t>(i)].used = true;

    bool nameless = true;
    if (iN >= 0)
    {
        const Prop& p = props[static_cast<size_t>(iN)];
        Range parts[5];
        const int n = splitParts(p.value, parts, 5);
        wxString t[5];
        for (int i = 0; i < n; ++i)
        {
            t[i] = component(p, parts[i]);
            nameless = nameless && t[i].empty();
        }
        // The parts of N are family name, given name, further names, prefix and suffix. Further
        // names join the given name and the suffix the family name, as neither has a field.
        a[COL_NAME] = join(t[0], t[4], L" ");
        a[COL_VORNAME] = join(t[1], t[2], L" ");
        a[COL_ANREDE] = t[3];
    }
    if (iOrg >= 0)
    {
        const Prop& p = props[static_cast<size_t>(iOrg)];
        Range parts[16];
        const int n = splitParts(p.value, parts, 16);
        a[COL_FIRMA] = dec.text(p, parts[0]);
        for (int i = 1; i < n; ++i)
            a[COL_ABTEILUNG] = join(a[COL_ABTEILUNG], dec.text(p, parts[i]), L", ");
    }
    // FN steps in only if N is missing or empty. Own cards are left out, because
    // aqVCardDisplayName() may have put the firm or the e-mail address there. An FN equal to the
    // firm belongs to a card of a firm and is no person's name.
    if (nameless && !own && iFN >= 0)
    {
        const wxString fn = text(props[static_cast<size_t>(iFN)]);
        if (fn != a[COL_FIRMA])
        {
            a[COL_NAME] = fn;
            if (origin)
                origin->nameFromFn = true;
        }
    }
    wxString region;
    if (iAdr >= 0)
        street(props[static_cast<size_t>(iAdr)], iNr >= 0 ? &props[static_cast<size_t>(iNr)] : nullptr, own,
               a, region);
    else if (iNr >= 0)
        a[COL_NR] = text(props[static_cast<size_t>(iNr)]);
    if (iMail >= 0)
        a[COL_EMAIL] = text(props[static_cast<size_t>(iMail)]);
    if (iTel >= 0)
        a[COL_TELEFON] = telText(props[static_cast<size_t>(iTel)]);
    if (iFax >= 0)
        a[COL_FAX] = telText(props[static_cast<size_t>(iFax)]);
    if (iCell >= 0)
        a[COL_MOBIL] = telText(props[static_cast<size_t>(iCell)]);
    wxString& sonst = a[COL_SONST];
    if (iNote >= 0)
        sonst = text(props[static_cast<size_t>(iNote)]);
    if (origin)
    {
        Origin& o = *origin;
        o.own = own;
        o.n = iN, o.fn = iFN, o.org = iOrg, o.note = iNote, o.adr = iAdr, o.mail = iMail, o.tel = iTel;
        o.fax = iFax, o.cell = iCell, o.nr = iNr, o.ref = iRef, o.mark = iMark, o.typ = iTyp;
        o.steuerId = iSteuer, o.ustId = iUst;
        o.extras.clear();
        o.asPatched = asPatched;
    }

    // Goes through the card in its order. The chosen ADR is used, yet still adds a line if it has
    // a region; every other line comes from an unused property with a value.
    for (int i = 0; i < static_cast<int>(props.size()); ++i)
    {
        const Prop& p = props[static_cast<size_t>(i)];
        wxString line;
        if (i == iAdr && !region.empty())
            line = L"Region: " + region;
        else if (!p.used)
        {
            const wxString v = extraValue(p);
            if (!v.empty())
                line = label(props, p) + L": " + v;
        }
        if (line.empty())
            continue;
        if (origin)
            origin->extras.push_back(Origin::Extra{i, i == iAdr, line});
        if (!sonst.empty())
            sonst += '\n';
        sonst += line;
    }
    // Has to come last: the checks are compared with the finished fields, and "sonst" is complete
    // only after the loop above.
    patchedFields(props, asPatched, a);
}

// A field that a patch of this program could not give the card in the
// card's own properties is kept in X-RUREZADA-FIELD:key;check;value. It
// holds only while the card's properties still give what they gave then
// (the check): once another program changes the field, its change shows.
void Mapper::patchedFields(const std::vector<Prop>& props, const std::vector<int>& which, aqAddress& a)
{
    if (which.empty())
        return;
    // All checks refer to the values from before any replacement, so an earlier property in the
    // list cannot invalidate a later one.
    const aqAddress natural = a;
    for (int i : which)
    {
        const Prop& p = props[static_cast<size_t>(i)];
        Range parts[3];
        // The value is the last of three parts, so a ';' in it does no harm. A property with fewer
        // parts is ignored.
        if (splitParts(p.value, parts, 3) != 3)
            continue;
        const Range key = trim(parts[0]);
        for (int c = COL_MARK; c < COL_COUNT; ++c)
        {
            const char* k = fieldKey(c);
            if (!isN(key, k, std::strlen(k)))
                continue;
            const Range check = trim(parts[1]);
            // The first part keeps a field that an earlier entry has already changed. With the
            // check "cbf29ce484222325" the stored value is used only while the card itself gives
            // an empty field.
            if (natural[c] == a[c] && fieldCheck(natural[c]) == std::string(check.b, check.size()))
                a[c] = dec.text(p, parts[2]);
            break;
        }
    }
}
} // namespace aqvc
