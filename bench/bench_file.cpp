// The address file and the addresses at 1,000, 10,000 and 100,000 rows of
// generated German addresses (some quoted fields, some notes of several
// lines):
//   - the floor: read the file, decode it and split it into one string per
//     cell, which every other load is compared to;
//   - loading into the address model, from the decoded text as the reader
//     does today and, as a preview, straight from the UTF-8 bytes; and
//     today's load into (and save from) a report list control, which needs
//     a display;
//   - the list's row operations on the model: search one column, fill,
//     replace and delete 1,000 selected rows, store one address with the
//     duplicate check, take one row for the form, sort.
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
#include <unistd.h>

#include <wx/app.h>
#include <wx/convauto.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "data/aqAdrModel.h"
#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "data/aqRecover.h"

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

// One field as the program writes it: quoted when it holds the separator,
// a quote or a line break, with inner quotes doubled; then the separator.
void putField(std::string& out, const std::string& text)
{
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        out += text;
    else
    {
        out += '"';
        for (char c : text)
        {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += ';';
}

// The address file of `rows` addresses as the program writes it: UTF-8,
// ';', CR LF, the header line first. Numbers ascend with gaps; about one
// row in a hundred stands elsewhere, as after merging two files.
std::string addressFile(int rows)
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
            putField(text, c);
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

// Reads the file into the model the way the reader will: one decode of the
// whole text, records and fields found in place, a string of its own only
// for a quoted field, one append per row.
void loadModel(aqAdrModel& model, const std::string& path)
{
    const wxString text = decode(readBytes(path));
    const wchar_t* s = text.wc_str();
    const size_t len = text.length();
    const wchar_t* cells[COL_COUNT];
    size_t lengths[COL_COUNT];
    wxString unquoted[COL_COUNT];
    size_t pos = 0;
    int records = 0;
    while (pos < len)
    {
        size_t recEnd;
        const size_t next = aqCsvNextRecord(s, pos, len, L';', recEnd);
        if (++records > 1 && recEnd - pos > 9)
        {
            size_t start = pos;
            size_t count = 0;
            for (; count < COL_COUNT && start < recEnd; ++count)
            {
                bool quoted;
                const size_t end = aqCsvFieldEnd(s, start, recEnd, L';', quoted);
                if (quoted)
                {
                    unquoted[count] = aqCsvFieldText(s + start, end - start, true);
                    cells[count] = unquoted[count].wc_str();
                    lengths[count] = unquoted[count].length();
                }
                else
                {
                    cells[count] = s + start;
                    lengths[count] = end - start;
                }
                start = end + 1;
            }
            model.appendRow(cells, lengths, count, 3);
        }
        pos = next;
    }
}

// The floor: read, decode, split into one string per cell.
void BM_Floor(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    std::vector<wxString> fields;
    for (auto _ : state)
    {
        const wxString text = decode(readBytes(path));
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
        benchmark::DoNotOptimize(records);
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
        benchmark::DoNotOptimize(records);
    }
    reportPeak(state);
}

void BM_Load_Model(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        aqAdrModel model;
        loadModel(model, path);
        benchmark::DoNotOptimize(model.size());
        if (model.size() != static_cast<size_t>(state.range(0)))
            state.SkipWithError("wrong row count");
    }
    reportPeak(state);
}

// ----------------------------------------------------------------------------
// reading UTF-8 without decoding it: a preview
// ----------------------------------------------------------------------------

// The record and field rules of data/aqCsv.cpp on any code unit, so that
// they split UTF-8 bytes in place: they look only at the separator, the
// quote and the line breaks, which are single bytes in UTF-8 and never part
// of another character. A copy for measuring only; the reader would take
// the rules from aqCsv itself.
namespace anyUnit
{
template <class U>
inline bool isBreak(U c)
{
    return c == U('\r') || c == U('\n');
}

template <class U>
bool properClose(const U* s, size_t from, size_t len, U sep, size_t& close)
{
    for (size_t j = from; j < len; ++j)
    {
        if (s[j] != U('"'))
            continue;
        if (j + 1 < len && s[j + 1] == U('"'))
        {
            ++j;
            continue;
        }
        close = j;
        return j + 1 >= len || s[j + 1] == sep || isBreak(s[j + 1]);
    }
    return false;
}

template <class U>
inline size_t afterBreak(const U* s, size_t i, size_t len)
{
    if (s[i] == U('\r') && i + 1 < len && s[i + 1] == U('\n'))
        return i + 2;
    return i + 1;
}

template <class U>
size_t fieldEnd(const U* s, size_t start, size_t end, U sep, bool& quoted)
{
    quoted = false;
    if (start >= end)
        return start;
    size_t pos = start;
    size_t sp = start;
    bool spKnown = false;
    for (;;)
    {
        if (!spKnown || sp < pos)
        {
            sp = pos;
            while (sp < end && s[sp] != sep)
                ++sp;
            spKnown = true;
        }
        if (sp >= end)
            return end;
        if (sp == pos)
            return sp;
        if (s[pos] != U('"'))
            return sp;
        size_t cl = pos + 1;
        while (cl < end && s[cl] != U('"'))
            ++cl;
        quoted = true;
        if (cl >= end)
            return sp;
        pos = cl + 1;
        if (pos >= end)
            return pos;
    }
}

template <class U>
size_t nextRecord(const U* s, size_t pos, size_t len, U sep, size_t& recEnd)
{
    size_t i = pos;
    size_t lineEnd = 0;
    bool lineKnown = false;
    for (;;)
    {
        if (i < len && s[i] == U('"'))
        {
            size_t close;
            if (properClose(s, i + 1, len, sep, close))
            {
                i = close + 1;
                if (i >= len)
                {
                    recEnd = len;
                    return len;
                }
                if (s[i] == sep)
                {
                    ++i;
                    continue;
                }
                recEnd = i;
                return afterBreak(s, i, len);
            }
        }
        if (!lineKnown || i > lineEnd)
        {
            lineEnd = i;
            while (lineEnd < len && !isBreak(s[lineEnd]))
                ++lineEnd;
            lineKnown = true;
        }
        bool quoted;
        const size_t e = fieldEnd(s, i, lineEnd, sep, quoted);
        if (e < lineEnd)
        {
            i = e + 1;
            continue;
        }
        recEnd = lineEnd;
        return lineEnd >= len ? len : afterBreak(s, lineEnd, len);
    }
}

// The text of a quoted raw field into `out` (aqCsvFieldText's rule).
template <class U>
void fieldText(const U* s, size_t len, std::basic_string<U>& out)
{
    out.clear();
    if (len <= 2 || s[len - 1] != U('"'))
    {
        out.assign(s, len);
        return;
    }
    bool doubledOnly = true;
    size_t inner = 0;
    for (size_t i = 1; i + 1 < len; ++i)
    {
        if (s[i] != U('"'))
            continue;
        if (i + 2 < len && s[i + 1] == U('"'))
        {
            ++i;
            ++inner;
            continue;
        }
        doubledOnly = false;
        break;
    }
    if (!doubledOnly || inner == 0)
    {
        out.assign(s + 1, len - 2);
        return;
    }
    for (size_t i = 1; i + 1 < len; ++i)
    {
        out += s[i];
        if (s[i] == U('"'))
            ++i;
    }
}
} // namespace anyUnit

// Whether `s` is strict UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF), the test that picks UTF-8 over ISO-8859-1.
bool validUtf8(const char* p, size_t n)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    while (i < n)
    {
        // eight ASCII bytes at a time
        while (i + 8 <= n)
        {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char b = s[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        size_t more;
        std::uint32_t c;
        if (b >= 0xC2 && b <= 0xDF)
            more = 1, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            more = 2, c = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            more = 3, c = b & 0x07;
        else
            return false;
        if (i + more >= n)
            return false;
        for (size_t j = 1; j <= more; ++j)
        {
            if ((s[i + j] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + j] & 0x3F);
        }
        if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

// Reads a UTF-8 file into the model with no decoding: the bytes are checked
// once, split in place, and each row is copied once. False when the file is
// no UTF-8 (then the reader decodes it as today).
bool loadModelUtf8(aqAdrModel& model, const std::string& path)
{
    std::string bytes = readBytes(path);
    size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (!validUtf8(bytes.data() + pos, bytes.size() - pos))
        return false;
    const char* s = bytes.data();
    const size_t len = bytes.size();
    std::string_view cells[COL_COUNT];
    std::string unquoted[COL_COUNT];
    int records = 0;
    while (pos < len)
    {
        size_t recEnd;
        const size_t next = anyUnit::nextRecord(s, pos, len, ';', recEnd);
        if (++records > 1 && recEnd - pos > 9)
        {
            size_t start = pos;
            size_t count = 0;
            for (; count < COL_COUNT && start < recEnd; ++count)
            {
                bool quoted;
                const size_t end = anyUnit::fieldEnd(s, start, recEnd, ';', quoted);
                if (quoted)
                {
                    anyUnit::fieldText(s + start, end - start, unquoted[count]);
                    cells[count] = unquoted[count];
                }
                else
                    cells[count] = std::string_view(s + start, end - start);
                start = end + 1;
            }
            model.appendRowUtf8(cells, count, 3);
        }
        pos = next;
    }
    return true;
}

void BM_Load_ModelUtf8(benchmark::State& state)
{
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        aqAdrModel model;
        if (!loadModelUtf8(model, path))
            state.SkipWithError("not UTF-8");
        if (model.size() != static_cast<size_t>(state.range(0)))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(model.size());
    }
    reportPeak(state);
}

// ----------------------------------------------------------------------------
// today's list control (needs a display)
// ----------------------------------------------------------------------------

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

wxListView* list = nullptr;

void BM_Load_ListCtrl(benchmark::State& state)
{
    if (!list)
    {
        state.SkipWithError("no display");
        return;
    }
    wxString path = wxString::FromUTF8(addressPath(static_cast<int>(state.range(0))));
    for (auto _ : state)
    {
        list->Freeze();
        benchmark::DoNotOptimize(aqCoFi->readCSVFile(&path));
        list->Thaw();
    }
    reportPeak(state);
}

void BM_Save_ListCtrl(benchmark::State& state)
{
    if (!list)
    {
        state.SkipWithError("no display");
        return;
    }
    wxString path = wxString::FromUTF8(addressPath(static_cast<int>(state.range(0))));
    aqCoFi->readCSVFile(&path);
    wxString out = wxString::FromUTF8(folder + "/saved.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(aqCoFi->saveCSVFile(&out));
    reportPeak(state);
}

// One recovery copy as the idle-time write makes it: the list as bytes, then
// the safe replace of the hidden copy (no backup). It holds up the program
// for this long every two seconds while changes come in.
void BM_RecoverWrite(benchmark::State& state)
{
    if (!list)
    {
        state.SkipWithError("no display");
        return;
    }
    wxString path = wxString::FromUTF8(addressPath(static_cast<int>(state.range(0))));
    aqCoFi->readCSVFile(&path);
    const wxString file = wxString::FromUTF8(folder + "/saved.csv");
    for (auto _ : state)
    {
        std::string bytes;
        aqCoFi->csvBytes(bytes, L';');
        benchmark::DoNotOptimize(aqRecoverWrite(file, bytes));
    }
    reportPeak(state);
}

// ----------------------------------------------------------------------------
// row operations on the model
// ----------------------------------------------------------------------------

std::unique_ptr<aqAdrModel> loaded(benchmark::State& state)
{
    auto model = std::make_unique<aqAdrModel>();
    const std::string& path = addressPath(static_cast<int>(state.range(0)));
    if (!loadModelUtf8(*model, path))
        loadModel(*model, path);
    return model;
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

void BM_Find(benchmark::State& state)
{
    auto model = loaded(state);
    size_t matches = 0;
    for (auto _ : state)
        matches = model->find(COL_ORT, "B*n").size();
    state.counters["matches"] = static_cast<double>(matches);
    reportPeak(state);
}

void BM_Fill(benchmark::State& state)
{
    auto model = loaded(state);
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
    auto model = loaded(state);
    const std::vector<size_t> selected = spread(model->size());
    const wxString texts[] = {"Hamburg", "Kiel"};
    int k = 0;
    for (auto _ : state)
        model->replace(selected, COL_ORT, texts[k++ & 1]);
    reportPeak(state);
}

void BM_Delete1000(benchmark::State& state)
{
    auto model = loaded(state);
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
    auto model = loaded(state);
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
    auto model = loaded(state);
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
    auto model = loaded(state);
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
        auto model = std::make_unique<aqAdrModel>();
        loadModelUtf8(*model, path);
        state.ResumeTiming();
        model->sortByNumber();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    reportPeak(state);
}

#define RZ_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Floor)->RZ_SIZES;
BENCHMARK(BM_Split)->RZ_SIZES;
BENCHMARK(BM_Load_Model)->RZ_SIZES;
BENCHMARK(BM_Load_ModelUtf8)->RZ_SIZES;
BENCHMARK(BM_Load_ListCtrl)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save_ListCtrl)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecoverWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find)->RZ_SIZES;
BENCHMARK(BM_Fill)->RZ_SIZES->Iterations(20);
BENCHMARK(BM_Replace1000)->RZ_SIZES;
BENCHMARK(BM_Delete1000)->RZ_SIZES->Iterations(20);
BENCHMARK(BM_StoreNew)->RZ_SIZES->Iterations(1000);
BENCHMARK(BM_StoreOverwrite)->RZ_SIZES;
BENCHMARK(BM_GetLine)->RZ_SIZES;
BENCHMARK(BM_Sort)->RZ_SIZES->Iterations(10);
} // namespace

int main(int argc, char** argv)
{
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
    aqCoFi = new aqFile(nullptr);
    obaqFu.fields = stLiob;
    obaqFu.file = aqCoFi;
    aqF = &obaqFu;
    wxFrame* frame = nullptr;
    if (gui)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench");
        list = new wxListView(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        for (int c = 0; c < COL_COUNT; ++c)
            list->InsertColumn(c, wxString::Format("c%d", c));
        aqCoFi->list = list;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (frame)
        frame->Destroy();
    aqCoFi->list = nullptr;
    delete aqCoFi;
    std::system(("rm -rf '" + folder + "'").c_str());
    if (gui)
        wxEntryCleanup();
    else
        wxUninitialize();
    return 0;
}
