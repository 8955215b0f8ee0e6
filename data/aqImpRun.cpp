#include "data/aqImpRun.h"

#include <sys/stat.h>

#include <algorithm>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "data/aqAdrModel.h"
#include "data/aqCsv.h"
#include "data/aqSafeFile.h"

namespace
{
// Whether the field line[start, end) has a character that is no blank, tab,
// line break or double quote.
bool fieldHasText(const wxString& line, int start, int end)
{
    for (int i = start; i < end; ++i)
    {
        const wxUniChar c = line[static_cast<size_t>(i)];
        if (c != ' ' && c != '\t' && c != '"' && c != '\r' && c != '\n')
            return true;
    }
    return false;
}

wxString count(size_t n)
{
    return wxString::Format("%llu", static_cast<unsigned long long>(n));
}

// "1 Zeile", "3 Zeilen".
wxString lines(size_t n)
{
    return count(n) + (n == 1 ? " Zeile" : " Zeilen");
}

bool toNumber(const wxString& text, long long& out)
{
    wxLongLong_t v;
    if (!text.ToLongLong(&v) || v < 0)
        return false;
    out = v;
    return true;
}

bool anyNumberIn(const aqAdrModel& model, aqRefNum first, aqRefNum last)
{
    if (first <= 0 || last < first)
        return false;
    for (size_t row = 0; row < model.size(); ++row)
    {
        const aqRefNum n = model.number(row);
        if (n >= first && n <= last)
            return true;
    }
    return false;
}
} // namespace

bool aqImportLineHasField(const wxString& line, char sep)
{
    const int len = static_cast<int>(line.length());
    for (int p = 0; p < len;)
    {
        const int e = aqScanString(line, sep, p, len);
        if (fieldHasText(line, p, e))
            return true;
        p = e + 1;
    }
    return false;
}

bool aqImportSourceOf(const wxString& path, aqImportSource& out)
{
    wxFileName fn(path);
    fn.MakeAbsolute();
    const wxString full = fn.GetFullPath();
    struct stat st;
    if (::stat(full.fn_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.path = full;
    out.size = static_cast<long long>(st.st_size);
    out.stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

wxString aqImportSummary(const aqImportResult& r)
{
    if (r.lines == 0)
        return L"Die Datei enth\u00e4lt keine Zeile nach der Kopfzeile; nichts \u00fcbernommen.";
    wxString text = wxString::Format("%d von ", r.added) + lines(r.lines) + L" \u00fcbernommen";
    if (r.skipped > 0)
        text += ", " + lines(r.skipped) + L" ohne Inhalt \u00fcbersprungen";
    text += ".";
    if (r.next < r.lines)
        text += " Ein weiterer Import dieser Datei setzt bei Zeile " + count(r.next + 1) + " fort.";
    else if (r.from > 0)
        text += L" Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.";
    return text;
}

wxString aqImportAgainQuestion()
{
    return L"Alle Zeilen dieser Datei sind schon \u00fcbernommen. Noch einmal von vorn importieren?";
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
    wxString content;
    if (aqReadUtf8File(pathFor(addressFile), content))
        read(content);
}

void aqImportRuns::read(const wxString& content)
{
    entries.clear();
    wxStringTokenizer lines(content, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens())
    {
        const wxString line = lines.GetNextToken();
        // six numbers, then the path, which may hold tabs itself
        Entry e;
        long long v[6];
        size_t p = 0;
        bool ok = true;
        for (int k = 0; k < 6 && ok; ++k)
        {
            const size_t tab = line.find('\t', p);
            ok = tab != wxString::npos && toNumber(line.substr(p, tab - p), v[k]);
            p = tab + 1;
        }
        if (!ok || p >= line.length())
            continue;
        e.source.size = v[0];
        e.source.stamp = v[1];
        e.run.from = static_cast<size_t>(v[2]);
        e.run.next = static_cast<size_t>(v[3]);
        e.run.first = v[4];
        e.run.last = v[5];
        e.source.path = line.substr(p);
        entries.push_back(e);
    }
}

std::string aqImportRuns::text() const
{
    std::string out;
    for (const Entry& e : entries)
    {
        out += wxString::Format("%lld\t%lld\t%llu\t%llu\t%lld\t%lld\t", e.source.size, e.source.stamp,
                                static_cast<unsigned long long>(e.run.from),
                                static_cast<unsigned long long>(e.run.next), e.run.first,
                                e.run.last)
                   .utf8_string();
        aqAppendUtf8(out, e.source.path);
        out += '\n';
    }
    return out;
}

bool aqImportRuns::save(const wxString& addressFile) const
{
    const wxString path = pathFor(addressFile);
    return aqReplaceFile(path, text(), wxString(),
                         wxString::Format("Die Datei \"%s\" konnte nicht geschrieben werden.", path));
}

size_t aqImportRuns::resumeAt(const aqImportSource& source, const aqAdrModel& model)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) {
                                     return e.source.path == source.path && !e.source.same(source);
                                 }),
                  entries.end());
    for (size_t k = entries.size(); k-- > 0;)
    {
        if (!entries[k].source.same(source))
            continue;
        if (anyNumberIn(model, entries[k].run.first, entries[k].run.last))
            return entries[k].run.next;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return 0;
}

void aqImportRuns::add(const aqImportSource& source, const aqImportRun& run)
{
    // A path with a line break cannot be kept one run a line.
    if (source.path.find_first_of("\r\n") != wxString::npos)
        return;
    entries.push_back(Entry{source, run});
}

void aqImportRuns::forget(const aqImportSource& source)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.source.path == source.path; }),
                  entries.end());
}
