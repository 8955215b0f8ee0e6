// The history of the addresses (data/aqUndo) at 1,000, 10,000 and 100,000
// addresses (the store, the undo and 100 stores also at 1,000,000):
//   - what the history adds to one command: an address stored over another
//     with and without the history following the addresses;
//   - an undo of "löschen" of 1,000 rows spread over the list;
//   - 100 addresses stored over others: what the history holds then;
//   - the memory bound: 300 commands (fill, ändern and löschen of 1 % of
//     the rows, a store) and the history's own estimate of what it holds
//     against the list's size, with the peak memory of the process.
//   - with the list sorted by Name and narrowed by a search to about half of
//     the rows, its view following every change (data/aqRowMap, the search
//     index folded ahead): a store (new and over one), a deletion of one
//     address and the undo of each at 1,000,000 addresses; the undo and the
//     redo of an import of 200 rows at 1,000,000 and of 10,000 at 100,000.
//   build/bench/bench_undo --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "data/aqAdrModel.h"
#include "data/aqRowMap.h"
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

// The list's view of the rows, told every change as the list control is.
struct View : aqModelObserver
{
    explicit View(aqAdrModel& m) : view(m)
    {
        view.prepareSearch(m.size());
        view.sortBy(COL_NAME, true);
        view.setQuery("o");
        m.addObserver(this);
    }
    void modelChanged(const aqModelChange& c) override
    {
        if (c.kind == aqChange::Saved)
            return;
        if (c.record)
            view.changed(*c.record);
        else
            view.update();
    }
    aqRowMap view;
};

// A model of `rows` addresses with its history and a sorted, searched view.
struct Listed
{
    explicit Listed(benchmark::State& state)
    {
        load(model, static_cast<int>(state.range(0)));
        undo.reset(new aqUndo(model));
        view.reset(new View(model));
    }
    ~Listed() { model.removeObserver(view.get()); }
    void import(int count)
    {
        aqAdrModel::Batch batch(model, aqChange::Import);
        aqAddress a = model.address(model.size() / 3);
        for (int i = 0; i < count; ++i)
        {
            a[COL_NAME] = wxString::Format("Import %d", i % 97);
            a[COL_ORT] = i % 2 ? "Bonn" : "Trier";
            model.store(aqAdrModel::npos, a, true, refState());
        }
    }
    void report(benchmark::State& state) const
    {
        state.counters["shown"] = static_cast<double>(view->view.size());
        reportPeak(state);
    }
    aqAdrModel model;
    std::unique_ptr<aqUndo> undo;
    std::unique_ptr<View> view;
};

void BM_Listed_StoreNew(benchmark::State& state)
{
    Listed l(state);
    aqAddress a = l.model.address(l.model.size() / 2);
    a[COL_NAME] = "Neu Oma";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(l.model.store(aqAdrModel::npos, a, true, refState()));
        state.PauseTiming();
        l.undo->undo(3);
        state.ResumeTiming();
    }
    l.report(state);
}

void BM_Listed_StoreOver(benchmark::State& state)
{
    Listed l(state);
    const size_t row = l.model.size() / 2;
    aqAddress a = l.model.address(row);
    int i = 0;
    for (auto _ : state)
    {
        a[COL_NAME] = wxString::Format("Name %d", i++);
        benchmark::DoNotOptimize(l.model.store(row, a, false, refState()));
    }
    l.report(state);
}

void BM_Listed_UndoStoreOver(benchmark::State& state)
{
    Listed l(state);
    const size_t row = l.model.size() / 2;
    aqAddress a = l.model.address(row);
    a[COL_NAME] = "Anders";
    for (auto _ : state)
    {
        state.PauseTiming();
        l.model.store(row, a, false, refState());
        state.ResumeTiming();
        benchmark::DoNotOptimize(l.undo->undo(3));
    }
    l.report(state);
}

void BM_Listed_Delete1(benchmark::State& state)
{
    Listed l(state);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(l.model.remove({l.model.size() / 2}));
        state.PauseTiming();
        l.undo->undo(3);
        state.ResumeTiming();
    }
    l.report(state);
}

void BM_Listed_UndoDelete1(benchmark::State& state)
{
    Listed l(state);
    for (auto _ : state)
    {
        state.PauseTiming();
        l.model.remove({l.model.size() / 2});
        state.ResumeTiming();
        benchmark::DoNotOptimize(l.undo->undo(3));
    }
    l.report(state);
}

// The undo, or the redo, of an import of `state.range(1)` rows.
void listedImport(benchmark::State& state, bool redo)
{
    Listed l(state);
    const int count = static_cast<int>(state.range(1));
    l.import(count);
    for (auto _ : state)
    {
        if (redo)
        {
            state.PauseTiming();
            l.undo->undo(3);
            state.ResumeTiming();
            benchmark::DoNotOptimize(l.undo->redo(3));
        }
        else
        {
            benchmark::DoNotOptimize(l.undo->undo(3));
            state.PauseTiming();
            l.undo->redo(3);
            state.ResumeTiming();
        }
    }
    l.report(state);
}

void BM_Listed_UndoImport(benchmark::State& state)
{
    listedImport(state, false);
}

void BM_Listed_RedoImport(benchmark::State& state)
{
    listedImport(state, true);
}

#define RZ_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
#define RZ_LARGE_SIZES RZ_SIZES->Arg(1000000)
BENCHMARK(BM_StoreOver_NoHistory)->RZ_LARGE_SIZES;
BENCHMARK(BM_StoreOver_History)->RZ_LARGE_SIZES;
BENCHMARK(BM_UndoDelete1000)->RZ_LARGE_SIZES->Iterations(10);
BENCHMARK(BM_History100Stores)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HistoryBound)->RZ_SIZES->Iterations(1);
#define RZ_LISTED Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(20)
BENCHMARK(BM_Listed_StoreNew)->RZ_LISTED;
BENCHMARK(BM_Listed_StoreOver)->RZ_LISTED;
BENCHMARK(BM_Listed_UndoStoreOver)->RZ_LISTED;
BENCHMARK(BM_Listed_Delete1)->RZ_LISTED;
BENCHMARK(BM_Listed_UndoDelete1)->RZ_LISTED;
#define RZ_IMPORTS Args({1000000, 200})->Args({100000, 10000})->Unit(benchmark::kMillisecond)->Iterations(5)
BENCHMARK(BM_Listed_UndoImport)->RZ_IMPORTS;
BENCHMARK(BM_Listed_RedoImport)->RZ_IMPORTS;
} // namespace

BENCHMARK_MAIN();
