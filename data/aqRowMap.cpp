/*
 * Maps the items of a displayed list to the rows of the address model and back, under a search
 * query and a sort column. `shown` holds the row number of each item in list order; while
 * identity() holds it is not used, and item and row numbers are equal. A new query or sort order
 * builds the list anew, whereas a recorded change is first worked into the existing list by
 * follow(), with a full rebuild as the fallback. The search index has to learn of a change before
 * the rebuild, which matches against it. The way back from row to item is a table filled on the
 * first lookup after a change.
 */
#include "data/aqRowMap.h"

#include <algorithm>
#include <string>
#include <utility>

#include "data/aqAdrModel.h"
#include "data/aqFold.h"

namespace
{
// Marks a row without a place in the list, both in `itemOf` and, while follow() runs, in `shown`.
const std::uint32_t hidden = static_cast<std::uint32_t>(-1);

wxString thousands(size_t n)
{
    wxString digits = wxString::Format("%zu", n);
    wxString out;
    const size_t len = digits.length();
    for (size_t i = 0; i < len; ++i)
    {
        // A dot goes in where the digits left are a multiple of three: 1234567 gives "1.234.567".
        if (i > 0 && (len - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}
} // namespace

wxString aqCountText(size_t shown, size_t total)
{
    return thousands(shown) + " von " + thousands(total);
}

void aqRowMap::setQuery(const wxString& query)
{
    currentQuery = query;
    // The parsed terms serve follow(), which tests single rows; rebuild() hands the query text
    // itself to the index.
    terms = aqSearchIdx::parse(query);
    narrowing = !terms.empty();
    rebuild();
}

void aqRowMap::sortBy(int col, bool asc)
{
    sortCol = col;
    ascending = asc;
    rebuild();
}

void aqRowMap::toggleSort(int col)
{
    sortBy(col, col == sortCol ? !ascending : true);
}

void aqRowMap::update()
{
    index.invalidate();
    rebuild();
}

void aqRowMap::rowChanged(size_t row)
{
    index.changed(*model, row);
    rebuild();
}

void aqRowMap::changed(const aqChangeRecord& record)
{
    index.apply(*model, record);
    if (!follow(record))
        rebuild();
}

// Patches `shown` in three steps: renumber the rows that stayed, take out the written ones, then
// insert those and the added ones where they belong. It may return false with `shown` half
// renumbered, so the caller must rebuild in that case.
bool aqRowMap::follow(const aqChangeRecord& record)
{
    itemOfStale = true;
    if (identity())
    {
        shownFor = model->size();
        return true;
    }
    // Renumbering needs a list that matches the model as it was before the record, and a record
    // that lists its rows one by one.
    if (record.allRows || !record.order.empty() || record.sizeBefore != shownFor)
        return false;
    // The shown rows follow the operations one after the other: a row that
    // went leaves, the others take their new positions (rows that went come
    // out before the operation's new rows come in, as the model records).
    std::vector<aqRowId> touched;
    size_t moves = 0;
    for (size_t k = 0; k < record.rows.size();)
    {
        // Entries with the same `op` form one operation; their positions are applied together,
        // before those of the next.
        size_t end = k;
        std::vector<std::uint32_t> gone;
        std::vector<std::uint32_t> added;
        for (; end < record.rows.size() && record.rows[end].op == record.rows[k].op; ++end)
        {
            const aqRowChange& e = record.rows[end];
            if (e.what == aqRowChange::Removed)
                gone.push_back(e.pos);
            else
                touched.push_back(e.id);
            if (e.what == aqRowChange::Added)
                added.push_back(e.pos);
        }
        k = end;
        if (gone.empty() && added.empty())
            continue;
        // Each such operation walks the whole list, so the seventeenth gives up in favour of a
        // rebuild.
        if (++moves > 16)
            return false;
        std::sort(gone.begin(), gone.end());
        std::sort(added.begin(), added.end());
        // A row that stays at index v among those that stayed lands at v
        // plus the new rows before it: those whose position less their own
        // index is v or less.
        for (size_t j = 0; j < added.size(); ++j)
            added[j] -= static_cast<std::uint32_t>(j);
        for (std::uint32_t& v : shown)
        {
            // Calculating with the marker would turn it into an ordinary row number.
            if (v == hidden)
                continue;
            if (!gone.empty())
            {
                const auto at = std::lower_bound(gone.begin(), gone.end(), v);
                if (at != gone.end() && *at == v)
                {
                    v = hidden;
                    continue;
                }
                // With rows 1 and 4 gone, row 3 becomes 2 and row 5 becomes 3.
                v -= static_cast<std::uint32_t>(at - gone.begin());
            }
            // Rows added at 2 and 5 are stored as 2 and 4 by now: old row 2 moves to 3, row 3 to
            // 4, and row 4 to 6.
            if (!added.empty())
                v += static_cast<std::uint32_t>(std::upper_bound(added.begin(), added.end(), v) - added.begin());
        }
    }
    // The rows written or added are placed anew: left out here, then put
    // where they belong when they hold the query.
    std::vector<std::uint32_t> dirty;
    for (aqRowId id : touched)
    {
        // A row added or written and then removed within the same record has no position any more.
        const size_t p = model->position(id);
        if (p != aqAdrModel::npos)
            dirty.push_back(static_cast<std::uint32_t>(p));
    }
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    const size_t n = model->size();
    // Past this many, finding each one's place costs more than sorting anew.
    if (dirty.size() * 16 > n + 256)
        return false;
    size_t out = 0;
    // The rows left keep their relative order, since neither their keys nor their sequence in the
    // model changed. The binary searches below depend on that.
    for (std::uint32_t v : shown)
        if (v != hidden && !std::binary_search(dirty.begin(), dirty.end(), v))
            shown[out++] = v;
    shown.resize(out);

    // (place in `shown`, key, row) of the rows that come in.
    struct In
    {
        size_t at;
        std::string key;
        std::uint32_t row;
    };
    std::vector<In> in;
    for (std::uint32_t r : dirty)
    {
        if (narrowing && !aqSearchIdx::holds(*model, r, terms))
            continue;
        // `at` is a place in the list before anything is inserted, so the rows do not shift each
        // other's places.
        In e{0, sortCol >= 0 ? aqCollateKey(model->utf8(r, sortCol)) : std::string(), r};
        if (sortCol < 0)
            e.at = static_cast<size_t>(std::lower_bound(shown.begin(), shown.end(), r) - shown.begin());
        else
            e.at = static_cast<size_t>(
                std::partition_point(shown.begin(), shown.end(),
                                     [&](std::uint32_t s) {
                                         return before(aqCollateKey(model->utf8(s, sortCol)), s, e.key, r);
                                     }) -
                shown.begin());
        in.push_back(std::move(e));
    }
    if (!in.empty())
    {
        // Rows bound for the same gap are ordered among themselves; without a sort column the keys
        // are empty and the row number decides.
        std::sort(in.begin(), in.end(), [&](const In& a, const In& b) {
            return a.at != b.at ? a.at < b.at : before(a.key, a.row, b.key, b.row);
        });
        std::vector<std::uint32_t> merged;
        merged.reserve(shown.size() + in.size());
        size_t i = 0;
        for (const In& e : in)
        {
            // Copies the stretch up to the next gap, then the new row; for a second row in the
            // same gap the stretch is empty.
            merged.insert(merged.end(), shown.begin() + static_cast<std::ptrdiff_t>(i),
                          shown.begin() + static_cast<std::ptrdiff_t>(e.at));
            i = e.at;
            merged.push_back(e.row);
        }
        merged.insert(merged.end(), shown.begin() + static_cast<std::ptrdiff_t>(i), shown.end());
        shown.swap(merged);
    }
    shownFor = n;
    return true;
}

// The order of the list, which must agree with order(): equal keys go by ascending row number even
// when sorting downwards.
bool aqRowMap::before(const std::string& keyA, std::uint32_t a, const std::string& keyB, std::uint32_t b) const
{
    if (keyA != keyB)
        return ascending ? keyA < keyB : keyA > keyB;
    return a < b;
}

void aqRowMap::rebuild()
{
    itemOfStale = true;
    shownFor = model->size();
    shown.clear();
    if (identity())
    {
        // clear() alone would keep the memory of a list that is not needed now.
        shown.shrink_to_fit();
        return;
    }
    const std::vector<size_t> rows = index.match(*model, currentQuery);
    shown.assign(rows.begin(), rows.end());
    order();
}

void aqRowMap::order()
{
    if (sortCol < 0)
        return;
    // Each key is computed once here rather than at every comparison of the sort.
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    keys.reserve(shown.size());
    for (std::uint32_t row : shown)
        keys.emplace_back(aqCollateKey(model->utf8(row, sortCol)), row);
    if (ascending)
        std::sort(keys.begin(), keys.end());
    else
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            // Comparing the pairs with > would also reverse the rows of equal keys.
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
    for (size_t i = 0; i < keys.size(); ++i)
        shown[i] = keys[i].second;
}

size_t aqRowMap::size() const
{
    return identity() ? model->size() : shown.size();
}

size_t aqRowMap::total() const
{
    return model->size();
}

size_t aqRowMap::toModel(size_t item) const
{
    if (identity())
        return item < model->size() ? item : npos;
    return item < shown.size() ? shown[item] : npos;
}

size_t aqRowMap::toShown(size_t row) const
{
    if (identity())
        return row < model->size() ? row : npos;
    // Filled on demand, so that a run of changes without lookups costs nothing and many lookups
    // share one pass.
    if (itemOfStale)
    {
        itemOf.assign(model->size(), hidden);
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] < itemOf.size())
                itemOf[shown[i]] = static_cast<std::uint32_t>(i);
        itemOfStale = false;
    }
    if (row >= itemOf.size() || itemOf[row] == hidden)
        return npos;
    return itemOf[row];
}

std::vector<size_t> aqRowMap::shownRows() const
{
    std::vector<size_t> rows;
    if (identity())
    {
        rows.resize(model->size());
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = i;
        return rows;
    }
    rows.assign(shown.begin(), shown.end());
    // The result is in model order, not in the order of the list.
    std::sort(rows.begin(), rows.end());
    return rows;
}
