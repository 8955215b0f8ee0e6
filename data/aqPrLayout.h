// Where printed addresses go, with no window: the label sheets, the
// envelopes, the postal address block (DIN 5008), fitting a block into its
// box, and the pages of the address list. All lengths are millimetres, all
// font sizes points; text is measured by a function the caller hands in, so
// that the same rules serve the printer, the preview and the PDF.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"

constexpr double aqA4Width = 210.0;
constexpr double aqA4Height = 297.0;
constexpr double aqPtPerMm = 72.0 / 25.4;
// The smallest size a text is shrunk to before it is cut.
constexpr double aqMinPt = 6.0;

// A rectangle on the page, top left corner and size.
struct aqPrRect
{
    double x = 0, y = 0, w = 0, h = 0;
};

// A sheet of labels on A4 portrait: `cols` × `rows` labels of `width` ×
// `height`, the first one `left` and `top` from the paper's corner, `gapX`
// and `gapY` between neighbours.
struct aqLabelSheet
{
    const wchar_t* name;
    int cols, rows;
    double width, height, left, top, gapX, gapY;

    int perPage() const { return cols * rows; }
    // Whether every label lies on the paper and none overlaps another.
    bool valid() const;
};

// The common sheets, ended by an entry with no columns.
extern const aqLabelSheet stLabSheets[];

// The rectangle of label `slot` (0-based, across then down) on its page.
aqPrRect aqLabelRect(const aqLabelSheet& sheet, int slot);

// Pages needed for `count` labels when the first goes to label `start`
// (1-based) of the first sheet; 0 for no labels.
int aqLabelPages(const aqLabelSheet& sheet, size_t count, int start);

// Where label number `index` (0-based) lands, starting at label `start`.
void aqLabelSlot(const aqLabelSheet& sheet, size_t index, int start, int* page, int* slot);

// An envelope in landscape: the paper it is and the box the address goes in
// (the right lower part, clear of the stamp and the sender line).
struct aqEnvelope
{
    const wchar_t* name;
    double width, height;

    aqPrRect addressBox() const;
    aqPrRect senderBox() const;
};

// DL, C6 and C5, ended by an entry with no name.
extern const aqEnvelope stEnvelopes[];

// Whether a country text means Germany: empty, "Deutschland", "Germany",
// "DE" or "D", in any case and with blanks around.
bool aqIsGermany(const wxString& country);

// The lines of the address block after DIN 5008: company, department,
// "Anrede Vorname Name", street and number, postcode and town, and the
// country in capitals when it is not Germany. Line breaks and runs of
// blanks inside a value become one blank; empty lines are left out.
std::vector<wxString> aqPostalLines(const aqAddress& address);

// Width in millimetres of `text` at `pt` points.
using aqMeasure = std::function<double(const wxString& text, double pt)>;

// Height of one line of text at `pt` points.
inline double aqLineHeight(double pt)
{
    return pt * 1.2 / aqPtPerMm;
}

// An address block fitted into its box.
struct aqFitted
{
    double pt = 0;
    std::vector<wxString> lines;
    bool shortened = false;   // a line was cut or left out
};

// Fits `lines` into a box of `width` × `height`: the largest size from
// `startPt` down to aqMinPt, in half points, at which every line fits; at
// aqMinPt the lines that still do not fit are cut and end with "…", and
// lines beyond the height are left out from the top (name, street and
// town stay); either counts as shortened.
aqFitted aqFitBlock(const std::vector<wxString>& lines, double width, double height,
                    double startPt, const aqMeasure& measure);

// The longest start of `text` that, followed by "…", is at most `width`
// wide; just "…" when not even one character fits.
wxString aqCutText(const wxString& text, double width, double pt, const aqMeasure& measure);

// The address list: pages of A4 with a page header (file name, date,
// "Seite n von m"), the column headers on every page and one row per
// address. A cell's text wraps within its column; a row has as many lines
// as its tallest cell (up to aqListMaxLines) and is never split between
// pages.
constexpr int aqListMaxLines = 6;
constexpr double aqListPt = 9.0;
constexpr double aqListMargin = 12.0;

struct aqListLayout
{
    bool landscape = false;
    std::vector<int> columns;     // aqColumn numbers, in print order
    std::vector<double> x;        // left edge of each column
    std::vector<double> widths;   // width of each column
    double pageW = aqA4Width, pageH = aqA4Height;
    double headerY = 0;           // the page header's line
    double columnsY = 0;          // the column headers' line
    double bodyTop = 0, bodyBottom = 0;
    std::vector<size_t> pageStart;   // first row of each page; one past the last at the end

    int pages() const { return static_cast<int>(pageStart.size()) - 1; }
};

// The lines of one cell: the text split at line breaks, at most
// aqListMaxLines (the last one then ends with "…").
std::vector<wxString> aqCellLines(const wxString& text);

// Line breaks, tabs and runs of blanks become one blank; none at the ends.
wxString aqOneLine(const wxString& value);

// The parts, each as one line, joined by one blank; empty parts left out.
wxString aqJoinedLine(std::initializer_list<wxString> parts);

// The text split at line breaks (CR, LF or CR LF), tabs as blanks; every
// line kept, empty ones at the end too.
std::vector<wxString> aqSplitLines(const wxString& text);

// The lines of one cell in a column `width` wide at `pt` points: the text
// split at line breaks, and each line that is too wide wrapped at its last
// blank that leaves a fitting start, or after the last "@", ".", "-", "/",
// "_", "," or ";" there (an e-mail address, a web address), or else
// between two characters (a long number); no character is dropped but the
// blanks at a wrap. When more than aqListMaxLines lines are needed, the
// last one kept is cut with "…" and `cut` (when given) is set.
std::vector<wxString> aqWrapCell(const wxString& text, double width, double pt,
                                 const aqMeasure& measure, bool* cut = nullptr);

// Column widths for `columns` across the page and rows onto pages; `lines`
// holds each row's number of lines. At least one page, also for no rows.
aqListLayout aqLayoutList(const std::vector<int>& columns, bool landscape,
                          const std::vector<int>& lines);
