/*
 * Turns each address into a set of text keys, and treats two addresses as possible duplicates when
 * they share a key and the persons they name do not conflict. The full search groups all rows of
 * the model by key, drops the groups whose pairs the user has marked as different, and returns the
 * rest with the reasons in words. Merging then folds one such group into a single address and
 * keeps the values that lose in its notes. The index answers the same question for one address at
 * a time: it is built at the first question and kept up to date through the model's change
 * notices, and it delivers candidates that are checked against the current rows.
 */
#include "data/aqDupes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include "data/aqAdrModel.h"
#include "data/aqFold.h"
#include "data/aqSafeFile.h"

namespace
{
// Single bits, because one set of rows can be found through several keys and its reasons are
// combined with a bitwise or.
enum Reason
{
    R_EMAIL = 1,
    R_PHONE = 2,
    R_NAME = 4,
    R_FIRM = 8
};

// Measured on the folded number, not on the text as typed; a shorter one yields no key.
const size_t minPhoneDigits = 6;

// A folded value with its blanks at the ends dropped and runs of blanks
// made one.
std::string squeeze(std::string s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
    {
        // A blank is kept only after a character that is not one, so at most a single blank is
        // left over at the end: "  anna  maria " becomes "anna maria " here, and the last blank
        // goes below.
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Lowers A to Z only and leaves every other byte alone, so multi-byte UTF-8 sequences stay intact.
// Text made of nothing but blanks and tabs gives an empty result.
std::string lowerTrimmed(std::string_view s)
{
    std::string out;
    for (char c : s)
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    const size_t b = out.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    const size_t e = out.find_last_not_of(" \t");
    return out.substr(b, e - b + 1);
}

// What the duplicate search groups an address by: the person it names
// (folded first name and name, empty for none) and its keys, each led by
// its kind: 'e' the e-mail address, 'p' a telephone or mobile number, 'n'
// person and town, 'f' firm and postcode of an entry that names no person.
struct DupKeys
{
    std::string person;
    std::vector<std::string> keys;
};

// `cell(col)` gives the UTF-8 text of a column.
template <class Cell>
DupKeys keysOf(Cell cell)
{
    DupKeys k;
    // The cell may be a temporary string; it lives until the end of the full expression, so the
    // view on it is valid during the folding but must not be stored.
    const std::string first = squeeze(aqFoldSearch(std::string_view(cell(COL_VORNAME))));
    const std::string name = squeeze(aqFoldSearch(std::string_view(cell(COL_NAME))));
    // The separator keeps "a b" + "c" apart from "a" + "b c". It also makes the person non-empty
    // when just one of the two parts is filled.
    if (!first.empty() || !name.empty())
        k.person = first + '\x1f' + name;

    const std::string mail = lowerTrimmed(cell(COL_EMAIL));
    if (!mail.empty())
        k.keys.push_back('e' + mail);
    for (int col : {COL_TELEFON, COL_MOBIL})
    {
        const std::string phone = aqFoldPhone(std::string_view(cell(col)));
        if (phone.size() >= minPhoneDigits)
        {
            std::string key = 'p' + phone;
            // The same number in both columns would otherwise give the key twice.
            if (std::find(k.keys.begin(), k.keys.end(), key) == k.keys.end())
                k.keys.push_back(std::move(key));
        }
    }
    const std::string town = squeeze(aqFoldSearch(std::string_view(cell(COL_ORT))));
    // A first name alone is not enough for this key. As the key contains the whole person, "Anna
    // Berg" and a plain "Berg" in the same town do not share it.
    if (!name.empty() && !town.empty())
        k.keys.push_back('n' + k.person + '\x1f' + town);
    if (k.person.empty())
    {
        const std::string firm = squeeze(aqFoldSearch(std::string_view(cell(COL_FIRMA))));
        const std::string plz = squeeze(aqFoldSearch(std::string_view(cell(COL_PLZ))));
        if (!firm.empty() && !plz.empty())
            k.keys.push_back('f' + firm + '\x1f' + plz);
    }
    return k;
}

// A reference as the file keeps it: tabs and line breaks, which the file
// uses, become blanks.
std::string keyOf(const wxString& ref)
{
    std::string s = ref.utf8_string();
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// Puts the smaller reference first, so that (a, b) and (b, a) are one entry. The comparison comes
// after the cleaning in keyOf, since the cleaned texts are what is stored.
std::pair<std::string, std::string> orderedPair(const wxString& a, const wxString& b)
{
    std::string x = keyOf(a);
    std::string y = keyOf(b);
    if (y < x)
        std::swap(x, y);
    return {x, y};
}
} // namespace

// ----------------------------------------------------------------------------
// aqNoDup
// ----------------------------------------------------------------------------

wxString aqNoDup::pathFor(const wxString& addressFile)
{
    return aqBesideFile(addressFile, ".rz-nodup");
}

void aqNoDup::load(const wxString& addressFile)
{
    // Cleared before reading, so a file that can't be read leaves an empty list and not the pairs
    // of the file before.
    pairs.clear();
    wxString text;
    if (aqReadUtf8File(pathFor(addressFile), text))
        read(text);
}

void aqNoDup::read(const wxString& text)
{
    // In this mode the tokenizer skips empty tokens, so CR LF does not produce an empty line in
    // between.
    wxStringTokenizer lines(text, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens())
    {
        const wxString line = lines.GetNextToken();
        const int tab = line.Find('\t');
        if (tab == wxNOT_FOUND)
            continue;
        // The first tab divides the line; a further one falls into the second reference and
        // becomes a blank there.
        pairs.insert(orderedPair(line.Left(tab), line.Mid(tab + 1)));
    }
}

bool aqNoDup::save(const wxString& addressFile) const
{
    std::string bytes;
    for (const auto& [a, b] : pairs)
    {
        // No reference in the list contains a tab or line break, because each went through
        // orderedPair; that is what lets read() take the lines apart again.
        bytes += a;
        bytes += '\t';
        bytes += b;
        bytes += '\n';
    }
    const wxString path = pathFor(addressFile);
    return aqReplaceFile(path, bytes, wxString(),
                         wxString::Format("Die Datei \"%s\" konnte nicht geschrieben werden.", path));
}

// Records every pair within the group: for 1, 2 and 3 these are 1-2, 1-3 and 2-3.
void aqNoDup::mark(const std::vector<wxString>& refs)
{
    for (size_t i = 0; i < refs.size(); ++i)
        for (size_t j = i + 1; j < refs.size(); ++j)
            pairs.insert(orderedPair(refs[i], refs[j]));
}

// True only when every pair is recorded. After 1, 2 and 3 were marked, a group 1, 2, 3, 4 is not
// covered, as 1-4 is missing, and so is shown again. Fewer than two references have no pair and
// count as covered.
bool aqNoDup::covers(const std::vector<wxString>& refs) const
{
    for (size_t i = 0; i < refs.size(); ++i)
        for (size_t j = i + 1; j < refs.size(); ++j)
            if (!pairs.count(orderedPair(refs[i], refs[j])))
                return false;
    return true;
}

// ----------------------------------------------------------------------------
// finding
// ----------------------------------------------------------------------------

std::vector<aqDupGroup> aqFindDuplicates(const aqAdrModel& model, const aqNoDup* ignore)
{
    using Rows = std::vector<std::uint32_t>;
    const size_t n = model.size();

    // the person a row names (folded first name and name), empty for none
    std::vector<std::string> person(n);
    std::unordered_map<std::string, Rows> buckets;
    buckets.reserve(n * 2);
    // Rows are added in ascending order, so looking at the last entry is enough to keep a row from
    // entering a bucket twice.
    auto add = [&](const std::string& key, size_t row) {
        Rows& rows = buckets[key];
        if (rows.empty() || rows.back() != row)
            rows.push_back(static_cast<std::uint32_t>(row));
    };
    for (size_t r = 0; r < n; ++r)
    {
        DupKeys k = keysOf([&](int col) { return model.utf8(r, col); });
        person[r] = std::move(k.person);
        for (const std::string& key : k.keys)
            add(key, r);
    }

    // Two rows that share both e-mail and telephone number end up under one entry with both bits.
    // Sets that merely overlap stay separate groups. The ordered map also makes the order of the
    // groups independent of the hash order of the buckets.
    std::map<Rows, int> found;   // row set to reasons
    auto keep = [&](Rows rows, int reason) {
        if (rows.size() < 2)
            return;
        // Equal sets must have equal order to meet in the map.
        std::sort(rows.begin(), rows.end());
        found[rows] |= reason;
    };
    for (auto& [key, rows] : buckets)
    {
        if (rows.size() < 2)
            continue;
        const char kind = key[0];
        const int reason = kind == 'e' ? R_EMAIL : kind == 'p' ? R_PHONE : kind == 'n' ? R_NAME : R_FIRM;
        if (kind == 'n' || kind == 'f')
        {
            keep(rows, reason);
            continue;
        }
        // A shared address or number joins one person's entries (and those
        // that name nobody), never two different persons.
        std::map<std::string, Rows> byPerson;
        for (std::uint32_t r : rows)
            byPerson[person[r]].push_back(r);
        // Counts the different persons, without the entry for rows that name nobody. Rows of Anna,
        // Anna, Bert and a nameless one give 2, so the bucket is split: the two Annas are kept,
        // while Bert and the nameless row are dropped as sets of one. With Anna, Anna and the
        // nameless row the count is 1 and all three stay together.
        const size_t named = byPerson.size() - (byPerson.count(std::string()) ? 1 : 0);
        if (named <= 1)
            keep(rows, reason);
        else
            for (auto& [who, some] : byPerson)
                keep(some, reason);
    }

    static const std::pair<int, const wchar_t*> names[] = {
        {R_EMAIL, L"gleiche E-Mail"},
        {R_PHONE, L"gleiche Telefonnummer"},
        {R_NAME, L"gleicher Name und Ort"},
        {R_FIRM, L"gleiche Firma und PLZ"},
    };
    std::vector<aqDupGroup> groups;
    for (const auto& [rows, reasons] : found)
    {
        aqDupGroup g;
        g.rows.assign(rows.begin(), rows.end());
        if (ignore && !ignore->empty())
        {
            std::vector<wxString> refs;
            for (size_t r : g.rows)
                refs.push_back(model.text(r, COL_REF));
            // Asked while the rows are still in model order, which is fine because the pairs are
            // independent of order.
            if (ignore->covers(refs))
                continue;
        }
        for (const auto& [bit, text] : names)
        {
            if (!(reasons & bit))
                continue;
            if (!g.reason.empty())
                g.reason += ", ";
            g.reason += text;
        }
        // lowest number first; rows without a number of their own last,
        // so that a merge keeps a number the file already has
        std::stable_sort(g.rows.begin(), g.rows.end(), [&](size_t a, size_t b) {
            // Numbers 0, 7, 3 come out as 3, 7, 0. Rows that compare equal keep their model order,
            // as the sort is stable.
            const aqRefNum na = model.number(a);
            const aqRefNum nb = model.number(b);
            if ((na > 0) != (nb > 0))
                return na > 0;
            return na < nb;
        });
        groups.push_back(std::move(g));
    }
    return groups;
}

// ----------------------------------------------------------------------------
// merging
// ----------------------------------------------------------------------------

std::vector<int> aqMergeDefaults(const std::vector<aqAddress>& group)
{
    // For each column, the index of the first entry in the group with a value there; 0 when all
    // are empty. The order of the group therefore decides which value is proposed.
    std::vector<int> choice(COL_COUNT, 0);
    for (int col = 0; col < COL_COUNT; ++col)
        for (size_t i = 0; i < group.size(); ++i)
            if (!group[i][col].empty())
            {
                choice[col] = static_cast<int>(i);
                break;
            }
    return choice;
}

aqAddress aqMergeAddresses(const std::vector<aqAddress>& group, const std::vector<int>& choice)
{
    aqAddress merged;
    if (group.empty())
        return merged;
    auto chosen = [&](int col) -> const wxString& {
        // A choice that is missing, negative or past the group falls back to the first entry.
        const int i = col < static_cast<int>(choice.size()) ? choice[col] : 0;
        return group[i >= 0 && static_cast<size_t>(i) < group.size() ? i : 0][col];
    };
    // The reference comes from the first entry without consulting the choice, so the order of the
    // group matters here too.
    merged[COL_REF] = group[0][COL_REF];
    for (int col = COL_MARK; col < COL_COUNT; ++col)
        merged[col] = chosen(col);

    // A value that differs from the chosen one only as the search would
    // not tell them apart ("Mueller" beside "Müller") adds nothing.
    wxString extra;
    for (int col = COL_MARK; col < COL_COUNT; ++col)
    {
        // Starts with the chosen value and grows with each value noted, so a different value is
        // listed once however many entries have it: with "Köln" chosen, two entries with "Bonn"
        // add one line.
        std::vector<std::string> added{aqFoldSearch(chosen(col))};
        for (const aqAddress& a : group)
        {
            const wxString& v = a[col];
            if (v.empty())
                continue;
            std::string folded = aqFoldSearch(v);
            if (std::find(added.begin(), added.end(), folded) != added.end())
                continue;
            added.push_back(std::move(folded));
            if (!extra.empty())
                extra += '\n';
            extra += aqColumnName(col) + ": " + v;
        }
    }
    if (!extra.empty())
    {
        // Appended after the loop, behind the chosen note, so the collected lines never take part
        // in the comparison themselves.
        wxString& note = merged[COL_SONST];
        if (!note.empty())
            note += '\n';
        note += extra;
    }
    return merged;
}

// ----------------------------------------------------------------------------
// the question before a new address is stored
// ----------------------------------------------------------------------------

namespace
{
// The keys a stored address is asked about: firm and postcode alone name
// no one for sure.
std::vector<std::string> askedKeys(std::vector<std::string> keys)
{
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const std::string& k) { return k[0] == 'f'; }),
               keys.end());
    return keys;
}

// Mixes the upper half into the lower to get 32 bits. Different keys may share a hash; that costs
// an extra candidate in find(), which compares the real keys.
std::uint32_t hashOf(const std::string& key)
{
    const std::uint64_t h = std::hash<std::string>()(key);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

DupKeys rowKeys(const aqAdrModel& model, size_t row)
{
    return keysOf([&](int col) { return model.utf8(row, col); });
}

// Whether the duplicate search would put `a` and `b` together for a key
// both have (not the firm's).
bool grouped(const DupKeys& a, const DupKeys& b)
{
    // A key that fails the person test does not end the search, since a later one may still match.
    // An 'n' key needs no such test because it contains the person.
    for (const std::string& k : a.keys)
    {
        if (k[0] == 'f' || std::find(b.keys.begin(), b.keys.end(), k) == b.keys.end())
            continue;
        // a shared address or number never joins two different persons
        if (k[0] == 'n' || a.person.empty() || b.person.empty() || a.person == b.person)
            return true;
    }
    return false;
}
} // namespace

// Registers for change notices but reads no rows yet. The model must outlive the index, whose
// destructor signs off from it.
aqDupIndex::aqDupIndex(aqAdrModel& m) : model(m)
{
    model.addObserver(this);
}

aqDupIndex::~aqDupIndex()
{
    model.removeObserver(this);
}

void aqDupIndex::addRow(size_t row)
{
    // Stores the row's id, not its position, which can shift when other rows come or go.
    const aqRowId id = model.id(row);
    for (const std::string& key : askedKeys(rowKeys(model, row).keys))
        recent.emplace_back(hashOf(key), id);
}

void aqDupIndex::build()
{
    sorted.clear();
    recent.clear();
    for (size_t r = 0; r < model.size(); ++r)
        addRow(r);
    // addRow() writes to the recent list; the swap makes that the main list and leaves the recent
    // one empty.
    sorted.swap(recent);
    std::sort(sorted.begin(), sorted.end());
    built = true;
}

void aqDupIndex::modelChanged(const aqModelChange& change)
{
    // Before the first build there is nothing to keep up to date, as build() reads the whole
    // model.
    if (!built || !change.record)
        return;
    if (change.record->allRows)
    {
        // a load or a recovery: made again at the next question
        built = false;
        sorted.clear();
        sorted.shrink_to_fit();
        recent.clear();
        return;
    }
    for (const aqRowChange& rc : change.record->rows)
    {
        // Entries of removed rows stay in the lists; find() skips them when their id has no
        // position. Likewise a rewritten row gets new entries beside its old ones.
        if (rc.what == aqRowChange::Removed)
            continue;
        const size_t at = model.position(rc.id);
        if (at != aqAdrModel::npos)
            addRow(at);
    }
    // find() walks the recent list from end to end, so its length is limited. The merge needs both
    // parts sorted, and the removal of equal neighbours afterwards drops entries repeated by rows
    // written again with the same key.
    if (recent.size() > 4096)
    {
        std::sort(recent.begin(), recent.end());
        const auto middle = sorted.insert(sorted.end(), recent.begin(), recent.end());
        std::inplace_merge(sorted.begin(), middle, sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        recent.clear();
    }
}

// Returns the lowest position of a matching row, or npos when there is none or the address has no
// usable key. An address that is already stored can find itself.
size_t aqDupIndex::find(const aqAddress& address)
{
    DupKeys mine = keysOf([&](int col) { return address[col].utf8_string(); });
    mine.keys = askedKeys(std::move(mine.keys));
    if (mine.keys.empty())
        return aqAdrModel::npos;
    if (!built)
        build();
    std::vector<aqRowId> candidates;
    for (const std::string& key : mine.keys)
    {
        const std::uint32_t h = hashOf(key);
        // The comparison looks at the hash alone, so the id in the probe has no effect and the
        // range covers all rows with that hash.
        auto range = std::equal_range(sorted.begin(), sorted.end(), std::make_pair(h, aqRowId(0)),
                                      [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto it = range.first; it != range.second; ++it)
            candidates.push_back(it->second);
        for (const auto& e : recent)
            if (e.first == h)
                candidates.push_back(e.second);
    }
    std::sort(candidates.begin(), candidates.end());
    // A row can come up through several keys or from both lists; its keys are computed only once
    // this way.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    size_t best = aqAdrModel::npos;
    for (aqRowId id : candidates)
    {
        const size_t at = model.position(id);
        // a row written since holds other keys now: its own are checked
        if (at == aqAdrModel::npos || (best != aqAdrModel::npos && at > best))
            continue;
        if (grouped(mine, rowKeys(model, at)))
            best = at;
    }
    return best;
}
