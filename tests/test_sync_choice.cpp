// "Abgleichen: alle Adressen / nur Typ / nur markierte" played through
// seeded random sequences against the simulated server of tests/sync/rzSim.h
// (used as a plain server: no faults, no kills) and a reference that only
// knows each address's type, mark and whether it came from the phone. After
// every sync, once the syncs are quiet: the server holds exactly the chosen
// addresses and those that came from the phone, each as it is here, and no
// address was deleted here. A failing sequence prints its seed and its
// steps; such a sequence becomes a case of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "data/aqFileDB.h"
#include "data/aqVCardKeep.h"
#include "sync/aqSync.h"
#include "sync/aqSyncModel.h"
#include "sync/aqSyncState.h"
#include "tests/sync/rzSim.h"

namespace
{
using rzsim::pick;
using rzsim::Rng;

// The generator's vocabulary: one row per kind of step.
enum Kind
{
    UserAdd,      // a new address, of a random type and mark
    UserRetype,   // an address gets another type
    UserMark,     // an address's mark is set or removed
    UserEdit,     // an address's first name changes
    PhoneAdd,     // the phone makes a contact
    PhoneEdit,    // the phone changes a card's note
    Choose,       // another choice of what goes to the server
    SyncNow,
    KindCount
};
const char* const kKindNames[KindCount] = {"UserAdd", "UserRetype", "UserMark", "UserEdit",
                                           "PhoneAdd", "PhoneEdit", "Choose", "SyncNow"};
const wxString kTypes[] = {L"Kunde", L"Lieferant", wxString()};
const wxString kChoices[] = {L"alle", L"Typ:Kunde", L"Typ:Lieferant", L"markierte"};

struct Step
{
    Kind kind;
    std::uint64_t arg;
};

struct RefRow
{
    wxString type, mark;
    bool fromPhone = false;
};

class Play
{
public:
    explicit Play(const std::string& dir)
    {
        path = wxString::FromUTF8(dir + "/adressen.csv");
        file.setFile(path);
        file.setNextNumber(1);
        // An address file holds at least one address.
        step({UserAdd, 0});
        saved = file.saveCSVFile(nullptr).ok();
        server.rng = &rng;
    }

    // Runs `steps`; empty when every check held, else what failed.
    std::string run(const std::vector<Step>& steps)
    {
        if (!saved)
            return "the address file could not be written";
        for (const Step& s : steps)
        {
            std::string failed = step(s);
            if (failed.empty() && s.kind == SyncNow)
                failed = settle();
            if (!failed.empty())
                return std::string(kKindNames[s.kind]) + ": " + failed;
        }
        return settle();
    }

private:
    std::string step(const Step& s)
    {
        aqAdrModel& m = file.model();
        const size_t row = m.empty() ? 0 : static_cast<size_t>(s.arg % m.size());
        auto setCell = [&](int col, const wxString& text) {
            aqAddress a = m.address(row);
            a[col] = text;
            m.store(row, a, false, file.refState());
            if (col == COL_TYP)
                ref[a[COL_NAME]].type = text;
            if (col == COL_MARK)
                ref[a[COL_NAME]].mark = text;
        };
        switch (s.kind)
        {
        case UserAdd:
        {
            aqAddress a;
            a[COL_NAME] = wxString::Format("N%d", ++made);
            a[COL_TYP] = kTypes[s.arg % 3];
            a[COL_MARK] = (s.arg / 3) % 2 ? L"M" : L"";
            if (!file.takeNumber(a[COL_REF]))
                return "no number";
            m.store(aqAdrModel::npos, a, false, file.refState());
            ref[a[COL_NAME]] = RefRow{a[COL_TYP], a[COL_MARK], false};
            break;
        }
        case UserRetype:
            if (!m.empty())
                setCell(COL_TYP, kTypes[(s.arg / 7) % 3]);
            break;
        case UserMark:
            if (!m.empty())
                setCell(COL_MARK, m.text(row, COL_MARK).empty() ? L"M" : L"");
            break;
        case UserEdit:
            if (!m.empty())
                setCell(COL_VORNAME, wxString::Format("V%llu", static_cast<unsigned long long>(s.arg % 1000)));
            break;
        case PhoneAdd:
        {
            const std::string name = "P" + std::to_string(++made);
            server.store("phone-" + name + ".vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-" + name + "\r\nN:" + name +
                                                      ";;;;\r\nFN:" + name + "\r\nEND:VCARD\r\n");
            ref[wxString::FromUTF8(name)] = RefRow{wxString(), wxString(), true};
            break;
        }
        case PhoneEdit:
            if (!server.cards.empty())
            {
                auto c = server.cards.begin();
                std::advance(c, static_cast<long>(s.arg % server.cards.size()));
                std::vector<std::string> kept;
                for (const std::string& l : rzsim::unfold(c->second.text))
                    if (rzsim::propName(l) == "END")
                    {
                        kept.push_back("NOTE:n" + std::to_string(s.arg % 997));
                        kept.push_back(l);
                    }
                    else if (rzsim::propName(l) != "NOTE")
                        kept.push_back(l);
                server.store(c->first, rzsim::join(kept));
            }
            break;
        case Choose:
            choice = aqSyncChoice::read(kChoices[s.arg % 4]);
            break;
        case SyncNow:
        case KindCount:
            break;
        }
        return std::string();
    }

    // Syncs until a sync changes nothing (at most four), then checks.
    std::string settle()
    {
        for (int n = 0;; ++n)
        {
            if (n == 4)
                return "the syncs do not come to rest";
            aqSyncModel local(file, &hashes);
            aqSyncOptions opt;
            opt.url = "http://sim.invalid/book/";
            opt.choice = choice;
            opt.massDelete = aqSyncOptions::Delete;
            const aqSyncReport r = aqSyncRun(local, aqSyncStatePath(path), opt, server);
            if (!r.ok)
                return "sync failed: " + r.message.utf8_string();
            if (rzsim::traceOn())
                std::printf("  %s\n", r.message.utf8_string().c_str());
            if (r.sent + r.fetched + r.deleted + r.conflicts == 0)
                break;
        }
        const aqAdrModel& m = file.model();
        std::map<wxString, std::uint64_t> here;
        for (size_t i = 0; i < m.size(); ++i)
            if (!here.emplace(m.text(i, COL_NAME), aqSyncHash(m.address(i))).second)
                return "twice here: " + m.text(i, COL_NAME).utf8_string();
        if (here.size() != ref.size())
            return "addresses here: " + std::to_string(here.size()) + " of " + std::to_string(ref.size());
        std::set<wxString> there, expected;
        for (const auto& c : server.cards)
        {
            aqAddress a;
            if (!aqVCardReadOne(c.second.text, a))
                return "unreadable card " + c.first;
            if (!there.insert(a[COL_NAME]).second)
                return "twice on the server: " + a[COL_NAME].utf8_string();
            const auto h = here.find(a[COL_NAME]);
            if (h == here.end() || h->second != aqSyncHash(a))
                return "not as here: " + a[COL_NAME].utf8_string();
        }
        for (const auto& r : ref)
            if (r.second.fromPhone || choice.takes(r.second.type.utf8_string(), r.second.mark.utf8_string()))
                expected.insert(r.first);
        if (there != expected)
        {
            std::string s = "on the server:";
            for (const wxString& n : there)
                s += " " + n.utf8_string();
            s += "; expected:";
            for (const wxString& n : expected)
                s += " " + n.utf8_string();
            return s;
        }
        return std::string();
    }

    wxString path;
    aqFile file;
    bool saved = false;
    aqSyncHashes hashes;
    Rng rng{1};
    rzsim::SimServer server;
    aqSyncChoice choice;
    std::map<wxString, RefRow> ref;
    int made = 0;
};

std::vector<Step> makeSteps(std::uint64_t seed)
{
    Rng r(seed);
    std::vector<Step> steps(6 + pick(r, 16));
    for (Step& s : steps)
        s = {static_cast<Kind>(pick(r, KindCount)), r()};
    return steps;
}

std::string describe(const std::vector<Step>& steps)
{
    std::string s;
    for (const Step& st : steps)
        s += std::string(" {") + kKindNames[st.kind] + ", " + std::to_string(st.arg) + "u},";
    return s;
}

std::string playIn(const std::vector<Step>& steps)
{
    char tmpl[] = "/tmp/rz-choice-XXXXXX";
    const char* made = mkdtemp(tmpl);
    const std::string dir = made ? made : "/tmp";
    std::string failed = Play(dir).run(steps);
    wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE);
    return failed;
}

TEST(SyncChoice, ChosenAndPhoneAddressesOnTheServerOnly)
{
    const char* env = std::getenv("RZ_CHOICE_SEQUENCES");
    const std::uint64_t count = env && *env ? std::strtoull(env, nullptr, 10) : 40;
    rzsim::traceOn() = std::getenv("RZ_TRACE") != nullptr;
    for (std::uint64_t seed = 1; seed <= count; ++seed)
    {
        std::vector<Step> steps = makeSteps(seed);
        std::string failed = playIn(steps);
        if (failed.empty())
            continue;
        // Shortened: steps dropped one by one while it still fails.
        for (size_t i = steps.size(); i-- > 0;)
        {
            std::vector<Step> fewer;
            for (size_t k = 0; k < steps.size(); ++k)
                if (k != i)
                    fewer.push_back(steps[k]);
            const std::string still = playIn(fewer);
            if (!still.empty())
                steps = fewer, failed = still;
        }
        FAIL() << "seed " << seed << ": " << failed << "\nsteps:" << describe(steps);
    }
}
} // namespace
