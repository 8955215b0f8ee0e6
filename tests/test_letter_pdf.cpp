// Letters as a reader of the PDF sees them: poppler's pdftotext -bbox
// tells where every word stands, pdftoppm draws the page so the fold and
// punch marks are found by their ink, pdfinfo and pdffonts tell pages and
// fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "data/aqLetter.h"
#include "support/rzTest.h"
#include "ui/print/aqPrJob.h"

namespace
{
struct Word
{
    double x0, y0, x1, y1;   // points from the page's top left corner
    std::string text;
};

using Page = std::vector<Word>;

// Waits for the tool to end and returns its standard output, with the line breaks that wxExecute
// strips put back. Error output is collected but not returned. A non-zero exit code fails the
// test, yet the caller goes on with whatever text there is.
std::string run(const wxString& cmd)
{
    wxArrayString out, err;
    const long rc = wxExecute(cmd, out, err, wxEXEC_SYNC | wxEXEC_NODISABLE);
    EXPECT_EQ(rc, 0) << cmd.utf8_string();
    std::string s;
    for (const wxString& l : out)
        s += l.utf8_string() + "\n";
    return s;
}

std::vector<Page> readPages(const wxString& pdf)
{
    const std::string html = run("pdftotext -bbox \"" + pdf + "\" -");
    std::vector<Page> pages;
    // Captures the four edges and then the text, in the order of Word's members. Static, so the
    // pattern is compiled once and not for every PDF.
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream in(html);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
    {
        // Each page tag opens a new entry, even if no word follows. An empty back therefore counts
        // as a page, which the duplex test needs.
        if (line.find("<page ") != std::string::npos)
            pages.emplace_back();
        else if (std::regex_search(line, m, word) && !pages.empty())
        {
            // Turns the escaped ampersand back into a plain one. The search goes on behind the
            // inserted character, so a text that was escaped twice is unescaped only once.
            std::string t = m[5];
            for (size_t p = t.find("&amp;"); p != std::string::npos; p = t.find("&amp;", p + 1))
                t.replace(p, 5, "&");
            pages.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), t});
        }
    }
    return pages;
}

// Gives the first word with exactly this text, in the order pdftotext writes them; punctuation
// belongs to the word, so "Ott" doesn't match "Ott,". The pointer leads into the page and must not
// outlive it.
const Word* find(const Page& p, const std::string& text)
{
    for (const Word& w : p)
        if (w.text == text)
            return &w;
    return nullptr;
}

// A rectangle in millimetres, 0.5 pt of slack for the text's box.
bool inside(const Word& w, const aqPrRect& mm)
{
    // The rectangle is in millimetres and the word in points, so every edge is converted before
    // comparing.
    const double k = aqPtPerMm, e = 0.5;
    return w.x0 >= mm.x * k - e && w.x1 <= (mm.x + mm.w) * k + e && w.y0 >= mm.y * k - e &&
           w.y1 <= (mm.y + mm.h) * k + e;
}

// Firma, Abteilung and Land are left for the tests to set. The town can be chosen, so that each of
// many letters gets its own.
aqAddress person(const wxString& anrede, const wxString& first, const wxString& name,
                 const wxString& town = "Bonn")
{
    aqAddress a;
    a[COL_ANREDE] = anrede;
    a[COL_VORNAME] = first;
    a[COL_NAME] = name;
    a[COL_STRASSE] = "Poststr.";
    a[COL_NR] = "1";
    a[COL_PLZ] = "53111";
    a[COL_ORT] = town;
    return a;
}

aqLetterDoc shopLetter(int form)
{
    aqLetterDoc d;
    d.form = form;
    d.senderName = "Laden am Markt";
    d.senderLines = "Markt 1\n53111 Bonn";
    d.returnLine = "Laden am Markt, Markt 1, 53111 Bonn";
    d.date = "Bonn, 18. Dezember 2026";
    d.subject = "Frohe Weihnachten";
    // The Ort field in the body makes every letter show whether the recipient's own data reached
    // the text.
    d.body = L"wir w\u00fcnschen Ihnen und Ihrer Familie in \u00abOrt\u00bb ein frohes Fest.";
    d.closing = L"Mit freundlichen Gr\u00fc\u00dfen";
    d.signature = "Eva Markt";
    return d;
}

class LetterPdfTest : public RzTest
{
protected:
    // Each call writes to the same file name and replaces the job before it. What was read from an
    // earlier PDF must already be in memory, and a pointer handed out through keep is valid only
    // until the next call or the end of the test.
    wxString write(const aqLetterDoc& doc, const std::vector<aqAddress>& v, aqPrJob** keep = nullptr)
    {
        aqPrOptions o;
        o.kind = PR_LETTERS;
        o.letter = doc;
        job.reset(new aqPrJob(o, v));
        const wxString path = dir.file("briefe.pdf");
        EXPECT_EQ(job->writePdf(path), aqPrJob::PDF_OK);
        if (keep)
            *keep = job.get();
        return path;
    }
    std::unique_ptr<aqPrJob> job;
};

// The rows (in millimetres from the top) where the strip at the paper's
// left edge, 0 to 15 mm wide, holds ink: the middle of each run of rows.
std::vector<double> marksAtLeftEdge(const wxString& pdf, const wxString& dirPath)
{
    // Has to match the -r value in the command below, because the rows are turned into millimetres
    // with it.
    const int dpi = 150;
    run("pdftoppm -r 150 -f 1 -l 1 -png \"" + pdf + "\" \"" + dirPath + "/page\"");
    wxString png = dirPath + "/page-1.png";
    // pdftoppm pads the page number with zeros according to the number of pages, so a longer PDF
    // gives page-01.
    if (!wxFileExists(png))
        png = dirPath + "/page-01.png";
    wxImage img;
    EXPECT_TRUE(img.LoadFile(png, wxBITMAP_TYPE_PNG)) << png.utf8_string();
    const double pxPerMm = dpi / 25.4;
    // About 88 pixels at 5.9 pixels per mm. Text starts no further left than 20 mm, so only marks
    // can put ink into the strip.
    const int strip = static_cast<int>(15 * pxPerMm);
    std::vector<double> marks;
    int runStart = -1;
    // Goes one row past the image. That row counts as blank, which closes a run reaching the
    // bottom edge; the height test in the inner loop keeps it from reading pixels there.
    for (int y = 0; y <= img.GetHeight(); ++y)
    {
        bool ink = false;
        // A pixel is ink when its three channels average below 160 of 255, so faint grey from
        // smoothing is left out.
        for (int x = 0; y < img.GetHeight() && x < strip && !ink; ++x)
            ink = img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 3 * 160;
        if (ink && runStart < 0)
            runStart = y;
        if (!ink && runStart >= 0)
        {
            // The run covers runStart to y - 1. With ink in rows 513 and 514 the middle is 513.5,
            // which is 86.95 mm.
            marks.push_back((runStart + y - 1) / 2.0 / pxPerMm);
            runStart = -1;
        }
    }
    return marks;
}
} // namespace

TEST_F(LetterPdfTest, FormAAndBPutEveryPartWhereTheStandardDoes)
{
    // LoadFile in marksAtLeftEdge needs the PNG handler registered first.
    wxInitAllImageHandlers();
    for (int form : {LT_FORM_A, LT_FORM_B})
    {
        SCOPED_TRACE(form == LT_FORM_A ? "Form A" : "Form B");
        aqAddress a = person("Frau Prof. Dr.", L"J\u00fcrgen", L"M\u00fc\u00dfig-Wei\u00df");
        a[COL_FIRMA] = "Weber AG";
        a[COL_ABTEILUNG] = "Einkauf";
        a[COL_LAND] = "Schweiz";
        const wxString pdf = write(shopLetter(form), {a});
        EXPECT_EQ(job->pages(), 1);
        const std::vector<Page> pages = readPages(pdf);
        ASSERT_EQ(pages.size(), 1u);
        const Page& p = pages[0];
        const aqLtGeometry g = aqLetterGeometry(form);

        // The recipient's lines inside the lower zone of the address field.
        for (const char* w : {"Weber", "AG", "Einkauf", "Frau", "Prof.", "J\xc3\xbcrgen",
                              "M\xc3\xbc\xc3\x9fig-Wei\xc3\x9f", "Poststr.", "53111", "SCHWEIZ"})
        {
            const Word* found = nullptr;
            // The height test skips the letterhead and the return line, which also hold words like
            // "53111". The first match below them is taken, so "Frau" is the one in the address
            // and not the one in the salutation.
            for (const Word& x : p)
                if (!found && x.text == w && x.y0 > g.addressZone.y * aqPtPerMm - 1)
                    found = &x;
            ASSERT_TRUE(found) << w;
            EXPECT_TRUE(inside(*found, g.addressZone)) << w;
            EXPECT_TRUE(inside(*found, g.field)) << w;
        }
        // The return line in the upper zone.
        for (const char* w : {"Laden", "Markt,", "Bonn"})
        {
            const Word* found = nullptr;
            // Searched by place and not by first match, since the letterhead has some of the same
            // words.
            for (const Word& x : p)
                if (x.text == w && inside(x, g.returnZone))
                    found = &x;
            EXPECT_TRUE(found) << w << " not in the return zone";
        }
        // The letterhead above the address field, the date, subject and
        // salutation below it, in this order.
        const Word* head = find(p, "Laden");
        ASSERT_TRUE(head);
        EXPECT_LT(head->y1, g.head * aqPtPerMm);
        // The last word of the date, so that its right edge can be held against the margin further
        // down.
        const Word* date = find(p, "2026");
        const Word* subject = find(p, "Weihnachten");
        const Word* salutation = find(p, "geehrte");
        const Word* body = find(p, "Bonn");   // the first "Bonn" is the letterhead's
        ASSERT_TRUE(date && subject && salutation && body);
        const double fieldBottom = (g.field.y + g.field.h) * aqPtPerMm;
        EXPECT_GT(date->y0, fieldBottom);
        // Compares the bottom of one line with the top of the next, so the lines may not even
        // overlap.
        EXPECT_LT(date->y1, subject->y0);
        EXPECT_LT(subject->y1, salutation->y0);
        EXPECT_NEAR(date->x1, g.right * aqPtPerMm, 1.0);
        // Plain pdftotext gives running lines, so a whole phrase can be looked up. It must stand
        // on one line of the output to be found.
        EXPECT_NE(run("pdftotext \"" + pdf + "\" -").find("Sehr geehrte Frau Prof. Dr. M\xc3\xbc\xc3\x9fig-Wei\xc3\x9f,"),
                  std::string::npos);
        EXPECT_NE(run("pdftotext \"" + pdf + "\" -").find("Familie in Bonn ein frohes Fest."), std::string::npos);
        // Every word within the paper's margins.
        for (const Word& w : p)
        {
            // The left limit is the edge of the address field at 20 mm, not the text margin at 25,
            // because the address starts further left than the body.
            EXPECT_GE(w.x0, 20 * aqPtPerMm - 0.5) << w.text;
            EXPECT_LE(w.x1, g.right * aqPtPerMm + 0.5) << w.text;
        }

        // The ink at the left edge: the two fold marks and the punch mark.
        const std::vector<double> marks = marksAtLeftEdge(pdf, dir.path());
        // From top to bottom: first fold, punch mark, second fold. Exactly three also rules out
        // stray ink at the edge.
        ASSERT_EQ(marks.size(), 3u);
        EXPECT_NEAR(marks[0], g.folds[0], 0.3);
        EXPECT_NEAR(marks[1], 148.5, 0.3);
        EXPECT_NEAR(marks[2], g.folds[1], 0.3);
        // The same marks against fixed numbers, so a changed value in aqLetterGeometry is noticed
        // even if the drawing follows it.
        EXPECT_NEAR(marks[0], form == LT_FORM_A ? 87.0 : 105.0, 0.3);
        EXPECT_NEAR(marks[2], form == LT_FORM_A ? 192.0 : 210.0, 0.3);
    }
    // The fonts are embedded.
    const std::string fonts = run("pdffonts \"" + dir.file("briefe.pdf") + "\"");
    EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
    // The blanks make yes and no match as whole columns and not as part of a font name.
    EXPECT_EQ(fonts.find(" no  "), std::string::npos) << fonts;
}

TEST_F(LetterPdfTest, CutAddressStaysInsideTheWindowAndIsCounted)
{
    aqAddress a = person("Herr", "Udo", "Ott\nvon und zu Ottenhausen-Obersteinbach am Rhein");
    a[COL_FIRMA] = L"Internationale Gesellschaft zur Erforschung langer Firmennamen und ihrer "
                   L"Wirkung auf Fensterbriefumschl\u00e4ge mbH";
    aqPrJob* j = nullptr;
    const wxString pdf = write(shopLetter(LT_FORM_B), {a, person("Frau", "Anna", "Berg")}, &j);
    // Only the first address is too long; the short one to Berg adds nothing to the count.
    EXPECT_EQ(j->shortened(), 1);
    const std::vector<Page> pages = readPages(pdf);
    ASSERT_EQ(pages.size(), 2u);
    const aqLtGeometry g = aqLetterGeometry(LT_FORM_B);
    int inZone = 0;
    bool ellipsis = false;
    for (const Word& w : pages[0])
        if (w.y0 > g.addressZone.y * aqPtPerMm - 1 && w.y1 < (g.field.y + g.field.h) * aqPtPerMm + 1)
        {
            ++inZone;
            EXPECT_TRUE(inside(w, g.addressZone)) << w.text;
            // The bytes are the ellipsis in UTF-8. It is searched within the word, as it may be
            // attached to the text that was cut.
            ellipsis = ellipsis || w.text.find("\xe2\x80\xa6") != std::string::npos;
        }
    EXPECT_GT(inZone, 4);
    EXPECT_TRUE(ellipsis);
}

TEST_F(LetterPdfTest, LongLetterHasNumberedPagesAndDuplexStartsOnAFront)
{
    aqLetterDoc d = shopLetter(LT_FORM_A);
    // Each paragraph is one word without a blank, so pdftotext returns it whole and it can be
    // compared by its number.
    for (int i = 1; i <= 110; ++i)
        d.body += wxString::Format("\nAbsatz%d", i);
    d.duplex = true;
    const wxString pdf = write(d, {person("Herr", "Udo", "Ott"), person("Frau", "Anna", "Berg")});
    const std::vector<Page> pages = readPages(pdf);
    // Three pages to Ott, an empty back, three pages to Berg.
    ASSERT_EQ(pages.size(), 7u);
    // The first letter ends on its third page, a front, so an empty back follows and Berg starts
    // on a new sheet. Behind the last letter none is added: 3 + 1 + 3 = 7.
    EXPECT_TRUE(pages[3].empty());
    for (size_t letter = 0; letter < 2; ++letter)
    {
        int next = 1;
        for (size_t k = 0; k < 3; ++k)
        {
            // The empty back makes four pages per step: letter 0 has pages 0 to 2, letter 1 has
            // pages 4 to 6.
            const Page& p = pages[letter * 4 + k];
            const std::string number = std::to_string(k + 1);
            bool numbered = false;
            // Written as i + 3 < size because size() - 3 would wrap round on a page with fewer
            // than three words.
            for (size_t i = 0; i + 3 < p.size(); ++i)
                numbered = numbered || (p[i].text == "Seite" && p[i + 1].text == number &&
                                        p[i + 2].text == "von" && p[i + 3].text == "3");
            EXPECT_TRUE(numbered) << "letter " << letter << " page " << k + 1;
            for (const Word& w : p)
                if (w.text.rfind("Absatz", 0) == 0)
                {
                    EXPECT_EQ(w.text, "Absatz" + std::to_string(next));
                    ++next;
                }
        }
        EXPECT_EQ(next, 111);
        // The salutation has the name with a comma, so the exact match is the one in the address.
        EXPECT_TRUE(find(pages[letter * 4], letter == 0 ? "Ott" : "Berg"));
    }
    // Single-sided, no empty back.
    d.duplex = false;
    EXPECT_EQ(readPages(write(d, {person("Herr", "Udo", "Ott"), person("Frau", "Anna", "Berg")})).size(), 6u);
}

TEST_F(LetterPdfTest, ThousandLettersOneAddressEachInOrder)
{
    std::vector<aqAddress> v;
    // The words take turns, and Mx is not in the default table. It falls on i = 2, 5, up to 998,
    // which makes the 333 unknown salutations expected below.
    for (int i = 0; i < 1000; ++i)
        v.push_back(person(i % 3 == 0 ? "Frau" : i % 3 == 1 ? "Herr" : "Mx", "V", wxString::Format("N%d", i),
                           wxString::Format("Ort%d", i)));
    aqLetterDoc d = shopLetter(LT_FORM_B);
    aqPrJob* j = nullptr;
    const std::vector<Page> pages = readPages(write(d, v, &j));
    EXPECT_EQ(j->unknownSalutations(), 333);
    ASSERT_EQ(pages.size(), 1000u);
    const aqLtGeometry g = aqLetterGeometry(LT_FORM_B);
    for (int i = 0; i < 1000; ++i)
    {
        const std::string n = "N" + std::to_string(i);
        int names = 0, others = 0;
        for (const Word& w : pages[i])
        {
            // Picks out words of the form N and a digit, whichever letter they belong to, so a
            // name from another recipient is seen too.
            if (w.text.rfind("N", 0) == 0 && w.text.size() > 1 && isdigit(static_cast<unsigned char>(w.text[1])))
            {
                // Compared in full and not by its beginning, or N1 would also accept N10. The form
                // with a comma is the one in the salutation.
                const bool mine = w.text == n || w.text == n + ",";
                names += mine ? 1 : 0;
                others += mine ? 0 : 1;
                if (w.text == n)
                {
                    EXPECT_TRUE(inside(w, g.addressZone)) << n;
                }
            }
        }
        // In the address and in the salutation, and no one else's.
        ASSERT_EQ(names, 2) << "letter " << i;
        ASSERT_EQ(others, 0) << "letter " << i;
    }
}
