/*
 * Stores what one sync hands to the next and computes the hashes by which addresses are compared.
 * There are three stores: the state file with an entry per address, a folder of card texts spread
 * over up to 256 files, and a list of merged references. They share lines of tab-separated fields,
 * which escape() makes fit for a line and split() takes apart again. State and card files are
 * replaced whole, while merges are appended. aqSyncCards reads a file when one of its cards is
 * first asked for and writes back only the files marked as changed, so open() has to come before
 * its other calls.
 */
#include "sync/aqSyncState.h"

#include <cstdio>
#include <random>

#include <wx/ffile.h>
#include <wx/filename.h>

#include "data/aqSafeFile.h"

namespace
{
// Version 2 ends with the line "end<TAB>count of entries", so that a file
// cut short is told from a whole one; version 1 (no end line) is read as
// it always was.
const char kMagic[] = "Rurezada-Abgleich 2";
const char kMagicV1[] = "Rurezada-Abgleich 1";

// The result holds no tab, line feed or carriage return, so a field can break neither its line nor
// the fields beside it. The backslash is doubled so that unescape() can tell a real one from an
// escape.
std::string escape(const std::string& s)
{
    std::string o;
    for (char c : s)
    {
        if (c == '\\')
            o += "\\\\";
        else if (c == '\t')
            o += "\\t";
        else if (c == '\n')
            o += "\\n";
        else if (c == '\r')
            o += "\\r";
        else
            o += c;
    }
    return o;
}

// A backslash before a letter it does not know yields that letter, which also turns a doubled
// backslash into one. A single one at the very end is kept.
std::string unescape(const std::string& s)
{
    std::string o;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] != '\\' || i + 1 == s.size())
        {
            o += s[i];
            continue;
        }
        const char n = s[++i];
        o += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return o;
}

// Cuts at the real tabs first and unescapes afterwards, so that an escaped tab stays inside its
// field. An empty line gives one empty part, so p[0] exists for every line.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t tab = line.find('\t', start);
        parts.push_back(unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// Each thread has its own source; one set on another thread has no effect here.
thread_local std::function<std::string()> fileIdSource;

// Two draws of eight hex digits make 16 characters, and the 17th place in the buffer is for the
// closing zero.
std::string newFileId()
{
    if (fileIdSource)
        return fileIdSource();
    std::random_device rd;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
    return buf;
}
} // namespace

void aqSyncFileIdSource(std::function<std::string()> source)
{
    fileIdSource = std::move(source);
}

wxString aqSyncStatePath(const wxString& addressFile)
{
    return aqBesideFile(addressFile, ".rz-sync");
}

// A missing file is no failure: the state is then empty with a new file id, and the result is
// true. False means a file that could not be opened, has an unknown first line or is not whole.
bool aqSyncLoadState(const wxString& path, aqSyncState& state)
{
    state = aqSyncState();
    state.fileId = newFileId();
    if (!wxFileName::FileExists(path))
        return true;
    std::string bytes;
    {
        wxFFile f(path, "rb");
        if (!f.IsOpened())
            return false;
        char buf[65536];
        size_t n;
        while ((n = f.Read(buf, sizeof buf)) > 0)
            bytes.append(buf, n);
    }
    size_t pos = 0;
    // `whole` means that no end line is owed. The first line of version 2 clears it and a valid
    // end line sets it again; version 1 never clears it.
    bool first = true, ended = false, whole = true;
    while (pos < bytes.size())
    {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (first)
        {
            if (line == kMagic)
                whole = false;
            else if (line != kMagicV1)
                return false;
            first = false;
            continue;
        }
        if (ended)
            return false;   // nothing follows the end line
        const std::vector<std::string> p = split(line);
        if (!whole && p.size() == 2 && p[0] == "end")
        {
            char* stop = nullptr;
            const unsigned long long n = std::strtoull(p[1].c_str(), &stop, 10);
            // The count must be a plain number equal to the entries read, and the line must have
            // its line feed. A file that lost just its last byte is therefore refused too.
            if (p[1].empty() || *stop || n != state.entries.size() || end == bytes.size())
                return false;
            ended = whole = true;
            continue;
        }
        // Lines with an unknown name or another number of fields are passed over. In version 2 a
        // card line lost that way still shows, because the count in the end line no longer fits.
        if (p.size() == 2 && p[0] == "book")
            state.book = p[1];
        else if (p.size() == 2 && p[0] == "url")
            state.url = p[1];
        else if (p.size() == 2 && p[0] == "addresses")
            state.addresses = std::strtoull(p[1].c_str(), nullptr, 16);
        else if (p.size() == 2 && p[0] == "token")
            state.token = p[1];
        else if (p.size() == 2 && p[0] == "file" && !p[1].empty())
            state.fileId = p[1];
        else if (p.size() == 6 && p[0] == "card")
        {
            aqSyncEntry e;
            e.ref = wxString::FromUTF8(p[1]);
            e.href = p[2];
            e.uid = p[3];
            e.etag = p[4];
            e.hash = std::strtoull(p[5].c_str(), nullptr, 16);
            state.entries.push_back(std::move(e));
        }
    }
    // An empty file and one without its end line both arrive here. The entries are dropped, but
    // the file id is kept.
    if (first || !whole)
    {
        const std::string fileId = state.fileId;
        state = aqSyncState();
        state.fileId = fileId;
        return false;
    }
    return true;
}

bool aqSyncSaveState(const wxString& path, const aqSyncState& state)
{
    std::string out = std::string(kMagic) + "\n";
    out += "book\t" + escape(state.book) + "\n";
    out += "url\t" + escape(state.url) + "\n";
    out += "token\t" + escape(state.token) + "\n";
    // Zero is not written; loading then leaves the field at its default.
    if (state.addresses)
    {
        char mark[17];
        std::snprintf(mark, sizeof mark, "%016llx", static_cast<unsigned long long>(state.addresses));
        out += std::string("addresses\t") + mark + "\n";
    }
    out += "file\t" + escape(state.fileId) + "\n";
    out.reserve(out.size() + state.entries.size() * 120);
    char hash[17];
    for (const aqSyncEntry& e : state.entries)
    {
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(e.hash));
        std::string ref;
        aqAppendUtf8(ref, e.ref);
        // The order of the fields is the one aqSyncLoadState() reads by position, p[1] to p[5]; a
        // field added here changes the count of six it expects.
        out += "card\t" + escape(ref) + "\t" + escape(e.href) + "\t" + escape(e.uid) + "\t" +
               escape(e.etag) + "\t" + hash + "\n";
    }
    out += "end\t" + std::to_string(state.entries.size()) + "\n";
    return aqReplaceFile(path, out, wxString(),
                         wxString::Format(L"Der Abgleich-Stand %s konnte nicht geschrieben werden.", path));
}

// "adr.rz-sync" becomes "adr.rz-sync-neu".
wxString aqSyncPendingPath(const wxString& statePath)
{
    return statePath + "-neu";
}

// Turns the reference into UTF-8 so that both overloads give the same mark for the same address.
std::uint64_t aqSyncMark(const aqAddress& a, std::uint64_t hash)
{
    std::string utf8;
    aqAppendUtf8(utf8, a[COL_REF]);
    return aqSyncMark(utf8, hash);
}

// Starts from the address's hash and mixes in the reference, so that equal contents under two
// references get different marks.
std::uint64_t aqSyncMark(std::string_view ref, std::uint64_t hash)
{
    std::uint64_t h = hash;
    for (unsigned char b : ref)
        h = (h ^ b) * 1099511628211ULL;
    // Spread, so that sums of marks do not cancel out by chance.
    h ^= h >> 31;
    h *= 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 29);
}

namespace
{
const std::uint64_t kHashStart = 1469598103934665603ULL;

// One cell into the hash: its bytes, then the unit separator.
std::uint64_t hashCell(std::uint64_t h, std::string_view utf8)
{
    for (unsigned char b : utf8)
        h = (h ^ b) * 1099511628211ULL;
    // Without a separator the cells "ab", "c" and "a", "bc" would give the same hash.
    return (h ^ 0x1f) * 1099511628211ULL;
}
} // namespace

// Must go through the same columns in the same way as the overload for UTF-8 cells, or one address
// would get two hashes. Columns before COL_MARK, if changed, leave the hash as it is.
std::uint64_t aqSyncHash(const aqAddress& a)
{
    std::uint64_t h = kHashStart;
    std::string utf8;
    for (int c = COL_MARK; c < COL_COUNT; ++c)
    {
        utf8.clear();
        aqAppendUtf8(utf8, a[c]);
        h = hashCell(h, utf8);
    }
    return h;
}

// `cells` is indexed by column and must reach up to COL_COUNT - 1.
std::uint64_t aqSyncHash(const std::string_view* cells)
{
    std::uint64_t h = kHashStart;
    for (int c = COL_MARK; c < COL_COUNT; ++c)
        h = hashCell(h, cells[c]);
    return h;
}

namespace
{
const char kCardsMagic[] = "Rurezada-Karten 1";
}

// "adr.rz-sync" gives "adr.rz-cards", while "adr.rz-sync-neu" gives "adr.rz-sync-neu-karten", so
// the two states do not share a folder.
wxString aqSyncCardsPath(const wxString& statePath)
{
    const wxString suffix = ".rz-sync";
    if (statePath.EndsWith(suffix))
        return statePath.substr(0, statePath.length() - suffix.length()) + ".rz-cards";
    return statePath + "-karten";
}

unsigned aqSyncCards::bucketOf(const std::string& href)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char b : href)
        h = (h ^ b) * 1099511628211ULL;
    // The top eight bits give 0 to 255, which is also the file's name in two hex digits. Another
    // calculation would look for cards already stored in the wrong files.
    return static_cast<unsigned>(h >> 56);
}

// Sizes the tables that need() and put() index by bucket, and drops the cards in memory, saved or
// not.
void aqSyncCards::open(const wxString& path)
{
    folder = path;
    cards.clear();
    read.assign(256, 0);
    changed.assign(256, 0);
}

// Reads the file of `bucket` once; a damaged one counts as none.
void aqSyncCards::need(unsigned bucket)
{
    if (read[bucket])
        return;
    // Set before the reading, so that a missing or damaged file is not tried again at each call.
    read[bucket] = 1;
    if (folder.empty())
        return;
    const wxString path = folder + wxFILE_SEP_PATH + wxString::Format("%02x", bucket);
    if (!wxFileName::FileExists(path))
        return;
    std::string bytes;
    {
        wxFFile f(path, "rb");
        if (!f.IsOpened())
            return;
        const wxFileOffset n = f.Length();
        if (n > 0)
        {
            bytes.resize(static_cast<size_t>(n));
            // Cut to what was really read, which may be less than the length asked for.
            bytes.resize(f.Read(&bytes[0], bytes.size()));
        }
    }
    parse(bytes);
}

// Collects into `got` and hands over to `cards` only at the end, so that a file damaged halfway
// adds nothing. Each record is a header line with href, etag and length, then that many raw bytes
// and a line feed; the text may hold line feeds itself.
bool aqSyncCards::parse(const std::string& bytes)
{
    std::unordered_map<std::string, Kept> got;
    size_t pos = bytes.find('\n');
    if (pos == std::string::npos || bytes.compare(0, pos, kCardsMagic) != 0)
        return false;
    ++pos;
    while (pos < bytes.size())
    {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            return false;
        const std::vector<std::string> p = split(bytes.substr(pos, end - pos));
        if (p.size() != 4 || p[0] != "card" || p[3].empty() || p[3].size() > 12 ||
            p[3].find_first_not_of("0123456789") != std::string::npos)
            return false;
        const size_t len = std::strtoull(p[3].c_str(), nullptr, 10);
        // The first test keeps the subtraction in the second from wrapping around. With `end` 20,
        // length 5 and 27 bytes in all, 6 bytes are left: the text is at 21 to 25, the line feed
        // at 26, and the next record would start at 27.
        if (len > bytes.size() - end - 1 || bytes.size() - end - 1 - len < 1 || bytes[end + 1 + len] != '\n')
            return false;
        auto text = std::make_shared<const std::string>(bytes, end + 1, len);
        const auto known = got.find(p[1]);
        // The first record of an href is its current text and the second the previous one, in the
        // order save() writes them. A third makes the file count as damaged.
        if (known == got.end())
            got[p[1]] = Kept{p[2], std::move(text), std::string(), aqCardText()};
        else if (!known->second.prev)
            known->second.prevEtag = p[2], known->second.prev = std::move(text);
        else
            return false;
        pos = end + 2 + len;
    }
    for (auto& g : got)
        cards.insert(std::move(g));
    return true;
}

// A changed file is written anew from the cards in memory. That loses nothing because put() and
// forget() read a bucket before they mark it.
bool aqSyncCards::save()
{
    if (!dirty())
        return true;
    if (!wxFileName::DirExists(folder) && !wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return false;
    std::vector<std::string> out(256);
    for (unsigned b = 0; b < 256; ++b)
        if (changed[b])
            out[b] = std::string(kCardsMagic) + "\n";
    for (const auto& c : cards)
    {
        const unsigned b = bucketOf(c.first);
        if (!changed[b])
            continue;
        std::string& o = out[b];
        o += "card\t" + escape(c.first) + "\t" + escape(c.second.etag) + "\t" + std::to_string(c.second.text->size()) + "\n";
        o += *c.second.text;
        o += '\n';
        if (c.second.prev)
        {
            o += "card\t" + escape(c.first) + "\t" + escape(c.second.prevEtag) + "\t" +
                 std::to_string(c.second.prev->size()) + "\n";
            o += *c.second.prev;
            o += '\n';
        }
    }
    for (unsigned b = 0; b < 256; ++b)
    {
        if (!changed[b])
            continue;
        const wxString path = folder + wxFILE_SEP_PATH + wxString::Format("%02x", b);
        if (!aqReplaceFile(path, out[b], wxString(),
                           wxString::Format(L"Die Karten des Abgleichs %s konnten nicht geschrieben werden.", path)))
            return false;
        // Cleared file by file, so that after a failure the files not yet written are still marked
        // for the next save().
        changed[b] = 0;
    }
    return true;
}

// Gives a text only for exactly this etag, be it the current or the previous one; otherwise an
// empty pointer.
aqCardText aqSyncCards::find(const std::string& href, const std::string& etag)
{
    need(bucketOf(href));
    const auto c = cards.find(href);
    if (c == cards.end())
        return aqCardText();
    if (c->second.etag == etag)
        return c->second.text;
    return c->second.prev && c->second.prevEtag == etag ? c->second.prev : aqCardText();
}

aqCardText aqSyncCards::any(const std::string& href)
{
    need(bucketOf(href));
    const auto c = cards.find(href);
    return c != cards.end() ? c->second.text : aqCardText();
}

void aqSyncCards::put(const std::string& href, const std::string& etag, aqCardText text)
{
    if (!text)
        return;
    const unsigned b = bucketOf(href);
    need(b);
    Kept& k = cards[href];
    // The same text under the same etag leaves the bucket unmarked and spares a rewrite.
    if (k.text && k.etag == etag && *k.text == *text)
        return;
    // One older text is kept: after etags A, B and C, C is current, B previous and A gone. A new
    // text under the same etag replaces the current one and leaves the previous alone.
    if (k.text && k.etag != etag)
        k.prevEtag = k.etag, k.prev = std::move(k.text);
    k.etag = etag;
    k.text = std::move(text);
    changed[b] = 1;
}

// Gives up the previous text once `etag` is the current one; with another etag both stay.
void aqSyncCards::settle(const std::string& href, const std::string& etag)
{
    const auto c = cards.find(href);
    if (c != cards.end() && c->second.prev && c->second.etag == etag)
    {
        c->second.prev.reset();
        c->second.prevEtag.clear();
    }
}

void aqSyncCards::forget(const std::string& href)
{
    const unsigned b = bucketOf(href);
    // Read first, so that a card that is so far only on disk is found and its file rewritten
    // without it.
    need(b);
    if (cards.erase(href))
        changed[b] = 1;
}

void aqSyncCards::keepOnly(const std::unordered_set<std::string>& hrefs)
{
    for (auto c = cards.begin(); c != cards.end();)
        if (hrefs.count(c->first))
            ++c;
        else
        {
            // The bucket is worked out before the erasing, which destroys the href it is derived
            // from.
            changed[bucketOf(c->first)] = 1;
            c = cards.erase(c);
        }
}

bool aqSyncCards::dirty() const
{
    for (char c : changed)
        if (c)
            return true;
    return false;
}

// Counts the texts in memory; buckets not read yet add nothing.
size_t aqSyncCards::bytes() const
{
    size_t n = 0;
    for (const auto& c : cards)
        n += c.second.text->size() + (c.second.prev ? c.second.prev->size() : 0);
    return n;
}

wxString aqSyncMergesPath(const wxString& statePath)
{
    const wxString suffix = ".rz-sync";
    if (statePath.EndsWith(suffix))
        return statePath.substr(0, statePath.length() - suffix.length()) + ".rz-merges";
    return statePath + "-merges";
}

bool aqSyncNoteMerge(const wxString& statePath, const wxString& kept, const std::vector<wxString>& others)
{
    // Without a state file, or without a reference on either side, there is nothing to note, and
    // that counts as success.
    if (statePath.empty() || !wxFileName::FileExists(statePath) || kept.empty() || others.empty())
        return true;
    std::string line = "merge\t" + escape(kept.utf8_string());
    for (const wxString& o : others)
        line += "\t" + escape(o.utf8_string());
    line += "\n";
    wxFFile f(aqSyncMergesPath(statePath), "ab");
    // Closing is part of the result, since buffered bytes may fail to reach the disk only then.
    return f.IsOpened() && f.Write(line.data(), line.size()) == line.size() && f.Close();
}

std::vector<std::vector<wxString>> aqSyncParseMerges(const std::string& bytes)
{
    std::vector<std::vector<wxString>> out;
    size_t pos = 0;
    while (pos < bytes.size())
    {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            break;   // a line cut short
        const std::vector<std::string> p = split(bytes.substr(pos, end - pos));
        pos = end + 1;
        // A useful line has at least three fields: the word, the reference kept and one merged
        // into it.
        if (p.size() < 3 || p[0] != "merge")
            continue;
        std::vector<wxString> refs;
        for (size_t i = 1; i < p.size(); ++i)
            if (!p[i].empty())
                refs.push_back(wxString::FromUTF8(p[i]));
        // One empty reference leaves out the whole line, as the first place must remain the one
        // that was kept.
        if (refs.size() == p.size() - 1)
            out.push_back(refs);
    }
    return out;
}

std::string aqSyncGoneHref(const wxString& ref)
{
    return "gone:" + ref.utf8_string();
}

// Sixteen hex digits with leading zeros: 255 gives "00000000000000ff".
std::string aqSyncGoneTag(std::uint64_t hash)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
    return buf;
}
