// vCard import and export against loading the same addresses from the
// address file: the file's bytes decoded and cut into records of 20 fields,
// one plain address each (what a load does before any window sees it).
// Import and export should each stay within 3 times that load.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <wx/init.h>

#include "data/aqCsv.h"
#include "data/aqSafeFile.h"
#include "data/aqVCard.h"

namespace
{
// Builds the same rows for a given count on each call, so load, import and export work on equal
// data. Columns not set here, such as the mark and the fax, stay empty.
std::vector<aqAddress> addresses(int rows)
{
    std::vector<aqAddress> out(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
    {
        aqAddress& a = out[static_cast<size_t>(i)];
        // Ten digits from the first row on: row 0 gets ARN1000000000, row 42 ARN1000000042.
        a[COL_REF] = wxString::Format("ARN%010d", 1000000000 + i);
        a[COL_TYP] = "Firma";
        // The semicolon is also the address file's separator, so the field cannot be written as it
        // stands.
        a[COL_FIRMA] = L"Müller; Söhne";
        a[COL_ABTEILUNG] = "Einkauf";
        a[COL_ANREDE] = "Herr";
        a[COL_VORNAME] = L"Jürgen";
        a[COL_NAME] = wxString::Format("Name %d", i);
        a[COL_STRASSE] = L"Hauptstraße";
        a[COL_NR] = "12";
        a[COL_PLZ] = "80331";
        a[COL_ORT] = L"München";
        a[COL_LAND] = "Deutschland";
        a[COL_EMAIL] = "a@b.de";
        a[COL_TELEFON] = "089 1";
        // A line break and quotes inside one field: a record's end cannot be found by looking for
        // line breaks alone.
        a[COL_SONST] = "Zeile 1\r\nZeile \"2\"";
    }
    return out;
}

// Writes the header as the first record, which loadAddressFile skips, then one record per address
// in column order.
std::string addressFile(const std::vector<aqAddress>& all)
{
    wxString text = L"Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Straße;Nr.;PLZ;Ort;Land;"
                    L"E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n";
    for (const aqAddress& a : all)
    {
        for (int c = 0; c < COL_COUNT; ++c)
            aqCsvAppendField(text, a[c], L';');
        text += "\r\n";
    }
    std::string bytes;
    aqAppendUtf8(bytes, text);
    return bytes;
}

std::vector<aqAddress> loadAddressFile(const std::string& bytes)
{
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    // Points into text, which must stay alive and unchanged while the loop cuts records from it.
    const wchar_t* s = text.wc_str();
    const size_t len = text.length();
    std::vector<aqAddress> out;
    std::vector<wxString> fields;
    size_t end;
    // Steps over the header: only the returned start of the next record is kept, as end is set
    // anew before its first use.
    size_t pos = aqCsvNextRecord(s, 0, len, L';', end);
    while (pos < len)
    {
        const size_t next = aqCsvNextRecord(s, pos, len, L';', end);
        // fields is reused for each record; the loop below reads COL_COUNT entries from it without
        // checking its size.
        aqCsvSplitRecord(s + pos, end - pos, L';', COL_COUNT, fields);
        out.emplace_back();
        for (int c = 0; c < COL_COUNT; ++c)
            out.back()[c] = std::move(fields[static_cast<size_t>(c)]);
        pos = next;
    }
    return out;
}

void BM_LoadAddressFile(benchmark::State& state)
{
    // Built before the timed loop, so only the decoding and cutting are measured.
    const std::string bytes = addressFile(addresses(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(loadAddressFile(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ImportVCard(benchmark::State& state)
{
    const std::string bytes = aqVCardWrite(addresses(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(aqVCardRead(bytes.data(), bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ExportVCard(benchmark::State& state)
{
    const std::vector<aqAddress> all = addresses(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(aqVCardWrite(all));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Loading runs at both sizes because import is measured at 10000 addresses and export at 100000;
// compare each with the load of the same size.
BENCHMARK(BM_LoadAddressFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVCard)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportVCard)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Lives until main returns, so wxWidgets stays initialised while the benchmarks run.
    wxInitializer init;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
