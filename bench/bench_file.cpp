// The address file and the addresses at 1,000, 10,000 and 100,000 rows of
// generated German addresses (some quoted fields, some notes of several
// lines):
//   - the floor: read the file, decode it and split it into one string per
//     cell, which every other load is compared to;
//   - the program's reader into the address model, saving, sorting and
//     saving;
//   - the row operations on the model: search one column, fill, replace and
//     delete 1,000 selected rows, store one address with the duplicate
//     check, take one row for the form, sort;
//   - the list control over the model (needs a display): load from
//     constructing the list to all rows present, "finde" with the check
//     boxes, fill, replace and delete of 1,000 selected rows, store and
//     getLine, an import of 200 rows.
// Every benchmark reports the peak memory of its process (peak_MB), so run
// one benchmark per process to read it (scripts/bench.sh does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/convauto.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqAdrModel.h"
#include "data/aqCsv.h"
#include "data/aqDupes.h"
#include "data/aqFileDB.h"
#include "data/aqRecover.h"
#include "data/aqVCard.h"
#include "data/aqSearchIdx.h"
#include "data/aqWBr.h"
#include "ui/list/aqList.h"
#include "ui/print/aqPrDia.h"
#include "ui/print/aqPrJob.h"

namespace
{
// ----------------------------------------------------------------------------
// generated addresses
// ----------------------------------------------------------------------------

// A small fixed-seed generator, so that every run and every machine gets
// the same file.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <size_t N>
    const char* pick(const char* const (&list)[N]) { return list[below(static_cast<int>(N))]; }
    std::string digits(int count)
    {
        std::string d;
        for (int i = 0; i < count; ++i)
            d += static_cast<char>('0' + below(10));
        return d;
    }

private:
    std::uint64_t s;
};

const char* const typen[] = {"Kunde", "Kunde", "Lieferant", "Firma", "Dienstleister", "Mitarbeiter",
                             "extern", "sonst", "Privat", "Privat"};
const char* const vornamen[] = {
    "J\xc3\xbcrgen", "Bj\xc3\xb6rn", "\xc3\x84nne", "J\xc3\xb6rg", "G\xc3\xbcnther", "S\xc3\xb6ren",
    "Anna", "Maria", "Ursula", "Monika", "Petra", "Sabine", "Andrea", "Claudia", "Stefanie", "Julia",
    "Thomas", "Michael", "Andreas", "Stefan", "Frank", "Markus", "Christian", "Klaus", "Wolfgang",
    "Hans-Peter", "Karl-Heinz", "Lea", "Lukas", "Leon", "Finn", "Mia", "Emma", "Sophie", "Ren\xc3\xa9",
    "Zo\xc3\xab", "Jos\xc3\xa9", "Fran\xc3\xa7oise", "Dagmar", "Heike"};
const char* const namen[] = {
    "M\xc3\xbcller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz",
    "Hoffmann", "Sch\xc3\xa4" "fer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schr\xc3\xb6" "der",
    "Neumann", "Schwarz", "Zimmermann", "Braun", "Kr\xc3\xbcger", "Hofmann", "Hartmann", "Lange",
    "Schmitt", "Werner", "Schmitz", "Krause", "Meier", "Lehmann", "K\xc3\xb6hler", "Herrmann",
    "K\xc3\xb6nig", "Walter", "Huber", "Kaiser", "Fuchs", "Peters", "Scholz", "M\xc3\xb6ller",
    "Wei\xc3\x9f", "Jung", "Hahn", "Vogel", "Friedrich", "Keller", "G\xc3\xbcnther", "Berger",
    "Winkler", "Lorenz", "Baumann", "B\xc3\xb6hm", "Kr\xc3\xa4mer", "J\xc3\xa4ger", "Gro\xc3\x9f",
    "Seidel", "Brandt", "Schreiber", "Graf", "Dietrich", "Kuhn", "K\xc3\xbchn", "Engel", "Horn",
    "Bergmann", "Voigt", "Sauer", "Arnold", "Pfeiffer", "von der Heide", "D\xc3\xbcrr"};
const char* const strassen[] = {
    "Hauptstra\xc3\x9f" "e", "Bahnhofstra\xc3\x9f" "e", "Schulstra\xc3\x9f" "e", "Gartenstra\xc3\x9f" "e",
    "Dorfstra\xc3\x9f" "e", "Bergstra\xc3\x9f" "e", "Lindenstra\xc3\x9f" "e", "Kirchstra\xc3\x9f" "e",
    "Waldweg", "Ringstra\xc3\x9f" "e", "Am \xc3\x96lberg", "Schlo\xc3\x9f" "allee", "Goethestra\xc3\x9f" "e",
    "Schillerstra\xc3\x9f" "e", "M\xc3\xbchlenweg", "K\xc3\xb6nigsallee", "Friedrich-Ebert-Stra\xc3\x9f" "e",
    "Rosenweg", "Birkenweg", "Am Markt", "Industriestra\xc3\x9f" "e", "Gewerbepark S\xc3\xbc" "d"};
struct Place
{
    const char* plz;
    const char* ort;
};
const Place orte[] = {
    {"803", "M\xc3\xbcnchen"}, {"506", "K\xc3\xb6ln"}, {"101", "Berlin"}, {"200", "Hamburg"},
    {"603", "Frankfurt am Main"}, {"701", "Stuttgart"}, {"402", "D\xc3\xbcsseldorf"}, {"041", "Leipzig"},
    {"010", "Dresden"}, {"904", "N\xc3\xbcrnberg"}, {"281", "Bremen"}, {"301", "Hannover"},
    {"441", "Dortmund"}, {"451", "Essen"}, {"531", "Bonn"}, {"481", "M\xc3\xbcnster"}, {"241", "Kiel"},
    {"180", "Rostock"}, {"990", "Erfurt"}, {"391", "Magdeburg"}, {"661", "Saarbr\xc3\xbc" "cken"},
    {"551", "Mainz"}, {"651", "Wiesbaden"}, {"930", "Regensburg"}, {"861", "Augsburg"},
    {"790", "Freiburg im Breisgau"}, {"970", "W\xc3\xbcrzburg"}, {"370", "G\xc3\xb6ttingen"},
    {"235", "L\xc3\xbc" "beck"}, {"144", "Potsdam"}, {"830", "Rosenheim"}, {"883", "Bad Waldsee"}};
const char* const abteilungen[] = {"Einkauf", "Vertrieb", "Buchhaltung", "Personal", "IT",
                                   "Vertrieb; Export", "Gesch\xc3\xa4" "ftsf\xc3\xbchrung", "Lager"};
const char* const notizen[] = {"Kunde seit 2015", "R\xc3\xbc" "ckruf erbeten", "Termin am 3. M\xc3\xa4rz",
                               "Weihnachtskarte", "nur vormittags erreichbar", "Rechnung per Post",
                               "Ansprechpartner wechselt; bitte pr\xc3\xbc" "fen"};

// ASCII for an e-mail address: umlauts spelt out, blanks dropped.
std::string mailPart(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0xC3 && i + 1 < s.size())
        {
            const unsigned char d = static_cast<unsigned char>(s[++i]);
            out += d == 0xA4 || d == 0x84 ? "ae" : d == 0xB6 || d == 0x96 ? "oe" : d == 0xBC || d == 0x9C ? "ue"
                 : d == 0x9F ? "ss" : "e";
        }
        else if (c == ' ')
            continue;
        else
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// The address file of `rows` addresses as the program writes it: UTF-8,
// ';', CR LF, the header line first. Numbers ascend with gaps; about one
// row in a hundred stands elsewhere, as after merging two files. `plain`:
// no field needs quotes (quotes dropped, separators made commas, line
// breaks blanks).
std::string addressFile(int rows, bool plain = false)
{
    Rng rng(0x5eed0000u + static_cast<std::uint64_t>(rows));
    std::vector<int> numbers;
    int n = 0;
    for (int i = 0; i < rows; ++i)
        numbers.push_back(n += 1 + (rng.chance(10) ? rng.below(5) : 0));
    for (int i = 0; i < rows / 100; ++i)
        std::swap(numbers[rng.below(rows)], numbers[rng.below(rows)]);

    std::string text = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;"
                       "Land;E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n";
    text.reserve(static_cast<size_t>(rows) * 230);
    for (int i = 0; i < rows; ++i)
    {
        std::string ref = std::to_string(numbers[i]);
        ref = "ARN" + std::string(ref.size() < 10 ? 10 - ref.size() : 0, '0') + ref;
        const std::string typ = rng.pick(typen);
        const bool company = typ != "Privat" && rng.chance(80);
        const std::string vorname = rng.pick(vornamen);
        const std::string name = rng.pick(namen);
        const Place& place = orte[rng.below(sizeof orte / sizeof orte[0])];

        std::string firma, abteilung;
        if (company)
        {
            const std::string other = rng.pick(namen);
            switch (rng.below(8))
            {
            case 0: firma = name + " & S\xc3\xb6hne GmbH"; break;
            case 1: firma = name + "; " + other + " OHG"; break;
            case 2: firma = "Gasthaus \"Zur Linde\""; break;
            case 3: firma = "B\xc3\xa4" "ckerei " + name; break;
            case 4: firma = name + " KG"; break;
            default: firma = name + " GmbH"; break;
            }
            if (rng.chance(40))
                abteilung = rng.pick(abteilungen);
        }
        const int land = rng.below(100);
        std::string sonst;
        const int note = rng.below(100);
        if (note < 12)
            sonst = rng.pick(notizen);
        else if (note < 20)
            sonst = std::string("Geburtstag ") + std::to_string(1 + rng.below(28)) + ". " +
                    (rng.chance(50) ? "M\xc3\xa4rz" : "Oktober") + "\r\nbitte \"nicht\" vor 9 Uhr anrufen\r\n" +
                    rng.pick(notizen);

        const std::string cells[COL_COUNT] = {
            ref,
            rng.chance(10) ? "x" : rng.chance(5) ? "M" : "",
            typ,
            firma,
            abteilung,
            rng.chance(5) ? "" : rng.chance(50) ? "Herr" : rng.chance(10) ? "Dr." : "Frau",
            vorname,
            name,
            rng.pick(strassen),
            std::to_string(1 + rng.below(200)) + (rng.chance(10) ? "a" : ""),
            std::string(place.plz) + rng.digits(2),
            place.ort,
            land < 88 ? "Deutschland" : land < 93 ? "\xc3\x96sterreich" : land < 96 ? "Schweiz" : "",
            rng.chance(80) ? mailPart(vorname) + "." + mailPart(name) + "@example.de" : "",
            rng.chance(85) ? "0" + std::string(place.plz).substr(0, 2) + rng.digits(1) + " " + rng.digits(6) : "",
            company && rng.chance(35) ? "0" + std::string(place.plz).substr(0, 2) + "1 " + rng.digits(6) : "",
            rng.chance(50) ? "01" + std::to_string(5 + rng.below(3)) + rng.digits(1) + " " + rng.digits(7) : "",
            rng.chance(10) ? rng.digits(11) : "",
            company && rng.chance(40) ? "DE" + rng.digits(9) : "",
            sonst,
        };
        for (const std::string& c : cells)
        {
            if (!plain)
            {
                aqCsvAppendField(text, c, ';');
                continue;
            }
            for (char ch : c)
                if (ch != '"' && ch != '\n')
                    text += ch == ';' ? ',' : ch == '\r' ? ' ' : ch;
            text += ';';
        }
        text += "\r\n";
    }
    return text;
}

std::string folder;
std::map<int, std::string> fileCache;

// The path of the generated file of `rows` addresses, written once per run.
const std::string& addressPath(int rows)
{
    auto it = fileCache.find(rows);
    if (it != fileCache.end())
        return it->second;
    const std::string path = folder + "/adressen" + std::to_string(rows) + ".csv";
    std::ofstream(path, std::ios::binary) << addressFile(rows);
    return fileCache[rows] = path;
}

void reportPeak(benchmark::State& state)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ----------------------------------------------------------------------------
// reading
// ----------------------------------------------------------------------------

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The file's text, decoded the way the address file reader does it.
wxString decode(const std::string& bytes)
{
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    return wxString(bytes.data(), conv, bytes.size());
}

// Splits every record of `text` into one string per cell, as the floor
// does; returns the number of records.
size_t splitAll(const wxString& text, std::vector<wxString>& fields)
{
    const wchar_t* s = text.wc_str();
    size_t pos = 0, records = 0;
    while (pos < text.length())
    {
        size_t end;
        const size_t next = aqCsvNextRecord(s, pos, text.length(), L';', end);
        aqCsvSplitRecord(s + pos, end - pos, L';', COL_COUNT, fields);
        pos = next;
        ++records;
    }
    return records;
}

// The floor: read, decode, split into one string per cell.
void BM_Floor(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    std::vector<wxString> fields;
    for (auto _ : state)
    {
        const wxString text = decode(readBytes(path));
        benchmark::DoNotOptimize(splitAll(text, fields));
    }
    reportPeak(state);
}

// Today's baseline: the split alone, of text already decoded.
void BM_Split(benchmark::State& state)
{
    const wxString text = decode(readBytes(addressPath(static_cast<int>(state.range(0)))));
    std::vector<wxString> fields;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(splitAll(text, fields));
    }
    reportPeak(state);
}

// The program's reader: the file read whole, its encoding found once, UTF-8
// split in place and appended row by row to the address file's model.
void readInto(aqFile& file, const std::string& path)
{
    wxString p = wxString::FromUTF8(path);
    file.readCSVFile(&p);
}

void BM_Load(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        readInto(*aqF->file, path);
        benchmark::DoNotOptimize(aqF->file->model().size());
        if (aqF->file->model().size() != static_cast<size_t>(state.range(0)))
            state.SkipWithError("wrong row count");
    }
    reportPeak(state);
}

// The start's reading of `rows` addresses: the generated file (kind 0), the
// same in which no field needs a quote (1), and that with the firm of its
// first address typed as "Müller & Söhne, its quote never closed (2),
// which the reader must look for up to the end of the file. The file is
// written by a child process, so that the peak memory is the reading's own.
void loadKind(benchmark::State& state, int kind)
{
    const int rows = static_cast<int>(state.range(0));
    const std::string path = folder + "/start" + std::to_string(kind) + "-" + std::to_string(rows) + ".csv";
    if (access(path.c_str(), F_OK) != 0)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            std::string text = addressFile(rows, kind > 0);
            if (kind == 2)
            {
                // the fourth field of the first address
                size_t at = text.find('\n') + 1;
                for (int i = 0; i < 3; ++i)
                    at = text.find(';', at) + 1;
                text.insert(at, "\"M\xc3\xbcller & S\xc3\xb6hne ");
            }
            std::ofstream(path, std::ios::binary) << text;
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    for (auto _ : state)
    {
        // a file object of its own, gone before the next reading
        aqFile file;
        readInto(file, path);
        if (file.model().size() != static_cast<size_t>(rows))
            state.SkipWithError("wrong row count");
    }
    reportPeak(state);
}

void BM_LoadAlone(benchmark::State& state) { loadKind(state, 0); }
void BM_LoadPlain(benchmark::State& state) { loadKind(state, 1); }
void BM_LoadUnclosed(benchmark::State& state) { loadKind(state, 2); }

// The addresses of the generated file in the address file's model.
aqAdrModel* loaded(benchmark::State& state)
{
    readInto(*aqF->file, addressPath(static_cast<int>(state.range(0))));
    return &aqF->file->model();
}

// Saving the loaded addresses (with the backup of the previous file).
void BM_Save(benchmark::State& state)
{
    loaded(state);
    wxString out = wxString::FromUTF8(folder + "/saved.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(aqF->file->saveCSVFile(&out));
    reportPeak(state);
}

// One recovery copy as the idle-time write makes it: the addresses as
// bytes, then the safe replace of the hidden copy (no backup). It holds up
// the program for this long every two seconds while changes come in.
void BM_RecoverWrite(benchmark::State& state)
{
    loaded(state);
    const wxString file = wxString::FromUTF8(folder + "/saved.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(aqRecoverWrite(file, aqF->file->csvBytes(';')));
    reportPeak(state);
}

// Sorting the addresses as loaded (one row in a hundred out of place) and
// saving them, as "speichern" does.
void BM_SortSave(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    wxString out = wxString::FromUTF8(folder + "/sorted.csv");
    for (auto _ : state)
    {
        state.PauseTiming();
        readInto(*aqF->file, path);
        state.ResumeTiming();
        aqF->file->model().sortByNumber();
        benchmark::DoNotOptimize(aqF->file->saveCSVFile(&out));
    }
    reportPeak(state);
}

// 1,000 positions spread over the list, as a selection of the user.
std::vector<size_t> spread(size_t rows)
{
    std::vector<size_t> out;
    const size_t step = rows / 1000 > 0 ? rows / 1000 : 1;
    for (size_t r = step / 2; r < rows && out.size() < 1000; r += step)
        out.push_back(r);
    return out;
}

aqAddress editorAddress(const wxString& ref)
{
    aqAddress a;
    a[COL_REF] = ref;
    a[COL_TYP] = "Kunde";
    a[COL_FIRMA] = L"M\u00fcller & S\u00f6hne GmbH";
    a[COL_VORNAME] = L"J\u00fcrgen";
    a[COL_NAME] = L"M\u00fcller";
    a[COL_STRASSE] = L"Hauptstra\u00dfe";
    a[COL_NR] = "12a";
    a[COL_PLZ] = "80331";
    a[COL_ORT] = L"M\u00fcnchen";
    a[COL_LAND] = "Deutschland";
    a[COL_EMAIL] = "j.mueller@example.de";
    a[COL_TELEFON] = "089 123456";
    return a;
}

// The form's address under `ref`, a person of its own: name, e-mail
// address and telephone number carry the number, so that storing it asks
// no duplicate question (the check runs, and finds nothing).
aqAddress newPerson(const wxString& ref)
{
    aqAddress a = editorAddress(ref);
    const wxString digits = ref.Mid(3);
    a[COL_NAME] += " " + digits;
    a[COL_EMAIL] = "j.mueller." + digits + "@example.de";
    a[COL_TELEFON] = "089 " + digits;
    return a;
}

void BM_Find(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    size_t matches = 0;
    for (auto _ : state)
        matches = model->find(COL_ORT, "B*n").size();
    state.counters["matches"] = static_cast<double>(matches);
    reportPeak(state);
}

// Words that none of the others contains: each search starts afresh,
// without an earlier result to narrow from.
const char* const searchWords[] = {"schmidt", "weber", "koch", "bauer", "klein", "wolf",
                                   "braun",   "lange", "krause", "jung", "hahn",  "vogel"};

// The first keystroke after a load, before the idle time folded the rows:
// one word searched in rows the search folds for itself.
void BM_SearchFirst(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    size_t matches = 0;
    for (auto _ : state)
    {
        aqSearchIdx index;
        matches = index.match(*model, "berlin").size();
        state.PauseTiming();
        index = aqSearchIdx();
        state.ResumeTiming();
    }
    state.counters["matches"] = static_cast<double>(matches);
    reportPeak(state);
}

// One keystroke that narrows nothing earlier: a new word searched in every
// row (the slowest keystroke once the index is made).
void BM_SearchWord(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    aqSearchIdx index;
    index.prepare(*model, model->size());
    size_t k = 0;
    size_t matches = 0;
    for (auto _ : state)
        matches += index.match(*model, searchWords[k++ % 12]).size();
    state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(k);
    reportPeak(state);
}

// A typing session, per keystroke: a name letter by letter, a town after
// it, a correction; each keystroke narrows the one before where it can.
void BM_SearchTyping(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    const char* const typed[] = {"m", "mu", "mue", "muel", "muell", "mueller", "mueller ", "mueller b",
                                 "mueller be", "mueller ber", "mueller be", "mueller b", "mueller bo",
                                 "mueller bon", "mueller bonn", "mueller bonn 0"};
    const size_t n = sizeof typed / sizeof typed[0];
    aqSearchIdx index;
    index.prepare(*model, model->size());
    size_t k = 0;
    for (auto _ : state)
    {
        if (k % n == 0)
        {
            state.PauseTiming();
            index.match(*model, "x");   // a fresh start for the session
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(index.match(*model, typed[k++ % n]).size());
    }
    reportPeak(state);
}

// All groups of probable duplicates.
void BM_Duplicates(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    size_t groups = 0;
    for (auto _ : state)
        groups = aqFindDuplicates(*model).size();
    state.counters["groups"] = static_cast<double>(groups);
    reportPeak(state);
}

void BM_Fill(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    std::vector<size_t> empty;
    for (size_t r = 0; r < model->size(); ++r)
        if (model->isEmpty(r, COL_FAX))
            empty.push_back(r);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(model->fill(COL_FAX, "keins"));
        state.PauseTiming();
        model->replace(empty, COL_FAX, wxString());
        state.ResumeTiming();
    }
    state.counters["filled"] = static_cast<double>(empty.size());
    reportPeak(state);
}

void BM_Replace1000(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    const std::vector<size_t> selected = spread(model->size());
    const wxString texts[] = {"Hamburg", "Kiel"};
    int k = 0;
    for (auto _ : state)
        model->replace(selected, COL_ORT, texts[k++ & 1]);
    reportPeak(state);
}

void BM_Delete1000(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<size_t> selected = spread(model->size());
        std::vector<std::string> keep;
        for (size_t r : selected)
            for (int c = 0; c < COL_COUNT; ++c)
                keep.emplace_back(model->utf8(r, c));
        state.ResumeTiming();

        benchmark::DoNotOptimize(model->remove(selected));

        state.PauseTiming();
        // the deleted rows come back at the end, so that the list keeps its size
        for (size_t i = 0; i < selected.size(); ++i)
        {
            std::string_view cells[COL_COUNT];
            for (int c = 0; c < COL_COUNT; ++c)
                cells[c] = keep[i * COL_COUNT + static_cast<size_t>(c)];
            model->appendRowUtf8(cells, COL_COUNT, 3);
        }
        state.ResumeTiming();
    }
    reportPeak(state);
}

// A new address under the next free number: the lookup finds nothing and
// the row is appended.
void BM_StoreNew(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    model->findNumber(1);   // the index as after the first store
    aqRefNrState ref;
    ref.maxRow = model->highestNumber("ARN", 3) + 1;
    for (auto _ : state)
    {
        aqAddress a = editorAddress(aqRefNrText(ref.prefix, ref.prefixLen, ref.maxRow));
        const size_t row = model->findNumber(aqRefNrValue(a[COL_REF], ref.prefixLen));
        benchmark::DoNotOptimize(model->store(row, std::move(a), false, ref));
        ++ref.maxRow;
    }
    reportPeak(state);
}

// An address whose number is taken, written over the row in the middle.
void BM_StoreOverwrite(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    const wxString refText = model->text(model->size() / 2, COL_REF);
    model->findNumber(1);
    aqRefNrState ref;
    for (auto _ : state)
    {
        aqAddress a = editorAddress(refText);
        const size_t row = model->findNumber(aqRefNrValue(a[COL_REF], ref.prefixLen));
        benchmark::DoNotOptimize(model->store(row, std::move(a), false, ref));
    }
    reportPeak(state);
}

// The first selected row as the form takes it.
void BM_GetLine(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    const size_t row = model->size() / 2;
    for (auto _ : state)
    {
        const aqAddress a = model->address(row);
        benchmark::DoNotOptimize(aqFieldLine(a));
    }
    reportPeak(state);
}

// Sorting the list as loaded (one row in a hundred out of place).
void BM_Sort(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        readInto(*aqF->file, path);
        state.ResumeTiming();
        aqF->file->model().sortByNumber();
    }
    reportPeak(state);
}

// ----------------------------------------------------------------------------
// the list control over the model (needs a display)
// ----------------------------------------------------------------------------

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

wxFrame* frame = nullptr;
wxPanel* panel = nullptr;
aqWBr wbr;

// A list control over the addresses of the generated file, built the way
// the program builds it (it loads the file).
std::unique_ptr<aqList> makeList(int rows)
{
    aqF->file->setFile(wxString::FromUTF8(addressPath(rows)));
    aqF->file->setNextNumber(1);
    // as start-up does: the file into the model, then the list over it
    aqF->file->readCSVFile(nullptr);
    auto list = std::make_unique<aqList>(panel, &wbr, *aqF->file, wxID_ANY);
    list->SetSize(0, 0, 1000, 600);
    return list;
}

bool needDisplay(benchmark::State& state)
{
    if (frame)
        return true;
    state.SkipWithError("no display");
    return false;
}

// Load: from constructing the list to all rows present.
void BM_Load_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    addressPath(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        auto list = makeList(static_cast<int>(state.range(0)));
        if (list->GetItemCount() != state.range(0))
            state.SkipWithError("wrong row count");
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    reportPeak(state);
}

// "finde": one column searched, matches selected and checked, the first
// scrolled to the top.
void BM_Find_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    int first = 0;
    for (auto _ : state)
    {
        wxString pattern = "B*n";
        first = list->findSome(pattern, COL_ORT);
        state.PauseTiming();
        list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        state.ResumeTiming();
    }
    state.counters["matches"] = static_cast<double>(aqF->file->model().find(COL_ORT, "B*n").size());
    benchmark::DoNotOptimize(first);
    reportPeak(state);
}

// One keystroke in the search field: the list narrowed to the matches of
// a new word and redrawn (the index made before).
void BM_SearchWord_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    while (!list->prepareSearch())
    {
    }
    list->setQuery("x");
    size_t k = 0;
    for (auto _ : state)
    {
        list->setQuery(searchWords[k++ % 12]);
        wxYield();
    }
    reportPeak(state);
}

// A click on the header of "Name": the shown rows sorted in German
// collation and redrawn.
void BM_SortColumn_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        wxListEvent ev(wxEVT_LIST_COL_CLICK, list->GetId());
        ev.SetEventObject(list.get());
        ev.m_col = COL_NAME;
        list->GetEventHandler()->ProcessEvent(ev);
        wxYield();
    }
    reportPeak(state);
}

// "löschen" of 1,000 selected rows.
void BM_Delete1000_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    std::unique_ptr<aqList> list;
    for (auto _ : state)
    {
        state.PauseTiming();
        list = makeList(static_cast<int>(state.range(0)));
        for (size_t r : spread(aqF->file->model().size()))
            list->Select(static_cast<long>(r));
        state.ResumeTiming();
        list->delSelItem();
    }
    if (list && list->GetItemCount() != state.range(0) - 1000)
        state.SkipWithError("wrong row count");
    reportPeak(state);
}

// "ändern" of 1,000 selected rows.
void BM_Replace1000_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    for (size_t r : spread(aqF->file->model().size()))
        list->Select(static_cast<long>(r));
    const wxString texts[] = {"Hamburg", "Kiel"};
    int k = 0;
    for (auto _ : state)
    {
        wxString text = texts[k++ & 1];
        list->repSel(text, COL_ORT);
    }
    reportPeak(state);
}

// "füllen" of a column where about half the cells are empty.
void BM_Fill_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    std::vector<size_t> empty;
    for (size_t r = 0; r < aqF->file->model().size(); ++r)
        if (aqF->file->model().isEmpty(r, COL_FAX))
            empty.push_back(r);
    for (auto _ : state)
    {
        wxString text = "keins";
        list->fillList(text, COL_FAX);
        state.PauseTiming();
        aqF->file->model().replace(empty, COL_FAX, wxString());
        state.ResumeTiming();
    }
    reportPeak(state);
}

// Storing an address from the form under a free number, and taking the
// selected row for the form.
void BM_Store_GetLine_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    aqF->file->setNextNumber(aqF->file->model().highestNumber("ARN", 3) + 1);
    list->Select(static_cast<long>(aqF->file->model().size() / 2));
    for (auto _ : state)
    {
        wxString ref;
        getMaxRef(ref, true);
        aqExData data;
        data.refNr = ref;
        data.line = aqFieldLine(newPerson(ref));
        data.line = ref + "\t\t" + data.line;
        benchmark::DoNotOptimize(list->insMitTest(data));
        benchmark::DoNotOptimize(list->getLine());
    }
    reportPeak(state);
}

// The same while the search field narrows the list to "muenchen": the
// stored address (in München) folded for the search and the list narrowed
// again.
void BM_StoreSearched_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    auto list = makeList(static_cast<int>(state.range(0)));
    aqF->file->setNextNumber(aqF->file->model().highestNumber("ARN", 3) + 1);
    list->setQuery("muenchen");
    for (auto _ : state)
    {
        wxString ref;
        getMaxRef(ref, true);
        aqExData data;
        data.refNr = ref;
        data.line = ref + "\t\t" + aqFieldLine(newPerson(ref));
        benchmark::DoNotOptimize(list->insMitTest(data));
    }
    reportPeak(state);
}

// The question before a new address is stored: the first one makes the
// table of the duplicate keys (one pass over the rows)...
void BM_DupAskFirst(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    const aqAddress probe = newPerson("ARN0000000001");
    size_t found = 0;
    for (auto _ : state)
    {
        aqDupIndex index(*model);
        found += index.find(probe) != aqAdrModel::npos;
    }
    benchmark::DoNotOptimize(found);
    reportPeak(state);
}

// ...every later one is a few lookups, here each after a store of a new
// address that the table follows; every other probe is an address of the
// list again ("found": the share of those found).
void BM_DupAskStore(benchmark::State& state)
{
    aqAdrModel* model = loaded(state);
    aqDupIndex index(*model);
    aqRefNrState ref;
    ref.maxRow = model->highestNumber("ARN", 3) + 1;
    index.find(newPerson("ARN0000000001"));
    size_t asked = 0;
    size_t found = 0;
    size_t k = 0;
    for (auto _ : state)
    {
        aqAddress a = newPerson(aqRefNrText(ref.prefix, ref.prefixLen, ref.maxRow));
        if (++k % 2)
            benchmark::DoNotOptimize(index.find(a));
        else
        {
            ++asked;
            found += index.find(model->address((k * 7919) % model->size())) != aqAdrModel::npos;
        }
        model->store(aqAdrModel::npos, std::move(a), false, ref);
        ++ref.maxRow;
    }
    // every address of the list that names a person, a mail or a number
    state.counters["found"] = asked ? static_cast<double>(found) / static_cast<double>(asked) : 0.0;
    reportPeak(state);
}

// An import of 200 rows of a foreign file through a column mapping.
void BM_Import200_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    const std::string foreign = folder + "/fremd.csv";
    {
        std::string text = "Name;Vorname;Ort;Telefon\r\n";
        for (int i = 0; i < 250; ++i)
            text += "M\xC3\xBCller" + std::to_string(i) + ";Anna;K\xC3\xB6ln;0221 " +
                    std::to_string(100000 + i) + "\r\n";
        std::ofstream(foreign, std::ios::binary) << text;
    }
    std::vector<short> map(32, 0);
    for (int j = 0; j < 19; ++j)
    {
        const int col = j + 1;
        const int src = col == COL_NAME ? 1 : col == COL_VORNAME ? 2 : col == COL_ORT ? 3
                        : col == COL_TELEFON ? 4 : 0;
        map[static_cast<size_t>(j)] = static_cast<short>(100 * (j + 2) + src);
    }
    std::unique_ptr<aqList> list;
    int added = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        list = makeList(static_cast<int>(state.range(0)));
        aqF->file->setNextNumber(aqF->file->model().highestNumber("ARN", 3) + 1);
        state.ResumeTiming();
        wxString p = wxString::FromUTF8(foreign);
        added = list->importList(map.data(), p, false);
    }
    if (added != 200)
        state.SkipWithError("not 200 rows imported");
    reportPeak(state);
}

// A vCard import of 10,000 new cards into the list as the menu command
// does it, without its closing message: the cards read, those already in
// the list left out (looked up in the model, no copy of the list), the rest
// appended under new numbers as one change.
void BM_VCardImport10000_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    std::vector<aqAddress> fresh(10000);
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        aqAddress& a = fresh[i];
        a[COL_TYP] = "Privat";
        a[COL_VORNAME] = "Karla";
        a[COL_NAME] = wxString::Format(L"Kartenm\u00fcller %zu", i);
        a[COL_STRASSE] = L"Lindenstra\u00dfe 3";
        a[COL_PLZ] = "50667";
        a[COL_ORT] = L"K\u00f6ln";
        a[COL_EMAIL] = wxString::Format("karla%zu@example.org", i);
        a[COL_TELEFON] = "0221 123456";
    }
    const std::string cards = aqVCardWrite(fresh);
    std::unique_ptr<aqList> list;
    int added = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        list = makeList(static_cast<int>(state.range(0)));
        aqF->file->setNextNumber(aqF->file->numberAfterHighestInModel());
        state.ResumeTiming();
        aqVCardResult read = aqVCardRead(cards.data(), cards.size());
        aqVCardDropKnown(list->model(), read.addresses);
        added = list->appendNew(read.addresses);
    }
    if (added != 10000)
        state.SkipWithError("not 10,000 cards imported");
    reportPeak(state);
}

// Printing all addresses as PDF, from the layout to the finished file, with
// the progress window the program shows: labels 3 × 8 on A4, or the address
// list with five columns.
void printPdf(benchmark::State& state, int kind)
{
    if (!needDisplay(state))
        return;
    const aqAdrModel* model = loaded(state);
    std::vector<aqAddress> addresses;
    addresses.reserve(model->size());
    for (size_t r = 0; r < model->size(); ++r)
        addresses.push_back(model->address(r));
    aqPrOptions o;
    o.kind = kind;
    o.columns = {COL_FIRMA, COL_NAME, COL_STRASSE, COL_PLZ, COL_ORT};
    o.title = "adressen.csv";
    o.date = "16.12.2026";
    const wxString path = wxString::FromUTF8(folder + "/druck.pdf");
    int pages = 0;
    for (auto _ : state)
    {
        aqPrJob job(o, addresses);
        pages = job.pages();
        if (aqPrWritePdf(frame, job, path) != aqPrJob::PDF_OK)
            state.SkipWithError("PDF not written");
    }
    state.counters["pages"] = pages;
    reportPeak(state);
}

void BM_PdfLabels_List(benchmark::State& state)
{
    printPdf(state, PR_LABELS);
}

void BM_PdfList_List(benchmark::State& state)
{
    printPdf(state, PR_LIST);
}

// A letter of one page to every address as one PDF (form B, the fields
// of the address in the text), with the progress window the program shows.
void BM_PdfLetters_List(benchmark::State& state)
{
    if (!needDisplay(state))
        return;
    const aqAdrModel* model = loaded(state);
    std::vector<aqAddress> addresses;
    addresses.reserve(model->size());
    for (size_t r = 0; r < model->size(); ++r)
        addresses.push_back(model->address(r));
    aqPrOptions o;
    o.kind = PR_LETTERS;
    o.letter.senderName = "Laden am Markt";
    o.letter.senderLines = "Markt 1\n53111 Bonn\nTelefon 0228 123456";
    o.letter.returnLine = "Laden am Markt, Markt 1, 53111 Bonn";
    o.letter.date = "Bonn, 18. Dezember 2026";
    o.letter.subject = L"Frohe Weihnachten, \u00abVorname\u00bb \u00abName\u00bb";
    for (int i = 0; i < 4; ++i)
        o.letter.body += L"wir danken Ihnen f\u00fcr Ihre Treue in diesem Jahr und w\u00fcnschen "
                         L"Ihnen in \u00abOrt\u00bb ein frohes Fest und ein gutes neues Jahr. "
                         L"Wie jedes Jahr laden wir Sie zu unserem Neujahrsempfang ein.\n\n";
    o.letter.closing = L"Mit freundlichen Gr\u00fc\u00dfen";
    o.letter.signature = "Eva Markt";
    const wxString path = wxString::FromUTF8(folder + "/briefe.pdf");
    int pages = 0;
    for (auto _ : state)
    {
        aqPrJob job(o, addresses);
        if (aqPrWritePdf(frame, job, path) != aqPrJob::PDF_OK)
            state.SkipWithError("PDF not written");
        pages = job.pages();
    }
    if (static_cast<size_t>(pages) != addresses.size())
        state.SkipWithError("not one page a letter");
    state.counters["pages"] = pages;
    reportPeak(state);
}

#define RZ_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Floor)->RZ_SIZES;
BENCHMARK(BM_Split)->RZ_SIZES;
BENCHMARK(BM_Load)->RZ_SIZES;
BENCHMARK(BM_LoadAlone)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPlain)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadUnclosed)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save)->RZ_SIZES;
BENCHMARK(BM_SortSave)->RZ_SIZES->Iterations(10);
BENCHMARK(BM_RecoverWrite)->RZ_SIZES->Iterations(10);
BENCHMARK(BM_Find)->RZ_SIZES;
BENCHMARK(BM_Fill)->RZ_SIZES->Iterations(20);
BENCHMARK(BM_Replace1000)->RZ_SIZES;
BENCHMARK(BM_Delete1000)->RZ_SIZES->Iterations(20);
BENCHMARK(BM_StoreNew)->RZ_SIZES->Iterations(1000);
BENCHMARK(BM_StoreOverwrite)->RZ_SIZES;
BENCHMARK(BM_GetLine)->RZ_SIZES;
BENCHMARK(BM_Sort)->RZ_SIZES->Iterations(10);
BENCHMARK(BM_Load_List)->RZ_SIZES->Iterations(5);
BENCHMARK(BM_Find_List)->RZ_SIZES;
BENCHMARK(BM_Fill_List)->RZ_SIZES->Iterations(20);
BENCHMARK(BM_Replace1000_List)->RZ_SIZES;
BENCHMARK(BM_Delete1000_List)->RZ_SIZES->Iterations(5);
BENCHMARK(BM_Store_GetLine_List)->RZ_SIZES->Iterations(1000);
BENCHMARK(BM_Import200_List)->RZ_SIZES->Iterations(5);
BENCHMARK(BM_VCardImport10000_List)->RZ_SIZES->Iterations(3);
BENCHMARK(BM_PdfLabels_List)->RZ_SIZES->Iterations(1);
BENCHMARK(BM_PdfList_List)->RZ_SIZES->Iterations(1);
BENCHMARK(BM_PdfLetters_List)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#define RZ_SEARCH_SIZES Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_SearchFirst)->RZ_SEARCH_SIZES->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SearchWord)->RZ_SEARCH_SIZES->Iterations(24);
BENCHMARK(BM_SearchTyping)->RZ_SEARCH_SIZES->Iterations(32);
BENCHMARK(BM_SearchWord_List)->RZ_SEARCH_SIZES->Iterations(12);
BENCHMARK(BM_SortColumn_List)->RZ_SEARCH_SIZES->Iterations(4);
BENCHMARK(BM_StoreSearched_List)->RZ_SEARCH_SIZES->Iterations(200);
BENCHMARK(BM_DupAskFirst)->RZ_SEARCH_SIZES->Iterations(3);
BENCHMARK(BM_DupAskStore)->RZ_SEARCH_SIZES->Iterations(2000);
BENCHMARK(BM_Duplicates)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    // bench_file --write-addresses N PATH: the generated file of N addresses,
    // for timing the start of the whole program (scripts/bench_start.sh).
    if (argc == 4 && std::string(argv[1]) == "--write-addresses")
    {
        std::ofstream(argv[3], std::ios::binary) << addressFile(std::atoi(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    // Today's list control needs the toolkit and a display; everything else
    // runs on wxBase alone.
    const bool gui = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (gui)
    {
        wxApp::SetInstance(new BenchApp);
        if (!wxEntryStart(argc, argv))
        {
            std::fprintf(stderr, "cannot initialise the toolkit\n");
            return 2;
        }
        wxTheApp->CallOnInit();
    }
    else if (!wxInitialize())
    {
        std::fprintf(stderr, "cannot initialise wxBase\n");
        return 2;
    }

    char templ[] = "/tmp/rzbench-XXXXXX";
    folder = mkdtemp(templ);
    obaqFu.fields = stLiob;
    obaqFu.file = new aqFile();
    aqF = &obaqFu;
    if (gui)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench");
        panel = new wxPanel(frame);
        frame->SetClientSize(1000, 600);
        frame->Show();
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (frame)
        frame->Destroy();
    delete obaqFu.file;
    std::system(("rm -rf '" + folder + "'").c_str());
    if (gui)
        wxEntryCleanup();
    else
        wxUninitialize();
    return 0;
}
