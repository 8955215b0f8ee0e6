/*
 * Keeps a history of syncs as text in a file whose path is derived from the address file's: a head
 * line, then one line per entry, oldest first, with tab-separated fields. aqSyncLogAppend reads
 * the whole history through aqSyncLogRead and aqSyncLogParse, adds its entry and writes everything
 * anew from aqSyncLogText. Nothing is held in memory between calls. A line that cannot be parsed
 * costs only itself, but writer and parser must agree on field order, escapes and name letters.
 */
#include "sync/aqSyncLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <wx/ffile.h>
#include <wx/log.h>

#include "data/aqSafeFile.h"
#include "data/aqUtf8.h"

namespace
{
const char kHead[] = "rz-synclog 1";
// What one sync may keep: a written line is always read back whole.
const size_t kLongestLine = 256 * 1024;
// Lengths count characters, the closing ellipsis included. Once aqSyncLogAppend has cut an entry,
// its message takes at most 2000 * 4 bytes of UTF-8 and its names 5 lists * 50 * (100 * 4 + 3),
// together 108750 bytes plus six numbers, well below kLongestLine. Check this sum before raising a
// limit.
const size_t kLongestText = 2000;
const size_t kLongestName = 100;
const size_t kMostNames = 50;

// A tab separates fields and a newline ends an entry, so neither may stand raw in a text. Going
// byte by byte suits UTF-8, as these ASCII values never occur inside a longer character.
std::string escape(const wxString& text)
{
    std::string out;
    for (char c : std::string(text.utf8_string()))
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    return out;
}

wxString unescape(const std::string& field, size_t longest = kLongestText)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i)
    {
        char c = field[i];
        // An unknown escape gives the character after the backslash, which also undoes a doubled
        // one; a lone backslash at the end stays.
        if (c == '\\' && i + 1 < field.size())
        {
            const char n = field[++i];
            c = n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        }
        out += c;
    }
    wxString text = aqFromUtf8Lenient(out);
    if (text.length() > longest)
        text = text.Left(longest - 1) + L"\u2026";
    return text;
}

// The field must be a number to its last character: "12x" fails at the x. errno is cleared first
// because strtoll sets it on overflow but never resets it. `value` may be overwritten even when
// the result is false.
bool number(const std::string& field, long long low, long long high, long long& value)
{
    if (field.empty() || field.size() > 20)
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(field.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && value >= low && value <= high;
}

// Empty fields are kept, so positions stay fixed: "a\t\tb" gives three.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line)
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    return fields;
}

bool parseLine(const std::string& line, aqSyncLogEntry& e)
{
    const std::vector<std::string> f = split(line);
    if (f.size() < 7)
        return false;
    long long v[6];
    // Fits even a 32-bit long, so the casts below lose nothing.
    const long long most = 1000000000LL;
    // The kind is checked before its cast; a number above Waiting drops the whole line.
    if (!number(f[0], 0, 100000000000LL, v[0]) || !number(f[1], 0, aqSyncLogEntry::Waiting, v[1]))
        return false;
    for (int i = 2; i < 6; ++i)
        if (!number(f[i], 0, most, v[i]))
            return false;
    e.when = v[0];
    e.kind = static_cast<aqSyncLogEntry::Kind>(v[1]);
    e.fetched = static_cast<long>(v[2]);
    e.sent = static_cast<long>(v[3]);
    e.deleted = static_cast<long>(v[4]);
    e.conflicts = static_cast<long>(v[5]);
    e.message = unescape(f[6]);
    // Names by kind; a kind this version does not know is left out, as
    // older versions leave out those added since.
    for (size_t i = 7; i < f.size(); ++i)
    {
        if (f[i].size() < 2 || f[i][1] != ':')
            continue;
        std::vector<wxString>* to = nullptr;
        switch (f[i][0])
        {
        case 'c': to = &e.copies; break;
        case 'd': to = &e.removed; break;
        case 'f': to = &e.fetchedNames; break;
        case 's': to = &e.sentNames; break;
        case 'x': to = &e.deletedThere; break;
        default: break;
        }
        // Names past the limit are dropped, but the entry still counts.
        if (to && to->size() < kMostNames)
            to->push_back(unescape(f[i].substr(2), kLongestName));
    }
    return true;
}
} // namespace

wxString aqSyncLogPath(const wxString& addressFile)
{
    return aqBesideFile(addressFile, ".rz-synclog");
}

std::vector<aqSyncLogEntry> aqSyncLogParse(const std::string& bytes)
{
    std::vector<aqSyncLogEntry> entries;
    size_t at = 0;
    bool headSeen = false;
    while (at < bytes.size())
    {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        // One byte over the limit is enough to recognise an overlong line below without copying
        // all of it.
        std::string line = bytes.substr(at, std::min(end - at, kLongestLine + 1));
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!headSeen)
        {
            // Another file, or a later version's: nothing of it is taken.
            if (line != kHead)
                return entries;
            headSeen = true;
            continue;
        }
        aqSyncLogEntry e;
        if (line.size() <= kLongestLine && parseLine(line, e))
            entries.push_back(std::move(e));
    }
    // The newest entries stand last, so the surplus goes from the front.
    if (entries.size() > aqSyncLogKeep)
        entries.erase(entries.begin(), entries.end() - static_cast<long>(aqSyncLogKeep));
    return entries;
}

std::string aqSyncLogText(const std::vector<aqSyncLogEntry>& entries)
{
    std::string out = std::string(kHead) + "\n";
    const size_t from = entries.size() > aqSyncLogKeep ? entries.size() - aqSyncLogKeep : 0;
    for (size_t i = from; i < entries.size(); ++i)
    {
        const aqSyncLogEntry& e = entries[i];
        out += std::to_string(e.when) + "\t" + std::to_string(static_cast<int>(e.kind)) + "\t" +
               std::to_string(e.fetched) + "\t" + std::to_string(e.sent) + "\t" + std::to_string(e.deleted) +
               "\t" + std::to_string(e.conflicts) + "\t" + escape(e.message);
        for (const wxString& c : e.copies)
            out += "\tc:" + escape(c);
        for (const wxString& d : e.removed)
            out += "\td:" + escape(d);
        for (const wxString& n : e.fetchedNames)
            out += "\tf:" + escape(n);
        for (const wxString& n : e.sentNames)
            out += "\ts:" + escape(n);
        for (const wxString& n : e.deletedThere)
            out += "\tx:" + escape(n);
        out += "\n";
    }
    return out;
}

std::vector<aqSyncLogEntry> aqSyncLogRead(const wxString& addressFile)
{
    wxFFile in;
    std::string bytes;
    {
        // A log that does not exist yet is no error to show; the block ends the silence once the
        // file is open.
        wxLogNull quiet;
        if (!in.Open(aqSyncLogPath(addressFile), "rb"))
            return {};
    }
    // A file far larger than the kept syncs need is no file of ours.
    const wxFileOffset size = in.Length();
    if (size < 0 || size > static_cast<wxFileOffset>(aqSyncLogKeep * kLongestLine))
        return {};
    bytes.resize(static_cast<size_t>(size));
    if (size && in.Read(&bytes[0], bytes.size()) != bytes.size())
        return {};
    return aqSyncLogParse(bytes);
}

bool aqSyncLogAppend(const wxString& addressFile, const aqSyncLogEntry& e)
{
    std::vector<aqSyncLogEntry> entries = aqSyncLogRead(addressFile);
    // Kept as it will be read back.
    aqSyncLogEntry kept = e;
    // A text of 2001 characters becomes 1999 plus the ellipsis, exactly the limit, so unescape
    // does not cut it again.
    auto cut = [](wxString& text, size_t longest) {
        if (text.length() > longest)
            text = text.Left(longest - 1) + L"\u2026";
    };
    cut(kept.message, kLongestText);
    for (std::vector<wxString>* names :
         {&kept.copies, &kept.removed, &kept.fetchedNames, &kept.sentNames, &kept.deletedThere})
    {
        if (names->size() > kMostNames)
            names->resize(kMostNames);
        for (wxString& n : *names)
            cut(n, kLongestName);
    }
    // Quiet entries in a row share one place, which holds the latest: three of them after one that
    // is not quiet leave two entries in all.
    if (kept.quiet() && !entries.empty() && entries.back().quiet())
        entries.back() = kept;
    else
        entries.push_back(kept);
    return aqReplaceFile(aqSyncLogPath(addressFile), aqSyncLogText(entries), wxString(),
                         L"Das Abgleich-Protokoll konnte nicht geschrieben werden.");
}
