// A deterministic simulation of the sync: random histories of three actors
// (the user here, a phone, the server) against an in-memory server that gives
// every answer the CardDAV, sync-collection and WebDAV standards allow, with
// kills at the write points, and invariants checked after each history once
// two quiet syncs have run. Shared by the test (tests/test_sync_sim.cpp) and
// the long run (bench/bench_sync_sim.cpp).
//
// A history is a list of steps made from a seed; each step carries a seed of
// its own, so that a history replays the same with steps left out, which is
// how a failing history is shortened.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "data/aqVCardKeep.h"
#include "sync/aqDav.h"
#include "sync/aqSync.h"
#include "sync/aqSyncLocal.h"
#include "sync/aqSyncState.h"

namespace rzsim
{
// Thrown at a write point: the program ends there.
struct Killed
{
};

using Rng = std::mt19937_64;

inline bool chance(Rng& r, unsigned percent)
{
    return r() % 100 < percent;
}
inline size_t pick(Rng& r, size_t n)
{
    return n ? static_cast<size_t>(r() % n) : 0;
}

// ---------------------------------------------------------------------------
// vCard lines

inline std::vector<std::string> unfold(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += line.substr(1);
        else if (!line.empty())
            lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

inline std::string join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// The property name of a line (group and parameters left out), upper case.
inline std::string propName(const std::string& line)
{
    size_t end = line.find_first_of(":;");
    std::string n = line.substr(0, end);
    const size_t dot = n.find('.');
    if (dot != std::string::npos)
        n = n.substr(dot + 1);
    for (char& c : n)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return n;
}

inline std::string propValue(const std::string& line)
{
    const size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

inline std::string cardUidOf(const std::string& text)
{
    for (const std::string& l : unfold(text))
        if (propName(l) == "UID")
            return propValue(l);
    return std::string();
}

// ---------------------------------------------------------------------------
// The server

// What the generator may do, switched off one by one to find which part a
// failure needs.
struct Scope
{
    bool kills = true, renames = true, meanwhile = true;
};
inline Scope& scope()
{
    static Scope s;
    return s;
}

// Set to print every step and every sync's report (RZ_SIM_TRACE in the test).
inline bool& traceOn()
{
    static bool on = false;
    return on;
}


struct ServerModes
{
    bool omitNewDeleted = false;    // sync-collection leaves out members created and deleted since the token
    int rename = 0;                 // a new card goes under a name of the server's: 1 told (Location), 2 silent
    bool noEtagOnPut = false;       // a PUT is answered without an ETag
    bool normalise = false;         // a stored card is reordered and refolded
};

// Faults of one sync, as the step that runs it chose them.
struct Faults
{
    unsigned invalidToken = 0;      // per listing with a token, in percent
    unsigned truncate = 0;          // per listing: a part of the members and a 507
    unsigned badCard = 0;           // per card of a multiget: 404, 500 or left out
    unsigned etagOnly = 0;          // per request: a card gets a new ETag, its content unchanged
    int killAt = -1;                // the n-th write (server or address file) ends the program
    bool killAfter = false;         // after the write took effect, or before
};

class SimServer : public aqCardServer
{
public:
    struct Card
    {
        std::string etag, text;
    };

    std::map<std::string, Card> cards;            // by name
    std::map<std::string, std::uint64_t> changed;   // name -> change number (deletions too)
    std::map<std::string, std::uint64_t> created;
    std::uint64_t seq = 0, base = 0, serial = 0;
    ServerModes modes;
    Faults faults;
    Rng* rng = nullptr;
    // Runs before a request with a chance: another client at work meanwhile.
    std::function<void()> meanwhile;
    unsigned meanwhileChance = 0;
    int writes = 0;
    std::set<std::string> removedUids;   // UIDs of cards the program deleted

    static std::string nameOf(const std::string& href)
    {
        const size_t at = href.find("/book/");
        return at == std::string::npos ? href : href.substr(at + 6);
    }

    std::string newEtag() { return "\"e" + std::to_string(++serial) + "\""; }

    // Another client stores or deletes a card.
    void store(const std::string& name, const std::string& text)
    {
        ++seq;
        if (!cards.count(name))
            created[name] = seq;
        cards[name] = {newEtag(), text};
        changed[name] = seq;
    }
    void drop(const std::string& name)
    {
        ++seq;
        cards.erase(name);
        changed[name] = seq;
    }

    bool discover(const std::string& typed, std::vector<aqDavBook>& books, aqDavError&) override
    {
        books.push_back({typed, "Kontakte"});
        return true;
    }
    bool isBook(const std::string&, bool& book, bool& sc, aqDavError&) override
    {
        book = sc = true;
        return true;
    }
    bool syncCollection(const std::string&, const std::string& token, aqDavMultistatus& out, bool& tokenRejected,
                        aqDavError&) override
    {
        before();
        std::uint64_t since = 0;
        if (!token.empty())
        {
            since = std::strtoull(token.c_str() + 1, nullptr, 10);
            if (token[0] != 't' || since < base || since > seq || chance(*rng, faults.invalidToken))
            {
                tokenRejected = true;
                return false;
            }
        }
        out.ok = true;
        std::vector<std::pair<std::uint64_t, std::string>> order;
        for (const auto& c : changed)
            if (c.second > since)
                order.push_back({c.second, c.first});
        std::sort(order.begin(), order.end());
        for (const auto& o : order)
        {
            aqDavResponse r;
            r.href = "/book/" + o.second;
            const auto c = cards.find(o.second);
            if (c != cards.end())
                r.etag = c->second.etag;
            else if (token.empty() || (modes.omitNewDeleted && created[o.second] > since))
                continue;
            else
                r.status = 404;
            out.responses.push_back(r);
        }
        if (chance(*rng, faults.truncate))
        {
            out.responses.resize(pick(*rng, out.responses.size() + 1));
            aqDavResponse cut;
            cut.href = "/book/";
            cut.status = 507;
            out.responses.push_back(cut);
        }
        out.syncToken = "t" + std::to_string(seq);
        if (traceOn())
            std::printf("   listed from %s: %zu\n", token.c_str(), out.responses.size());
        return true;
    }
    bool listMembers(const std::string& url, aqDavMultistatus& out, aqDavError& err) override
    {
        bool rejected = false;
        return syncCollection(url, std::string(), out, rejected, err);
    }
    bool multiget(const std::string&, const std::vector<std::string>& hrefs, aqDavMultistatus& out,
                  aqDavError&) override
    {
        before();
        out.ok = true;
        for (const std::string& h : hrefs)
        {
            aqDavResponse r;
            r.href = h;
            const auto c = cards.find(nameOf(h));
            if (chance(*rng, faults.badCard))
            {
                const size_t how = pick(*rng, 3);
                if (how == 2)
                    continue;
                r.status = how ? 500 : 404;
            }
            else if (c == cards.end())
                r.status = 404;
            else
            {
                r.etag = c->second.etag;
                r.addressData = c->second.text;
            }
            out.responses.push_back(r);
        }
        return true;
    }
    int put(const std::string& url, const std::string& card, const std::string& ifEtag, std::string& etag,
            aqDavError&, std::string* location) override
    {
        before();
        std::string name = nameOf(url);
        const auto c = cards.find(name);
        const bool exists = c != cards.end();
        if (ifEtag.empty() ? exists : (!exists || (ifEtag != "*" && ifEtag != c->second.etag)))
            return 412;
        write(false);
        if (!exists && modes.rename)
        {
            name = "srv-" + std::to_string(++serial) + ".vcf";
            if (location && modes.rename == 1)
                *location = "http://sim.invalid/book/" + name;
        }
        store(name, modes.normalise ? normalised(card) : card);
        if (traceOn())
            std::printf("   PUT %s (%s) -> %s\n", nameOf(url).c_str(), ifEtag.c_str(), name.c_str());
        etag = modes.noEtagOnPut ? std::string() : cards[name].etag;
        write(true);
        return exists ? 204 : 201;
    }
    int remove(const std::string& url, const std::string& ifEtag, aqDavError&) override
    {
        before();
        const std::string name = nameOf(url);
        const auto c = cards.find(name);
        if (c == cards.end())
            return 404;
        if (!ifEtag.empty() && ifEtag != "*" && ifEtag != c->second.etag)
            return 412;
        write(false);
        removedUids.insert(cardUidOf(c->second.text));
        drop(name);
        if (traceOn())
            std::printf("   DELETE %s\n", name.c_str());
        write(true);
        return 204;
    }

    // A write point: the program may end before or after it.
    void write(bool after)
    {
        if (after == faults.killAfter && writes++ == faults.killAt)
            throw Killed();
    }

    // As a server that normalises what it stores: the UID last, long lines
    // folded at 60 octets.
    static std::string normalised(const std::string& card)
    {
        std::vector<std::string> lines = unfold(card), out;
        std::string uid;
        for (const std::string& l : lines)
            if (propName(l) == "UID")
                uid = l;
            else if (propName(l) == "END" && !uid.empty())
            {
                out.push_back(uid);
                out.push_back(l);
            }
            else
                out.push_back(l);
        std::string s;
        for (const std::string& l : out)
        {
            size_t at = 0;
            while (l.size() - at > 60)
            {
                size_t n = 60;
                while (n > 1 && (static_cast<unsigned char>(l[at + n]) & 0xC0) == 0x80)
                    --n;   // not inside a UTF-8 character
                s += (at ? " " : "") + l.substr(at, n) + "\r\n";
                at += n;
            }
            s += (at ? " " : "") + l.substr(at) + "\r\n";
        }
        return s;
    }

private:
    void before()
    {
        if (rng && chance(*rng, faults.etagOnly) && !cards.empty())
        {
            auto c = cards.begin();
            std::advance(c, static_cast<long>(pick(*rng, cards.size())));
            ++seq;
            c->second.etag = newEtag();
            changed[c->first] = seq;
        }
        if (meanwhile && rng && chance(*rng, meanwhileChance))
            meanwhile();
    }
};

// ---------------------------------------------------------------------------
// The addresses here

class SimLocal : public aqSyncLocal
{
public:
    struct Row
    {
        aqAddress a;
        std::uint32_t id = 0, ver = 0;
    };
    std::vector<Row> rows;    // as the program holds them
    std::vector<Row> saved;   // as the address file holds them
    std::uint32_t nextId = 1, nextNr = 1;
    int arrived = 0;   // addresses a sync added or changed here
    // Runs once right after the next listing: the user at work while the
    // sync runs in the background.
    std::function<void()> meanwhile;
    SimServer* server = nullptr;   // counts the writes, for kills

    wxString newNumber() { return wxString::Format("S%06u", nextNr++); }

    std::vector<aqSyncItem> items() override
    {
        listed.clear();
        std::vector<aqSyncItem> all;
        for (const Row& r : rows)
        {
            all.push_back({r.a[COL_REF].utf8_string(), aqSyncHash(r.a)});
            listed.push_back({r.id, r.ver});
        }
        if (meanwhile)
        {
            auto m = std::move(meanwhile);
            meanwhile = nullptr;
            m();
        }
        return all;
    }
    std::vector<aqAddress> addresses(const std::vector<size_t>& which) override
    {
        std::vector<aqAddress> out;
        for (size_t w : which)
        {
            const Row* r = w < listed.size() ? byId(listed[w].first) : nullptr;
            out.push_back(r && r->ver == listed[w].second ? r->a : aqAddress());
        }
        return out;
    }
    wxString add(const aqAddress& a) override
    {
        Row r;
        r.a = a;
        wxString ref = a[COL_REF];
        unsigned long n = 0;
        if (!(ref.size() == 7 && ref[0] == 'S' && ref.Mid(1).ToULong(&n) && n > 0 && find(ref) == nullptr))
            ref = newNumber();
        else if (n >= nextNr)
            nextNr = static_cast<std::uint32_t>(n + 1);
        r.a[COL_REF] = ref;
        r.id = nextId++;
        rows.push_back(r);
        ++arrived;
        if (traceOn())
            std::printf("   here added %s %s\n", ref.utf8_string().c_str(), a[COL_NAME].utf8_string().c_str());
        return ref;
    }
    bool replace(const wxString& ref, const aqAddress& a) override
    {
        Row* r = find(ref);
        if (!r || editedMeanwhile(*r))
            return false;
        aqAddress was = r->a, now = a;
        was[COL_REF] = now[COL_REF] = wxString();
        arrived += was.col != now.col;
        r->a = a;
        r->a[COL_REF] = ref;
        bump(*r);
        return true;
    }
    bool remove(const wxString& ref) override
    {
        Row* r = find(ref);
        if (traceOn())
            std::printf("   here delete %s: %s\n", ref.utf8_string().c_str(), !r || editedMeanwhile(*r) ? "refused" : "done");
        if (!r || editedMeanwhile(*r))
            return false;
        rows.erase(rows.begin() + (r - rows.data()));
        return true;
    }
    bool commit() override
    {
        if (server)
            server->write(false);
        saved = rows;
        if (server)
            server->write(true);
        return true;
    }

    Row* find(const wxString& ref)
    {
        for (Row& r : rows)
            if (r.a[COL_REF] == ref)
                return &r;
        return nullptr;
    }
    Row* byId(std::uint32_t id)
    {
        for (Row& r : rows)
            if (r.id == id)
                return &r;
        return nullptr;
    }
    // The user stores an address (new when `r` is null) and saves.
    void userStore(Row* r, const aqAddress& a)
    {
        if (r)
        {
            const wxString ref = r->a[COL_REF];
            r->a = a;
            r->a[COL_REF] = ref;
            ++r->ver;
        }
        else
        {
            Row n;
            n.a = a;
            n.a[COL_REF] = newNumber();
            n.id = nextId++;
            rows.push_back(n);
        }
        saved = rows;
    }
    void userRemove(Row* r)
    {
        rows.erase(rows.begin() + (r - rows.data()));
        saved = rows;
    }
    // The program ended: what was not saved is gone.
    void killed()
    {
        rows = saved;
        listed.clear();
        meanwhile = nullptr;
    }

private:
    bool editedMeanwhile(const Row& r)
    {
        for (const auto& l : listed)
            if (l.first == r.id)
                return l.second != r.ver;
        return false;   // added by this sync
    }
    void bump(Row& r)
    {
        ++r.ver;
        for (auto& l : listed)
            if (l.first == r.id)
                l.second = r.ver;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;
};
// ---------------------------------------------------------------------------
// A history

enum Kind
{
    UserAdd,
    UserEdit,
    UserNote,
    UserDelete,
    UserUndo,
    UserImport,
    PhoneAdd,
    PhoneEdit,
    PhoneExtra,
    PhoneDelete,
    PhoneRewrite,
    PhoneUid,
    SyncNow,
    SyncBackground,
    CutState,
    DropState,
    DropCards,
    KindCount
};

// The vocabulary of the generator: one row per step kind, with its weight.
struct KindRow
{
    const char* name;
    unsigned weight;
};
inline const KindRow* kinds()
{
    static const KindRow rows[KindCount] = {
        {"user-add", 8},      {"user-edit", 10},    {"user-note", 4},      {"user-delete", 4},
        {"user-undo", 3},     {"user-import", 2},   {"phone-add", 8},      {"phone-edit", 10},
        {"phone-extra", 4},   {"phone-delete", 4},  {"phone-rewrite", 3},  {"phone-uid", 2},
        {"sync", 14},         {"sync-background", 10}, {"cut-state", 1},   {"drop-state", 1},
        {"drop-cards", 1},
    };
    return rows;
}

struct Step
{
    Kind kind;
    std::uint64_t seed;
};

inline std::vector<Step> makeSteps(std::uint64_t seed)
{
    Rng r(seed * 0x9e3779b97f4a7c15ULL + 1);
    unsigned total = 0;
    for (int k = 0; k < KindCount; ++k)
        total += kinds()[k].weight;
    std::vector<Step> steps(4 + pick(r, 14));
    for (Step& s : steps)
    {
        unsigned w = static_cast<unsigned>(r() % total);
        int k = 0;
        while (w >= kinds()[k].weight)
            w -= kinds()[k++].weight;
        s.kind = static_cast<Kind>(k);
        s.seed = r();
    }
    return steps;
}

inline std::string describe(const std::vector<Step>& steps)
{
    std::string s;
    for (const Step& st : steps)
        s += std::string(s.empty() ? "" : ", ") + "{" + kinds()[st.kind].name + ", " + std::to_string(st.seed) + "u}";
    return s;
}

const int kFields[] = {COL_ORT, COL_MOBIL, COL_FIRMA};
const char* const kValues[3][4] = {
    {"Köln", "Bonn", "Aachen", "Essen"},
    {"0170 111", "0171 222", "0172 333", "0173 444"},
    {"Acme", "Kaldor", "Muster AG", "Schmidt & Söhne"},
};

class History
{
public:
    explicit History(std::uint64_t seed, const std::string& folder) : seed(seed), folder(folder)
    {
        Rng r(seed);
        server.modes.omitNewDeleted = chance(r, 50);
        server.modes.rename = static_cast<int>(pick(r, 4) < 2 ? 0 : 1 + pick(r, 2));
        if (!scope().renames)
            server.modes.rename = 0;
        server.modes.noEtagOnPut = chance(r, 25);
        server.modes.normalise = chance(r, 30);
        server.rng = &rng;
        local.server = &server;
        statePath = wxString::FromUTF8(folder + "/.a.csv.rz-sync");
        // A state made anew gets an id of the history's, so that the names
        // of the program's cards (and the order it handles them in) are the
        // same on every run.
        aqSyncFileIdSource([this] {
            char id[17];
            std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(this->seed * 31 + ++ids));
            return std::string(id);
        });
    }
    ~History() { aqSyncFileIdSource(nullptr); }

    // Plays the steps, then the quiet syncs; an empty text when every
    // invariant held, else what failed.
    std::string play(const std::vector<Step>& steps)
    {
        for (const Step& s : steps)
        {
            rng.seed(s.seed);
            if (traceOn())
                std::printf("-- %s\n", kinds()[s.kind].name);
            step(s.kind);
            if (!failure.empty())
                return failure;
        }
        server.faults = Faults();
        server.meanwhile = nullptr;
        aqSyncReport last;
        for (int i = 0; i < 2 && failure.empty(); ++i)
            last = sync(true);
        if (failure.empty() && !last.ok)
            fail("a quiet sync failed: " + last.message.utf8_string());
        if (failure.empty() && (last.fetched || last.sent || last.deleted || last.conflicts))
            fail("the second quiet sync still had work: " + last.message.utf8_string());
        if (traceOn())
        {
            for (const SimLocal::Row& r : local.rows)
            {
                std::printf("here %s:", r.a[COL_REF].utf8_string().c_str());
                for (int c = 1; c < COL_COUNT; ++c)
                    if (!r.a[c].empty())
                        std::printf(" [%d]%s", c, r.a[c].utf8_string().c_str());
                std::printf("\n");
            }
            for (const auto& c : server.cards)
                std::printf("there %s:\n%s", c.first.c_str(), c.second.text.c_str());
        }
        if (failure.empty())
            check();
        return failure;
    }

private:
    struct Ident
    {
        bool deleted = false;       // by either side, at any time
        bool imported = false;
        bool sonstHere = false;     // the user changed its "sonst"
        bool rewritten = false;     // the phone wrote its card again under a new UID since the last sync
        bool editedThere = false;   // the phone changed its card since the last sync
        bool renumbered = false;    // both, before a sync saw them: a new address
        std::map<int, std::string> last;   // field -> the last value written, by either side
        std::map<int, std::string> synced; // field -> the value both sides held after the last sync
        std::set<std::string> notes;       // lines the user added to "sonst"
        wxString ref;                      // its number here, once it had one
    };
    struct Undo
    {
        bool removed;
        aqAddress before;
        std::uint32_t id;
    };

    void fail(const std::string& why)
    {
        if (failure.empty())
            failure = why;
    }

    static std::string nameOf(const aqAddress& a) { return a[COL_NAME].utf8_string(); }
    static bool isCopy(const aqAddress& a) { return a[COL_SONST].StartsWith(L"Abgleich-Konflikt"); }
    static std::string nameOfCard(const std::string& text)
    {
        for (const std::string& l : unfold(text))
            if (propName(l) == "N")
            {
                const std::string v = propValue(l);
                return v.substr(0, v.find(';'));
            }
        return std::string();
    }

    void step(Kind k)
    {
        switch (k)
        {
        case UserAdd: userAdd(); break;
        case UserEdit: userEdit(); break;
        case UserNote: userNote(); break;
        case UserDelete: userDelete(); break;
        case UserUndo: userUndo(); break;
        case UserImport: userImport(); break;
        case PhoneAdd: phoneAdd(); break;
        case PhoneEdit: phoneEdit(); break;
        case PhoneExtra: phoneExtra(); break;
        case PhoneDelete: phoneDelete(); break;
        case PhoneRewrite: phoneRewrite(); break;
        case PhoneUid: phoneUid(); break;
        case SyncNow: sync(false); break;
        case SyncBackground: background(); break;
        case CutState: cutFile(statePath); break;
        case DropState:
            if (wxFileExists(statePath))
                wxRemoveFile(statePath);
            stateLost = true;
            break;
        case DropCards: wxFileName::Rmdir(aqSyncCardsPath(statePath), wxPATH_RMDIR_RECURSIVE); break;
        case KindCount: break;
        }
    }

    // --- the user
    SimLocal::Row* someRow()
    {
        std::vector<SimLocal::Row*> rows;
        for (SimLocal::Row& r : local.rows)
            if (!isCopy(r.a))
                rows.push_back(&r);
        return rows.empty() ? nullptr : rows[pick(rng, rows.size())];
    }
    void userAdd()
    {
        aqAddress a;
        a[COL_NAME] = wxString::Format("U%d", ++made);
        a[COL_VORNAME] = L"Eva";
        for (int f = 0; f < 3; ++f)
            if (chance(rng, 60))
                a[kFields[f]] = wxString::FromUTF8(kValues[f][pick(rng, 4)]);
        for (int f = 0; f < 3; ++f)
            idents[nameOf(a)].last[kFields[f]] = a[kFields[f]].utf8_string();
        local.userStore(nullptr, a);
    }
    void userEdit()
    {
        SimLocal::Row* r = someRow();
        if (!r)
            return;
        undo.push_back({false, r->a, r->id});
        aqAddress a = r->a;
        const int f = static_cast<int>(pick(rng, 3));
        a[kFields[f]] = chance(rng, 15) ? wxString() : wxString::FromUTF8(kValues[f][pick(rng, 4)]);
        Ident& id = idents[nameOf(a)];
        const auto synced = id.synced.find(kFields[f]);
        if (synced != id.synced.end() && synced->second == a[kFields[f]].utf8_string())
            id.last.erase(kFields[f]);   // back to the value last synced: no change, the phone's may stand
        else if (a[kFields[f]] != r->a[kFields[f]])   // a value written again is no change
            id.last[kFields[f]] = a[kFields[f]].utf8_string();
        if (traceOn())
            std::printf("   %s %s: [%d] %s\n", nameOf(a).c_str(), a[COL_REF].utf8_string().c_str(), kFields[f],
                        a[kFields[f]].utf8_string().c_str());
        local.userStore(r, a);
    }
    void userNote()
    {
        SimLocal::Row* r = someRow();
        if (!r)
            return;
        undo.push_back({false, r->a, r->id});
        aqAddress a = r->a;
        const std::string note = "Notiz " + std::to_string(++made);
        a[COL_SONST] += (a[COL_SONST].empty() ? L"" : L"\n") + wxString::FromUTF8(note);
        Ident& id = idents[nameOf(a)];
        id.notes.insert(note);
        id.sonstHere = true;
        local.userStore(r, a);
    }
    void userDelete()
    {
        SimLocal::Row* r = someRow();
        if (!r)
            return;
        undo.push_back({true, r->a, r->id});
        idents[nameOf(r->a)].deleted = true;
        local.userRemove(r);
    }
    void userUndo()
    {
        if (undo.empty())
            return;
        const Undo u = undo.back();
        undo.pop_back();
        Ident& id = idents[nameOf(u.before)];
        SimLocal::Row* r = local.byId(u.id);
        if (u.removed && !r && !local.find(u.before[COL_REF]))
        {
            SimLocal::Row n;
            n.a = u.before;
            n.id = local.nextId++;
            local.rows.push_back(n);
            local.saved = local.rows;
        }
        else if (!u.removed && r)
        {
            for (int f : kFields)
                if (r->a[f] != u.before[f])
                    id.last.erase(f);   // back to what was synced, or not: either side's value may stand
            for (auto n = id.notes.begin(); n != id.notes.end();)
                n = u.before[COL_SONST].Contains(wxString::FromUTF8(*n)) ? std::next(n) : id.notes.erase(n);
            // The old "sonst" brought back is the user's change of what it
            // shows (a birthday the phone changed since, say).
            if (r->a[COL_SONST] != u.before[COL_SONST])
                id.sonstHere = true;
            local.userStore(r, u.before);
        }
    }
    // A vCard of the server's (as the phone exported it) imported here.
    void userImport()
    {
        if (server.cards.empty())
            return;
        auto c = server.cards.begin();
        std::advance(c, static_cast<long>(pick(rng, server.cards.size())));
        aqAddress a;
        if (!aqVCardReadOne(c->second.text, a))
            return;
        a[COL_REF].clear();
        idents[nameOf(a)].imported = true;
        local.userStore(nullptr, a);
    }

    // --- the phone
    std::string someCard()
    {
        if (server.cards.empty())
            return std::string();
        auto c = server.cards.begin();
        std::advance(c, static_cast<long>(pick(rng, server.cards.size())));
        return c->first;
    }
    std::vector<std::string> extrasFor(int n)
    {
        std::vector<std::string> x;
        if (chance(rng, 50))
            x.push_back("BDAY:19" + std::to_string(50 + pick(rng, 50)) + "0101");
        if (chance(rng, 30))
            x.push_back("NICKNAME:Nick" + std::to_string(n));
        if (chance(rng, 40))
        {
            x.push_back("EMAIL;TYPE=HOME:p" + std::to_string(n) + "@example.org");
            x.push_back("EMAIL;TYPE=WORK:w" + std::to_string(n) + "@example.org");
        }
        if (chance(rng, 40))
        {
            x.push_back("TEL;TYPE=HOME:0221 " + std::to_string(n));
            x.push_back("TEL;TYPE=WORK:0228 " + std::to_string(n));
        }
        if (chance(rng, 30))
            x.push_back("CATEGORIES:Familie,Freunde");
        if (chance(rng, 20))
            x.push_back("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/" + std::to_string(n));
        if (chance(rng, 50))
            x.push_back("X-RZ-KEEP:" + std::to_string(n));
        if (chance(rng, 30))
        {
            x.push_back("item1.URL:https://example.org/" + std::to_string(n));
            x.push_back("item1.X-ABLABEL:Blog");
        }
        return x;
    }
    void phoneAdd()
    {
        const int n = ++made;
        const std::string name = "P" + std::to_string(n);
        std::vector<std::string> lines = {"BEGIN:VCARD", "VERSION:3.0", "UID:ph-" + std::to_string(n),
                                          "FN:Paul " + name, "N:" + name + ";Paul;;;"};
        Ident& id = idents[name];
        for (int f = 0; f < 3; ++f)
            id.last[kFields[f]] = "";
        if (chance(rng, 60))
        {
            const std::string v = kValues[2][pick(rng, 4)];
            lines.push_back("ORG:" + v);
            id.last[COL_FIRMA] = v;
        }
        if (chance(rng, 60))
        {
            const std::string v = kValues[0][pick(rng, 4)];
            lines.push_back("ADR;TYPE=HOME:;;Weg 1;" + v + ";;50667;");
            id.last[COL_ORT] = v;
        }
        if (chance(rng, 60))
        {
            const std::string v = kValues[1][pick(rng, 4)];
            lines.push_back("TEL;TYPE=CELL:" + v);
            id.last[COL_MOBIL] = v;
        }
        for (const std::string& x : extrasFor(n))
            lines.push_back(x);
        lines.push_back("END:VCARD");
        const std::string uid = "ph-" + std::to_string(n);
        remember(uid, lines);
        server.store(uid + ".vcf", join(lines));
    }
    // The lines of a card the program does not show, kept by the card's UID.
    void remember(const std::string& uid, const std::vector<std::string>& lines)
    {
        std::vector<std::string>& keep = hidden[uid];
        keep.clear();
        server.removedUids.erase(uid);
        for (const std::string& l : lines)
        {
            const std::string n = propName(l);
            if (n == "X-RZ-KEEP" || n == "X-ABLABEL" || n == "URL" || n == "PHOTO" || n == "BDAY" ||
                n == "NICKNAME" || n == "CATEGORIES")
                keep.push_back(l);
        }
    }
    void phoneEdit()
    {
        const std::string card = someCard();
        if (card.empty())
            return;
        std::vector<std::string> lines = unfold(server.cards[card].text);
        const std::string who = nameOfCard(server.cards[card].text);
        const int f = static_cast<int>(pick(rng, 3));
        const std::string v = kValues[f][pick(rng, 4)];
        bool done = false;
        for (std::string& l : lines)
        {
            const std::string n = propName(l);
            std::string head = l.substr(0, l.find(':'));
            std::string upper = head;
            for (char& c : upper)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            if (done)
                break;
            if (f == 0 && n == "ADR")
            {
                std::vector<std::string> parts;
                std::stringstream in(propValue(l));
                for (std::string part; std::getline(in, part, ';');)
                    parts.push_back(part);
                parts.resize(std::max<size_t>(parts.size(), 7));
                parts[3] = v;
                std::string value;
                for (size_t i = 0; i < parts.size(); ++i)
                    value += (i ? ";" : "") + parts[i];
                l = head + ":" + value;
                done = true;
            }
            else if (f == 1 && n == "TEL" && upper.find("CELL") != std::string::npos)
            {
                l = head + ":" + v;
                done = true;
            }
            else if (f == 2 && n == "ORG")
            {
                const std::string old = propValue(l);
                const size_t semi = old.find(';');
                l = head + ":" + v + (semi == std::string::npos ? "" : old.substr(semi));
                done = true;
            }
        }
        if (!done)
            lines.insert(lines.end() - 1, f == 0 ? "ADR;TYPE=HOME:;;;" + v + ";;;" : f == 1 ? "TEL;TYPE=CELL:" + v : "ORG:" + v);
        Ident& id = idents[who];
        aqAddress before;
        const auto synced = id.synced.find(kFields[f]);
        if (synced != id.synced.end() && synced->second == v)
            id.last.erase(kFields[f]);   // back to the value last synced: no change, the user's may stand
        else if (!aqVCardReadOne(server.cards[card].text, before) || before[kFields[f]].utf8_string() != v)
            id.last[kFields[f]] = v;
        if (traceOn())
            std::printf("   phone %s %s: [%d] %s\n", who.c_str(), card.c_str(), kFields[f], v.c_str());
        id.editedThere = true;
        id.renumbered = id.renumbered || id.rewritten;
        late.insert(nameOfCard(server.cards[card].text));
        server.store(card, join(lines));
    }
    void phoneExtra()
    {
        const std::string card = someCard();
        if (card.empty())
            return;
        std::vector<std::string> lines = unfold(server.cards[card].text);
        const std::string k = "X-RZ-KEEP:" + std::to_string(++made);
        bool done = false;
        for (std::string& l : lines)
            if (propName(l) == "X-RZ-KEEP")
            {
                l = k;
                done = true;
            }
            else if (propName(l) == "BDAY" && chance(rng, 50))
                l = "BDAY:20" + std::to_string(10 + pick(rng, 10)) + "0202";
        if (!done)
            lines.insert(lines.end() - 1, k);
        Ident& id = idents[nameOfCard(server.cards[card].text)];
        id.editedThere = true;
        id.renumbered = id.renumbered || id.rewritten;
        late.insert(nameOfCard(server.cards[card].text));
        remember(cardUidOf(join(lines)), lines);
        server.store(card, join(lines));
    }
    void phoneDelete()
    {
        const std::string card = someCard();
        if (card.empty())
            return;
        idents[nameOfCard(server.cards[card].text)].deleted = true;
        hidden.erase(cardUidOf(server.cards[card].text));
        if (traceOn())
            std::printf("   phone deletes %s (%s)\n", card.c_str(), nameOfCard(server.cards[card].text).c_str());
        server.drop(card);
    }
    // Exported and imported again: the same content under a new UID.
    void phoneRewrite()
    {
        const std::string card = someCard();
        if (card.empty())
            return;
        std::vector<std::string> lines = unfold(server.cards[card].text);
        const std::string uid = "re-" + std::to_string(++made);
        for (std::string& l : lines)
            if (propName(l) == "UID")
                l = "UID:" + uid;
        Ident& id = idents[nameOfCard(server.cards[card].text)];
        id.rewritten = true;
        id.renumbered = id.renumbered || id.editedThere;
        late.insert(nameOfCard(server.cards[card].text));
        hidden.erase(cardUidOf(server.cards[card].text));
        server.drop(card);
        remember(uid, lines);
        if (traceOn())
            std::printf("   phone rewrites %s as %s.vcf\n", card.c_str(), uid.c_str());
        server.store(uid + ".vcf", join(lines));
    }
    void phoneUid()
    {
        const std::string card = someCard();
        if (card.empty())
            return;
        std::vector<std::string> lines = unfold(server.cards[card].text);
        const std::string uid = "nu-" + std::to_string(++made);
        for (std::string& l : lines)
            if (propName(l) == "UID")
                l = "UID:" + uid;
        hidden.erase(cardUidOf(server.cards[card].text));   // kept under the new UID from now on
        // A new UID is a new identity where the program does not know the
        // card's name yet (a name of the server's, a state lost): with its
        // content changed too before a sync saw it, it is a new address.
        Ident& id = idents[nameOfCard(server.cards[card].text)];
        id.rewritten = true;
        id.renumbered = id.renumbered || id.editedThere;
        late.insert(nameOfCard(server.cards[card].text));
        if (traceOn())
            std::printf("   phone gives %s the UID %s\n", card.c_str(), uid.c_str());
        remember(uid, lines);
        server.store(card, join(lines));
    }

    // --- files
    void cutFile(const wxString& path)
    {
        if (!wxFileExists(path))
            return;
        const std::string p = path.utf8_string();
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f)
            return;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        if (size > 0 && truncate(p.c_str(), static_cast<off_t>(pick(rng, static_cast<size_t>(size)))) == 0)
            stateLost = true;
    }

    // --- syncs
    void background()
    {
        // The user works between the listing and the writing back, the phone
        // between the requests.
        local.meanwhile = [this] {
            busy = true;
            const Kind k = static_cast<Kind>(pick(rng, UserImport + 1));
            if (traceOn())
                std::printf("   meanwhile here: %s\n", kinds()[k].name);
            step(k);
        };
        server.meanwhile = [this] {
            busy = true;
            const Kind k = static_cast<Kind>(PhoneAdd + pick(rng, PhoneUid - PhoneAdd + 1));
            if (traceOn())
                std::printf("   meanwhile there: %s\n", kinds()[k].name);
            step(k);
        };
        server.meanwhileChance = scope().meanwhile ? 20 : 0;
        if (!scope().meanwhile)
            local.meanwhile = nullptr;
        sync(false);
        server.meanwhile = nullptr;
        local.meanwhile = nullptr;
    }

    aqSyncReport sync(bool quiet)
    {
        server.faults = Faults();
        if (!quiet)
        {
            Faults& f = server.faults;
            f.invalidToken = chance(rng, 20) ? 50 : 0;
            f.truncate = chance(rng, 15) ? 50 : 0;
            f.badCard = chance(rng, 15) ? 30 : 0;
            f.etagOnly = chance(rng, 15) ? 30 : 0;
            f.killAt = chance(rng, 35) && scope().kills ? static_cast<int>(pick(rng, 6)) : -1;
            f.killAfter = chance(rng, 50);
        }
        server.writes = 0;
        late.clear();
        aqSyncOptions opt;
        opt.url = "http://sim.invalid/book/";
        aqSyncReport rep;
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            busy = false;
            local.arrived = 0;
            try
            {
                rep = aqSyncRun(local, statePath, opt, server);
            }
            catch (const Killed&)
            {
                if (traceOn())
                    std::printf("   killed at write %d (%s)\n", server.faults.killAt, server.faults.killAfter ? "after" : "before");
                local.killed();
                rep = aqSyncReport();
                return rep;
            }
            if (traceOn())
                std::printf("   sync%s: %s\n", quiet ? " (quiet)" : "", rep.message.utf8_string().c_str());
            const int came = local.arrived - static_cast<int>(rep.copies.size());
            if (rep.fetched > came)
                fail("the sync reports " + std::to_string(rep.fetched) + " fetched, but " + std::to_string(came) +
                     " addresses came or changed here");
            if (rep.question == aqSyncReport::MassDelete)
            {
                if (!busy)
                    checkQuestion(rep);
                opt.massDelete = chance(rng, 50) ? aqSyncOptions::Delete : aqSyncOptions::Resend;
                continue;
            }
            if (rep.question == aqSyncReport::DamagedState)
            {
                if (!stateLost)
                    fail("a state file nobody damaged was taken as damaged");
                opt.startOver = true;
                continue;
            }
            break;
        }
        local.meanwhile = nullptr;
        // What the phone did while this sync ran may come after its last
        // listing, and a listing cut short or a card not delivered hides
        // what the phone did before: unseen until a later sync.
        if (rep.ok && !rep.truncated && rep.missing.empty())
            for (auto& i : idents)
                if (!late.count(i.first))
                    i.second.rewritten = i.second.editedThere = false;
        if (rep.ok)
            settle();
        if (rep.ok)
            for (const SimLocal::Row& r : local.rows)
            {
                Ident& id = idents[nameOf(r.a)];
                if (!isCopy(r.a) && id.ref.empty())
                    id.ref = r.a[COL_REF];
            }
        return rep;
    }

    // After a sync: the values both sides hold for an address that is once
    // on each side; a write of that value again is no change.
    void settle()
    {
        std::map<std::string, std::vector<const aqAddress*>> here;
        std::map<std::string, std::vector<aqAddress>> there;
        for (const SimLocal::Row& r : local.rows)
            here[nameOf(r.a)].push_back(&r.a);
        for (const auto& c : server.cards)
        {
            aqAddress a;
            if (aqVCardReadOne(c.second.text, a))
                there[nameOf(a)].push_back(a);
        }
        for (auto& i : idents)
        {
            const auto h = here.find(i.first);
            const auto t = there.find(i.first);
            if (h == here.end() || t == there.end() || h->second.size() != 1 || t->second.size() != 1)
                continue;
            for (int f : kFields)
                if ((*h->second[0])[f] == t->second[0][f])
                    i.second.synced[f] = t->second[0][f].utf8_string();
        }
    }

    // A question only where addresses would in fact go: never for cards
    // that are on the server under another name or UID.
    void checkQuestion(const aqSyncReport& rep)
    {
        // Only an address whose content is on the server nowhere can be one
        // that went; the same for a card.
        std::multiset<std::uint64_t> there, here;
        for (const auto& c : server.cards)
        {
            aqAddress a;
            if (aqVCardReadOne(c.second.text, a))
                there.insert(aqSyncHash(a));
        }
        for (const SimLocal::Row& r : local.rows)
            here.insert(aqSyncHash(r.a));
        size_t goneThere = 0, goneHere = 0;
        for (const SimLocal::Row& r : local.rows)
            goneThere += !there.count(aqSyncHash(r.a));
        for (std::uint64_t h : there)
            goneHere += !here.count(h);
        if (rep.deleteHere > goneThere)
            fail("asked to delete " + std::to_string(rep.deleteHere) + " here, but " + std::to_string(goneThere) +
                 " are missing on the server");
        if (rep.deleteThere > goneHere)
            fail("asked to delete " + std::to_string(rep.deleteThere) + " there, but " + std::to_string(goneHere) +
                 " are missing here");
        auto many = [&](size_t n) { return n > 0 && ((n * 2 > rep.synced && n > 5) || n == rep.synced); };
        if (!many(rep.deleteHere) && !many(rep.deleteThere))
            fail("asked although the rule does not say so");
    }

    // --- the invariants
    void check()
    {
        std::multiset<std::uint64_t> hereHashes, thereHashes;
        std::set<wxString> refs;
        std::map<std::string, std::vector<const aqAddress*>> here;
        for (const SimLocal::Row& r : local.rows)
        {
            if (r.a[COL_REF].empty() || !refs.insert(r.a[COL_REF]).second)
                fail("number twice or none here: " + r.a[COL_REF].utf8_string());
            hereHashes.insert(aqSyncHash(r.a));
            here[nameOf(r.a)].push_back(&r.a);
        }
        std::set<std::string> uids;
        std::map<std::string, std::vector<aqAddress>> there;
        std::map<std::string, std::string> textByUid;
        for (const auto& c : server.cards)
        {
            const std::string uid = cardUidOf(c.second.text);
            if (!uids.insert(uid).second)
                fail("UID twice on the server: " + uid);
            textByUid[uid] = c.second.text;
            aqAddress a;
            if (!aqVCardReadOne(c.second.text, a))
            {
                fail("a card the program cannot read: " + c.first);
                continue;
            }
            thereHashes.insert(aqSyncHash(a));
            there[nameOf(a)].push_back(a);
        }
        if (hereHashes != thereHashes)
        {
            std::string diff;
            for (const SimLocal::Row& r : local.rows)
                diff += " here:" + nameOf(r.a) + "/" + r.a[COL_ORT].utf8_string() + "/" + r.a[COL_MOBIL].utf8_string() +
                        "/" + r.a[COL_FIRMA].utf8_string();
            for (const auto& t : there)
                for (const aqAddress& a : t.second)
                    diff += " there:" + nameOf(a) + "/" + a[COL_ORT].utf8_string() + "/" + a[COL_MOBIL].utf8_string() +
                            "/" + a[COL_FIRMA].utf8_string();
            fail("the two sides differ:" + diff);
        }
        for (const auto& i : idents)
        {
            const Ident& id = i.second;
            const auto h = here.find(i.first);
            if (!id.deleted && h == here.end())
                fail(i.first + " was deleted by nobody and is gone");
            if (h == here.end() || id.deleted || id.imported)
                continue;
            for (const auto& f : id.last)
            {
                const auto was = id.synced.find(f.first);
                if (was != id.synced.end() && was->second == f.second)
                    continue;   // written back as it was: no change
                bool found = false;
                for (const aqAddress* a : h->second)
                    found = found || (*a)[f.first].utf8_string() == f.second;
                if (!found)
                    fail(i.first + ": the last write \"" + f.second + "\" of field " + std::to_string(f.first) +
                         " is gone");
            }
            for (const std::string& n : id.notes)
            {
                bool found = false;
                for (const aqAddress* a : h->second)
                    found = found || (*a)[COL_SONST].Contains(wxString::FromUTF8(n));
                if (!found)
                    fail(i.first + ": the note \"" + n + "\" is gone");
            }
            if (!stateLost && !id.renumbered && !id.ref.empty())
            {
                bool kept = false;
                for (const aqAddress* a : h->second)
                    kept = kept || (*a)[COL_REF] == id.ref;
                if (!kept)
                    fail(i.first + " lost its number " + id.ref.utf8_string());
            }
        }
        for (const auto& k : hidden)
        {
            // A card the program deleted (its address deleted here, the
            // card unchanged in what the program reads) took the phone's
            // lines with it: the address brought back here later (an undo)
            // is a new card, even under the same UID.
            const auto t = textByUid.find(k.first);
            if (t == textByUid.end() || server.removedUids.count(k.first))
                continue;
            const std::vector<std::string> lines = unfold(t->second);
            const bool sonst = idents[nameOfCard(t->second)].sonstHere;
            for (const std::string& l : k.second)
            {
                const std::string n = propName(l);
                if (sonst && (n == "BDAY" || n == "NICKNAME" || n == "CATEGORIES" || n == "URL"))
                    continue;
                if (std::find(lines.begin(), lines.end(), l) == lines.end())
                    fail("card " + k.first + " lost \"" + l.substr(0, 40) + "\"");
            }
        }
    }

    std::uint64_t seed;
    std::string folder;
    wxString statePath;
    Rng rng;
    SimServer server;
    SimLocal local;
    std::map<std::string, Ident> idents;
    std::map<std::string, std::vector<std::string>> hidden;   // UID -> lines the phone wrote that are not shown
    std::vector<Undo> undo;
    int made = 0;
    std::uint64_t ids = 0;
    bool stateLost = false;
    bool busy = false;   // the user or the phone acted while the sync ran
    std::set<std::string> late;   // addresses whose card the phone changed since the present sync began
    std::string failure;
};

// A fresh folder for one history's files (in memory where there is one).
inline std::string tempFolder()
{
    char tmpl[] = "/dev/shm/rz-sim-XXXXXX";
    if (const char* d = mkdtemp(tmpl))
        return d;
    char tmp[] = "/tmp/rz-sim-XXXXXX";
    const char* d = mkdtemp(tmp);
    return d ? d : "";
}

// Plays the history of `seed` with `steps` in a folder of its own.
inline std::string playHistory(std::uint64_t seed, const std::vector<Step>& steps)
{
    const std::string folder = tempFolder();
    std::string failure;
    {
        History h(seed, folder);
        failure = h.play(steps);
    }
    wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE);
    return failure;
}

// The steps of a failing history, shortened: steps left out one at a time
// while it still fails.
inline std::vector<Step> shorten(std::uint64_t seed, std::vector<Step> steps)
{
    for (size_t i = steps.size(); i-- > 0;)
    {
        std::vector<Step> fewer(steps.begin(), steps.begin() + static_cast<long>(i));
        fewer.insert(fewer.end(), steps.begin() + static_cast<long>(i) + 1, steps.end());
        if (!playHistory(seed, fewer).empty())
            steps.swap(fewer);
    }
    return steps;
}
} // namespace rzsim
