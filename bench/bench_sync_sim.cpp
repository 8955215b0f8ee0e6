// The long run of the sync's simulation (tests/sync/rzSim.h): many random
// histories against the simulated server, split over threads, each history
// checked as in the test. Prints how many ran, how fast, and every failing
// seed with its shortened steps.
//   build/bench/bench_sync_sim [histories] [first seed] [threads]
// or replays one history, printing every step, request and sync:
//   build/bench/bench_sync_sim replay SEED '{{sync, 123u}, {phone-add, 456u}}' [all|none]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "tests/sync/rzSim.h"

int main(int argc, char** argv)
{
    wxInitializer init;
    if (argc > 3 && std::string(argv[1]) == "replay")
    {
        std::vector<rzsim::Step> steps;
        const std::string text = argv[3];
        for (size_t at = text.find('{', 1); at != std::string::npos; at = text.find('{', at + 1))
        {
            const size_t comma = text.find(',', at);
            const std::string name = text.substr(at + 1, comma - at - 1);
            for (int k = 0; k < rzsim::KindCount; ++k)
                if (name == rzsim::kinds()[k].name)
                    steps.push_back({static_cast<rzsim::Kind>(k), std::strtoull(text.c_str() + comma + 1, nullptr, 10)});
        }
        const bool all = argc < 5 || std::string(argv[4]) != "none";
        rzsim::scope().kills = rzsim::scope().renames = rzsim::scope().meanwhile = all;
        rzsim::traceOn() = true;
        const std::string why = rzsim::playHistory(std::strtoull(argv[2], nullptr, 10), steps);
        std::printf("%s\n", why.empty() ? "every invariant held" : why.c_str());
        return why.empty() ? 0 : 1;
    }
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
    std::atomic<std::uint64_t> next{first}, failed{0};
    std::mutex out;
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (std::uint64_t seed; (seed = next++) < first + count;)
        {
            const std::vector<rzsim::Step> steps = rzsim::makeSteps(seed);
            if (rzsim::playHistory(seed, steps).empty())
                continue;
            ++failed;
            const std::vector<rzsim::Step> shorter = rzsim::shorten(seed, steps);
            const std::string why = rzsim::playHistory(seed, shorter);
            std::lock_guard<std::mutex> lock(out);
            std::printf("seed %llu: %s\n  steps: {%s}\n", static_cast<unsigned long long>(seed), why.c_str(),
                        rzsim::describe(shorter).c_str());
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu histories in %.0f s (%.0f per second, %u threads), %llu failed\n",
                static_cast<unsigned long long>(count), s, count / s, threads,
                static_cast<unsigned long long>(failed.load()));
    return failed ? 1 : 0;
}
