// Finding addresses as the user types, with no window: every word of the
// query must occur in some column of an address (the note included),
// compared in the folding of aqFold; a word that looks like a telephone
// number also matches the number's digits ("0301234" finds "+49 30 12 34").
//
// The folded text of every row is made once after a load and kept in one
// block: bit by bit ahead of time (prepare), or whole at the next search.
// After a change only the rows its record names are folded again, and the
// rows that moved or went only change places in a map from positions to
// folded texts. A query that only adds to an earlier one (another letter,
// another word) is answered from that one's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

class aqAdrModel;
struct aqChangeRecord;

class aqSearchIdx
{
public:
    // One word of a query: the row holds it when one of its forms occurs.
    struct Term
    {
        std::vector<std::string> forms;
    };

    // The words of `query`, folded; empty when it holds none.
    static std::vector<Term> parse(const wxString& query);

    // Whether row `row` of `model` holds every word of `terms` (as match
    // finds it), folded for this question alone.
    static bool holds(const aqAdrModel& model, size_t row, const std::vector<Term>& terms);

    // The rows changed: they are folded again at the next search.
    void invalidate();

    // Row `row` of `model` was written, or appended when it is the last
    // one: only that row is folded again (while few rows were; otherwise,
    // and before every row is folded, as invalidate).
    void changed(const aqAdrModel& model, size_t row);

    // `model` changed as `record` tells: the rows written or added are
    // folded again, removed ones dropped, moved ones follow their rows. A
    // change of every row, or one of many rows, or one before every row is
    // folded, is as invalidate.
    void apply(const aqAdrModel& model, const aqChangeRecord& record);

    // Folds up to `rows` more rows of `model` ahead of the next search;
    // true once every row is folded.
    bool prepare(const aqAdrModel& model, size_t rows);

    // The positions, ascending, of the rows of `model` that hold every word
    // of `query`; every position when the query holds no word.
    std::vector<size_t> match(const aqAdrModel& model, const wxString& query);

    // Bytes the folded texts take (0 before the first search).
    size_t textBytes() const;

private:
    using Rows = std::vector<std::uint32_t>;
    struct Earlier
    {
        std::vector<Term> terms;
        Rows rows;
    };

    bool rowHas(std::uint32_t row, const Term& term) const;
    Rows scan(const Term& term) const;
    // The rows folded.
    size_t covered() const { return mapped ? seg.size() : start.size() - 1; }
    size_t blockRows() const { return start.size() - 1; }
    // The folded text of segment `s`.
    std::string_view segment(std::uint32_t s) const;
    std::uint32_t segmentOf(size_t row) const { return mapped ? seg[row] : static_cast<std::uint32_t>(row); }
    // Drops the folded rows when they cannot be `model`'s (more rows than
    // it has, or a map of another number of rows).
    void forgetOther(const aqAdrModel& model);
    // Starts the map from positions to segments (the identity so far).
    void startMap();
    std::uint32_t foldAgain(const aqAdrModel& model, size_t row);

    // The folded columns of the rows, each ended by '\x1f', in blocks (one
    // so far); segment s is [start[s], start[s + 1]) of their text one
    // after the other, block b beginning at base[b].
    std::vector<std::string> blocks;
    std::vector<size_t> base;
    std::vector<size_t> start{0};
    // Segments folded again after a change, kept apart from the block:
    // segment blockRows() + i is patched[i].
    std::vector<std::string> patched;
    // Once rows changed: the segment of every position; before, position r
    // is segment r.
    bool mapped = false;
    std::vector<std::uint32_t> seg;
    // The position of every segment (gone for one no longer used), made
    // when a search needs it.
    mutable std::vector<std::uint32_t> posOf;
    mutable bool posOfStale = true;
    std::vector<Earlier> earlier;   // the last few searches, newest last
};
