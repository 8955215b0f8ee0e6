// Which rows of the address model the list shows, and in what order, with
// no window: the rows that hold a search query (aqSearchIdx), in model
// order or sorted by one column. Narrowing and sorting change only this
// mapping, never the model; a list position is turned into a model row
// here and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "data/aqSearchIdx.h"

class aqAdrModel;

// "12 von 100.000": how many addresses are shown of how many, with the
// German thousands separator.
wxString aqCountText(size_t shown, size_t total);

class aqRowMap
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    explicit aqRowMap(const aqAdrModel& model) : model(&model) {}

    // Shows the rows that hold every word of `query` (all rows for a query
    // without words), in the current order.
    void setQuery(const wxString& query);
    const wxString& query() const { return currentQuery; }
    // Whether the query hides rows it does not match (it holds a word).
    bool narrowed() const { return narrowing; }

    // Orders the shown rows by the texts of column `col` in German
    // collation (aqCollateKey), ascending or descending; rows with equal
    // texts keep model order. A negative column gives model order again.
    void sortBy(int col, bool ascending);
    // The same column again reverses the order; another one sorts ascending.
    void toggleSort(int col);
    int sortColumn() const { return sortCol; }
    bool sortAscending() const { return ascending; }

    // The model's rows changed (texts, rows or their order): the shown rows
    // are found and ordered again with the same query and column.
    void update();
    // The same after only row `row` was written, or appended as the last
    // row: the search folds only that row again.
    void rowChanged(size_t row);
    // The same after a change the model recorded: the search folds only the
    // rows `record` names again (aqSearchIdx::apply), and only the rows it
    // names move: rows that went leave, the others keep their order, and
    // rows written or added are checked against the query and put in their
    // place by binary search.
    void changed(const aqChangeRecord& record);

    // Prepares up to `rows` rows for searching ahead of the next query
    // (aqSearchIdx::prepare); true once all are.
    bool prepareSearch(size_t rows) { return index.prepare(*model, rows); }

    // The number of rows shown, and the whole model's.
    size_t size() const;
    size_t total() const;
    // The model row shown at list position `item`, or npos.
    size_t toModel(size_t item) const;
    // The list position of model row `row`, or npos when it is not shown.
    size_t toShown(size_t row) const;
    // The model rows shown, ascending (model order).
    std::vector<size_t> shownRows() const;

private:
    bool identity() const { return !narrowing && sortCol < 0; }
    void rebuild();
    void order();
    // Follows `record` in the shown rows; false when they must be found
    // and ordered anew.
    bool follow(const aqChangeRecord& record);
    // Whether the row with sort key keyA at model row a comes before the
    // one with keyB at b, in the order of the sort.
    bool before(const std::string& keyA, std::uint32_t a, const std::string& keyB, std::uint32_t b) const;

    const aqAdrModel* model;
    aqSearchIdx index;
    wxString currentQuery;
    bool narrowing = false;
    std::vector<aqSearchIdx::Term> terms;       // the words of the query
    size_t shownFor = 0;                        // the model's size the shown rows were made for
    int sortCol = -1;
    bool ascending = true;
    std::vector<std::uint32_t> shown;           // model rows in list order, unless identity()
    mutable std::vector<std::uint32_t> itemOf;  // model row to list position, built on demand
    mutable bool itemOfStale = true;
};
