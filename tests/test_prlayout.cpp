// The print layout without any window: sheets, envelopes, the address
// block, fitting and cutting text (with a stand-in measure), list pages.
#include <gtest/gtest.h>

#include <vector>

#include "data/aqPrLayout.h"

namespace
{
// Every character 0.2 mm per point wide: "abc" at 10 pt is 6 mm.
double fakeWidth(const wxString& text, double pt)
{
    return text.length() * pt * 0.2;
}

std::vector<std::string> utf8(const std::vector<wxString>& v)
{
    std::vector<std::string> out;
    for (const wxString& s : v)
        out.push_back(s.utf8_string());
    return out;
}
} // namespace

TEST(PrLayout, GermanyIsEmptyOrOneOfItsNames)
{
    for (const wchar_t* c : {L"", L"  ", L"Deutschland", L"DEUTSCHLAND", L" Germany ", L"de", L"D"})
        EXPECT_TRUE(aqIsGermany(c)) << wxString(c).utf8_string();
    for (const wchar_t* c : {L"\u00d6sterreich", L"Deutschlands", L"DK", L"GER", L"Schweiz"})
        EXPECT_FALSE(aqIsGermany(c)) << wxString(c).utf8_string();
}

TEST(PrLayout, PostalLinesFollowDin5008)
{
    aqAddress a;
    a[COL_FIRMA] = "Weber\nAG";
    a[COL_ABTEILUNG] = "Einkauf";
    a[COL_ANREDE] = "Frau";
    a[COL_VORNAME] = "Erika";
    a[COL_NAME] = "Schmidt";
    a[COL_STRASSE] = L"Hauptstra\u00dfe";
    a[COL_NR] = "12a";
    a[COL_PLZ] = "1010";
    a[COL_ORT] = "Wien";
    a[COL_LAND] = L" \u00d6sterreich ";
    a[COL_EMAIL] = "e@example.org";
    EXPECT_EQ(utf8(aqPostalLines(a)),
              (std::vector<std::string>{"Weber AG", "Einkauf", "Frau Erika Schmidt",
                                        "Hauptstra\xc3\x9f" "e 12a", "1010 Wien",
                                        "\xc3\x96STERREICH"}));

    // Empty lines and empty parts of a line are left out; Germany gets no line.
    aqAddress b;
    b[COL_VORNAME] = "  Hans  ";
    b[COL_NAME] = L"M\u00fcller";
    b[COL_NR] = "7";
    b[COL_ORT] = "Berlin";
    b[COL_LAND] = "Deutschland";
    EXPECT_EQ(utf8(aqPostalLines(b)),
              (std::vector<std::string>{"Hans M\xc3\xbcller", "7", "Berlin"}));
    EXPECT_TRUE(aqPostalLines(aqAddress()).empty());
}

TEST(PrLayout, SheetsFitOnA4AndLabelsDoNotOverlap)
{
    int n = 0;
    for (; stLabSheets[n].cols; ++n)
    {
        const aqLabelSheet& s = stLabSheets[n];
        SCOPED_TRACE(wxString(s.name).utf8_string());
        EXPECT_TRUE(s.valid());
        for (int slot = 0; slot < s.perPage(); ++slot)
        {
            const aqPrRect r = aqLabelRect(s, slot);
            EXPECT_GE(r.x, 0);
            EXPECT_LE(r.x + r.w, aqA4Width + 0.01);
            EXPECT_LE(r.y + r.h, aqA4Height + 0.01);
            const aqPrRect leftOf = aqLabelRect(s, slot % s.cols ? slot - 1 : slot);
            const aqPrRect above = aqLabelRect(s, slot >= s.cols ? slot - s.cols : slot);
            EXPECT_TRUE(slot % s.cols == 0 || r.x >= leftOf.x + s.width - 1e-9) << slot;
            EXPECT_TRUE(slot < s.cols || r.y >= above.y + s.height - 1e-9) << slot;
        }
    }
    EXPECT_GE(n, 5);
    const aqLabelSheet tooWide = {L"x", 3, 8, 71.0, 36.0, 0.0, 0.0, 0.0, 0.0};
    const aqLabelSheet tooTall = {L"x", 2, 2, 50.0, 140.0, 10.0, 10.0, 5.0, 10.0};
    const aqLabelSheet fits = {L"x", 2, 2, 50.0, 140.0, 10.0, 6.9, 5.0, 10.0};
    EXPECT_FALSE(tooWide.valid());
    EXPECT_FALSE(tooTall.valid());
    EXPECT_TRUE(fits.valid());
    EXPECT_EQ(aqLabelRect(fits, 3).x, 10.0 + 50.0 + 5.0);
    EXPECT_EQ(aqLabelRect(fits, 3).y, 6.9 + 140.0 + 10.0);
}

TEST(PrLayout, StartPositionShiftsLabelsAndPages)
{
    const aqLabelSheet& s = stLabSheets[0];   // 24 a page
    struct Case
    {
        size_t count;
        int start, pages;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {24, 1, 1}, {25, 1, 2}, {1, 24, 1}, {2, 24, 2}, {48, 2, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(aqLabelPages(s, c.count, c.start), c.pages) << c.count << " from " << c.start;
    int page = -1, slot = -1;
    aqLabelSlot(s, 0, 5, &page, &slot);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(slot, 4);
    aqLabelSlot(s, 20, 5, &page, &slot);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(slot, 0);
}

TEST(PrLayout, BlockShrinksByHalfPointsThenCuts)
{
    const aqMeasure m = fakeWidth;
    // 10 characters: 22 mm at 11 pt, so 10 pt fits into 20 mm exactly.
    aqFitted f = aqFitBlock({"abcdefghij", "kurz"}, 20.0, 30.0, 11.0, m);
    EXPECT_EQ(f.pt, 10.0);
    EXPECT_FALSE(f.shortened);
    EXPECT_EQ(f.lines.size(), 2u);
    // 19.9 mm needs 9.95 pt, so 9.5.
    EXPECT_EQ(aqFitBlock({"abcdefghij"}, 19.9, 30.0, 11.0, m).pt, 9.5);

    // Too long even at 6 pt: cut with "…" to the width; other lines stay.
    f = aqFitBlock({std::string(40, 'x'), "Name"}, 20.0, 30.0, 11.0, m);
    EXPECT_EQ(f.pt, aqMinPt);
    EXPECT_TRUE(f.shortened);
    EXPECT_TRUE(f.lines[0].EndsWith(L"\u2026"));
    EXPECT_LE(fakeWidth(f.lines[0], aqMinPt), 20.0);
    EXPECT_GT(fakeWidth(f.lines[0] + "x", aqMinPt), 20.0);
    EXPECT_EQ(f.lines[1], "Name");

    // The height decides too: 6 lines of 1.2 em in 20 mm allow 7.5 pt.
    const std::vector<wxString> six = {"Firma", "Abt", "Herr A B", "Weg 1", "12345 Ort", "LAND"};
    f = aqFitBlock(six, 100.0, 20.0, 11.0, m);
    EXPECT_EQ(f.pt, 7.5);
    EXPECT_FALSE(f.shortened);
    EXPECT_LE(six.size() * aqLineHeight(f.pt), 20.0);
    // With room for three lines at 6 pt, the last three stay.
    f = aqFitBlock(six, 100.0, 3 * aqLineHeight(aqMinPt) + 0.1, 11.0, m);
    EXPECT_TRUE(f.shortened);
    EXPECT_EQ(utf8(f.lines), (std::vector<std::string>{"Weg 1", "12345 Ort", "LAND"}));
}

TEST(PrLayout, CutTextKeepsTheLongestStart)
{
    const aqMeasure m = fakeWidth;
    // 10 pt: 2 mm a character; 10 mm hold four and the ellipsis.
    EXPECT_EQ(aqCutText("abcdefgh", 10.0, 10.0, m), wxString(L"abcd\u2026"));
    EXPECT_EQ(aqCutText("ab  cdefgh", 10.0, 10.0, m), wxString(L"ab\u2026"));
    EXPECT_EQ(aqCutText("abcdefgh", 1.0, 10.0, m), wxString(L"\u2026"));
}

TEST(PrLayout, CellLinesSplitAtEveryLineEnd)
{
    EXPECT_EQ(utf8(aqCellLines("a\r\nb\rc\nd\n")), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(utf8(aqCellLines("")), (std::vector<std::string>{""}));
    EXPECT_EQ(utf8(aqCellLines("a\tb")), (std::vector<std::string>{"a b"}));
    const std::vector<wxString> many = aqCellLines("1\n2\n3\n4\n5\n6\n7\n8");
    ASSERT_EQ(many.size(), static_cast<size_t>(aqListMaxLines));
    EXPECT_EQ(many.back(), wxString(L"6\u2026"));
}

TEST(PrLayout, ListRowsAreNeverSplitAndColumnsFillTheWidth)
{
    for (bool landscape : {false, true})
    {
        std::vector<int> lines(500, 1);
        for (size_t i = 0; i < lines.size(); i += 9)
            lines[i] = 1 + static_cast<int>(i % aqListMaxLines);
        const aqListLayout l = aqLayoutList({COL_REF, COL_NAME, COL_ORT, COL_SONST}, landscape, lines);
        EXPECT_EQ(l.pageW, landscape ? aqA4Height : aqA4Width);
        double sum = 0;
        for (double w : l.widths)
            sum += w;
        EXPECT_NEAR(sum, l.pageW - 2 * aqListMargin, 1e-9);
        EXPECT_NEAR(l.x.back() + l.widths.back(), l.pageW - aqListMargin, 1e-9);

        ASSERT_GE(l.pages(), 2);
        EXPECT_EQ(l.pageStart.front(), 0u);
        EXPECT_EQ(l.pageStart.back(), lines.size());
        const double body = l.bodyBottom - l.bodyTop;
        for (int p = 0; p < l.pages(); ++p)
        {
            double used = 0;
            for (size_t r = l.pageStart[p]; r < l.pageStart[p + 1]; ++r)
                used += lines[r] * aqLineHeight(aqListPt);
            EXPECT_LE(used, body + 1e-9) << "page " << p + 1;
            // A page ends only where the next row would not fit.
            if (p + 1 == l.pages())
                continue;
            EXPECT_GT(used + lines[l.pageStart[p + 1]] * aqLineHeight(aqListPt), body);
        }
    }
    EXPECT_EQ(aqLayoutList({COL_NAME}, false, {}).pages(), 1);
}

// A cell wraps at its last blank that leaves a fitting start, in a word
// too long for the column after "@", ".", "-" or "/", else between any two
// characters; no character but the blanks at a wrap is lost.
TEST(PrLayout, CellsWrapIntoTheirColumnWithoutLosingCharacters)
{
    const aqMeasure m = fakeWidth;
    // 10 pt: 2 mm a character.
    struct Case
    {
        const char* text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"0211 5491234", 24.0, {"0211 5491234"}},               // fits exactly
        {"0211 5491234", 16.0, {"0211", "5491234"}},            // at the blank
        {"+49 211 5491234", 16.0, {"+49 211", "5491234"}},      // at the last blank that fits
        {"info@baeckerei-schmidt.de", 20.0, {"info@", "baeckerei-", "schmidt.de"}},
        {"www.example.org/kontakt", 26.0, {"www.example.", "org/kontakt"}},
        {"123456789012345", 10.0, {"12345", "67890", "12345"}},  // no place to wrap
        {"a  b", 4.0, {"a", "b"}},                              // the blanks at a wrap go
        {"Zeile eins\nZeile zwei", 12.0, {"Zeile", "eins", "Zeile", "zwei"}},
        {"a\n\nb", 10.0, {"a", "", "b"}},
        {"", 10.0, {""}},
    };
    auto noBlanks = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c != ' ' && c != '\n')
                out += c;
        return out;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        bool cut = false;
        const std::vector<wxString> lines = aqWrapCell(c.text, c.width, 10.0, m, &cut);
        EXPECT_EQ(utf8(lines), c.lines);
        EXPECT_FALSE(cut);
        std::string joined;
        for (const wxString& l : lines)
        {
            EXPECT_LE(fakeWidth(l, 10.0), c.width) << l.utf8_string();
            joined += l.utf8_string();
        }
        EXPECT_EQ(noBlanks(joined), noBlanks(c.text));
    }
}

// Only what even wrapped needs more than aqListMaxLines lines, or a
// character wider than the column, is cut, and says so.
TEST(PrLayout, CellThatCannotHoldItsTextIsCutAndTold)
{
    const aqMeasure m = fakeWidth;
    bool cut = false;
    // Seven lines of five characters where six fit.
    std::vector<wxString> lines = aqWrapCell("aaaaabbbbbcccccdddddeeeeefffffggggg", 10.0, 10.0, m, &cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(lines.size(), static_cast<size_t>(aqListMaxLines));
    EXPECT_EQ(lines[4], "eeeee");
    EXPECT_EQ(lines.back(), wxString(L"ffff\u2026"));
    EXPECT_LE(fakeWidth(lines.back(), 10.0), 10.0);

    // Six lines fit whole.
    cut = false;
    lines = aqWrapCell("aaaaabbbbbcccccdddddeeeeefffff", 10.0, 10.0, m, &cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(lines.back(), "fffff");

    // A last line with room for the "…" keeps all its characters.
    cut = false;
    lines = aqWrapCell("1\n2\n3\n4\n5\n6\n7", 10.0, 10.0, m, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(lines.back(), wxString(L"6\u2026"));

    // A column narrower than one character.
    cut = false;
    lines = aqWrapCell("x", 1.0, 10.0, m, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(utf8(lines), (std::vector<std::string>{"x"}));
}

// The sheets name the Avery Zweckform sheet of their size and layout by
// its order number, and each number stands beside the geometry of that
// product.
TEST(PrLayout, SheetsCarryTheOrderNumbersOfTheirProducts)
{
    const struct
    {
        const char* number;
        aqLabelSheet geometry;
    } products[] = {
        {"3474", {nullptr, 3, 8, 70.0, 37.0, 0.0, 0.5, 0.0, 0.0}},
        {"3475", {nullptr, 3, 8, 70.0, 36.0, 0.0, 4.5, 0.0, 0.0}},
        {"3421", {nullptr, 3, 11, 70.0, 25.4, 0.0, 8.8, 0.0, 0.0}},
        {"3484", {nullptr, 2, 8, 105.0, 37.0, 0.0, 0.5, 0.0, 0.0}},
        {"3652", {nullptr, 3, 7, 70.0, 42.3, 0.0, 0.45, 0.0, 0.0}},
        {"L7163", {nullptr, 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0.0}},
    };
    for (const auto& p : products)
    {
        SCOPED_TRACE(p.number);
        int found = 0;
        for (int i = 0; stLabSheets[i].cols; ++i)
        {
            const aqLabelSheet& s = stLabSheets[i];
            if (!wxString(s.name).EndsWith(wxString("(Avery Zweckform ") + p.number + ")"))
                continue;
            ++found;
            const aqLabelSheet& g = p.geometry;
            EXPECT_EQ(s.cols, g.cols);
            EXPECT_EQ(s.rows, g.rows);
            for (auto m : {&aqLabelSheet::width, &aqLabelSheet::height, &aqLabelSheet::left,
                           &aqLabelSheet::top, &aqLabelSheet::gapX, &aqLabelSheet::gapY})
                EXPECT_DOUBLE_EQ(s.*m, g.*m);
        }
        EXPECT_EQ(found, 1);
    }
    // None has two.
    for (int i = 0; stLabSheets[i].cols; ++i)
        EXPECT_LE(wxString(stLabSheets[i].name).Freq('('), 1) << wxString(stLabSheets[i].name).utf8_string();
}
