/*
 * Maps foreign CSV records to addresses, words the closing messages of an import and remembers how
 * far each import of a file got. The free functions keep no state; aqImportRuns holds the runs and
 * a flag telling whether their addresses still have to be looked for. Runs read from text know an
 * address only by reference and hash, and find() turns these into identities before resumeAt() or
 * note() relies on them. Call note() before save(), since text() writes references and hashes as
 * they were last noted.
 */
#include "data/aqImpRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "data/aqAdrModel.h"
#include "data/aqCsv.h"
#include "data/aqSafeFile.h"

namespace
{
wxString count(size_t n)
{
    return wxString::Format("%llu", static_cast<unsigned long long>(n));
}

// "1 Zeile", "3 Zeilen".
wxString lines(size_t n)
{
    return count(n) + (n == 1 ? " Zeile" : " Zeilen");
}

// Refuses negative numbers because the callers cast some results to size_t, where -1 would become
// a huge line number. `out` is unchanged on failure.
bool toNumber(const wxString& text, long long& out)
{
    wxLongLong_t v;
    if (!text.ToLongLong(&v) || v < 0)
        return false;
    out = v;
    return true;
}

const char* const kRun = "run";
const char* const kRow = "row";

// The tab-separated fields of `line`: the first `count` of them, and the
// rest of the line (which may hold tabs itself) as the last.
bool cutLine(const wxString& line, size_t count, std::vector<wxString>& out)
{
    out.clear();
    size_t p = 0;
    for (size_t k = 0; k < count; ++k)
    {
        // With count 3, "row\t7\tab\tX\tY" gives "row", "7", "ab" and "X\tY", so a success always
        // leaves count + 1 parts. On failure `out` holds just the parts found so far.
        const size_t tab = line.find('\t', p);
        if (tab == wxString::npos)
            return false;
        out.push_back(line.substr(p, tab - p));
        p = tab + 1;
    }
    out.push_back(line.substr(p));
    return true;
}
} // namespace

bool aqImportHasText(const wxString& text)
{
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    {
        const wxUniChar c = *it;
        if (c != ' ' && c != '\t' && c != '"' && c != '\r' && c != '\n')
            return true;
    }
    return false;
}

bool aqImportLineHasField(const wxString& line, char sep)
{
    // The record is split before the test because a separator counts as text: ";;" tested whole
    // would seem to hold a field.
    for (const wxString& field : aqForeignFields(line, static_cast<wchar_t>(sep)))
        if (aqImportHasText(field))
            return true;
    return false;
}

bool aqImportMapsAField(const short* map)
{
    if (!map || map[0] == 0)
        return false;
    // The list ends at an entry of 0, not at one whose low digits are 0: 100 means "no source
    // column" and the search goes on, while 203 stands for source column 3.
    for (const short* v = map + 1; *v != 0; ++v)
        if (*v % 100 > 0)
            return true;
    return false;
}

aqAddress aqImportAddress(const std::vector<wxString>& fields, const short* map)
{
    aqAddress a;
    int col = COL_MARK;
    // `map` must not be null here, unlike in aqImportMapsAField. The bound on `col` stops a map
    // longer than the address. An entry of 103 reads fields[2]; a record of two fields leaves that
    // column empty.
    for (const short* v = map; *v != 0 && col < COL_COUNT; ++v, ++col)
    {
        const int s = *v % 100;
        if (s > 0 && static_cast<size_t>(s) <= fields.size())
            a[col] = fields[static_cast<size_t>(s) - 1];
    }
    return a;
}

bool aqImportAddressHasText(const aqAddress& address)
{
    for (int col = COL_MARK + 1; col < COL_COUNT; ++col)
        if (aqImportHasText(address[col]))
            return true;
    return false;
}

wxString aqImportNothingMapped()
{
    return L"Es ist keine Spalte einem Adressfeld zugeordnet, so w\u00fcrde nichts importiert. "
           L"Bitte die Kopfzeile einlesen und Spalten mit \">\" zuordnen.";
}

bool aqImportSourceOf(const wxString& path, aqImportSource& out)
{
    wxFileName fn(path);
    // Runs are matched by comparing paths, so a relative path has to become absolute before it is
    // kept.
    fn.MakeAbsolute();
    const wxString full = fn.GetFullPath();
    struct stat st;
    if (::stat(full.fn_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.path = full;
    out.size = static_cast<long long>(st.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. A change within the
    // same second thus still shows where the file system records it.
    out.stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

wxString aqImportSummary(const aqImportResult& r)
{
    if (r.nothingMapped)
        return L"Es ist keine Spalte einem Adressfeld zugeordnet; nichts \u00fcbernommen.";
    if (r.lines == 0)
        return L"Die Datei enth\u00e4lt keine Zeile nach der Kopfzeile; nichts \u00fcbernommen.";
    wxString text = wxString::Format("%d von ", r.added) + lines(r.lines) + L" \u00fcbernommen";
    if (r.skipped > 0 || r.unmapped > 0)
    {
        text += ", ";
        if (r.skipped > 0)
            text += lines(r.skipped) + " ohne Inhalt";
        if (r.skipped > 0 && r.unmapped > 0)
            text += " und ";
        if (r.unmapped > 0)
            text += lines(r.unmapped) + " ohne Inhalt in den zugeordneten Spalten";
        text += L" \u00fcbersprungen";
    }
    text += ".";
    // `next` counts from 0, the message from 1. The sentence about completeness is kept for a
    // later import (`from` above 0); a single import that took everything ends without either.
    if (r.next < r.lines)
        text += " Ein weiterer Import dieser Datei setzt bei Zeile " + count(r.next + 1) + " fort.";
    else if (r.from > 0)
        text += L" Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.";
    return text;
}

bool aqImportCanGoOn(const aqImportResult& r, const aqImportSource& before, const aqImportSource& now)
{
    return r.read && r.kept && r.added >= aqImportLimit && r.next < r.lines && before.same(now);
}

wxString aqImportGoOnLabel()
{
    return "Weiter importieren";
}

wxString aqImportDoneLabel()
{
    return "Fertig";
}

wxString aqImportAgainQuestion()
{
    return L"Alle Zeilen dieser Datei sind schon \u00fcbernommen. Noch einmal von vorn importieren?";
}

std::uint64_t aqImportRowHash(const aqAdrModel& model, size_t row)
{
    std::uint64_t h = 14695981039346656037ULL;
    const auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ULL;
    };
    // Starts after the reference number, which find() compares separately. Any change to the
    // columns or their order changes the hashes, so runs already written would no longer find
    // their addresses.
    for (int col = COL_MARK; col < COL_COUNT; ++col)
    {
        const std::string_view cell = model.utf8(row, col);
        // The length goes in ahead of the text so that the cells "ab", "c" and "a", "bc" differ.
        // Shifting out the bytes, lowest first, makes the result independent of the machine's byte
        // order.
        for (int k = 0; k < 4; ++k)
            mix(static_cast<unsigned char>(cell.size() >> (8 * k)));
        for (char c : cell)
            mix(static_cast<unsigned char>(c));
    }
    return h;
}

// ----------------------------------------------------------------------------
// aqImportRuns
// ----------------------------------------------------------------------------

wxString aqImportRuns::pathFor(const wxString& addressFile)
{
    return aqBesideFile(addressFile, ".rz-import");
}

void aqImportRuns::load(const wxString& addressFile)
{
    entries.clear();
    looked = true;
    wxString content;
    if (aqReadUtf8File(pathFor(addressFile), content))
        read(content);
}

void aqImportRuns::read(const wxString& content)
{
    entries.clear();
    wxStringTokenizer lines(content, "\r\n", wxTOKEN_STRTOK);
    std::vector<wxString> f;
    bool inRun = false;   // a "row" line belongs to the run before it
    while (lines.HasMoreTokens())
    {
        const wxString line = lines.GetNextToken();
        long long v[4];
        if (line.StartsWith(wxString(kRun) + "\t"))
        {
            // Five cuts leave the path whole in f[5], which is looked at only after cutLine
            // succeeded. A damaged "run" line clears inRun, so that the rows after it are dropped
            // rather than given to the run before.
            inRun = cutLine(line, 5, f) && !f[5].empty();
            for (int k = 0; k < 4 && inRun; ++k)
                inRun = toNumber(f[1 + k], v[k]);
            if (!inRun)
                continue;
            Entry e;
            e.source.size = v[0];
            e.source.stamp = v[1];
            e.run.from = static_cast<size_t>(v[2]);
            e.run.next = static_cast<size_t>(v[3]);
            e.source.path = f[5];
            entries.push_back(e);
        }
        else if (inRun && line.StartsWith(wxString(kRow) + "\t") && cutLine(line, 3, f))
        {
            aqImportRun::Row r;
            wxULongLong_t hash;
            // A damaged row is passed over alone; the run stays open for the rows that follow.
            if (!toNumber(f[1], v[0]) || !f[2].ToULongLong(&hash, 16))
                continue;
            r.line = static_cast<size_t>(v[0]);
            r.hash = hash;
            r.ref = f[3];
            entries.back().run.rows.push_back(r);
        }
        else
            inRun = false;
    }
    // Rows just read have no identity yet, so find() has work unless there are no runs.
    looked = entries.empty();
}

std::string aqImportRuns::text() const
{
    std::string out;
    for (const Entry& e : entries)
    {
        // The path, like the reference text of a row, stands last because it may hold tabs, and
        // cutLine returns the rest of a line uncut.
        out += wxString::Format("%s\t%lld\t%lld\t%llu\t%llu\t", kRun, e.source.size, e.source.stamp,
                                static_cast<unsigned long long>(e.run.from),
                                static_cast<unsigned long long>(e.run.next))
                   .utf8_string();
        aqAppendUtf8(out, e.source.path);
        out += '\n';
        for (const aqImportRun::Row& r : e.run.rows)
        {
            if (r.ref.find_first_of("\r\n") != wxString::npos)
                continue;   // no reference text of several lines is kept
            out += wxString::Format("%s\t%llu\t%016llx\t", kRow, static_cast<unsigned long long>(r.line),
                                    static_cast<unsigned long long>(r.hash))
                       .utf8_string();
            aqAppendUtf8(out, r.ref);
            out += '\n';
        }
    }
    return out;
}

bool aqImportRuns::save(const wxString& addressFile) const
{
    const wxString path = pathFor(addressFile);
    // With no runs left an existing file is still overwritten with an empty text; otherwise
    // forgotten runs would come back at the next load.
    if (entries.empty() && !wxFileExists(path))
        return true;
    return aqReplaceFile(path, text(), wxString(),
                         wxString::Format("Die Datei \"%s\" konnte nicht geschrieben werden.", path));
}

void aqImportRuns::lost()
{
    // Old identities mean nothing in the new addresses. Reference and hash stay, as they are the
    // only way back to the address.
    for (Entry& e : entries)
        for (aqImportRun::Row& r : e.run.rows)
            r.id = aqNoRow;
    looked = entries.empty();
}

void aqImportRuns::find(const aqAdrModel& model)
{
    if (looked)
        return;
    // Set before the search, so rows that match nothing are not searched for at every call, but
    // again only after read() or lost().
    looked = true;
    // reference text -> the rows of runs that look for it
    std::unordered_map<std::string, std::vector<aqImportRun::Row*>> wanted;
    for (Entry& e : entries)
        for (aqImportRun::Row& r : e.run.rows)
            if (r.id == aqNoRow && !r.ref.empty())
                wanted[r.ref.utf8_string()].push_back(&r);
    if (wanted.empty())
        return;
    // One pass over the addresses serves all runs, and the hash is worked out only for rows whose
    // reference is wanted. The pointers in `wanted` stay valid because `entries` is not changed
    // meanwhile.
    for (size_t row = 0; row < model.size(); ++row)
    {
        const std::string_view ref = model.utf8(row, COL_REF);
        if (ref.empty())
            continue;
        const auto it = wanted.find(std::string(ref));
        if (it == wanted.end())
            continue;
        const std::uint64_t hash = aqImportRowHash(model, row);
        for (aqImportRun::Row* r : it->second)
            if (r->id == aqNoRow && r->hash == hash)
                r->id = model.id(row);
    }
}

bool aqImportRuns::anyIn(const Entry& e, const aqAdrModel& model) const
{
    for (const aqImportRun::Row& r : e.run.rows)
        if (r.id != aqNoRow && model.position(r.id) != aqAdrModel::npos)
            return true;
    return false;
}

void aqImportRuns::note(const aqAdrModel& model)
{
    // Must come first: it recognises addresses by the old hashes, which the loop below overwrites.
    // Rows without an address in the model keep their last reference and hash.
    find(model);
    for (Entry& e : entries)
        for (aqImportRun::Row& r : e.run.rows)
        {
            const size_t at = r.id == aqNoRow ? aqAdrModel::npos : model.position(r.id);
            if (at == aqAdrModel::npos)
                continue;
            r.ref = model.text(at, COL_REF);
            r.hash = aqImportRowHash(model, at);
        }
}

size_t aqImportRuns::resumeAt(const aqImportSource& source, const aqAdrModel& model)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) {
                                     return e.source.path == source.path && !e.source.same(source);
                                 }),
                  entries.end());
    find(model);
    // Goes from the newest run back, so erasing entry k leaves the indexes still to come
    // unchanged. With runs [0, 200) and [200, 400), and every address of the second deleted, the
    // second is erased and 200 returned. A run that added no address is erased likewise.
    for (size_t k = entries.size(); k-- > 0;)
    {
        if (!entries[k].source.same(source))
            continue;
        if (anyIn(entries[k], model))
            return entries[k].run.next;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return 0;
}

void aqImportRuns::add(const aqImportSource& source, aqImportRun run)
{
    // A path with a line break cannot be kept one run a line.
    if (source.path.find_first_of("\r\n") != wxString::npos)
        return;
    // `looked` stays as it is, so rows should carry their identity already; one without it may not
    // be looked for until lost() or read().
    entries.push_back(Entry{source, std::move(run)});
}

void aqImportRuns::forget(const aqImportSource& source)
{
    // Compares the path alone, so runs from every version of the file go.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.source.path == source.path; }),
                  entries.end());
}
