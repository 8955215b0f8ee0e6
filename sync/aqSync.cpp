#include "sync/aqSync.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "data/aqVCard.h"
#include "data/aqSafeFile.h"
#include "data/aqVCardKeep.h"
#include "sync/aqSyncLocal.h"
#include "sync/aqSyncState.h"

namespace
{
const std::string kUnknownEtag = "\x01";   // listed without an ETag: always fetched
const size_t kMultigetBatch = 100;
const size_t kNone = static_cast<size_t>(-1);
// How many addresses the requests to the server read at a time.
const size_t kReadBatch = 100;

struct Card
{
    std::string etag, uid;
    aqCardText text;   // as the server sent it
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
    aqCardText text;   // the server's card, kept with the address
    size_t item = kNone;   // a deletion: the address's position in the listing
};

struct RemoteOp
{
    enum Kind { PutChanged, PutNew, Delete } kind;
    size_t entry = static_cast<size_t>(-1);
    wxString ref;
    aqAddress addr;
    std::uint64_t hash = 0;
    std::string ifEtag;
    aqCardText base;   // the card sent as a patch of; none: a card of the address alone
    // The address's position in the listing when `addr` is read just
    // before it is sent; kNone when `addr` is given.
    size_t item = kNone;
    // A new card that is `base` brought back (the card of an address
    // deleted on the server, the address back here): it keeps its UID
    // where no other card has it.
    bool restore = false;
    // A Delete of the card of an address that left the choice of what goes
    // to the server: the address stays here.
    bool leaves = false;
};

struct Local
{
    size_t index;
    std::uint64_t hash;
    bool chosen = true;   // of the addresses that go to the server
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

wxString cardName(const std::string& href)
{
    return wxString::FromUTF8(href.substr(href.rfind('/') + 1));
}

// What one listing said.
struct Listing
{
    std::unordered_map<std::string, std::string> remote;   // href -> ETag, as far as known
    std::unordered_set<std::string> named;                 // hrefs the answer itself named
    std::string token;
    bool truncated = false;
    bool fromToken = false;   // the changes since a token, not a full listing
};

// What one round of a sync works with, from the listing to the requests.
struct Round
{
    Listing listing;
    bool holdToken = false;   // the token moves on only past changes that were all handled
    bool stateChanged = false;
    std::vector<aqSyncItem> items;
    std::unordered_map<std::string, Local> locals;
    std::map<std::string, size_t> doubled;   // reference number -> how many have it
    std::unordered_map<std::string, size_t> entryByHref;
    std::unordered_set<std::string> knownBefore;
    // The cards that may be gone or elsewhere, by hash: left out of a
    // listing cut short, or created by this sync and left out of an answer.
    std::unordered_set<std::uint64_t> unsureHashes;   // the cards the state named when the round began
    std::vector<Local*> localOf;   // the address of every entry
    std::unordered_map<std::string, Card> cards;
    std::unordered_multimap<std::uint64_t, std::string> untied;   // hash -> reference number
    std::vector<LocalOp> lops;
    std::vector<RemoteOp> rops;
    std::vector<size_t> goneThere;   // entries whose card would be deleted
    size_t known = 0;                // entries at the start of the decision
    bool unseenNew = false;          // a new card was listed but not delivered
};

class Run
{
public:
    Run(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt, aqCardServer& dav,
        const aqSyncProgress& progress, const std::atomic<bool>* cancel)
        : local(local), statePath(statePath), opt(opt), progress(progress), cancel(cancel), dav(dav)
    {
    }

    void run();
    aqSyncReport report;

private:
    bool loadState();
    bool takeMerges();
    bool ownCard(const aqSyncEntry& e) const { return e.uid.compare(0, 4 + state.fileId.size(), "rz-" + state.fileId + "-") == 0; }
    bool findBook(std::string url);
    bool round(bool& again, bool& relist);
    bool survey(Round& R);
    void countLocal(Round& R);
    void rebind(Round& R);
    void rebindOwn(Round& R);
    void rebindHere(Round& R);
    void decide(Round& R);
    void decideEntry(Round& R, size_t i, const wxString& now);
    void bothChanged(Round& R, size_t i, const Local& l, const Card& f, const aqCardText& base, const wxString& now);
    bool ask(Round& R);
    bool applyLocal(Round& R);
    bool applyRemote(Round& R, bool& again, bool& relist);
    bool list(Listing& l);
    bool fetch(const std::vector<std::string>& hrefs, std::unordered_map<std::string, std::string>& remote,
               std::unordered_map<std::string, Card>& cards);
    bool remoteOp(RemoteOp& op, std::unordered_map<std::string, std::string>& remote, bool& again, bool& created);
    size_t readAddresses(std::vector<RemoteOp>& rops, size_t from);
    bool tieOwn(const RemoteOp& op, const std::string& href, bool& tied);
    std::uint64_t sentAs(const wxString& ref, const std::string& text, std::uint64_t hash);
    bool adoptSent();
    bool fail(const aqDavError& e);
    bool failText(const wxString& why);
    bool saveState();
    bool saveCards();
    aqSyncCards& keptCards();
    std::string sendText(const aqCardText& base, const aqAddress& a, const std::string& uid);
    bool cancelled() const { return cancel && cancel->load(); }
    std::string path(const std::string& href) const { return aqUrl::parse(aqDav::absolute(book, href)).path; }
    void step()
    {
        ++done;
        if (progress)
            progress(done, total);
    }
    void setBook(const std::string& url)
    {
        book = url;
        bookPath = aqUrl::parse(book).path;
        if (bookPath.empty() || bookPath.back() != '/')
            bookPath += '/';
        report.book = book;
    }

    aqSyncLocal& local;
    wxString statePath;
    const aqSyncOptions& opt;
    const aqSyncProgress& progress;
    const std::atomic<bool>* cancel;
    aqCardServer& dav;
    aqSyncState state;
    aqSyncCards kept;   // read when first needed
    bool keptRead = false;
    std::string book, bookPath;
    size_t done = 0, total = 0;
    aqSyncOptions::MassDelete massDelete = opt.massDelete;
    // Addresses sent that read back otherwise from the card they went as.
    std::vector<std::pair<wxString, aqAddress>> readBack;
    std::unordered_set<std::string> createdSinceToken;   // cards this sync created after state.token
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

aqSyncCards& Run::keptCards()
{
    if (!keptRead)
    {
        kept.open(aqSyncCardsPath(statePath));   // a damaged file: no cards, fetched again when needed
        keptRead = true;
    }
    return kept;
}

// The card file goes first: a card counts only under the ETag the state
// file names, so one ahead of the state is never taken for the wrong base.
bool Run::saveCards()
{
    if (!keptRead || !kept.dirty())
        return true;
    if (!kept.save())
        return failText(L"Der Abgleich-Stand konnte nicht geschrieben werden.");
    return true;
}

// The card for `a`: a patch of the server's card where there is one.
std::string Run::sendText(const aqCardText& base, const aqAddress& a, const std::string& uid)
{
    if (base)
    {
        std::string patched = aqVCardPatch(*base, a, uid);
        if (!patched.empty())
            return patched;
    }
    return cardText(a, uid);
}

bool Run::saveState()
{
    if (!saveCards())
        return false;
    aqSyncState live = state;
    // A card the program created after the token may be left out of the
    // answer to it once deleted: until a listing after it gave a token,
    // the state names none, and a sync ended meanwhile lists in full.
    if (!createdSinceToken.empty())
        live.token.clear();
    live.entries.clear();
    live.addresses = 0;
    for (const aqSyncEntry& e : state.entries)
        if (!e.href.empty())
            live.entries.push_back(e);
    if (aqSyncSaveState(statePath, live))
    {
        if (keptRead)
            for (const aqSyncEntry& e : live.entries)
                kept.settle(e.href, e.etag);
        return true;
    }
    return failText(L"Der Abgleich-Stand konnte nicht geschrieben werden.");
}

// The state of the last sync. A state written before the address file
// holds when the address file holds what it expected (the program ended
// between the two); otherwise the state file does.
bool Run::loadState()
{
    const wxString pending = aqSyncPendingPath(statePath);
    if (wxFileName::FileExists(pending))
    {
        aqSyncState next;
        bool holds = false;
        if (aqSyncLoadState(pending, next) && next.addresses)
        {
            std::uint64_t sum = 0;
            for (const aqSyncItem& a : local.items())
                sum += aqSyncMark(a.ref, a.hash);
            holds = sum == next.addresses;
        }
        if (holds)
        {
            state = next;
            if (!saveState())
                return false;
        }
        wxRemoveFile(pending);
        if (holds)
            return true;
    }
    if (aqSyncLoadState(statePath, state))
        return true;
    if (opt.startOver)
    {
        aqSyncLoadState(wxString(), state);
        return true;
    }
    report.question = aqSyncReport::DamagedState;
    return failText(wxString::Format(L"Der Abgleich-Stand %s ist beschädigt.", statePath));
}

// The merges made since the last sync (aqSyncNoteMerge): the merged
// address takes over the card of a member that came from the server (its
// own first, else the first other's; where none did, any member's card),
// so that it goes out as a patch of that card, under its UID, and the card
// of the address it replaces is the one deleted. A merge taken back (a
// merged address is here again) or one already taken is left alone. The
// card taken over is kept as the card of the address merged away, which
// goes out as that card again should it come back.
bool Run::takeMerges()
{
    const wxString path = aqSyncMergesPath(statePath);
    if (!wxFileName::FileExists(path))
        return true;
    std::string bytes;
    auto readAll = [&path](std::string& out) {
        out.clear();
        wxFFile f(path, "rb");
        if (!f.IsOpened())
            return false;
        char buf[4096];
        for (size_t n; (n = f.Read(buf, sizeof buf)) > 0;)
            out.append(buf, n);
        return true;
    };
    if (!readAll(bytes))
        return true;
    std::unordered_map<std::string, size_t> count;
    for (const aqSyncItem& a : local.items())
        ++count[a.ref];
    auto entryOf = [this](const wxString& ref) -> aqSyncEntry* {
        for (aqSyncEntry& e : state.entries)
            if (e.ref == ref && !e.href.empty())
                return &e;
        return nullptr;
    };
    bool changed = false;
    for (const std::vector<wxString>& m : aqSyncParseMerges(bytes))
    {
        bool stands = count[m[0].utf8_string()] == 1;
        for (size_t i = 1; i < m.size() && stands; ++i)
            stands = !count.count(m[i].utf8_string()) || count[m[i].utf8_string()] == 0;
        aqSyncEntry* const k = entryOf(m[0]);
        if (!stands || (k && !ownCard(*k)))
            continue;
        aqSyncEntry* p = nullptr;
        for (size_t i = 1; i < m.size() && !p; ++i)
            if (aqSyncEntry* e = entryOf(m[i]))
                p = !ownCard(*e) ? e : nullptr;
        for (size_t i = 1; i < m.size() && !p && !k; ++i)
            p = entryOf(m[i]);
        if (!p)
            continue;
        if (aqCardText card = keptCards().find(p->href, p->etag))
            keptCards().put(aqSyncGoneHref(p->ref), aqSyncGoneTag(p->hash), card);
        // The kept address's card (if any) now goes with the address merged
        // away, which is gone here: that card is deleted on the server.
        if (k)
            std::swap(k->ref, p->ref);
        else
            p->ref = m[0];
        changed = true;
    }
    if (changed && !saveState())
        return false;
    // The lines read are taken; a merge noted meanwhile stays.
    std::string now;
    if (readAll(now) && now.compare(0, bytes.size(), bytes) == 0)
    {
        if (now.size() == bytes.size())
            wxRemoveFile(path);
        else
            aqReplaceFile(path, now.substr(bytes.size()), wxString(), wxString());
    }
    return true;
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
    setBook(url);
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
    if (!loadState())
        return;
    // A setting without a scheme is tried with HTTPS, then with HTTP.
    const std::vector<std::string> tries = aqDav::typedUrls(opt.url);
    std::string url = tries.front();
    // The address book of the last sync is taken as it is, whether the
    // setting names it or the server it was found on. Gone, it is not
    // replaced by another of the user's books: the sync stops.
    bool known = false;
    for (const std::string& t : tries)
        if (!known && !state.book.empty() && (state.book == t || state.url == t))
            known = true, url = t;
    if (known)
        setBook(state.book);
    else
    {
        bool found = false;
        for (size_t i = 0; i < tries.size() && !found; ++i)
        {
            if (i > 0)
                dav.nextTry();
            found = findBook(tries[i]);
            if (found)
                url = tries[i];
            else if (report.error.kind != aqDavUnreachable)
                break;
        }
        if (!found)
        {
            if (tries.size() > 1 && report.error.kind != aqDavPlain && report.error.kind != aqDavCancelled &&
                report.error.kind != aqDavNone)
                fail([&] {
                    aqDavError e = report.error;
                    e.tried = tries;
                    return e;
                }());
            return;
        }
    }
    state.url = url;
    local.choose(opt.choice);
    if (!takeMerges())
        return;
    bool again = false;
    for (int r = 0; r < 4; ++r)
    {
        again = false;
        bool relist = false;
        report.rejected.clear();
        if (!round(again, relist))
        {
            if (known && report.error.kind == aqDavNoBook)
                failText(L"Das Adressbuch " + wxString::FromUTF8(bookPath) +
                         L" gibt es auf dem Server nicht mehr. Unter \u201eAdressbuch-Server...\u201c "
                         L"lässt sich ein anderes wählen.");
            return;
        }
        if (!again && !relist)
            break;
        // The answer to a question covers the deletions it named, not those
        // a later round finds.
        massDelete = aqSyncOptions::Ask;
    }
    if (again)
    {
        wxString names;
        for (const std::string& h : report.rejected)
            names += L" " + cardName(h);
        failText(wxString::Format(L"Der Server hat %zu %s immer wieder abgelehnt (412):", report.rejected.size(),
                                  report.rejected.size() == 1 ? L"Karte" : L"Karten") + names);
        return;
    }
    report.ok = true;
    report.message = aqSyncSummary(report);
}

bool Run::list(Listing& l)
{
    aqDavError err;
    aqDavMultistatus ms;
    bool rejected = false;
    auto take = [&](const aqDavResponse& r, bool changes) {
        const std::string p = path(r.href);
        if (p == bookPath)
        {
            // RFC 6578: 507 for the collection, the answer is cut short.
            if (r.status == 507)
                l.truncated = true;
            return;
        }
        if (r.collection || (!changes && r.status == 404))
            return;
        l.named.insert(p);
        if (r.status == 404)
            l.remote.erase(p);
        else
            l.remote[p] = r.etag.empty() ? kUnknownEtag : r.etag;
    };
    if (!state.token.empty())
    {
        if (dav.syncCollection(book, state.token, ms, rejected, err))
        {
            for (const aqSyncEntry& e : state.entries)
                l.remote[e.href] = e.etag;
            for (const aqDavResponse& r : ms.responses)
                take(r, true);
            l.token = ms.syncToken;
            l.fromToken = true;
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
    l.token = ms.syncToken;
    for (const aqDavResponse& r : ms.responses)
        take(r, false);
    // An incomplete listing says nothing of the cards it leaves out.
    if (l.truncated)
        for (const aqSyncEntry& e : state.entries)
            if (!l.remote.count(e.href))
                l.remote[e.href] = e.etag;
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
        std::unordered_set<std::string> answered;
        for (const aqDavResponse& r : ms.responses)
        {
            const std::string p = path(r.href);
            if (r.status >= 400 || (r.addressData.empty() && r.etag.empty()))
                continue;
            answered.insert(p);
            Card c;
            c.etag = r.etag.empty() ? remote[p] : r.etag;
            c.uid = cardUid(r.addressData);
            c.readable = aqVCardReadOne(r.addressData, c.addr);
            if (c.readable)
            {
                c.hash = aqSyncHash(c.addr);
                c.text = std::make_shared<const std::string>(r.addressData);
            }
            else if (std::find(report.unreadable.begin(), report.unreadable.end(), p) == report.unreadable.end())
                report.unreadable.push_back(p);
            remote[p] = c.etag;
            cards[p] = std::move(c);
        }
        // Not delivered (an error for the card, or left out) is not
        // deleted: the card stays as listed and is asked for next time.
        for (const std::string& h : batch)
            if (!answered.count(h) &&
                std::find(report.missing.begin(), report.missing.end(), h) == report.missing.end())
                report.missing.push_back(h);
        for (size_t i = 0; i < batch.size(); ++i)
            step();
    }
    return true;
}

bool Run::round(bool& again, bool& relist)
{
    Round R;
    if (!survey(R))
        return false;
    rebind(R);
    decide(R);
    return ask(R) && applyLocal(R) && applyRemote(R, again, relist);
}

// Lists the server's cards and the addresses here, and fetches the cards
// that changed or are new.
bool Run::survey(Round& R)
{
    std::unordered_map<std::string, std::string>& remote = R.listing.remote;
    const std::string& token = R.listing.token;
    bool& holdToken = R.holdToken;
    bool& stateChanged = R.stateChanged;
    std::unordered_map<std::string, Local>& locals = R.locals;
    std::unordered_map<std::string, size_t>& entryByHref = R.entryByHref;
    std::vector<Local*>& localOf = R.localOf;
    std::unordered_map<std::string, Card>& cards = R.cards;
    Listing& listing = R.listing;
    std::vector<aqSyncEntry> live;
    for (aqSyncEntry& e : state.entries)
        if (!e.href.empty())
            live.push_back(std::move(e));
    state.entries.swap(live);
    if (!list(listing))
        return false;
    if (listing.truncated)
        report.truncated = true;
    holdToken = listing.truncated;

    countLocal(R);


    for (size_t i = 0; i < state.entries.size(); ++i)
        entryByHref[state.entries[i].href] = i;
    for (const aqSyncEntry& e : state.entries)
        R.knownBefore.insert(e.href);
    // A card not delivered or not readable is asked for again at the next
    // sync, not in a later round of this one; the token waits for it.
    std::unordered_set<std::string> later(report.missing.begin(), report.missing.end());
    later.insert(report.unreadable.begin(), report.unreadable.end());
    std::vector<std::string> toFetch;
    // A card this sync created after the token is named in a whole answer
    // to it unless it was deleted since (RFC 6578 lets the server leave such
    // a card out); not asked for.
    std::vector<std::string> gone;
    if (listing.fromToken && !listing.truncated)
        for (const std::string& h : createdSinceToken)
            if (!listing.named.count(h))
                gone.push_back(h);
    auto want = [&](const std::string& href) {
        if (std::find(gone.begin(), gone.end(), href) != gone.end())
            return;
        if (later.count(href))
            holdToken = true;
        else
            toFetch.push_back(href);
    };
    // The address of every entry, looked up once.
    localOf.assign(state.entries.size(), nullptr);
    for (size_t i = 0; i < state.entries.size(); ++i)
    {
        const aqSyncEntry& e = state.entries[i];
        const auto l = locals.find(e.ref.utf8_string());
        if (l != locals.end())
            localOf[i] = &l->second;
        const auto r = remote.find(e.href);
        if (r != remote.end() && (r->second != e.etag || e.etag == kUnknownEtag))
            want(e.href);
        else if (r != remote.end() && localOf[i] && localOf[i]->hash != e.hash &&
                 !keptCards().find(e.href, e.etag))
            toFetch.push_back(e.href);   // changed here only: a patch of the server's card, fetched as it is not kept
    }
    for (const auto& r : remote)
        if (!entryByHref.count(r.first))
            want(r.first);
    done = 0;
    total = toFetch.size();
    const size_t missingBefore = report.missing.size(), unreadableBefore = report.unreadable.size();
    if (!fetch(toFetch, remote, cards))
        return false;
    if (report.missing.size() != missingBefore || report.unreadable.size() != unreadableBefore)
        holdToken = true;
    stateChanged = token != state.token;
    // A new card not delivered (or left out of a listing cut short) may be
    // an address whose card went, under a name of the server's: what went is
    // decided once every new card came.
    R.unseenNew = listing.truncated;
    for (const auto& r : remote)
        R.unseenNew = R.unseenNew || (!entryByHref.count(r.first) && !cards.count(r.first));
    for (const std::string& h : gone)
        if (!R.unseenNew)
            remote.erase(h);
        else if (entryByHref.count(h))
            R.unsureHashes.insert(state.entries[entryByHref[h]].hash);
    return true;
}

// The addresses here by number; those without a number of their own.
void Run::countLocal(Round& R)
{
    std::vector<aqSyncItem>& items = R.items;
    std::unordered_map<std::string, Local>& locals = R.locals;
    std::map<std::string, size_t>& doubled = R.doubled;
    items = local.items();
    locals.reserve(items.size());
    // Addresses without a number of their own are not synced: which of two
    // with one number is the synced one cannot be told.
    size_t unnumbered = 0;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const std::string& ref = items[i].ref;
        if (ref.empty())
        {
            ++unnumbered;
            continue;
        }
        const auto in = locals.emplace(ref, Local{i, items[i].hash, items[i].chosen});
        if (!in.second)
        {
            size_t& n = doubled[in.first->first];
            n = n ? n + 1 : 2;
        }
    }
    for (const auto& d : doubled)
        locals.erase(d.first);
    report.notSynced.clear();
    if (unnumbered || !doubled.empty())
    {
        size_t count = unnumbered;
        wxString why;
        for (const auto& d : doubled)
        {
            count += d.second;
            why += (why.empty() ? L"" : L", ") + wxString::FromUTF8(d.first) + L" doppelt";
        }
        if (unnumbered)
            why += (why.empty() ? L"" : L", ") + wxString::Format(L"%zu ohne Nummer", unnumbered);
        report.notSynced = wxString::Format(count == 1 ? L"%zu Adresse ohne eigene Nummer wurde nicht abgeglichen: "
                                                       : L"%zu Adressen ohne eigene Nummer wurden nicht abgeglichen: ",
                                            count) + why;
    }
}

void Run::rebind(Round& R)
{
    std::unordered_map<std::string, std::string>& remote = R.listing.remote;
    bool& stateChanged = R.stateChanged;
    std::map<std::string, size_t>& doubled = R.doubled;
    std::unordered_map<std::string, size_t>& entryByHref = R.entryByHref;
    std::vector<Local*>& localOf = R.localOf;
    std::unordered_map<std::string, Card>& cards = R.cards;
    Listing& listing = R.listing;
    // A card with the UID of a tied address is that address, under whatever
    // name the server stored it (one of its own, seen only now).
    {
        std::unordered_map<std::string, size_t> byUid;
        for (size_t i = 0; i < state.entries.size(); ++i)
            if (!state.entries[i].uid.empty())
                byUid[state.entries[i].uid] = i;
        for (const auto& c : cards)
        {
            if (entryByHref.count(c.first) || c.second.uid.empty())
                continue;
            const auto u = byUid.find(c.second.uid);
            if (u == byUid.end())
                continue;
            aqSyncEntry& e = state.entries[u->second];
            if (listing.named.count(e.href) && remote.count(e.href))
                continue;   // both there: the other is a card of its own
            remote.erase(e.href);
            entryByHref.erase(e.href);
            keptCards().forget(e.href);
            e.href = c.first;
            entryByHref[e.href] = u->second;
            stateChanged = true;
        }
        // A card gone from the server and a new card with the same content
        // (the phone wrote it again under a new UID: an export and import)
        // are one address: it keeps its number, nothing is deleted or sent.
        std::unordered_multimap<std::uint64_t, size_t> vanished;
        for (size_t i = 0; i < state.entries.size(); ++i)
        {
            const aqSyncEntry& e = state.entries[i];
            if (remote.count(e.href) || doubled.count(e.ref.utf8_string()))
                continue;
            // Deleted here too: the card written again is deleted there.
            vanished.emplace(e.hash, i);
            if (localOf[i] && e.hash != localOf[i]->hash)
                vanished.emplace(localOf[i]->hash, i);
        }
        for (const auto& c : cards)
        {
            if (vanished.empty() || entryByHref.count(c.first) || !c.second.readable)
                continue;
            const auto v = vanished.find(c.second.hash);
            if (v == vanished.end())
                continue;
            const size_t i = v->second;
            for (auto w = vanished.begin(); w != vanished.end();)
                w = w->second == i ? vanished.erase(w) : std::next(w);
            aqSyncEntry& e = state.entries[i];
            entryByHref.erase(e.href);
            keptCards().forget(e.href);
            e.href = c.first;
            e.uid = c.second.uid;
            e.etag = c.second.etag;
            e.hash = c.second.hash;
            keptCards().put(e.href, e.etag, c.second.text);
            entryByHref[e.href] = i;
            stateChanged = true;
        }
    }
    rebindOwn(R);
    rebindHere(R);
}

// An address gone here and a new one with the same content (deleted and
// imported again, or written anew) are one address: its card stays and is
// tied to the new one.
void Run::rebindHere(Round& R)
{
    std::unordered_set<std::string> tied;
    for (const aqSyncEntry& e : state.entries)
        tied.insert(e.ref.utf8_string());
    std::unordered_multimap<std::uint64_t, std::string> fresh;   // hash -> reference number
    for (const auto& l : R.locals)
        if (!tied.count(l.first))
            fresh.emplace(l.second.hash, l.first);
    for (size_t i = 0; i < state.entries.size() && !fresh.empty(); ++i)
    {
        aqSyncEntry& e = state.entries[i];
        if (R.localOf[i] || !R.listing.remote.count(e.href) || R.doubled.count(e.ref.utf8_string()))
            continue;
        auto f = fresh.find(e.hash);
        const auto c = R.cards.find(e.href);
        if (f == fresh.end() && c != R.cards.end() && c->second.readable)
            f = fresh.find(c->second.hash);
        if (f == fresh.end())
            continue;
        e.ref = wxString::FromUTF8(f->second);
        R.localOf[i] = &R.locals[f->second];
        R.stateChanged = true;
        fresh.erase(f);
    }
}

// A new card with the UID this program gives the card of an address not
// tied yet is that address's card (sent by a sync that ended before its
// state was written, kept under a name of the server's): tied, not fetched
// as another address. Where the two differ, the base they had in common is
// not known, so both count as changed.
void Run::rebindOwn(Round& R)
{
    std::unordered_map<std::string, std::string> own;   // UID -> reference number
    std::unordered_set<std::string> tied;
    for (const aqSyncEntry& e : state.entries)
        tied.insert(e.ref.utf8_string());
    for (const auto& l : R.locals)
        if (!tied.count(l.first))
            own["rz-" + state.fileId + "-" + safeName(wxString::FromUTF8(l.first))] = l.first;
    if (own.empty())
        return;
    for (const auto& c : R.cards)
    {
        if (R.entryByHref.count(c.first) || !c.second.readable || !R.listing.remote.count(c.first))
            continue;
        std::string uid = c.second.uid;
        auto o = own.find(uid);
        if (o == own.end())
        {
            // "-2", "-3", ... where the name was taken
            const size_t dash = uid.rfind('-');
            if (dash != std::string::npos && dash + 1 < uid.size() &&
                uid.find_first_not_of("0123456789", dash + 1) == std::string::npos)
                o = own.find(uid.substr(0, dash));
        }
        if (o == own.end())
            continue;
        Local& l = R.locals[o->second];
        const bool same = l.hash == c.second.hash;
        state.entries.push_back({wxString::FromUTF8(o->second), c.first, c.second.uid,
                                 same ? c.second.etag : std::string(), same ? l.hash : 0});
        keptCards().put(c.first, c.second.etag, c.second.text);
        R.entryByHref[c.first] = state.entries.size() - 1;
        R.localOf.push_back(&l);
        R.stateChanged = true;
        own.erase(o);
    }
}

// Every action of the round, in R.lops (here) and R.rops (the server).
void Run::decide(Round& R)
{
    std::unordered_map<std::string, std::string>& remote = R.listing.remote;
    bool& stateChanged = R.stateChanged;
    std::unordered_map<std::string, Local>& locals = R.locals;
    std::unordered_map<std::string, size_t>& entryByHref = R.entryByHref;
    std::vector<Local*>& localOf = R.localOf;
    std::unordered_map<std::string, Card>& cards = R.cards;
    std::unordered_multimap<std::uint64_t, std::string>& untied = R.untied;
    std::vector<LocalOp>& lops = R.lops;
    std::vector<RemoteOp>& rops = R.rops;
    size_t& known = R.known;
    // Decide.
    known = state.entries.size();
    for (Local* l : localOf)
        if (l)
            l->tied = true;
    for (const auto& l : locals)
        if (!l.second.tied)
            untied.emplace(l.second.hash, l.first);
    if (R.listing.truncated)
        for (const aqSyncEntry& e : state.entries)
            if (!R.listing.named.count(e.href))
                R.unsureHashes.insert(e.hash);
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
            keptCards().put(r.first, c->second.etag, c->second.text);
            locals[same->second].tied = true;
            untied.erase(same);
            stateChanged = true;
            continue;
        }
        if (R.unsureHashes.count(c->second.hash))
        {
            // Perhaps a card left out of the listing written again under a
            // new UID or name: decided once every card was seen.
            R.holdToken = true;
            continue;
        }
        LocalOp op{LocalOp::Add, c->second.addr[COL_REF], c->second.addr};
        op.href = r.first;
        op.etag = c->second.etag;
        op.uid = c->second.uid;
        op.hash = c->second.hash;
        op.text = c->second.text;
        lops.push_back(op);
    }
    const wxString now = wxDateTime::Now().Format("%d.%m.%Y %H:%M");
    for (size_t i = 0; i < known; ++i)
        decideEntry(R, i, now);
    // A new card not delivered may be the card of an address not tied yet
    // (sent by a sync that ended before its state, under a name of the
    // server's): such addresses wait for it rather than go twice.
    if (R.unseenNew && !untied.empty())
    {
        R.holdToken = true;
        untied.clear();
    }
    for (const auto& u : untied)
    {
        const Local& l = locals[u.second];
        if (!l.chosen)
            continue;   // not of those that go to the server
        const wxString ref = wxString::FromUTF8(u.second);
        // Brought back after its card was deleted (an undo): that card again.
        aqCardText gone = keptCards().find(aqSyncGoneHref(ref), aqSyncGoneTag(l.hash));
        rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), ref, aqAddress(), l.hash, {}, gone});
        rops.back().item = l.index;
        rops.back().restore = gone != nullptr;
    }
}

// The address of the entry `i` and its card both changed: merged field by
// field, or the server's version becomes a conflict copy.
void Run::bothChanged(Round& R, size_t i, const Local& l, const Card& f, const aqCardText& base, const wxString& now)
{
    bool& holdToken = R.holdToken;
    bool& stateChanged = R.stateChanged;
    std::vector<LocalOp>& lops = R.lops;
    std::vector<RemoteOp>& rops = R.rops;
    aqSyncEntry& e = state.entries[i];
    // The address here becomes `a` (hash `h`); where it already is that,
    // the state takes the server's version.
    auto becomeHere = [&](const aqAddress& a, std::uint64_t h) {
        if (h != l.hash)
        {
            LocalOp op{LocalOp::Replace, e.ref, a, i, e.href, f.etag, f.uid, f.hash};
            op.text = f.text;
            lops.push_back(op);
            return;
        }
        e.etag = f.etag;
        e.hash = f.hash;
        keptCards().put(e.href, e.etag, f.text);
        stateChanged = true;
    };
    if (f.hash == l.hash)
    {
        becomeHere(aqAddress(), l.hash);
        return;
    }
    // Changed meanwhile here too (a sync in the background):
    // left to the next sync, which lists both changes again.
    const aqAddress here = local.addresses({l.index}).front();
    if (here[COL_REF].empty())
    {
        holdToken = true;
        return;
    }
    // Merged field by field with the card as last synced: a
    // conflict only where one field changed differently on
    // both sides. The state takes the server's version, so
    // that the merge is sent again if this sync ends early.
    aqAddress baseAddr, merged;
    const bool haveBase = base && aqVCardReadOne(*base, baseAddr);
    if (haveBase && aqVCardMerge(baseAddr, here, f.addr, merged))
    {
        const std::uint64_t mh = aqSyncHash(merged);
        becomeHere(merged, mh);
        if (mh != f.hash)
            rops.push_back({RemoteOp::PutChanged, i, e.ref, merged, mh, f.etag, f.text});
        return;
    }
    // Both changed: the server's version becomes a new address. The
    // address here keeps its own values and takes the server's where only
    // the server changed them (a birthday the phone changed, say), as far
    // as the base tells.
    aqAddress kept = here;
    if (haveBase)
        for (int c = COL_MARK; c < COL_COUNT; ++c)
            if (here[c] == baseAddr[c])
                kept[c] = f.addr[c];
    const std::uint64_t keptHash = aqSyncHash(kept);
    LocalOp copy{LocalOp::Add, wxString(), f.addr};
    copy.addr[COL_REF].clear();
    wxString note = L"Abgleich-Konflikt " + now + L" mit " + e.ref;
    if (!copy.addr[COL_SONST].empty())
        note += L"\n" + copy.addr[COL_SONST];
    copy.addr[COL_SONST] = note;
    copy.conflictCopy = true;
    copy.text = f.text;
    lops.push_back(copy);
    becomeHere(kept, keptHash);
    rops.push_back({RemoteOp::PutChanged, i, e.ref, kept, keptHash, f.etag, f.text});
    ++report.conflicts;
}

// The actions for the address and card of the entry `i`.
void Run::decideEntry(Round& R, size_t i, const wxString& now)
{
    std::unordered_map<std::string, std::string>& remote = R.listing.remote;
    bool& holdToken = R.holdToken;
    bool& stateChanged = R.stateChanged;
    std::map<std::string, size_t>& doubled = R.doubled;
    std::vector<Local*>& localOf = R.localOf;
    std::unordered_map<std::string, Card>& cards = R.cards;
    std::vector<LocalOp>& lops = R.lops;
    std::vector<RemoteOp>& rops = R.rops;
    std::vector<size_t>& goneThere = R.goneThere;
    aqSyncEntry& e = state.entries[i];
    const auto r = remote.find(e.href);
    const bool hasR = r != remote.end();
    if (!doubled.empty() && doubled.count(e.ref.utf8_string()))
    {
        if (!hasR || r->second != e.etag || e.etag == kUnknownEtag)
            holdToken = true;
        return;
    }
    if (!hasR && R.unseenNew)
    {
        holdToken = true;   // perhaps that card under another name: next time
        return;
    }
    Local* const l = localOf[i];
    const bool hasL = l != nullptr;
    const auto c = cards.find(e.href);
    const bool lch = hasL && l->hash != e.hash;
    bool rch = hasR && (r->second != e.etag || e.etag == kUnknownEtag);
    if (hasR && c != cards.end() && !c->second.readable && (rch || !lch))
        return;
    // The server's card as last synced, as a base to patch and merge with
    // (the card file is read only when a change here needs it).
    aqCardText base;
    if (lch)
        base = hasR && c != cards.end() && !rch ? c->second.text : keptCards().find(e.href, e.etag);
    if (rch && c == cards.end())
        return;   // listed, but not sent by multiget: next time
    if (rch && c->second.hash == e.hash)
    {
        // A new ETag for the same content (or one the server did not
        // send after a PUT): only the ETag (and a UID another client gave
        // the card) is taken.
        e.etag = c->second.etag;
        if (!c->second.uid.empty())
            e.uid = c->second.uid;
        base = c->second.text;
        keptCards().put(e.href, e.etag, base);
        stateChanged = true;
        rch = false;
    }
    const Card* f = rch ? &c->second : nullptr;
    // An address that left the choice of what goes to the server: the card
    // this program made of it is deleted there, the address stays here.
    // Changed on the server meanwhile, the change is taken first.
    const bool leaves = hasL && !l->chosen && ownCard(e);
    if (leaves && hasR && !rch)
    {
        rops.push_back({RemoteOp::Delete, i, e.ref, aqAddress(), 0, e.etag, {}});
        rops.back().leaves = true;
    }
    else if (leaves && !hasR)
    {
        keptCards().forget(e.href);
        e.href.clear();
        stateChanged = true;
    }
    else if (hasL && hasR)
    {
        if (lch && !rch && !base &&
            std::find(report.missing.begin(), report.missing.end(), e.href) != report.missing.end())
            holdToken = true;   // the server's card to patch did not come: sent next time, not rebuilt
        else if (lch && !rch)
        {
            rops.push_back({RemoteOp::PutChanged, i, e.ref, aqAddress(), l->hash, e.etag, base});
            rops.back().item = l->index;
        }
        else if (!lch && rch)
        {
            LocalOp op{LocalOp::Replace, e.ref, f->addr, i, e.href, f->etag, f->uid, f->hash};
            op.text = f->text;
            lops.push_back(op);
        }
        else if (lch && rch)
            bothChanged(R, i, *l, *f, base, now);
    }
    else if (hasL)
    {
        // Gone from the server.
        if (lch)
        {
            rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), e.ref, aqAddress(), l->hash, {},
                            keptCards().any(e.href)});
            rops.back().item = l->index;
        }
        else
        {
            LocalOp op{LocalOp::Remove, e.ref, aqAddress()};
            op.item = l->index;
            op.hash = l->hash;
            op.text = keptCards().any(e.href);   // sent again if the user says so
            lops.push_back(op);
        }
        keptCards().forget(e.href);
        e.href.clear();
        stateChanged = true;
    }
    else if (hasR)
    {
        // Gone from the address file.
        if (rch)
        {
            LocalOp op{LocalOp::Add, f->addr[COL_REF], f->addr, i, e.href, f->etag, f->uid, f->hash};
            op.text = f->text;
            lops.push_back(op);
        }
        else if (R.listing.truncated && !R.listing.named.count(e.href))
            holdToken = true;   // left out of a listing cut short: perhaps gone there too; next time
        else
        {
            rops.push_back({RemoteOp::Delete, i, e.ref, aqAddress(), 0, e.etag, {}});
            goneThere.push_back(i);
        }
    }
    else
    {
        keptCards().forget(e.href);
        e.href.clear();
        stateChanged = true;
    }
}

bool Run::ask(Round& R)
{
    std::unordered_map<std::string, std::string>& remote = R.listing.remote;
    std::unordered_map<std::string, Card>& cards = R.cards;
    std::vector<LocalOp>& lops = R.lops;
    std::vector<RemoteOp>& rops = R.rops;
    std::vector<size_t>& goneThere = R.goneThere;
    size_t& known = R.known;
    // Many deletions are asked first, before anything changes.
    const size_t here = static_cast<size_t>(
        std::count_if(lops.begin(), lops.end(), [](const LocalOp& op) { return op.kind == LocalOp::Remove; }));
    const size_t there = goneThere.size();
    auto many = [known](size_t n) { return n > 0 && ((n * 2 > known && n > 5) || n == known); };
    if ((many(here) || many(there)) && massDelete == aqSyncOptions::Ask)
    {
        report.question = aqSyncReport::MassDelete;
        report.deleteHere = here;
        report.deleteThere = there;
        report.synced = known;
        wxString q;
        if (here)
            q = wxString::Format(L"Der Abgleich würde %s von %s Adressen hier löschen, weil sie auf dem Server "
                                 L"fehlen.", aqSyncNumber(here), aqSyncNumber(known));
        if (there)
            q += (q.empty() ? L"" : L"\n") +
                 wxString::Format(L"Der Abgleich würde %s von %s Adressen auf dem Server löschen, weil sie hier "
                                  L"fehlen.", aqSyncNumber(there), aqSyncNumber(known));
        report.ok = false;
        report.message = q;
        return false;
    }
    if ((many(here) || many(there)) && massDelete == aqSyncOptions::Resend)
    {
        // The missing ones go to the other side again, as new.
        std::vector<LocalOp> kept;
        for (LocalOp& op : lops)
            if (op.kind == LocalOp::Remove)
            {
                rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), op.ref, aqAddress(), op.hash, {}, op.text});
                rops.back().item = op.item;
            }
            else
                kept.push_back(std::move(op));
        lops.swap(kept);
        std::vector<std::string> hrefs;
        for (size_t i : goneThere)
            hrefs.push_back(state.entries[i].href);
        if (!fetch(hrefs, remote, cards))
            return false;
        rops.erase(std::remove_if(rops.begin(), rops.end(),
                                  [](const RemoteOp& op) { return op.kind == RemoteOp::Delete && !op.leaves; }),
                   rops.end());
        for (size_t i : goneThere)
        {
            const auto c = cards.find(state.entries[i].href);
            if (c == cards.end() || !c->second.readable)
                continue;
            const Card& f = c->second;
            lops.push_back({LocalOp::Add, f.addr[COL_REF], f.addr, i, state.entries[i].href, f.etag, f.uid, f.hash});
            lops.back().text = f.text;
        }
    }
    return true;
}

// Carries out the changes here, written to the address file together with
// the state (the state that holds once the file is written goes first).
bool Run::applyLocal(Round& R)
{
    const std::string& token = R.listing.token;
    bool& holdToken = R.holdToken;
    bool& stateChanged = R.stateChanged;
    std::vector<aqSyncItem>& items = R.items;
    std::unordered_map<std::string, Local>& locals = R.locals;
    std::vector<LocalOp>& lops = R.lops;
    std::vector<RemoteOp>& rops = R.rops;
    // What the address file will hold, as a fingerprint for the state
    // written before it (only where the sync changes addresses here).
    std::uint64_t fingerprint = 0;
    if (!lops.empty())
        for (const aqSyncItem& a : items)
            fingerprint += aqSyncMark(a.ref, a.hash);

    // The local side first, written with the state. Conflict copies come
    // first: without a number for one, nothing is changed or sent.
    // Deletions next: a card that comes here may bring the number of an
    // address this sync deletes, which must not take the new one with it.
    std::stable_partition(lops.begin(), lops.end(), [](const LocalOp& op) { return op.conflictCopy; });
    std::stable_partition(std::find_if(lops.begin(), lops.end(), [](const LocalOp& op) { return !op.conflictCopy; }),
                          lops.end(), [](const LocalOp& op) { return op.kind == LocalOp::Remove; });
    std::vector<wxString> copies;
    std::unordered_set<size_t> refused;   // entries whose address was not replaced
    for (LocalOp& op : lops)
    {
        switch (op.kind)
        {
        case LocalOp::Add:
        {
            // A new card's number that another entry still names (its
            // address deleted here meanwhile, its card not yet known gone)
            // is not taken: that entry must not find this address.
            if (op.entry == kNone && !op.conflictCopy && !op.addr[COL_REF].empty())
                for (const aqSyncEntry& e : state.entries)
                    if (!e.href.empty() && e.ref == op.addr[COL_REF])
                        op.addr[COL_REF].clear();
            const wxString ref = local.add(op.addr);
            aqAddress added = op.addr;
            added[COL_REF] = ref;
            if (ref.empty())
            {
                if (!op.conflictCopy)
                {
                    holdToken = true;   // no number left: the card stays on the server, untied
                    break;
                }
                for (const wxString& c : copies)
                    local.remove(c);
                report.copies.clear();
                return failText(local.noNumberLeft());
            }
            fingerprint += aqSyncMark(added, aqSyncHash(added));
            if (op.conflictCopy)
            {
                // The server's card itself, under a UID of its own.
                copies.push_back(ref);
                report.copies.push_back(ref);
                rops.push_back({RemoteOp::PutNew, static_cast<size_t>(-1), ref, added, aqSyncHash(added), {}, op.text});
                break;
            }
            keptCards().put(op.href, op.etag, op.text);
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
            report.fetchedRefs.push_back(ref);
            break;
        }
        case LocalOp::Replace:
        {
            // Refused (the user changed or deleted the address meanwhile):
            // the entry stays as it was and the token waits, so that the
            // next sync sees the change on both sides and merges them.
            if (!local.replace(op.ref, op.addr))
            {
                holdToken = true;
                refused.insert(op.entry);
                break;
            }
            const auto l = locals.find(op.ref.utf8_string());
            if (l != locals.end())
                fingerprint -= aqSyncMark(items[l->second.index].ref, l->second.hash);
            aqAddress put = op.addr;
            put[COL_REF] = op.ref;
            fingerprint += aqSyncMark(put, aqSyncHash(put));
            aqSyncEntry& e = state.entries[op.entry];
            keptCards().put(e.href, op.etag, op.text);
            e.etag = op.etag;
            e.hash = op.hash;
            if (!op.uid.empty())
                e.uid = op.uid;
            ++report.fetched;
            report.fetchedRefs.push_back(op.ref);
            break;
        }
        case LocalOp::Remove:
            // Refused: changed here meanwhile, it goes back to the server
            // as new with the next sync.
            if (!local.remove(op.ref))
                break;
            fingerprint -= aqSyncMark(items[op.item].ref, op.hash);
            ++report.deleted;
            break;
        }
    }
    // A merge not taken here is not sent either.
    rops.erase(std::remove_if(rops.begin(), rops.end(),
                              [&](const RemoteOp& op) { return op.kind == RemoteOp::PutChanged && refused.count(op.entry); }),
               rops.end());
    // A card the program creates after the token could be left out of the
    // next answer once deleted (RFC 6578): the token moves past the cards it
    // creates, by a listing after them.
    if (!holdToken)
    {
        state.token = token;
        createdSinceToken.clear();
    }
    else
    {
        // A card first seen in this round may be new since the token kept:
        // deleted, it may be left out of the answer to that token (RFC 6578
        // §3.5.2), so the next listing is a full one.
        for (const aqSyncEntry& e : state.entries)
            if (!e.href.empty() && !R.knownBefore.count(e.href))
                state.token.clear();
    }
    // The state that holds once the address file is written goes first, so
    // that a program ended between the two finds it.
    const wxString pending = aqSyncPendingPath(statePath);
    if (!lops.empty())
    {
        aqSyncState next = state;
        if (!createdSinceToken.empty())
            next.token.clear();
        next.entries.clear();
        for (const aqSyncEntry& e : state.entries)
            if (!e.href.empty())
                next.entries.push_back(e);
        next.addresses = fingerprint ? fingerprint : 1;
        if (!saveCards())
            return false;
        if (!aqSyncSaveState(pending, next))
            return failText(L"Der Abgleich-Stand konnte nicht geschrieben werden.");
    }
    // The state will hold hashes of the addresses as they are now, so the
    // address file must hold them too (edits not yet saved included).
    if ((!lops.empty() || !rops.empty() || stateChanged) && !local.commit())
    {
        wxRemoveFile(pending);
        return failText(L"Die Adress-Datei konnte nicht geschrieben werden.");
    }
    if ((stateChanged || !lops.empty()) && !saveState())
        return false;
    if (!lops.empty())
        wxRemoveFile(pending);
    return true;
}

bool Run::applyRemote(Round& R, bool& again, bool& relist)
{
    std::unordered_map<std::string, std::string>& remote = R.listing.remote;
    std::vector<RemoteOp>& rops = R.rops;
    // Then the server.
    done = 0;
    total = rops.size();
    report.toSend = rops.size();
    auto lastSave = std::chrono::steady_clock::now();
    bool dirty = false, created = false;
    size_t readTo = 0;
    for (size_t k = 0; k < rops.size(); ++k)
    {
        RemoteOp& op = rops[k];
        if (k >= readTo)
            readTo = readAddresses(rops, k);
        if (op.item != kNone && op.addr[COL_REF].empty())
        {
            // Gone or changed here while the sync ran: sent by the next sync.
            step();
            continue;
        }
        if (cancelled())
        {
            if (dirty)
                saveState();
            return fail(aqDavError{aqDavCancelled, 0, {}});
        }
        if (!remoteOp(op, remote, again, created))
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
    relist = created && !state.token.empty();
    if (!adoptSent())
    {
        if (dirty)
            saveState();
        return false;
    }
    return !dirty || saveState();
}

// The hash of the card `text`, sent for the address `ref` whose hash is
// `hash`, as the program reads it back: the state keeps it as the base of
// the next sync. Where the card reads otherwise, the address here becomes
// what it reads as (adoptSent), so that both sides hold the same.
std::uint64_t Run::sentAs(const wxString& ref, const std::string& text, std::uint64_t hash)
{
    aqAddress a;
    if (!aqVCardReadOne(text, a))
        return hash;
    const std::uint64_t back = aqSyncHash(a);
    if (back != hash)
        readBack.emplace_back(ref, a);
    return back;
}

bool Run::adoptSent()
{
    bool changed = false;
    for (const auto& r : readBack)
        changed = local.replace(r.first, r.second) || changed;
    readBack.clear();
    if (changed && !local.commit())
        return failText(L"Die Adress-Datei konnte nicht geschrieben werden.");
    return true;
}

// Reads the addresses of the requests from `from` on that send one of the
// listing, up to kReadBatch of them; returns where the next read starts.
size_t Run::readAddresses(std::vector<RemoteOp>& rops, size_t from)
{
    std::vector<size_t> which, ops;
    size_t k = from;
    for (; k < rops.size() && which.size() < kReadBatch; ++k)
        if (rops[k].item != kNone)
        {
            which.push_back(rops[k].item);
            ops.push_back(k);
        }
    if (which.empty())
        return k;
    std::vector<aqAddress> read = local.addresses(which);
    for (size_t i = 0; i < ops.size(); ++i)
        rops[ops[i]].addr = std::move(read[i]);
    return k;
}

// Ties the card at the program's own name `href`, which refused a new card
// of `op`'s address, to that address, unless another address has it.
bool Run::tieOwn(const RemoteOp& op, const std::string& href, bool& tied)
{
    for (const aqSyncEntry& e : state.entries)
        if (e.href == href)
            return true;
    aqDavMultistatus ms;
    aqDavError err;
    if (!dav.multiget(book, {href}, ms, err))
        return fail(err);
    for (const aqDavResponse& r : ms.responses)
    {
        aqAddress a;
        if (path(r.href) != href || r.status >= 400 || r.etag.empty() || !aqVCardReadOne(r.addressData, a))
            continue;
        const std::string uid = cardUid(r.addressData);
        state.entries.push_back({op.ref, href, uid, r.etag, aqSyncHash(a)});
        keptCards().put(href, r.etag, std::make_shared<const std::string>(r.addressData));
        tied = true;
        return true;
    }
    return true;
}

bool Run::remoteOp(RemoteOp& op, std::unordered_map<std::string, std::string>& remote, bool& again, bool& created)
{
    aqDavError err;
    std::string etag;
    // Without a known ETag, no made-up precondition: the card is written
    // over whatever version is there (its content was compared just now).
    const std::string ifEtag = op.ifEtag == kUnknownEtag ? std::string("*") : op.ifEtag;
    switch (op.kind)
    {
    case RemoteOp::PutChanged:
    {
        aqSyncEntry& e = state.entries[op.entry];
        if (e.uid.empty())
            e.uid = "rz-" + state.fileId + "-" + safeName(e.ref);
        aqCardText text = std::make_shared<const std::string>(sendText(op.base, op.addr, e.uid));
        const int st = dav.put(aqDav::absolute(book, e.href), *text, ifEtag, etag, err);
        if (st == 0)
            return fail(err);
        if (st == 412)
        {
            // The card is not as the state says (changed, or gone where a
            // listing from the token did not tell): the next round lists
            // every card.
            again = true;
            state.token.clear();
            report.rejected.push_back(e.href);
            return true;
        }
        e.etag = etag.empty() ? kUnknownEtag : etag;
        e.hash = sentAs(e.ref, *text, op.hash);
        keptCards().put(e.href, e.etag, std::move(text));
        ++report.sent;
        report.sentRefs.push_back(e.ref);
        return true;
    }
    case RemoteOp::PutNew:
    {
        std::string uid = "rz-" + state.fileId + "-" + safeName(op.ref);
        // Neither a name nor a UID of another card (one the server keeps
        // under a name of its own has this program's UID, not its name).
        std::unordered_set<std::string> uids;
        for (const aqSyncEntry& e : state.entries)
            uids.insert(e.uid);
        std::string href = bookPath + uid + ".vcf";
        for (int n = 2; remote.count(href) || uids.count(href.substr(bookPath.size(), href.size() - bookPath.size() - 4));
             ++n)
            href = bookPath + uid + "-" + std::to_string(n) + ".vcf";
        uid = href.substr(bookPath.size(), href.size() - bookPath.size() - 4);
        if (op.restore)
        {
            const std::string was = cardUid(*op.base);
            if (!was.empty() && !uids.count(was))
                uid = was;
        }
        std::string location;
        aqCardText text = std::make_shared<const std::string>(sendText(op.base, op.addr, uid));
        const int st = dav.put(aqDav::absolute(book, href), *text, std::string(), etag, err, &location);
        if (st == 0)
            return fail(err);
        if (st == 412)
        {
            // A card of this address under the program's own name (sent by
            // a sync whose state was lost or cut short): tied, not doubled.
            bool tied = false;
            if (!tieOwn(op, href, tied))
                return false;
            if (!tied)
                report.rejected.push_back(href);
            again = again || !tied || state.entries.back().hash != op.hash;
            return true;
        }
        // The server may keep the card under a name of its own.
        if (!location.empty())
        {
            const std::string at = path(location);
            if (at.size() > bookPath.size() && at.compare(0, bookPath.size(), bookPath) == 0)
                href = at;
        }
        remote[href] = etag;
        state.entries.push_back({op.ref, href, uid, etag.empty() ? kUnknownEtag : etag, sentAs(op.ref, *text, op.hash)});
        keptCards().put(href, state.entries.back().etag, std::move(text));
        if (op.restore)
            keptCards().forget(aqSyncGoneHref(op.ref));
        created = true;
        createdSinceToken.insert(href);
        ++report.sent;
        report.sentRefs.push_back(op.ref);
        return true;
    }
    case RemoteOp::Delete:
    {
        aqSyncEntry& e = state.entries[op.entry];
        const int st = dav.remove(aqDav::absolute(book, e.href), op.ifEtag == kUnknownEtag ? std::string() : op.ifEtag, err);
        if (st == 0)
            return fail(err);
        if (st == 412)
        {
            // The card is not as the state says (changed, or gone where a
            // listing from the token did not tell): the next round lists
            // every card.
            again = true;
            state.token.clear();
            report.rejected.push_back(e.href);
            return true;
        }
        // The server's card of an address deleted here is kept: brought
        // back, the address goes out as that card again.
        if (!ownCard(e))
            if (aqCardText card = keptCards().find(e.href, e.etag))
                keptCards().put(aqSyncGoneHref(e.ref), aqSyncGoneTag(e.hash), card);
        keptCards().forget(e.href);
        e.href.clear();
        ++report.deleted;
        report.deletedThere.push_back(e.ref);
        return true;
    }
    }
    return true;
}
} // namespace

aqSyncReport aqSyncRun(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt,
                       const aqSyncProgress& progress, const std::atomic<bool>* cancel)
{
    aqHttp http;
    http.setLogin(opt.user, opt.password);
    http.setPinnedFingerprint(opt.pinned);
    http.setPlainHosts(opt.plainHosts);
    http.setExtraCaFile(opt.caFile);
    http.setTimeouts(opt.connectTimeout, opt.stallTimeout);
    http.setCancelFlag(cancel);
    aqDav dav(http);
    return aqSyncRun(local, statePath, opt, dav, progress, cancel);
}

aqSyncReport aqSyncRun(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt,
                       aqCardServer& server, const aqSyncProgress& progress, const std::atomic<bool>* cancel)
{
    Run run(local, statePath, opt, server, progress, cancel);
    run.run();
    return run.report;
}

wxString aqSyncNumber(size_t n)
{
    wxString digits = wxString::Format("%zu", n), out;
    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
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
            s += L" " + cardName(h);
    }
    if (!r.missing.empty())
    {
        s += wxString::Format(L", %zu %s vom Server nicht geliefert:", r.missing.size(),
                              r.missing.size() == 1 ? L"Karte" : L"Karten");
        for (const std::string& h : r.missing)
            s += L" " + cardName(h);
    }
    if (r.truncated)
        s += L", die Liste des Servers war unvollständig (507)";
    if (!r.notSynced.empty())
        s += L"\n" + r.notSynced;
    return s;
}
