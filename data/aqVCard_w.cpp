// Writing addresses as vCard 3.0, and the rule for addresses already present.
#include "data/aqVCard.h"

#include <cwchar>

#include <unordered_map>
#include <unordered_set>

#include "data/aqAdrModel.h"
#include "data/aqVCard_p.h"

// Appends `text` as UTF-8 with the text escapes of vCard 3.0; a CR, which
// vCard has no escape for, is written as "\r". A code point that UTF-8
// cannot carry becomes U+FFFD.
void aqvc::appendEscaped(std::string& out, const wxString& text)
{
    const wchar_t* s = text.wc_str();
    // Counts wchar_t units, so an embedded null character does not end the text.
    const size_t n = text.length();
    for (size_t i = 0; i < n; ++i)
    {
        unsigned c = static_cast<unsigned>(s[i]);
        if (c < 0x80)
        {
            switch (c)
            {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            default:
                out += static_cast<char>(c);
            }
            continue;
        }
        // Joins a surrogate pair where wchar_t has two bytes, and ++i consumes the second half.
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its partner falls
        // through to U+FFFD.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < n &&
            static_cast<unsigned>(s[i + 1]) >= 0xDC00 && static_cast<unsigned>(s[i + 1]) <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(s[++i]) - 0xDC00);
        else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        // The shifts bind tighter than the '|'. For 'ü', 0xFC, the bytes are 0xC0 | 3 = 0xC3 and
        // 0x80 | 0x3C = 0xBC.
        if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void aqvc::appendFolded(std::string& out, const std::string& line, const char* eol)
{
    size_t pos = 0, room = 75;
    // A line of exactly 75 octets is not folded. 200 ASCII octets become pieces of 75, 74 and 51;
    // with the leading blank the later lines have 75 and 52 octets.
    while (line.size() - pos > room)
    {
        size_t cut = pos + room;
        // Moves back from a UTF-8 continuation byte to the start of its character. The lower bound
        // makes sure that every round takes at least one byte, so the loop ends even on malformed
        // input.
        while (cut > pos + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line, pos, cut - pos);
        out += eol;
        out += ' ';
        pos = cut;
        room = 74;
    }
    out.append(line, pos, std::string::npos);
    out += eol;
}

namespace
{
using aqvc::appendEscaped;
using aqvc::appendFolded;

// Builds each content line unfolded in `line` and has appendFolded() add it to `out`. `out` is
// only referenced and must outlive the writer; `line` is a member so that its memory is reused.
class CardWriter
{
public:
    CardWriter(std::string& out)
        : out(out)
    {
    }

    // A property of one text value; left out when the text is empty.
    void text(const char* head, const wxString& value)
    {
        if (value.empty())
            return;
        line = head;
        appendEscaped(line, value);
        appendFolded(out, line);
    }

    // A property of several parts; left out when all of them are empty.
    void parts(const char* head, std::initializer_list<const wxString*> values)
    {
        // A null pointer stands for a part that an address has no field for; it counts as empty.
        bool any = false;
        for (const wxString* v : values)
            any = any || (v && !v->empty());
        if (!any)
            return;
        line = head;
        bool first = true;
        for (const wxString* v : values)
        {
            // Empty parts keep their ';', because the reader tells the parts apart by position
            // alone.
            if (!first)
                line += ';';
            first = false;
            if (v)
                appendEscaped(line, *v);
        }
        appendFolded(out, line);
    }

    std::string& out;
    std::string line;
};

// Writes the fields so that Mapper::card() gets them back: the PRODID marks the card as the
// program's own, and the X-RUREZADA- properties carry what vCard has no place for.
void appendCard(CardWriter& w, const aqAddress& a)
{
    w.out += "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Kaldor//Rurezada//DE\r\n";

    // FN and N are written even when empty, unlike the properties that go through text(), since
    // vCard 3.0 requires both.
    w.line = "FN:";
    appendEscaped(w.line, aqVCardDisplayName(a));
    appendFolded(w.out, w.line);

    w.line = "N:";
    appendEscaped(w.line, a[COL_NAME]);
    w.line += ';';
    appendEscaped(w.line, a[COL_VORNAME]);
    // Leaves the part for further names empty; the one for suffixes follows the salutation, empty
    // too. The reader would join both to the name fields.
    w.line += ";;";
    appendEscaped(w.line, a[COL_ANREDE]);
    w.line += ';';
    appendFolded(w.out, w.line);

    // Without a department ORG has a single part, so no trailing ';' is written.
    if (a[COL_ABTEILUNG].empty())
        w.text("ORG:", a[COL_FIRMA]);
    else
        w.parts("ORG:", {&a[COL_FIRMA], &a[COL_ABTEILUNG]});

    // Other programs expect the house number in the street. X-RUREZADA-NR below repeats it, which
    // lets Mapper::street() separate the two again without guessing.
    wxString street = a[COL_STRASSE];
    if (!a[COL_NR].empty())
        street = street.empty() ? a[COL_NR] : street + " " + a[COL_NR];
    w.parts("ADR;TYPE=WORK:", {nullptr, nullptr, &street, &a[COL_ORT], nullptr, &a[COL_PLZ], &a[COL_LAND]});

    w.text("EMAIL;TYPE=INTERNET,WORK:", a[COL_EMAIL]);
    w.text("TEL;TYPE=WORK,VOICE:", a[COL_TELEFON]);
    w.text("TEL;TYPE=WORK,FAX:", a[COL_FAX]);
    w.text("TEL;TYPE=CELL:", a[COL_MOBIL]);
    w.text("NOTE:", a[COL_SONST]);
    w.text("X-RUREZADA-REF:", a[COL_REF]);
    w.text("X-RUREZADA-MARK:", a[COL_MARK]);
    w.text("X-RUREZADA-TYP:", a[COL_TYP]);
    w.text("X-RUREZADA-NR:", a[COL_NR]);
    w.text("X-RUREZADA-STEUER-ID:", a[COL_STEUER_ID]);
    w.text("X-RUREZADA-UST-ID:", a[COL_UST_ID]);
    w.out += "END:VCARD\r\n";
}

// A text equal for exactly the addresses aqVCardSameContact takes as one.
std::wstring contactKey(const aqAddress& a)
{
    // The lengths keep neighbouring fields apart: "ab" and "c" give "2:ab1:c", while "a" and "bc"
    // give "1:a2:bc". The fields must be the ones that aqVCardSameContact() compares.
    std::wstring key;
    for (int c : {COL_NAME, COL_VORNAME, COL_FIRMA, COL_EMAIL})
    {
        key += std::to_wstring(a[c].length());
        key += L':';
        key.append(a[c].wc_str(), a[c].length());
    }
    return key;
}
} // namespace

// Removes the form of address and keeps the title: "Herr Dr." gives "Dr.", "Frau" gives nothing.
// The blank after the word is required, so "Herrmann" stays whole, as does a text that starts with
// none of the words.
wxString aqVCardTitle(const wxString& anrede)
{
    for (const wchar_t* word : {L"Herrn", L"Herr", L"Frau"})
    {
        const size_t n = wcslen(word);
        if (anrede == word)
            return wxString();
        if (anrede.length() > n && anrede.StartsWith(word) && anrede[n] == ' ')
            return anrede.substr(n + 1);
    }
    return anrede;
}

wxString aqVCardDisplayName(const aqAddress& a)
{
    wxString fn;
    // A salutation alone is not enough for a name; without first and last name the firm is shown,
    // then the e-mail address. If those are empty as well, so is the result.
    if (!a[COL_VORNAME].empty() || !a[COL_NAME].empty())
        for (const wxString& part : {aqVCardTitle(a[COL_ANREDE]), a[COL_VORNAME], a[COL_NAME]})
            if (!part.empty())
                fn += (fn.empty() ? wxString() : wxString(" ")) + part;
    if (fn.empty())
        fn = a[COL_FIRMA];
    if (fn.empty())
        fn = a[COL_EMAIL];
    return fn;
}

void aqVCardAppend(std::string& out, const aqAddress& a)
{
    CardWriter w(out);
    appendCard(w, a);
}

std::string aqVCardWrite(const std::vector<aqAddress>& addresses)
{
    std::string out;
    // Only an estimate to save reallocations; the string still grows if the cards are longer.
    out.reserve(addresses.size() * 400);
    CardWriter w(out);
    for (const aqAddress& a : addresses)
        appendCard(w, a);
    return out;
}

bool aqVCardSameContact(const aqAddress& a, const aqAddress& b)
{
    return a[COL_NAME] == b[COL_NAME] && a[COL_VORNAME] == b[COL_VORNAME] && a[COL_FIRMA] == b[COL_FIRMA] &&
           a[COL_EMAIL] == b[COL_EMAIL];
}

namespace
{
// Keeps the cards for whose index `keep` says so, in their order; returns
// how many went.
template <class Keep>
size_t keepOnly(std::vector<aqAddress>& cards, Keep keep)
{
    // Calls `keep` once per index, in ascending order, and before that card is moved. The callers
    // rely on it: one of them reads the card and records its key in the same call.
    size_t kept = 0;
    for (size_t i = 0; i < cards.size(); ++i)
        if (keep(i))
        {
            // Avoids moving a card onto itself, which could empty it.
            if (kept != i)
                cards[kept] = std::move(cards[i]);
            ++kept;
        }
    const size_t dropped = cards.size() - kept;
    cards.resize(kept);
    return dropped;
}
} // namespace

size_t aqVCardDropKnown(const std::vector<aqAddress>& existing, std::vector<aqAddress>& cards)
{
    std::unordered_set<std::wstring> known;
    known.reserve(existing.size() + cards.size());
    for (const aqAddress& a : existing)
        known.insert(contactKey(a));
    // insert() reports false both for a contact already in the list and for one seen earlier in
    // `cards`, so of several equal cards the first stays.
    return keepOnly(cards, [&](size_t i) { return known.insert(contactKey(cards[i])).second; });
}

namespace
{
// The key of contactKey over UTF-8 cells: lengths count UTF-8 bytes.
template <class Cell>
void utf8Key(std::string& key, Cell cell)
{
    // Both the cards and the model's rows must go through this function, because the keys are
    // compared byte for byte.
    key.clear();
    for (int c : {COL_NAME, COL_VORNAME, COL_FIRMA, COL_EMAIL})
    {
        const std::string_view v = cell(c);
        key += std::to_string(v.size());
        key += ':';
        key.append(v.data(), v.size());
    }
}
} // namespace

size_t aqVCardDropKnown(const aqAdrModel& existing, std::vector<aqAddress>& cards)
{
    // Only the cards' keys are kept; the model's rows are looked up in them
    // one at a time, so the import costs no copy of the whole list.
    std::vector<std::string> keys(cards.size());
    std::unordered_map<std::string, size_t> first;
    first.reserve(cards.size());
    std::vector<char> drop(cards.size(), 0);
    // Holds the converted text that the returned views point to; a local string in the lambda
    // would be gone before utf8Key() reads it.
    std::string scratch[COL_COUNT];
    for (size_t i = 0; i < cards.size(); ++i)
    {
        utf8Key(keys[i], [&](int c) -> std::string_view {
            scratch[c] = cards[i][c].utf8_string();
            return scratch[c];
        });
        // Only the first of several equal cards enters the map. The others are dropped already, so
        // a match in the model has just one card left to mark.
        if (!first.emplace(keys[i], i).second)
            drop[i] = 1;   // the same card earlier in the import
    }
    std::string key;
    // Ends as soon as every distinct card has been found, without reading the remaining rows.
    for (size_t row = 0; row < existing.size() && !first.empty(); ++row)
    {
        utf8Key(key, [&](int c) { return existing.utf8(row, c); });
        const auto it = first.find(key);
        if (it != first.end())
        {
            drop[it->second] = 1;
            // Further rows with the same contact have nothing more to decide, and a shrinking map
            // lets the loop end early.
            first.erase(it);
        }
    }
    return keepOnly(cards, [&](size_t i) { return !drop[i]; });
}
