// Printed pages as a reader of the PDF sees them: poppler's pdfinfo,
// pdffonts and pdftotext -bbox read the files the print job writes, and
// every word is looked for inside the rectangle it belongs in.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "data/aqPrLayout.h"
#include "support/rzTest.h"
#include "ui/print/aqPrJob.h"
#include "ui/print/aqPrOut.h"

namespace
{
// y grows downwards, so y0 is the top edge of the word and y1 its bottom edge.
struct Word
{
    double x0, y0, x1, y1;   // points from the page's top left corner
    std::string text;
};

struct Page
{
    double width = 0, height = 0;
    std::vector<Word> words;

    // A blank follows each word, so a phrase such as "Seite 1 von 3" can be searched for as long
    // as its words come one after the other in pdftotext's order.
    std::string text() const
    {
        std::string t;
        for (const Word& w : words)
            t += w.text + " ";
        return t;
    }
    // Compares whole words, so "Ort" does not match "Ort5". The first hit wins; the pointer leads
    // into `words` and holds only while the page lives unchanged. Null when there is no such word.
    const Word* find(const std::string& text) const
    {
        for (const Word& w : words)
            if (w.text == text)
                return &w;
        return nullptr;
    }
};

// Runs `cmd` and returns what it wrote to standard output.
std::string run(const wxString& cmd)
{
    wxArrayString out, err;
    // The call waits for the tool to end. wxExecute hands back lines without their line ends,
    // which the loop below puts back so that callers can split the text again.
    const long rc = wxExecute(cmd, out, err, wxEXEC_SYNC | wxEXEC_NODISABLE);
    // EXPECT rather than ASSERT, as gtest's fatal checks cannot be used in a function that returns
    // a value. After a failure the caller goes on with whatever output there was.
    EXPECT_EQ(rc, 0) << cmd.utf8_string();
    std::string s;
    for (const wxString& l : out)
        s += l.utf8_string() + "\n";
    return s;
}

std::string unescape(std::string s)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    // Each search resumes one past the character just written, so the "&" put in for "&amp;" is
    // not taken up again in the same pass.
    for (const auto& e : entities)
        for (size_t p = s.find(e.first); p != std::string::npos; p = s.find(e.first, p + 1))
            s.replace(p, strlen(e.first), e.second);
    return s;
}

// Every page with its words, from pdftotext -bbox.
std::vector<Page> readPages(const wxString& pdf)
{
    // The final "-" sends the result to standard output, where run() collects it.
    const std::string html = run("pdftotext -bbox \"" + pdf + "\" -");
    std::vector<Page> pages;
    // The raw strings need the delimiter `re` because the patterns themselves contain `)"`, which
    // would end a plain raw string.
    static const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream in(html);
    std::string line;
    std::smatch m;
    // Reads line by line, so it relies on pdftotext writing each page tag and each word element on
    // a line of its own.
    while (std::getline(in, line))
    {
        // A page tag opens a new page and the words after it go to the last page opened, which
        // keeps `pages` in page order. A word before the first page tag is dropped.
        if (std::regex_search(line, m, page))
            pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
        else if (std::regex_search(line, m, word) && !pages.empty())
            pages.back().words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]),
                                          std::stod(m[4]), unescape(m[5])});
    }
    return pages;
}

// Value of the first pdfinfo line that starts with `key` and a colon: "Pages:   3" gives "3" for
// the key "Pages". The colon keeps "Page" from matching "Pages".
std::string info(const wxString& pdf, const std::string& key)
{
    std::istringstream in(run("pdfinfo \"" + pdf + "\""));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
        {
            std::string v = line.substr(key.size() + 1);
            return v.substr(v.find_first_not_of(' '));
        }
    // An empty string still allows the callers' substr(0, n), so a missing key shows up as a
    // failed comparison and not as an exception.
    return std::string();
}

// A label's rectangle in points, 0.5 pt of slack for the text's box.
bool inside(const Word& w, const aqPrRect& mm)
{
    // Label rectangles are in millimetres and words in points, so the rectangle is scaled first
    // and then widened by `e` on all four sides.
    const double k = aqPtPerMm, e = 0.5;
    return w.x0 >= mm.x * k - e && w.x1 <= (mm.x + mm.w) * k + e && w.y0 >= mm.y * k - e &&
           w.y1 <= (mm.y + mm.h) * k + e;
}

// "Herr" is the same for all addresses, so it cannot tell one label from another; tests that look
// for it must also check where it stands. Columns not set here keep what a new aqAddress holds.
aqAddress person(const wxString& first, const wxString& name, const wxString& street,
                 const wxString& nr, const wxString& plz, const wxString& town,
                 const wxString& country = wxString(), const wxString& company = wxString())
{
    aqAddress a;
    a[COL_ANREDE] = "Herr";
    a[COL_VORNAME] = first;
    a[COL_NAME] = name;
    a[COL_STRASSE] = street;
    a[COL_NR] = nr;
    a[COL_PLZ] = plz;
    a[COL_ORT] = town;
    a[COL_LAND] = country;
    a[COL_FIRMA] = company;
    return a;
}

// Numbered addresses whose every word is unique: Vn Nn Wegn n Pn Ortn.
std::vector<aqAddress> numbered(int n)
{
    // Counting starts at 0, so entry i of the result carries the number i: entry 1 is Herr V1 N1,
    // Weg1 1, P1 Ort1. Tests rely on this to get from a printed word back to its address.
    std::vector<aqAddress> v;
    for (int i = 0; i < n; ++i)
    {
        const wxString k = wxString::Format("%d", i);
        v.push_back(person("V" + k, "N" + k, "Weg" + k, k, "P" + k, "Ort" + k));
    }
    return v;
}

class PrintTest : public RzTest
{
protected:
    // With the default name a second call in the same test goes to the same path, so tests that
    // loop read the file before writing the next one. The path is returned even when writing
    // failed.
    wxString write(const aqPrJob& job, const wxString& name = "out.pdf")
    {
        const wxString path = dir.file(name);
        EXPECT_EQ(job.writePdf(path), aqPrJob::PDF_OK);
        return path;
    }
};

// Returns a copy, so a test can change its sheet without touching the shared table. The index is
// not checked.
aqLabelSheet sheet(int i)
{
    return stLabSheets[i];
}

// The smallest rectangle holding every dark pixel of `img` inside `area`;
// empty when there is none.
wxRect ink(const wxImage& img, const wxRect& area)
{
    // The start values are chosen so that the first dark pixel replaces all four; x1 still at -1
    // afterwards means that none was found.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    // Clipping to the image keeps the pixel reads in range when a label's rectangle reaches past
    // the edge.
    const wxRect r = area.Intersect(wxRect(img.GetSize()));
    // A pixel counts as dark when its three channels add up to less than 384, an average below
    // 128, so the faint edges of smoothed letters are ignored.
    for (int y = r.y; y < r.GetBottom(); ++y)
        for (int x = r.x; x < r.GetRight(); ++x)
            if (img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 3 * 128)
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // The rectangle built from two points includes both of them, so a single dark pixel gives 1 ×
    // 1 and stays distinct from the empty result.
    return x1 < 0 ? wxRect() : wxRect(wxPoint(x0, y0), wxPoint(x1, y1));
}
} // namespace

TEST_F(PrintTest, LabelPagesAreA4AndAsManyAsTheSheetsNeed)
{
    // Two by two makes four labels a page: five from position 1 need a second page, and four from
    // position 2 end at place 5, also on the second page.
    const aqLabelSheet own = {L"eigenes Format", 2, 2, 90.0, 120.0, 10.0, 20.0, 5.0, 10.0};
    struct Case
    {
        // `start` counts from 1, and the places used run up to start - 1 + count. With 24 labels,
        // 24 from position 1 just fill the page, 25 spill over, one at position 24 still fits and
        // two from there do not. On sheet 3, 33 addresses from position 2 reach place 34.
        aqLabelSheet sheet;
        int count, start, pages;
    } cases[] = {
        {sheet(0), 24, 1, 1}, {sheet(0), 25, 1, 2}, {sheet(0), 1, 24, 1}, {sheet(0), 2, 24, 2},
        {sheet(3), 33, 2, 2}, {sheet(4), 14, 1, 1}, {own, 5, 1, 2},       {own, 4, 2, 2},
    };
    for (const Case& c : cases)
    {
        aqPrOptions o;
        o.sheet = c.sheet;
        o.start = c.start;
        aqPrJob job(o, numbered(c.count));
        const wxString pdf = write(job);
        SCOPED_TRACE(wxString(c.sheet.name).utf8_string() + " count " + std::to_string(c.count) +
                     " start " + std::to_string(c.start));
        // The job's own page count and the one in the finished file are checked separately, so a
        // disagreement between layout and writer shows.
        EXPECT_EQ(job.pages(), c.pages);
        EXPECT_EQ(info(pdf, "Pages"), std::to_string(c.pages));
        // Cut after 22 characters, so the rest of the paper name that pdfinfo adds in brackets
        // does not matter.
        EXPECT_EQ(info(pdf, "Page size").substr(0, 22), "595.28 x 841.89 pts (A");
    }
}

TEST_F(PrintTest, EveryAddressLiesInItsLabelFromTheStartPosition)
{
    for (int s : {0, 1, 4})
    {
        aqPrOptions o;
        o.sheet = sheet(s);
        o.start = 5;
        // Four places are skipped, so perPage + 3 addresses take up perPage + 7 places and seven
        // addresses move to the second page. With 24 labels that is 27 addresses, 20 on the first
        // page and 7 on the second.
        const int n = o.sheet.perPage() + 3;
        aqPrJob job(o, numbered(n));
        const std::vector<Page> pages = readPages(write(job));
        // Must be fatal, since pages[page] is indexed below.
        ASSERT_EQ(pages.size(), 2u);
        SCOPED_TRACE(wxString(o.sheet.name).utf8_string());
        for (int i = 0; i < n; ++i)
        {
            int page = 0, slot = 0;
            aqLabelSlot(o.sheet, static_cast<size_t>(i), o.start, &page, &slot);
            // Page and slot count from 0 while `start` counts from 1: address 0 at start 5 gets
            // slot 4, and with 24 labels address 20 gets slot 0 of the second page.
            EXPECT_EQ(page * o.sheet.perPage() + slot, i + 4);
            const aqPrRect r = aqLabelRect(o.sheet, slot);
            const std::string k = std::to_string(i);
            for (const std::string& w : {std::string("Herr"), "V" + k, "N" + k, "Weg" + k, "P" + k, "Ort" + k})
            {
                // "Herr" stands on all labels and is accepted only inside this rectangle. The
                // other words are searched on the whole page, so a missing word and a misplaced
                // one give different messages.
                const Word* found = nullptr;
                for (const Word& x : pages[page].words)
                    if (x.text == w && (w != "Herr" || inside(x, r)))
                        found = &x;
                ASSERT_TRUE(found) << w << " not on page " << page + 1;
                EXPECT_TRUE(inside(*found, r)) << w << " outside label " << slot + 1;
            }
        }
        // The four labels before the start stay empty.
        for (int slot = 0; slot < 4; ++slot)
        {
            // Only the first page is looked at, because the start position shifts the first page
            // alone; the second is filled from slot 0.
            for (const Word& x : pages[0].words)
                EXPECT_FALSE(inside(x, aqLabelRect(o.sheet, slot))) << x.text << " in used label";
        }
    }
}

TEST_F(PrintTest, LongCompanyIsShortenedAndCounted)
{
    aqPrOptions o;
    o.sheet = sheet(3);   // 70 × 25.4 mm
    std::vector<aqAddress> v = numbered(2);
    // Only the second address is too long, so the expected count of 1 also shows that the first
    // one is not counted.
    v[1][COL_FIRMA] = "Internationale Gesellschaft zur Erforschung langer Firmennamen und "
                      "ihrer Wirkung auf Etiketten mbH";
    aqPrJob job(o, v);
    // Label blocks are not fitted when the job is made; fit() has to run before shortened() is
    // asked for the count.
    EXPECT_FALSE(job.fitted());
    EXPECT_TRUE(job.fit());
    EXPECT_EQ(job.shortened(), 1);
    const std::vector<Page> pages = readPages(write(job));
    ASSERT_EQ(pages.size(), 1u);
    const std::string text = pages[0].text();
    // The start of the name stays, the ellipsis marks the cut and the last words are gone. The
    // ellipsis is compared as UTF-8 bytes, the encoding in which pdftotext writes.
    EXPECT_NE(text.find("Internationale"), std::string::npos);
    EXPECT_NE(text.find("\xe2\x80\xa6"), std::string::npos) << text;   // "…"
    EXPECT_EQ(text.find("Etiketten"), std::string::npos) << text;
    // Two addresses take the first two labels, so a word outside both has run over an edge.
    for (const Word& w : pages[0].words)
        EXPECT_TRUE(inside(w, aqLabelRect(o.sheet, 0)) || inside(w, aqLabelRect(o.sheet, 1)))
            << w.text;
}

TEST_F(PrintTest, CountryLineUmlautsAndGreekComeOutAsText)
{
    aqPrOptions o;
    std::vector<aqAddress> v = {
        person(L"J\u00f6rg", L"Wei\u00df", L"Stra\u00dfe", "1", "50667", L"K\u00f6ln", "Deutschland"),
        person(L"\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2",
               L"\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2",
               L"Odos", "5", "10558", L"\u0391\u03b8\u03ae\u03bd\u03b1", L"Griechenland"),
        person("Anna", "Huber", "Ring", "3", "1010", "Wien", L"\u00d6sterreich"),
    };
    aqPrJob job(o, v);
    const wxString pdf = write(job);
    const std::vector<Page> pages = readPages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const Page& p = pages[0];
    // The names go in as wide strings and are looked for as UTF-8 bytes. A glyph drawn without a
    // mapping back to its character would look right on paper and still fail here.
    for (const char* w : {"J\xc3\xb6rg", "Wei\xc3\x9f", "K\xc3\xb6ln",
                          "\xce\x93\xce\xb9\xcf\x8e\xcf\x81\xce\xb3\xce\xbf\xcf\x82",
                          "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"})
        EXPECT_TRUE(p.find(w)) << w << " in " << p.text();
    // For an address in Germany the country line is left out altogether, so neither spelling may
    // turn up.
    EXPECT_FALSE(p.find("DEUTSCHLAND"));
    EXPECT_FALSE(p.find("Deutschland"));
    // The country in capitals on its own line, the last of the block.
    for (const auto& c : {std::make_pair("GRIECHENLAND", "10558"), std::make_pair("\xc3\x96STERREICH", "1010")})
    {
        const Word* country = p.find(c.first);
        const Word* plz = p.find(c.second);
        ASSERT_TRUE(country && plz) << c.first;
        // y grows downwards: the country's top edge has to lie below the bottom edge of the
        // postcode, with half a point of tolerance.
        EXPECT_GT(country->y0, plz->y1 - 0.5);
        // Words whose left edge is within 60 pt, about 21 mm, of the country's belong to the same
        // column of labels; none of them may start further down.
        for (const Word& w : p.words)
            EXPECT_FALSE(std::abs(w.x0 - country->x0) < 60 && w.y0 > country->y1)
                << w.text << " below the country";
    }
    // pdffonts answers yes or no for embedded, subset and Unicode map. At least one yes proves
    // that fonts are listed at all; the next line rules out a no in these columns.
    EXPECT_NE(run("pdffonts \"" + pdf + "\"").find(" yes "), std::string::npos);
    EXPECT_EQ(run("pdffonts \"" + pdf + "\"").find(" no  "), std::string::npos);
}

TEST_F(PrintTest, EnvelopesOnePerPageWithSenderLine)
{
    aqPrOptions o;
    o.kind = PR_ENVELOPES;
    o.envelope = 0;   // DL
    // "Absendorf" is the last word of the line and occurs in no address, so finding it in the
    // sender's box shows that the line's right end fits too.
    o.sender = "Kaldor GmbH, Postfach 1, 12345 Absendorf";
    aqPrJob job(o, numbered(3));
    const wxString pdf = write(job);
    EXPECT_EQ(info(pdf, "Pages"), "3");
    // DL is 220 × 110 mm: 220 / 25.4 × 72 = 623.622 and 110 / 25.4 × 72 = 311.811 points.
    EXPECT_EQ(info(pdf, "Page size").substr(0, 21), "623.622 x 311.811 pts");
    const std::vector<Page> pages = readPages(pdf);
    ASSERT_EQ(pages.size(), 3u);
    const aqPrRect box = stEnvelopes[0].addressBox();
    for (int i = 0; i < 3; ++i)
    {
        const Word* name = pages[i].find("N" + std::to_string(i));
        ASSERT_TRUE(name);
        EXPECT_TRUE(inside(*name, box));
        const Word* sender = pages[i].find("Absendorf");
        ASSERT_TRUE(sender);
        EXPECT_TRUE(inside(*sender, stEnvelopes[0].senderBox()));
    }
}

TEST_F(PrintTest, ListHasHeadersAndPageNumbersOnEveryPageAndKeepsRowsWhole)
{
    std::vector<aqAddress> v = numbered(150);
    // Rows 0, 7, 14 and so on get a cell of three lines, each line a unique word, so that a page
    // break inside a row can be seen.
    for (size_t i = 0; i < v.size(); i += 7)
        v[i][COL_SONST] = wxString::Format("Zeile%zua\nZeile%zub\nZeile%zuc", i, i, i);
    for (bool landscape : {false, true})
    {
        aqPrOptions o;
        o.kind = PR_LIST;
        o.columns = {COL_NAME, COL_ORT, COL_SONST};
        o.landscape = landscape;
        o.title = "adressen.csv";
        o.date = "16.12.2026";
        aqPrJob job(o, v);
        const wxString pdf = write(job);
        const std::vector<Page> pages = readPages(pdf);
        ASSERT_GE(pages.size(), 3u);
        ASSERT_EQ(static_cast<int>(pages.size()), job.pages());
        EXPECT_EQ(info(pdf, "Page size").substr(0, 19),
                  landscape ? "841.89 x 595.28 pts" : "595.28 x 841.89 pts");
        // Keeps the last page on which a word was seen. That is exact for the unique words of the
        // rows; header words repeat on each page and are not looked up here.
        std::map<std::string, size_t> pageOf;
        for (size_t n = 0; n < pages.size(); ++n)
        {
            const Page& p = pages[n];
            const std::string t = p.text();
            // find() compares whole words, so the header "Ort" is not satisfied by a cell such as
            // "Ort5".
            for (const char* h : {"Name", "Ort", "sonst", "adressen.csv", "16.12.2026"})
                EXPECT_TRUE(p.find(h)) << h << " missing on page " << n + 1;
            const std::string number = "Seite " + std::to_string(n + 1) + " von " +
                                       std::to_string(pages.size());
            EXPECT_NE(t.find(number), std::string::npos) << number;
            for (const Word& w : p.words)
                pageOf[w.text] = n;
        }
        for (size_t i = 0; i < v.size(); ++i)
        {
            const std::string k = std::to_string(i);
            // Checked with count() first, because operator[] would add a missing name with page 0
            // and hide that the row was not printed.
            ASSERT_TRUE(pageOf.count("N" + k)) << "row " << i;
            if (i % 7 != 0)
                continue;
            for (const char* s : {"a", "b", "c"})
                EXPECT_EQ(pageOf["Zeile" + k + s], pageOf["N" + k]) << "row " << i << " split";
        }
    }
}

// The preview and the printer draw through the printout on a device
// context; at 72 dpi every label's text must cover the same pixels as in
// the PDF.
TEST_F(PrintTest, PreviewDrawsWhatThePdfHolds)
{
    // PNG files load only with a handler registered; wxImage takes ownership of the one added. The
    // check avoids a second one when another test has already done it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    aqPrOptions o;
    o.sheet = sheet(3);
    o.start = 2;
    std::vector<aqAddress> v = numbered(6);
    v[2][COL_FIRMA] = "Eine Firma mit einem Namen, der auch bei sechs Punkt nicht passt";
    v[4][COL_LAND] = L"\u00d6sterreich";
    // Shared, because the printout draws from the same job that wrote the PDF.
    auto job = std::make_shared<aqPrJob>(o, v);
    const wxString pdf = write(*job);
    // At 72 dpi one pixel is one point, so label rectangles scaled to points can be used as pixel
    // areas. With -singlefile the result is named pdf.png, without a page number.
    run("pdftoppm -png -r 72 -singlefile -f 1 -l 1 \"" + pdf + "\" \"" + dir.file("pdf") + "\"");
    const wxImage fromPdf(dir.file("pdf.png"), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(fromPdf.IsOk());

    wxBitmap bmp(fromPdf.GetWidth(), fromPdf.GetHeight(), 24);
    {
        // The inner block ends the device context before the bitmap is converted, as the bitmap is
        // selected into it until then.
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        aqPrOut out(job);
        out.SetDC(&dc);
        // Printout pages count from 1; six addresses from position 2 need just one page.
        EXPECT_TRUE(out.HasPage(1));
        EXPECT_FALSE(out.HasPage(2));
        EXPECT_TRUE(out.OnPrintPage(1));
        out.SetDC(nullptr);
    }
    const wxImage preview = bmp.ConvertToImage();
    int labelsWithInk = 0;
    for (int slot = 0; slot < o.sheet.perPage(); ++slot)
    {
        const aqPrRect r = aqLabelRect(o.sheet, slot);
        const double k = aqPtPerMm;
        const wxRect area(static_cast<int>(r.x * k), static_cast<int>(r.y * k),
                          static_cast<int>(r.w * k), static_cast<int>(r.h * k));
        const wxRect a = ink(preview, area), b = ink(fromPdf, area);
        // A label must be inked in both pictures or blank in both; blank ones have no edges to
        // compare.
        EXPECT_EQ(a.IsEmpty(), b.IsEmpty()) << "label " << slot + 1;
        if (a.IsEmpty() || b.IsEmpty())
            continue;
        ++labelsWithInk;
        // Two different renderers rasterise the text, so each edge may differ by up to two pixels.
        EXPECT_LE(std::abs(a.x - b.x), 2) << "label " << slot + 1;
        EXPECT_LE(std::abs(a.y - b.y), 2) << "label " << slot + 1;
        EXPECT_LE(std::abs(a.GetRight() - b.GetRight()), 2) << "label " << slot + 1;
        EXPECT_LE(std::abs(a.GetBottom() - b.GetBottom()), 2) << "label " << slot + 1;
    }
    // Without this count, two blank pictures would pass, since the loop skips every label that has
    // no ink.
    EXPECT_EQ(labelsWithInk, 6);
}

TEST_F(PrintTest, CancelledPdfLeavesThePreviousFile)
{
    aqPrOptions o;
    aqPrJob job(o, numbered(100));
    const wxString path = writeFile("alt.pdf", "alt");
    int calls = 0;
    // The callback goes on while fewer than two are reported done. The first call lets the job
    // continue and the second stops it, hence exactly two calls.
    EXPECT_EQ(job.writePdf(path, [&](int done, int) { ++calls; return done < 2; }),
              aqPrJob::PDF_CANCELLED);
    EXPECT_EQ(calls, 2);
    // The old content must survive byte for byte, and no temporary file may stay beside it.
    EXPECT_EQ(readBytes(path), "alt");
    EXPECT_FALSE(wxFileName::FileExists(dir.file(".alt.pdf.rz-tmp")));
    // The folder "nicht" does not exist, so this tells a failed write from a cancelled one.
    EXPECT_EQ(job.writePdf(dir.file("nicht/da.pdf")), aqPrJob::PDF_FAILED);
}

// Long telephone numbers, e-mail addresses and firms wrap within their
// cells: read column by column from the PDF, each page holds every
// character of every cell of its rows, in order, and each row stands whole
// on one page.
TEST_F(PrintTest, ListCellsWrapAndKeepEveryCharacterOnTheRowsPage)
{
    std::vector<aqAddress> v;
    for (int i = 0; i < 70; ++i)
    {
        const std::string k = std::to_string(i);
        aqAddress a = person("V" + k, "N" + k, L"Kaiser-Friedrich-Stra\u00dfe", "112-114", "40213",
                             L"D\u00fcsseldorf");
        // The "&" arrives as "&amp;" in the -bbox output and matches only after unescape(). The
        // number at the end makes each cell distinct, so swapped rows are noticed.
        a[COL_FIRMA] = L"B\u00e4ckerei Schmidt & S\u00f6hne GmbH & Co. KG " + k;
        a[COL_TELEFON] = "0211 5491234-" + k;
        a[COL_EMAIL] = "info" + k + "@baeckerei-schmidt-und-soehne.de";
        if (i % 5 == 0)
            a[COL_TELEFON] = "+49 (0)211 54912345678901-" + k;   // no blank near the column's width
        if (i % 7 == 0)
            a[COL_EMAIL] = "bestellungen.filiale-" + k + "@baeckereischmidtundsoehneduesseldorf.example.com";
        v.push_back(a);
    }
    for (bool landscape : {false, true})
    {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        aqPrOptions o;
        o.kind = PR_LIST;
        o.columns = {COL_FIRMA, COL_VORNAME, COL_NAME, COL_STRASSE, COL_NR,
                     COL_PLZ,   COL_ORT,     COL_TELEFON, COL_EMAIL};
        o.landscape = landscape;
        o.title = "adressen.csv";
        o.date = "16.12.2026";
        aqPrJob job(o, v);
        // With a shortened cell the comparison of characters below could not come out even.
        EXPECT_EQ(job.shortened(), 0);
        const std::vector<Page> pages = readPages(write(job));
        ASSERT_GE(pages.size(), 2u);
        // The same layout call with the same columns yields the cell positions in millimetres,
        // against which the words of the PDF are sorted into columns.
        const aqListLayout l = aqLayoutList(o.columns, landscape, {});
        // Wrapping turns blanks into line ends and the words are joined without any, so both sides
        // are compared blank-free: "+49 (0)211 54912345678901-5" is expected as
        // "+49(0)21154912345678901-5".
        auto noBlanks = [](const std::string& s) {
            std::string out;
            for (char c : s)
                if (c != ' ' && c != '\n' && c != '\t')
                    out += c;
            return out;
        };
        size_t rowsSeen = 0;
        for (size_t p = 0; p < pages.size(); ++p)
        {
            // The rows on this page, by their unique names, top to bottom.
            std::vector<std::pair<double, size_t>> rows;
            std::vector<std::vector<const Word*>> inColumn(o.columns.size());
            for (const Word& w : pages[p].words)
            {
                if (w.y0 < l.bodyTop * aqPtPerMm - 1)
                    continue;   // page and column headers
                size_t c = 0;
                // A word belongs to the last column whose left edge it reaches, with half a point
                // of tolerance; the next check then makes sure that it also ends within that
                // column.
                while (c + 1 < o.columns.size() && w.x0 >= l.x[c + 1] * aqPtPerMm - 0.5)
                    ++c;
                EXPECT_LE(w.x1, (l.x[c] + l.widths[c]) * aqPtPerMm + 0.5) << w.text << " beyond its cell";
                inColumn[c].push_back(&w);
                // "N12" in the name column stands for row 12. Paired with its height on the page,
                // sorting gives the rows from top to bottom.
                if (o.columns[c] == COL_NAME && w.text.size() > 1 && w.text[0] == 'N')
                    rows.emplace_back(w.y0, std::stoul(w.text.substr(1)));
            }
            std::sort(rows.begin(), rows.end());
            ASSERT_FALSE(rows.empty()) << "page " << p + 1;
            for (size_t c = 0; c < o.columns.size(); ++c)
            {
                // Tops that differ by at most one point count as the same line and are ordered
                // from left to right; otherwise the higher word comes first.
                std::sort(inColumn[c].begin(), inColumn[c].end(), [](const Word* a, const Word* b) {
                    return std::abs(a->y0 - b->y0) > 1 ? a->y0 < b->y0 : a->x0 < b->x0;
                });
                std::string printed, expected;
                for (const Word* w : inColumn[c])
                    printed += w->text;
                // Only rows whose name is on this page are expected, so a row continued on the
                // next page would fail on both: characters missing here and extra ones there.
                for (const auto& r : rows)
                    expected += noBlanks(v[r.second][o.columns[c]].utf8_string());
                EXPECT_EQ(printed, expected) << "column " << aqColumnName(o.columns[c]).utf8_string()
                                             << " on page " << p + 1;
            }
            rowsSeen += rows.size();
        }
        // The sum over all pages must be the number of addresses, which catches a row left out or
        // printed twice.
        EXPECT_EQ(rowsSeen, v.size());
    }
}

// A cell that even wrapped cannot hold its text is cut with "…" and
// counted, as a label that does not fit.
TEST_F(PrintTest, ListCellThatCannotHoldItsTextIsCutAndCounted)
{
    std::vector<aqAddress> v = numbered(3);
    v[1][COL_EMAIL] = "a" + std::string(400, 'x') + "@example.com";
    aqPrOptions o;
    o.kind = PR_LIST;
    o.columns = {COL_NAME, COL_EMAIL, COL_TELEFON};
    aqPrJob job(o, v);
    // Unlike labels, a list is already fitted once the job exists, without a call to fit().
    EXPECT_TRUE(job.fitted());
    EXPECT_EQ(job.shortened(), 1);
    const std::vector<Page> pages = readPages(write(job));
    ASSERT_EQ(pages.size(), 1u);
    const std::string t = pages[0].text();
    // The mark follows directly on the last "x" kept, and the end of the address is lost. The
    // other rows must still be there.
    EXPECT_NE(t.find("x\xe2\x80\xa6"), std::string::npos) << t;   // "…"
    EXPECT_EQ(t.find("example.com"), std::string::npos) << t;
    for (const char* w : {"N0", "N1", "N2"})
        EXPECT_TRUE(pages[0].find(w)) << w;
}
