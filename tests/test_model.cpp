// The reference-number rules and the address model, with no window: the row
// operations the list carries out, identities and check marks across a sort
// and a delete, and the number index after every kind of change.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <wx/debug.h>

#include "data/aqAdrModel.h"
#include "data/aqRefNr.h"
#include "data/aqWBr.h"

namespace
{

// Counts toolkit assertions instead of failing the test, while it lives.
class AssertCounter
{
public:
    // The handler in force is kept and put back by the destructor. The count starts again at zero
    // because it is shared by every instance, so a test reads just the assertions raised since its
    // own counter was made.
    AssertCounter() { previous = wxSetAssertHandler(&AssertCounter::count); counted = 0; }
    ~AssertCounter() { wxSetAssertHandler(previous); }
    int asserts() const { return counted; }

private:
    // Static because the toolkit takes a plain function pointer as its handler, which carries no
    // object. That is also why the count itself has to be static.
    static void count(const wxString&, int, const wxString&, const wxString&, const wxString&)
    {
        ++counted;
    }
    static int counted;
    wxAssertHandler_t previous;
};
int AssertCounter::counted = 0;

// Tests compare and print bytes rather than wide strings, so the expected values can be plain
// std::string literals and a failure message shows readable text.
std::string utf8(const wxString& s)
{
    return s.utf8_string();
}

// An address from its reference text, mark and (column, text) pairs.
aqAddress makeAddress(const wxString& ref, const wxString& mark = wxString(),
                      const std::vector<std::pair<int, wxString>>& fields = {})
{
    // The pairs are written last, so one naming COL_REF or COL_MARK would win over the two
    // separate arguments. Columns not named stay as a new aqAddress has them.
    aqAddress a;
    a[COL_REF] = ref;
    a[COL_MARK] = mark;
    for (const auto& [col, text] : fields)
        a[col] = text;
    return a;
}

// Appends a loaded row, as the file reader does, from wide texts.
void load(aqAdrModel& m, const std::vector<wxString>& cells, int prefixLen = 3)
{
    std::vector<const wchar_t*> p;
    // Lengths travel beside the pointers so that a text with a NUL inside is not cut at it; the
    // first model test loads such a cell.
    std::vector<size_t> n;
    for (const wxString& c : cells)
    {
        p.push_back(c.wc_str());
        n.push_back(c.length());
    }
    m.appendRow(p.data(), n.data(), cells.size(), prefixLen);
}

std::vector<wxInt32> numbers(const aqAdrModel& m)
{
    std::vector<wxInt32> out;
    for (size_t i = 0; i < m.size(); ++i)
        out.push_back(m.number(i));
    return out;
}

std::vector<std::string> column(const aqAdrModel& m, int col)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < m.size(); ++i)
        out.push_back(utf8(m.text(i, col)));
    return out;
}

// Rows come out in ascending order, so the result can be compared directly with what find returns.
std::vector<size_t> checkedRows(const aqAdrModel& m)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < m.size(); ++i)
        if (m.isChecked(i))
            out.push_back(i);
    return out;
}

// ---------------------------------------------------------------------------
// reference numbers
// ---------------------------------------------------------------------------

TEST(RefNr, TextOfANumber)
{
    struct Case
    {
        const wchar_t* prefix;
        int prefixLen;
        long n;
        const wchar_t* text;
    };
    // The whole text aims at 13 characters, so the number gets 13 - prefixLen places: "K" leaves
    // 12, which makes 42 into 000000000042. With "ARN" and a prefixLen of 5 just 8 places are
    // left, although the prefix really has 3 characters.
    const Case cases[] = {
        {L"ARN", 3, 1, L"ARN0000000001"},
        {L"ARN", 3, 0, L"ARN0000000000"},
        {L"K", 1, 42, L"K000000000042"},
        {L"ABCDEFGHIJKLM", 13, 7, L"ABCDEFGHIJKLM7"},        // no room left for padding
        {L"ABCDEFGHIJKLMNOP", 16, 123, L"ABCDEFGHIJKLMNOP123"},
        {L"ARN", 3, 12345678901L, L"ARN12345678901"},         // longer numbers in full
        {L"A%s", 3, 3, L"A%s0000000003"},                     // '%' is no format
        {L"ARN", 3, -5, L"ARN-000000005"},                    // the sign counts towards the width
        {L"ARN", 3, LONG_MIN, L"ARN-9223372036854775808"},
        {L"Äß", 2, 9, L"Äß00000000009"},                      // characters, not bytes
        {L"ARN", 5, 4, L"ARN00000004"},                       // the width follows prefixLen
    };
    for (const Case& c : cases)
        EXPECT_EQ(aqRefNrText(c.prefix, c.prefixLen, c.n), wxString(c.text))
            << utf8(c.prefix) << " " << c.n;
}

// Reading skips prefixLen characters, then white space, takes one optional sign and the digits up
// to the first other character. Nothing readable gives 0, and a value beyond 64 bits stops at the
// nearest end of the range. A negative prefixLen skips nothing.
TEST(RefNr, NumberOfAText)
{
    struct Case
    {
        const wchar_t* text;
        int prefixLen;
        long long number;
    };
    const Case cases[] = {
        {L"ARN0000000123", 3, 123},
        {L"XYZ0000000007", 3, 7},      // the prefix is dropped unchecked
        {L"ARN12x", 3, 12},
        {L"ARN12 34", 3, 12},
        {L"ARN", 3, 0},
        {L"AR", 3, 0},
        {L"", 3, 0},
        {L"ARNabc", 3, 0},
        {L"ARN+17", 3, 17},
        {L"ARN  -42", 3, -42},
        {L"ARN\t\n\v\f\r 9z", 3, 9},
        {L"ARN- 5", 3, 0},
        {L"ARN+-5", 3, 0},
        {L"ARN\u00a05", 3, 0},         // no-break space is no C white space
        {L"ARN\u0663", 3, 0},          // only ASCII digits count
        {L"ARN\uff15", 3, 0},          // nor full-width ones
        {L"ARN2147483647", 3, INT32_MAX},
        {L"ARN2147483648", 3, 2147483648LL},   // beyond 32 bits
        {L"ARN9999999999", 3, 9999999999LL},
        {L"ARN9223372036854775807", 3, INT64_MAX},
        {L"ARN99999999999999999999", 3, INT64_MAX},
        {L"ARN-2147483649", 3, -2147483649LL},
        {L"ARN-9223372036854775808", 3, INT64_MIN},
        {L"ARN-99999999999999999999", 3, INT64_MIN},
        {L"ARN-000000005", 3, -5},
        {L"Äß00000000042", 2, 42},     // two characters, four bytes in UTF-8
        {L"€0000000000042", 1, 42},
        {L"\U0001F600x17", 2, 17},     // a character beyond the BMP is one
        {L"17", 0, 17},
        {L"17", -4, 17},
    };
    for (const Case& c : cases)
    {
        // Each text is read twice, once wide and once as UTF-8 bytes, and both readers must give
        // the same number. The byte reader therefore has to skip prefixLen characters, not bytes:
        // for "Äß" that is four bytes.
        const wxString text(c.text);
        const std::string bytes = utf8(text);
        EXPECT_EQ(aqRefNrValue(text, c.prefixLen), c.number) << utf8(text);
        EXPECT_EQ(aqRefNrValueUtf8(bytes.data(), bytes.size(), c.prefixLen), c.number) << bytes;
    }

    // Writing a number and reading it back must give the same number for each pair here, even
    // where the text outgrows the usual width: 1 << 40 has 13 digits, and after "K" there is room
    // for 12, so it is written in full. The prefix with '%' shows that it is copied and not
    // interpreted.
    for (const wchar_t* prefix : {L"ARN", L"K", L"ABCDEFGHIJKLM", L"ABCDEFGHIJKLMNOPQ", L"%s%n", L"Ö"})
    {
        const int len = static_cast<int>(wxString(prefix).length());
        for (long long n : {1LL, 42LL, 999999LL, 9999999999LL, 1LL << 40, static_cast<long long>(INT64_MAX),
                            static_cast<long long>(INT64_MIN), -5LL})
            EXPECT_EQ(aqRefNrValue(aqRefNrText(prefix, len, n), len), n) << utf8(prefix) << " " << n;
    }
}

// The digits left are 13 - prefixLen, but at least one and at most 18. Prefix length 12 leaves one
// digit, so 9, and lengths 13 and 20 are held at that same 9. Length -10 would leave 23 digits and
// is cut to 18, which still fits a 64-bit number.
TEST(RefNr, TheLimitIsAllNinesInTheDigitsThePrefixLeaves)
{
    const struct
    {
        int prefixLen;
        long long limit;
    } cases[] = {
        {3, 9999999999LL}, {1, 999999999999LL}, {12, 9}, {13, 9}, {20, 9}, {0, 9999999999999LL},
        {-10, 999999999999999999LL},   // never more than 18 digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(aqRefNrLimit(c.prefixLen), c.limit) << c.prefixLen;
    // The limit is the last number that keeps the usual width: 3 characters of prefix and ten
    // nines make 13.
    EXPECT_EQ(aqRefNrText("ARN", 3, aqRefNrLimit(3)).length(), 13u);
}

// Unlike aqRefNrValue, which drops the prefix unread, this running maximum takes in a text only if
// it starts with the exact prefix, case included. So 99 after "AR" and 50 after "är" are passed
// over, the negative number cannot raise the maximum, and 5 is left.
TEST(RefNr, HighestNumberOfAPrefix)
{
    aqRefNrHighest h(L"ÄR", 2);
    EXPECT_EQ(h.value(), 0);
    for (const wchar_t* text : {L"ÄR00000000005", L"AR00000000099", L"ÄR-0000000077", L"är00000000050",
                                L"ÄR", L"ÄR0000000003x"})
        h.add(text);
    EXPECT_EQ(h.value(), 5);
    // Wide and UTF-8 texts feed the same maximum. This text has 13 characters but 14 bytes, while
    // the one with plain "AR" below is 13 bytes long and is again another prefix.
    const std::string more = utf8(L"ÄR00000000012");
    h.addUtf8(more.data(), more.size());
    h.addUtf8("AR00000000999", 13);
    EXPECT_EQ(h.value(), 12);
}

// ---------------------------------------------------------------------------
// lines and addresses
// ---------------------------------------------------------------------------

TEST(AddressLine, FromListLine)
{
    // Splitting is by tabs alone. The last value needs no tab after it, and two tabs in a row give
    // an empty column, here COL_ABTEILUNG. Columns the line does not reach stay empty.
    const aqAddress a = aqAddressFromLine("ARN0000000009\tx\tFirma\t\"Quoted\t\t\"");
    EXPECT_EQ(a[COL_REF], "ARN0000000009");
    EXPECT_EQ(a[COL_MARK], "x");
    EXPECT_EQ(a[COL_TYP], "Firma");
    EXPECT_EQ(a[COL_FIRMA], "\"Quoted");        // a quote joins nothing
    EXPECT_EQ(a[COL_ABTEILUNG], "");
    EXPECT_EQ(a[COL_ANREDE], "\"");
    EXPECT_EQ(a[COL_SONST], "");

    // A line with more values than there are columns: the surplus is dropped and must not spill
    // into the last column.
    wxString full;
    for (int col = 0; col < COL_COUNT; ++col)
        full += wxString::Format("v%d\t", col);
    full += "extra\tmore\t";
    const aqAddress b = aqAddressFromLine(full);
    for (int col = 0; col < COL_COUNT; ++col)
        EXPECT_EQ(b[col], wxString::Format("v%d", col));
    EXPECT_EQ(aqAddressFromLine(""), aqAddress());
}

TEST(AddressLine, FieldLineForTheForm)
{
    const aqAddress a = makeAddress("ARN0000000002", "x", {{COL_FIRMA, "Tab\tIn"}, {COL_SONST, "Ende"}});
    // The form's line leaves out reference and mark, so it has one tab after each of the 18 values
    // from COL_TYP to COL_SONST. COL_TYP is empty here, which puts Firma directly behind the first
    // tab, at position 1.
    const wxString line = aqFieldLine(a);
    EXPECT_EQ(line.Freq('\t'), 18u);   // the tab inside a value splits nothing
    const int firmaEnd = aqTabEnd(line, 1);
    EXPECT_EQ(aqTabValue(line, 1, firmaEnd), "Tab\tIn");
    EXPECT_TRUE(line.EndsWith("\tEnde\t"));
}

// Every character survives the tab-joined line between list and form: a
// tab, the escape character itself, and both next to each other.
TEST(AddressLine, EveryCharacterSurvivesTheLine)
{
    // An escape character followed by the letter t must not be taken for a tab on the way back. A
    // value that ends in the escape character stands right before the separating tab and must not
    // swallow it.
    const wchar_t* values[] = {L"a\tb", L"\t", L"\x1b", L"\x1bt", L"\x1b\t\x1b", L"x\x1b", L"\t\t",
                               L"Müller\tSöhne", L"", L"plain"};
    for (const wchar_t* v : values)
    {
        // The value goes into a column in the middle and into the last one, so a value that splits
        // or joins wrongly moves its neighbours and shows up when the whole address is compared.
        aqAddress a = makeAddress("ARN0000000001", "", {{COL_NAME, v}, {COL_SONST, v}});
        wxString line = a[COL_REF] + "\t" + a[COL_MARK] + "\t" + aqFieldLine(a);
        EXPECT_EQ(aqAddressFromLine(line), a) << wxString(v).utf8_string();
    }
}

// ---------------------------------------------------------------------------
// the model: loading and reading
// ---------------------------------------------------------------------------

TEST(Model, LoadedRowsKeepEveryTextAndTakeTheirNumberFromColumn0)
{
    aqAdrModel m;
    // The length is given because a construction from the literal alone would stop at the NUL and
    // keep just "a".
    const wxString nul(L"a\0b", 3);
    load(m, {"ARN0000000005", "x", L"Straße", L"€ \U0001F600", "Zeile 1\r\nZeile 2", "", nul});
    load(m, {"ohne Nummer"});
    load(m, {"ARN-000000003"});
    load(m, {});
    // More cells than columns: those past COL_COUNT are ignored, so the text in cell 20 must turn
    // up nowhere, while COL_SONST is still kept.
    std::vector<wxString> many(25);
    many[0] = "ARN0000000002";
    many[COL_SONST] = "sonst";
    many[20] = "dropped";
    load(m, many);

    ASSERT_EQ(m.size(), 5u);
    // With a prefix length of 3, "ohne Nummer" leaves "e Nummer", which has no digits, and the row
    // without cells has nothing to read. Loading turns the negative number into 0 as well; store,
    // by contrast, keeps it.
    EXPECT_EQ(numbers(m), (std::vector<wxInt32>{5, 0, 0, 0, 2}));   // only positive numbers
    EXPECT_EQ(m.text(0, 2), L"Straße");
    EXPECT_EQ(m.text(0, 3), L"€ \U0001F600");
    EXPECT_EQ(m.text(0, 4), "Zeile 1\r\nZeile 2");
    EXPECT_TRUE(m.isEmpty(0, 5));
    EXPECT_EQ(m.text(0, 6), nul);
    EXPECT_EQ(m.text(0, 6).length(), 3u);
    // The literal is split because 'e' is a hexadecimal digit and would otherwise become part of
    // the \x9f escape.
    EXPECT_EQ(m.utf8(0, 2), "Stra\xc3\x9f" "e");
    EXPECT_TRUE(m.isEmpty(0, COL_SONST));
    EXPECT_EQ(m.text(4, COL_SONST), "sonst");
    EXPECT_EQ(m.text(3, 0), "");
    for (size_t r = 0; r < m.size(); ++r)
        EXPECT_FALSE(m.isChecked(r)) << r;
    // Loading is not an edit, so a list just read has nothing to save.
    EXPECT_FALSE(m.isChanged());

    const aqAddress a = m.address(0);
    EXPECT_EQ(a[COL_REF], "ARN0000000005");
    EXPECT_EQ(a[COL_TYP], L"Straße");
    EXPECT_EQ(a[COL_NR], "");

    // columns outside the row read as empty
    EXPECT_EQ(m.text(0, -1), "");
    EXPECT_EQ(m.text(0, COL_COUNT), "");
}

TEST(Model, Utf8RowsAndWideRowsAreTheSame)
{
    aqAdrModel wide, bytes;
    const std::vector<wxString> cells = {"ARN0000000042", "", L"Köln", L"\"Müller; Söhne\"", L"\U0001F600"};
    load(wide, cells);
    std::vector<std::string> enc;
    for (const wxString& c : cells)
        enc.push_back(utf8(c));
    // The views point into the strings of enc, so they are taken after enc is complete; a growing
    // vector would move its strings and leave earlier views dangling.
    std::vector<std::string_view> views(enc.begin(), enc.end());
    bytes.appendRowUtf8(views.data(), views.size(), 3);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes.address(0), wide.address(0));
    EXPECT_EQ(bytes.number(0), 42);
    for (int col = 0; col < COL_COUNT; ++col)
        EXPECT_EQ(bytes.utf8(0, col), wide.utf8(0, col)) << col;
}

// Renumbering reads column 0 again with another prefix length, but replaces a row's number only
// where the new reading is above zero. Otherwise the old number stays, as 5 does when its text now
// reads as -5.
TEST(Model, RenumberSetsPositiveNumbersOnly)
{
    aqAdrModel m;
    load(m, {"XY12"});   // prefix length 3: "2"
    load(m, {"AB-5"});   // "5"
    load(m, {"ohne"});
    // This row is stored, not loaded, because loading would make its number 0 and there would be
    // no negative number to keep.
    m.store(aqAdrModel::npos, makeAddress("ARN-000000003"), false, aqRefNrState());
    EXPECT_EQ(numbers(m), (std::vector<wxInt32>{2, 5, 0, -3}));
    // prefix length 2: "12", "-5", "ne", "N-000000003"
    m.renumber(2);
    EXPECT_EQ(numbers(m), (std::vector<wxInt32>{12, 5, 0, -3}));
    // The lookup by number has to follow the renumbering: 12 is found now and the old 2 is not.
    EXPECT_EQ(m.findNumber(12), 0u);
    EXPECT_EQ(m.findNumber(2), aqAdrModel::npos);
}

// ---------------------------------------------------------------------------
// storing an address
// ---------------------------------------------------------------------------

TEST(Model, StoreFixesTheNumberFromColumn0)
{
    struct Case
    {
        const char* what;
        const wchar_t* ref;
        bool newNumber;
        const wchar_t* text;
        wxInt32 number;
    };
    const Case cases[] = {
        {"own number", L"ARN0000000009", false, L"ARN0000000009", 9},
        {"a number below maxRow", L"ARN0000000003", false, L"ARN0000000003", 3},
        {"another prefix, read unchecked", L"XYZ0000000007", false, L"XYZ0000000007", 7},
        {"no number", L"", false, L"ARN0000000004", 4},
        {"prefix only", L"ARN", false, L"ARN0000000004", 4},
        {"text without digits", L"ohne Nummer", false, L"ARN0000000004", 4},
        {"negative, kept with its text", L"ARN-000000003", false, L"ARN-000000003", -3},
        {"forced new number", L"ARN0000000009", true, L"ARN0000000004", 4},
    };
    aqRefNrState ref;
    // maxRow is the next number to hand out, not the highest in use: a row that needs a number
    // gets exactly 4.
    ref.maxRow = 4;
    for (const Case& c : cases)
    {
        aqAdrModel m;
        load(m, {"ARN0000000001"});
        const size_t pos = m.store(aqAdrModel::npos, makeAddress(c.ref, "m", {{COL_NAME, "Meier"}}),
                                   c.newNumber, ref);
        ASSERT_EQ(pos, 1u) << c.what;
        EXPECT_EQ(m.text(1, COL_REF), c.text) << c.what;
        EXPECT_EQ(m.number(1), c.number) << c.what;
        EXPECT_EQ(m.text(1, COL_NAME), "Meier") << c.what;
        EXPECT_EQ(m.findNumber(c.number), 1u) << c.what;
        EXPECT_TRUE(m.isChanged()) << c.what;
    }
    // Store does not advance the state. The caller has to raise maxRow after handing out a number,
    // or the next new row would get the same one.
    EXPECT_EQ(ref.maxRow, 4);

    // another prefix and width
    aqAdrModel k;
    // The members are prefix, prefix length and next number. One character of prefix leaves 12
    // digits for 42.
    aqRefNrState kRef{"K", 1, 42};
    k.store(aqAdrModel::npos, makeAddress(""), false, kRef);
    EXPECT_EQ(k.text(0, COL_REF), "K000000000042");
}

// Writing over a row takes the whole new address, so columns missing from it become empty: Berlin
// is gone afterwards. What belongs to the row and not to its cells, identity and check mark,
// stays.
TEST(Model, StoreInPlaceReplacesTheWholeRowAndKeepsItsIdentityAndMark)
{
    aqAdrModel m;
    load(m, {"ARN0000000002", "", "", "", "", "", "", "Zwei"});
    load(m, {"ARN0000000005", "a", "", "", "", "", "", "Alt", "", "", "", "Berlin"});
    load(m, {"ARN0000000007"});
    m.find(COL_MARK, "a");   // checks row 1
    const aqAdrModel::RowId id = m.id(1);

    aqRefNrState ref;
    // Higher than the numbers loaded, so the forced new number further down cannot meet an
    // existing one.
    ref.maxRow = 10;
    EXPECT_EQ(m.store(1, makeAddress("ARN0000000005", "n", {{COL_NAME, "Neu"}}), false, ref), 1u);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m.text(1, COL_MARK), "n");
    EXPECT_EQ(m.text(1, COL_NAME), "Neu");
    EXPECT_EQ(m.text(1, COL_ORT), "");
    EXPECT_EQ(m.id(1), id);
    // The row was checked for its mark "a", which is now "n". The check mark is a state of its own
    // and is not worked out again from the text.
    EXPECT_TRUE(m.isChecked(1));
    EXPECT_EQ(m.findNumber(5), 1u);

    // forced new number in place: the old number is found no more
    m.store(1, makeAddress("ARN0000000005"), true, ref);
    EXPECT_EQ(m.number(1), 10);
    EXPECT_EQ(m.findNumber(5), aqAdrModel::npos);
    EXPECT_EQ(m.findNumber(10), 1u);
    EXPECT_EQ(m.position(id), 1u);

    // a new row is unchecked and has an identity of its own
    const size_t added = m.store(aqAdrModel::npos, makeAddress("ARN0000000011"), false, ref);
    EXPECT_EQ(added, 3u);
    EXPECT_FALSE(m.isChecked(added));
    EXPECT_NE(m.id(added), id);

    // A position that is neither a row nor npos is a caller's mistake: store raises one assertion,
    // returns npos and adds nothing. The counter takes the assertion, so that the test can go on
    // and look at the result.
    AssertCounter counter;
    EXPECT_EQ(m.store(7, makeAddress("ARN0000000012"), false, ref), aqAdrModel::npos);
    EXPECT_EQ(counter.asserts(), 1);
    EXPECT_EQ(m.size(), 4u);
}

// Rows may share a number (merged files, a number stored while a row still
// had it): a lookup gives the first of them in list order, like a search
// from the top.
TEST(Model, FindNumberGivesTheFirstRowOfANumber)
{
    aqAdrModel m;
    for (const char* ref : {"ARN0000000005", "ARN0000000002", "ARN0000000005", "ohne", "ARN0000000005"})
        load(m, {ref});
    EXPECT_EQ(m.findNumber(5), 0u);
    EXPECT_EQ(m.findNumber(2), 1u);
    // Rows without a number are kept under 0 and can be looked up like others; "ohne" is row 3.
    EXPECT_EQ(m.findNumber(0), 3u);
    EXPECT_EQ(m.findNumber(3), aqAdrModel::npos);
    EXPECT_EQ(m.findNumber(INT32_MAX), aqAdrModel::npos);

    // The first row with 5 goes, leaving 2, 5, 0, 5, so the lookup must move on to the next one,
    // now row 1. Writing 8 over that one leaves the 5 in row 3 as the first.
    m.remove({0});
    EXPECT_EQ(m.findNumber(5), 1u);
    m.store(1, makeAddress("ARN0000000008"), false, aqRefNrState());
    EXPECT_EQ(m.findNumber(5), 3u);
    EXPECT_EQ(m.findNumber(8), 1u);
    m.sortByNumber();   // 0 2 5 8
    EXPECT_EQ(numbers(m), (std::vector<wxInt32>{0, 2, 5, 8}));
    EXPECT_EQ(m.findNumber(5), 2u);
    EXPECT_EQ(m.findNumber(8), 3u);
}

// ---------------------------------------------------------------------------
// delete, fill, replace, search, sort
// ---------------------------------------------------------------------------

class ModelEdit : public ::testing::Test
{
protected:
    // Five rows numbered 1 to 5, with marks in rows 0 and 2 only, an empty town in row 3, a town
    // in lower case and one with an umlaut. The tests below count on these positions. The rows are
    // loaded and not stored, so each test starts with isChanged() false.
    void SetUp() override
    {
        load(m, {"ARN0000000001", "x", "", "", "", "", "", "", "", "", "", "Berlin"});
        load(m, {"ARN0000000002", "", "", "", "", "", "", "", "", "", "", "bonn"});
        load(m, {"ARN0000000003", "y", "", "", "", "", "", "", "", "", "", "Bremen"});
        load(m, {"ARN0000000004", "", "", "", "", "", "", "", "", "", "", ""});
        load(m, {"ARN0000000005", "", "", "", "", "", "", "", "", "", "", L"Köln"});
    }
    aqAdrModel m;
};

TEST_F(ModelEdit, RemoveDeletesTheGivenRowsAndKeepsTheOrder)
{
    std::vector<aqAdrModel::RowId> ids;
    for (size_t r = 0; r < m.size(); ++r)
        ids.push_back(m.id(r));
    // An empty list and positions past the end remove nothing, and then the changed flag must stay
    // down too.
    EXPECT_EQ(m.remove({}), 0u);
    EXPECT_EQ(m.remove({9, 17}), 0u);
    EXPECT_FALSE(m.isChanged());

    // A position given twice counts once and 99 is ignored, so two rows go. The order of the list
    // does not matter: all positions mean the rows as they stood before the call.
    EXPECT_EQ(m.remove({3, 0, 3, 99}), 2u);
    EXPECT_EQ(column(m, COL_REF), (std::vector<std::string>{"ARN0000000002", "ARN0000000003", "ARN0000000005"}));
    EXPECT_EQ(m.position(ids[0]), aqAdrModel::npos);
    // An identity keeps pointing at its row while the position closes up: what was row 4 is now
    // row 2, as two rows before it are gone. The identity of a removed row gives npos.
    EXPECT_EQ(m.position(ids[1]), 0u);
    EXPECT_EQ(m.position(ids[2]), 1u);
    EXPECT_EQ(m.position(ids[3]), aqAdrModel::npos);
    EXPECT_EQ(m.position(ids[4]), 2u);
    EXPECT_EQ(m.findNumber(1), aqAdrModel::npos);
    EXPECT_EQ(m.findNumber(5), 2u);
    EXPECT_TRUE(m.isChanged());

    EXPECT_EQ(m.remove({0, 1, 2}), 3u);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.findNumber(5), aqAdrModel::npos);
}

TEST_F(ModelEdit, FillWritesOnlyEmptyCells)
{
    // The result is the number of cells written, here just the empty town in row 3.
    EXPECT_EQ(m.fill(COL_ORT, L"Köln"), 1u);
    EXPECT_EQ(column(m, COL_ORT), (std::vector<std::string>{"Berlin", "bonn", "Bremen", "K\xc3\xb6ln", "K\xc3\xb6ln"}));
    EXPECT_TRUE(m.isChanged());

    // Lowered before each part so that the flag checked at the end can come only from the last
    // calls, which write nothing.
    m.markSaved();
    EXPECT_EQ(m.fill(COL_MARK, "m"), 3u);
    EXPECT_EQ(column(m, COL_MARK), (std::vector<std::string>{"x", "m", "y", "m", "m"}));
    // the other cells of a filled row stay
    EXPECT_EQ(m.text(1, COL_ORT), "bonn");
    EXPECT_EQ(m.text(1, COL_REF), "ARN0000000002");

    m.markSaved();
    EXPECT_EQ(m.fill(COL_ORT, "Kiel"), 0u);   // nothing empty left
    EXPECT_EQ(m.fill(COL_NAME, ""), 0u);      // an empty text changes nothing
    EXPECT_EQ(m.fill(COL_COUNT, "x"), 0u);
    EXPECT_FALSE(m.isChanged());
}

// Number and reference text are set together by store, but replace and fill write column 0 as
// plain text. The number and the lookup by it then still go by the earlier value, so 99 is not
// found although the text shows it.
TEST_F(ModelEdit, TextsOfColumn0ChangeWithoutTheirNumbers)
{
    m.replace({1}, COL_REF, "ARN0000000099");
    EXPECT_EQ(m.text(1, COL_REF), "ARN0000000099");
    EXPECT_EQ(m.number(1), 2);
    EXPECT_EQ(m.findNumber(2), 1u);
    EXPECT_EQ(m.findNumber(99), aqAdrModel::npos);

    // The forced store gives row 3 the number 50. Emptying the text and filling it again
    // afterwards must not lose that number.
    m.store(3, makeAddress(""), true, aqRefNrState{"ARN", 3, 50});
    m.replace({3}, COL_REF, "");
    EXPECT_EQ(m.fill(COL_REF, "neu"), 1u);
    EXPECT_EQ(m.text(3, COL_REF), "neu");
    EXPECT_EQ(m.number(3), 50);
}

TEST_F(ModelEdit, ReplaceWritesTheGivenRows)
{
    m.replace({}, COL_ORT, "Hamburg");
    EXPECT_FALSE(m.isChanged());
    // Repeated and out-of-range positions are harmless here as in remove: rows 0 and 4 are
    // written, 70 is ignored.
    m.replace({4, 0, 4, 70}, COL_ORT, "Hamburg");
    EXPECT_EQ(column(m, COL_ORT), (std::vector<std::string>{"Hamburg", "bonn", "Bremen", "", "Hamburg"}));
    EXPECT_TRUE(m.isChanged());
    // Unlike fill, replace takes an empty text and clears the cells with it.
    m.replace({1, 2}, COL_ORT, "");
    EXPECT_EQ(column(m, COL_ORT), (std::vector<std::string>{"Hamburg", "", "", "", "Hamburg"}));
    // the neighbouring cells keep their texts
    EXPECT_EQ(column(m, COL_MARK), (std::vector<std::string>{"x", "", "y", "", ""}));
    EXPECT_EQ(m.text(2, COL_REF), "ARN0000000003");
}

TEST_F(ModelEdit, FindMatchesWildcardsAndChecksExactlyTheMatches)
{
    struct Case
    {
        const wchar_t* pattern;
        int col;
        std::vector<size_t> matches;
    };
    const Case cases[] = {
        {L"B*", COL_ORT, {0, 2}},
        {L"b*", COL_ORT, {1}},             // case counts
        {L"bo?n", COL_ORT, {1}},
        {L"BONN", COL_ORT, {}},
        {L"Berl", COL_ORT, {}},            // the whole cell must match
        {L"*", COL_ORT, {0, 1, 2, 4}},     // empty cells never match
        {L"*", COL_MARK, {0, 2}},
        {L"*3", COL_REF, {2}},
        {L"K?ln", COL_ORT, {4}},           // '?' is one character, not one byte
        {L"K\u00f6*", COL_ORT, {4}},
        {L"*e*", COL_ORT, {0, 2}},
        {L"*n", COL_ORT, {0, 1, 2, 4}},
        {L"", COL_ORT, {}},
        {L"*", COL_COUNT, {}},
    };
    // All cases run on the same model, so each search must also clear the check marks of the one
    // before: "BONN" matches nothing and has to uncheck row 1, which "bo?n" left checked.
    for (const Case& c : cases)
    {
        const std::vector<size_t> got = m.find(c.col, c.pattern);
        EXPECT_EQ(got, c.matches) << utf8(c.pattern) << " in " << c.col;
        EXPECT_EQ(checkedRows(m), c.matches) << utf8(c.pattern) << " in " << c.col;
    }
    EXPECT_FALSE(m.isChanged());
}

// wxString::Matches decides, quirks included: the model gives it each cell
// as it is.
TEST(Model, FindAgreesWithTheToolkitsWildcardMatch)
{
    const std::vector<wxString> cells = {
        L"aXbXc", L"abc", L"a*b", L"ab", L"Straße 12", L"ÄÖÜ", L"\U0001F600!", L"xx", L"a?c", L"aaa"};
    const std::vector<wxString> patterns = {L"a*b*c", L"*?", L"?*", L"a**c", L"*X*X*", L"*b", L"Stra?e*",
                                            L"???", L"\U0001F600?", L"a?c", L"*a*a", L"a*a*a*a"};
    aqAdrModel m;
    for (const wxString& c : cells)
        load(m, {"ARN0000000001", c});
    for (const wxString& p : patterns)
    {
        // The expected rows come from the toolkit's own match on the same strings, so this test
        // demands agreement and does not lay down the wildcard rules itself.
        std::vector<size_t> expected;
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].Matches(p))
                expected.push_back(i);
        EXPECT_EQ(m.find(COL_MARK, p), expected) << utf8(p);
    }
}

TEST(Model, SortOrdersByNumberKeepingEqualOnesAndMovesIdentitiesAndMarks)
{
    aqAdrModel m;
    const char* refs[] = {"ARN0000000005", "ARN0000000002", "ohne Nummer", "ARN0000000009",
                          "ARN0000000002", "ARN0000000002"};
    // COL_TYP holds each row's place before the sort, which makes the order of rows with equal
    // numbers visible afterwards.
    for (int i = 0; i < 6; ++i)
        load(m, {refs[i], "", std::to_string(i)});
    // The negative number has to come through store, since loading would turn it into 0. It must
    // sort before the rows without a number.
    m.store(aqAdrModel::npos, makeAddress("ARN-000000004", "", {{COL_TYP, "6"}}), false, aqRefNrState());
    m.setChecked(0, true);
    m.setChecked(4, true);
    std::vector<aqAdrModel::RowId> ids;
    for (size_t r = 0; r < m.size(); ++r)
        ids.push_back(m.id(r));
    m.markSaved();

    m.sortByNumber();
    EXPECT_EQ(numbers(m), (std::vector<wxInt32>{-4, 0, 2, 2, 2, 5, 9}));
    // equal numbers keep their order: rows 1, 4, 5 of before
    EXPECT_EQ(column(m, COL_TYP), (std::vector<std::string>{"6", "2", "1", "4", "5", "0", "3"}));
    // The marks go with their rows: old row 0 with number 5 is now at 5, and old row 4, the second
    // of the three with number 2, is at 3.
    EXPECT_EQ(checkedRows(m), (std::vector<size_t>{3, 5}));
    // Indexed by the old position: old row 0 is now at 5, old row 1 at 2, and the stored row 6 at
    // the top.
    const size_t expectedPos[] = {5, 2, 1, 6, 3, 4, 0};
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(m.position(ids[i]), expectedPos[i]) << i;
    EXPECT_EQ(m.findNumber(2), 2u);
    EXPECT_EQ(m.findNumber(9), 6u);
    EXPECT_TRUE(m.isChanged());

    // sorting a sorted list changes nothing
    m.markSaved();
    m.sortByNumber();
    EXPECT_FALSE(m.isChanged());
}

// The search goes by the reference texts, so each prefix has its own maximum. Negative numbers and
// a bare prefix do not count, and without a match, or without rows, the result is 0.
TEST(Model, HighestNumberOfAPrefix)
{
    aqAdrModel m;
    EXPECT_EQ(m.highestNumber("ARN", 3), 0);
    for (const char* ref : {"ARN0000000005", "XYZ0000000099", "ARN0000000012", "ARN-000000050", "ARN"})
        load(m, {ref});
    EXPECT_EQ(m.highestNumber("ARN", 3), 12);
    EXPECT_EQ(m.highestNumber("XYZ", 3), 99);
    EXPECT_EQ(m.highestNumber("K", 1), 0);
}

TEST(Model, ChangedFlag)
{
    struct Step
    {
        const char* what;
        std::function<void(aqAdrModel&)> step;
        bool changes;
    };
    // The steps run in this order on one model and build on each other. The store puts number 1
    // behind number 3, so the sort really has to move a row and is a change; the second replace
    // finds the text already there and is none.
    const std::vector<Step> steps = {
        {"load", [](aqAdrModel& m) { load(m, {"ARN0000000003"}); }, false},
        {"find", [](aqAdrModel& m) { m.find(COL_REF, "*"); }, false},
        {"check", [](aqAdrModel& m) { m.setChecked(0, false); }, false},
        {"store", [](aqAdrModel& m) { m.store(aqAdrModel::npos, makeAddress("ARN0000000001"), false, aqRefNrState()); }, true},
        {"sort", [](aqAdrModel& m) { m.sortByNumber(); }, true},
        {"fill", [](aqAdrModel& m) { m.fill(COL_ORT, "Kiel"); }, true},
        {"replace", [](aqAdrModel& m) { m.replace({0}, COL_ORT, "Bonn"); }, true},
        {"replace, same text", [](aqAdrModel& m) { m.replace({0}, COL_ORT, "Bonn"); }, false},
        {"delete", [](aqAdrModel& m) { m.remove({1}); }, true},
        {"clear", [](aqAdrModel& m) { m.clear(); }, false},
    };
    aqAdrModel m;
    for (const Step& s : steps)
    {
        // Lowering the flag before each step makes what is read afterwards the doing of that step
        // alone.
        m.markSaved();
        s.step(m);
        EXPECT_EQ(m.isChanged(), s.changes) << s.what;
    }
}

// Every kind of change, in a random order, against a plain list of
// (number, reference text, identity): the number index and the identities
// must agree with a search from the top after each step.
TEST(Model, IndexAndIdentitiesFollowEveryChange)
{
    struct Plain
    {
        wxInt32 number;
        wxString ref;
        aqAdrModel::RowId id;
    };
    // A fixed seed gives the same steps on each run, so the step number in a failure message is
    // enough to reach the same state again.
    std::mt19937 rng(20240611);
    // The plain remainder is used because the generator's output is laid down by the standard,
    // while the results of the library's distributions may differ between implementations.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // 0 stands for a text without a number: behind three skipped characters of "ohne" there is no
    // digit. Negative values give texts such as ARN-000000002.
    auto refText = [&](int k) {
        return k == 0 ? wxString("ohne") : aqRefNrText("ARN", 3, k);
    };

    aqAdrModel m;
    std::vector<Plain> plain;
    aqRefNrState ref;
    // Above the 30 that the steps below can pick, so a number handed out does not meet a picked
    // one. The lookups run to 45 and so also cover the first numbers handed out.
    ref.maxRow = 40;
    for (int step = 0; step < 600; ++step)
    {
        const int op = pick(8);
        if (op <= 1)   // a loaded row, numbers often out of order
        {
            // From -2 to 27, so texts with negative numbers and without a number occur too. A
            // loaded row keeps only a positive number, hence the 0 in the plain list for the
            // others.
            const int k = pick(30) - 2;
            load(m, {refText(k)});
            plain.push_back({k > 0 ? k : 0, refText(k), m.id(m.size() - 1)});
        }
        else if (op == 2 || (op == 3 && plain.empty()))   // a new row from the editor
        {
            const int k = pick(30) - 2;
            const bool forced = pick(4) == 0;
            const size_t pos = m.store(aqAdrModel::npos, makeAddress(refText(k)), forced, ref);
            // The store rule once more: a forced number or a text without one takes maxRow,
            // anything else, negative numbers included, keeps its own.
            const wxInt32 n = forced || k == 0 ? ref.maxRow : k;
            plain.push_back({n, forced || k == 0 ? refText(ref.maxRow) : refText(k), m.id(pos)});
            // Raised here because store leaves it alone. It goes up even when the number was not
            // used, which only leaves gaps.
            ++ref.maxRow;
        }
        else if (op == 3)   // a row written in place
        {
            const size_t row = static_cast<size_t>(pick(static_cast<int>(plain.size())));
            // From 1 to 30 and never 0, so the row takes its number from the text and no new one
            // is handed out.
            const int k = pick(30) + 1;
            m.store(row, makeAddress(refText(k)), false, ref);
            plain[row].number = k;
            plain[row].ref = refText(k);
        }
        else if (op == 4 && !plain.empty())
        {
            // One to four positions, drawn from a range that reaches two past the end, so
            // duplicates and invalid positions are part of the test.
            std::vector<size_t> doomed;
            for (int i = pick(4); i >= 0; --i)
                doomed.push_back(static_cast<size_t>(pick(static_cast<int>(plain.size()) + 2)));
            m.remove(doomed);
            std::vector<Plain> kept;
            for (size_t i = 0; i < plain.size(); ++i)
                if (std::find(doomed.begin(), doomed.end(), i) == doomed.end())
                    kept.push_back(plain[i]);
                else
                    EXPECT_EQ(m.position(plain[i].id), aqAdrModel::npos);
            plain = kept;
        }
        else if (op == 5)
        {
            m.sortByNumber();
            // Stable, because the model's sort keeps rows with equal numbers in their order; a
            // plain sort could give another valid order and fail the comparison.
            std::stable_sort(plain.begin(), plain.end(),
                             [](const Plain& a, const Plain& b) { return a.number < b.number; });
        }
        else if (op == 6 && pick(20) == 0)
        {
            m.clear();
            plain.clear();
        }
        // op 7 and the skipped ones: lookups only

        ASSERT_EQ(m.size(), plain.size()) << "step " << step;
        // The whole list is compared after each step, so a fault shows at the step that caused it
        // and not at some later one.
        for (size_t i = 0; i < plain.size(); ++i)
        {
            ASSERT_EQ(m.number(i), plain[i].number) << "step " << step << " row " << i;
            ASSERT_EQ(m.text(i, COL_REF), plain[i].ref) << "step " << step << " row " << i;
            ASSERT_EQ(m.id(i), plain[i].id) << "step " << step << " row " << i;
            ASSERT_EQ(m.position(plain[i].id), i) << "step " << step << " row " << i;
        }
        for (wxInt32 n = -3; n <= 45; ++n)
        {
            // The first match from the top is the reference for findNumber, since several rows
            // often share a number here. With no match it stays npos, which is what the model must
            // return as well.
            size_t first = aqAdrModel::npos;
            for (size_t i = 0; i < plain.size() && first == aqAdrModel::npos; ++i)
                if (plain[i].number == n)
                    first = i;
            ASSERT_EQ(m.findNumber(n), first) << "step " << step << " number " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// change records
// ---------------------------------------------------------------------------

// Keeps the record of every change told.
class RecordKeeper : public aqModelObserver
{
public:
    // A change may be told without a record, and such ones are passed over. Holding the shared
    // pointer keeps a record usable after the call has returned.
    void modelChanged(const aqModelChange& change) override
    {
        if (change.record)
            records.push_back(change.record);
    }
    std::vector<std::shared_ptr<const aqChangeRecord>> records;
};

// Every row as (identity, its cells joined by '|').
std::vector<std::pair<aqAdrModel::RowId, std::string>> snapshot(const aqAdrModel& m)
{
    // The identity is part of each entry, so an undo that brought the texts back under new
    // identities would not compare equal. Check marks are not part of it and have to be tested
    // apart.
    std::vector<std::pair<aqAdrModel::RowId, std::string>> out;
    for (size_t i = 0; i < m.size(); ++i)
    {
        std::string row;
        for (int c = 0; c < COL_COUNT; ++c)
            row += std::string(m.utf8(i, c)) + '|';
        out.emplace_back(m.id(i), row);
    }
    return out;
}

std::string cellsOf(const aqRowText& t)
{
    // The same form as in snapshot, so that the cells kept in a record can be compared with a row
    // of a snapshot as strings.
    std::string row;
    for (int c = 0; c < COL_COUNT; ++c)
        row += std::string(t.cell(c)) + '|';
    return row;
}

// Each command leaves one record: the rows it touched, where they were,
// what they held; the ids a follower asks for since a mark; and the record
// taken back and done again gives both states exactly, identities included.
TEST_F(ModelEdit, EveryChangeRecordsItsRowsWithWhatTheyHeld)
{
    struct Command
    {
        const char* what;
        std::function<void(aqAdrModel&)> run;
        aqChange kind;
    };
    aqRefNrState ref;
    ref.maxRow = 20;
    const std::vector<Command> commands = {
        {"store new", [&](aqAdrModel& a) { a.store(aqAdrModel::npos, makeAddress("", "", {{COL_NAME, "Neu"}}), true, ref); }, aqChange::Store},
        {"store over", [&](aqAdrModel& a) { a.store(2, makeAddress("ARN0000000003", "", {{COL_NAME, "Anders"}}), false, ref); }, aqChange::Store},
        {"delete", [](aqAdrModel& a) { a.remove({4, 0, 1}); }, aqChange::Remove},
        {"fill", [](aqAdrModel& a) { a.fill(COL_ORT, "Trier"); }, aqChange::Fill},
        {"replace", [](aqAdrModel& a) { a.replace({3, 1}, COL_NAME, "Z"); }, aqChange::Replace},
        {"merge", [&](aqAdrModel& a) {
             // While the batch lives, the two stores and the delete are gathered, so they leave a
             // single record of kind Merge instead of three.
             aqAdrModel::Batch batch(a, aqChange::Merge);
             a.store(0, makeAddress("ARN0000000001", "", {{COL_NAME, "Beide"}}), false, ref);
             a.remove({3});
             a.store(aqAdrModel::npos, makeAddress("", ""), true, ref);
         }, aqChange::Merge},
    };
    for (const Command& c : commands)
    {
        SCOPED_TRACE(c.what);
        // Each command gets a fresh copy of the five fixture rows, so none sees what another did.
        // Loading leaves the copy unchanged in the sense of isChanged().
        aqAdrModel model;
        for (size_t i = 0; i < m.size(); ++i)
        {
            std::vector<wxString> cells;
            for (int col = 0; col < COL_COUNT; ++col)
                cells.push_back(m.text(i, col));
            load(model, cells);
        }
        model.setChecked(2, true);
        RecordKeeper keeper;
        model.addObserver(&keeper);
        const auto before = snapshot(model);
        // The serial before the command is the mark from which changedSince is asked later.
        const std::uint64_t mark = model.changeSerial();
        c.run(model);
        const auto after = snapshot(model);
        ASSERT_EQ(keeper.records.size(), 1u);
        // The keeper's shared pointer owns the record, so this reference stays good even if the
        // reverts below add more records to the keeper's list.
        const aqChangeRecord& rec = *keeper.records[0];
        EXPECT_EQ(rec.kind, c.kind);
        EXPECT_FALSE(rec.allRows);
        EXPECT_EQ(rec.sizeBefore, before.size());
        ASSERT_FALSE(rec.rows.empty());

        // Replayed on the rows before, one operation after the other, the
        // entries give the rows after.
        auto replay = before;
        std::vector<aqAdrModel::RowId> touched;
        for (size_t k = 0; k < rec.rows.size();)
        {
            // Entries with the same op belong to one operation, and their positions mean the rows
            // as they were before it. A run of them is therefore handled as a whole, and removals
            // wait until its end.
            size_t end = k;
            while (end < rec.rows.size() && rec.rows[end].op == rec.rows[k].op)
                ++end;
            std::vector<size_t> gone;
            for (size_t j = k; j < end; ++j)
            {
                const aqRowChange& e = rec.rows[j];
                touched.push_back(e.id);
                if (e.what == aqRowChange::Added)
                {
                    // New rows are appended, so the position must be the current end of the list.
                    // In the merge one of five rows goes first, so the new one is expected at 4.
                    ASSERT_EQ(e.pos, replay.size());
                    replay.emplace_back(e.id, after[e.pos].second);
                    continue;
                }
                ASSERT_LT(e.pos, replay.size());
                EXPECT_EQ(replay[e.pos].first, e.id);
                EXPECT_EQ(replay[e.pos].second, cellsOf(e.before));
                // A removed row can no longer be asked for its check mark, so the answer comes
                // from the setup, where only the third row was checked. For a row still there the
                // model is asked.
                EXPECT_EQ(e.checked, model.position(e.id) == aqAdrModel::npos
                                         ? e.id == before[2].first
                                         : model.isChecked(model.position(e.id)));
                // The new content is looked up by identity, because a later operation of the same
                // batch may have shifted positions.
                if (e.what == aqRowChange::Written)
                    replay[e.pos].second = after[model.position(e.id)].second;
                else
                {
                    EXPECT_EQ(model.position(e.id), aqAdrModel::npos);
                    // the next row of the operation's rows that stays
                    size_t n = e.pos + 1;
                    // Tells whether the same operation also removes the row at p. Such a row
                    // cannot serve as the neighbour before which a removed row is put back.
                    auto doomed = [&](size_t p) {
                        for (size_t q = k; q < end; ++q)
                            if (rec.rows[q].what == aqRowChange::Removed && rec.rows[q].pos == p)
                                return true;
                        return false;
                    };
                    while (n < replay.size() && doomed(n))
                        ++n;
                    // Deleting 4, 0 and 1 shows both outcomes: rows 0 and 1 both name the old row
                    // 2 as next, since row 1 goes as well, and row 4 has nothing behind it and
                    // gets aqNoRow.
                    EXPECT_EQ(e.next, n < replay.size() ? replay[n].first : aqNoRow);
                    gone.push_back(e.pos);
                }
            }
            // Sorted downwards so that erasing one row does not shift those still to go: 4, then
            // 1, then 0.
            std::sort(gone.rbegin(), gone.rend());
            for (size_t p : gone)
                replay.erase(replay.begin() + static_cast<std::ptrdiff_t>(p));
            k = end;
        }
        EXPECT_EQ(replay, after);

        std::vector<aqAdrModel::RowId> since;
        ASSERT_TRUE(model.changedSince(mark, since));
        // changedSince gives each identity once and in ascending order, while the record may name
        // a row several times and in any order, so the collected ones are sorted and made unique
        // first.
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        EXPECT_EQ(since, touched);
        // Asked from the current serial there is nothing to report. The vector still holds the
        // earlier answer, so this also shows that the call replaces its content and does not add
        // to it.
        ASSERT_TRUE(model.changedSince(model.changeSerial(), since));
        EXPECT_TRUE(since.empty());

        // A revert returns a record of its own, and reverting that one does the command again.
        // With true a save is due afterwards; with false the model counts as unchanged.
        const std::shared_ptr<const aqChangeRecord> back = model.revert(rec, true);
        EXPECT_EQ(snapshot(model), before);
        EXPECT_TRUE(model.saveDueAtEnd());
        model.revert(*back, false);
        EXPECT_EQ(snapshot(model), after);
        EXPECT_FALSE(model.isChanged());
        // The model holds only a pointer to the keeper, which is destroyed first at the end of the
        // round, so it has to be taken off before that.
        model.removeObserver(&keeper);
    }

    // After a load nothing is known row by row.
    RecordKeeper keeper;
    m.addObserver(&keeper);
    const std::uint64_t mark = m.changeSerial();
    aqAdrModel other;
    load(other, {"ARN0000000009"});
    // Replacing the whole list marks its record with allRows instead of naming rows. A follower
    // asking from before it gets false and has to read everything again.
    m.replaceWith(other);
    ASSERT_EQ(keeper.records.size(), 1u);
    EXPECT_TRUE(keeper.records[0]->allRows);
    std::vector<aqAdrModel::RowId> since;
    EXPECT_FALSE(m.changedSince(mark, since));
    m.fill(COL_ORT, "Ulm");
    // mark + 1 is the serial right after the replacement. From there on rows are known again, and
    // the fill has touched just the one row loaded.
    EXPECT_TRUE(m.changedSince(mark + 1, since));
    EXPECT_EQ(since, std::vector<aqAdrModel::RowId>{m.id(0)});
    m.removeObserver(&keeper);
}

// Rows with a cell of 255 bytes or more, or of 64 kB and more, keep their
// cells as well as short ones, written
// over and over across those sizes, and their records give them back.
TEST_F(ModelEdit, RowsAroundSixtyFourKilobytesKeepEveryCell)
{
    RecordKeeper keeper;
    m.addObserver(&keeper);
    // The lengths pass both sizes from either side and also shrink, from 70000 to 3, before
    // growing again, so the row has to change between its forms in both directions.
    for (size_t len : {size_t(254), size_t(255), size_t(65000), size_t(65533), size_t(65534), size_t(65535), size_t(70000), size_t(3), size_t(200000)})
    {
        SCOPED_TRACE(len);
        const auto before = snapshot(m);
        m.replace({1}, COL_FIRMA, wxString('f', len));
        m.fill(COL_SONST, L"Notiz ä");
        EXPECT_EQ(m.text(1, COL_FIRMA).length(), len);
        // The long cell has neighbours on both sides, the reference before it and town and note
        // behind it, so a wrong offset would show in one of them.
        EXPECT_EQ(m.text(1, COL_ORT), "bonn");
        EXPECT_EQ(m.text(1, COL_REF), "ARN0000000002");
        EXPECT_EQ(m.text(1, COL_SONST), L"Notiz \u00e4");
        EXPECT_EQ(m.text(1, COL_COUNT - 1), L"Notiz \u00e4");
        const auto after = snapshot(m);
        // The first round leaves two records. From the second on the notes are already filled and
        // the fill has nothing to write, so only one record is certain.
        ASSERT_GE(keeper.records.size(), 1u);
        // Newest first, because each record fits the state its own change left behind. The count
        // is taken before the loop, so records the reverts themselves may add are not reverted in
        // turn.
        for (size_t k = keeper.records.size(); k-- > 0;)
            m.revert(*keeper.records[k], false);
        EXPECT_EQ(snapshot(m), before);
        keeper.records.clear();
        // Done once more by hand so that the next round starts from this long row and overwrites
        // it with the next length.
        m.replace({1}, COL_FIRMA, wxString('f', len));
        m.fill(COL_SONST, L"Notiz ä");
        EXPECT_EQ(snapshot(m), after);
        keeper.records.clear();
    }
    m.removeObserver(&keeper);
}

// A sort's record keeps the order before; taking it back puts every row
// (and its check mark) where it was.
TEST_F(ModelEdit, ASortIsRecordedAsTheOrderBefore)
{
    // Number 9 in the first row gives the sort something to do: 9, 2, 3, 4, 5 becomes 2, 3, 4, 5,
    // 9, and the checked row goes from 0 to 4.
    m.store(0, makeAddress("ARN0000000009"), false, aqRefNrState());
    m.setChecked(0, true);
    const auto before = snapshot(m);
    RecordKeeper keeper;
    m.addObserver(&keeper);
    m.sortByNumber();
    ASSERT_EQ(keeper.records.size(), 1u);
    EXPECT_TRUE(keeper.records[0]->moved);
    const auto after = snapshot(m);
    // Without this check a sort that moved nothing would let the comparisons below pass without
    // testing anything.
    ASSERT_NE(after, before);
    const auto back = m.revert(*keeper.records[0], false);
    EXPECT_EQ(snapshot(m), before);
    EXPECT_TRUE(m.isChecked(0));
    m.revert(*back, false);
    EXPECT_EQ(snapshot(m), after);
    EXPECT_TRUE(m.isChecked(4));
    m.removeObserver(&keeper);
}

} // namespace
