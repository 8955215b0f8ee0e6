// "Rurezada importieren" (the CSV import) on the real main window: the file
// chooser, the mapping dialog and the closing message answered through
// wxTEST_DIALOG; the rows, the undo steps and the files checked after.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "app/aqApp.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqImpRun.h"
#include "data/aqRecover.h"
#include "tests/support/rzExpectDialogs.h"
#include "tests/support/rzFileAnswer.h"
#include "tests/support/rzTest.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

namespace
{
// Targets of the mapping dialog: 0 "Markierung", then the fields; the
// list's column of each is one more.
const int T_VORNAME = COL_VORNAME - 1;
const int T_NAME = COL_NAME - 1;
const int T_MAIL = COL_EMAIL - 1;

const std::string kAddressFile =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"
    "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;;\r\n";

// A shop's customer file: "Name;Vorname;E-Mail" and `rows` customers,
// customer i as "Kunde<i>;Vor<i>;k<i>@example.org" (i from 0, three digits).
std::string customers(int rows)
{
    std::string text = "Name;Vorname;E-Mail\r\n";
    for (int i = 0; i < rows; ++i)
    {
        char line[80];
        snprintf(line, sizeof line, "Kunde%03d;Vor%03d;k%03d@example.org\r\n", i, i, i);
        text += line;
    }
    return text;
}

// Another file of `rows` names only: "Name" and "Andere<i>".
std::string others(int rows)
{
    std::string text = "Name\r\n";
    for (int i = 0; i < rows; ++i)
        text += "Andere" + std::to_string(i) + "\r\n";
    return text;
}

// The closing message of an import that can go on: keeps its text and its
// two buttons' labels, then presses one of them.
class GoOnAnswer : public wxExpectModalBase<wxMessageDialog, GoOnAnswer>
{
public:
    struct Seen
    {
        wxString text, yes, no;
        long style = 0;
    };
    GoOnAnswer(Seen* seen, int answer) : seen(seen), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        seen->text = dlg->GetMessage();
        seen->yes = dlg->GetYesLabel();
        seen->no = dlg->GetNoLabel();
        seen->style = dlg->GetMessageDialogStyle();
        return answer;
    }

private:
    Seen* seen;
    int answer;
};

class ImportUiTest : public RzTest
{
protected:
    ImportUiTest() { addr = writeFile("addr.csv", kAddressFile); }
    ~ImportUiTest() override { close(); }

    // Starts the program with the address file; `next` is the next free
    // reference number, `prefix` the prefix in use.
    void start(long long next = 2, const wxString& prefix = "ARN")
    {
        makeContext();
        file()->setPrefix(prefix);
        file()->setFile(addr);
        file()->setNextNumber(next);
        frame = aqOpenMainWindow(false, true);
    }

    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }

    aqList* list() { return frame->panel->listPanel->list; }
    long rows() { return list()->GetItemCount(); }
    wxString cell(long row, int col) { return list()->GetItemText(row, col); }

    // The mapping of the customer file: Name, Vorname, E-Mail.
    static wxExpectModal<aqImp> customerMapping()
    {
        return wxExpectModal<aqImp>().readHeader()
            .source(0).target(T_NAME).assign()
            .source(1).target(T_VORNAME).assign()
            .source(2).target(T_MAIL).assign();
    }

    // "Rurezada importieren" of `path` with the mapping `answer`; returns
    // the closing message.
    wxString import(const wxString& path, const wxExpectModal<aqImp>& answer,
                    wxString* title = nullptr)
    {
        wxString message;
        wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), answer,
                      RzMessageText(&message, title));
        return message;
    }

    // How often each e-mail address of a customer is in the list; every
    // such row also holds that customer's name and first name.
    std::map<wxString, int> customerMails()
    {
        std::map<wxString, int> seen;
        for (long r = 0; r < rows(); ++r)
        {
            const wxString mail = cell(r, COL_EMAIL);
            if (mail.empty())
                continue;
            ++seen[mail];
            const wxString i = mail.Mid(1, 3);
            EXPECT_EQ(cell(r, COL_NAME), "Kunde" + i) << mail;
            EXPECT_EQ(cell(r, COL_VORNAME), "Vor" + i) << mail;
        }
        return seen;
    }

    // Every customer from `from` to `to` (exclusive) once, no other.
    void expectCustomersOnce(int from, int to)
    {
        const std::map<wxString, int> seen = customerMails();
        EXPECT_EQ(seen.size(), static_cast<size_t>(to - from));
        for (int i = from; i < to; ++i)
        {
            const wxString mail = wxString::Format("k%03d@example.org", i);
            const auto it = seen.find(mail);
            EXPECT_TRUE(it != seen.end() && it->second == 1) << mail << " not once";
        }
    }

    aqFrame* frame = nullptr;
    wxString addr;
};
} // namespace

// 450 rows in three imports of 200, 200 and 50: each says what it took and
// where the next goes on, no row comes twice, and each is one undo step. A
// fourth import asks first; an undo gives the lines of the import taken back
// to the next one.
TEST_F(ImportUiTest, ThreeImportsTakeTheFileInTurns)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(450));
    wxString title;
    EXPECT_EQ(import(path, customerMapping(), &title),
              L"200 von 450 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    EXPECT_EQ(title, "Import");
    EXPECT_EQ(rows(), 1 + 200);
    expectCustomersOnce(0, 200);
    EXPECT_TRUE(wxFileExists(dir.file(".addr.csv.rz-import")));

    // The mapping of the first import is preset once the header is read.
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"200 von 450 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 401 fort.");
    EXPECT_EQ(rows(), 1 + 400);
    expectCustomersOnce(0, 400);

    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"50 von 450 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    EXPECT_EQ(rows(), 1 + 450);
    expectCustomersOnce(0, 450);
    EXPECT_EQ(file()->nextNumber(), 2 + 450);

    // Everything is taken: the import asks, and "Nein" changes nothing.
    wxString question;
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), wxExpectModal<aqImp>().readHeader(),
                  RzMessageText(&question, nullptr, wxID_NO));
    EXPECT_EQ(question, L"Alle Zeilen dieser Datei sind schon \u00fcbernommen. "
                        L"Noch einmal von vorn importieren?");
    EXPECT_EQ(rows(), 1 + 450);
    EXPECT_EQ(file()->nextNumber(), 2 + 450);

    // The third import taken back: the next one takes its lines again.
    ASSERT_TRUE(rzMenu(frame, wxID_UNDO));
    EXPECT_EQ(rows(), 1 + 400);
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"50 von 450 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    expectCustomersOnce(0, 450);

    // Each import is one step.
    ASSERT_TRUE(rzMenu(frame, wxID_UNDO));
    EXPECT_EQ(rows(), 1 + 400);
    ASSERT_TRUE(rzMenu(frame, wxID_UNDO));
    EXPECT_EQ(rows(), 1 + 200);
    expectCustomersOnce(0, 200);
    ASSERT_TRUE(rzMenu(frame, wxID_UNDO));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, 0), "ARN0000000001");
}

// "Weiter importieren" in the closing message takes the next 200 rows with
// the same file and mapping, without the file chooser and the mapping
// dialog; each run is one undo step, and the last run closes with a plain
// message. "Fertig" stops, and the menu's import goes on where it stopped.
TEST_F(ImportUiTest, WeiterImportierenTakesTheFileInOneGo)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(450));
    GoOnAnswer::Seen first, second;
    wxString last;
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), customerMapping(),
                  GoOnAnswer(&first, wxID_YES), GoOnAnswer(&second, wxID_YES), RzMessageText(&last));
    EXPECT_EQ(first.text, L"200 von 450 Zeilen \u00fcbernommen. "
                          L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    EXPECT_EQ(first.yes, "Weiter importieren");
    EXPECT_EQ(first.no, "Fertig");
    EXPECT_TRUE(first.style & wxYES_NO);
    EXPECT_EQ(second.text, L"200 von 450 Zeilen \u00fcbernommen. "
                           L"Ein weiterer Import dieser Datei setzt bei Zeile 401 fort.");
    EXPECT_EQ(second.yes, "Weiter importieren");
    EXPECT_EQ(last, L"50 von 450 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    EXPECT_EQ(rows(), 1 + 450);
    expectCustomersOnce(0, 450);
    EXPECT_EQ(file()->nextNumber(), 2 + 450);

    for (long left : {1 + 400, 1 + 200, 1})
    {
        ASSERT_TRUE(rzMenu(frame, wxID_UNDO));
        EXPECT_EQ(rows(), left);
    }
    expectCustomersOnce(0, 0);

    // "Fertig" after the first run; the menu's import goes on at row 201,
    // and its own "Weiter importieren" finishes the file.
    GoOnAnswer::Seen stopped, menuRun;
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), wxExpectModal<aqImp>().readHeader(),
                  GoOnAnswer(&stopped, wxID_NO));
    EXPECT_EQ(rows(), 1 + 200);
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), wxExpectModal<aqImp>().readHeader(),
                  GoOnAnswer(&menuRun, wxID_YES), RzMessageText(&last));
    EXPECT_EQ(menuRun.text, L"200 von 450 Zeilen \u00fcbernommen. "
                            L"Ein weiterer Import dieser Datei setzt bei Zeile 401 fort.");
    EXPECT_EQ(rows(), 1 + 450);
    expectCustomersOnce(0, 450);
}

// A file of 200 rows or fewer, and the last rows of one, close with the
// plain message: nothing is left to go on with.
TEST_F(ImportUiTest, NoWeiterWhenNothingIsLeft)
{
    start();
    for (int n : {150, 200})
    {
        SCOPED_TRACE(n);
        const wxString path = writeFile(wxString::Format("kunden%d.csv", n), customers(n));
        wxString said;
        wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), customerMapping(), RzMessageText(&said));
        EXPECT_EQ(said, wxString::Format(L"%d von %d Zeilen \u00fcbernommen.", n, n));
    }
    EXPECT_EQ(rows(), 1 + 350);
}

// A file that changed since (another size, or only another modification
// time) is a new file: its import starts at the top. A complete file is
// imported again from the top when the user says "Ja".
TEST_F(ImportUiTest, AChangedFileStartsAgainFromTheTop)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));
    EXPECT_EQ(import(path, customerMapping()),
              L"200 von 250 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");

    writeFile("kunden.csv", customers(251));
    EXPECT_EQ(import(path, customerMapping()),
              L"200 von 251 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    EXPECT_EQ(rows(), 1 + 400);

    // Same bytes, same size, another modification time.
    wxFileName fn(path);
    wxDateTime later = wxDateTime::Now() + wxTimeSpan::Hours(1);
    ASSERT_TRUE(fn.SetTimes(nullptr, &later, nullptr));
    EXPECT_EQ(import(path, customerMapping()),
              L"200 von 251 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    EXPECT_EQ(rows(), 1 + 600);

    // Complete, then again from the top on "Ja".
    const wxString small = writeFile("drei.csv", customers(3));
    EXPECT_EQ(import(small, customerMapping()), L"3 von 3 Zeilen \u00fcbernommen.");
    wxString question, message;
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(small), customerMapping(),
                  RzMessageText(&question, nullptr, wxID_YES), RzMessageText(&message));
    EXPECT_EQ(message, L"3 von 3 Zeilen \u00fcbernommen.");
    EXPECT_EQ(rows(), 1 + 606);
}

// The place where the next import goes on is kept beside the address file:
// it holds across a restart, and only as long as the addresses taken are
// in the file (a run that was never saved gives its lines again).
TEST_F(ImportUiTest, TheNextImportGoesOnAfterARestart)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));
    import(path, customerMapping());
    close();   // saves the 200 new addresses
    EXPECT_NE(readBytes(addr).find("k199@example.org"), std::string::npos);

    start(1000);
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"50 von 250 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    expectCustomersOnce(0, 250);
    close();

    // The address file as before the imports (the program ended without
    // saving them): the import starts at the top.
    writeFile("addr.csv", kAddressFile);
    start(2000);
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"200 von 250 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    expectCustomersOnce(0, 200);
}

// Every line that holds a field is a row, however short; a line without a
// field (empty, only separators, blanks or empty quoted fields) is skipped
// and counted.
TEST_F(ImportUiTest, ShortRowsAreImportedAndLinesWithoutAFieldCounted)
{
    std::string full = "Name;Ort\r\n";
    std::vector<wxString> n200;
    for (int i = 0; i < 200; ++i)
    {
        full += "N" + std::to_string(i) + ";\r\n";
        n200.push_back(wxString::Format("N%d", i));
    }
    std::string gap = "Name;Ort\r\n";
    for (int i = 0; i < 205; ++i)
        gap += (i == 99 ? std::string("\r\n") : "") + "N" + std::to_string(i) + "\r\n";

    struct Case
    {
        const char* what;
        std::string bytes;
        bool english;
        std::vector<wxString> names;   // Name of the rows added, in order
        const wchar_t* message;
    };
    const std::vector<Case> cases = {
        {"short rows", "Name;Vorname;Ort\r\nBerg;Anna;Bonn\r\nSchulze-Lindenberg;Hans;Frankfurt\r\n"
                       "Ott;Udo;Ulm\r\n",
         false, {"Berg", "Schulze-Lindenberg", "Ott"}, L"3 von 3 Zeilen \u00fcbernommen."},
        {"one character", "Name\nA\nB", false, {"A", "B"}, L"2 von 2 Zeilen \u00fcbernommen."},
        {"lines without a field, and one with nothing in the mapped column",
         "Name;Ort\r\n;\r\n\r\n\"\";\"\"\r\nA;\r\n  ;\t\r\n;B\r\n\"\"\"\"\r\n;;;;\r\n", false,
         {"A"}, L"1 von 8 Zeilen \u00fcbernommen, 6 Zeilen ohne Inhalt und 1 Zeile ohne Inhalt "
                L"in den zugeordneten Spalten \u00fcbersprungen."},
        {"a quoted separator is a field", "Name;Ort\r\n\";\"\r\n", false, {";"},
         L"1 von 1 Zeile \u00fcbernommen."},
        {"english", "Name,Ort\n,,\nBo,Ulm\n", true, {"Bo"},
         L"1 von 2 Zeilen \u00fcbernommen, 1 Zeile ohne Inhalt \u00fcbersprungen."},
        {"the header alone", "Name;Ort\r\n", false, {},
         L"Die Datei enth\u00e4lt keine Zeile nach der Kopfzeile; nichts \u00fcbernommen."},
        {"only lines without a field", "Name;Ort\r\n;\r\n\r\n", false, {},
         L"0 von 2 Zeilen \u00fcbernommen, 2 Zeilen ohne Inhalt \u00fcbersprungen."},
        {"200 rows, then lines without a field", full + "\r\n;\r\n", false, n200,
         L"200 von 202 Zeilen \u00fcbernommen, 2 Zeilen ohne Inhalt \u00fcbersprungen."},
        {"a gap before the limit", gap, false, n200,
         L"200 von 206 Zeilen \u00fcbernommen, 1 Zeile ohne Inhalt \u00fcbersprungen. "
         L"Ein weiterer Import dieser Datei setzt bei Zeile 202 fort."},
    };
    start();
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const wxString path = writeFile(wxString::Format("fremd%d.csv", n++), c.bytes);
        const long before = rows();
        EXPECT_EQ(import(path, wxExpectModal<aqImp>().english(c.english).readHeader()
                                   .source(0).target(T_NAME).assign()),
                  c.message);
        std::vector<wxString> added;
        for (long r = before; r < rows(); ++r)
            added.push_back(cell(r, COL_NAME));
        EXPECT_EQ(added, c.names);
    }
}

// A spreadsheet's export: quoted header, a separator, doubled quotes and a
// line break inside quoted fields. Every field arrives as the spreadsheet
// showed it, and a quoted line break is no new row.
TEST_F(ImportUiTest, ASpreadsheetExportArrivesWithoutItsQuotes)
{
    start();
    const wxString path = writeFile(
        "export.csv",
        "\"Name\";\"Vorname\";\"E-Mail\";\"Hinweis\"\r\n"
        "\"Berg\";\"Anna\";\"anna@example.org\";\"Lieferung dienstags; bitte klingeln\"\r\n"
        "\"Ott\";\"Udo\";\"udo@example.org\";\"sagt immer \"\"Moin\"\"\"\r\n"
        "\"M\xc3\xbcller & S\xc3\xb6hne\";;\"info@example.org\";\"Hinterhaus\r\n2. Stock\"\r\n");
    std::vector<wxString> sources;
    const wxString message =
        import(path, wxExpectModal<aqImp>().readHeader()
                         .inspect([&](aqImp* d) {
                             for (unsigned i = 0; i < d->srcList->GetCount(); ++i)
                                 sources.push_back(d->srcList->GetString(i));
                         })
                         .sameNames()
                         .source(3).target(COL_SONST - 1).assign());
    EXPECT_EQ(sources, (std::vector<wxString>{"Name", "Vorname", "E-Mail", "Hinweis"}));
    EXPECT_EQ(message, L"3 von 3 Zeilen \u00fcbernommen.");
    ASSERT_EQ(rows(), 1 + 3);
    const struct
    {
        const wchar_t *name, *vorname, *mail, *sonst;
    } expected[] = {
        {L"Berg", L"Anna", L"anna@example.org", L"Lieferung dienstags; bitte klingeln"},
        {L"Ott", L"Udo", L"udo@example.org", L"sagt immer \"Moin\""},
        {L"M\u00fcller & S\u00f6hne", L"", L"info@example.org", L"Hinterhaus\r\n2. Stock"},
    };
    for (long r = 1; r <= 3; ++r)
    {
        SCOPED_TRACE(r);
        const aqAdrModel& m = file()->model();
        const size_t row = static_cast<size_t>(r);
        EXPECT_EQ(m.text(row, COL_NAME), expected[r - 1].name);
        EXPECT_EQ(m.text(row, COL_VORNAME), expected[r - 1].vorname);
        EXPECT_EQ(m.text(row, COL_EMAIL), expected[r - 1].mail);
        EXPECT_EQ(m.text(row, COL_SONST), expected[r - 1].sonst);
    }
}

// "Ok" before "Kopfzeile einlesen", or with no column mapped into an address
// field: the dialog says so and stays; if it ends all the same, nothing is
// imported, no number used, and no line counts as taken.
TEST_F(ImportUiTest, OkWithNothingMappedImportsNothing)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));

    // "Ok" says so; the user gives up with "Abbruch".
    wxString said, title;
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path),
                  wxExpectModal<aqImp>(wxID_CANCEL).inspect([](aqImp* d) { rzClickButton(d, wxID_OK); }),
                  RzMessageText(&said, &title));
    EXPECT_EQ(said, L"Es ist keine Spalte einem Adressfeld zugeordnet, so w\u00fcrde nichts "
                    L"importiert. Bitte die Kopfzeile einlesen und Spalten mit \">\" zuordnen.");
    EXPECT_EQ(title, "Import");
    EXPECT_EQ(rows(), 1);

    // The dialog ended with "Ok" all the same: before reading the header,
    // and with only the mark assigned.
    const wxExpectModal<aqImp> answers[] = {
        wxExpectModal<aqImp>(),
        wxExpectModal<aqImp>().readHeader().source(0).target(0).assign(),
    };
    for (const wxExpectModal<aqImp>& answer : answers)
    {
        EXPECT_EQ(import(path, answer),
                  L"Es ist keine Spalte einem Adressfeld zugeordnet; nichts \u00fcbernommen.");
        EXPECT_EQ(rows(), 1);
        EXPECT_EQ(file()->nextNumber(), 2);
    }
    EXPECT_FALSE(wxFileExists(dir.file(".addr.csv.rz-import")));

    // A mapping at last: the file from its first line.
    EXPECT_EQ(import(path, customerMapping()),
              L"200 von 250 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    expectCustomersOnce(0, 200);
}

// A row whose mapped columns are all empty makes no empty address: it is
// skipped and counted, and one at the end leaves nothing for a next import.
TEST_F(ImportUiTest, RowsWithNothingInTheMappedColumnsAreSkipped)
{
    start();
    const wxString path = writeFile("kunden.csv",
                                    "Name;Vorname;E-Mail;Firma\r\n"
                                    "Kunde000;Vor000;k000@example.org;\r\n"
                                    ";;;Nur Firma GmbH\r\n"
                                    "\"\";\" \";;Auch GmbH\r\n"
                                    "Kunde001;Vor001;k001@example.org;X\r\n"
                                    ";;;Letzte GmbH\r\n");
    EXPECT_EQ(import(path, customerMapping()),
              L"2 von 5 Zeilen \u00fcbernommen, 3 Zeilen ohne Inhalt in den zugeordneten "
              L"Spalten \u00fcbersprungen.");
    EXPECT_EQ(rows(), 1 + 2);
    expectCustomersOnce(0, 2);
    EXPECT_EQ(file()->nextNumber(), 4);
}

// The numbers of an import that never reached the address file are handed
// out again: the new addresses with them are none of that import's, and the
// next import of its file starts at the top.
TEST_F(ImportUiTest, NumbersHandedOutAgainAreNotTheImportedAddresses)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));
    import(path, customerMapping());
    close();
    // as after a kill with the recovery declined: the file without them
    writeFile("addr.csv", kAddressFile);
    start(2);
    const wxString other = writeFile("andere.csv", others(200));
    EXPECT_EQ(import(other, wxExpectModal<aqImp>().readHeader().source(0).target(T_NAME).assign()),
              L"200 von 200 Zeilen \u00fcbernommen.");
    EXPECT_EQ(cell(1, 0), "ARN0000000002");

    EXPECT_EQ(import(path, customerMapping()),
              L"200 von 250 Zeilen \u00fcbernommen. "
              L"Ein weiterer Import dieser Datei setzt bei Zeile 201 fort.");
    expectCustomersOnce(0, 200);
}

// The addresses an import made are known whatever the prefix in use; a
// restart with a prefix of another length goes on where the last import
// ended.
TEST_F(ImportUiTest, ARestartWithAnotherPrefixGoesOn)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));
    import(path, customerMapping());
    close();
    start(1, "KD");
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"50 von 250 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    expectCustomersOnce(0, 250);
}

// "Datei wählen" of a new name takes the addresses along, and with them
// what their imports took: the next import goes on, and after the end of
// the run the record is beside the file of the new name.
TEST_F(ImportUiTest, TheRecordFollowsTheAddressFileToANewName)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));
    import(path, customerMapping());
    // the chooser takes only a file that is there: it goes before "Ok"
    const wxString neu = writeFile("neu.csv", "");
    wxTEST_DIALOG(rzMenu(frame, ID_NEWBASE),
                  FileAnswer(neu, nullptr, [&] { ASSERT_TRUE(wxRemoveFile(neu)); }));
    wxYield();
    ASSERT_EQ(file()->path(), neu);
    EXPECT_EQ(rows(), 1 + 200);
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"50 von 250 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    expectCustomersOnce(0, 250);
    close();
    EXPECT_TRUE(wxFileExists(dir.file(".neu.csv.rz-import")));

    addr = neu;
    start(1000);
    wxString question;
    wxTEST_DIALOG(rzMenu(frame, ID_IMPORT), FileAnswer(path), wxExpectModal<aqImp>().readHeader(),
                  RzMessageText(&question, nullptr, wxID_NO));
    EXPECT_EQ(question, aqImportAgainQuestion());
    EXPECT_EQ(rows(), 1 + 250);
}

// An import the run did not live to save, taken back from the recovery
// copy: the next import goes on after it.
TEST_F(ImportUiTest, AnImportTakenBackFromTheRecoveryCopyCounts)
{
    start();
    const wxString path = writeFile("kunden.csv", customers(250));
    import(path, customerMapping());
    const std::string copy = file()->csvBytes(';');
    close();
    // as after a kill: the file without the import, the copy with it
    writeFile("addr.csv", kAddressFile);
    ASSERT_TRUE(aqRecoverWrite(addr, copy));
    start(2);
    ASSERT_EQ(rows(), 1);
    wxString question;
    bool taken = false;
    wxTEST_DIALOG(taken = frame->panel->listPanel->offerRecovery(),
                  RzMessageText(&question, nullptr, wxID_YES));
    ASSERT_TRUE(taken);
    ASSERT_EQ(rows(), 1 + 200);
    EXPECT_EQ(import(path, wxExpectModal<aqImp>().readHeader()),
              L"50 von 250 Zeilen \u00fcbernommen. Damit ist die Datei vollst\u00e4ndig \u00fcbernommen.");
    expectCustomersOnce(0, 250);
}
