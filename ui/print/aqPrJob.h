// One print job: the addresses to print and how (labels, envelopes, the
// address list or a letter to each), laid out once by the rules of data/aqPrLayout.h. One
// drawing function draws a page on any graphics context, so the preview,
// the printer and the PDF get the same pages.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqLetter.h"
#include "data/aqPrLayout.h"

class wxGraphicsContext;
class wxGraphicsFont;

enum aqPrKind
{
    PR_LABELS = 0,
    PR_ENVELOPES,
    PR_LIST,
    PR_LETTERS
};

struct aqPrOptions
{
    int kind = PR_LABELS;
    aqLabelSheet sheet = stLabSheets[0];
    int start = 1;                 // first label used on the first sheet, 1-based
    int envelope = 0;              // index into stEnvelopes
    wxString sender;               // the sender line on envelopes; may be empty
    std::vector<int> columns;      // aqColumn numbers of the list
    bool landscape = false;        // the list's orientation
    wxString title;                // the list's page header: the file's name
    wxString date;                 // the list's page header: the date
    aqLetterDoc letter;            // letters: what every letter says
};

class aqPrJob
{
public:
    // Lays out `addresses` by `options`: the address blocks and the labels
    // or envelopes they go on, or the list broken into pages. Text is
    // measured in the desktop's default sans font.
    aqPrJob(const aqPrOptions& options, const std::vector<aqAddress>& addresses);

    // Fits every address block into its label or envelope, which tells
    // shortened(). `progress` is told every few hundred blocks (blocks
    // done, all blocks) and stops the fitting by returning false; false is
    // then returned and the job stays unfitted. Drawing fits first when
    // this was not done. Nothing to do for the list.
    // For letters: lays out each letter once, which tells the pages,
    // shortened() and unknownSalutations().
    bool fit(const std::function<bool(size_t done, size_t all)>& progress = nullptr) const;
    bool fitted() const;
    ~aqPrJob();

    const aqPrOptions& options() const { return opt; }
    size_t count() const { return count_; }
    // Letters are fitted first.
    int pages() const;
    // How many address blocks did not fit even at 6 pt and were cut with
    // "…" or lost lines (once fitted); for the list, how many rows hold a
    // cell that even wrapped over aqListMaxLines lines does not hold.
    int shortened() const { return shortenedCount_; }
    // Letters greeted neutrally because the table knows no word of their
    // Anrede (once fitted).
    int unknownSalutations() const { return unknownCount_; }
    // The letter to the address `index` laid out (letters only).
    aqLetterLayout letter(size_t index) const;
    // The paper, in points.
    double pageWidthPt() const;
    double pageHeightPt() const;

    // Draws page `page` (1-based) on `gc`, whose units are points from the
    // paper's top left corner.
    void drawPage(wxGraphicsContext& gc, int page) const;

    enum Result
    {
        PDF_OK,
        PDF_CANCELLED,
        PDF_FAILED
    };
    // Writes every page to the PDF file `path`. `progress` is told after
    // each page (pages done, all pages) and ends the job by returning false;
    // the file is then not written. A file that was there is replaced only
    // once the new one is complete.
    Result writePdf(const wxString& path,
                    const std::function<bool(int done, int pages)>& progress = nullptr) const;

private:
    struct Fonts;

    void drawLabels(wxGraphicsContext& gc, int page) const;
    void drawEnvelope(wxGraphicsContext& gc, int page) const;
    void drawList(wxGraphicsContext& gc, int page) const;
    void drawLetter(wxGraphicsContext& gc, int page) const;
    // Width of a word of a letter, from a cache.
    double measureWord(const wxString& text, double pt) const;
    void drawBlock(wxGraphicsContext& gc, const aqFitted& block, const aqPrRect& box) const;
    // Whether `text` at `pt` is surely at most `width` wide, from a sum of
    // cached character widths (of the bold face, which is wider).
    bool surelyFits(const wxString& text, double width, double pt) const;
    // `text` wrapped into a list cell `width` wide (aqWrapCell), its lines
    // joined by line feeds; tells how many lines, and sets `cut` when it
    // had to be cut.
    wxString wrapCell(const wxString& text, double width, int* lines, bool* cut) const;
    // Draws `text` at (x, y), cut with "…" to `width`.
    void drawCut(wxGraphicsContext& gc, const wxString& text, double x, double y, double width,
                 double pt, bool bold) const;
    double measure(const wxString& text, double pt, bool bold = false) const;
    void setFont(wxGraphicsContext& gc, double pt, bool bold) const;

    aqPrOptions opt;
    size_t count_ = 0;
    mutable int pageCount = 0;
    wxString face;
    std::vector<std::vector<wxString>> postal;    // labels and envelopes: the blocks' lines
    mutable std::vector<aqFitted> blocks;         // ... fitted
    mutable int shortenedCount_ = 0;
    aqFitted sender;                              // envelopes
    std::vector<std::vector<wxString>> cells;     // the list: the chosen columns of each row, wrapped
    aqListLayout list;
    std::vector<aqAddress> letters;                // letters: one to each
    mutable std::vector<size_t> letterStart;      // ... the first page of each (0-based), then the end
    mutable int unknownCount_ = 0;
    mutable size_t cachedIndex = 0;               // the letter drawn last
    mutable std::unique_ptr<aqLetterLayout> cached;
    std::unique_ptr<Fonts> fonts;
};
