// The sync with a contacts server, against a Radicale started for the run
// (tests/sync/rz_server.py) on 127.0.0.1:
//   - first sync: every address sent, against a plain libcurl client that
//     PUTs the same cards, prepared beforehand, over one connection into an
//     address book of its own (the floor: what the server itself takes);
//   - the memory and file the kept cards (the server's cards as last synced)
//     take at the larger size, with a phone's card of some kB (a photo)
//     for every address;
//   - at a larger size, with every card already on the server (written into
//     Radicale's folder directly, since Radicale's own PUT gets slower with
//     every card its address book holds): the first sync, which fetches and
//     ties them, then a sync with nothing changed and one with 10 changes.
// Wall-clock times, since the server's time is most of it; the median of
// the runs. Usage: bench_sync [sent] [held] [runs]   (default 1000 10000 3)
//
// bench_sync cpu [addresses] [runs]   (default 100000 2): the program's own
// CPU time of a sync with nothing changed as the first sync of a run (every
// address hashed) and as a later one (the hashes of the run's earlier syncs
// kept), and of a later one with 10 changes, with the CPU time of the
// server's processes in the same syncs apart. The address book is set up
// once: the cards written into Radicale's folder, and the state of a sync
// that tied them written from one listing of the server's (a first sync
// would fetch all the cards). One line per measurement:
// "Sync <what> <addresses> <program's CPU ms> <server's CPU ms> <wall ms>
// <peak MB>" (medians; of 2 runs the mean).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <dirent.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include "data/aqFileDB.h"
#include "data/aqVCard.h"
#include "sync/aqDav.h"
#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "tests/sync/rzPhoneCards.h"
#include "tests/sync/rzSyncServer.h"

namespace
{
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The CPU time of this process alone (user and system), ms: the program's
// own share, without the server's.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The CPU time of the processes started by this one that still run (the
// server and its helpers), ms.
double serverCpuMs()
{
    std::map<long, std::pair<long, double>> procs;   // pid -> parent, CPU ms
    DIR* d = opendir("/proc");
    if (!d)
        return 0;
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(d))
    {
        const long pid = std::atol(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat;
        std::getline(f, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state, ppid, and utime, stime as fields 12 and 13.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long parent = 0;
        double cpu = 0;
        for (int i = 0; i < 13 && rest >> field; ++i)
            if (i == 1)
                parent = std::atol(field.c_str());
            else if (i >= 11)
                cpu += std::atof(field.c_str()) * tick;
        procs[pid] = {parent, cpu};
    }
    closedir(d);
    double sum = 0;
    for (const auto& p : procs)
        for (long up = p.second.first; up > 1;)
        {
            if (up == getpid())
            {
                sum += p.second.second;
                break;
            }
            const auto it = procs.find(up);
            up = it == procs.end() ? 0 : it->second.first;
        }
    return sum;
}

// The peak resident memory of this process, MB.
double peakMb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6) / 1024.0;
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median, of an even count the mean of the middle two.
double middle(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

size_t ignore(char*, size_t size, size_t n, void*)
{
    return size * n;
}

// The resident memory of this process, kB.
long rssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The kept cards of `count` phone cards with a photo each: memory held,
// and the card file's size and the times to write and read it.
void keptCards(const std::string& dir, int count, int runs)
{
    const long before = rssKb();
    size_t bytes = 0;
    std::vector<double> save, load;
    long held = 0;
    {
        aqSyncCards cards;
        const wxString path = wxString::FromUTF8(dir + "/.phones.csv.rz-cards");
        cards.open(path);
        for (int i = 0; i < count; ++i)
            cards.put("/alice/big/phone-" + std::to_string(i) + ".vcf", "\"" + std::to_string(i) + "\"",
                      std::make_shared<const std::string>(rzcards::phone30("phone-" + std::to_string(i))));
        held = rssKb() - before;
        bytes = cards.bytes();
        for (int run = 0; run < runs; ++run)
        {
            // Every card changed (every file written), then every card read.
            for (int i = 0; i < count; ++i)
            {
                const std::string href = "/alice/big/phone-" + std::to_string(i) + ".vcf";
                const std::string etag = "\"r" + std::to_string(run) + "\"";
                cards.put(href, etag, cards.any(href));
                cards.settle(href, etag);
            }
            auto t0 = Clock::now();
            cards.save();
            save.push_back(since(t0));
            aqSyncCards back;
            back.open(path);
            t0 = Clock::now();
            for (int i = 0; i < count; ++i)
                back.any("/alice/big/phone-" + std::to_string(i) + ".vcf");
            load.push_back(since(t0));
        }
    }
    std::printf("| kept cards of %d phone cards with a photo (%.1f kB each): memory held | %.1f MB (cards %.1f MB) | |\n",
                count, bytes / 1024.0 / count, held / 1024.0, bytes / 1048576.0);
    std::printf("| the same: all card files written / read | %.0f / %.0f | |\n", median(save), median(load));
}

// `file` at `path` with `count` generated addresses, saved.
void fill(aqFile& file, const wxString& path, int count)
{
    file.setFile(path);
    static const wchar_t* names[] = {L"Müller", L"Schmidt", L"Schneider", L"Fischer", L"Weber", L"Meyer"};
    static const wchar_t* first[] = {L"Jürgen", L"Anna", L"Lukas", L"Sophie", L"Jörg", L"Marie"};
    file.setNextNumber(1);
    for (int i = 0; i < count; ++i)
    {
        aqAddress a;
        file.takeNumber(a[COL_REF]);
        a[COL_TYP] = L"Kunde";
        a[COL_NAME] = wxString::Format(L"%s%d", names[i % 6], i);
        a[COL_VORNAME] = first[(i / 6) % 6];
        a[COL_STRASSE] = L"Hauptstraße";
        a[COL_NR] = wxString::Format(L"%d", i % 200 + 1);
        a[COL_PLZ] = wxString::Format(L"%05d", 10000 + i % 89999);
        a[COL_ORT] = L"Köln";
        a[COL_EMAIL] = wxString::Format(L"kunde%d@example.org", i);
        a[COL_TELEFON] = wxString::Format(L"0221 %07d", i);
        if (i % 7 == 0)
            a[COL_SONST] = L"Notiz über\nzwei Zeilen";
        file.model().store(aqAdrModel::npos, a, false, file.refState());
    }
    file.saveCSVFile(nullptr);
}

// The floor: every card PUT over one reused connection, nothing else; as new
// cards (If-None-Match: *, the names book + prefix + i) or over the cards
// book + names[i] that are there.
double plainPut(const std::string& book, const std::vector<std::string>& cards,
                const std::vector<std::string>& names = {})
{
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: text/vcard; charset=utf-8");
    if (names.empty())
        h = curl_slist_append(h, "If-None-Match: *");
    h = curl_slist_append(h, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(c, CURLOPT_USERNAME, "alice");
    curl_easy_setopt(c, CURLOPT_PASSWORD, "pw-alice");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &ignore);
    const auto t0 = Clock::now();
    for (size_t i = 0; i < cards.size(); ++i)
    {
        const std::string url = names.empty() ? book + "plain-" + std::to_string(i) + ".vcf" : book + names[i];
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, cards[i].data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(cards[i].size()));
        long status = 0;
        if (curl_easy_perform(c) != CURLE_OK ||
            (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status), status / 100 != 2))
        {
            std::fprintf(stderr, "plain PUT %zu failed (%ld)\n", i, status);
            std::exit(1);
        }
    }
    const double ms = since(t0);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return ms;
}

aqSyncOptions options(const std::string& book)
{
    return rzsync::syncOptions(book, "alice", 300);
}

void mkbook(const std::string& book)
{
    rzsync::run(rzsync::kPython + " " + rzsync::kTools + "/rz_phone.py " + book + " alice pw-alice mkbook");
}

void change10(aqFile& file, int round)
{
    const int count = static_cast<int>(file.model().size());
    for (int k = 0; k < 10; ++k)
    {
        const size_t row = static_cast<size_t>((k * 997 + round) % count);
        aqAddress a = file.model().address(row);
        a[COL_SONST] = wxString::Format(L"geändert %d", round);
        file.model().store(row, a, false, file.refState());
    }
}
// The program's and the server's CPU time and the wall clock of syncs.
struct Measured
{
    std::vector<double> program, server, wall;
    void add(double p, double s, double w)
    {
        program.push_back(p);
        server.push_back(s);
        wall.push_back(w);
    }
};

// Starts `server` in a fresh folder `dir`; false, said on stderr, when it
// did not start.
bool startServer(rzsync::Server& server, std::string& dir)
{
    dir = rzsync::makeTempDir();
    if (server.start(dir))
        return true;
    std::fprintf(stderr, "Radicale did not start\n");
    return false;
}

// See the head of the file: bench_sync cpu [addresses] [runs].
int cpuTimes(int count, int runs)
{
    std::string dir;
    rzsync::Server server;
    if (!startServer(server, dir))
        return 1;
    const std::string book = "http://127.0.0.1:" + std::to_string(server.port) + "/alice/cpu/";
    mkbook(book);
    const wxString path = wxString::FromUTF8(dir + "/cpu.csv");
    aqFile file;
    fill(file, path, count);
    const std::string folder = rzsync::bookFolder(dir, "cpu");
    std::vector<std::string> cards(file.model().size());
    for (size_t i = 0; i < file.model().size(); ++i)
    {
        cards[i] = rzsync::cardOf(file.model().address(i), "held-" + std::to_string(i));
        std::ofstream f(folder + "held-" + std::to_string(i) + ".vcf", std::ios::binary);
        f << cards[i];
    }
    // The state a sync that tied them leaves, from one listing.
    auto t0 = Clock::now();
    const std::string bookPath = aqUrl::parse(book).path;
    aqSyncState st;
    aqSyncLoadState(wxString(), st);
    {
        aqHttp http;
        http.setLogin("alice", "pw-alice");
        http.setTimeouts(15, 600);
        aqDav dav(http);
        aqDavMultistatus ms;
        bool rejected = false;
        aqDavError err;
        if (!dav.syncCollection(book, std::string(), ms, rejected, err) || rejected)
        {
            std::fprintf(stderr, "listing failed: %s\n", aqDavFailText(err).utf8_string().c_str());
            return 1;
        }
        std::map<std::string, std::string> etags;
        for (const aqDavResponse& r : ms.responses)
            etags[aqUrl::parse(aqDav::absolute(book, r.href)).path] = r.etag;
        st.book = st.url = book;
        st.token = ms.syncToken;
        aqSyncCards kept;
        kept.open(aqSyncCardsPath(aqSyncStatePath(path)));
        for (size_t i = 0; i < file.model().size(); ++i)
        {
            const std::string href = bookPath + "held-" + std::to_string(i) + ".vcf";
            const auto e = etags.find(href);
            if (e == etags.end())
            {
                std::fprintf(stderr, "%s not listed\n", href.c_str());
                return 1;
            }
            const aqAddress a = file.model().address(i);
            st.entries.push_back({a[COL_REF], href, "held-" + std::to_string(i), e->second, aqSyncHash(a)});
            kept.put(href, e->second, std::make_shared<const std::string>(cards[i]));
        }
        if (!kept.save() || !aqSyncSaveState(aqSyncStatePath(path), st))
        {
            std::fprintf(stderr, "state not written\n");
            return 1;
        }
    }
    std::fprintf(stderr, "set up %d cards in %.0f s\n", count, since(t0) / 1000);

    Measured idleFirst, idleLater, tenLater;
    auto sync = [&](aqSyncHashes& hashes, Measured& m, int sent) {
        aqSyncModel local(file, &hashes);
        const double c0 = cpuMs(), s0 = serverCpuMs();
        const auto w0 = Clock::now();
        const aqSyncReport r = aqSyncRun(local, aqSyncStatePath(path), options(book));
        m.add(cpuMs() - c0, serverCpuMs() - s0, since(w0));
        if (!r.ok || r.sent != sent || r.fetched || r.deleted)
        {
            std::fprintf(stderr, "sync (%d to send): %s\n", sent, aqSyncSummary(r).utf8_string().c_str());
            std::exit(1);
        }
    };
    for (int run = 0; run < runs; ++run)
    {
        // A run of the program: its first sync, then later ones.
        aqSyncHashes hashes;
        sync(hashes, idleFirst, 0);
        sync(hashes, idleLater, 0);
        change10(file, run);
        sync(hashes, tenLater, 10);
        std::fprintf(stderr, "run %d: program's CPU %.0f / %.0f / %.0f ms\n", run + 1, idleFirst.program.back(),
                     idleLater.program.back(), tenLater.program.back());
    }
    const double peak = peakMb();
    auto line = [&](const char* what, const Measured& m) {
        std::printf("Sync %s %d %.1f %.1f %.1f %.0f\n", what, count, middle(m.program), middle(m.server),
                    middle(m.wall), peak);
    };
    line("IdleFirst", idleFirst);
    line("IdleLater", idleLater);
    line("TenLater", tenLater);
    server.stop();
    wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    wxLog::EnableLogging(false);
    if (argc > 1 && std::string(argv[1]) == "cpu")
        return cpuTimes(argc > 2 ? std::atoi(argv[2]) : 100000, argc > 3 ? std::atoi(argv[3]) : 2);
    const int sent = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int held = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    std::string dir;
    rzsync::Server server;
    if (!startServer(server, dir))
        return 1;
    const std::string root = "http://127.0.0.1:" + std::to_string(server.port) + "/alice/";
    std::vector<double> floor, first;
    for (int run = 0; run < runs; ++run)
    {
        const std::string plainBook = root + "plain" + std::to_string(run) + "/";
        const std::string syncBook = root + "sync" + std::to_string(run) + "/";
        mkbook(plainBook);
        mkbook(syncBook);
        const wxString path = wxString::FromUTF8(dir + "/gesendet" + std::to_string(run) + ".csv");
        aqFile file;
        fill(file, path, sent);
        std::vector<std::string> cards;
        for (size_t i = 0; i < file.model().size(); ++i)
            cards.push_back(rzsync::cardOf(file.model().address(i), "plain-" + std::to_string(i)));
        floor.push_back(plainPut(plainBook, cards));

        aqSyncModel local(file);
        const auto t0 = Clock::now();
        const aqSyncReport r = aqSyncRun(local, aqSyncStatePath(path), options(syncBook));
        first.push_back(since(t0));
        if (!r.ok || r.sent != sent)
        {
            std::fprintf(stderr, "first sync: %s\n", r.message.utf8_string().c_str());
            return 1;
        }
        std::fprintf(stderr, "run %d: plain %.0f ms, first sync %.0f ms\n", run + 1, floor.back(), first.back());
    }

    // Every card already on the server.
    const std::string bigBook = root + "big/";
    mkbook(bigBook);
    const wxString path = wxString::FromUTF8(dir + "/gehalten.csv");
    aqFile file;
    fill(file, path, held);
    const std::string folder = rzsync::bookFolder(dir, "big");
    for (size_t i = 0; i < file.model().size(); ++i)
    {
        std::ofstream f(folder + "held-" + std::to_string(i) + ".vcf", std::ios::binary);
        f << rzsync::cardOf(file.model().address(i), "held-" + std::to_string(i));
    }
    aqSyncModel local(file);
    auto t0 = Clock::now();
    aqSyncReport r = aqSyncRun(local, aqSyncStatePath(path), options(bigBook));
    const double tie = since(t0);
    if (!r.ok || r.sent || r.fetched)
    {
        std::fprintf(stderr, "first sync of held cards: %s\n", r.message.utf8_string().c_str());
        return 1;
    }
    std::vector<double> idle, ten, idleCpu, tenCpu;
    for (int run = 0; run < runs; ++run)
    {
        t0 = Clock::now();
        double c0 = cpuMs();
        r = aqSyncRun(local, aqSyncStatePath(path), options(bigBook));
        idle.push_back(since(t0));
        idleCpu.push_back(cpuMs() - c0);
        change10(file, run);
        t0 = Clock::now();
        c0 = cpuMs();
        r = aqSyncRun(local, aqSyncStatePath(path), options(bigBook));
        ten.push_back(since(t0));
        tenCpu.push_back(cpuMs() - c0);
        if (!r.ok || r.sent != 10)
        {
            std::fprintf(stderr, "10 changes: %s\n", r.message.utf8_string().c_str());
            return 1;
        }
        std::fprintf(stderr, "run %d: nothing changed %.0f ms, 10 changed %.0f ms\n", run + 1, idle.back(),
                     ten.back());
    }
    // What the server alone takes to answer the listing of a sync with
    // nothing changed (sync-collection with the last token).
    std::vector<double> listing;
    {
        aqSyncState st;
        aqSyncLoadState(aqSyncStatePath(path), st);
        aqHttp http;
        http.setLogin("alice", "pw-alice");
        aqDav dav(http);
        for (int run = 0; run < runs; ++run)
        {
            aqDavMultistatus ms;
            bool rejected = false;
            aqDavError err;
            t0 = Clock::now();
            dav.syncCollection(bigBook, st.token, ms, rejected, err);
            listing.push_back(since(t0));
        }
    }
    // What the server alone takes for 10 cards in an address book this size.
    std::vector<double> tenPlain;
    for (int run = 0; run < runs; ++run)
    {
        std::vector<std::string> cards;
        for (int k = 0; k < 10; ++k)
            cards.push_back(rzsync::cardOf(file.model().address(static_cast<size_t>(k)), "extra" + std::to_string(run) +
                                                                                  "-" + std::to_string(k)));
        tenPlain.push_back(plainPut(bigBook + "extra" + std::to_string(run) + "-", cards));
    }
    // What the server alone takes for a listing and 10 changed cards: the
    // same listing, then 10 cards written over existing ones.
    std::vector<double> tenUpdates;
    for (int run = 0; run < runs; ++run)
    {
        std::vector<std::string> cards, names;
        for (int k = 0; k < 10; ++k)
        {
            const size_t row = static_cast<size_t>(k * 991 + 500 + run) % file.model().size();
            aqAddress a = file.model().address(row);
            a[COL_SONST] = wxString::Format(L"überschrieben %d", run);
            names.push_back("held-" + std::to_string(row) + ".vcf");
            cards.push_back(rzsync::cardOf(a, "held-" + std::to_string(row)));
        }
        tenUpdates.push_back(median(listing) + plainPut(bigBook, cards, names));
    }
    std::printf("| operation (median of %d runs, wall clock) | ms | ratio |\n|---|---|---|\n", runs);
    std::printf("| plain libcurl client: PUT of %d cards over one connection | %.0f | 1.00 |\n", sent, median(floor));
    std::printf("| first sync of %d addresses (every one sent) | %.0f | %.2f |\n", sent, median(first),
                median(first) / median(floor));
    std::printf("| first sync of %d addresses, every card already on the server (fetched and tied) | %.0f | |\n",
                held, tie);
    std::printf("| sync with nothing changed, %d addresses | %.0f (program's CPU %.0f) | |\n", held, median(idle),
                median(idleCpu));
    std::printf("| the server alone: its sync-collection answer with the last token, %d cards | %.0f | |\n",
                held, median(listing));
    std::printf("| sync with 10 addresses changed, %d addresses | %.0f (program's CPU %.0f) | %.2f |\n", held,
                median(ten), median(tenCpu), median(ten) / median(tenUpdates));
    std::printf("| plain libcurl client: PUT of 10 new cards into the same address book | %.0f | |\n",
                median(tenPlain));
    std::printf("| plain libcurl client: that listing, then 10 cards written over existing ones | %.0f | 1.00 |\n",
                median(tenUpdates));
    keptCards(dir, held, runs);
    server.stop();
    wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE);
    return 0;
}
