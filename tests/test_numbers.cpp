// Reference numbers with no window: the rules by which the address file
// object hands them out (a number typed above the next one, a prefix of
// another length, a new prefix after the numbers of one ran out, a start
// after such a run), and a seeded random sequence of every command that
// gives, keeps or drops numbers, checked after every step.
//
// RZ_NUMBERS_SEEDS=<count> and RZ_NUMBERS_FIRST=<seed> run other seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"
#include "data/aqRefNr.h"
#include "data/aqUndo.h"

namespace
{
const char kHead[] = "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;"
                     "Land;E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst\r\n";

std::string line(const std::string& ref, const std::string& name)
{
    return ref + ";;;;;;;" + name + std::string(12, ';') + "\r\n";
}

aqAddress person(const wxString& ref, const wxString& name)
{
    aqAddress a;
    a[COL_REF] = ref;
    a[COL_NAME] = name;
    return a;
}

// A folder of its own, removed with what it holds.
class TempDir
{
public:
    // In memory where there is such a folder: the random sequence saves
    // often, and a disk makes each save wait for it.
    TempDir()
    {
        char shm[] = "/dev/shm/rz-numbers-XXXXXX";
        char tmp[] = "/tmp/rz-numbers-XXXXXX";
        const char* made = mkdtemp(shm);
        if (!made)
            made = mkdtemp(tmp);
        path = made ? made : "";
    }
    ~TempDir()
    {
        if (!path.empty())
            wxFileName::Rmdir(path, wxPATH_RMDIR_RECURSIVE);
    }
    wxString file(const wxString& name) const { return path + "/" + name; }
    wxString path;
};

void removeFile(const wxString& path)
{
    if (wxFileExists(path))
        wxRemoveFile(path);
}

void writeBytes(const wxString& path, const std::string& bytes)
{
    std::ofstream(path.utf8_string(), std::ios::binary) << bytes;
}

// What the list does when the form's address is stored ("speichern"):
// `shown` is the row "zeige" put into the form (npos: none); `answer` to
// the question whether to overwrite: 'o' overwrite, 'n' a new number, 'c'
// Abbruch. Returns the position of the row written, or npos.
size_t storeFromForm(aqFile& f, aqAddress a, size_t shown, char answer)
{
    aqAdrModel& m = f.model();
    const aqRefNum n = f.refKey(a[COL_REF]);
    bool newNumber = false;
    if (n > 0)
    {
        size_t at = shown < m.size() && m.text(shown, COL_REF) == a[COL_REF] ? shown : f.holderOf(a[COL_REF]);
        if (at != aqAdrModel::npos)
        {
            if (answer == 'c')
                return aqAdrModel::npos;
            if (answer == 'o')
                return m.store(at, a, false, f.refState());
            newNumber = true;
        }
    }
    wxString next;
    if (!f.takeNumber(next))
        return aqAdrModel::npos;
    if (newNumber || n == 0)
        a[COL_REF] = next;
    else
        f.keepNumber(a[COL_REF]);
    return m.store(aqAdrModel::npos, a, false, f.refState());
}

// An import (CSV or vCard): every address under the next number, one change.
void importAll(aqFile& f, std::vector<aqAddress> cards)
{
    aqAdrModel::Batch batch(f.model(), aqChange::Import);
    for (aqAddress& card : cards)
    {
        if (!f.takeNumber(card[COL_REF]))
            break;
        f.model().store(aqAdrModel::npos, card, false, f.refState());
    }
}

// A merge as the duplicate finder offers it: the lowest number first, rows
// without a number last; a group without a number takes the next one.
void merge(aqFile& f, std::vector<size_t> rows)
{
    aqAdrModel& m = f.model();
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        const aqRefNum na = m.number(a), nb = m.number(b);
        if ((na > 0) != (nb > 0))
            return na > 0;
        return na < nb;
    });
    aqAddress kept = m.address(rows[0]);
    for (size_t i = 1; i < rows.size(); ++i)
        kept[COL_SONST] += m.text(rows[i], COL_NAME);
    if (f.refKey(kept[COL_REF]) <= 0 && !f.takeNumber(kept[COL_REF]))
        return;
    aqAdrModel::Batch batch(m, aqChange::Merge);
    m.store(rows[0], kept, false, f.refState());
    m.remove(std::vector<size_t>(rows.begin() + 1, rows.end()));
}

// ---------------------------------------------------------------------------
// the rules, one fault each
// ---------------------------------------------------------------------------

// A number typed into the form above the next number is stored, and the
// next number moves past it: no import hands it out again.
TEST(Numbers, ANumberTypedAboveTheNextIsNeverHandedOutAgain)
{
    aqFile f;
    f.setNextNumber(6);
    ASSERT_EQ(storeFromForm(f, person("ARN0000000008", "Getippt"), aqAdrModel::npos, 'c'), 0u);
    EXPECT_EQ(f.model().text(0, COL_REF), "ARN0000000008");
    EXPECT_EQ(f.nextNumber(), 9);

    // an import of three cards after it
    importAll(f, {person("", "Eins"), person("", "Zwei"), person("", "Drei")});
    std::vector<wxString> refs;
    for (size_t row = 0; row < f.model().size(); ++row)
        refs.push_back(f.model().text(row, COL_REF));
    EXPECT_EQ(refs, (std::vector<wxString>{"ARN0000000008", "ARN0000000009", "ARN0000000010",
                                           "ARN0000000011"}));

    // A next number that an address holds (as an old settings file may
    // have it) is passed over.
    aqFile h;
    h.setNextNumber(3);
    for (const char* ref : {"ARN0000000003", "ARN0000000004", "ARN0000000006"})
        h.model().store(aqAdrModel::npos, person(ref, "da"), false, h.refState());
    EXPECT_EQ(h.nextNumber(), 5);
    wxString text;
    ASSERT_TRUE(h.takeNumber(text));
    EXPECT_EQ(text, "ARN0000000005");
    ASSERT_TRUE(h.takeNumber(text));
    EXPECT_EQ(text, "ARN0000000007");
}

// After a change to a prefix of another length every address keeps its
// number: it is found by it, stored over under it, and a merge keeps the
// lowest of them.
TEST(Numbers, APrefixOfAnotherLengthKeepsEveryNumber)
{
    for (const char* prefix : {"KD", "KDNX", "K"})
    {
        SCOPED_TRACE(prefix);
        aqFile f;
        const std::string bytes = std::string(kHead) + line("ARN0000000003", "Anna") +
                                  line("ARN0000000004", "Dora") + line("ARN0000000005", "Anna");
        f.setPrefix(prefix);
        ASSERT_TRUE(f.loadCSVUtf8(bytes.data(), bytes.size()).ok());   // a start with the new prefix
        f.numbersAtStart();
        aqAdrModel& m = f.model();
        EXPECT_EQ(m.number(1), 4);
        EXPECT_EQ(f.refKey("ARN0000000004"), 4);
        ASSERT_EQ(f.holderOf("ARN0000000004"), 1u);

        // "zeige" Dora, change Ort, "speichern": Dora is stored over.
        aqAddress dora = m.address(1);
        dora[COL_ORT] = "Bonn";
        EXPECT_EQ(storeFromForm(f, dora, 1, 'o'), 1u);
        EXPECT_EQ(m.size(), 3u);
        EXPECT_EQ(m.text(1, COL_REF), "ARN0000000004");
        EXPECT_EQ(m.text(1, COL_ORT), "Bonn");

        // the two Annas: the lowest number stays
        merge(f, {0, 2});
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m.text(0, COL_REF), "ARN0000000003");

        // numbers of the new prefix are its own
        wxString text;
        ASSERT_TRUE(f.takeNumber(text));
        EXPECT_EQ(text, aqRefNrText(prefix, static_cast<int>(std::strlen(prefix)), 1));
    }
}

// The next number belongs to a prefix: one whose numbers ran out leaves
// a new prefix its own, starting at 1, and a return to the first goes on
// where it stopped; a start after such a run finds the numbers the file
// leaves free.
TEST(Numbers, ANewPrefixStartsAtOneAfterTheNumbersRanOut)
{
    TempDir dir;
    const wxString path = dir.file("adr.csv");
    writeBytes(path, std::string(kHead) + line("ARN9999999999", "Letzte"));
    aqFile f;
    f.setFile(path);
    ASSERT_TRUE(f.readCSVFile(nullptr).ok());
    f.numbersAtStart();
    EXPECT_FALSE(f.numberLeft());
    wxString text;
    EXPECT_FALSE(f.takeNumber(text));

    f.setPrefix("KDN");
    EXPECT_EQ(f.nextNumber(), 1);
    EXPECT_EQ(f.refText(f.nextNumber()), "KDN0000000001");
    ASSERT_TRUE(f.takeNumber(text));
    EXPECT_EQ(text, "KDN0000000001");
    f.model().store(aqAdrModel::npos, person(text, "Neu"), false, f.refState());

    f.setPrefix("ARN");
    EXPECT_FALSE(f.numberLeft());
    f.setPrefix("KDN");
    EXPECT_EQ(f.nextNumber(), 2);

    // An earlier run stored 10,000,000,000 for "KDN": with no address of
    // it left, a start numbers from 1 again.
    aqFile g;
    g.setPrefix("KDN");
    g.setNextNumber(10000000000LL);
    g.setFile(path);
    ASSERT_TRUE(g.readCSVFile(nullptr).ok());
    g.numbersAtStart();
    EXPECT_EQ(g.nextNumber(), 1);
    // ... but not while the file holds the last one
    aqFile h;
    h.setNextNumber(10000000000LL);
    h.setFile(path);
    ASSERT_TRUE(h.readCSVFile(nullptr).ok());
    h.numbersAtStart();
    EXPECT_FALSE(h.numberLeft());
}

// ---------------------------------------------------------------------------
// the random sequence
// ---------------------------------------------------------------------------

// The prefixes a run switches between: the usual one, shorter and longer
// ones, and one that leaves a single digit (numbers run out at 9).
const wxString kPrefixes[] = {"ARN", "KD", "KDN", "ARNX", "ABCDEFGHIJKL"};
const int kPrefixCount = sizeof kPrefixes / sizeof kPrefixes[0];

struct Step
{
    int kind;
    unsigned a, b, c;
};

// One run of the program and the files it leaves, with what the checks
// remember: the number every address got when it was made (by a tag in
// its "Name"), and within one run and address file, every number handed
// out and the next number of every prefix.
class Machine
{
public:
    explicit Machine(const TempDir& dir) : dir(dir)
    {
        paths = {dir.file("a.csv"), dir.file("b.csv"), dir.file("c.csv")};
        copyPath = dir.file("recovery.csv");
        start(false);
    }

    std::string failure;
    std::string trace;

    void step(const Step& s);
    void check(const char* what);

private:
    aqFile& f() { return *file; }
    aqAdrModel& m() { return file->model(); }
    wxString tag() { return wxString::Format("t%d", ++tags); }
    void fail(const std::string& what)
    {
        if (failure.empty())
            failure = what;
    }
    void start(bool recover);
    void exitCleanly();
    void saveDue();
    void save();
    void chooseFile(size_t which);
    void noteHanded(size_t before);
    void checkTexts(const std::vector<wxString>& refs, const char* where);

    const TempDir& dir;
    std::vector<wxString> paths;
    wxString copyPath;
    std::unique_ptr<aqFile> file;
    std::unique_ptr<aqUndo> undo;
    // the settings a clean end of the run wrote
    wxString storedPrefix = "ARN";
    aqRefNum storedNext = 0;
    wxString storedPath;
    int tags = 0;
    int files = 0;
    std::map<wxString, wxString> numberOf;     // tag -> reference text
    std::set<wxString> handedOut;              // in this run and file
    std::map<wxString, aqRefNum> lastNext;     // prefix -> next, in this run and file
};

void Machine::start(bool recover)
{
    undo.reset();
    file = std::make_unique<aqFile>();
    handedOut.clear();
    lastNext.clear();
    file->setPrefix(storedPrefix);
    file->setNextNumber(storedNext != 0 ? storedNext : 1);
    file->setFile(storedPath.empty() ? paths[0] : storedPath);
    wxLogNull quiet;
    m().clear();
    if (wxFileExists(file->path()))
        file->readCSVFile(nullptr);
    file->numbersAtStart();
    undo = std::make_unique<aqUndo>(m());
    if (wxFileExists(copyPath))
    {
        if (recover && file->readCSVFile(&copyPath, 0, aqChange::Recover).ok())
        {
            m().renumber(file->prefixLen());
            file->numberAfterHighest();
        }
        removeFile(copyPath);
    }
}

void Machine::save()
{
    wxLogNull quiet;
    m().sortByNumber();
    file->saveCSVFile(nullptr);
    removeFile(copyPath);
}

void Machine::saveDue()
{
    if (m().saveDueAtEnd() && !m().empty())
        save();
}

void Machine::exitCleanly()
{
    saveDue();
    storedNext = f().nextNumber();
    storedPrefix = f().prefix();
    storedPath = f().path();
}

void Machine::chooseFile(size_t which)
{
    const wxString path = paths[which % paths.size()];
    const bool same = path == f().path();
    saveDue();
    removeFile(copyPath);
    if (!same && !wxFileExists(path) && which % 2 == 0)
    {
        // a file another run wrote: numbers of several prefixes, some
        // addresses without one, some numbers past the next of this run
        std::string bytes = kHead;
        const int rows = static_cast<int>(which % 5) + 1;
        for (int i = 0; i < rows; ++i)
        {
            const wxString t = tag();
            wxString ref;
            if (i % 3 != 2)
                ref = aqRefNrText(kPrefixes[(which + i) % 2], static_cast<int>(kPrefixes[(which + i) % 2].length()),
                                  static_cast<aqRefNum>(which % 7 + i * 3 + 1));
            numberOf[t] = ref;
            bytes += line(ref.utf8_string(), t.utf8_string());
        }
        writeBytes(path, bytes);
    }
    {
        wxLogNull quiet;
        if (wxFileExists(path))
            f().readCSVFile(&path);
    }
    f().setFile(path);
    if (same)
        f().numberAtLeast(f().numberAfterHighestInModel());
    else
    {
        f().numbersForNewFile(f().numberAfterHighestInModel());
        handedOut.clear();
        lastNext.clear();
    }
}

// Notes the numbers the rows from `before` on were given.
void Machine::noteHanded(size_t before)
{
    for (size_t row = before; row < m().size(); ++row)
    {
        const wxString ref = m().text(row, COL_REF);
        if (!handedOut.insert(ref).second)
            fail("handed out twice in one run: " + ref.utf8_string());
    }
}

void Machine::step(const Step& s)
{
    const size_t n = m().size();
    const aqRefNum next = f().nextNumber();
    std::ostringstream say;
    switch (s.kind)
    {
    case 0:   // a new address under the number the form shows
    {
        say << "store new";
        if (!f().inUse())
            break;
        const wxString t = tag();
        const size_t before = m().size();
        const size_t at = storeFromForm(f(), person(f().refText(next), t), aqAdrModel::npos, "onc"[s.b % 3]);
        if (at != aqAdrModel::npos && m().size() > before)
        {
            numberOf[t] = m().text(at, COL_REF);
            noteHanded(before);
        }
        break;
    }
    case 1:   // a number typed into the form, of any prefix
    {
        const wxString& p = kPrefixes[s.a % kPrefixCount];
        const aqRefNum typed = static_cast<aqRefNum>(s.b % 12) + 1;
        const wxString ref = aqRefNrText(p, static_cast<int>(p.length()), typed);
        const char answer = "onc"[s.c % 3];
        say << "store typed " << ref.utf8_string() << " answer " << answer;
        if (!f().inUse())
            break;
        const wxString t = tag();
        const size_t before = m().size();
        const size_t at = storeFromForm(f(), person(ref, t), aqAdrModel::npos, answer);
        if (at == aqAdrModel::npos)
            break;
        numberOf[t] = m().text(at, COL_REF);
        if (m().size() > before && m().text(at, COL_REF) != ref)
            noteHanded(before);
        break;
    }
    case 2:   // "zeige" an address, change it, "speichern"
    {
        say << "store over row " << (n ? s.a % n : 0);
        if (!f().inUse() || n == 0)
            break;
        const size_t row = s.a % n;
        aqAddress a = m().address(row);
        a[COL_ORT] = wxString::Format("Ort%u", s.b);
        const bool hasNumber = f().refKey(a[COL_REF]) > 0;
        if (!hasNumber)
            a[COL_NAME] = tag();   // stored as a new address
        const size_t before = m().size();
        const size_t at = storeFromForm(f(), a, row, 'o');
        if (at != aqAdrModel::npos && !hasNumber)
        {
            numberOf[a[COL_NAME]] = m().text(at, COL_REF);
            noteHanded(before);
        }
        break;
    }
    case 3:   // löschen
    {
        std::vector<size_t> rows;
        for (unsigned k = 0; k < s.b % 3 + 1 && n > 0; ++k)
            rows.push_back((s.a + k * 7) % n);
        say << "delete " << rows.size();
        m().remove(rows);
        break;
    }
    case 4:   // an import of CSV lines or vCards
    {
        say << "import " << (s.a % 4 + 1) << (s.b % 2 ? " vCards" : " CSV lines");
        if (!f().inUse())
            break;
        std::vector<aqAddress> cards;
        for (unsigned k = 0; k < s.a % 4 + 1; ++k)
            cards.push_back(person("", tag()));
        const size_t before = m().size();
        importAll(f(), cards);
        for (size_t row = before; row < m().size(); ++row)
            numberOf[m().text(row, COL_NAME)] = m().text(row, COL_REF);
        noteHanded(before);
        break;
    }
    case 5:   // merge two or three addresses
    {
        say << "merge";
        if (!f().inUse() || n < 2)
            break;
        std::vector<size_t> rows{s.a % n};
        for (unsigned k = 1; k <= s.b % 2 + 1; ++k)
        {
            const size_t r = (s.a + k * (s.c % (n - 1) + 1)) % n;
            if (std::find(rows.begin(), rows.end(), r) == rows.end())
                rows.push_back(r);
        }
        if (rows.size() < 2)
            break;
        const size_t before = m().size();
        const std::set<aqRowId> ids = [&] {
            std::set<aqRowId> out;
            for (size_t r : rows)
                out.insert(m().id(r));
            return out;
        }();
        merge(f(), rows);
        // a group without a number got one
        if (m().size() < before)
            for (size_t row = 0; row < m().size(); ++row)
                if (ids.count(m().id(row)))
                {
                    const wxString t = m().text(row, COL_NAME);
                    if (numberOf[t].empty())
                    {
                        numberOf[t] = m().text(row, COL_REF);
                        if (!handedOut.insert(numberOf[t]).second)
                            fail("handed out twice in one run: " + numberOf[t].utf8_string());
                    }
                }
        break;
    }
    case 6:
        say << "undo";
        undo->undo(f().prefixLen());
        break;
    case 7:
        say << "redo";
        undo->redo(f().prefixLen());
        break;
    case 8:
        say << "choose file " << (s.a % paths.size());
        chooseFile(s.a);
        break;
    case 9:
    {
        const wxString& p = kPrefixes[s.a % kPrefixCount];
        say << "prefix " << p.utf8_string();
        f().setPrefix(p);
        break;
    }
    case 10:
        say << "speichern";
        if (f().inUse())
            save();
        break;
    case 11:
        say << "end and start";
        exitCleanly();
        start(false);
        break;
    case 12:
        say << (s.a % 2 ? "kill, start with the recovery copy" : "kill, start without it");
        start(s.a % 2 != 0);
        break;
    case 13:   // the idle writer of the recovery copy
        say << "recovery copy";
        if (m().isChanged())
            f().writeCSVCopy(copyPath);
        break;
    }
    trace += "  " + say.str() + "\n";
}

void Machine::checkTexts(const std::vector<wxString>& refs, const char* where)
{
    // Every number once: the same text, or the same number of the prefix
    // in use.
    std::set<wxString> texts;
    std::set<aqRefNum> ofPrefix;
    for (const wxString& ref : refs)
    {
        if (f().refKey(ref) <= 0)
            continue;
        if (!texts.insert(ref).second)
            fail(std::string("number twice in the ") + where + ": " + ref.utf8_string());
        if (ref.StartsWith(f().prefix()))
        {
            const aqRefNum v = f().refValue(ref);
            if (v > 0 && !ofPrefix.insert(v).second)
                fail(std::string("number twice in the ") + where + " under the prefix: " + ref.utf8_string());
        }
    }
}

void Machine::check(const char* what)
{
    // the list
    std::vector<wxString> refs;
    for (size_t row = 0; row < m().size(); ++row)
    {
        const wxString ref = m().text(row, COL_REF);
        refs.push_back(ref);
        const wxString t = m().text(row, COL_NAME);
        const auto it = numberOf.find(t);
        if (it == numberOf.end())
            fail("an address nobody made: " + t.utf8_string());
        else if (it->second != ref)
            fail("address " + t.utf8_string() + " was " + it->second.utf8_string() + ", now " +
                 ref.utf8_string());
    }
    checkTexts(refs, "list");

    // the files
    for (const wxString& path : paths)
    {
        if (!wxFileExists(path))
            continue;
        aqFile disk;
        disk.setPrefix(f().prefix());
        disk.setFile(path);
        wxLogNull quiet;
        disk.readCSVFile(nullptr);
        std::vector<wxString> onDisk;
        for (size_t row = 0; row < disk.model().size(); ++row)
            onDisk.push_back(disk.model().text(row, COL_REF));
        checkTexts(onDisk, "file");
    }

    // the next number
    if (!f().inUse())
        return;
    const aqRefNum next = f().nextNumber();
    const aqRefNum limit = aqRefNrLimit(f().prefixLen());
    if (next <= limit)
    {
        const wxString offered = f().refText(next);
        if (f().holderOf(offered) != aqAdrModel::npos)
            fail("the next number is in use: " + offered.utf8_string());
        if (handedOut.count(offered))
            fail("the next number was handed out before: " + offered.utf8_string());
    }
    const auto last = lastNext.find(f().prefix());
    if (last != lastNext.end() && next < last->second)
        fail("the next number went down from " + std::to_string(last->second) + " to " +
             std::to_string(next));
    lastNext[f().prefix()] = next;
    (void)what;
}

Step randomStep(std::mt19937& rng)
{
    // how often each command comes, by its kind
    static const int weights[] = {6, 4, 3, 3, 3, 2, 3, 2, 2, 2, 2, 1, 1, 3};
    std::discrete_distribution<int> kind(std::begin(weights), std::end(weights));
    Step s;
    s.kind = kind(rng);
    s.a = rng();
    s.b = rng();
    s.c = rng();
    return s;
}

// Runs `steps` in a fresh folder; returns the first failure ("" for none)
// and the steps run up to it.
std::string runSteps(const std::vector<Step>& steps, std::string* trace = nullptr)
{
    TempDir dir;
    Machine machine(dir);
    for (const Step& s : steps)
    {
        machine.step(s);
        machine.check("");
        if (!machine.failure.empty())
            break;
    }
    if (trace)
        *trace = machine.trace;
    return machine.failure;
}

// Drops steps while the run still fails, so that a failure prints short.
std::vector<Step> shorten(std::vector<Step> steps)
{
    for (bool dropped = true; dropped;)
    {
        dropped = false;
        for (size_t i = steps.size(); i-- > 0;)
        {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<long>(i));
            if (!runSteps(fewer).empty())
            {
                steps = std::move(fewer);
                dropped = true;
            }
        }
    }
    return steps;
}

unsigned envCount(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Short cases the sequence printed while the numbers were still handed out
// unchecked: a typed number handed out again (seed 3), after a change to
// a prefix of another length a merge that gave the kept address a new
// number, and an address read under one prefix length and not found by
// its number under another.
TEST(Numbers, CasesTheRandomSequenceFound)
{
    const std::vector<std::vector<Step>> cases = {
        {{1, 1728125800u, 1782846062u, 2374137441u}, {0, 1952525483u, 2339249697u, 3254147451u}},
        {{0, 0u, 0u, 0u}, {9, 1u, 0u, 0u}, {4, 0u, 0u, 0u}, {5, 0u, 0u, 0u}},
        // seed 1414: a file read under a prefix of 12 characters, then "KD"
        // and a number of the file typed again
        {{8, 960476428u, 2327568891u, 2193108134u},
         {9, 151053084u, 2121314093u, 2684843598u},
         {11, 1176857988u, 1501203073u, 2483763209u},
         {9, 1841651901u, 539045658u, 2745190836u},
         {1, 519497021u, 1137580175u, 2160264011u}},
    };
    for (const std::vector<Step>& steps : cases)
    {
        std::string trace;
        const std::string failure = runSteps(steps, &trace);
        EXPECT_EQ(failure, "") << trace;
    }
}

TEST(Numbers, RandomCommandsNeverGiveANumberTwice)
{
    const unsigned first = envCount("RZ_NUMBERS_FIRST", 1);
    const unsigned seeds = envCount("RZ_NUMBERS_SEEDS", 100);
    const int length = 60;
    for (unsigned seed = first; seed < first + seeds; ++seed)
    {
        std::mt19937 rng(seed);
        std::vector<Step> steps;
        for (int i = 0; i < length; ++i)
            steps.push_back(randomStep(rng));
        if (runSteps(steps).empty())
            continue;
        const std::vector<Step> shortest = shorten(steps);
        std::string trace;
        const std::string failure = runSteps(shortest, &trace);
        std::ostringstream steps_;
        for (const Step& s : shortest)
            steps_ << "{" << s.kind << ", " << s.a << "u, " << s.b << "u, " << s.c << "u},\n";
        ADD_FAILURE() << "seed " << seed << ": " << failure << "\nshortened to " << shortest.size()
                      << " steps:\n" << trace << "as a case:\n" << steps_.str();
        return;
    }
}

} // namespace
