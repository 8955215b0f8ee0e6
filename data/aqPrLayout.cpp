/*
 * Computes where addresses land on paper: label slots, envelope boxes, an address block fitted to
 * its box, and the columns and pages of a list. Nothing is drawn here; functions return positions,
 * sizes and lines, measuring text through the caller's function. For a block, aqPostalLines builds
 * the lines and aqFitBlock picks their size, with aqCutText as its last resort. For a list,
 * aqWrapCell needs column widths and aqLayoutList needs line counts per row; the widths it returns
 * do not depend on those counts, so they can be had first from a call without rows.
 */
#include "data/aqPrLayout.h"

#include <algorithm>
#include <cmath>

// Each with the order number of the Avery Zweckform sheet of that size and
// layout, so that the sheet in the drawer is found by the number on its box.
// The order is kept: the settings remember a sheet by its place here.
const aqLabelSheet stLabSheets[] = {
    {L"3 \u00d7 8 Etiketten, 70 \u00d7 36 mm (Avery Zweckform 3475)", 3, 8, 70.0, 36.0, 0.0, 4.5, 0.0, 0.0},
    {L"3 \u00d7 7 Etiketten, 70 \u00d7 42,3 mm (Avery Zweckform 3652)", 3, 7, 70.0, 42.3, 0.0, 0.45, 0.0, 0.0},
    {L"2 \u00d7 8 Etiketten, 105 \u00d7 37 mm (Avery Zweckform 3484)", 2, 8, 105.0, 37.0, 0.0, 0.5, 0.0, 0.0},
    {L"3 \u00d7 11 Etiketten, 70 \u00d7 25,4 mm (Avery Zweckform 3421)", 3, 11, 70.0, 25.4, 0.0, 8.8, 0.0, 0.0},
    {L"2 \u00d7 7 Etiketten, 99,1 \u00d7 38,1 mm (Avery Zweckform L7163)", 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0.0},
    {L"3 \u00d7 8 Etiketten, 70 \u00d7 37 mm (Avery Zweckform 3474)", 3, 8, 70.0, 37.0, 0.0, 0.5, 0.0, 0.0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

const aqEnvelope stEnvelopes[] = {
    {L"DL (220 \u00d7 110 mm)", 220.0, 110.0},
    {L"C6 (162 \u00d7 114 mm)", 162.0, 114.0},
    {L"C5 (229 \u00d7 162 mm)", 229.0, 162.0},
    {nullptr, 0, 0},
};

namespace
{
// Rounding slack: a sheet that fills the paper exactly is still on it.
constexpr double kEps = 0.01;


// A line whose parts are all blank is dropped, so a missing company or department leaves no gap in
// the address block.
void addJoined(std::vector<wxString>& lines, std::initializer_list<wxString> parts)
{
    const wxString line = aqJoinedLine(parts);
    if (!line.empty())
        lines.push_back(line);
}
} // namespace

bool aqLabelSheet::valid() const
{
    if (cols < 1 || rows < 1 || width <= 0 || height <= 0 || left < 0 || top < 0 || gapX < 0 ||
        gapY < 0)
        return false;
    // n labels have only n - 1 gaps between them. Three columns of 70 mm make exactly 210 mm,
    // which rounding must not push off the paper.
    return left + cols * width + (cols - 1) * gapX <= aqA4Width + kEps &&
           top + rows * height + (rows - 1) * gapY <= aqA4Height + kEps;
}

aqPrRect aqLabelRect(const aqLabelSheet& sheet, int slot)
{
    // Slots run across, then down: with 3 columns, slot 4 is column 1, row 1. The sheet must have
    // columns, so the list's end entry must not get here.
    const int col = slot % sheet.cols;
    const int row = slot / sheet.cols;
    return {sheet.left + col * (sheet.width + sheet.gapX), sheet.top + row * (sheet.height + sheet.gapY),
            sheet.width, sheet.height};
}

int aqLabelPages(const aqLabelSheet& sheet, size_t count, int start)
{
    if (count == 0)
        return 0;
    const size_t per = static_cast<size_t>(sheet.perPage());
    // Labels skipped before `start` count as used, and the division rounds up. With 24 per sheet,
    // start 20 and 10 labels: (19 + 10 + 23) / 24 = 2 pages. `start` must be at least 1, as a
    // negative offset would wrap to a huge unsigned number.
    return static_cast<int>((static_cast<size_t>(start - 1) + count + per - 1) / per);
}

void aqLabelSlot(const aqLabelSheet& sheet, size_t index, int start, int* page, int* slot)
{
    const size_t per = static_cast<size_t>(sheet.perPage());
    // Uses the same offset as aqLabelPages, so both agree on the last page. With 24 per sheet and
    // start 20, index 5 gives 24: page 1, slot 0, both counted from 0.
    const size_t global = static_cast<size_t>(start - 1) + index;
    *page = static_cast<int>(global / per);
    *slot = static_cast<int>(global % per);
}

aqPrRect aqEnvelope::addressBox() const
{
    // The box starts at 45 % of the width and 40 % of the height and ends 15 mm from the right and
    // lower edges. DL gives x 99, y 44 and a box of 106 × 51 mm.
    const double x = width * 0.45;
    const double y = height * 0.40;
    return {x, y, width - x - 15.0, height - y - 15.0};
}

aqPrRect aqEnvelope::senderBox() const
{
    // Ends 5 mm left of and 5 mm above the corner of addressBox, so the two never touch. The
    // fractions must stay the same in both methods.
    return {15.0, 10.0, width * 0.45 - 20.0, height * 0.40 - 15.0};
}

bool aqIsGermany(const wxString& country)
{
    const wxString c = aqOneLine(country).Lower();
    return c.empty() || c == "deutschland" || c == "germany" || c == "de" || c == "d";
}

std::vector<wxString> aqPostalLines(const aqAddress& a)
{
    // The order matters beyond the print: aqFitBlock drops lines from the top when room is short,
    // so the least needed ones come first.
    std::vector<wxString> lines;
    addJoined(lines, {a[COL_FIRMA]});
    addJoined(lines, {a[COL_ABTEILUNG]});
    addJoined(lines, {a[COL_ANREDE], a[COL_VORNAME], a[COL_NAME]});
    addJoined(lines, {a[COL_STRASSE], a[COL_NR]});
    addJoined(lines, {a[COL_PLZ], a[COL_ORT]});
    // An empty country counts as Germany, so no empty line can be added here.
    if (!aqIsGermany(a[COL_LAND]))
        lines.push_back(aqOneLine(a[COL_LAND]).Upper());
    return lines;
}

wxString aqCutText(const wxString& text, double width, double pt, const aqMeasure& measure)
{
    const wxString ellipsis(L"\u2026");
    // Binary search that relies on longer prefixes never being narrower. `lo` is a length known to
    // fit, or 0, which is never measured: the lone "…" may therefore be wider than `width`.
    size_t lo = 0, hi = text.length();
    // The longest prefix length n with measure(prefix + "…") <= width.
    while (lo < hi)
    {
        // Rounded up, because with `lo` = `hi` - 1 a rounded down middle would equal `lo` and the
        // loop would not end.
        const size_t mid = (lo + hi + 1) / 2;
        if (measure(text.Left(mid) + ellipsis, pt) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    wxString cut = text.Left(lo);
    // A cut right after a word would otherwise leave a blank before the "…".
    cut.Trim();
    return cut + ellipsis;
}

aqFitted aqFitBlock(const std::vector<wxString>& lines, double width, double height,
                    double startPt, const aqMeasure& measure)
{
    aqFitted fit;
    fit.lines = lines;
    if (lines.empty())
    {
        fit.pt = startPt;
        return fit;
    }
    // Widths grow in proportion to the size, so one measurement per line
    // tells the size at which it fits; each candidate is checked for real.
    double widest = 0;
    for (const wxString& l : lines)
        widest = std::max(widest, measure(l, startPt));
    double pt = startPt;
    // Rounded down to half points: 12 pt with a widest line of 100 mm in 80 mm gives 9.6, so 9.5
    // pt.
    if (widest > width)
        pt = std::floor(startPt * width / widest * 2.0) / 2.0;
    // aqLineHeight is proportional to the size, so the height of one point gives the largest size
    // at which all lines stack within `height`.
    const double byHeight = std::floor(height / (lines.size() * aqLineHeight(1.0)) * 2.0) / 2.0;
    pt = std::max(aqMinPt, std::min(pt, byHeight));
    auto fitsAt = [&](double p) {
        if (lines.size() * aqLineHeight(p) > height + 1e-9)
            return false;
        for (const wxString& l : lines)
            if (measure(l, p) > width)
                return false;
        return true;
    };
    // The estimate can be slightly too large when real widths do not scale exactly, so it steps
    // down until the measured lines fit.
    while (pt > aqMinPt && !fitsAt(pt))
        pt -= 0.5;
    // A start size off the half-point grid can step past the minimum, as from 6.3 to 5.8; this
    // brings it back.
    pt = std::max(pt, aqMinPt);
    fit.pt = pt;
    if (fitsAt(pt))
        return fit;

    // Whole lines that fit at the smallest size: 27.3 mm at 6 pt (2.54 mm a line) has room for 10.
    // The slack keeps a height of an exact number of lines from losing one.
    const size_t room = static_cast<size_t>(std::max(0.0, std::floor(height / aqLineHeight(pt) + 1e-9)));
    if (fit.lines.size() > room)
    {
        fit.shortened = true;
        // From the top, so that name, street and town stay.
        while (fit.lines.size() > room)
            fit.lines.erase(fit.lines.begin());
    }
    // Done after the lines beyond the height are gone, so only lines that will be printed are
    // measured and cut.
    for (wxString& l : fit.lines)
        if (measure(l, pt) > width)
        {
            l = aqCutText(l, width, pt, measure);
            fit.shortened = true;
        }
    return fit;
}

namespace
{
// The text's lines without empty lines at the end.
std::vector<wxString> splitLines(const wxString& text)
{
    std::vector<wxString> lines = aqSplitLines(text);
    // One line is always left, so an empty cell still yields a single empty line.
    while (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Characters after which a word too long for its column may wrap.
bool breaksAfter(wxUniChar c)
{
    return c == '@' || c == '.' || c == '-' || c == '/' || c == '_' || c == ',' || c == ';';
}

// Appends the lines of `line` wrapped to `width`; sets `cut` when a
// single character is wider than that (it is then drawn as "…").
void wrapLine(wxString line, double width, double pt, const aqMeasure& measure,
              std::vector<wxString>& out, bool& cut)
{
    for (bool first = true;; first = false)
    {
        if (!first)
        {
            // Blanks are dropped only at the start of a continuation; the indentation of the first
            // line stays.
            line.Trim(false);
            if (line.empty())
                return;
        }
        // A single character is placed whatever its width, which ends the loop even in a column
        // too narrow for it.
        if (line.length() <= 1 || measure(line, pt) <= width)
        {
            if (!line.empty() && measure(line, pt) > width)
                cut = true;
            out.push_back(line);
            return;
        }
        // The longest start that fits, at least one character.
        size_t lo = 1, hi = line.length() - 1;
        while (lo < hi)
        {
            const size_t mid = (lo + hi + 1) / 2;
            if (measure(line.Left(mid), pt) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo == 1 && measure(line.Left(1), pt) > width)
            cut = true;
        size_t end = lo;   // the line takes characters [0, end)
        size_t next = lo;  // the rest starts here
        for (size_t i = lo; i > 0; --i)
        {
            if (line[i] == ' ')
            {
                end = i;
                next = i + 1;
                break;
            }
            // A break character stays on the line it ends, so one at `lo` itself would be too wide
            // and is passed over.
            if (i < lo && breaksAfter(line[i]))
            {
                end = next = i + 1;
                break;
            }
        }
        wxString head = line.Left(end);
        head.Trim();
        // Happens with an indented long word: with 4 characters fitting, "  Wort" would break
        // inside its indentation and give an empty line, so it becomes "  Wo" and "rt".
        if (head.empty())
        {
            // Only blanks before the break: take the start that fits.
            end = next = lo;
            head = line.Left(end);
        }
        out.push_back(head);
        line = line.Mid(next);
    }
}
} // namespace

std::vector<wxString> aqCellLines(const wxString& text)
{
    std::vector<wxString> lines = splitLines(text);
    if (lines.size() > static_cast<size_t>(aqListMaxLines))
    {
        lines.resize(aqListMaxLines);
        lines.back() += L"\u2026";
    }
    return lines;
}

std::vector<wxString> aqWrapCell(const wxString& text, double width, double pt,
                                 const aqMeasure& measure, bool* cut)
{
    std::vector<wxString> lines;
    bool narrow = false;
    for (const wxString& l : splitLines(text))
    {
        wrapLine(l, width, pt, measure, lines, narrow);
        // One line beyond the limit is enough to know that the cell overflows, so a very long text
        // is not wrapped to its end.
        if (lines.size() > static_cast<size_t>(aqListMaxLines))
            break;
    }
    // `cut` is only ever set, never cleared, so the caller must initialise it and can share one
    // flag among many cells.
    if (narrow && cut)
        *cut = true;
    if (lines.size() > static_cast<size_t>(aqListMaxLines))
    {
        lines.resize(aqListMaxLines);
        wxString& last = lines.back();
        const wxString ellipsis(L"\u2026");
        // The "…" stands for the lines left out, so it is added even when the last kept line is
        // itself complete.
        if (measure(last + ellipsis, pt) <= width)
            last += ellipsis;
        else
            last = aqCutText(last, width, pt, measure);
        if (cut)
            *cut = true;
    }
    return lines;
}

namespace
{
// How much of the line each column takes, relative to the others.
double columnWeight(int c)
{
    // Indexed by column number, so the order must follow aqColumn. A column added there without a
    // weight here would get 0 and thus no width.
    static const double weights[COL_COUNT] = {
        26, 6, 16, 30, 24, 14, 20, 24, 28, 8, 12, 24, 18, 34, 22, 22, 22, 20, 22, 34};
    return c >= 0 && c < COL_COUNT ? weights[c] : 20;
}
} // namespace

aqListLayout aqLayoutList(const std::vector<int>& columns, bool landscape,
                          const std::vector<int>& lines)
{
    aqListLayout l;
    l.landscape = landscape;
    l.columns = columns;
    l.pageW = landscape ? aqA4Height : aqA4Width;
    l.pageH = landscape ? aqA4Width : aqA4Height;
    const double lineH = aqLineHeight(aqListPt);
    l.headerY = aqListMargin;
    l.columnsY = l.headerY + 2 * lineH;
    l.bodyTop = l.columnsY + lineH + 1.5;
    l.bodyBottom = l.pageH - aqListMargin;

    double total = 0;
    for (int c : columns)
        total += columnWeight(c);
    const double avail = l.pageW - 2 * aqListMargin;
    double x = aqListMargin;
    for (int c : columns)
    {
        // Shares the printable width by weight: weights 30 and 20 on 186 mm give 111.6 and 74.4
        // mm.
        const double w = total > 0 ? avail * columnWeight(c) / total : 0;
        l.x.push_back(x);
        l.widths.push_back(w);
        x += w;
    }

    const double body = l.bodyBottom - l.bodyTop;
    l.pageStart.push_back(0);
    double used = 0;
    for (size_t r = 0; r < lines.size(); ++r)
    {
        // Clamped to the limits of a cell, so a row with a count of 0 still takes one line.
        const double h = std::max(1, std::min(lines[r], aqListMaxLines)) * lineH;
        // The test of `used` keeps a page from being left without rows when a single row is taller
        // than the body.
        if (used > 0 && used + h > body + 1e-9)
        {
            l.pageStart.push_back(r);
            used = 0;
        }
        used += h;
    }
    // The end mark lets page p hold the rows from pageStart[p] up to, but not including,
    // pageStart[p + 1]. Without rows the list is 0, 0: one empty page.
    l.pageStart.push_back(lines.size());
    return l;
}

std::vector<wxString> aqSplitLines(const wxString& text)
{
    std::vector<wxString> lines;
    wxString cur;
    for (size_t i = 0; i < text.length(); ++i)
    {
        const wxUniChar c = text[i];
        if (c == '\r' || c == '\n')
        {
            // CR LF is one break; without this skip it would add an empty line.
            if (c == '\r' && i + 1 < text.length() && text[i + 1] == '\n')
                ++i;
            lines.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c == '\t' ? wxUniChar(' ') : c;
    }
    // Added even when empty, so "a" followed by a line break gives two lines and an empty text
    // gives one.
    lines.push_back(cur);
    return lines;
}

wxString aqOneLine(const wxString& value)
{
    wxString out;
    out.reserve(value.length());
    bool blank = false;
    for (wxUniChar c : value)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            // The blank is only remembered and written before the next visible character, so runs
            // shrink to one and trailing blanks vanish; an empty `out` suppresses leading ones.
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

wxString aqJoinedLine(std::initializer_list<wxString> parts)
{
    wxString out;
    for (const wxString& p : parts)
    {
        const wxString v = aqOneLine(p);
        // Skipping empty parts before the separator is added avoids double blanks when, say, the
        // first name is missing.
        if (v.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += v;
    }
    return out;
}
