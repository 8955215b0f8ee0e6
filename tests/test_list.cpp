// The address list control, its reference-number rules, the column chooser
// and the existing-reference dialog, as real controls under a hidden frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqAdrModel.h"
#include "data/aqFileDB.h"
#include "data/aqWBr.h"
#include "tests/support/rzExpect.h"
#include "tests/support/rzExpectDialogs.h"
#include "tests/support/rzTest.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqDial.h"
#include "ui/list/aqLVLi.h"
#include "ui/list/aqList.h"

namespace
{

// Columns of the list: 0 Ref.Nr., 1 M., 2 + field-table row.
const int COL_FIRMA = 3;
const int COL_NAME = 7;
const int COL_ORT = 11;
const int COL_LAND = 12;
const int COL_MAIL = 13;
const int COL_SONST = 19;

int countTabs(const wxString& s)
{
    return static_cast<int>(s.Freq('\t'));
}

std::vector<std::string> splitCrlf(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            break;
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

class ListTest : public RzTest
{
protected:
    void SetUp() override
    {
        makeContext();
        frame = new wxFrame(nullptr, wxID_ANY, "list test");
        panel = new wxPanel(frame);
    }

    void TearDown() override
    {
        delete frame;
    }

    // The list over the addresses; with an address file in use they are
    // loaded first, as start-up loads them before the window is built.
    aqList* makeList()
    {
        if (aqF->file->inUse() && !aqF->file->path().empty() && aqF->file->model().empty())
            aqF->file->readCSVFile(nullptr);
        list = new aqList(panel, &wbr, *aqF->file, ID_LIST);
        return list;
    }

    // A row line as lstUpdate takes it: all columns from column 0, each
    // followed by a tab. `fields` are (column, text) pairs from column 2.
    static wxString rowLine(const wxString& ref, const wxString& mark,
                            const std::vector<std::pair<int, wxString>>& fields = {})
    {
        std::vector<wxString> cells(20);
        cells[0] = ref;
        cells[1] = mark;
        for (const auto& [col, text] : fields)
            cells[col] = text;
        wxString line;
        for (const wxString& c : cells)
            line += c + "\t";
        return line;
    }

    long addRow(const wxString& ref, const wxString& mark = wxString(),
                const std::vector<std::pair<int, wxString>>& fields = {})
    {
        wxString line = rowLine(ref, mark, fields);
        list->lstUpdate(line, -1, false);
        return list->GetItemCount() - 1;
    }

    // What the editor hands over: the record buffer filled like the form does.
    static aqExData editorData(const wxString& ref, const wxString& mark,
                               const std::vector<std::pair<int, wxString>>& fields = {})
    {
        aqWBr w;
        wxString r = ref, m = mark;
        w.push("Ref.Nr.", r, -1);
        w.push("Markierung", m, -1);
        for (int k = 0; !stLiob[k].name.empty(); ++k)
        {
            wxString value;
            for (const auto& [col, text] : fields)
                if (col == k + 2)
                    value = text;
            w.push(stLiob[k].name, value, -1);
        }
        aqExData d;
        EXPECT_TRUE(w.fillExData(d));
        return d;
    }

    // The row number the list sorts and finds by, kept in the model.
    long data(long row) const { return list->model().number(static_cast<size_t>(row)); }
    wxString cell(long row, int col) const { return list->GetItemText(row, col); }

    std::set<long> selectedRows() const
    {
        std::set<long> rows;
        for (long r = list->GetFirstSelected(); r != -1; r = list->GetNextSelected(r))
            rows.insert(r);
        return rows;
    }

    std::set<long> checkedRows() const
    {
        std::set<long> rows;
        for (long r = 0; r < list->GetItemCount(); ++r)
            if (list->IsItemChecked(r))
                rows.insert(r);
        return rows;
    }

    void selectOnly(const std::set<long>& rows)
    {
        for (long r = 0; r < list->GetItemCount(); ++r)
            list->Select(r, rows.count(r) != 0);
    }

    // 100 * (j + 2) + s for every entry j, ended by 0; entry j feeds list
    // column j + 1, so the pairs are (list column, foreign field).
    static std::vector<short> makeMap(const std::vector<std::pair<int, int>>& columnToSource)
    {
        std::vector<short> map(32, 0);
        for (int j = 0; j < 19; ++j)
        {
            int s = 0;
            for (const auto& [col, src] : columnToSource)
                if (col == j + 1)
                    s = src;
            map[j] = static_cast<short>(100 * (j + 2) + s);
        }
        return map;
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    aqList* list = nullptr;
    aqWBr wbr;
};

// ---------------------------------------------------------------------------
// reference numbers
// ---------------------------------------------------------------------------

TEST_F(ListTest, ReferenceNumberTextAndReading)
{
    struct TextCase
    {
        const char* prefix;
        long n;
        const wchar_t* text;
    };
    const TextCase texts[] = {
        {"ARN", 1, L"ARN0000000001"},
        {"ARN", 0, L"ARN0000000000"},
        {"ARN", 123, L"ARN0000000123"},
        {"K", 42, L"K000000000042"},
        {"ABCDEFG", 5, L"ABCDEFG000005"},
        {"ABCDEFGHIJKLM", 7, L"ABCDEFGHIJKLM7"},          // no room left for padding
        {"ABCDEFGHIJKLMNOP", 123, L"ABCDEFGHIJKLMNOP123"},
        {"ARN", 12345678901L, L"ARN12345678901"},         // longer numbers in full
        {"A%s", 3, L"A%s0000000003"},                     // '%' is no format
        {"%d%", 9, L"%d%0000000009"},
        {"ARN", -5, L"ARN-000000005"},
    };
    for (const TextCase& c : texts)
    {
        aqF->file->setPrefix(c.prefix);
        EXPECT_EQ(refNrText(c.n), wxString(c.text)) << c.prefix << " " << c.n;
    }

    struct ReadCase
    {
        const char* prefix;
        const wchar_t* text;
        long long number;
    };
    const ReadCase reads[] = {
        {"ARN", L"ARN0000000123", 123},
        {"ARN", L"XYZ0000000007", 7},      // the prefix is dropped unchecked
        {"ARN", L"ARN12x", 12},
        {"ARN", L"ARN12 34", 12},
        {"ARN", L"ARN", 0},
        {"ARN", L"AR", 0},
        {"ARN", L"", 0},
        {"ARN", L"ARNabc", 0},
        {"ARN", L"ARN+17", 17},
        {"ARN", L"ARN  -42", -42},
        {"ARN", L"ARN\t\n 9z", 9},
        {"ARN", L"ARN- 5", 0},
        {"ARN", L"ARN+-5", 0},
        {"ARN", L"ARN\u00a05", 0},         // no-break space is no C white space
        {"ARN", L"ARN\u0663", 0},          // only ASCII digits count
        {"ARN", L"ARN2147483647", INT32_MAX},
        {"ARN", L"ARN2147483648", 2147483648LL},
        {"ARN", L"ARN9999999999", 9999999999LL},
        {"ARN", L"ARN99999999999999999999", INT64_MAX},
        {"ARN", L"ARN-2147483649", -2147483649LL},
        {"ARN", L"ARN-99999999999999999999", INT64_MIN},
        {"K", L"K000000000042", 42},
        {"ABCDEFG", L"ABCDEFG000005", 5},
        {"ABCDEFGHIJKLM", L"ABCDEFGHIJKLM7", 7},
        {"ABCDEFGHIJKLM", L"ABCDEFGHIJKL", 0},
        {"ABCDEFGHIJKLMNOP", L"ABCDEFGHIJKLMNOP123", 123},
        {"A%s", L"A%s0000000003", 3},
        {"ARN", L"ARN-000000005", -5},
    };
    for (const ReadCase& c : reads)
    {
        aqF->file->setPrefix(c.prefix);
        EXPECT_EQ(checkRefNr(c.text), c.number) << c.prefix << " " << wxString(c.text).utf8_string();
    }

    // text -> number -> text
    for (const char* prefix : {"ARN", "K", "ABCDEFG", "ABCDEFGHIJKLM", "ABCDEFGHIJKLMNOPQ", "%s%n"})
    {
        aqF->file->setPrefix(prefix);
        for (long long n : {1LL, 42LL, 999999LL, 10000000000LL / 1000, 9999999999LL, -5LL})
            EXPECT_EQ(checkRefNr(refNrText(n)), n) << prefix << " " << n;
    }
}

TEST_F(ListTest, GetMaxRefAdvancesOnlyWhenAsked)
{
    aqF->file->setNextNumber(7);
    wxString out;
    EXPECT_EQ(getMaxRef(out, false), 7);
    EXPECT_EQ(out, "ARN0000000007");
    EXPECT_EQ(aqF->file->nextNumber(), 7);
    EXPECT_EQ(getMaxRef(out, true), 7);
    EXPECT_EQ(aqF->file->nextNumber(), 8);
    EXPECT_EQ(getMaxRef(out, true), 8);
    EXPECT_EQ(out, "ARN0000000008");
}

// ---------------------------------------------------------------------------
// construction and loading
// ---------------------------------------------------------------------------

TEST_F(ListTest, ConstructionBuildsColumnsAndRegistersItself)
{
    makeList();
    EXPECT_EQ(&list->model(), &aqF->file->model());
    EXPECT_TRUE(list->HasFlag(wxLC_VIRTUAL));
    EXPECT_EQ(list->GetId(), ID_LIST);
    EXPECT_EQ(list->GetName(), "listCtrl");
    EXPECT_TRUE(list->InReportView());
    EXPECT_FALSE(list->HasFlag(wxLC_SINGLE_SEL));
    EXPECT_EQ(list->GetBackgroundColour(), wxColour(204, 255, 255));
    EXPECT_EQ(list->GetSize().x, 1040);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(list->HasCheckBoxes());

    ASSERT_EQ(list->GetColumnCount(), 20);
    struct Col
    {
        int index;
        const wchar_t* heading;
        int width;
    };
    // The reference column is 90 px unless the font needs more (below).
    const int refWidth = std::max(90, list->GetTextExtent("ARN0000000000").x + 8);
    const Col cols[] = {{0, L"Ref.Nr.", refWidth}, {1, L"M.", 25}, {2, L"Typ", 90},
                        {3, L"Firma", 100}, {8, L"Straße", 100}, {9, L"Nr.", 80},
                        {10, L"PLZ", 60}, {13, L"E-Mail", 100}, {19, L"sonst", 100}};
    for (const Col& c : cols)
    {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
        ASSERT_TRUE(list->GetColumn(c.index, item));
        EXPECT_EQ(item.GetText(), wxString(c.heading)) << c.index;
        EXPECT_EQ(list->GetColumnWidth(c.index), c.width) << c.index;
        EXPECT_EQ(item.GetAlign(), wxLIST_FORMAT_LEFT) << c.index;
    }
}

// The generic list control draws a cell's text in the column width less
// 8 px and shortens a longer text with "...". A reference number must show
// whole, whatever digits it holds, in the font and with the prefix in use.
TEST_F(ListTest, ReferenceColumnShowsWholeReferenceNumbers)
{
    struct Case
    {
        int points;   // 0: the default font
        const char* prefix;
    };
    for (const Case& c : {Case{0, "ARN"}, Case{0, "WWW"}, Case{20, "ARN"}})
    {
        SCOPED_TRACE(std::to_string(c.points) + " " + c.prefix);
        aqF->file->setPrefix(c.prefix);
        if (c.points)
            panel->SetFont(wxFontInfo(c.points));
        makeList();
        // the window below the header draws the rows
        for (wxWindow* child : list->GetChildren())
        {
            if (!wxDynamicCast(child, wxScrollBar) && child->GetPosition().y > 0)
            {
                EXPECT_EQ(child->GetFont(), list->GetFont()) << "rows drawn in another font";
            }
        }
        const int width = list->GetColumnWidth(0);
        EXPECT_GE(width, 90);
        for (char digit = '1'; digit <= '9'; ++digit)
        {
            const wxString ref = wxString(c.prefix) + wxString(digit, 10);
            addRow(ref);
            EXPECT_EQ(cell(list->GetItemCount() - 1, 0), ref);
            EXPECT_LE(list->GetTextExtent(ref).x + 8, width) << ref;
        }
        if (c.points)
        {
            EXPECT_GT(width, 90);
        }
        delete list;
    }
}

TEST_F(ListTest, LoadsAddressFileAndNumbersRowsFromTheirText)
{
    const wxString path = writeFile("adr.csv",
                                    "Ref.Nr.;M.;Typ;\r\n"
                                    "ARN0000000005;x;Firma;\r\n"
                                    "ohne Nummer;;Privat;\r\n"
                                    "ARN-000000003;;Privat;\r\n"
                                    "ARN0000000002;;Firma;\r\n");
    aqF->file->setFile(path);
    aqF->file->setNextNumber(10);
    makeList();
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(cell(0, 0), "ARN0000000005");
    EXPECT_EQ(cell(0, 1), "x");
    EXPECT_EQ(data(0), 5);
    EXPECT_EQ(data(1), 0);   // no number: keeps 0
    EXPECT_EQ(data(2), 0);   // only positive numbers are stored at loading
    EXPECT_EQ(data(3), 2);
    EXPECT_EQ(list->model().findNumber(2), 3u);
    EXPECT_EQ(aqF->file->nextNumber(), 10);   // loading hands out no numbers
}

TEST_F(ListTest, NoAddressFileInUseLoadsNothing)
{
    const wxString path = writeFile("adr.csv", "Ref.Nr.;M.;\r\nARN0000000005;x;Firma;\r\n");
    aqF->file->setFile(path);
    aqF->file->setNextNumber(0);
    makeList();
    EXPECT_EQ(list->GetItemCount(), 0);
}

// ---------------------------------------------------------------------------
// lines in and out
// ---------------------------------------------------------------------------

TEST_F(ListTest, LstUpdateWritesPiecesAndFixesTheNumber)
{
    makeList();
    aqF->file->setNextNumber(4);

    wxString shortLine = "ARN0000000009\tx\tFirma\t\"Quoted\"\t";
    EXPECT_EQ(list->lstUpdate(shortLine, -1, false), 20);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(cell(0, 0), "ARN0000000009");
    EXPECT_EQ(data(0), 9);
    EXPECT_EQ(cell(0, 2), "Firma");
    EXPECT_EQ(cell(0, 3), "\"Quoted\"");   // quotes stay
    EXPECT_EQ(cell(0, 4), "");              // missing pieces are empty
    EXPECT_EQ(cell(0, COL_SONST), "");

    // no number in the text: the text and number of maxRow; the next
    // number then passes over it, as it passes over every number in use
    wxString noNumber = rowLine("", "m", {{COL_NAME, "Meier"}});
    list->lstUpdate(noNumber, -1, false);
    EXPECT_EQ(cell(1, 0), "ARN0000000004");
    EXPECT_EQ(data(1), 4);
    EXPECT_EQ(cell(1, COL_NAME), "Meier");
    EXPECT_EQ(aqF->file->nextNumber(), 5);

    // a negative number is kept with its text
    wxString negative = rowLine("ARN-000000003", "");
    list->lstUpdate(negative, -1, false);
    EXPECT_EQ(cell(2, 0), "ARN-000000003");
    EXPECT_EQ(data(2), -3);

    // forced new number, written in place; extra pieces are dropped. The
    // next number passes over 4, which row 1 now holds.
    wxString longLine = rowLine("ARN0000000009", "y", {{COL_SONST, "last"}}) + "extra\tmore\t";
    list->lstUpdate(longLine, 0, true);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(cell(0, 0), "ARN0000000005");
    EXPECT_EQ(data(0), 5);
    EXPECT_EQ(cell(0, 1), "y");
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(cell(0, COL_SONST), "last");
}

TEST_F(ListTest, GetLineGivesTheSelectedRowWithOnePiecePerField)
{
    makeList();
    EXPECT_EQ(list->getLine(), nullptr);

    addRow("ARN0000000001", "", {{COL_FIRMA, "Erste"}});
    const long row = addRow("ARN0000000002", "x", {{COL_NAME, "Meier"}, {COL_SONST, "Ende"}});
    // a stored value that holds a tab, as a loaded file may give it
    list->model().replace({static_cast<size_t>(row)}, COL_FIRMA, "Tab\tIn");
    EXPECT_EQ(list->getLine(), nullptr);

    list->Select(row);
    aqExData* d = list->getLine();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->refNr, "ARN0000000002");
    EXPECT_EQ(d->refNum, 2);
    EXPECT_EQ(d->mark, "x");
    EXPECT_EQ(countTabs(d->line), 18);
    const wxArrayString pieces = wxSplit(d->line, '\t', 0);
    ASSERT_EQ(pieces.size(), 19u);   // 18 pieces and the empty rest after the last tab
    EXPECT_EQ(aqTabValue(pieces[COL_FIRMA - 2], 0, static_cast<int>(pieces[COL_FIRMA - 2].length())),
              "Tab\tIn");
    EXPECT_EQ(pieces[COL_NAME - 2], "Meier");
    EXPECT_EQ(pieces[COL_SONST - 2], "Ende");
    EXPECT_EQ(pieces[18], "");
}

// ---------------------------------------------------------------------------
// storing from the editor
// ---------------------------------------------------------------------------

class ListStoreTest : public ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        makeList();
        addRow("ARN0000000002", "", {{COL_NAME, "Zwei"}});
        addRow("ARN0000000005", "a", {{COL_NAME, "Alt"}, {COL_ORT, "Berlin"}});
        addRow("ARN0000000007", "", {{COL_NAME, "Sieben"}});
        aqF->file->setNextNumber(10);
    }

    aqExData taken() { return editorData("ARN0000000005", "n", {{COL_NAME, "Neu"}}); }
};

TEST_F(ListStoreTest, TakenNumberCancelledChangesNothing)
{
    aqExData d = taken();
    bool appended = true;
    wxTEST_DIALOG(appended = list->insMitTest(d), wxExpectModal<aqSCDia>(wxID_CANCEL));
    EXPECT_FALSE(appended);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(cell(1, COL_NAME), "Alt");
    EXPECT_EQ(cell(1, 1), "a");
    EXPECT_EQ(data(1), 5);
    EXPECT_EQ(aqF->file->nextNumber(), 10);
}

TEST_F(ListStoreTest, TakenNumberOverwrittenInPlace)
{
    aqExData d = taken();
    bool appended = true;
    wxTEST_DIALOG(appended = list->insMitTest(d), wxExpectModal<aqSCDia>(wxID_OK, true));
    EXPECT_FALSE(appended);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(cell(1, 0), "ARN0000000005");
    EXPECT_EQ(data(1), 5);
    EXPECT_EQ(cell(1, 1), "n");
    EXPECT_EQ(cell(1, COL_NAME), "Neu");
    EXPECT_EQ(cell(1, COL_ORT), "");   // the whole row is replaced
    EXPECT_EQ(cell(2, COL_NAME), "Sieben");
    EXPECT_EQ(aqF->file->nextNumber(), 10);
}

TEST_F(ListStoreTest, TakenNumberStoredAsNewRowUnderMaxRow)
{
    aqExData d = taken();
    bool appended = false;
    wxTEST_DIALOG(appended = list->insMitTest(d), wxExpectModal<aqSCDia>(wxID_OK, false));
    EXPECT_TRUE(appended);
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(cell(1, COL_NAME), "Alt");
    EXPECT_EQ(cell(3, 0), "ARN0000000010");
    EXPECT_EQ(data(3), 10);
    EXPECT_EQ(cell(3, 1), "n");
    EXPECT_EQ(cell(3, COL_NAME), "Neu");
    EXPECT_EQ(aqF->file->nextNumber(), 11);   // the number is taken
}

TEST_F(ListStoreTest, FreeNumbersAreStoredWithoutAQuestion)
{
    // a free number below maxRow keeps its own text
    aqExData d = editorData("ARN0000000003", "", {{COL_NAME, "Drei"}});
    EXPECT_TRUE(list->insMitTest(d));
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(cell(3, 0), "ARN0000000003");
    EXPECT_EQ(data(3), 3);
    EXPECT_EQ(cell(3, COL_NAME), "Drei");

    EXPECT_EQ(aqF->file->nextNumber(), 11);   // every new row takes a number

    // no number at all: the text of the next number
    aqExData e = editorData("", "", {{COL_NAME, "Ohne"}});
    EXPECT_TRUE(list->insMitTest(e));
    EXPECT_EQ(cell(4, 0), "ARN0000000011");
    EXPECT_EQ(data(4), 11);

    // a value with a tab stays in its column, tab and all; a number above
    // the next one moves the next one past it
    aqExData f = editorData("ARN0000000020", "", {{COL_FIRMA, "A\tB"}, {COL_NAME, "Tab"}});
    EXPECT_TRUE(list->insMitTest(f));
    EXPECT_EQ(cell(5, COL_FIRMA), "A\tB");
    EXPECT_EQ(cell(5, COL_NAME), "Tab");
    EXPECT_EQ(aqF->file->nextNumber(), 21);
}

// A value that opens a quote without closing it must not swallow the tabs
// up to a quote in a later value: every value keeps its own column.
TEST_F(ListStoreTest, QuotesInValuesNeverMoveOtherValues)
{
    aqExData d = editorData("ARN0000000030", "\"m",
                            {{COL_FIRMA, "\"Meyer"}, {COL_NAME, "Hans \"Bert\""}, {COL_ORT, "Bonn"},
                             {COL_SONST, "Ende\""}});
    EXPECT_TRUE(list->insMitTest(d));
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(cell(3, 0), "ARN0000000030");
    EXPECT_EQ(cell(3, 1), "\"m");
    EXPECT_EQ(cell(3, COL_FIRMA), "\"Meyer");
    EXPECT_EQ(cell(3, COL_NAME), "Hans \"Bert\"");
    EXPECT_EQ(cell(3, COL_ORT), "Bonn");
    EXPECT_EQ(cell(3, COL_SONST), "Ende\"");
    EXPECT_EQ(cell(3, COL_FIRMA + 1), "");

    // the same through the import: a quoted field loses its enclosing
    // quotes, a quote inside a field or one never closed stays, and the
    // mapping puts an unclosed quote before a later quote
    const wxString path = writeFile("fremd.csv",
                                    "a;b;c\r\n"
                                    "x\"y;\"Bonn, am Rhein\";\"abc\r\n");
    std::vector<short> map = makeMap({{COL_NAME, 3}, {COL_ORT, 1}, {COL_SONST, 2}});
    wxString p = path;
    EXPECT_EQ(list->importList(map.data(), p, false), 1);
    ASSERT_EQ(list->GetItemCount(), 5);
    EXPECT_EQ(cell(4, COL_NAME), "\"abc");
    EXPECT_EQ(cell(4, COL_ORT), "x\"y");
    EXPECT_EQ(cell(4, COL_SONST), "Bonn, am Rhein");
}

// ---------------------------------------------------------------------------
// search, fill, replace, delete
// ---------------------------------------------------------------------------

class ListEditTest : public ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        makeList();
        addRow("ARN0000000001", "x", {{COL_ORT, "Berlin"}});
        addRow("ARN0000000002", "", {{COL_ORT, "bonn"}});
        addRow("ARN0000000003", "y", {{COL_ORT, "Bremen"}});
        addRow("ARN0000000004", "", {});
    }
};

TEST_F(ListEditTest, FindSomeSelectsAndChecksMatches)
{
    struct Case
    {
        const wchar_t* pattern;
        short column;
        std::set<long> matches;
    };
    const Case cases[] = {
        {L"B*", COL_ORT, {0, 2}},
        {L"b*", COL_ORT, {1}},            // case counts
        {L"bo?n", COL_ORT, {1}},
        {L"BONN", COL_ORT, {}},
        {L"Berlin  ", COL_ORT, {0}},      // trailing blanks are trimmed
        {L"Berl", COL_ORT, {}},           // the whole cell must match
        {L"*", COL_ORT, {0, 1, 2}},       // empty cells never match
        {L"*", 1, {0, 2}},
        {L"* ", 0, {0, 1, 2, 3}},         // trimmed only after the "*" test
        {L"*3", 0, {2}},
    };
    for (const Case& c : cases)
    {
        list->togMark();
        selectOnly({});
        wxString pattern = c.pattern;
        const int r = list->findSome(pattern, c.column);
        const std::string what = wxString(c.pattern).utf8_string() + " in " + std::to_string(c.column);
        EXPECT_EQ(pattern, wxString(c.pattern).Trim(true)) << what;
        EXPECT_TRUE(list->HasCheckBoxes()) << what;
        EXPECT_EQ(selectedRows(), c.matches) << what;
        EXPECT_EQ(checkedRows(), c.matches) << what;
        EXPECT_EQ(r, c.matches.empty() ? 0 : *c.matches.begin()) << what;
        EXPECT_EQ(list->GetFocusedItem(), r) << what;
    }
}

TEST_F(ListEditTest, FindSomeKeepsAnEarlierSelectionAndReturnsItsFirstRow)
{
    selectOnly({1, 3});
    wxString pattern = "Br*";
    EXPECT_EQ(list->findSome(pattern, COL_ORT), 1);
    EXPECT_EQ(selectedRows(), (std::set<long>{1, 2, 3}));
    EXPECT_EQ(checkedRows(), (std::set<long>{2}));

    // the mark: rows with an empty mark are unchecked and stay selected
    pattern = "*";
    list->findSome(pattern, 1);
    EXPECT_EQ(selectedRows(), (std::set<long>{0, 1, 2, 3}));
    EXPECT_EQ(checkedRows(), (std::set<long>{0, 2}));

    // togMark hides the check boxes and keeps the selection
    list->togMark();
    EXPECT_FALSE(list->HasCheckBoxes());
    EXPECT_EQ(selectedRows(), (std::set<long>{0, 1, 2, 3}));
}

TEST_F(ListEditTest, FindSomeStarInReferenceColumnDoesNothing)
{
    selectOnly({2});
    wxString pattern = "*";
    EXPECT_EQ(list->findSome(pattern, 0), 0);
    EXPECT_FALSE(list->HasCheckBoxes());
    EXPECT_EQ(selectedRows(), (std::set<long>{2}));
}

// The first selected row is scrolled to the top, given the focus and shown.
TEST_F(ListTest, FindSomeScrollsTheFirstSelectedRowToTheTop)
{
    makeList();
    for (int i = 1; i <= 60; ++i)
        addRow(wxString::Format("ARN%010d", i), i > 40 && i % 2 == 0 ? "x" : "");
    frame->SetClientSize(700, 300);
    list->SetSize(0, 0, 680, 280);
    frame->Show();
    ASSERT_TRUE(rzWaitFor([&] { return list->IsShownOnScreen(); }));
    EXPECT_EQ(list->GetTopItem(), 0);

    wxString pattern = "x";
    EXPECT_EQ(list->findSome(pattern, 1), 41);
    wxYield();
    EXPECT_EQ(list->GetTopItem(), 41);
    EXPECT_EQ(list->GetFocusedItem(), 41);
    EXPECT_FALSE(list->IsFrozen());

    // back up: an earlier selection above the matches comes first
    list->Select(3);
    EXPECT_EQ(list->findSome(pattern, 1), 3);
    wxYield();
    EXPECT_EQ(list->GetTopItem(), 3);
    EXPECT_EQ(list->GetFocusedItem(), 3);
}

TEST_F(ListTest, FindSomeOnAnEmptyList)
{
    makeList();
    wxString pattern = "a*";
    EXPECT_EQ(list->findSome(pattern, COL_ORT), 0);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetFirstSelected(), -1);
}

TEST_F(ListEditTest, FillListWritesOnlyEmptyCellsAndTrims)
{
    selectOnly({0});
    wxString text = L"Köln  ";
    list->fillList(text, COL_ORT);
    EXPECT_EQ(text, L"Köln");
    EXPECT_EQ(cell(0, COL_ORT), "Berlin");
    EXPECT_EQ(cell(1, COL_ORT), "bonn");
    EXPECT_EQ(cell(2, COL_ORT), "Bremen");
    EXPECT_EQ(cell(3, COL_ORT), L"Köln");

    wxString mark = "m ";
    list->fillList(mark, 1);
    EXPECT_EQ(cell(0, 1), "x");
    EXPECT_EQ(cell(1, 1), "m");
    EXPECT_EQ(cell(2, 1), "y");
    EXPECT_EQ(cell(3, 1), "m");
}

TEST_F(ListEditTest, RepSelWritesSelectedRowsOnly)
{
    wxString text = "Hamburg  ";
    list->repSel(text, COL_ORT);
    EXPECT_EQ(text, "Hamburg  ");   // nothing selected: untouched
    EXPECT_EQ(cell(0, COL_ORT), "Berlin");
    EXPECT_EQ(cell(3, COL_ORT), "");

    selectOnly({0, 3});
    list->repSel(text, COL_ORT);
    EXPECT_EQ(text, "Hamburg");
    EXPECT_EQ(cell(0, COL_ORT), "Hamburg");
    EXPECT_EQ(cell(1, COL_ORT), "bonn");
    EXPECT_EQ(cell(2, COL_ORT), "Bremen");
    EXPECT_EQ(cell(3, COL_ORT), "Hamburg");
}

TEST_F(ListEditTest, DelSelItemDeletesEverySelectedRow)
{
    list->delSelItem();
    EXPECT_EQ(list->GetItemCount(), 4);

    selectOnly({0, 2});
    list->delSelItem();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(cell(0, 0), "ARN0000000002");
    EXPECT_EQ(cell(1, 0), "ARN0000000004");
    EXPECT_EQ(data(1), 4);

    selectOnly({0, 1});
    list->delSelItem();
    EXPECT_EQ(list->GetItemCount(), 0);
}

// Bulk changes repaint once: every way out of them leaves the display thawed.
TEST_F(ListEditTest, EveryBulkChangeThawsTheDisplay)
{
    const wxString missing = dir.file("fehlt.csv");
    const wxString foreign = writeFile("fremd.csv", "a;b\r\neins;zwei;drei;vier;fuenf\r\n");
    std::vector<short> map = makeMap({{COL_NAME, 1}});
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"search, reference column and *", [&] { wxString t = "*"; list->findSome(t, 0); }},
        {"search", [&] { wxString t = "B*"; list->findSome(t, COL_ORT); }},
        {"replace", [&] { wxString t = "Kiel"; list->repSel(t, COL_ORT); }},
        {"delete", [&] { list->delSelItem(); }},
        {"replace, nothing selected", [&] { wxString t = "Kiel"; list->repSel(t, COL_ORT); }},
        {"delete, nothing selected", [&] { list->delSelItem(); }},
        {"fill", [&] { wxString t = "m"; list->fillList(t, 1); }},
        {"import", [&] { wxString p = foreign; list->importList(map.data(), p, false); }},
        {"import, missing file", [&] { wxString p = missing; list->importList(map.data(), p, false); }},
        {"delete all", [&] { selectOnly({0, 1, 2}); list->delSelItem(); }},
        {"search, empty list", [&] { wxString t = "*"; list->findSome(t, 1); }},
    };
    for (const auto& [what, step] : steps)
    {
        step();
        EXPECT_FALSE(list->IsFrozen()) << what;
    }
    EXPECT_EQ(list->GetItemCount(), 0);
}

// ---------------------------------------------------------------------------
// the virtual list over the model
// ---------------------------------------------------------------------------

// A list that counts the rows the control asks for their text.
class CountingList : public aqList
{
public:
    using aqList::aqList;
    mutable std::set<long> asked;

protected:
    wxString OnGetItemText(long item, long column) const override
    {
        asked.insert(item);
        return aqList::OnGetItemText(item, column);
    }
};

// With 100,000 addresses the control asks only the rows it shows, when
// shown and when scrolled far down.
TEST_F(ListTest, OnlyVisibleRowsAreAskedForTheirText)
{
    frame->SetClientSize(700, 300);
    CountingList* counting = new CountingList(panel, &wbr, *aqF->file, ID_LIST);
    list = counting;
    list->SetSize(0, 0, 680, 280);
    const int rows = 100000;
    for (int i = 1; i <= rows; ++i)
    {
        const wxString ref = wxString::Format("ARN%010d", i);
        const wchar_t* cells[] = {ref.wc_str()};
        const size_t lengths[] = {ref.length()};
        list->model().appendRow(cells, lengths, 1, 3);
    }
    list->showRows();
    frame->Show();
    ASSERT_TRUE(rzWaitFor([&] { return list->IsShownOnScreen(); }));
    list->Refresh();
    list->Update();
    ASSERT_TRUE(rzWaitFor([&] { return !counting->asked.empty(); }));
    ASSERT_EQ(list->GetItemCount(), rows);
    const long page = list->GetCountPerPage();
    ASSERT_GT(page, 0);
    EXPECT_LE(static_cast<long>(counting->asked.size()), page + 2);
    EXPECT_LT(*counting->asked.rbegin(), page + 2);

    counting->asked.clear();
    list->EnsureVisible(rows / 2);
    list->Refresh();
    list->Update();
    ASSERT_TRUE(rzWaitFor([&] { return !counting->asked.empty(); }));
    EXPECT_LE(static_cast<long>(counting->asked.size()), page + 2);
    EXPECT_GE(*counting->asked.begin(), rows / 2 - page - 1);
    EXPECT_LE(*counting->asked.rbegin(), rows / 2 + page + 1);
    EXPECT_EQ(list->GetItemText(rows / 2, 0), wxString::Format("ARN%010d", rows / 2 + 1));
}

// A note of several lines shows as its first line and " …"; the form gets
// the whole text.
TEST_F(ListTest, SeveralLinesShowAsTheFirstLineAndAnEllipsis)
{
    makeList();
    struct Case
    {
        const wchar_t* stored;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {L"eine Zeile", L"eine Zeile"},
        {L"erste\nzweite", L"erste \u2026"},
        {L"erste\r\nzweite\r\ndritte", L"erste \u2026"},
        {L"\nnach leerer Zeile", L" \u2026"},
        {L"", L""},
    };
    for (const Case& c : cases)
    {
        const long row = addRow(wxString::Format("ARN%010d", list->GetItemCount() + 1));
        list->model().replace({static_cast<size_t>(row)}, COL_SONST, c.stored);
        EXPECT_EQ(cell(row, COL_SONST), wxString(c.shown)) << wxString(c.stored).utf8_string();
        EXPECT_EQ(list->model().text(static_cast<size_t>(row), COL_SONST), wxString(c.stored));
        list->Select(row);
        aqExData* d = list->getLine();
        ASSERT_NE(d, nullptr);
        const wxArrayString pieces = wxSplit(d->line, '\t', 0);
        ASSERT_EQ(pieces.size(), 19u);
        EXPECT_EQ(pieces[COL_SONST - 2], wxString(c.stored));
        list->Select(row, false);
    }
}

// While the check boxes are shown the reference column is wider by the
// room of the box, so that the numbers still show whole.
TEST_F(ListTest, ReferenceColumnMakesRoomForTheCheckBox)
{
    makeList();
    addRow("ARN0000000001", "x");
    const int plain = list->GetColumnWidth(0);
    wxString pattern = "x";
    list->findSome(pattern, 1);
    ASSERT_TRUE(list->HasCheckBoxes());
    const int box = wxRendererNative::Get().GetCheckBoxSize(list).x;
    EXPECT_GE(list->GetColumnWidth(0), plain + box);
    // the box with 5 pixels on either side, then the text with the control's
    // margin before the box and once more after it (seen in a screenshot:
    // with one margin only the numbers were shortened)
    EXPECT_GE(list->GetColumnWidth(0) - box - 10, list->GetTextExtent("ARN0000000001").x + 16);
    list->togMark();
    EXPECT_EQ(list->GetColumnWidth(0), plain);
}

// Check marks and selection stay on their addresses when the list is sorted;
// a click on a check box (the control's own CheckItem) reaches the model.
TEST_F(ListTest, SortKeepsSelectionAndChecksOnTheirAddresses)
{
    const wxString path = writeFile("adr.csv",
                                    "Ref.Nr.;M.;\r\n"
                                    "ARN0000000005;x;Fuenf;\r\n"
                                    "ARN0000000002;;Zwei;\r\n"
                                    "ARN0000000009;x;Neun;\r\n"
                                    "ARN0000000001;;Eins;\r\n");
    aqF->file->setFile(path);
    aqF->file->setNextNumber(10);
    makeList();
    wxString pattern = "x";
    list->findSome(pattern, 1);   // rows 0 and 2 selected and checked
    list->Select(1);              // and "Zwei"
    list->Focus(2);
    list->CheckItem(3, true);     // "Eins" checked
    EXPECT_TRUE(list->IsItemChecked(3));

    wxListEvent click(wxEVT_LIST_ITEM_UNCHECKED, list->GetId());
    click.SetEventObject(list);
    click.m_itemIndex = 2;
    list->GetEventHandler()->ProcessEvent(click);   // "Neun" unchecked by the user
    EXPECT_FALSE(list->model().isChecked(2));

    ASSERT_GT(list->sort(), 0);
    // now: Eins(1), Zwei(2), Fuenf(5), Neun(9)
    EXPECT_EQ(cell(0, 0), "ARN0000000001");
    EXPECT_EQ(selectedRows(), (std::set<long>{1, 2, 3}));
    EXPECT_EQ(checkedRows(), (std::set<long>{0, 2}));
    EXPECT_EQ(list->GetFocusedItem(), 3);
}

// ---------------------------------------------------------------------------
// sort and save
// ---------------------------------------------------------------------------

TEST_F(ListTest, SortOrdersByNumberAndWritesTheFile)
{
    const wxString path = writeFile("adr.csv",
                                    "Ref.Nr.;M.;\r\n"
                                    "ARN0000000005;;Fuenf;\r\n"
                                    "ARN0000000002;;Zwei;\r\n"
                                    "ohne Nummer;;Null;\r\n"
                                    "ARN0000000009;;Neun;\r\n");
    aqF->file->setFile(path);
    aqF->file->setNextNumber(10);
    makeList();
    ASSERT_EQ(list->GetItemCount(), 4);

    list->sort();
    const char* order[] = {"ohne Nummer", "ARN0000000002", "ARN0000000005", "ARN0000000009"};
    const long numbers[] = {0, 2, 5, 9};
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(cell(r, 0), order[r]);
        EXPECT_EQ(data(r), numbers[r]);
    }
    EXPECT_EQ(cell(1, 2), "Zwei");

    const std::vector<std::string> lines = splitCrlf(readBytes(path));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Ref.Nr.;M.;Typ;", 0), 0u);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(lines[r + 1].rfind(std::string(order[r]) + ";", 0), 0u) << lines[r + 1];
    EXPECT_EQ(lines[2], "ARN0000000002;;Zwei;" + std::string(17, ';'));
}

// ---------------------------------------------------------------------------
// import
// ---------------------------------------------------------------------------

TEST_F(ListTest, ImportGermanFileThroughTheMapping)
{
    makeList();
    addRow("ARN0000000001", "", {{COL_NAME, "Vorhanden"}});
    aqF->file->setNextNumber(5);
    const wxString path = writeFile("fremd.csv",
                                    "Name;Ort;Mail;Firma\r\n"
                                    "\"M\xc3\xbcller; S\xc3\xb6hne\";Berlin;a@example.org;Tab\there\r\n"
                                    "Ott\r\n"                             // short: a row all the same
                                    "\r\n"                                // no field: skipped
                                    "Meier;Bonn;meier@example.org\r\n");  // no fourth field
    // Name <- 1, Ort <- 2, E-Mail <- 3, Firma <- 4, Land <- 7 (beyond every line)
    std::vector<short> map = makeMap({{COL_NAME, 1}, {COL_ORT, 2}, {COL_MAIL, 3},
                                      {COL_FIRMA, 4}, {COL_LAND, 7}});
    wxString p = path;
    EXPECT_EQ(list->importList(map.data(), p, false), 3);
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(aqF->file->nextNumber(), 8);

    EXPECT_EQ(cell(1, 0), "ARN0000000005");
    EXPECT_EQ(data(1), 5);
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_EQ(cell(1, COL_NAME), L"Müller; Söhne");   // enclosing quotes go
    EXPECT_EQ(cell(1, COL_ORT), "Berlin");
    EXPECT_EQ(cell(1, COL_MAIL), "a@example.org");
    EXPECT_EQ(cell(1, COL_FIRMA), "Tab\there");             // the tab shifts nothing
    EXPECT_EQ(cell(1, COL_LAND), "");

    EXPECT_EQ(cell(2, 0), "ARN0000000006");
    EXPECT_EQ(cell(2, COL_NAME), "Ott");
    EXPECT_EQ(cell(2, COL_ORT), "");

    EXPECT_EQ(cell(3, 0), "ARN0000000007");
    EXPECT_EQ(data(3), 7);
    EXPECT_EQ(cell(3, COL_NAME), "Meier");
    EXPECT_EQ(cell(3, COL_MAIL), "meier@example.org");
    EXPECT_EQ(cell(3, COL_FIRMA), "");
    EXPECT_EQ(cell(3, COL_SONST), "");
}

TEST_F(ListTest, ImportEnglishFileTakesQuotedFieldsAndMapsTheMark)
{
    makeList();
    const wxString path = writeFile("foreign.csv",
                                    "mark,name,town\n"
                                    "*,\"Smith, John\",London; UK\n"
                                    "short,line,x\n");
    std::vector<short> map = makeMap({{1, 1}, {COL_NAME, 2}, {COL_ORT, 3}});
    wxString p = path;
    EXPECT_EQ(list->importList(map.data(), p, true), 2);
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(cell(0, 0), "ARN0000000001");
    EXPECT_EQ(cell(0, 1), "*");
    EXPECT_EQ(cell(0, COL_NAME), "Smith, John");
    EXPECT_EQ(cell(0, COL_ORT), "London; UK");
    EXPECT_EQ(cell(1, 1), "short");
    EXPECT_EQ(cell(1, COL_NAME), "line");
    EXPECT_EQ(cell(1, COL_ORT), "x");
    EXPECT_EQ(aqF->file->nextNumber(), 3);
}

// Without a column mapped into an address field (nothing, or the mark
// alone) nothing is imported and no number used; a row whose mapped fields
// are all empty is no address either.
TEST_F(ListTest, ImportWithoutAssignmentsImportsNothing)
{
    makeList();
    const wxString path = writeFile("fremd.csv",
                                    "a;b;c\r\n"
                                    "eins;zwei;drei;vier;fuenf\r\n"
                                    "*;;;vier;sechs\r\n"
                                    "*;zwei;\"\"\r\n");
    for (const auto& mapping : {std::vector<std::pair<int, int>>{},
                                std::vector<std::pair<int, int>>{{1, 1}}})
    {
        std::vector<short> map = makeMap(mapping);
        wxString p = path;
        aqImportResult result;
        EXPECT_EQ(list->importList(map.data(), p, false, &result), 0);
        EXPECT_TRUE(result.nothingMapped);
        EXPECT_EQ(list->GetItemCount(), 0);
        EXPECT_EQ(aqF->file->nextNumber(), 1);
    }

    // mark <- 1, Name <- 2, Ort <- 3: the second row has nothing but a mark
    std::vector<short> map = makeMap({{1, 1}, {COL_NAME, 2}, {COL_ORT, 3}});
    wxString p = path;
    aqImportResult result;
    EXPECT_EQ(list->importList(map.data(), p, false, &result), 2);
    EXPECT_EQ(result.unmapped, 1u);
    EXPECT_EQ(result.skipped, 0u);
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(cell(0, COL_NAME), "zwei");
    EXPECT_EQ(cell(0, COL_ORT), "drei");
    EXPECT_EQ(cell(1, 0), "ARN0000000002");
    EXPECT_EQ(cell(1, 1), "*");
    EXPECT_EQ(cell(1, COL_ORT), "");
    EXPECT_EQ(aqF->file->nextNumber(), 3);
}

TEST_F(ListTest, ImportStopsAfter200Rows)
{
    makeList();
    std::string content = "Name;Ort\r\n";
    for (int i = 0; i < 250; ++i)
        content += "Name" + std::to_string(1000 + i) + ";Irgendwo am Rhein\r\n";
    const wxString path = writeFile("gross.csv", content);
    std::vector<short> map = makeMap({{COL_NAME, 1}});
    wxString p = path;
    EXPECT_EQ(list->importList(map.data(), p, false), 200);
    EXPECT_EQ(list->GetItemCount(), 200);
    EXPECT_EQ(aqF->file->nextNumber(), 201);
    EXPECT_EQ(cell(199, 0), "ARN0000000200");
    EXPECT_EQ(cell(199, COL_NAME), "Name1199");

    // a file of lines without a field and a missing file use no number
    const wxString shortPath = writeFile("kurz.csv", "h\r\n;\r\n\"\";\"\"\r\n\r\n");
    p = shortPath;
    EXPECT_EQ(list->importList(map.data(), p, false), 0);
    p = dir.file("fehlt.csv");
    EXPECT_EQ(list->importList(map.data(), p, false), 0);
    EXPECT_EQ(list->GetItemCount(), 200);
    EXPECT_EQ(aqF->file->nextNumber(), 201);
}

// ---------------------------------------------------------------------------
// column chooser and existing-reference dialog
// ---------------------------------------------------------------------------

TEST_F(ListTest, ColumnChooserNamesTheListColumns)
{
    aqColCmb* cmb = new aqColCmb(panel, ID_SEARCHCOLUMN, wxSize(95, -1), 0);
    ASSERT_EQ(cmb->GetCount(), 20u);
    EXPECT_EQ(cmb->GetId(), ID_SEARCHCOLUMN);
    EXPECT_EQ(cmb->GetName(), "choice");
    EXPECT_EQ(cmb->GetSelection(), 0);
    EXPECT_EQ(cmb->GetString(0), "Ref.Nr.");
    EXPECT_EQ(cmb->GetString(1), "Markierung");
    EXPECT_EQ(cmb->GetString(8), L"Straße");
    EXPECT_EQ(cmb->GetString(10), "PLZ");
    EXPECT_EQ(cmb->GetString(13), "E-Mail");
    EXPECT_EQ(cmb->GetString(19), "sonst");

    // entry index and list column agree
    makeList();
    for (int i = 2; i < 20; ++i)
    {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(i, item);
        EXPECT_EQ(cmb->GetString(i), item.GetText()) << i;
    }

    aqColCmb* other = new aqColCmb(panel, ID_FILLCOLUMN, wxSize(90, -1), 13);
    EXPECT_EQ(other->GetSelection(), 13);
    EXPECT_EQ(other->GetStringSelection(), "E-Mail");
}

TEST_F(ListTest, ExistingReferenceDialog)
{
    aqSCDia* dlg = new aqSCDia(frame);
    EXPECT_EQ(dlg->GetTitle(), L"Adresse einfügen");
    EXPECT_EQ(dlg->GetName(), "dialog");
    EXPECT_EQ(dlg->GetBackgroundColour(), wxColour(0, 255, 0));
    EXPECT_GE(dlg->GetSize().x, 220);
    EXPECT_GE(dlg->GetSize().y, 210);
    EXPECT_TRUE(dlg->getOverWrite());
    EXPECT_EQ(dlg->overwrite->GetLabel(), L"   überschreiben");
    EXPECT_NE(dlg->FindWindow(wxID_OK), nullptr);
    EXPECT_NE(dlg->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_EQ(dlg->FindWindow(wxID_OK)->GetLabel(), "Ok");
    EXPECT_EQ(dlg->FindWindow(wxID_CANCEL)->GetLabel(), "Abbruch");

    wxTEST_DIALOG(dlg->ShowModal(), wxExpectModal<aqSCDia>(wxID_OK, false));
    EXPECT_FALSE(dlg->getOverWrite());

    dlg->Destroy();

    // "Abbruch": TakenNumberCancelledChangesNothing.

    // every new question starts with overwrite
    aqSCDia* again = new aqSCDia(frame);
    EXPECT_TRUE(again->getOverWrite());
    wxTEST_DIALOG(again->ShowModal(), wxExpectModal<aqSCDia>());
    EXPECT_TRUE(again->getOverWrite());
    again->Destroy();
}

// ---------------------------------------------------------------------------
// list panel
// ---------------------------------------------------------------------------

class ListPanelTest : public ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        listPanel = new aqLVLi(panel, &wbr, *aqF->file);
        list = listPanel->list;
        addRow("ARN0000000001", "M", {{COL_ORT, "Berlin"}});
        addRow("ARN0000000002", "", {{COL_ORT, "Bonn"}});
        addRow("ARN0000000003", "MM", {{COL_ORT, "Bremen"}});
        addRow("ARN0000000004", "M", {{COL_ORT, "Kiel"}});
        aqF->file->model().markSaved();   // as if loaded from the address file
    }

    // A click on the panel's button `id`, as the toolkit reports it.
    void click(int id) { rzClickButton(listPanel, id); }

    aqLVLi* listPanel = nullptr;
};

TEST_F(ListPanelTest, FindeSearchesTheChosenColumnForTheTypedPattern)
{
    wxTextCtrl* pattern = wxDynamicCast(listPanel->FindWindow(ID_SEARCHTEXT), wxTextCtrl);
    aqColCmb* column = wxDynamicCast(listPanel->FindWindow(ID_SEARCHCOLUMN), aqColCmb);
    ASSERT_TRUE(pattern && column);

    // "Ref.Nr." and "*": nothing happens
    column->SetSelection(0);
    click(ID_FIND);
    EXPECT_FALSE(list->HasCheckBoxes());
    EXPECT_TRUE(selectedRows().empty());

    // as it starts: "*" in "Markierung"
    column->SetSelection(1);
    click(ID_FIND);
    EXPECT_EQ(selectedRows(), (std::set<long>{0, 2, 3}));
    EXPECT_EQ(checkedRows(), (std::set<long>{0, 2, 3}));

    click(ID_UNMARK);
    EXPECT_FALSE(list->HasCheckBoxes());
    selectOnly({});
    pattern->ChangeValue("B*n");
    column->SetSelection(COL_ORT);
    click(ID_FIND);
    EXPECT_EQ(selectedRows(), (std::set<long>{0, 1, 2}));
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
}

// "ändern" writes into the matches and into rows selected before; it leaves
// the flag that saves the list at the end as it is.
TEST_F(ListPanelTest, AendernWritesMatchesAndEarlierSelection)
{
    selectOnly({1});
    wxTEST_DIALOG(click(ID_REPLACE), wxExpectModal<aqDial>().column(1).fill("M").rep("Z "));
    EXPECT_EQ(cell(0, 1), "Z");
    EXPECT_EQ(cell(1, 1), "Z");
    EXPECT_EQ(cell(2, 1), "MM");
    EXPECT_EQ(cell(3, 1), "Z");
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());

    // cancelled: nothing
    selectOnly({});
    wxTEST_DIALOG(click(ID_REPLACE), wxExpectModal<aqDial>(wxID_CANCEL).column(1).fill("MM").rep("Q"));
    EXPECT_EQ(cell(2, 1), "MM");
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
}

// A record buffer with too few elements stores nothing, and what stores
// nothing leaves nothing unsaved.
TEST_F(ListPanelTest, AddLineWithoutAnAddressChangesNothing)
{
    const long long next = aqF->file->nextNumber();
    wbr.clearall();
    wxString value = "ARN0000000009";
    wbr.push("Ref.Nr.", value, -1);
    EXPECT_FALSE(listPanel->AddLine());
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(aqF->file->nextNumber(), next);
    EXPECT_FALSE(aqF->file->model().saveDueAtEnd());
}

} // namespace
