// Finding addresses as the user types, with no window: every word of the
// query must occur in some column of an address (the note included),
// compared in the folding of aqFold; a word that looks like a telephone
// number also matches the number's digits ("0301234" finds "+49 30 12 34").
//
// The folded text of every row is made once after a change and kept in one
// block: bit by bit ahead of time (prepare), or whole at the next search. A
// query that only adds to an earlier one (another letter, another word) is
// answered from that one's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

class aqAdrModel;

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

    // The rows changed: they are folded again at the next search.
    void invalidate();

    // Folds up to `rows` more rows of `model` ahead of the next search;
    // true once every row is folded.
    bool prepare(const aqAdrModel& model, size_t rows);

    // The positions, ascending, of the rows of `model` that hold every word
    // of `query`; every position when the query holds no word.
    std::vector<size_t> match(const aqAdrModel& model, const wxString& query);

    // Bytes the folded texts take (0 before the first search).
    size_t textBytes() const { return text.size(); }

private:
    using Rows = std::vector<std::uint32_t>;
    struct Earlier
    {
        std::vector<Term> terms;
        Rows rows;
    };

    bool rowHas(std::uint32_t row, const Term& term) const;
    Rows scan(const Term& term) const;

    std::string text;               // the folded columns of all rows, each ended by '\x1f'
    std::vector<size_t> start{0};   // row r is text[start[r], start[r + 1])
    std::vector<Earlier> earlier;   // the last few searches, newest last
};
