#include "sync/aqSync.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <wx/datetime.h>

#include "data/aqVCard.h"
#include "sync/aqSyncLocal.h"
#include "sync/aqSyncState.h"

namespace
{
const std::string kUnknownEtag = "\x01";   // listed without an ETag: always fetched
const size_t kMultigetBatch = 100;

struct Card
{
    std::string etag, uid;
    aqAddress addr;
    std::uint64_t hash = 0;
    bool readable = false;
};

struct LocalOp
{
    enum Kind { Add, Replace, Remove } kind;
    LocalOp(Kind k, const wxString& r, const aqAddress& a, size_t en = static_cast<size_t>(-1),
            const std::string& h = {}, const std::string& et = {}, const std::string& u = {},
            std::uint64_t hs = 0)
        : kind(k), ref(r), addr(a), entry(en), href(h), etag(et), uid(u), hash(hs)
    {
    }
    wxString ref;
    aqAddress addr;
    size_t entry = static_cast<size_t>(-1);   // the entry it updates; none: a new one
    std::string href, etag, uid;
    std::uint64_t hash = 0;
    bool conflictCopy = false;
};

struct RemoteOp
{
    enum Kind { PutChanged, PutNew, Delete } kind;
    size_t entry = static_cast<size_t>(-1);
    wxString ref;
    aqAddress addr;
    std::uint64_t hash = 0;
    std::string ifEtag;
};

struct Local
{
    size_t index;
    std::uint64_t hash;
    bool tied = false;
};

std::string cardUid(const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end - pos > 4 && (text[pos] == 'U' || text[pos] == 'u') &&
            (text[pos + 1] == 'I' || text[pos + 1] == 'i') && (text[pos + 2] == 'D' || text[pos + 2] == 'd') &&
            (text[pos + 3] == ':' || text[pos + 3] == ';'))
        {
            const size_t colon = text.find(':', pos);
            std::string v = text.substr(colon + 1, end - colon - 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' '))
                v.pop_back();
            return v;
        }
        pos = end + 1;
    }
    return std::string();
}

std::string cardText(const aqAddress& a, const std::string& uid)
{
    std::string s;
    aqVCardAppend(s, a);
    const std::string version = "VERSION:3.0\r\n";
    const size_t at = s.find(version);
    std::string line = "UID:" + uid + "\r\n";
    s.insert(at == std::string::npos ? 0 : at + version.size(), line);
    return s;
}

std::string safeName(const wxString& ref)
{
    std::string s;
    for (wxUniChar c : ref)
    {
        const wxUniChar::value_type v = c.GetValue();
        s += (v < 128 && (isalnum(static_cast<int>(v)) || v == '-' || v == '_')) ? static_cast<char>(v) : '_';
    }
    return s;
}

class Run
{
public:
    Run(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt,
        const aqSyncProgress& progress, const std::atomic<bool>* cancel)
        : local(local), statePath(statePath), opt(opt), progress(progress), cancel(cancel), dav(http)
    {
        http.setLogin(opt.user, opt.password);
        http.setPinnedFingerprint(opt.pinned);
        http.setPlainHosts(opt.plainHosts);
        http.setExtraCaFile(opt.caFile);
        http.setTimeouts(opt.connectTimeout, opt.stallTimeout);
        http.setCancelFlag(cancel);
    }

    void run();
    aqSyncReport report;

private:
    bool findBook(std::string url);
    bool round(bool& again);
    bool list(std::unordered_map<std::string, std::string>& remote, std::string& token);
    bool fetch(const std::vector<std::string>& hrefs, std::unordered_map<std::string, std::string>& remote,
               std::unordered_map<std::string, Card>& cards);
    bool remoteOp(RemoteOp& op, std::unordered_map<std::string, std::string>& remote, bool& again);
    bool fail(const aqDavError& e);
    bool failText(const wxString& why);
    bool saveState();
    bool cancelled() const { return cancel && cancel->load(); }
    std::string path(const std::string& href) const { return aqUrl::parse(aqDav::absolute(book, href)).path; }
    void step()
    {
        ++done;
        if (progress)
            progress(done, total);
    }

    aqSyncLocal& local;
    wxString statePath;
    const aqSyncOptions& opt;
    const aqSyncProgress& progress;
    const std::atomic<bool>* cancel;
    aqHttp http;
    aqDav dav;
    aqSyncState state;
    std::string book, bookPath;
    size_t done = 0, total = 0;
};

bool Run::fail(const aqDavError& e)
{
    report.ok = false;
    report.error = e;
    report.message = L"Abgleich fehlgeschlagen: " + aqDavFailText(e);
    return false;
}

bool Run::failText(const wxString& why)
{
    report.ok = false;
    report.message = L"Abgleich fehlgeschlagen: " + why;
    return false;
}

bool Run::saveState()
{
    aqSyncState live = state;
    live.entries.clear();
    for (const aqSyncEntry& e : state.entries)
        if (!e.href.empty())
            live.entries.push_back(e);
    if (aqSyncSaveState(statePath, live))
        return true;
    return failText(L"Der Abgleich-Stand konnte nicht geschrieben werden.");
}

bool Run::findBook(std::string url)
{
    aqDavError err;
    bool isBook = false, syncCollection = false;
    if (!dav.isBook(url, isBook, syncCollection, err))
        return fail(err);
    if (!isBook)
    {
        std::vector<aqDavBook> books;
        if (!dav.discover(url, books, err))
            return fail(err);
        url = books.front().url;
    }
    book = url;
    bookPath = aqUrl::parse(book).path;
    if (bookPath.empty() || bookPath.back() != '/')
        bookPath += '/';
    report.book = book;
    if (state.book != book)
    {
        state.entries.clear();
        state.token.clear();
        state.book = book;
    }
    return true;
}

void Run::run()
{
    aqSyncLoadState(statePath, state);
    std::string url = opt.url;
    if (url.find("://") == std::string::npos)
        url = "https://" + url;
    // The address book of the last sync is taken as it is; only when it is
    // gone is the URL looked at again (the server moved it).
    bool known = state.book == url && !state.token.empty();
    if (known)
    {
        book = url;
        bookPath = aqUrl::parse(book).path;
        if (bookPath.empty() || bookPath.back() != '/')
            bookPath += '/';
        report.book = book;
    }
    else if (!findBook(url))
        return;
    for (int r = 0; r < 3; ++r)
    {
        bool again = false;
        if (!round(again))
        {
            if (!known || report.error.kind != aqDavNoBook)
                return;
            known = false;
            report.error = aqDavError();
            if (!findBook(url))
                return;
            --r;
            continue;
        }
        if (!again)
            break;
    }
    report.ok = true;
    report.message = aqSyncSummary(report);
}

bool Run::list(std::unordered_map<std::string, std::string>& remote, std::string& token)
{
    aqDavError err;
    aqDavMultistatus ms;
    bool rejected = false;
    if (!state.token.empty())
    {
        if (dav.syncCollection(book, state.token, ms, rejected, err))
        {
            for (const aqSyncEntry& e : state.entries)
                remote[e.href] = e.etag;
            for (const aqDavResponse& r : ms.responses)
            {
                const std::string p = path(r.href);
                if (p == bookPath || r.collection)
                    continue;
                if (r.status == 404)
                    remote.erase(p);
                else
                    remote[p] = r.etag.empty() ? kUnknownEtag : r.etag;
            }
            token = ms.syncToken;
            return true;
        }
        if (!rejected)
            return fail(err);
    }
    ms = aqDavMultistatus();
    if (!dav.syncCollection(book, std::string(), ms, rejected, err))
    {
        if (!rejected)
            return fail(err);
        if (!dav.listMembers(book, ms, err))
            return fail(err);
    }
    token = ms.syncToken;
    for (const aqDavResponse& r : ms.responses)
    {
        const std::string p = path(r.href);
        if (p == bookPath || r.collection || r.status == 404)
            continue;
        remote[p] = r.etag.empty() ? kUnknownEtag : r.etag;
    }
    return true;
}

bool Run::fetch(const std::vector<std::string>& hrefs, std::unordered_map<std::string, std::string>& remote,
                std::unordered_map<std::string, Card>& cards)
{
    for (size_t from = 0; from < hrefs.size(); from += kMultigetBatch)
    {
        if (cancelled())
            return fail(aqDavError{aqDavCancelled, 0, {}});
        const std::vector<std::string> batch(hrefs.begin() + static_cast<std::ptrdiff_t>(from),
                                             hrefs.begin() + static_cast<std::ptrdiff_t>(std::min(hrefs.size(), from + kMultigetBatch)));
        aqDavMultistatus ms;
        aqDavError err;
        if (!dav.multiget(book, batch, ms, err))
            return fail(err);
        std::unordered_map<std::string, bool> answered;
        for (const aqDavResponse& r : ms.responses)
        {
            const std::string p = path(r.href);
            if (r.status == 404 || (r.status >= 400) || (r.addressData.empty() && r.etag.empty()))
                continue;
            answered[p] = true;
            Card c;
            c.etag = r.etag.empty() ? remote[p] : r.etag;
            c.uid = cardUid(r.addressData);
            const aqVCardResult v = aqVCardRead(r.addressData.data(), r.addressData.size());
            c.readable = v.addresses.size() == 1 && v.badLines.empty();
            if (c.readable)
            {
                c.addr = v.addresses.front();
                c.hash = aqSyncHash(c.addr);
            }
            else if (std::find(report.unreadable.begin(), report.unreadable.end(), p) == report.unreadable.end())
                report.unreadable.push_back(p);
            remote[p] = c.etag;
            cards[p] = std::move(c);
        }
        for (const std::string& h : batch)
            if (!answered.count(h))
                remote.erase(h);
        for (size_t i = 0; i < batch.size(); ++i)
            step();
    }
    return true;
}

bool Run::round(bool& again)
{
    std::vector<aqSyncEntry> live;
    for (aqSyncEntry& e : state.entries)
        if (!e.href.empty())
            live.push_back(std::move(e));
    state.entries.swap(live);
    std::unordered_map<std::string, std::string> remote;
    std::string token;
    if (!list(remote, token))
        return false;

    const std::vector<aqAddress> addrs = local.addresses();
    std::unordered_map<std::string, Local> locals;
    locals.reserve(addrs.size());
    for (size_t i = 0; i < addrs.size(); ++i)
    {
        const wxString& ref = addrs[i][COL_REF];
        if (!ref.empty())
            locals.emplace(ref.utf8_string(), Local{i, aqSyncHash(addrs[i])});
    }

    std::unordered_map<std::string, size_t> entryByHref;
    for (size_t i = 0; i < state.entries.size(); ++i)
        entryByHref[state.entries[i].href] = i;
    std::vector<std::string> toFetch;
    for (const aqSyncEntry& e : state.entries)
    {
        const auto r = remote.find(e.href);
        if (r != remote.end() && (r->second != e.etag || e.etag == kUnknownEtag))
            toFetch.push_back(e.href);
    }
    for (const auto& r : remote)
        if (!entryByHref.count(r.first))
            toFetch.push_back(r.first);
    done = 0;
    total = toFetch.size();
    std::unordered_map<std::string, Card> cards;
    if (!fetch(toFetch, remote, cards))
        return false;

    // Decide.
    bool stateChanged = token != state.token;
    std::vector<LocalOp> lops;
    std::vector<RemoteOp> rops;
    const size_t known = state.entries.size();
    for (aqSyncEntry& e : state.entries)
    {
        auto l = locals.find(e.ref.utf8_string());
        if (l != locals.end())
            l->second.tied = true;
    }
    std::unordered_multimap<std::uint64_t, std::string> untied;
    for (const auto& l : locals)
        if (!l.second.tied)
            untied.emplace(l.second.hash, l.first);
    for (const auto& r : remote)
    {
        if (entryByHref.count(r.first))
            continue;
        const auto c = cards.find(r.first);
        if (c == cards.end() || !c->second.readable)
            continue;
        const auto same = untied.find(c->second.hash);
        if (same != untied.end())
        {
            state.entries.push_back({wxString::FromUTF8(same->second), r.first, c->second.uid,
                                     c->second.etag, c->second.hash});
            locals[same->second].tied = true;
            untied.erase(same);
            stateChanged = true;
            continue;
        }
        LocalOp op{LocalOp::Add, c->second.addr[COL_REF], c->second.addr};
        op.href = r.first;
        op.etag = c->second.etag;
        op.uid = c->second.uid;
        op.hash = c->second.hash;
        lops.push_back(op);
    }
    const wxString now = wxDateTime::Now().Format("%d.%m.%Y %H:%M");
    for (size_t i = 0; i < known; ++i)
    {
        aqSyncEntry& e = state.entries[i];
        const auto l = locals.find(e.ref.utf8_string());
        const auto r = remote.find(e.href);
        const bool hasL = l != locals.end(), hasR = r != remote.end();
        const auto c = cards.find(e.href);
        if (hasR && c != cards.end() && !c->second.readable)
            continue;
        const bool lch = hasL && l->second.hash != e.hash;
        bool rch = hasR && (r->second != e.etag || e.etag == kUnknownEtag);
        if (rch && c == cards.end())
            continue;   // listed, but not sent by multiget: next time
        if (rch && c->second.hash == e.hash)
        {
            // A new ETag for the same content (or one the server did not
            // send after a PUT): only the ETag is taken.
            e.etag = c->second.etag;
            stateChanged = true;
            rch = false;
        }
        const Card* f = rch ? &c->second : nullptr;
        if (hasL && hasR)
        {
            if (lch && !rch)
                rops.push_back({RemoteOp::PutChanged, i, e.ref, addrs[l->second.index], l->second.hash, e.etag});
            else if (!lch && rch)
            {
                LocalOp op{LocalOp::Replace, e.ref, f->addr, i, e.href, f->etag, f->uid, f->hash};
                lops.push_back(op);
            }
            else if (lch && rch)
            {
                if (f->hash == l->second.hash)
                {
                    e.etag = f->etag;
                    e.hash = f->hash;
                    stateChanged = true;
                    continue;
                }
                // Both changed: the server's version becomes a new address.
                LocalOp copy{LocalOp::Add, wxString(), f->addr};
                copy.addr[COL_REF].clear();
                wxString note = L"Abgleich-Konflikt " + now + L" mit " + e.ref;
                if (!copy.addr[COL_SONST].empty())
                    note += L"\n" + copy.addr[COL_SONST];
                copy.addr[COL_SONST] = note;
                copy.conflictCopy = true;
                lops.push_back(copy);
                e.etag = f->etag;
                e.hash = f->hash;
                stateChanged = true;
                rops.push_back({RemoteOp::PutChanged, i, e.ref, addrs[l->second.index], l->second.hash, f->etag});
                ++report.conflicts;
            }
        }
        else if (hasL)
        {
            // Gone from the server.
            if (lch)
                rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), e.ref, addrs[l->second.index], l->second.hash, {}});
            else
                lops.push_back({LocalOp::Remove, e.ref, aqAddress()});
            e.href.clear();
            stateChanged = true;
        }
        else if (hasR)
        {
            // Gone from the address file.
            if (rch)
            {
                LocalOp op{LocalOp::Add, f->addr[COL_REF], f->addr, i, e.href, f->etag, f->uid, f->hash};
                lops.push_back(op);
            }
            else
                rops.push_back({RemoteOp::Delete, i, e.ref, aqAddress(), 0, e.etag});
        }
        else
        {
            e.href.clear();
            stateChanged = true;
        }
    }
    for (const auto& u : untied)
    {
        const Local& l = locals[u.second];
        rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), wxString::FromUTF8(u.second),
                        addrs[l.index], l.hash, {}});
    }

    // The local side first, written with the state.
    for (LocalOp& op : lops)
    {
        switch (op.kind)
        {
        case LocalOp::Add:
        {
            const wxString ref = local.add(op.addr);
            if (ref.empty())
                break;   // no number left: the card stays on the server, untied
            if (op.conflictCopy)
            {
                aqAddress a = op.addr;
                a[COL_REF] = ref;
                rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), ref, a, aqSyncHash(a), {}});
                break;
            }
            if (op.entry != static_cast<size_t>(-1))
            {
                aqSyncEntry& e = state.entries[op.entry];
                e.ref = ref;
                e.etag = op.etag;
                e.hash = op.hash;
                if (!op.uid.empty())
                    e.uid = op.uid;
            }
            else
                state.entries.push_back({ref, op.href, op.uid, op.etag, op.hash});
            ++report.fetched;
            break;
        }
        case LocalOp::Replace:
        {
            local.replace(op.ref, op.addr);
            aqSyncEntry& e = state.entries[op.entry];
            e.etag = op.etag;
            e.hash = op.hash;
            if (!op.uid.empty())
                e.uid = op.uid;
            ++report.fetched;
            break;
        }
        case LocalOp::Remove:
            local.remove(op.ref);
            ++report.deleted;
            break;
        }
    }
    // The state will hold hashes of the addresses as they are now, so the
    // address file must hold them too (edits not yet saved included).
    if ((!lops.empty() || !rops.empty() || stateChanged) && !local.commit())
        return failText(L"Die Adress-Datei konnte nicht geschrieben werden.");
    // A card that could not be read is listed again next time.
    if (report.unreadable.empty())
        state.token = token;
    if ((stateChanged || !lops.empty()) && !saveState())
        return false;

    // Then the server.
    done = 0;
    total = rops.size();
    auto lastSave = std::chrono::steady_clock::now();
    bool dirty = false;
    for (RemoteOp& op : rops)
    {
        if (cancelled())
        {
            if (dirty)
                saveState();
            return fail(aqDavError{aqDavCancelled, 0, {}});
        }
        if (!remoteOp(op, remote, again))
        {
            if (dirty)
                saveState();
            return false;
        }
        dirty = true;
        step();
        const auto t = std::chrono::steady_clock::now();
        if (t - lastSave > std::chrono::seconds(2))
        {
            if (!saveState())
                return false;
            lastSave = t;
            dirty = false;
        }
    }
    return !dirty || saveState();
}

bool Run::remoteOp(RemoteOp& op, std::unordered_map<std::string, std::string>& remote, bool& again)
{
    aqDavError err;
    std::string etag;
    switch (op.kind)
    {
    case RemoteOp::PutChanged:
    {
        aqSyncEntry& e = state.entries[op.entry];
        if (e.uid.empty())
            e.uid = "rz-" + state.fileId + "-" + safeName(e.ref);
        const int st = dav.put(aqDav::absolute(book, e.href), cardText(op.addr, e.uid), op.ifEtag, etag, err);
        if (st == 0)
            return fail(err);
        if (st == 412)
        {
            again = true;
            return true;
        }
        e.etag = etag.empty() ? kUnknownEtag : etag;
        e.hash = op.hash;
        ++report.sent;
        return true;
    }
    case RemoteOp::PutNew:
    {
        std::string uid = "rz-" + state.fileId + "-" + safeName(op.ref);
        std::string href = bookPath + uid + ".vcf";
        for (int n = 2; remote.count(href); ++n)
            href = bookPath + uid + "-" + std::to_string(n) + ".vcf";
        uid = href.substr(bookPath.size(), href.size() - bookPath.size() - 4);
        const int st = dav.put(aqDav::absolute(book, href), cardText(op.addr, uid), std::string(), etag, err);
        if (st == 0)
            return fail(err);
        if (st == 412)
        {
            again = true;
            return true;
        }
        remote[href] = etag;
        state.entries.push_back({op.ref, href, uid, etag.empty() ? kUnknownEtag : etag, op.hash});
        ++report.sent;
        return true;
    }
    case RemoteOp::Delete:
    {
        aqSyncEntry& e = state.entries[op.entry];
        const int st = dav.remove(aqDav::absolute(book, e.href), op.ifEtag, err);
        if (st == 0)
            return fail(err);
        if (st == 412)
        {
            again = true;
            return true;
        }
        e.href.clear();
        ++report.deleted;
        return true;
    }
    }
    return true;
}
} // namespace

aqSyncReport aqSyncRun(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt,
                       const aqSyncProgress& progress, const std::atomic<bool>* cancel)
{
    Run run(local, statePath, opt, progress, cancel);
    run.run();
    return run.report;
}

wxString aqSyncSummary(const aqSyncReport& r)
{
    wxString s = wxString::Format(L"Abgleich beendet: %d geholt, %d gesendet, %d gelöscht, %d %s", r.fetched,
                                  r.sent, r.deleted, r.conflicts, r.conflicts == 1 ? L"Konflikt" : L"Konflikte");
    if (!r.unreadable.empty())
    {
        s += wxString::Format(L", %zu %s nicht lesbar:", r.unreadable.size(),
                              r.unreadable.size() == 1 ? L"Karte" : L"Karten");
        for (const std::string& h : r.unreadable)
            s += L" " + wxString::FromUTF8(h.substr(h.rfind('/') + 1));
    }
    return s;
}
