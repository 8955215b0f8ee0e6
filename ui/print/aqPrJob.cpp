/*
 * Lays out one print job and draws its pages, for labels, envelopes, the address list or letters.
 * The constructor prepares what each kind needs and wraps the list in full; address blocks and
 * letters wait for fit(), which drawPage() and writePdf() call if it is still to come. Text is
 * measured in millimetres on a throwaway PDF context with the scale and metrics used for drawing.
 * Const methods change the stored results and caches, so one job must not be used from two threads
 * at once.
 */
#include "ui/print/aqPrJob.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <cairo-pdf.h>
#include <cairo.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/graphics.h>
#include <wx/settings.h>

namespace
{
// Throws the measuring PDF's bytes away. Anything but success would put the surface, and with it
// the context measured on, into an error state.
cairo_status_t discard(void*, const unsigned char*, unsigned int)
{
    return CAIRO_STATUS_SUCCESS;
}

// Metrics as on paper: no hinting, which would round widths to whole
// units of the context and make a screen preview lay out differently.
void plainMetrics(cairo_t* cr)
{
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

// One number for a font's size and weight, in steps of a tenth of a point: 8 pt gives 160, 8 pt
// bold 161, 8.1 pt 162. Sizes that round to the same tenth share a font.
int sizeKey(double pt, bool bold)
{
    return static_cast<int>(std::lround(pt * 10.0)) * 2 + (bold ? 1 : 0);
}

// Within a cell the estimate from single characters may miss kerning and
// shaping; below this share of the width it is taken as it is.
constexpr double kSureShare = 0.9;
// Room between a label's edge and its text.
constexpr double kLabelPadX = 5.0;
constexpr double kLabelPadY = 2.5;
constexpr double kLabelPt = 11.0;
constexpr double kEnvelopePt = 12.0;
constexpr double kSenderPt = 8.0;
// Kept free at the right of a cell; wrapping and drawing must both take it off.
constexpr double kCellPad = 1.5;
// Drawing units per millimetre. The toolkit's text layout rounds glyph
// positions to whole units, so a unit must be far below what shows.
constexpr double kU = 100.0;

void drawText(wxGraphicsContext& gc, const wxString& text, double x, double y)
{
    gc.DrawText(text, x * kU, y * kU);
}
} // namespace

// The context text is measured on (a PDF that is thrown away, in
// millimetres), the fonts by size, and the widths of single characters of
// the list's font.
struct aqPrJob::Fonts
{
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    wxGraphicsContext* gc = nullptr;
    std::map<int, wxGraphicsFont> byKey;
    std::unordered_map<wxUniChar::value_type, double> advance;
    std::unordered_map<std::wstring, double> words;
    double advancePt = 0;

    // Taken down in the reverse order of creation, as the toolkit's context draws on the cairo
    // context and that on the surface.
    ~Fonts()
    {
        delete gc;
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
    }
};

// Out-of-range options are put right in the copy `opt`, on which the drawing code relies. Labels
// and envelopes need no fitting for their page count, but the list has to be wrapped here, because
// its row heights decide the pages.
aqPrJob::aqPrJob(const aqPrOptions& options, const std::vector<aqAddress>& addresses)
    : opt(options), count_(addresses.size()), fonts(new Fonts)
{
    face = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
    if (face.empty())
        face = "Sans";
    fonts->surface = cairo_pdf_surface_create_for_stream(discard, nullptr, 595.28, 841.89);
    fonts->cr = cairo_create(fonts->surface);
    plainMetrics(fonts->cr);
    // One unit is a hundredth of a millimetre here, as in drawPage(). The two scales must stay
    // equal, or text would be measured at one size and drawn at another.
    cairo_scale(fonts->cr, aqPtPerMm / kU, aqPtPerMm / kU);
    fonts->gc = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(fonts->cr);

    const aqMeasure m = [this](const wxString& t, double pt) { return measure(t, pt); };
    if (opt.kind == PR_LABELS)
    {
        if (!opt.sheet.valid())
            opt.sheet = stLabSheets[0];
        // With 24 labels on a sheet, 0 becomes 1 and 30 becomes 24.
        opt.start = std::max(1, std::min(opt.start, opt.sheet.perPage()));
        postal.reserve(addresses.size());
        for (const aqAddress& a : addresses)
            postal.push_back(aqPostalLines(a));
        pageCount = aqLabelPages(opt.sheet, addresses.size(), opt.start);
    }
    else if (opt.kind == PR_ENVELOPES)
    {
        int envelopes = 0;
        while (stEnvelopes[envelopes].name)
            ++envelopes;
        if (opt.envelope < 0 || opt.envelope >= envelopes)
            opt.envelope = 0;
        const aqEnvelope& env = stEnvelopes[opt.envelope];
        postal.reserve(addresses.size());
        for (const aqAddress& a : addresses)
            postal.push_back(aqPostalLines(a));
        // drawEnvelope() draws a single sender line, so line breaks become blanks and what is too
        // wide is cut here; a blank sender leaves the lines empty.
        wxString s = opt.sender;
        s.Replace("\n", " ");
        s.Trim().Trim(false);
        if (!s.empty())
        {
            sender.pt = kSenderPt;
            sender.lines.push_back(measure(s, kSenderPt) > env.senderBox().w
                                       ? aqCutText(s, env.senderBox().w, kSenderPt, m)
                                       : s);
        }
        pageCount = static_cast<int>(addresses.size());
    }
    else if (opt.kind == PR_LETTERS)
        letters = addresses;
    else
    {
        if (opt.columns.empty())
            opt.columns.push_back(COL_NAME);
        // The columns' widths first, then each cell wrapped into its
        // column, which tells the rows' heights and so the pages.
        list = aqLayoutList(opt.columns, opt.landscape, {});
        std::vector<int> lines;
        lines.reserve(addresses.size());
        cells.reserve(addresses.size());
        int shortened = 0;
        for (const aqAddress& a : addresses)
        {
            std::vector<wxString> row;
            int n = 1;
            bool cut = false;
            for (size_t c = 0; c < opt.columns.size(); ++c)
            {
                int cellLines = 1;
                row.push_back(wrapCell(a[opt.columns[c]], list.widths[c] - kCellPad, &cellLines, &cut));
                n = std::max(n, cellLines);
            }
            // An address counts once, however many of its cells are shortened.
            shortened += cut ? 1 : 0;
            cells.push_back(std::move(row));
            lines.push_back(n);
        }
        shortenedCount_ = shortened;
        list = aqLayoutList(opt.columns, opt.landscape, lines);
        pageCount = list.pages();
    }
}

aqPrJob::~aqPrJob() = default;

// Letters are recognised by one more start than there are letters, since fit() adds the end.
// Labels and envelopes without addresses count as fitted from the beginning, and the list is
// finished by the constructor.
bool aqPrJob::fitted() const
{
    if (opt.kind == PR_LETTERS)
        return letterStart.size() == letters.size() + 1;
    return opt.kind == PR_LIST || blocks.size() == postal.size();
}

int aqPrJob::pages() const
{
    if (opt.kind == PR_LETTERS)
        fit();
    return pageCount;
}

// Lays the letter out anew on each call and gives an empty layout for an index past the end. Bold
// text skips the word cache, whose keys carry no weight.
aqLetterLayout aqPrJob::letter(size_t index) const
{
    if (index >= letters.size())
        return aqLetterLayout();
    const aqMeasure m = [this](const wxString& t, double pt) { return measureWord(t, pt); };
    const aqMeasure bold = [this](const wxString& t, double pt) { return measure(t, pt, true); };
    return aqLayLetter(opt.letter, letters[index], m, bold);
}

double aqPrJob::measureWord(const wxString& text, double pt) const
{
    // The same words come back in every letter; their widths are kept
    // (words only: a line's width is the sum of its words and blanks).
    if (text.length() > 40 || text.find(' ') != wxString::npos)
        return measure(text, pt);
    std::wstring key = text.ToStdWstring();
    // The size goes into the key as one more character, so the same word at 8 and 11 pt has two
    // entries.
    key += static_cast<wchar_t>(sizeKey(pt, false) + 1);
    auto it = fonts->words.find(key);
    if (it != fonts->words.end())
        return it->second;
    // Bounds the memory; dropping all widths just means measuring them again.
    if (fonts->words.size() > 100000)
        fonts->words.clear();
    const double w = measure(text, pt);
    fonts->words.emplace(std::move(key), w);
    return w;
}

// Works in local variables and stores the result when all is done, so a cancelled run leaves the
// job unfitted and the next call starts from the beginning.
bool aqPrJob::fit(const std::function<bool(size_t, size_t)>& progress) const
{
    if (fitted())
        return true;
    if (opt.kind == PR_LETTERS)
    {
        std::vector<size_t> starts;
        starts.reserve(letters.size() + 1);
        size_t page = 0;
        int shortened = 0, unknown = 0;
        for (size_t i = 0; i < letters.size(); ++i)
        {
            const aqLetterLayout l = letter(i);
            // Starts are counted from page 0. Three letters of 1, 2 and 1 pages, double-sided,
            // start at 0, 2 and 4 and end at 5: the first is followed by an empty back, the last
            // is not.
            starts.push_back(page);
            page += l.pages.size();
            // Double-sided, the next letter starts on a front page.
            if (opt.letter.duplex && l.pages.size() % 2 == 1 && i + 1 < letters.size())
                ++page;
            shortened += l.shortened ? 1 : 0;
            unknown += l.known ? 0 : 1;
            if (progress && (i + 1) % 250 == 0 && !progress(i + 1, letters.size()))
                return false;
        }
        starts.push_back(page);
        letterStart = std::move(starts);
        shortenedCount_ = shortened;
        unknownCount_ = unknown;
        pageCount = static_cast<int>(page);
        return true;
    }
    const aqMeasure m = [this](const wxString& t, double pt) { return measure(t, pt); };
    aqPrRect box;
    double startPt = kEnvelopePt;
    if (opt.kind == PR_LABELS)
    {
        // At most a tenth of the label on each side: a width of 70 keeps 5 mm, one of 40 gets 4.
        // drawLabels() must use the same formula, or blocks would land in a box they were not
        // fitted to.
        const double padX = std::min(kLabelPadX, opt.sheet.width * 0.1);
        const double padY = std::min(kLabelPadY, opt.sheet.height * 0.1);
        box = {0, 0, opt.sheet.width - 2 * padX, opt.sheet.height - 2 * padY};
        startPt = kLabelPt;
    }
    else
        box = stEnvelopes[opt.envelope].addressBox();
    std::vector<aqFitted> done;
    done.reserve(postal.size());
    int shortened = 0;
    for (const std::vector<wxString>& lines : postal)
    {
        done.push_back(aqFitBlock(lines, box.w, box.h, startPt, m));
        shortened += done.back().shortened ? 1 : 0;
        if (progress && done.size() % 250 == 0 && !progress(done.size(), postal.size()))
            return false;
    }
    blocks = std::move(done);
    shortenedCount_ = shortened;
    return true;
}

// In points, as cairo takes them. The list alone can be landscape; labels and letters are on
// upright A4.
double aqPrJob::pageWidthPt() const
{
    if (opt.kind == PR_ENVELOPES)
        return stEnvelopes[opt.envelope].width * aqPtPerMm;
    if (opt.kind == PR_LIST && opt.landscape)
        return 841.89;
    return 595.28;
}

double aqPrJob::pageHeightPt() const
{
    if (opt.kind == PR_ENVELOPES)
        return stEnvelopes[opt.envelope].height * aqPtPerMm;
    if (opt.kind == PR_LIST && opt.landscape)
        return 595.28;
    return 841.89;
}

// The font size is given in drawing units; the context's scale brings it back to `pt` on paper.
// Fonts are made once per size and weight and serve both measuring and drawing.
void aqPrJob::setFont(wxGraphicsContext& gc, double pt, bool bold) const
{
    const int key = sizeKey(pt, bold);
    auto it = fonts->byKey.find(key);
    if (it == fonts->byKey.end())
        it = fonts->byKey
                 .emplace(key, wxGraphicsRenderer::GetCairoRenderer()->CreateFont(
                                   pt / aqPtPerMm * kU, face, bold ? wxFONTFLAG_BOLD : wxFONTFLAG_DEFAULT,
                                   *wxBLACK))
                 .first;
    gc.SetFont(it->second);
}

double aqPrJob::measure(const wxString& text, double pt, bool bold) const
{
    setFont(*fonts->gc, pt, bold);
    double w = 0, h = 0;
    fonts->gc->GetTextExtent(text, &w, &h);
    return w / kU;
}

// False means not known, not too wide; the callers then measure. For a width of 40 mm the sum may
// reach 36. The characters' bold widths are summed, so one cache serves regular and bold text.
bool aqPrJob::surelyFits(const wxString& text, double width, double pt) const
{
    // Most cells are far narrower than their column: a sum of cached
    // character widths says so without laying the text out.
    if (fonts->advancePt != pt)
    {
        fonts->advance.clear();
        fonts->advancePt = pt;
    }
    double estimate = 0;
    for (wxUniChar c : text)
    {
        auto it = fonts->advance.find(c.GetValue());
        if (it == fonts->advance.end())
            it = fonts->advance.emplace(c.GetValue(), measure(wxString(c), pt, true)).first;
        estimate += it->second;
        if (estimate > width * kSureShare)
            return false;
    }
    return true;
}

// Returns the lines joined with line feeds, which drawList() takes apart with aqCellLines(). `cut`
// is left as it was when the text is empty or surely fits.
wxString aqPrJob::wrapCell(const wxString& text, double width, int* lines, bool* cut) const
{
    *lines = 1;
    if (text.empty())
        return text;
    if (text.find_first_of("\r\n") == wxString::npos && surelyFits(text, width, aqListPt))
        return text;
    const aqMeasure m = [this](const wxString& t, double p) { return measure(t, p); };
    const std::vector<wxString> wrapped = aqWrapCell(text, width, aqListPt, m, cut);
    *lines = static_cast<int>(wrapped.size());
    wxString joined;
    for (size_t i = 0; i < wrapped.size(); ++i)
        joined += (i ? "\n" : "") + wrapped[i];
    return joined;
}

void aqPrJob::drawCut(wxGraphicsContext& gc, const wxString& text, double x, double y, double width,
                      double pt, bool bold) const
{
    if (text.empty())
        return;
    wxString shown = text;
    if (!surelyFits(text, width, pt) && measure(text, pt, bold) > width)
    {
        const aqMeasure m = [this, bold](const wxString& t, double p) { return measure(t, p, bold); };
        shown = aqCutText(text, width, pt, m);
    }
    setFont(gc, pt, bold);
    drawText(gc, shown, x, y);
}

// Centres the block between top and bottom and keeps it at the left edge: four lines of 5 mm in a
// box of 32 start 6 mm below its top.
void aqPrJob::drawBlock(wxGraphicsContext& gc, const aqFitted& block, const aqPrRect& box) const
{
    if (block.lines.empty())
        return;
    setFont(gc, block.pt, false);
    const double lh = aqLineHeight(block.pt);
    double y = box.y + (box.h - lh * block.lines.size()) / 2;
    for (const wxString& l : block.lines)
    {
        drawText(gc, l, box.x, y);
        y += lh;
    }
}

void aqPrJob::drawLabels(wxGraphicsContext& gc, int page) const
{
    const int per = opt.sheet.perPage();
    // Index of the address on the page's first slot. With 24 labels and a start at 5, page 1 gives
    // -4, so slots 0 to 3 stay empty and slot 4 takes address 0; page 2 begins with address 20.
    const long first = static_cast<long>(page - 1) * per - (opt.start - 1);
    const double padX = std::min(kLabelPadX, opt.sheet.width * 0.1);
    const double padY = std::min(kLabelPadY, opt.sheet.height * 0.1);
    for (int slot = 0; slot < per; ++slot)
    {
        const long i = first + slot;
        if (i < 0)
            continue;
        if (static_cast<size_t>(i) >= blocks.size())
            break;
        aqPrRect r = aqLabelRect(opt.sheet, slot);
        r.x += padX;
        r.y += padY;
        r.w -= 2 * padX;
        r.h -= 2 * padY;
        drawBlock(gc, blocks[static_cast<size_t>(i)], r);
    }
}

void aqPrJob::drawEnvelope(wxGraphicsContext& gc, int page) const
{
    const aqEnvelope& env = stEnvelopes[opt.envelope];
    if (!sender.lines.empty())
    {
        setFont(gc, sender.pt, false);
        drawText(gc, sender.lines[0], env.senderBox().x, env.senderBox().y);
    }
    drawBlock(gc, blocks[static_cast<size_t>(page - 1)], env.addressBox());
}

void aqPrJob::drawList(wxGraphicsContext& gc, int page) const
{
    const double lh = aqLineHeight(aqListPt);
    const double left = aqListMargin;
    const double right = list.pageW - aqListMargin;
    const double headPt = 8.0;

    // Page header: file name, date, page number.
    const wxString number = wxString::Format("Seite %d von %d", page, pageCount);
    const double numberW = measure(number, headPt);
    const double dateW = measure(opt.date, headPt);
    // The title gets the left third less 2 mm, so that a long one is cut before it reaches the
    // date in the middle.
    const double third = (right - left) / 3;
    drawCut(gc, opt.title, left, list.headerY, third - 2, headPt, false);
    setFont(gc, headPt, false);
    drawText(gc, opt.date, left + (right - left - dateW) / 2, list.headerY);
    drawText(gc, number, right - numberW, list.headerY);

    for (size_t c = 0; c < list.columns.size(); ++c)
        drawCut(gc, aqColumnName(list.columns[c]), list.x[c], list.columnsY,
                list.widths[c] - kCellPad, aqListPt, true);
    wxGraphicsPath rule = gc.CreatePath();
    const double ruleY = list.bodyTop - 0.75;
    rule.MoveToPoint(left * kU, ruleY * kU);
    rule.AddLineToPoint(right * kU, ruleY * kU);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(*wxBLACK).Width(0.2 * kU)));
    gc.StrokePath(rule);

    double y = list.bodyTop;
    const size_t from = list.pageStart[static_cast<size_t>(page - 1)];
    // The start of the next page ends this one, so pageStart needs one entry more than there are
    // pages.
    const size_t to = list.pageStart[static_cast<size_t>(page)];
    for (size_t r = from; r < to; ++r)
    {
        int rowLines = 1;
        for (size_t c = 0; c < list.columns.size(); ++c)
        {
            const std::vector<wxString> lines = aqCellLines(cells[r][c]);
            rowLines = std::max(rowLines, static_cast<int>(lines.size()));
            for (size_t l = 0; l < lines.size(); ++l)
                drawCut(gc, lines[l], list.x[c], y + l * lh, list.widths[c] - kCellPad, aqListPt, false);
        }
        // The tallest cell sets the step: cells of 1, 3 and 2 lines move the next row down by
        // three.
        y += rowLines * lh;
    }
}

void aqPrJob::drawLetter(wxGraphicsContext& gc, int page) const
{
    const size_t p = static_cast<size_t>(page - 1);
    // Finds the last letter that starts at or before the page. With starts 0, 2, 4 and the end 5,
    // page index 1 belongs to letter 0 and index 2 to letter 1.
    const size_t k = static_cast<size_t>(std::upper_bound(letterStart.begin(), letterStart.end(), p) -
                                         letterStart.begin()) - 1;
    if (k >= letters.size())
        return;
    if (!cached || cachedIndex != k)
    {
        cached.reset(new aqLetterLayout(letter(k)));
        cachedIndex = k;
    }
    const size_t local = p - letterStart[k];
    if (local >= cached->pages.size())
        return;   // the back of a letter's last sheet
    if (local == 0)
    {
        // Fold marks and the punch mark at the left edge.
        const aqLtGeometry g = aqLetterGeometry(opt.letter.form);
        wxGraphicsPath marks = gc.CreatePath();
        for (double y : {g.folds[0], g.folds[1]})
        {
            marks.MoveToPoint(4.0 * kU, y * kU);
            marks.AddLineToPoint(9.0 * kU, y * kU);
        }
        marks.MoveToPoint(4.0 * kU, g.punch * kU);
        marks.AddLineToPoint(12.0 * kU, g.punch * kU);
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(*wxBLACK).Width(0.25 * kU)));
        gc.StrokePath(marks);
    }
    for (const aqLtLine& l : cached->pages[local].lines)
    {
        setFont(gc, l.pt, l.bold);
        drawText(gc, l.text, l.x, l.y);
    }
}

void aqPrJob::drawPage(wxGraphicsContext& gc, int page) const
{
    fit();
    if (page < 1 || page > pageCount)
        return;
    // The target gets the metrics the text was measured with, or lines found to fit could come out
    // wider. This applies to cairo contexts alone.
    cairo_t* cr = static_cast<cairo_t*>(gc.GetNativeContext());
    if (cr && gc.GetRenderer() == wxGraphicsRenderer::GetCairoRenderer())
        plainMetrics(cr);
    gc.PushState();
    gc.Scale(aqPtPerMm / kU, aqPtPerMm / kU);
    if (opt.kind == PR_LABELS)
        drawLabels(gc, page);
    else if (opt.kind == PR_ENVELOPES)
        drawEnvelope(gc, page);
    else if (opt.kind == PR_LETTERS)
        drawLetter(gc, page);
    else
        drawList(gc, page);
    gc.PopState();
}

// Writes beside the target and renames at the end, so a run cancelled or failing while it writes
// leaves a file already at `path` as it was. For "Liste.pdf" the temporary file is
// ".Liste.pdf.rz-tmp".
aqPrJob::Result aqPrJob::writePdf(const wxString& path,
                                  const std::function<bool(int, int)>& progress) const
{
    fit();
    wxFileName fn(path);
    const wxString tmp = wxFileName(fn.GetPath(), "." + fn.GetFullName() + ".rz-tmp").GetFullPath();
    cairo_surface_t* surface =
        cairo_pdf_surface_create(tmp.utf8_str(), pageWidthPt(), pageHeightPt());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(surface);
        wxRemoveFile(tmp);
        return PDF_FAILED;
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Rurezada");
    cairo_t* cr = cairo_create(surface);
    bool cancelled = false;
    wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetCairoRenderer();
    for (int p = 1; p <= pageCount; ++p)
    {
        {
            // The inner block ends the toolkit's context before the page is closed and before the
            // next page makes its own on the same `cr`.
            std::unique_ptr<wxGraphicsContext> gc(renderer->CreateContextFromNativeContext(cr));
            drawPage(*gc, p);
        }
        cairo_show_page(cr);
        if (progress && !progress(p, pageCount))
        {
            cancelled = true;
            break;
        }
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Errors may show up as late as the finish, so the status is read after it and before the
    // surface is destroyed.
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (cancelled || !ok || !wxRenameFile(tmp, path, true))
    {
        wxRemoveFile(tmp);
        return cancelled ? PDF_CANCELLED : PDF_FAILED;
    }
    return PDF_OK;
}
