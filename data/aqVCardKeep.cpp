/*
 * Edits a single vCard by patching its text, so that untouched properties keep their original
 * bytes, and merges three versions of an address field by field. aqVCardPatch parses the card into
 * a Patch, which compares the fields as read with the wanted ones and collects replacement lines
 * per property and new lines to add. Patch::run then splices these into a copy of the original
 * text. The result is parsed once more, and fields that do not come back as wanted are stored in
 * extra X-RUREZADA-FIELD lines. aqVCardReadOne and aqVCardMerge keep no state between calls.
 */
#include "data/aqVCardKeep.h"

#include <cstring>
#include <map>

#include <wx/datetime.h>

#include "data/aqVCard.h"
#include "data/aqVCard_p.h"

using namespace aqvc;

namespace
{
std::string esc(const wxString& t)
{
    std::string s;
    appendEscaped(s, t);
    return s;
}

// A list value (CATEGORIES, NICKNAME): its commas separate, unescaped.
std::string escList(const wxString& t)
{
    std::string s = esc(t), o;
    // An escape pair such as a doubled backslash is copied whole, so its second character is not
    // looked at as the start of another escape; only the pair of backslash and comma loses its
    // backslash.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == ',')
            o += ',', ++i;
        else if (s[i] == '\\' && i + 1 < s.size())
            o += s[i], o += s[++i];
        else
            o += s[i];
    return o;
}

// For group names handed to isN, which is given its comparison names in upper case here.
std::string upperCase(const std::string& s)
{
    std::string u;
    for (char c : s)
        u += upper(c);
    return u;
}

// Splits at LF and gives at least one element: an empty text gives one empty line, and "a\n" gives
// "a" and an empty line, so joining the parts with LF restores the text.
std::vector<wxString> splitLines(const wxString& t)
{
    std::vector<wxString> out;
    size_t start = 0;
    for (;;)
    {
        const size_t nl = t.find('\n', start);
        out.push_back(t.substr(start, nl == wxString::npos ? wxString::npos : nl - start));
        if (nl == wxString::npos)
            return out;
        start = nl + 1;
    }
}

// The edit of one card. parse() must succeed before run(), and a Patch serves for one run, since
// `repl` and `added` accumulate. Edits are recorded by property index and applied to the text at
// the end, so the ranges in `p` stay valid while the steps still read old values from them.
class Patch
{
public:
    // Keeps a reference, not a copy: the ranges of `p` point into this string, so it must outlive
    // the Patch and must not change meanwhile.
    Patch(const std::string& card) : card(card) {}
    bool parse() { return parseOne(card.data(), card.size(), p); }
    std::string run(const aqAddress& to, const std::string& uid);

    Parsed p;

private:
    const Prop& prop(int i) const { return p.props[static_cast<size_t>(i)]; }
    wxString text(int i) { return dec.text(prop(i), prop(i).value); }
    // Parts of a foreign card are trimmed at both ends; those of a card of this program keep their
    // blanks, because its fields are read back exactly.
    wxString component(const Prop& q, Range r)
    {
        wxString t = dec.text(q, r);
        if (!p.origin.own)
            t.Trim(true).Trim(false);
        return t;
    }
    std::string head(const Prop& q, const std::string* label = nullptr) const;
    std::string line(const std::string& head, const std::string& value) const;
    // Needs an index from 0 up. A later set or drop of the same property replaces the earlier one,
    // so the order of the steps in run() decides which wins.
    void set(int i, const std::string& value) { repl[i] = line(head(prop(i)), value); }
    // The entry must stay in `repl` with an empty text: run() then skips the property's span,
    // while a property without an entry is copied.
    void drop(int i) { repl[i] = std::string(); }
    void add(const std::string& head, const std::string& value) { added += line(head, value); }
    // A property of one value: set, added or, emptied, removed.
    void single(int i, const char* newHead, const wxString& value, bool tel = false);

    void sonst(const aqAddress& from, const aqAddress& to);
    void nameParts(wxString (&t)[5]);
    void name(const aqAddress& from, const aqAddress& to);
    void org(const aqAddress& from, const aqAddress& to);
    void adr(const aqAddress& from, const aqAddress& to);
    void labels(const Prop& a, const wxString& text);
    static const char* insertAt(const Parsed& q);
    std::string asPatched(const std::string& out, const aqAddress& to);

    const std::string& card;
    Decoder dec;
    std::map<int, std::string> repl;   // property -> its new lines; empty: removed
    std::string added;                 // new lines before END
    std::string eol = "\r\n";
    bool fold = true, v4 = false;
    // The region (fifth part of ADR) has no field of its own and shows up in "sonst". sonst()
    // leaves the wanted text in regionNew, and adr() compares it with regionOld and writes it.
    wxString regionOld, regionNew;
};

// The property's group, name and parameters as they were, without the
// encoding and charset of a value that is written anew as UTF-8 text. With
// `label`, a LABEL parameter becomes that text, or goes when it is empty.
std::string Patch::head(const Prop& q, const std::string* label) const
{
    std::string h;
    if (!q.group.empty())
        h.assign(q.group.b, q.group.size()) += '.';
    h.append(q.name.b, q.name.size());
    // The parameters lie between the name and the ':' just before the value. The range starts at
    // the first ';', so the first piece cut off below is empty and is skipped.
    const Range params{q.name.e, q.value.b - 1};
    const char* s = params.b;
    bool quoted = false;
    // Runs one step past the last character, so that the last parameter, which no ';' follows, is
    // handled too. A ';' inside quotes does not end a parameter.
    for (const char* c = params.b; c <= params.e; ++c)
    {
        if (c < params.e && *c == '"')
            quoted = !quoted;
        if (c < params.e && (quoted || *c != ';'))
            continue;
        Range one = trim(Range{s, c});
        s = c + 1;
        if (one.empty())
            continue;
        const char* eq = static_cast<const char*>(std::memchr(one.b, '=', one.size()));
        const Range pname = trim(Range{one.b, eq ? eq : one.e});
        // The new value is plain UTF-8 text; an ENCODING or CHARSET left over from the old one
        // would make a reader decode it wrongly. The bare 2.1 forms without '=' go for the same
        // reason.
        if (is(pname, "ENCODING") || is(pname, "CHARSET") || (!eq && (is(pname, "QUOTED-PRINTABLE") ||
                                                                     is(pname, "8BIT") || is(pname, "7BIT"))))
            continue;
        h += ';';
        if (label && eq && is(pname, "LABEL"))
        {
            // The ';' for this parameter is already appended and has to go again. With an empty
            // label, ADR;LABEL="x";TYPE=work becomes ADR;TYPE=work.
            if (label->empty())
                h.pop_back();
            else
                h.append(one.b, eq + 1) += "\"" + *label + '"';
            continue;
        }
        h.append(one.b, one.size());
    }
    return h;
}

// The content line, folded as the card folds its lines.
std::string Patch::line(const std::string& head, const std::string& value) const
{
    const std::string l = head + ":" + value;
    if (!fold)
        return l + eol;
    std::string out;
    aqvc::appendFolded(out, l, eol.c_str());
    return out;
}

void Patch::single(int i, const char* newHead, const wxString& value, bool tel)
{
    // The card has no such property yet. `newHead` is used in this case alone, which is why
    // callers with a known index pass an empty one.
    if (i < 0)
    {
        if (!value.empty())
            add(newHead, esc(value));
        return;
    }
    if (value.empty())
    {
        drop(i);
        return;
    }
    std::string v;
    const Prop& q = prop(i);
    // A telephone number written as a URI keeps its scheme, the first four characters in the
    // card's own spelling, in front of the new number.
    if (tel && q.uri && startsWith(q.value, "TEL:"))
        v.assign(q.value.b, 4);
    set(i, v + esc(value));
}

// "sonst": the lines of other properties go back to them, the rest is the note.
void Patch::sonst(const aqAddress& from, const aqAddress& to)
{
    const Origin& o = p.origin;
    // Returning here leaves regionNew as run() set it, equal to regionOld.
    if (from[COL_SONST] == to[COL_SONST])
        return;
    const std::vector<wxString> lines = splitLines(to[COL_SONST]);
    // Marks lines already claimed, so that two equal lines answer for two properties and deleting
    // one of them removes one property. What is unclaimed at the end is the note.
    std::vector<char> taken(lines.size(), 0);
    enum { Same, Edited, Deleted };
    std::vector<int> state(o.extras.size(), Deleted);
    std::vector<wxString> value(o.extras.size());
    // Searched from the bottom, because the lines of other properties follow the note: a note line
    // that happens to read the same is then the last to be taken.
    for (size_t k = 0; k < o.extras.size(); ++k)
        for (size_t j = lines.size(); j-- > 0;)
            if (!taken[j] && lines[j] == o.extras[k].line)
            {
                taken[j] = 1;
                state[k] = Same;
                break;
            }
    // Edited lines are sought only after all unchanged ones are claimed. With "Tel: 1" and "Tel:
    // 2", where the user turns 1 into 3, the first pass gives "Tel: 2" to its own property; the
    // label "Tel: " then leads the other property to "Tel: 3". In a single pass the first property
    // could take "Tel: 2".
    for (size_t k = 0; k < o.extras.size(); ++k)
    {
        if (state[k] == Same)
            continue;
        const wxString& l = o.extras[k].line;
        const size_t colon = l.find(L": ");
        const wxString prefix = l.substr(0, colon + 2);
        for (size_t j = lines.size(); j-- > 0;)
            if (!taken[j] && lines[j].StartsWith(prefix))
            {
                taken[j] = 1;
                state[k] = Edited;
                value[k] = lines[j].substr(prefix.length());
                break;
            }
    }
    wxString note;
    bool first = true;
    for (size_t j = 0; j < lines.size(); ++j)
        if (!taken[j])
        {
            if (!first)
                note += '\n';
            note += lines[j];
            first = false;
        }
    // Compared with the decoded NOTE, so that a change in the other lines alone does not rewrite
    // the note and lose its original encoding.
    if (note != (o.note >= 0 ? text(o.note) : wxString()))
        single(o.note, "NOTE", note);

    std::vector<std::string> emptied;   // groups whose property went
    for (size_t k = 0; k < o.extras.size(); ++k)
    {
        const Origin::Extra& x = o.extras[k];
        // The region is a part of ADR and not a property that could be set or dropped here, so its
        // new text is handed on to adr().
        if (x.region)
        {
            regionNew = state[k] == Deleted ? wxString() : state[k] == Edited ? value[k] : regionOld;
            continue;
        }
        const Prop& q = prop(x.prop);
        if (state[k] == Deleted)
        {
            drop(x.prop);
            if (!q.group.empty())
                emptied.emplace_back(q.group.b, q.group.size());
        }
        else if (state[k] == Edited)
        {
            // A further address was shown as one line, so its edited text goes whole into the
            // street, the third of the seven ADR parts, and the others become empty. CATEGORIES
            // and NICKNAME are lists, whose commas must stay separators.
            const wxString& v = value[k];
            if (is(q.name, "TEL"))
                single(x.prop, "", v, true);
            else if (is(q.name, "ADR"))
                set(x.prop, ";;" + esc(v) + ";;;;");
            else if (is(q.name, "CATEGORIES") || is(q.name, "NICKNAME"))
                set(x.prop, escList(v));
            else
                single(x.prop, "", v);
        }
    }
    // A label (X-ABLABEL and the like) goes with the last property of its group.
    for (const std::string& g : emptied)
    {
        bool left = false;
        std::vector<int> labels;
        for (int i = 0; i < static_cast<int>(p.props.size()); ++i)
        {
            const Prop& q = prop(i);
            if (!isN(q.group, upperCase(g).c_str(), g.size()))
                continue;
            // The count comes before the lookup on purpose: repl[i] on a property without an entry
            // would create an empty one, and that would remove the property from the card.
            if (startsWith(q.name, "X-AB"))
                labels.push_back(i);
            else if (!repl.count(i) || !repl[i].empty())
                left = true;
        }
        if (!left)
            for (int i : labels)
                drop(i);
    }
}

// The family name and its suffix, or the first name and the further names,
// from the one field they were read into.
void splitPair(const wxString& field, const wxString& x, const wxString& y, wxString& nx, wxString& ny)
{
    // With family name "Schulz" and suffix "jun.", the field reads "Schulz jun.". Changed to
    // "Schmidt jun." it gives "Schmidt" and "jun."; changed to "Schmidt" the suffix becomes empty.
    // The length test makes sure something is left in front of the second part.
    if (field == join(x, y, L" "))
        nx = x, ny = y;
    else if (!y.empty() && field.EndsWith(L" " + y) && field.length() > y.length() + 1)
        nx = field.substr(0, field.length() - y.length() - 1), ny = y;
    else
        nx = field, ny.clear();
}

// The five parts of the card's N (family name, given name, further names,
// title, suffix); empty where the card has no N of its own.
void Patch::nameParts(wxString (&t)[5])
{
    const Origin& o = p.origin;
    if (o.n < 0 || o.nameFromFn)
        return;
    Range parts[5];
    const int n = splitParts(prop(o.n).value, parts, 5);
    for (int i = 0; i < n; ++i)
        t[i] = component(prop(o.n), parts[i]);
}

void Patch::name(const aqAddress& from, const aqAddress& to)
{
    const Origin& o = p.origin;
    if (from[COL_NAME] != to[COL_NAME] || from[COL_VORNAME] != to[COL_VORNAME] || from[COL_ANREDE] != to[COL_ANREDE])
    {
        // The old parts are needed to tell the suffix from the family name and the further names
        // from the first name, as each pair shares one field.
        wxString t[5];
        nameParts(t);
        wxString v[5];
        splitPair(to[COL_NAME], t[0], t[4], v[0], v[4]);
        splitPair(to[COL_VORNAME], t[1], t[2], v[1], v[2]);
        v[3] = to[COL_ANREDE];
        std::string value;
        for (int i = 0; i < 5; ++i)
            value += (i ? ";" : "") + esc(v[i]);
        if (o.n >= 0)
            set(o.n, value);
        else
            add("N", value);
    }
    // FN follows when it was the name as this program or a phone makes it;
    // with nothing left to list the address by, it is emptied.
    const wxString fnNew = aqVCardDisplayName(to);
    // A change that the display name does not show, such as "Herr" to "Frau", rewrites N above but
    // leaves FN alone.
    if (fnNew == aqVCardDisplayName(from))
        return;
    if (o.fn < 0)
    {
        if (!fnNew.empty())
            add("FN", esc(fnNew));
        return;
    }
    const wxString fnOld = text(o.fn);
    if (fnOld == fnNew)
        return;
    bool follows = o.nameFromFn || fnOld == aqVCardDisplayName(from);
    // The name made of N's parts, with or without title, further names and
    // suffix, as phones and this program's earlier cards write it.
    wxString t[5];
    nameParts(t);
    // The bits of k choose the parts: 1 the title, 2 the further names, 4 the suffix. For Dr.,
    // Thomas, Karl and Schulz, k = 0 makes "Thomas Schulz" and k = 3 "Dr. Thomas Karl Schulz". An
    // FN that matches none, such as a nickname, was chosen by hand and stays.
    for (int k = 0; k < 8 && !follows; ++k)
    {
        wxString made = k & 1 ? t[3] : wxString();
        made = join(made, t[1], L" ");
        if (k & 2)
            made = join(made, t[2], L" ");
        made = join(made, t[0], L" ");
        if (k & 4)
            made = join(made, t[4], L" ");
        // Without the test for empty, a card with no usable N would make an empty name, which an
        // empty FN would match.
        follows = !made.empty() && fnOld == made;
    }
    if (follows)
        set(o.fn, esc(fnNew));
}

void Patch::org(const aqAddress& from, const aqAddress& to)
{
    const Origin& o = p.origin;
    if (from[COL_FIRMA] == to[COL_FIRMA] && from[COL_ABTEILUNG] == to[COL_ABTEILUNG])
        return;
    if (to[COL_FIRMA].empty() && to[COL_ABTEILUNG].empty())
    {
        if (o.org >= 0)
            drop(o.org);
        return;
    }
    std::string v = esc(to[COL_FIRMA]);
    // When only the company changes, the department is copied as raw bytes, which keeps its
    // escapes as written. That works only for a value without encoding or charset, since head()
    // drops those parameters and the old bytes would then be misread; otherwise the department is
    // written anew from the field.
    if (o.org >= 0 && from[COL_ABTEILUNG] == to[COL_ABTEILUNG] && prop(o.org).enc == ENC_NONE &&
        prop(o.org).charset.empty())
    {
        Range parts[2];
        if (splitParts(prop(o.org).value, parts, 2) == 2)
            v += ";" + std::string(parts[1].b, parts[1].size());
    }
    else if (!to[COL_ABTEILUNG].empty())
        v += ";" + esc(to[COL_ABTEILUNG]);
    if (o.org >= 0)
        set(o.org, v);
    else
        add("ORG", v);
}

// The LABEL properties that print the address `a`: those of its group, or,
// on a card of one address, an ungrouped one; set to `text` or, empty,
// removed.
void Patch::labels(const Prop& a, const wxString& text)
{
    // With more than one ADR there is no telling which of them an ungrouped LABEL prints, so such
    // a label is left as it is.
    int adrs = 0;
    for (const Prop& q : p.props)
        adrs += is(q.name, "ADR");
    for (int i = 0; i < static_cast<int>(p.props.size()); ++i)
    {
        const Prop& q = prop(i);
        if (!is(q.name, "LABEL"))
            continue;
        const bool mine = !a.group.empty() ? q.group.size() == a.group.size() &&
                                                 isN(q.group, upperCase(std::string(a.group.b, a.group.size())).c_str(),
                                                     a.group.size())
                                           : q.group.empty() && adrs == 1;
        if (!mine)
            continue;
        if (text.empty())
            drop(i);
        else
            set(i, esc(text));
    }
}

void Patch::adr(const aqAddress& from, const aqAddress& to)
{
    const Origin& o = p.origin;
    // The region counts as part of the address here, although it was edited in "sonst" and none of
    // the five fields shows it.
    bool same = regionNew == regionOld;
    for (int c : {COL_STRASSE, COL_NR, COL_PLZ, COL_ORT, COL_LAND})
        same = same && from[c] == to[c];
    if (same)
        return;
    wxString t[7];
    if (o.adr >= 0)
    {
        // A card may give fewer than seven parts; the missing ones stay empty in `t`.
        Range parts[7];
        const int n = splitParts(prop(o.adr).value, parts, 7);
        for (int i = 0; i < n; ++i)
            t[i] = component(prop(o.adr), parts[i]);
    }
    // The post office box and extended address stay while the street
    // still begins with them.
    const wxString pre = join(t[0], t[1], L", ");
    wxString street = to[COL_STRASSE];
    // With the box "Postfach 12", a street field "Postfach 12, Marktweg" keeps the box and leaves
    // "Marktweg" as the street, and "Postfach 12" alone leaves an empty street. If the user
    // removed or changed that beginning, box and extended address are cleared and the field goes
    // whole into the street.
    if (!pre.empty() && (street == pre || street.StartsWith(pre + L", ")))
        street = street.length() > pre.length() + 2 ? street.substr(pre.length() + 2) : wxString();
    else
        t[0].clear(), t[1].clear();
    const wxString withNr = join(street, to[COL_NR], L" ");
    // In the order ADR prescribes: box, extended address, street with house number, town, region,
    // postcode, country.
    const wxString v[7] = {t[0], t[1], withNr, to[COL_ORT], regionNew, to[COL_PLZ], to[COL_LAND]};
    bool empty = true;
    std::string value;
    for (int i = 0; i < 7; ++i)
    {
        value += (i ? ";" : "") + esc(v[i]);
        empty = empty && v[i].empty();
    }
    // The printed label goes with the parts it was made of: a LABEL
    // parameter (vCard 4.0) or a LABEL property of the address's group is
    // made anew from the new parts.
    wxString label;
    for (const wxString& l : {join(v[0], v[1], L", "), v[2], join(v[5], v[3], L" "), v[4], v[6]})
        label = join(label, l, L"\n");
    wxString paramText;
    // The text will stand in double quotes as a parameter, where neither a line break nor a double
    // quote may occur: LF becomes a backslash and n, a double quote an apostrophe, CR a blank.
    for (wxUniChar c : label)
        paramText += c == '\n' ? wxString(L"\\n") : c == '"' ? wxString(L"'") : c == '\r' ? wxString(L" ") : wxString(c);
    const std::string param = paramText.utf8_string();
    if (o.adr >= 0)
        labels(prop(o.adr), empty ? wxString() : label);
    if (o.adr >= 0 && empty)
        drop(o.adr);
    else if (o.adr >= 0)
        repl[o.adr] = line(head(prop(o.adr), &param), value);
    else if (!empty)
        add(v4 ? "ADR;TYPE=work" : "ADR;TYPE=WORK", value);

    // The house number: the reader takes it from X-RUREZADA-NR, or, on a
    // foreign card, from the end of the street where it looks like one.
    bool needNr;
    // Three cases: a card of this program carries the property when there is a number; a foreign
    // card that already has the property keeps it, even with an empty value; any other gets it
    // only if needed.
    if (o.own)
        needNr = !to[COL_NR].empty();
    else if (o.nr >= 0)
        needNr = true;
    else
    {
        wxString rest, nr;
        // Repeats the split the reader will make. If "Hauptstr. 5" comes apart into the wanted
        // street and number, nothing is added. If a street without a number, such as "Halle 7",
        // would lose its 7, the property is written with an empty value. A street with line breaks
        // counts as not split.
        if (withNr.find_first_of(L"\r\n") != wxString::npos || !splitHouseNumber(withNr, rest, nr))
            rest = withNr, nr.clear();
        needNr = rest != street || nr != to[COL_NR];
    }
    if (needNr && o.nr >= 0)
        set(o.nr, esc(to[COL_NR]));
    else if (needNr)
        add("X-RUREZADA-NR", esc(to[COL_NR]));
    else if (o.nr >= 0)
        drop(o.nr);
}

std::string Patch::run(const aqAddress& to, const std::string& uid)
{
    const aqAddress& from = p.addr;
    const Origin& o = p.origin;
    const size_t nl = card.find('\n');
    // The first line break decides for all new lines, so that they match the rest of the card.
    eol = nl != std::string::npos && nl > 0 && card[nl - 1] == '\r' ? "\r\n" : "\n";
    // Folded at 75 octets, unless the card has longer lines and folds none.
    bool folded = false, longer = false;
    for (size_t pos = 0; pos < card.size();)
    {
        size_t end = card.find('\n', pos);
        if (end == std::string::npos)
            end = card.size();
        // `end` stands on the LF, so the length includes a CR: 75 octets and the CR make 76.
        if (end - pos > 76)
            longer = true;
        if (end + 1 < card.size() && (card[end + 1] == ' ' || card[end + 1] == '\t'))
            folded = true;
        pos = end + 1;
    }
    // A card with short lines only does not show whether it folds and counts as folding.
    fold = folded || !longer;
    int iUid = -1, iRev = -1;
    for (int i = 0; i < static_cast<int>(p.props.size()); ++i)
    {
        const Prop& q = prop(i);
        if (is(q.name, "VERSION"))
            v4 = startsWith(trim(q.value), "4");
        else if (is(q.name, "UID") && iUid < 0)
            iUid = i;
        else if (is(q.name, "REV") && iRev < 0)
            iRev = i;
    }
    // Must come before sonst(), which takes regionOld for an unchanged region line.
    if (o.adr >= 0)
    {
        Range parts[7];
        if (splitParts(prop(o.adr).value, parts, 7) >= 5)
            regionOld = component(prop(o.adr), parts[4]);
    }
    regionNew = regionOld;

    // sonst() goes first because adr() needs the regionNew it finds.
    sonst(from, to);
    name(from, to);
    org(from, to);
    adr(from, to);
    auto field = [&](int col, int i, const char* newHead, bool tel) {
        if (from[col] != to[col])
            single(i, newHead, to[col], tel);
    };
    field(COL_EMAIL, o.mail, v4 ? "EMAIL;TYPE=work" : "EMAIL;TYPE=INTERNET,WORK", false);
    field(COL_TELEFON, o.tel, v4 ? "TEL;TYPE=work,voice" : "TEL;TYPE=WORK,VOICE", true);
    field(COL_FAX, o.fax, v4 ? "TEL;TYPE=work,fax" : "TEL;TYPE=WORK,FAX", true);
    field(COL_MOBIL, o.cell, v4 ? "TEL;TYPE=cell" : "TEL;TYPE=CELL", true);
    // A foreign card must not be given a reference number: the reader takes a card with
    // X-RUREZADA-REF for one of this program and would then read it by other rules.
    if (o.own || o.ref >= 0)
        field(COL_REF, o.ref, "X-RUREZADA-REF", false);
    field(COL_MARK, o.mark, "X-RUREZADA-MARK", false);
    field(COL_TYP, o.typ, "X-RUREZADA-TYP", false);
    field(COL_STEUER_ID, o.steuerId, "X-RUREZADA-STEUER-ID", false);
    field(COL_UST_ID, o.ustId, "X-RUREZADA-UST-ID", false);

    if (!uid.empty())
    {
        // `uid` is written as it was passed, without escaping, and is compared with the raw,
        // trimmed value of the card's first UID.
        if (iUid < 0)
            add("UID", uid);
        else if (std::string(trim(prop(iUid).value).b, trim(prop(iUid).value).size()) != uid)
            set(iUid, uid);
    }
    bool same = true;
    for (int c = COL_MARK; c < COL_COUNT; ++c)
        same = same && from[c] == to[c];
    // Has to be asked before the drops and the new REV below, which would fill `repl` and so
    // rewrite a card in which nothing changed. `same` is asked as well, because a field may differ
    // without any step having recorded an edit; asPatched() then takes care of it.
    if (repl.empty() && added.empty() && same)
        return card;
    // What the card's own properties cannot say is kept anew below.
    for (int i : o.asPatched)
        drop(i);
    if (iRev >= 0)
    {
        // A '-' in the old value shows the extended form (2024-05-01T08:00:00Z); otherwise the
        // basic one is written (20240501T080000Z). A card without REV gets none.
        const bool extended = std::memchr(prop(iRev).value.b, '-', prop(iRev).value.size()) != nullptr;
        const wxDateTime now = wxDateTime::Now().ToUTC();
        set(iRev, now.Format(extended ? "%Y-%m-%dT%H:%M:%SZ" : "%Y%m%dT%H%M%SZ").utf8_string());
    }

    std::string out;
    out.reserve(card.size() + added.size() + 256);
    const char* at = card.data();
    const char* addAt = insertAt(p);
    bool addedYet = false;
    // `repl` is ordered by property index, and this walk relies on the spans ascending in the same
    // order: the text from `at` up to each span is copied, the new lines take the span's place,
    // and `at` moves behind it. The added lines go in as soon as their place is reached, which can
    // be before the last property.
    for (const auto& r : repl)
    {
        const Range span = p.spans[static_cast<size_t>(r.first)];
        if (!addedYet && addAt <= span.b)
        {
            out.append(at, addAt);
            out += added;
            at = addAt;
            addedYet = true;
        }
        out.append(at, span.b);
        out += r.second;
        at = span.e;
    }
    // The usual case: the new lines belong after the last changed property, before END.
    if (!addedYet)
    {
        out.append(at, addAt);
        out += added;
        at = addAt;
    }
    out.append(at, card.data() + card.size());
    return asPatched(out, to);
}

// Where new lines go: before END, or before a last quoted-printable value
// that ends in a soft line break (which would join the next line to it).
const char* Patch::insertAt(const Parsed& q)
{
    if (q.props.empty())
        return q.end.b;
    const Prop& last = q.props.back();
    if (last.enc == ENC_QP && !last.value.empty() && last.value.e[-1] == '=')
        return q.spans.back().b;
    return q.end.b;
}

// The patched card `out` read back as `to` in every field: a field its
// own properties give otherwise is kept in X-RUREZADA-FIELD with the check
// of what they give.
std::string Patch::asPatched(const std::string& out, const aqAddress& to)
{
    Parsed back;
    if (!parseOne(out.data(), out.size(), back))
        return out;
    std::string fixes;
    // Each line holds three parts: the key of the field, the check of the value the card gives by
    // itself, and the wanted value. The reference number is not compared.
    for (int c = COL_MARK; c < COL_COUNT; ++c)
        if (back.addr[c] != to[c])
            fixes += line("X-RUREZADA-FIELD", std::string(fieldKey(c)) + ";" + fieldCheck(back.addr[c]) + ";" + esc(to[c]));
    if (fixes.empty())
        return out;
    std::string fixed = out;
    // `back` was parsed from `out`, so the pointer is turned into an offset there, which holds for
    // the equal copy `fixed`.
    fixed.insert(static_cast<size_t>(insertAt(back) - out.data()), fixes);
    return fixed;
}
} // namespace

// On failure `a` keeps what it held.
bool aqVCardReadOne(const std::string& card, aqAddress& a)
{
    Parsed p;
    if (!parseOne(card.data(), card.size(), p))
        return false;
    a = p.addr;
    return true;
}

std::string aqVCardPatch(const std::string& card, const aqAddress& a, const std::string& uid)
{
    Patch patch(card);
    if (!patch.parse())
        return std::string();
    return patch.run(a, uid);
}

bool aqVCardMerge(const aqAddress& base, const aqAddress& here, const aqAddress& there, aqAddress& out)
{
    out = here;
    // The loop leaves out the reference number, so `out` keeps the one it got from `here`.
    for (int c = COL_MARK; c < COL_COUNT; ++c)
    {
        if (here[c] == there[c] || there[c] == base[c])
            continue;
        // Only the other side changed this field, as the test above has dealt with equal values
        // and with a side `there` that did not change.
        if (here[c] == base[c])
        {
            out[c] = there[c];
            continue;
        }
        if (c != COL_SONST)
            return false;
        // Lines are paired by position, hence the equal counts. From base "A, B" (one letter per
        // line), here "A1, B" and there "A, B2", the first line comes from `here` and the second
        // from `there`: "A1, B2".
        const std::vector<wxString> b = splitLines(base[c]), h = splitLines(here[c]), t = splitLines(there[c]);
        if (b.size() != h.size() || b.size() != t.size())
            return false;
        wxString merged;
        for (size_t i = 0; i < b.size(); ++i)
        {
            const wxString& l = h[i] == b[i] ? t[i] : h[i];
            if (h[i] != b[i] && t[i] != b[i] && h[i] != t[i])
                return false;
            merged += (i ? L"\n" : L"") + l;
        }
        out[c] = merged;
    }
    return true;
}
