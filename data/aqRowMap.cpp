#include "data/aqRowMap.h"

#include <algorithm>
#include <string>
#include <utility>

#include "data/aqAdrModel.h"
#include "data/aqFold.h"

namespace
{
const std::uint32_t hidden = static_cast<std::uint32_t>(-1);

wxString thousands(size_t n)
{
    wxString digits = wxString::Format("%zu", n);
    wxString out;
    const size_t len = digits.length();
    for (size_t i = 0; i < len; ++i)
    {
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
    narrowing = !aqSearchIdx::parse(query).empty();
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
    rebuild();
}

void aqRowMap::rebuild()
{
    itemOfStale = true;
    shown.clear();
    if (identity())
    {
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
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    keys.reserve(shown.size());
    for (std::uint32_t row : shown)
        keys.emplace_back(aqCollateKey(model->utf8(row, sortCol)), row);
    if (ascending)
        std::sort(keys.begin(), keys.end());
    else
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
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
    std::sort(rows.begin(), rows.end());
    return rows;
}
