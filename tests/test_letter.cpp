// Letters without any window: salutations from the table, the fields of
// the text, wrapping, and the pages of one letter (with a stand-in
// measure).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/aqLetter.h"

namespace
{
// Every character 0.2 mm per point wide.
double fakeWidth(const wxString& text, double pt)
{
    // At 10 pt a character takes 2 mm, so 20 characters are exactly 40 mm wide and the expected
    // positions can be worked out by hand.
    return text.length() * pt * 0.2;
}

// Abteilung and Land are not set here, and the firm stays empty unless given. The tests for empty
// fields rely on that; the layout test sets both afterwards.
aqAddress addr(const wxString& anrede, const wxString& first, const wxString& name,
               const wxString& firm = wxString())
{
    aqAddress a;
    a[COL_ANREDE] = anrede;
    a[COL_VORNAME] = first;
    a[COL_NAME] = name;
    a[COL_FIRMA] = firm;
    a[COL_STRASSE] = "Weg";
    a[COL_NR] = "1";
    a[COL_PLZ] = "53111";
    a[COL_ORT] = "Bonn";
    return a;
}

// The checks compare UTF-8 bytes, so a failed one prints the text itself, umlauts included.
std::string u8(const wxString& s)
{
    return s.utf8_string();
}

// Takes y as the top edge of the line and measures with fakeWidth, so it suits lines laid out with
// that measure. The 1e-9 absorbs rounding when a line ends exactly on the edge.
bool inside(const aqLtLine& l, const aqPrRect& r)
{
    const double w = fakeWidth(l.text, l.pt);
    return l.x >= r.x - 1e-9 && l.x + w <= r.x + r.w + 1e-9 && l.y >= r.y - 1e-9 &&
           l.y + aqLineHeight(l.pt) <= r.y + r.h + 1e-9;
}

// Compares the whole text of a line, not a part of it, and gives the first match. The pointer
// leads into the page and lives only as long as the layout does; it is nullptr when no line
// matches, so callers assert it before use.
const aqLtLine* findLine(const aqLtPage& p, const wxString& text)
{
    for (const aqLtLine& l : p.lines)
        if (l.text == text)
            return &l;
    return nullptr;
}
} // namespace

TEST(Letter, SalutationTable)
{
    const aqSalTable t = aqDefaultSalutations();
    // With a known word the formal greeting keeps the title and leaves out the first name: Herr
    // Dr. Udo Ott becomes "Sehr geehrter Herr Dr. Ott,". The informal one drops the title and
    // takes the first name, or falls back on word and surname when that is empty, as in "Liebe
    // Frau Berg,". Firma gives the general greeting even when names are there and informal is set.
    // An unknown or missing word before a name gives a neutral greeting and known = false. Blanks
    // around the fields and the case of the word don't matter.
    struct Case
    {
        aqAddress a;
        bool informal;
        const wchar_t* text;
        bool known;
    } cases[] = {
        {addr("Frau", "Anna", "Berg"), false, L"Sehr geehrte Frau Berg,", true},
        {addr("Herr", "Udo", "Ott"), false, L"Sehr geehrter Herr Ott,", true},
        {addr("Herr Dr.", "Udo", "Ott"), false, L"Sehr geehrter Herr Dr. Ott,", true},
        {addr("Frau Prof. Dr.", "Eva", "Lang"), false, L"Sehr geehrte Frau Prof. Dr. Lang,", true},
        {addr(" frau ", "Anna", " Berg "), false, L"Sehr geehrte Frau Berg,", true},
        {addr("", "", "", "Weber AG"), false, L"Sehr geehrte Damen und Herren,", true},
        {addr("Firma", "", "", "Weber AG"), false, L"Sehr geehrte Damen und Herren,", true},
        {addr("Firma", "Jan", "Weber", "Weber AG"), true, L"Sehr geehrte Damen und Herren,", true},
        {addr("Mx", "Kim", "Roth"), false, L"Guten Tag Mx Kim Roth,", false},
        {addr("", "Kim", "Roth"), false, L"Guten Tag Kim Roth,", false},
        {addr("Mx", "Kim", "Roth"), true, L"Hallo Kim,", false},
        {addr("Frau", "Anna", "Berg"), true, L"Liebe Anna,", true},
        {addr("Herr Dr.", "Udo", "Ott"), true, L"Lieber Udo,", true},
        {addr("Frau", "", "Berg"), true, L"Liebe Frau Berg,", true},
        {addr("Frau", L"J\u00fcrgen", L"M\u00fcller"), false, L"Sehr geehrte Frau M\u00fcller,", true},
        {addr("Herr", L"J\u00f6rg", L"Wei\u00df"), true, L"Lieber J\u00f6rg,", true},
        {addr("Herr", L"J\u00f6rg", L"Wei\u00df"), false, L"Sehr geehrter Herr Wei\u00df,", true},
        {addr("Familie", "", "Berg"), false, L"Sehr geehrte Familie Berg,", true},
    };
    for (const Case& c : cases)
    {
        const aqSalutation s = aqSalute(c.a, t, c.informal);
        EXPECT_EQ(u8(s.text), u8(c.text)) << u8(c.a[COL_ANREDE]) << " " << c.informal;
        EXPECT_EQ(s.known, c.known) << u8(c.text);
    }

    // A word the user adds is known from then on.
    aqSalTable own = t;
    // The row holds the word, its formal and its informal greeting. Once known, Mx follows the
    // formal rule and loses the first name: "Guten Tag Mx Kim Roth," above turns into "Guten Tag
    // Mx Roth,".
    own.push_back({"Mx", "Guten Tag", "Hallo"});
    EXPECT_EQ(u8(aqSalute(addr("Mx", "Kim", "Roth"), own, false).text), "Guten Tag Mx Roth,");
    EXPECT_TRUE(aqSalute(addr("Mx", "Kim", "Roth"), own, false).known);
}

TEST(Letter, SalutationTableSurvivesTheSettingsText)
{
    aqSalTable t = aqDefaultSalutations();
    t.push_back({"Mx", "Guten Tag", "Hallo"});
    const aqSalTable back = aqParseSalutations(aqSalutationsText(t));
    // Must stop the test on a mismatch, because the loop indexes both tables with the same i.
    ASSERT_EQ(back.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i)
    {
        EXPECT_EQ(back[i].word, t[i].word);
        EXPECT_EQ(back[i].formal, t[i].formal);
        EXPECT_EQ(back[i].informal, t[i].informal);
    }
    // Empty or damaged text: the default table.
    for (const char* bad : {"", "\n\n", "Frau|Sehr geehrte", "Frau Dr.|a|b"})
        EXPECT_EQ(aqParseSalutations(bad).size(), aqDefaultSalutations().size()) << bad;
}

TEST(Letter, EmptyFieldsLeaveNoDoubleBlankNorEmptyLine)
{
    aqAddress a = addr("Frau", "", "Berg");
    a[COL_ORT] = "Bonn";
    const wxString sal = "Sehr geehrte Frau Berg,";
    // An empty field takes one neighbouring blank with it, so an empty Vorname before Berg leaves
    // "Hallo Berg aus". A line emptied by its fields disappears, while a blank line typed by the
    // user stays, and so does an indent. Briefanrede inserts the finished salutation with its
    // comma. An unknown field name, or one without its closing mark, stays in the text as typed.
    struct Case
    {
        const wchar_t* text;
        const wchar_t* filled;
    } cases[] = {
        {L"Hallo \u00abVorname\u00bb \u00abName\u00bb aus \u00abOrt\u00bb.", L"Hallo Berg aus Bonn."},
        {L"Hallo \u00abName\u00bb \u00abVorname\u00bb, wie geht's?", L"Hallo Berg, wie geht's?"},
        {L"\u00abVorname\u00bb \u00abName\u00bb", L"Berg"},
        {L"Zeile 1\n\u00abFirma\u00bb\n\u00abAbteilung\u00bb \u00abFirma\u00bb\nZeile 2", L"Zeile 1\nZeile 2"},
        {L"Absatz\n\nnach einer Leerzeile", L"Absatz\n\nnach einer Leerzeile"},
        {L"an \u00abFirma\u00bb", L"an"},
        {L"\u00abBriefanrede\u00bb \u00abNr.\u00bb \u00abPLZ\u00bb", L"Sehr geehrte Frau Berg, 1 53111"},
        {L"\u00abGibtsNicht\u00bb bleibt, \u00abName", L"\u00abGibtsNicht\u00bb bleibt, \u00abName"},
        {L"  eingezogen \u00abVorname\u00bb", L"  eingezogen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(u8(aqFillFields(c.text, a, sal)), u8(c.filled)) << u8(c.text);
}

TEST(Letter, DateInGerman)
{
    // Months count from 1. A town of nothing but blanks drops out together with its comma, and the
    // day gets no leading zero.
    EXPECT_EQ(u8(aqLetterDate("Bonn", 18, 12, 2026)), "Bonn, 18. Dezember 2026");
    EXPECT_EQ(u8(aqLetterDate("  ", 1, 3, 2027)), "1. M\xc3\xa4rz 2027");
}

TEST(Letter, WrapKeepsEveryWordWithinTheWidth)
{
    // 2 mm a character at 10 pt: 20 characters to a 40 mm line.
    const std::vector<wxString> lines =
        aqWrapText("eins zwei drei vier fuenf sechs\n\nABCDEFGHIJKLMNOPQRSTUVWXYZ ende", 40, 10, fakeWidth);
    std::vector<std::string> got;
    for (const wxString& l : lines)
        got.push_back(u8(l));
    // "eins zwei drei vier" has 19 characters, 38 mm; with "fuenf" it would be 25, 50 mm, so the
    // line breaks there. The word of 26 letters is wider than a line and is split after T, the
    // 20th, which just fills the 40 mm. Its rest shares a line with "ende". The empty line between
    // the paragraphs is kept.
    EXPECT_EQ(got, (std::vector<std::string>{"eins zwei drei vier", "fuenf sechs", "",
                                             "ABCDEFGHIJKLMNOPQRST", "UVWXYZ ende"}));
}

TEST(Letter, FirstPageFollowsDin5008)
{
    for (int form : {LT_FORM_A, LT_FORM_B})
    {
        const aqLtGeometry g = aqLetterGeometry(form);
        // Form A sits 18 mm higher than form B: the field starts at 27 instead of 45, and both
        // fold marks move by the same 18 mm. The punch mark stays at 148.5, half the height of an
        // A4 sheet.
        const double top = form == LT_FORM_A ? 27.0 : 45.0;
        EXPECT_DOUBLE_EQ(g.field.x, 20.0);
        EXPECT_DOUBLE_EQ(g.field.y, top);
        EXPECT_DOUBLE_EQ(g.field.w, 85.0);
        EXPECT_DOUBLE_EQ(g.field.h, 45.0);
        EXPECT_DOUBLE_EQ(g.folds[0], form == LT_FORM_A ? 87.0 : 105.0);
        EXPECT_DOUBLE_EQ(g.folds[1], form == LT_FORM_A ? 192.0 : 210.0);
        EXPECT_DOUBLE_EQ(g.punch, 148.5);

        aqLetterDoc doc;
        doc.form = form;
        doc.senderName = "Laden am Markt";
        doc.senderLines = "Markt 1\n53111 Bonn\nTelefon 0228 1234";
        doc.returnLine = "Laden am Markt, Markt 1, 53111 Bonn";
        doc.date = "Bonn, 18. Dezember 2026";
        doc.subject = "Frohe Weihnachten";
        doc.body = "Wir danken Ihnen.";
        doc.closing = L"Mit freundlichen Gr\u00fc\u00dfen";
        doc.signature = "Eva Markt";
        // A firm far too long and a name with a line break.
        aqAddress a = addr("Frau", "Anna", "Berg\nvon Bergen",
                           "Eine Firma mit einem sehr, sehr langen Namen, der nie in ein Fenster passt");
        a[COL_ABTEILUNG] = "Einkauf";
        a[COL_LAND] = "Schweiz";
        const aqLetterLayout l = aqLayLetter(doc, a, fakeWidth);
        ASSERT_EQ(l.pages.size(), 1u);
        // The firm has 74 characters, 14.8 mm per point of type size, so above about 5.7 pt it is
        // wider than the whole 85 mm field and has to be cut.
        EXPECT_TRUE(l.shortened);
        const aqLtPage& p = l.pages[0];

        const aqLtLine* ret = findLine(p, doc.returnLine);
        ASSERT_TRUE(ret);
        EXPECT_TRUE(inside(*ret, g.returnZone));
        // The recipient: every line in the lower zone, the country last.
        int recipient = 0;
        const aqLtLine* country = nullptr;
        // Lines are picked by their top edge alone and then checked in full, so one that starts in
        // the zone but runs out of it fails instead of being skipped.
        for (const aqLtLine& line : p.lines)
            if (line.y >= g.addressZone.y && line.y < g.addressZone.y + g.addressZone.h)
            {
                ++recipient;
                EXPECT_TRUE(inside(line, g.addressZone)) << u8(line.text);
                if (line.text == "SCHWEIZ")
                    country = &line;
            }
        // Without a lower bound the loop above would also pass on a zone with no lines.
        EXPECT_GE(recipient, 5);
        ASSERT_TRUE(country);
        // The return line begins with the same words, but findLine wants the whole text, so this
        // is the sender's name.
        const aqLtLine* head = findLine(p, "Laden am Markt");
        ASSERT_TRUE(head);
        EXPECT_TRUE(head->bold);
        for (const aqLtLine& line : p.lines)
        {
            // A line that starts above the address field must also end above it, or the letterhead
            // would run into the window.
            if (line.y < top)
            {
                EXPECT_LE(line.y + aqLineHeight(line.pt), top) << u8(line.text);
            }
        }
        const aqLtLine* date = findLine(p, doc.date);
        const aqLtLine* subject = findLine(p, doc.subject);
        // The line break in the surname has become a single blank in the salutation.
        const aqLtLine* sal = findLine(p, "Sehr geehrte Frau Berg von Bergen,");
        const aqLtLine* sign = findLine(p, "Eva Markt");
        ASSERT_TRUE(date && subject && sal && sign);
        // The date is set flush right: its start plus its measured width meets the right margin.
        EXPECT_NEAR(date->x + fakeWidth(date->text, date->pt), g.right, 1e-9);
        EXPECT_GT(date->y, top + 45.0);
        EXPECT_TRUE(subject->bold);
        EXPECT_LT(date->y, subject->y);
        EXPECT_LT(subject->y, sal->y);
        EXPECT_LT(sal->y, sign->y);
        EXPECT_DOUBLE_EQ(subject->x, 25.0);
        // A letter of one page carries no page number.
        EXPECT_FALSE(findLine(p, "Seite 1 von 1"));
    }
}

TEST(Letter, BoldLinesAreMeasuredInBold)
{
    // The bold face is wider: the sender's name still ends at the margin.
    aqLetterDoc doc;
    doc.senderName = "Laden am Markt";
    doc.subject = std::string(200, 'x');
    // At 10 pt the name's 14 characters take 42 mm in bold but 28 mm in the regular measure.
    // Placed by the regular one, it would stick out 14 mm past the margin.
    const aqMeasure wide = [](const wxString& t, double pt) { return 1.5 * fakeWidth(t, pt); };
    const aqLetterLayout l = aqLayLetter(doc, addr("Frau", "Anna", "Berg"), fakeWidth, wide);
    const aqLtGeometry g = aqLetterGeometry(LT_FORM_B);
    const aqLtLine* name = findLine(l.pages[0], "Laden am Markt");
    ASSERT_TRUE(name);
    EXPECT_NEAR(name->x + wide(name->text, name->pt), g.right, 1e-9);
    // Shows that the loop met a subject line at all; its checks would otherwise pass unrun.
    bool subject = false;
    for (const aqLtLine& line : l.pages[0].lines)
        if (line.bold && line.text.StartsWith("xxx"))
        {
            subject = true;
            EXPECT_LE(line.x + wide(line.text, line.pt), g.right + 1e-9);
            EXPECT_TRUE(line.text.EndsWith(L"\u2026"));
        }
    EXPECT_TRUE(subject);
}

TEST(Letter, LongTextContinuesOnNumberedPages)
{
    aqLetterDoc doc;
    doc.closing = L"Viele Gr\u00fc\u00dfe";
    doc.signature = "Eva";
    for (int i = 1; i <= 100; ++i)
        doc.body += wxString::Format("Zeile %d\n", i);
    const aqLetterLayout l = aqLayLetter(doc, addr("Herr", "Udo", "Ott"), fakeWidth);
    // The loops below index three pages, so any other count has to end the test here.
    ASSERT_EQ(l.pages.size(), 3u);
    const aqLtGeometry g = aqLetterGeometry(LT_FORM_B);
    int next = 1;
    for (size_t p = 0; p < 3; ++p)
    {
        const aqLtLine* number = findLine(l.pages[p], wxString::Format("Seite %zu von 3", p + 1));
        ASSERT_TRUE(number) << p;
        // The page number stands below the text area, whose lines must end at g.bottom, so the two
        // can't overlap.
        EXPECT_GT(number->y, g.bottom);
        for (const aqLtLine& line : l.pages[p].lines)
        {
            if (line.text.StartsWith("Zeile "))
            {
                // Every line once, in order, within the margins.
                EXPECT_EQ(line.text, wxString::Format("Zeile %d", next)) << p;
                ++next;
                EXPECT_LE(line.y + aqLineHeight(line.pt), g.bottom + 1e-9);
                // Only the following pages start at followTop; on the first, the text comes after
                // the address and the salutation.
                if (p > 0)
                {
                    EXPECT_GE(line.y, g.followTop);
                }
            }
        }
    }
    EXPECT_EQ(next, 101);
    // The closing and the signature on one page.
    int closingPage = -1, signPage = -2;
    // The two numbers start at -1 and -2, so the comparison below also fails when neither line is
    // found.
    for (size_t p = 0; p < 3; ++p)
    {
        if (findLine(l.pages[p], doc.closing))
            closingPage = static_cast<int>(p);
        if (findLine(l.pages[p], "Eva"))
            signPage = static_cast<int>(p);
    }
    EXPECT_EQ(closingPage, signPage);
}
