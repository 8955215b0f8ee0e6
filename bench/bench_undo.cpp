// The history of the addresses (data/aqUndo) at 1,000, 10,000 and 100,000
// addresses (the store, the undo and 100 stores also at 1,000,000):
//   - what the history adds to one command: an address stored over another
//     with and without the history following the addresses;
//   - an undo of "löschen" of 1,000 rows spread over the list;
//   - 100 addresses stored over others: what the history holds then;
//   - the memory bound: 300 commands (fill, ändern and löschen of 1 % of
//     the rows, a store) and the history's own estimate of what it holds
//     against the list's size, with the peak memory of the process.
//   build/bench/bench_undo --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "data/aqAdrModel.h"
#include "data/aqUndo.h"

namespace
{
// German-looking addresses of about 200 bytes each, the same every run.
void load(aqAdrModel& model, int rows)
{
    static const char* const names[] = {"M\xc3\xbcller", "Schmidt", "Schneider", "Fischer", "Weber",
                                        "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann"};
    static const char* const towns[] = {"M\xc3\xbcnchen", "K\xc3\xb6ln", "Berlin", "Hamburg", "Bonn"};
    aqAdrModel loaded;
    std::uint64_t s = 0x5eed;
    for (int i = 0; i < rows; ++i)
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::string ref = "ARN" + std::string(10 - std::to_string(i + 1).size(), '0') +
                                std::to_string(i + 1);
        const std::string name = names[(s >> 33) % 10];
        const std::string town = towns[(s >> 40) % 5];
        const std::string cells[COL_COUNT] = {
            ref, (s & 1) ? "M" : "", "Kunde", name + " GmbH", "Einkauf", "Herr", "J\xc3\xbcrgen", name,
            "Hauptstra\xc3\x9f" "e", std::to_string(1 + (s >> 20) % 200), "50667", town, "Deutschland",
            "j.mueller@example.de", "0221 123456", "", "0171 1234567", "", "DE123456789",
            (s & 6) ? "" : "Kunde seit 2015"};
        std::string_view views[COL_COUNT];
        for (int c = 0; c < COL_COUNT; ++c)
            views[c] = cells[c];
        loaded.appendRowUtf8(views, COL_COUNT, 3);
    }
    model.replaceWith(loaded, aqChange::Load);
}

std::vector<size_t> spread(size_t rows, size_t count)
{
    std::vector<size_t> at;
    const size_t step = rows / count > 0 ? rows / count : 1;
    for (size_t r = 0; r < rows && at.size() < count; r += step)
        at.push_back(r);
    return at;
}

void reportPeak(benchmark::State& state)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

aqRefNrState refState()
{
    aqRefNrState ref;
    ref.maxRow = 900000;
    return ref;
}

void storeOver(benchmark::State& state, bool withHistory)
{
    aqAdrModel model;
    load(model, static_cast<int>(state.range(0)));
    std::unique_ptr<aqUndo> undo;
    if (withHistory)
        undo.reset(new aqUndo(model));
    const size_t row = model.size() / 2;
    aqAddress a = model.address(row);
    int i = 0;
    for (auto _ : state)
    {
        a[COL_NAME] = wxString::Format("Name %d", i++);
        benchmark::DoNotOptimize(model.store(row, a, false, refState()));
    }
    reportPeak(state);
}

void BM_StoreOver_NoHistory(benchmark::State& state)
{
    storeOver(state, false);
}

void BM_StoreOver_History(benchmark::State& state)
{
    storeOver(state, true);
}

void BM_UndoDelete1000(benchmark::State& state)
{
    aqAdrModel model;
    load(model, static_cast<int>(state.range(0)));
    aqUndo undo(model);
    for (auto _ : state)
    {
        state.PauseTiming();
        model.remove(spread(model.size(), 1000));
        state.ResumeTiming();
        benchmark::DoNotOptimize(undo.undo(3));
    }
    reportPeak(state);
}

// 100 addresses stored over others, spread over the list: the history
// holds the 100 rows as they were, not the list.
void BM_History100Stores(benchmark::State& state)
{
    aqAdrModel model;
    load(model, static_cast<int>(state.range(0)));
    aqUndo undo(model);
    const std::vector<size_t> rows = spread(model.size(), 100);
    for (auto _ : state)
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            aqAddress a = model.address(rows[i]);
            a[COL_NAME] = wxString::Format("Neu %zu", i);
            model.store(rows[i], a, false, refState());
        }
    }
    state.counters["history_MB"] = static_cast<double>(undo.historyBytes()) / 1048576.0;
    state.counters["steps_kept"] = static_cast<double>(undo.undoSteps());
    reportPeak(state);
}

// 300 commands in a row; the counters say what the history holds at the
// end against the list.
void BM_HistoryBound(benchmark::State& state)
{
    for (auto _ : state)
    {
        aqAdrModel model;
        load(model, static_cast<int>(state.range(0)));
        aqUndo undo(model);
        size_t most = 0;
        double worst = 0;
        for (int i = 0; i < 300; ++i)
        {
            switch (i % 4)
            {
            case 0:
                model.fill(COL_FAX, wxString::Format("0221 %d", i));
                break;
            case 1:
                model.replace(spread(model.size(), model.size() / 100), COL_SONST,
                              wxString::Format(L"ge\u00e4ndert %d ", i) + wxString('x', 100));
                break;
            case 2:
                model.remove(spread(model.size(), model.size() / 100));
                break;
            default:
                model.store(aqAdrModel::npos, model.address(0), true, refState());
                break;
            }
            most = std::max(most, undo.historyBytes());
            const double bound =
                static_cast<double>(std::max(undo.listBytes(), aqUndo::minimumBound));
            worst = std::max(worst, static_cast<double>(undo.historyBytes()) / bound);
        }
        state.counters["list_MB"] = static_cast<double>(undo.listBytes()) / 1048576.0;
        state.counters["history_MB"] = static_cast<double>(undo.historyBytes()) / 1048576.0;
        state.counters["history_max_MB"] = static_cast<double>(most) / 1048576.0;
        state.counters["worst_ratio"] = worst;
        state.counters["steps_kept"] = static_cast<double>(undo.undoSteps());
    }
    reportPeak(state);
}

#define RZ_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
#define RZ_LARGE_SIZES RZ_SIZES->Arg(1000000)
BENCHMARK(BM_StoreOver_NoHistory)->RZ_LARGE_SIZES;
BENCHMARK(BM_StoreOver_History)->RZ_LARGE_SIZES;
BENCHMARK(BM_UndoDelete1000)->RZ_LARGE_SIZES->Iterations(10);
BENCHMARK(BM_History100Stores)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HistoryBound)->RZ_SIZES->Iterations(1);
} // namespace

BENCHMARK_MAIN();
