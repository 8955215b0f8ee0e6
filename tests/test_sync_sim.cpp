// The sync played through random histories against a simulated server
// (tests/sync/rzSim.h): every history ends with two quiet syncs, after which
// both sides hold the same addresses, each once, with every last write and
// every property the program does not show. A failing history prints its
// seed and its steps shortened; such a history becomes a case below.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "tests/sync/rzSim.h"

namespace
{
using namespace rzsim;

// Reads a whole number from the environment. Unset and set-but-empty both give `otherwise`, so an
// empty variable never counts as 0. The text is read in base 10 up to the first character that is
// no digit: "50x" gives 50, and a word such as "yes" gives 0, which the on/off settings below take
// as off.
std::uint64_t fromEnv(const char* name, std::uint64_t otherwise)
{
    // getenv returns null for an unset name, so the pointer is tested before its first character
    // is looked at.
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// Histories the random run found, each failing before the engine was
// mended, shortened: the seed (which also picks the server's ways), whether
// the run had kills, servers' own names and work meanwhile, and the steps.
struct Found
{
    // Shown only when the row fails, as the text after the comparison; it has no influence on the
    // replay.
    const char* what;
    std::uint64_t seed;
    bool all;   // kills, names of the server's and work meanwhile on
    // Played in this order and with exactly these arguments. They belong to the row's seed: the
    // same steps under another seed are another history.
    std::vector<Step> steps;
};

// Replays each row under its own switches. The switches live in the one object that scope() hands
// out, which the random run below uses too, so they are set before each replay and put back at the
// end.
TEST(SyncSimulation, FoundHistoriesKeepTheInvariants)
{
    // Each row gives the text, the seed, the flag and the steps, in the order of the fields of
    // Found. A failure printed by the random run supplies the seed and the steps; the flag has to
    // match the switches that run had, and one flag stands for all three of them.
    const Found found[] = {
        {"a card sent reads back otherwise: the address here becomes what it reads as", 7, true,
         {{PhoneAdd, 744858003929278978u}, {SyncNow, 3746489330957178604u}, {SyncBackground, 18041403392164095800u}}},
        {"killed after the relisting that moved the token past a card it created, which the phone then deleted", 42,
         true,
         {{SyncNow, 14982750634759805256u}, {SyncBackground, 734958595790806998u}, {UserAdd, 9986939564643726853u},
          {SyncBackground, 304269363739599776u}, {PhoneDelete, 8528543655400744548u}}},
        {"a card just created is written again under a new UID, its deletion left out of the answer", 19, true,
         {{SyncBackground, 17904239843183924648u}, {SyncBackground, 12047675697860435744u},
          {SyncNow, 1537822765460095464u}, {UserAdd, 1625878275184284798u}, {UserAdd, 10963669588497195134u},
          {SyncBackground, 8074830969923965070u}}},
        {"a card stored under the server's name and not delivered is no deletion to ask about", 156, true,
         {{SyncBackground, 6892411515922213920u}, {SyncNow, 113545668473460846u}}},
        {"killed after a card went under the server's name, changed by the phone: tied by its UID", 225, true,
         {{UserAdd, 5672249566863390179u}, {SyncBackground, 11086576508303578373u},
          {PhoneEdit, 17207559331723100471u}}},
        {"deleted here and imported again: the same address, its card stays", 2159, true,
         {{SyncBackground, 8552102497848092322u}, {SyncBackground, 10337510840337238601u},
          {SyncNow, 15867726188585567881u}, {UserAdd, 12138780950074519884u}, {UserImport, 18326512024025506257u},
          {UserDelete, 10806411163403856095u}}},
        {"a card written again under a new UID in a listing cut short: nothing deleted", 354, false,
         {{PhoneAdd, 14526998244954499315u}, {SyncNow, 2653312080457159182u}, {PhoneRewrite, 15267888152984723272u},
          {SyncBackground, 15941694452812014590u}}},
        {"killed after a new card went under the server's name, not delivered next time: the address waits for it", 16599,
         true, {{UserAdd, 8602797579249020458u}, {SyncNow, 710315306625326430u}, {SyncNow, 8144414072217017777u}}},
        {"a card first seen under a token held, then deleted and left out of the answer to that token", 18529, true,
         {{SyncBackground, 17222701808304294956u}, {SyncBackground, 14577947155603748276u},
          {SyncBackground, 12703300681414636284u}}},
        {"the phone rewrote a card while a sync ran, after its last listing, and then edited it", 9682, true,
         {{SyncNow, 5712949315340341247u}, {UserAdd, 13900012078186044407u}, {UserAdd, 6665710786602695017u},
          {SyncBackground, 15144827084229573895u}, {PhoneEdit, 11497587951162492252u}}},
        {"the user writes back the value last synced while the phone changes it: the phone's stands", 11952, true,
         {{PhoneAdd, 12297731009321025163u}, {SyncNow, 8747352840166711908u}, {UserEdit, 15209509371937756490u},
          {PhoneEdit, 9496448323832360392u}, {UserEdit, 4128087080172704201u}}},
        {"the phone writes back the value last synced while the user changes it: the user's stands", 17162, true,
         {{PhoneAdd, 4892624046966196974u}, {SyncNow, 14624703376669383662u}, {PhoneEdit, 7489882778311282441u},
          {UserEdit, 13649130304771296499u}, {PhoneEdit, 309792709146585408u}}},
        {"a conflict over Ort: the address here keeps the birthday and the lines the phone changed meanwhile", 13027,
         true,
         {{PhoneAdd, 7039045665157992890u}, {SyncBackground, 4918021808577040358u}, {PhoneExtra, 16765641908506011139u},
          {UserEdit, 17717699879263800799u}, {PhoneEdit, 11149214430436962573u}}},
        {"deleted here while the phone deleted the card, the listing cut short: nothing to ask about", 19463, true,
         {{PhoneAdd, 1636298929045210288u}, {SyncNow, 14989833631706705462u}, {SyncBackground, 3804078824575332405u},
          {PhoneDelete, 4512325295413194267u}, {SyncNow, 2701469076240632692u}}},
        {"deleted here while the phone wrote the card again under a new UID: it does not come back", 10608, true,
         {{UserAdd, 954656414176787808u}, {UserAdd, 15935636854519086296u}, {UserAdd, 14857641801681774342u},
          {SyncBackground, 1653922610178865863u}, {UserDelete, 12756504013042595887u},
          {SyncBackground, 5551393663572675143u}}},
        {"the card store lost and the card to patch not delivered: the edit waits, the phone's lines stay", 9763, true,
         {{PhoneAdd, 13046409557040420941u}, {PhoneEdit, 12026348185913554417u}, {SyncNow, 738643403071213002u},
          {UserImport, 1357653434377094825u}, {DropCards, 478229646801731092u}, {UserEdit, 6334214140002339844u},
          {SyncNow, 561014453313231932u}}},
        {"a rewrite hidden by a listing cut short, then an edit of the phone's: a new address", 2687, true,
         {{PhoneAdd, 10824475684076980120u}, {SyncNow, 2651105261386051654u}, {PhoneRewrite, 13990121988177631813u},
          {SyncBackground, 5994558311161692811u}, {PhoneEdit, 6777275808485338008u}}},
        {"a card sent under the server's name gets a new UID from the phone while a card is not delivered", 13726, true,
         {{SyncBackground, 11887798676835679809u}, {SyncBackground, 6165640306431583013u},
          {PhoneAdd, 6571139820750926904u}, {PhoneAdd, 15147181017211151940u}, {UserAdd, 9774060974570951570u},
          {UserAdd, 856131481692284372u}, {UserAdd, 1045437781603937992u}, {SyncBackground, 10674553375749564747u}}},
        {"a card written again under a new UID brings the number of an address deleted here meanwhile", 5295, true,
         {{UserAdd, 16895682849168563616u}, {UserAdd, 14001907888287056148u}, {SyncNow, 12786355307363612104u},
          {PhoneUid, 3615747868671944203u}, {PhoneEdit, 12834165660876733808u}, {SyncBackground, 7754408484277314814u}}},
    };
    for (const Found& f : found)
    {
        // All three are assigned for every row, on or off, so that nothing carries over from the
        // row before: seed 354 plays with them off although the row before it, seed 2159, turned
        // them on.
        scope().kills = scope().renames = scope().meanwhile = f.all;
        // An empty string means that the history held; otherwise the text says what failed. EXPECT
        // rather than ASSERT lets the remaining rows play after a failure.
        EXPECT_EQ(playHistory(f.seed, f.steps), "") << f.what;
    }
    // Back to the defaults, so that a test running later in the same process does not inherit the
    // last row's switches.
    scope() = Scope();
}

// RZ_SIM_HISTORIES histories (20,000 unless set) from seed RZ_SIM_SEED on
// (1 unless set): the same histories on every run, so that the test command
// never fails by chance; a longer run with other seeds is
// build/bench/bench_sync_sim.
TEST(SyncSimulation, RandomHistoriesKeepTheInvariants)
{
    // To play one seed again, set RZ_SIM_SEED to it and RZ_SIM_HISTORIES to 1.
    const std::uint64_t count = fromEnv("RZ_SIM_HISTORIES", 20000), first = fromEnv("RZ_SIM_SEED", 1);
    traceOn() = fromEnv("RZ_SIM_TRACE", 0) != 0;
    // The three switches are on unless set to 0, which matches the rows above whose flag is true.
    // Each is set here outright, so the outcome does not depend on whether the test above ran
    // first.
    scope().kills = fromEnv("RZ_SIM_KILLS", 1) != 0;
    scope().renames = fromEnv("RZ_SIM_RENAMES", 1) != 0;
    scope().meanwhile = fromEnv("RZ_SIM_MEANWHILE", 1) != 0;
    // With 0 here the loop condition is false at once and no history is played.
    const std::uint64_t most = fromEnv("RZ_SIM_FAILURES", 3);   // failing histories shown before it stops
    std::uint64_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    // The end is exclusive: a first seed of 100 and a count of 50 play the seeds 100 to 149.
    // Reaching the limit of failures ends the loop earlier.
    for (std::uint64_t seed = first; seed < first + count && failures < most; ++seed)
    {
        // The seed is used twice, to make the steps and to play them, so the seed alone is enough
        // to repeat a full history. A shortened one needs its steps as well.
        const std::vector<Step> steps = makeSteps(seed);
        const std::string failure = playHistory(seed, steps);
        if (failure.empty())
            continue;
        ++failures;
        // Tracing is off just for the shortening, whose output would bury that of the failing
        // history.
        traceOn() = false;
        const std::vector<Step> shorter = shorten(seed, steps);
        // Read from the environment again instead of simply turned on, so that tracing stays off
        // when nobody asked for it. It has to come before the replay in the message below, which
        // is then traced.
        traceOn() = fromEnv("RZ_SIM_TRACE", 0) != 0;
        // The shortened history is played once more for its own message, since it may fail
        // differently from the full one whose text is in `failure`. ADD_FAILURE marks the test as
        // failed but lets the loop go on to the next seed.
        ADD_FAILURE() << "seed " << seed << ": " << playHistory(seed, shorter) << "\n  steps: {" << describe(shorter)
                      << "}";
    }
    // The steady clock does not jump when the system time is changed. The time includes shortening
    // and replaying the failures.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The cast is needed because std::uint64_t is unsigned long on some platforms, while %llu
    // expects unsigned long long.
    std::printf("%llu histories in %.1f s\n", static_cast<unsigned long long>(count), s);
}
} // namespace
