// Loading and saving the address file: the record and field split alone,
// a load into a report list, a save of that list, and the recovery copy of
// it. The split is the baseline the others compare to.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "data/aqRecover.h"

namespace
{
class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

wxListView* list = nullptr;
std::string folder;

std::string addressFile(int rows)
{
    std::string text = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xC3\x9F" "e;Nr.;PLZ;Ort;"
                       "Land;E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n";
    for (int i = 1; i <= rows; ++i)
        text += "ARN" + std::to_string(1000000000 + i) +
                ";;Firma;\"M\xC3\xBCller; S\xC3\xB6hne\";Einkauf;Herr;J\xC3\xBCrgen;Name " +
                std::to_string(i) + ";Hauptstra\xC3\x9F" "e;12;80331;M\xC3\xBCnchen;Deutschland;"
                "a@b.de;089 1;;;;;\"Zeile 1\r\nZeile \"\"2\"\"\";\r\n";
    return text;
}

wxString writeAddressFile(int rows)
{
    const std::string path = folder + "/bench" + std::to_string(rows) + ".csv";
    std::ofstream(path, std::ios::binary) << addressFile(rows);
    return wxString::FromUTF8(path);
}

void BM_Split(benchmark::State& state)
{
    const wxString text = wxString::FromUTF8(addressFile(state.range(0)));
    std::vector<wxString> fields;
    for (auto _ : state)
    {
        const wchar_t* s = text.wc_str();
        size_t pos = 0, records = 0;
        while (pos < text.length())
        {
            size_t end;
            const size_t next = aqCsvNextRecord(s, pos, text.length(), L';', end);
            aqCsvSplitRecord(s + pos, end - pos, L';', 20, fields);
            pos = next;
            ++records;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Load(benchmark::State& state)
{
    wxString path = writeAddressFile(state.range(0));
    for (auto _ : state)
    {
        list->Freeze();
        benchmark::DoNotOptimize(aqCoFi->readCSVFile(&path));
        list->Thaw();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save(benchmark::State& state)
{
    wxString path = writeAddressFile(state.range(0));
    aqCoFi->readCSVFile(&path);
    wxString out = wxString::FromUTF8(folder + "/saved.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(aqCoFi->saveCSVFile(&out));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One recovery copy as the idle-time write makes it: the list as bytes, then
// the safe replace of the hidden copy (no backup). It holds up the program
// for this long every two seconds while changes come in.
void BM_RecoverWrite(benchmark::State& state)
{
    wxString path = writeAddressFile(state.range(0));
    aqCoFi->readCSVFile(&path);
    const wxString file = wxString::FromUTF8(folder + "/saved.csv");
    for (auto _ : state)
    {
        std::string bytes;
        aqCoFi->csvBytes(bytes, L';');
        benchmark::DoNotOptimize(aqRecoverWrite(file, bytes));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Split)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot initialise the toolkit (no display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();

    char templ[] = "/tmp/rzbench-XXXXXX";
    folder = mkdtemp(templ);
    aqCoFi = new aqFile(nullptr);
    obaqFu.fields = stLiob;
    obaqFu.file = aqCoFi;
    aqF = &obaqFu;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    list = new wxListView(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    for (int c = 0; c < 20; ++c)
        list->InsertColumn(c, wxString::Format("c%d", c));
    aqCoFi->list = list;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    frame->Destroy();
    delete aqCoFi;
    std::system(("rm -rf '" + folder + "'").c_str());
    wxEntryCleanup();
    return 0;
}
