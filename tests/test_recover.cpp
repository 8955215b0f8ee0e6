// Nothing stored is lost when the run ends some other way than "Beenden":
// the recovery copy beside the address file (written within two seconds of
// a change, removed by a save or an orderly end, offered back at start-up),
// and SIGTERM, SIGHUP, SIGINT and the end-of-session events ending the run
// as "Beenden" does. The real main window, real files, real signals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/aqApp.h"
#include "app/aqEnd.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqRecover.h"
#include "support/rzExpect.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "ui/editor/aqAEWin.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqDial.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"
#include "ui/list/aqRecov.h"

namespace
{
const char* const kFields =
    "Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;E-Mail;Telefon;Fax;"
    "Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;";

// An address file in dialect `sep` with the given lines after the header;
// each line is written with ';' and turned into the dialect.
std::string addressFile(const std::vector<std::string>& rows, char sep = ';')
{
    std::string out = std::string("Ref.Nr.;M.;") + kFields + "\r\n";
    for (const std::string& r : rows)
        out += r + "\r\n";
    if (sep != ';')
        for (char& c : out)
            if (c == ';')
                c = sep;
    return out;
}

const std::vector<std::string> kRows = {
    "ARN0000000002;M;Kunde;;;;Erika;Zwei;;;;Bonn;;;;;;;;;",
    "ARN0000000001;;Kunde;;;;Hans;Eins;;;;Trier;;;;;;;;;",
};

const int kNameField = ID_FIELDBASE + 5;   // field-table row 5, "Name"

std::vector<std::string> lines(const std::string& bytes)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(bytes.substr(start, end - start));
    return out;
}

// Column `col` of every data line.
std::vector<std::string> column(const std::string& bytes, int col, char sep = ';')
{
    std::vector<std::string> out;
    const std::vector<std::string> all = lines(bytes);
    for (size_t i = 1; i < all.size(); ++i)
    {
        size_t p = 0;
        for (int k = 0; k < col && p != std::string::npos; ++k)
            p = all[i].find(sep, p) + 1;
        out.push_back(all[i].substr(p, all[i].find(sep, p) - p));
    }
    return out;
}

std::vector<std::string> namesIn(const std::string& bytes, char sep = ';')
{
    return column(bytes, 7, sep);
}

void setTime(const wxString& path, time_t sec, long nsec = 0)
{
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = sec;
    t[0].tv_nsec = t[1].tv_nsec = nsec;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.fn_str(), t, 0), 0) << path.utf8_string();
}

time_t localTime(int day, wxDateTime::Month month, int year, int hour, int minute)
{
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), month, year,
                      static_cast<wxDateTime::wxDateTime_t>(hour),
                      static_cast<wxDateTime::wxDateTime_t>(minute), 0)
        .GetTicks();
}

// A button label without its mnemonic mark ('&', or '_' as GTK has it).
wxString plain(wxString label)
{
    label.Replace("&", "");
    label.Replace("_", "");
    return label;
}

std::set<wxString> filesIn(const wxString& folder)
{
    std::set<wxString> names;
    wxDir d(folder);
    wxString name;
    for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
         more; more = d.GetNext(&name))
        names.insert(name);
    return names;
}

// The start-up question: what it showed, and the answer to give.
struct Asked
{
    int count = 0;
    wxString message;
    wxString yes, no;
};

class RecoveryAnswer : public wxExpectModalBase<wxMessageDialog, RecoveryAnswer>
{
public:
    RecoveryAnswer(int id, Asked* asked) : id(id), asked(asked) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        ++asked->count;
        asked->message = dlg->GetMessage();
        asked->yes = dlg->GetYesLabel();
        asked->no = dlg->GetNoLabel();
        EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxYES_NO);
        return id;
    }

private:
    int id;
    Asked* asked;
};

class RecoverTest : public RzTest
{
protected:
    ~RecoverTest() override
    {
        close();
        aqEndUninstall(wxTheApp);
    }

    // The address file and the shared context as start-up leaves them, and
    // the main window; `copy` (when not empty) is put beside the address
    // file first, as a crashed run leaves it.
    void start(char sep = ';', int maxRow = 3)
    {
        makeContext();
        addr = writeFile("addr.csv", addressFile(kRows, sep));
        original = readBytes(addr);
        file()->setFile(addr);
        file()->setNextNumber(maxRow);
        file()->setSeparator(sep);
        frame = aqOpenMainWindow(sep == ',', true);
    }

    // Destroys the frame as closing it does and waits until it is gone.
    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }

    void click(int id) { rzClickButton(frame, id); }

    void menu(int id) { rzMenu(frame, id); }

    // The editor's "speichern" with `name` in the form.
    void store(const wxString& name)
    {
        wxTextCtrl* field = wxDynamicCast(frame->FindWindow(kNameField), wxTextCtrl);
        ASSERT_TRUE(field);
        field->SetValue(name);
        click(ID_SAVETEXT);
    }

    aqLVLi* listPanel() { return frame->panel->listPanel; }
    aqList* list() { return listPanel()->list; }
    wxString copy() const { return aqRecoverPath(addr); }
    bool copyExists() const { return wxFileName::FileExists(copy()); }

    long rowOf(const wxString& name)
    {
        for (long i = 0; i < list()->GetItemCount(); ++i)
            if (list()->GetItemText(i, 7) == name)
                return i;
        return -1;
    }

    // Waits until the recovery copy holds the address `name`.
    bool copyHolds(const std::string& name)
    {
        return rzWaitFor([&] {
            if (!copyExists())
                return false;
            const std::vector<std::string> names = namesIn(readBytes(copy()));
            return std::find(names.begin(), names.end(), name) != names.end();
        });
    }

    // Puts a copy beside the address file as a crashed run leaves it,
    // written at `when` (the address file an hour before).
    void leaveCopy(const std::string& bytes, time_t when)
    {
        writeFile(".addr.csv.rz-recover", bytes);
        setTime(addr, when - 3600);
        setTime(copy(), when);
    }

    aqFrame* frame = nullptr;
    wxString addr;
    std::string original;
};

// ---------------------------------------------------------------------------
// the recovery file on disk
// ---------------------------------------------------------------------------

TEST_F(RecoverTest, CopyIsAHiddenFileBesideTheAddressFile)
{
    struct Case { const char* file; const char* copy; };
    const Case cases[] = {
        {"/home/u/adressen.csv", "/home/u/.adressen.csv.rz-recover"},
        {"/home/u/Adressen", "/home/u/.Adressen.rz-recover"},
        {"/home/u/.versteckt.csv", "/home/u/..versteckt.csv.rz-recover"},
        {"/a b/M\xc3\xbcller.csv", "/a b/.M\xc3\xbcller.csv.rz-recover"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aqRecoverPath(wxString::FromUTF8(c.file)), wxString::FromUTF8(c.copy)) << c.file;
}

TEST_F(RecoverTest, PendingOnlyForACopyThatIsNotOlderThanTheAddressFile)
{
    const time_t t = localTime(5, wxDateTime::Mar, 2024, 14, 7);
    struct Case
    {
        const char* name;
        bool haveFile;
        const char* copyBytes;   // null: no copy
        long fileNs, copyNs;     // offsets from t
        bool pending;
    };
    const Case cases[] = {
        {"no copy", true, nullptr, 0, 0, false},
        {"empty copy", true, "", -1000, 0, false},
        {"copy newer", true, "x", -1000, 0, true},
        {"copy at the same time", true, "x", 0, 0, true},
        {"copy older by a microsecond", true, "x", 1000, 0, false},
        {"address file missing", false, "x", 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString file = dir.file("a.csv");
        wxRemoveFile(file);
        wxRemoveFile(aqRecoverPath(file));
        if (c.haveFile)
        {
            writeFile("a.csv", "Ref.Nr.;\r\n");
            setTime(file, t + (c.fileNs < 0 ? -1 : 0), c.fileNs < 0 ? 1000000000 + c.fileNs : c.fileNs);
        }
        if (c.copyBytes)
        {
            writeFile(".a.csv.rz-recover", c.copyBytes);
            setTime(aqRecoverPath(file), t, c.copyNs);
        }
        const wxDateTime when = aqRecoverPending(file);
        EXPECT_EQ(when.IsValid(), c.pending);
        if (c.pending)
        {
            EXPECT_EQ(when.GetTicks(), t);
        }
    }
    EXPECT_FALSE(aqRecoverPending(wxString()).IsValid());
}

TEST_F(RecoverTest, CopyKeepsTheAddressFilesModeAndTouchesNothingElse)
{
    const wxString file = writeFile("a.csv", "Ref.Nr.;\r\nalt\r\n");
    writeFile("a.csv.bak", "backup");
    ASSERT_EQ(::chmod(file.fn_str(), 0600), 0);
    const mode_t mask = ::umask(022);

    EXPECT_TRUE(aqRecoverWrite(file, "erste\r\n"));
    EXPECT_TRUE(aqRecoverWrite(file, "zweite\r\n"));
    ::umask(mask);

    struct stat st;
    ASSERT_EQ(::stat(aqRecoverPath(file).fn_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "addresses kept private stay private";
    EXPECT_EQ(readBytes(aqRecoverPath(file)), "zweite\r\n");
    EXPECT_EQ(readBytes(file), "Ref.Nr.;\r\nalt\r\n");
    EXPECT_EQ(readBytes(file + ".bak"), "backup");
    EXPECT_EQ(filesIn(dir.path()), (std::set<wxString>{"a.csv", "a.csv.bak", ".a.csv.rz-recover"}));

    EXPECT_TRUE(aqRecoverRemove(file));
    EXPECT_TRUE(aqRecoverRemove(file)) << "nothing to remove is no failure";
    EXPECT_EQ(filesIn(dir.path()), (std::set<wxString>{"a.csv", "a.csv.bak"}));
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(RecoverTest, CopyThatCannotBeWrittenSaysNothingAndLeavesNothing)
{
    const wxString file = dir.file("fehlt/a.csv");
    EXPECT_FALSE(aqRecoverWrite(file, "x\r\n"));
    EXPECT_TRUE(log->messages.empty());
    EXPECT_FALSE(wxFileName::DirExists(dir.file("fehlt")));
}

// ---------------------------------------------------------------------------
// writing the copy while the program runs
// ---------------------------------------------------------------------------

TEST_F(RecoverTest, StoreWritesTheCopyAtIdleTimeTwoSecondsLater)
{
    start();
    // The dialect in use does not matter: the copy is always German.
    menu(ID_CSV_ENGLISH);
    wxStopWatch sw;
    store("Neu");
    wxYield();
    EXPECT_FALSE(copyExists()) << "the store itself must not wait for a write";
    EXPECT_TRUE(listPanel()->recov->pending());

    ASSERT_TRUE(copyHolds("Neu"));
    EXPECT_GE(sw.Time(), 1900) << "written sooner than two seconds after the change";
    EXPECT_FALSE(listPanel()->recov->pending());
    const std::string bytes = readBytes(copy());
    EXPECT_EQ(lines(bytes)[0], std::string("Ref.Nr.;M.;") + kFields);
    EXPECT_EQ(column(bytes, 0), (std::vector<std::string>{"ARN0000000002", "ARN0000000001",
                                                           "ARN0000000003"}))
        << "the rows as the list shows them";
    EXPECT_EQ(readBytes(addr), original);
    EXPECT_FALSE(wxFileName::FileExists(addr + ".bak"));

    // A second change is written again, not sooner than two seconds later.
    sw.Start();
    store("Noch einer");
    ASSERT_TRUE(copyHolds("Noch einer"));
    EXPECT_GE(sw.Time(), 1900);
    EXPECT_EQ(readBytes(addr), original);
}

// A copy is due exactly for what the end of the run would save.
TEST_F(RecoverTest, CopyIsDueForWhatTheEndWouldSave)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        bool due;
    };
    const std::vector<Case> cases = {
        {"store", [this] { store("Neu"); }, true},
        {"fill", [this] {
             wxTEST_DIALOG(click(ID_FILL), wxExpectModal<aqDial>().column(1).fill("F"));
         }, true},
        {"delete alone", [this] {
             list()->Select(rowOf("Eins"));
             click(ID_DELETE);
             EXPECT_EQ(list()->GetItemCount(), 1);
         }, false},
        {"replace alone", [this] {
             wxTEST_DIALOG(click(ID_REPLACE), wxExpectModal<aqDial>().column(1).fill("M").rep("Z"));
             EXPECT_EQ(list()->GetItemText(rowOf("Zwei"), 1), "Z");
         }, false},
        {"delete after a store was copied", [this] {
             store("Neu");
             listPanel()->recov->write();
             ASSERT_FALSE(listPanel()->recov->pending());
             list()->Select(rowOf("Eins"));
             click(ID_DELETE);
         }, true},
        {"delete with nothing selected", [this] {
             store("Neu");
             listPanel()->recov->write();
             // the store selected the stored address
             list()->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
             click(ID_DELETE);
         }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start();
        c.act();
        EXPECT_EQ(listPanel()->recov->pending(), c.due);
        close();
        wxRemoveFile(copy());
        wxRemoveFile(addr + ".bak");
    }
}

TEST_F(RecoverTest, CopyOfAnEmptiedListIsRemoved)
{
    start();
    store("Neu");
    listPanel()->recov->write();
    ASSERT_TRUE(copyExists());
    for (long i = 0; i < list()->GetItemCount(); ++i)
        list()->Select(i);
    click(ID_DELETE);
    ASSERT_EQ(list()->GetItemCount(), 0);
    listPanel()->recov->write();
    EXPECT_FALSE(copyExists()) << "the end saves nothing for an empty list";
}

TEST_F(RecoverTest, SaveRemovesTheCopy)
{
    start();
    store("Neu");
    ASSERT_TRUE(copyHolds("Neu"));
    click(ID_SAVELIST);
    EXPECT_FALSE(copyExists());
    EXPECT_FALSE(listPanel()->recov->pending());
    EXPECT_EQ(namesIn(readBytes(addr)), (std::vector<std::string>{"Eins", "Zwei", "Neu"}));
    EXPECT_EQ(readBytes(addr + ".bak"), original) << "the backup is the save's own";

    // The next change makes a new copy.
    store("Danach");
    ASSERT_TRUE(copyHolds("Danach"));
}

TEST_F(RecoverTest, OrderlyEndSavesTheListAndRemovesTheCopy)
{
    start();
    store("Neu");
    ASSERT_TRUE(copyHolds("Neu"));
    store("Zuletzt");   // after the copy, before the end
    close();
    EXPECT_FALSE(copyExists());
    EXPECT_EQ(namesIn(readBytes(addr)), (std::vector<std::string>{"Eins", "Zwei", "Neu", "Zuletzt"}));
}

TEST_F(RecoverTest, OrderlyEndWithoutChangesRemovesAStaleCopy)
{
    start();
    writeFile(".addr.csv.rz-recover", "alt\r\n");
    close();
    EXPECT_FALSE(copyExists());
    EXPECT_EQ(readBytes(addr), original);
}

TEST_F(RecoverTest, EndThatCannotSaveLeavesAnUpToDateCopy)
{
    start();
    store("Eins neu");
    ASSERT_TRUE(copyHolds("Eins neu"));
    store("Zwei neu");
    // The address file turned into a folder meanwhile: the save must fail.
    ASSERT_TRUE(wxRenameFile(addr, addr + ".weg"));
    ASSERT_TRUE(wxFileName::Mkdir(addr));
    close();
    EXPECT_FALSE(log->errors.empty());
    ASSERT_TRUE(copyExists());
    // Sorted by the failed save, as the list now shows it.
    EXPECT_EQ(namesIn(readBytes(copy())),
              (std::vector<std::string>{"Eins", "Zwei", "Eins neu", "Zwei neu"}));
    wxFileName::Rmdir(addr);
}

// ---------------------------------------------------------------------------
// the question at start-up
// ---------------------------------------------------------------------------

TEST_F(RecoverTest, YesLoadsTheCopyAsTheChangedList)
{
    for (char sep : {';', ','})
    {
        SCOPED_TRACE(std::string("dialect ") + sep);
        start(sep, 3);
        // The copy is German whatever the dialect; a number of another
        // prefix does not count for the next number.
        leaveCopy(addressFile({kRows[0], kRows[1], "ARN0000000009;;Kunde;;;;;Gerettet;;;;;;;;;;;;;",
                               "KD0000000050;;Kunde;;;;;Fremd;;;;;;;;;;;;;"}),
                  localTime(5, wxDateTime::Mar, 2024, 14, 7));
        const std::string copyBytes = readBytes(copy());
        Asked asked;
        bool loaded = false;
        wxTEST_DIALOG(loaded = listPanel()->offerRecovery(), RecoveryAnswer(wxID_YES, &asked));
        EXPECT_TRUE(loaded);
        EXPECT_EQ(asked.count, 1);
        EXPECT_EQ(asked.message,
                  wxString(L"Ungespeicherte \u00c4nderungen vom 05.03.2024 14:07 wiederherstellen?"));
        EXPECT_EQ(plain(asked.yes), "Ja");
        EXPECT_EQ(plain(asked.no), "Nein");

        ASSERT_EQ(list()->GetItemCount(), 4);
        EXPECT_NE(rowOf("Gerettet"), -1);
        EXPECT_EQ(list()->GetItemText(rowOf("Gerettet"), 0), "ARN0000000009");
        EXPECT_TRUE(aqF->file->model().saveDueAtEnd());
        EXPECT_EQ(file()->nextNumber(), 10);
        EXPECT_EQ(file()->separator(), sep);
        EXPECT_EQ(readBytes(copy()), copyBytes) << "the copy stays until the list is saved";
        EXPECT_EQ(readBytes(addr), original);

        close();
        EXPECT_FALSE(copyExists());
        EXPECT_EQ(namesIn(readBytes(addr), sep),
                  (std::vector<std::string>{"Eins", "Zwei", "Gerettet", "Fremd"}));
        EXPECT_EQ(readBytes(addr + ".bak"), original);
        wxRemoveFile(addr + ".bak");
    }
}

// A copy of 100,000 addresses comes back whole, and the run goes on
// keeping copies of what changes next.
TEST_F(RecoverTest, YesLoadsACopyOfAHundredThousandAddresses)
{
    start(';', 3);
    std::vector<std::string> rows;
    const int count = 100000;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
    {
        char ref[16];
        std::snprintf(ref, sizeof ref, "ARN%010d", i);
        rows.push_back(std::string(ref) + ";;Kunde;;;;;Name" + std::to_string(i) + ";;;;;;;;;;;;;");
    }
    leaveCopy(addressFile(rows), localTime(5, wxDateTime::Mar, 2024, 14, 7));
    Asked asked;
    bool loaded = false;
    wxTEST_DIALOG(loaded = listPanel()->offerRecovery(), RecoveryAnswer(wxID_YES, &asked));
    ASSERT_TRUE(loaded);
    aqF->editor->setRefNr();   // as start-up shows the next number after the offer
    EXPECT_EQ(list()->GetItemCount(), count);
    EXPECT_EQ(list()->model().size(), static_cast<size_t>(count));
    EXPECT_EQ(file()->nextNumber(), count + 1);

    // the next change is copied again
    store("Danach");
    EXPECT_EQ(list()->GetItemCount(), count + 1);
    EXPECT_TRUE(copyHolds("Danach"));
    EXPECT_EQ(namesIn(readBytes(copy())).size(), static_cast<size_t>(count + 1));
}

// A vCard import is a change the end saves, so it is copied like a store.
TEST_F(RecoverTest, VCardImportIsCopied)
{
    start();
    const wxString cards = writeFile("k.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Karte;Kai;;;\r\n"
                                              "FN:Kai Karte\r\nEND:VCARD\r\n");
    int added = 0;
    wxTEST_DIALOG(added = listPanel()->importVCards(wxArrayString(1, &cards)),
                  wxExpectModal<wxMessageDialog>(wxID_OK));
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(copyHolds("Karte"));
}

TEST_F(RecoverTest, NoRemovesTheCopyAndKeepsTheFile)
{
    start();
    leaveCopy(addressFile({"ARN0000000009;;Kunde;;;;;Verworfen;;;;;;;;;;;;;"}),
              localTime(31, wxDateTime::Dec, 2023, 23, 59));
    Asked asked;
    bool loaded = true;
    wxTEST_DIALOG(loaded = listPanel()->offerRecovery(), RecoveryAnswer(wxID_NO, &asked));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(asked.message,
              wxString(L"Ungespeicherte \u00c4nderungen vom 31.12.2023 23:59 wiederherstellen?"));
    EXPECT_FALSE(copyExists());
    EXPECT_EQ(list()->GetItemCount(), 2);
    EXPECT_EQ(rowOf("Verworfen"), -1);
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
    EXPECT_EQ(file()->nextNumber(), 3);
    close();
    EXPECT_EQ(readBytes(addr), original);
}

TEST_F(RecoverTest, QuestionClosedWithoutAnAnswerKeepsTheCopyForTheNextStart)
{
    start();
    leaveCopy(addressFile({"ARN0000000009;;Kunde;;;;;Offen;;;;;;;;;;;;;"}),
              localTime(1, wxDateTime::Jun, 2024, 8, 30));
    const std::string copyBytes = readBytes(copy());
    Asked asked;
    bool loaded = true;
    wxTEST_DIALOG(loaded = listPanel()->offerRecovery(), RecoveryAnswer(wxID_CANCEL, &asked));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(list()->GetItemCount(), 2);
    // This run's own changes do not overwrite the unanswered copy.
    store("Neu");
    listPanel()->recov->write();
    EXPECT_EQ(readBytes(copy()), copyBytes);
    click(ID_SAVELIST);
    close();
    EXPECT_EQ(readBytes(copy()), copyBytes);
    EXPECT_EQ(namesIn(readBytes(addr)), (std::vector<std::string>{"Eins", "Zwei", "Neu"}));
}

TEST_F(RecoverTest, NoQuestionWithoutACopyNewerThanTheFile)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no copy", [] {}},
        {"copy older than the address file", [this] {
             leaveCopy(addressFile({"ARN0000000009;;;;;;;Alt;;;;;;;;;;;;;"}), 1700000000);
             setTime(addr, 1700000000 + 60);
         }},
        {"no address file in use", [this] {
             leaveCopy(addressFile({"ARN0000000009;;;;;;;Alt;;;;;;;;;;;;;"}), 1700000000);
             file()->setNextNumber(0);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start();
        c.arrange();
        // Any dialog here fails the test.
        EXPECT_FALSE(listPanel()->offerRecovery());
        EXPECT_EQ(list()->GetItemCount(), 2);
        EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
        close();
        wxRemoveFile(copy());
    }
}

// ---------------------------------------------------------------------------
// ending from outside
// ---------------------------------------------------------------------------

TEST_F(RecoverTest, SignalsAndSessionEndEndTheRunLikeBeenden)
{
    struct Case
    {
        const char* name;
        std::function<void()> send;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
        {"SIGINT", [] { std::raise(SIGINT); }},
        {"query end of session", [] {
             wxCloseEvent ev(wxEVT_QUERY_END_SESSION);
             ev.SetCanVeto(true);
             wxTheApp->ProcessEvent(ev);
             EXPECT_FALSE(ev.GetVeto());
         }},
        {"end of session", [] {
             wxCloseEvent ev(wxEVT_END_SESSION);
             ev.SetCanVeto(false);
             wxTheApp->ProcessEvent(ev);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start();
        aqEndInstall(wxTheApp);
        store("Neu");
        ASSERT_TRUE(copyHolds("Neu"));
        wxWeakRef<aqFrame> ref(frame);
        c.send();
        EXPECT_TRUE(rzWaitFor([&] { return !ref; })) << "the main window was not closed";
        frame = ref;   // still there only if the end failed
        EXPECT_TRUE(aqEndRequested());
        EXPECT_EQ(namesIn(readBytes(addr)), (std::vector<std::string>{"Eins", "Zwei", "Neu"}));
        EXPECT_FALSE(copyExists());
        close();
        aqEndUninstall(wxTheApp);
        EXPECT_FALSE(aqEndRequested());
        wxRemoveFile(addr + ".bak");
    }
}

// A signal while dialogs are open: the innermost (a message box of the
// toolkit) and then the outer one (the fill dialog) are cancelled, a dialog
// opened after that is answered with "Abbruch" without showing, and then
// the main window closes and the list is saved.
TEST_F(RecoverTest, SignalCancelsOpenDialogsInnermostFirst)
{
    start();
    aqEndInstall(wxTheApp);
    store("Neu");
    RzRealDialogs real;

    // Fails instead of hanging for good when a dialog is not ended.
    std::vector<std::string> order;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        std::string seen;
        for (const std::string& o : order)
            seen += o + "; ";
        ADD_FAILURE() << "the open dialogs were not ended; seen: " << seen;
        std::abort();
    });
    guard.StartOnce(60000);

    int boxAnswer = 0;
    int lateAnswer = 0;
    wxTheApp->CallAfter([&] {
        // Runs inside the fill dialog's loop.
        order.push_back("fill dialog open");
        wxMessageDialog box(frame, "Eine Meldung", "Rurezada", wxOK);
        wxTheApp->CallAfter([&] {
            order.push_back("message box open");
            std::raise(SIGTERM);
        });
        boxAnswer = box.ShowModal();
        order.push_back("message box ended");
    });
    wxWeakRef<aqFrame> ref(frame);
    click(ID_FILL);
    order.push_back("fill dialog ended");
    {
        wxMessageDialog late(nullptr, "Zu spaet", "Rurezada", wxYES_NO);
        lateAnswer = late.ShowModal();
    }
    EXPECT_TRUE(rzWaitFor([&] { return !ref; })) << "the main window was not closed";
    frame = ref;
    guard.Stop();

    EXPECT_EQ(order, (std::vector<std::string>{"fill dialog open", "message box open",
                                               "message box ended", "fill dialog ended"}));
    EXPECT_EQ(boxAnswer, wxID_CANCEL);
    EXPECT_EQ(lateAnswer, wxID_CANCEL);
    const std::string saved = readBytes(addr);
    EXPECT_EQ(namesIn(saved), (std::vector<std::string>{"Eins", "Zwei", "Neu"}));
    EXPECT_EQ(column(saved, 1), (std::vector<std::string>{"", "M", "M"})) << "the fill was cancelled";
}
} // namespace
