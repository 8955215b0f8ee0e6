// "vCard i&mportieren...", "vCard e&xportieren..." and dropped vCard files on
// the real main window: the file dialogs and the closing message are answered
// through wxTEST_DIALOG, the rows, numbers and files are checked after.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "app/aqApp.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqVCard.h"
#include "support/rzExpectDialogs.h"
#include "support/rzFileAnswer.h"
#include "support/rzTest.h"
#include "ui/frame/aqFrame.h"
#include "ui/frame/aqPanel.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

// An address in a failure message: its non-empty columns.
void PrintTo(const aqAddress& a, std::ostream* os)
{
    *os << "{";
    for (int c = 0; c < COL_COUNT; ++c)
        if (!a[c].empty())
            *os << " " << c << "=\"" << a[c].utf8_string() << "\"";
    *os << " }";
}

namespace
{
// Rows out of reference order; next free number 4.
const std::string kSample =
    "Ref.Nr.;M.;Typ;Firma;Abteilung;Anrede;Vorname;Name;Stra\xc3\x9f" "e;Nr.;PLZ;Ort;Land;"
    "E-Mail;Telefon;Fax;Mobil;Steuer-Id.;Umsatzst.-Id.;sonst;\r\n"
    "ARN0000000003;M;Firma;Weber AG;;Herr;J\xc3\xb6rg;Weber;Ringweg;7;50667;K\xc3\xb6ln;;;;;;;;;\r\n"
    "ARN0000000001;;Kunde;;;Herr;Hans;M\xc3\xbcller;Hauptstr.;12;10115;Berlin;;;;;;;;"
    "\"zwei\nZeilen; \"\"zitiert\"\"\";\r\n"
    "ARN0000000002;M;Lieferant;;;Frau;Erika;Schmidt;;;80331;M\xc3\xbcnchen;;;;;;;;;\r\n";

// Two new cards, one that is the address ARN0000000003 already in the list
// (same name, first name, company, no e-mail) and a malformed one that
// begins in line 12.
const std::string kCards =
    "BEGIN:VCARD\r\n"                                        //  1
    "VERSION:3.0\r\n"                                        //  2
    "N:Neumann;Anna;;Frau;\r\n"                              //  3
    "ORG:Neumann GmbH\r\n"                                   //  4
    "EMAIL;TYPE=INTERNET:anna@neumann.example\r\n"           //  5
    "END:VCARD\r\n"                                          //  6
    "BEGIN:VCARD\r\n"                                        //  7
    "VERSION:3.0\r\n"                                        //  8
    "N:Weber;J\xc3\xb6rg;;;\r\n"                             //  9
    "ORG:Weber AG\r\n"                                       // 10
    "END:VCARD\r\n"                                          // 11
    "BEGIN:VCARD\r\n"                                        // 12
    "VERSION:3.0\r\n"                                        // 13
    "N:Kaputt;;;;\r\n"                                       // 14
    "diese Zeile hat keinen Doppelpunkt\r\n"                 // 15
    "END:VCARD\r\n"                                          // 16
    "BEGIN:VCARD\r\n"                                        // 17
    "VERSION:2.1\r\n"                                        // 18
    "N:Zweig;Bruno\r\n"                                      // 19
    "TEL;CELL:0170 1234\r\n"                                 // 20
    "ADR;WORK:;;Ringstr. 12a;Bonn;;53111;Deutschland\r\n"    // 21
    "END:VCARD\r\n";                                         // 22

const char* const kFilter = "vCard (*.vcf;*.vcard)|*.vcf;*.vcard|Alle Dateien|*";

std::set<wxString> filesIn(const wxString& folder)
{
    std::set<wxString> names;
    wxDir d(folder);
    wxString name;
    for (bool more = d.GetFirst(&name); more; more = d.GetNext(&name))
        names.insert(name);
    return names;
}

// The first field of every data line of an address file.
std::vector<std::string> refsOf(const std::string& bytes)
{
    std::vector<std::string> refs;
    size_t p = bytes.find('\n');
    while (p != std::string::npos && p + 1 < bytes.size())
    {
        refs.push_back(bytes.substr(p + 1, bytes.find(';', p + 1) - p - 1));
        // Skip a quoted line break inside the note of ARN0000000001.
        size_t next = bytes.find("\r\n", p + 1);
        p = next == std::string::npos ? next : next + 1;
    }
    return refs;
}

size_t count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

class VCardUiTest : public RzTest
{
protected:
    ~VCardUiTest() override { close(); }

    // Builds the frame the way start-up does, with the sample address file
    // in use or with none.
    void start(bool withFile)
    {
        makeContext();
        if (withFile)
        {
            addr = writeFile("addr.csv", kSample);
            file()->setFile(addr);
            file()->setNextNumber(4);
        }
        else
            file()->setNextNumber(0);
        frame = aqOpenMainWindow(false, withFile);
    }

    void close()
    {
        rzDestroyFrame(frame);
        frame = nullptr;
    }

    bool menu(int id) { return rzMenu(frame, id); }

    void click(int id) { rzClickButton(frame, id); }

    aqList* list() { return frame->panel->listPanel->list; }
    bool modified() { return aqF->file->model().saveDueAtEnd(); }
    wxString formRef() { return wxDynamicCast(frame->FindWindow(ID_REFNR), wxTextCtrl)->GetValue(); }

    long rowOf(const wxString& ref)
    {
        for (long i = 0; i < list()->GetItemCount(); ++i)
            if (list()->GetItemText(i, 0) == ref)
                return i;
        return -1;
    }

    // Row `row` read cell by cell.
    // The address in list row `row`, whole (the list shows a note of
    // several lines by its first line only).
    aqAddress rowAt(long row)
    {
        return aqF->file->model().address(static_cast<size_t>(row));
    }

    wxFileDropTarget* dropTarget()
    {
        return dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
    }

    aqFrame* frame = nullptr;
    wxString addr;
};

TEST_F(VCardUiTest, ImportAppendsNewCardsUnderTheNextNumbers)
{
    start(true);
    const wxString cards = writeFile("kontakte.vcf", kCards);
    FileSeen seen;
    wxString message, title;
    wxTEST_DIALOG(menu(ID_VCARDIMPORT), FileAnswer(cards, &seen), RzMessageText(&message, &title));

    EXPECT_EQ(seen.title, "vCard-Datei");
    EXPECT_EQ(seen.wildcard, kFilter);
    EXPECT_EQ(seen.style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE),
              wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    EXPECT_EQ(message, "2 Adressen importiert, 1 schon vorhanden, 1 Karte fehlerhaft (Zeile 12)");
    EXPECT_EQ(title, "vCard importieren");

    // The two new cards, in file order, under 4 and 5; the rows before stay.
    ASSERT_EQ(list()->GetItemCount(), 5);
    EXPECT_EQ(list()->GetItemText(0, 0), "ARN0000000003");
    EXPECT_EQ(list()->GetItemText(3, 0), "ARN0000000004");
    EXPECT_EQ(list()->GetItemText(4, 0), "ARN0000000005");
    aqAddress anna;
    anna[COL_REF] = "ARN0000000004";
    anna[COL_ANREDE] = "Frau";
    anna[COL_VORNAME] = "Anna";
    anna[COL_NAME] = "Neumann";
    anna[COL_FIRMA] = "Neumann GmbH";
    anna[COL_EMAIL] = "anna@neumann.example";
    EXPECT_EQ(rowAt(3), anna);
    aqAddress bruno;
    bruno[COL_REF] = "ARN0000000005";
    bruno[COL_VORNAME] = "Bruno";
    bruno[COL_NAME] = "Zweig";
    bruno[COL_MOBIL] = "0170 1234";
    bruno[COL_STRASSE] = "Ringstr.";
    bruno[COL_NR] = "12a";
    bruno[COL_PLZ] = "53111";
    bruno[COL_ORT] = "Bonn";
    bruno[COL_LAND] = "Deutschland";
    EXPECT_EQ(rowAt(4), bruno);

    // The numbers moved on as for two addresses stored from the form, and
    // the form offers the next free one.
    EXPECT_EQ(file()->nextNumber(), 6);
    EXPECT_EQ(formRef(), "ARN0000000006");
    EXPECT_TRUE(modified());

    // Stored from the form now, an address gets 6 without a question.
    click(ID_SAVETEXT);
    EXPECT_EQ(list()->GetItemCount(), 6);
    EXPECT_EQ(list()->GetItemText(5, 0), "ARN0000000006");

    // The same file again: everything is there already.
    wxTEST_DIALOG(menu(ID_VCARDIMPORT), FileAnswer(cards), RzMessageText(&message));
    EXPECT_EQ(message, "0 Adressen importiert, 3 schon vorhanden, 1 Karte fehlerhaft (Zeile 12)");
    EXPECT_EQ(list()->GetItemCount(), 6);
    EXPECT_EQ(file()->nextNumber(), 7);

    // Saved at the end like after any import, sorted by number.
    close();
    const std::string saved = readBytes(addr);
    EXPECT_EQ(refsOf(saved),
              (std::vector<std::string>{"ARN0000000001", "ARN0000000002", "ARN0000000003",
                                        "ARN0000000004", "ARN0000000005", "ARN0000000006"}));
    EXPECT_NE(saved.find("anna@neumann.example"), std::string::npos);
}

TEST_F(VCardUiTest, ImportKeepsTheNumberOfAnAddressShownInTheForm)
{
    start(true);
    list()->Select(rowOf("ARN0000000001"));
    click(ID_SHOW);
    ASSERT_EQ(formRef(), "ARN0000000001");
    wxString message;
    wxTEST_DIALOG(menu(ID_VCARDIMPORT), FileAnswer(writeFile("k.vcf", kCards)),
                  RzMessageText(&message));
    EXPECT_EQ(list()->GetItemCount(), 5);
    EXPECT_EQ(file()->nextNumber(), 6);
    EXPECT_EQ(formRef(), "ARN0000000001");
}

TEST_F(VCardUiTest, AFileWithoutCardsChangesNothing)
{
    start(true);
    const std::string before = file()->csvBytes(';');
    wxString message;
    wxTEST_DIALOG(menu(ID_VCARDIMPORT), FileAnswer(rzTestData("vcard/no_card.vcf")),
                  RzMessageText(&message));
    EXPECT_EQ(message, L"Die Datei \"no_card.vcf\" enth\u00e4lt keine vCard.\n"
                       L"Es wurde nichts importiert.");
    EXPECT_EQ(file()->csvBytes(';'), before);
    EXPECT_EQ(file()->nextNumber(), 4);
    EXPECT_EQ(formRef(), "ARN0000000004");
    EXPECT_FALSE(modified());

    // Cancelling the file dialog: no message, nothing changed.
    wxTEST_DIALOG(menu(ID_VCARDIMPORT), FileAnswer(wxString()));
    EXPECT_EQ(list()->GetItemCount(), 3);
    EXPECT_FALSE(modified());

    close();
    EXPECT_EQ(readBytes(addr), kSample);
}

TEST_F(VCardUiTest, ImportIsGreyedAndDoesNothingWithoutAnAddressFile)
{
    start(false);
    wxMenuBar* bar = frame->GetMenuBar();
    EXPECT_FALSE(bar->FindItem(ID_VCARDIMPORT)->IsEnabled());
    EXPECT_TRUE(bar->FindItem(ID_VCARDEXPORT)->IsEnabled());
    // No file dialog may open: an unexpected dialog fails the test.
    menu(ID_VCARDIMPORT);
    EXPECT_EQ(list()->GetItemCount(), 0);
    EXPECT_EQ(file()->nextNumber(), 0);

    // A drop is refused as well.
    const wxString cards = writeFile("k.vcf", kCards);
    ASSERT_TRUE(dropTarget());
    EXPECT_FALSE(dropTarget()->OnDropFiles(0, 0, wxArrayString(1, &cards)));
    wxYield();
    EXPECT_EQ(list()->GetItemCount(), 0);

    // Choosing a file switches the import on; dropping the file off again.
    frame->enableDelBa(true);
    EXPECT_TRUE(bar->FindItem(ID_VCARDIMPORT)->IsEnabled());
    menu(ID_DELBASE);
    EXPECT_FALSE(bar->FindItem(ID_VCARDIMPORT)->IsEnabled());
    EXPECT_TRUE(bar->FindItem(ID_VCARDEXPORT)->IsEnabled());
}

TEST_F(VCardUiTest, ExportWritesTheChosenRows)
{
    start(true);
    const wxString out = dir.file("alle.vcf");
    const long weber = rowOf("ARN0000000003");
    const long schmidt = rowOf("ARN0000000002");
    list()->Select(schmidt);
    list()->Select(weber);

    FileSeen seen;
    wxString message, title;
    std::vector<wxString> labels;
    int opened = -1;
    wxTEST_DIALOG(menu(ID_VCARDEXPORT),
                  wxExpectModal<aqVCardExpDia>(aqVCardExpDia::SELECTED, wxID_OK, &labels, &opened),
                  FileAnswer(out, &seen), RzMessageText(&message, &title));
    EXPECT_EQ(labels, (std::vector<wxString>{"alle (3)", "[markierte (0)]", L"ausgew\u00e4hlte (2)"}));
    EXPECT_EQ(opened, aqVCardExpDia::ALL);
    EXPECT_EQ(seen.title, "vCard-Datei");
    EXPECT_EQ(seen.filename, "Rurezada.vcf");
    EXPECT_EQ(seen.wildcard, kFilter);
    EXPECT_EQ(seen.style & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(message, "2 Adressen nach \"" + out + "\" exportiert.");
    EXPECT_EQ(title, "vCard exportieren");

    // The selected rows in list order, as the writer gives them.
    std::string bytes = readBytes(out);
    const std::vector<aqAddress> two = {rowAt(weber), rowAt(schmidt)};
    EXPECT_EQ(bytes, aqVCardWrite(two));
    EXPECT_EQ(count(bytes, "BEGIN:VCARD\r\n"), 2u);
    EXPECT_NE(bytes.find("N:Weber;J\xc3\xb6rg;;Herr;\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("M\xc3\xbcller"), std::string::npos);
    EXPECT_EQ(aqVCardRead(bytes.data(), bytes.size()).addresses, two);

    // "alle", as it opens even with rows selected: every row, over the
    // earlier file.
    wxTEST_DIALOG(menu(ID_VCARDEXPORT), wxExpectModal<aqVCardExpDia>(), FileAnswer(out),
                  RzMessageText(&message));
    EXPECT_EQ(message, "3 Adressen nach \"" + out + "\" exportiert.");
    bytes = readBytes(out);
    const std::vector<aqAddress> all = {rowAt(0), rowAt(1), rowAt(2)};
    EXPECT_EQ(bytes, aqVCardWrite(all));
    // The note with a line break, a semicolon and quotes comes back whole.
    EXPECT_EQ(aqVCardRead(bytes.data(), bytes.size()).addresses, all);
    EXPECT_EQ(all[1][COL_SONST], "zwei\nZeilen; \"zitiert\"");
    // No backup, no temporary file left beside it.
    EXPECT_EQ(filesIn(dir.path()), (std::set<wxString>{"addr.csv", "alle.vcf"}));

    // Exporting changes nothing in the list.
    EXPECT_FALSE(modified());
    EXPECT_EQ(file()->nextNumber(), 4);
}

// While a search narrows the list, "alle" means the rows shown; an old
// selection of one row no longer decides, and the checked rows are offered
// first when the list shows any.
TEST_F(VCardUiTest, ExportAsksWhichAddressesWithTheirCounts)
{
    start(true);
    list()->Select(rowOf("ARN0000000001"));
    list()->model().setChecked(static_cast<size_t>(rowOf("ARN0000000002")), true);
    list()->model().setChecked(static_cast<size_t>(rowOf("ARN0000000003")), true);
    frame->panel->listPanel->search("Herr");   // Weber and Müller
    ASSERT_EQ(list()->GetItemCount(), 2);
    ASSERT_EQ(list()->GetSelectedItemCount(), 1);

    const wxString out = dir.file("k.vcf");
    wxString message;
    std::vector<wxString> labels;
    int opened = -1;
    struct Case
    {
        int which;
        const char* message;
        std::vector<wxString> refs;
    };
    const std::vector<Case> cases = {
        {-1, "1 Adresse", {"ARN0000000003"}},   // as it opens: "markierte"
        {aqVCardExpDia::ALL, "2 Adressen", {"ARN0000000003", "ARN0000000001"}},
        {aqVCardExpDia::SELECTED, "1 Adresse", {"ARN0000000001"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.which);
        wxTEST_DIALOG(menu(ID_VCARDEXPORT), wxExpectModal<aqVCardExpDia>(c.which, wxID_OK, &labels, &opened),
                      FileAnswer(out), RzMessageText(&message));
        EXPECT_EQ(labels, (std::vector<wxString>{"alle (2)", "markierte (1)", L"ausgew\u00e4hlte (1)"}));
        EXPECT_EQ(opened, aqVCardExpDia::CHECKED);
        EXPECT_EQ(message, wxString(c.message) + " nach \"" + out + "\" exportiert.");
        const std::string bytes = readBytes(out);
        std::vector<wxString> refs;
        for (const aqAddress& a : aqVCardRead(bytes.data(), bytes.size()).addresses)
            refs.push_back(a[COL_REF]);
        EXPECT_EQ(refs, c.refs);
    }

    // "Abbruch" asks for no file and writes nothing.
    wxRemoveFile(out);
    wxTEST_DIALOG(menu(ID_VCARDEXPORT), wxExpectModal<aqVCardExpDia>(-1, wxID_CANCEL));
    EXPECT_FALSE(wxFileExists(out));
}

TEST_F(VCardUiTest, ExportFailureIsReportedAndCancelWritesNothing)
{
    start(true);
    // The folder chosen in the dialog is gone when the file is written.
    const wxString folder = dir.file("weg");
    ASSERT_TRUE(wxMkdir(folder));
    const wxString missing = folder + "/a.vcf";
    wxTEST_DIALOG(menu(ID_VCARDEXPORT), wxExpectModal<aqVCardExpDia>(),
                  FileAnswer(missing, nullptr, [&] { EXPECT_TRUE(wxRmdir(folder)); }));
    EXPECT_FALSE(wxFileExists(missing));
    ASSERT_FALSE(log->errors.empty());
    EXPECT_NE(log->errors.back().Find("\"" + missing + "\""), wxNOT_FOUND)
        << log->errors.back().utf8_string();

    log->errors.clear();
    wxTEST_DIALOG(menu(ID_VCARDEXPORT), wxExpectModal<aqVCardExpDia>(), FileAnswer(wxString()));
    EXPECT_EQ(filesIn(dir.path()), (std::set<wxString>{"addr.csv"}));
    EXPECT_TRUE(log->errors.empty());
}

TEST_F(VCardUiTest, ExportOfAnEmptyListAsksForNoFile)
{
    start(false);
    wxString message;
    wxTEST_DIALOG(menu(ID_VCARDEXPORT), RzMessageText(&message));
    EXPECT_EQ(message, L"Die Liste enth\u00e4lt keine Adressen; es wurde nichts exportiert.");
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(VCardUiTest, DroppedVCardFilesAreImportedTogether)
{
    start(true);
    // a.vcf: two new cards. b.VCARD: one of them again, a malformed card
    // from line 5 and a third new card. c.txt holds a card too, but is no
    // vCard file by its name.
    const std::string one = "BEGIN:VCARD\nVERSION:3.0\nN:Eins;Ida;;;\nEND:VCARD\n";
    const std::string two = "BEGIN:VCARD\nVERSION:3.0\nN:Zwei;Udo;;;\nEND:VCARD\n";
    const std::string three = "BEGIN:VCARD\nVERSION:4.0\nFN:Drei\nEND:VCARD\n";
    const std::string txt = "BEGIN:VCARD\nVERSION:3.0\nN:Text;Tom;;;\nEND:VCARD\n";
    wxArrayString names;
    names.push_back(writeFile("a.vcf", one + two));
    names.push_back(writeFile("b.VCARD", one + "BEGIN:VCARD\nN:Kaputt\nkaputt\nEND:VCARD\n" + three));
    names.push_back(writeFile("c.txt", txt));

    ASSERT_TRUE(dropTarget());
    wxString message;
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(dropTarget()->OnDropFiles(10, 10, names));
            EXPECT_TRUE(rzWaitFor([&] { return list()->GetItemCount() == 6; }));
        },
        RzMessageText(&message));
    EXPECT_EQ(message, "3 Adressen importiert, 1 schon vorhanden, 1 Karte fehlerhaft "
                       "(b.VCARD: Zeile 5)");
    EXPECT_EQ(list()->GetItemText(3, COL_NAME), "Eins");
    EXPECT_EQ(list()->GetItemText(4, COL_NAME), "Zwei");
    EXPECT_EQ(list()->GetItemText(5, COL_NAME), "Drei");
    EXPECT_EQ(list()->GetItemText(5, COL_REF), "ARN0000000006");
    EXPECT_EQ(rowOf("ARN0000000007"), -1);
    EXPECT_EQ(file()->nextNumber(), 7);
    EXPECT_EQ(formRef(), "ARN0000000007");
    EXPECT_TRUE(modified());

    // Only other files: refused, nothing happens.
    EXPECT_FALSE(dropTarget()->OnDropFiles(10, 10, wxArrayString(1, &names[2])));
    wxYield();
    EXPECT_EQ(list()->GetItemCount(), 6);
}
} // namespace
