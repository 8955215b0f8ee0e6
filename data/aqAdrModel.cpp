#include "data/aqAdrModel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <wx/debug.h>

#include "data/aqWBr.h"

static_assert(sizeof(wchar_t) == 4, "cells are converted from and to UTF-32 wide strings");

namespace
{
const std::uint32_t gone = static_cast<std::uint32_t>(-1);

// UTF-8 bytes of one wide character; what is no Unicode scalar value (above
// U+10FFFF, or a lone surrogate, which a broken UTF-32 file can hold) becomes
// U+FFFD, so the saved file is valid UTF-8 and reads back as UTF-8.
inline size_t utf8Size(wchar_t w)
{
    const std::uint32_t c = static_cast<std::uint32_t>(w);
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    if (c < 0x110000)
        return 4;
    return 3;
}

size_t utf8Size(const wchar_t* s, size_t n)
{
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i)
        bytes += utf8Size(s[i]);
    return bytes;
}

char* encode(const wchar_t* s, size_t n, char* out)
{
    for (size_t i = 0; i < n; ++i)
    {
        std::uint32_t c = static_cast<std::uint32_t>(s[i]);
        if (c < 0x80)
        {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0x110000 || (c >= 0xD800 && c < 0xE000))
            c = 0xFFFD;
        if (c < 0x800)
        {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
        }
        else if (c < 0x10000)
        {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        else
        {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string encode(const wxString& text)
{
    std::string out(utf8Size(text.wc_str(), text.length()), '\0');
    if (!out.empty())
        encode(text.wc_str(), text.length(), &out[0]);
    return out;
}

inline bool continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Decodes UTF-8 into `out`, which has room for `n` characters; returns how
// many it wrote. A byte that starts no complete sequence gives U+FFFD.
size_t decode(const char* s, size_t n, wchar_t* out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    size_t k = 0;
    size_t i = 0;
    while (i < n)
    {
        const unsigned char b = p[i];
        if (b < 0x80)
        {
            out[k++] = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        size_t more = 0;
        std::uint32_t c = 0;
        if (b >= 0xC0 && b < 0xE0)
            more = 1, c = b & 0x1F;
        else if (b >= 0xE0 && b < 0xF0)
            more = 2, c = b & 0x0F;
        else if (b >= 0xF0 && b < 0xF8)
            more = 3, c = b & 0x07;
        bool ok = more > 0;
        for (size_t j = 1; ok && j <= more; ++j)
        {
            if (i + j >= n || !continuation(p[i + j]))
                ok = false;
            else
                c = (c << 6) | (p[i + j] & 0x3F);
        }
        if (ok)
        {
            out[k++] = static_cast<wchar_t>(c);
            i += more + 1;
        }
        else
        {
            out[k++] = static_cast<wchar_t>(0xFFFD);
            ++i;
        }
    }
    return k;
}

wxString toWx(std::string_view s)
{
    wchar_t small[256];
    std::unique_ptr<wchar_t[]> large;
    wchar_t* out = small;
    if (s.size() > sizeof small / sizeof small[0])
    {
        large.reset(new wchar_t[s.size()]);
        out = large.get();
    }
    const size_t k = decode(s.data(), s.size(), out);
    return wxString(out, k);
}

std::uint32_t* makeBlock(size_t textBytes)
{
    return new std::uint32_t[COL_COUNT + (textBytes + 3) / 4];
}

inline char* textOf(std::uint32_t* block)
{
    return reinterpret_cast<char*>(block + COL_COUNT);
}

// A block for `count` cells given by `put(col, out)`, which writes the cell
// at `out` and returns the end of what it wrote; `bytes` is the total.
template <class Put>
std::uint32_t* buildBlock(size_t bytes, size_t count, Put put)
{
    wxCHECK_MSG(bytes <= 0xFFFFFFFFu, nullptr, "address too long");
    std::uint32_t* block = makeBlock(bytes);
    char* const text = textOf(block);
    char* out = text;
    for (size_t col = 0; col < COL_COUNT; ++col)
    {
        if (col < count)
            out = put(col, out);
        block[col] = static_cast<std::uint32_t>(out - text);
    }
    return block;
}
} // namespace

// ----------------------------------------------------------------------------
// lines
// ----------------------------------------------------------------------------

aqAddress aqAddressFromLine(const wxString& line)
{
    aqAddress a;
    int p = 0;
    for (int col = 0; col < COL_COUNT; ++col)
    {
        const int e = aqTabEnd(line, p);
        if (e > p)
            a[col] = aqTabValue(line, p, e);
        p = e + 1;
    }
    return a;
}

wxString aqFieldLine(const aqAddress& address)
{
    wxString line;
    for (int col = COL_TYP; col < COL_COUNT; ++col)
    {
        line += aqNoTab(address[col]);
        line += '\t';
    }
    return line;
}

// ----------------------------------------------------------------------------
// aqAdrModel
// ----------------------------------------------------------------------------

aqAdrModel::~aqAdrModel()
{
    for (Row& r : rows)
        delete[] r.block;
}

void aqAdrModel::clear()
{
    for (Row& r : rows)
        delete[] r.block;
    rows.clear();
    index.clear();
    indexStale = false;
    posOfIdStale = true;
}

std::string_view aqAdrModel::cell(const Row& r, int col)
{
    if (col < 0 || col >= COL_COUNT)
        return std::string_view();
    const std::uint32_t start = col == 0 ? 0 : r.block[col - 1];
    return std::string_view(textOf(r.block) + start, r.block[col] - start);
}

wxString aqAdrModel::text(size_t row, int col) const
{
    wxCHECK_MSG(row < rows.size(), wxString(), "row out of range");
    return toWx(cell(rows[row], col));
}

std::string_view aqAdrModel::utf8(size_t row, int col) const
{
    wxCHECK_MSG(row < rows.size(), std::string_view(), "row out of range");
    return cell(rows[row], col);
}

bool aqAdrModel::isEmpty(size_t row, int col) const
{
    wxCHECK_MSG(row < rows.size(), true, "row out of range");
    return cell(rows[row], col).empty();
}

aqAddress aqAdrModel::address(size_t row) const
{
    aqAddress a;
    wxCHECK_MSG(row < rows.size(), a, "row out of range");
    for (int col = 0; col < COL_COUNT; ++col)
        a[col] = toWx(cell(rows[row], col));
    return a;
}

aqRefNum aqAdrModel::number(size_t row) const
{
    wxCHECK_MSG(row < rows.size(), 0, "row out of range");
    return rows[row].number;
}

bool aqAdrModel::isChecked(size_t row) const
{
    wxCHECK_MSG(row < rows.size(), false, "row out of range");
    return rows[row].checked;
}

void aqAdrModel::setChecked(size_t row, bool checked)
{
    wxCHECK_RET(row < rows.size(), "row out of range");
    rows[row].checked = checked;
}

aqAdrModel::RowId aqAdrModel::id(size_t row) const
{
    wxCHECK_MSG(row < rows.size(), gone, "row out of range");
    return rows[row].rowId;
}

size_t aqAdrModel::position(RowId rowId) const
{
    if (posOfIdStale)
    {
        posOfId.assign(nextId, gone);
        for (size_t i = 0; i < rows.size(); ++i)
            posOfId[rows[i].rowId] = static_cast<std::uint32_t>(i);
        posOfIdStale = false;
    }
    if (rowId >= posOfId.size() || posOfId[rowId] == gone)
        return npos;
    return posOfId[rowId];
}

// ----------------------------------------------------------------------------
// adding rows
// ----------------------------------------------------------------------------

aqAdrModel::Row aqAdrModel::newRow(std::uint32_t* block, aqRefNum number)
{
    return Row{block, nextId++, number, false};
}

void aqAdrModel::push(Row r, bool bulk)
{
    try
    {
        rows.push_back(r);
    }
    catch (...)
    {
        delete[] r.block;
        throw;
    }
    const size_t pos = rows.size() - 1;
    if (!posOfIdStale && r.rowId == posOfId.size())
        posOfId.push_back(static_cast<std::uint32_t>(pos));
    else
        posOfIdStale = true;
    if (!bulk)
        indexInsert(r.number, pos);
    else if (!indexStale)
    {
        // A file in number order keeps the index as it is read; any other
        // order has it built once, at the first lookup.
        if (index.empty() || index.back().number <= r.number)
            index.push_back(IndexEntry{r.number, static_cast<std::uint32_t>(pos)});
        else
        {
            index.clear();
            indexStale = true;
        }
    }
}

void aqAdrModel::appendRow(const wchar_t* const* cells, const size_t* lengths, size_t count,
                           int prefixLen)
{
    count = std::min<size_t>(count, COL_COUNT);
    size_t bytes = 0;
    for (size_t col = 0; col < count; ++col)
        bytes += utf8Size(cells[col], lengths[col]);
    std::uint32_t* block = buildBlock(bytes, count, [&](size_t col, char* out) {
        return encode(cells[col], lengths[col], out);
    });
    if (!block)
        return;
    const aqRefNum n = count > 0 ? aqRefNrValue(cells[0], lengths[0], prefixLen) : 0;
    push(newRow(block, n > 0 ? n : 0), true);
}

void aqAdrModel::appendRowUtf8(const std::string_view* cells, size_t count, int prefixLen)
{
    count = std::min<size_t>(count, COL_COUNT);
    size_t bytes = 0;
    for (size_t col = 0; col < count; ++col)
        bytes += cells[col].size();
    std::uint32_t* block = buildBlock(bytes, count, [&](size_t col, char* out) {
        if (!cells[col].empty())
            std::memcpy(out, cells[col].data(), cells[col].size());
        return out + cells[col].size();
    });
    if (!block)
        return;
    const aqRefNum n = count > 0 ? aqRefNrValueUtf8(cells[0].data(), cells[0].size(), prefixLen) : 0;
    push(newRow(block, n > 0 ? n : 0), true);
}

void aqAdrModel::renumber(int prefixLen)
{
    bool any = false;
    for (Row& r : rows)
    {
        const std::string_view ref = cell(r, COL_REF);
        const aqRefNum n = aqRefNrValueUtf8(ref.data(), ref.size(), prefixLen);
        if (n > 0 && n != r.number)
        {
            r.number = n;
            any = true;
        }
    }
    if (any)
    {
        index.clear();
        indexStale = true;
    }
}

// ----------------------------------------------------------------------------
// the number index
// ----------------------------------------------------------------------------

void aqAdrModel::ensureIndex() const
{
    if (!indexStale)
        return;
    index.clear();
    index.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        index.push_back(IndexEntry{rows[i].number, static_cast<std::uint32_t>(i)});
    std::sort(index.begin(), index.end());
    indexStale = false;
}

void aqAdrModel::indexInsert(aqRefNum number, size_t pos)
{
    if (indexStale)
        return;
    const IndexEntry e{number, static_cast<std::uint32_t>(pos)};
    index.insert(std::lower_bound(index.begin(), index.end(), e), e);
}

void aqAdrModel::indexErase(aqRefNum number, size_t pos)
{
    if (indexStale)
        return;
    const IndexEntry e{number, static_cast<std::uint32_t>(pos)};
    const auto it = std::lower_bound(index.begin(), index.end(), e);
    if (it != index.end() && it->number == number && it->pos == pos)
        index.erase(it);
}

size_t aqAdrModel::findNumber(aqRefNum n) const
{
    ensureIndex();
    const auto it = std::lower_bound(index.begin(), index.end(), IndexEntry{n, 0});
    if (it == index.end() || it->number != n)
        return npos;
    return it->pos;
}

// ----------------------------------------------------------------------------
// row operations
// ----------------------------------------------------------------------------

void aqAdrModel::setCell(Row& r, int col, std::string_view text)
{
    const std::string_view old = cell(r, col);
    const size_t total = r.block[COL_COUNT - 1];
    const size_t start = static_cast<size_t>(old.data() - textOf(r.block));
    const size_t end = start + old.size();
    const size_t bytes = total - old.size() + text.size();
    wxCHECK_RET(bytes <= 0xFFFFFFFFu, "address too long");
    std::uint32_t* block = makeBlock(bytes);
    char* out = textOf(block);
    const char* in = textOf(r.block);
    std::memcpy(out, in, start);
    if (!text.empty())
        std::memcpy(out + start, text.data(), text.size());
    std::memcpy(out + start + text.size(), in + end, total - end);
    for (int c = 0; c < COL_COUNT; ++c)
        block[c] = c < col ? r.block[c]
                           : static_cast<std::uint32_t>(r.block[c] - old.size() + text.size());
    delete[] r.block;
    r.block = block;
}

size_t aqAdrModel::store(size_t row, aqAddress address, bool newNumber, const aqRefNrState& ref)
{
    wxCHECK_MSG(row == npos || row < rows.size(), npos, "row out of range");
    wxString& refText = address[COL_REF];
    aqRefNum n;
    if (newNumber)
        n = 0;
    else
        n = aqRefNrValue(refText, ref.prefixLen);
    if (n == 0)
    {
        refText = aqRefNrText(ref.prefix, ref.prefixLen, ref.maxRow);
        n = ref.maxRow;
    }

    size_t bytes = 0;
    for (int col = 0; col < COL_COUNT; ++col)
        bytes += utf8Size(address[col].wc_str(), address[col].length());
    std::uint32_t* block = buildBlock(bytes, COL_COUNT, [&](size_t col, char* out) {
        const wxString& t = address[static_cast<int>(col)];
        return encode(t.wc_str(), t.length(), out);
    });
    if (!block)
        return npos;
    aboutToChange();
    if (row == npos)
    {
        push(newRow(block, n), false);
        changed(aqChange::Store, 1);
        return rows.size() - 1;
    }
    Row& r = rows[row];
    indexErase(r.number, row);
    delete[] r.block;
    r.block = block;
    r.number = n;
    indexInsert(n, row);
    changed(aqChange::Store, 1);
    return row;
}

size_t aqAdrModel::remove(std::vector<size_t> doomed)
{
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    doomed.erase(std::lower_bound(doomed.begin(), doomed.end(), rows.size()), doomed.end());
    if (doomed.empty())
        return 0;
    aboutToChange();

    // newPos[i]: where row i goes, or `gone`
    std::vector<std::uint32_t> newPos;
    if (!indexStale)
        newPos.resize(rows.size());
    size_t out = 0;
    size_t d = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (d < doomed.size() && doomed[d] == i)
        {
            ++d;
            delete[] rows[i].block;
            if (!indexStale)
                newPos[i] = gone;
            continue;
        }
        if (!indexStale)
            newPos[i] = static_cast<std::uint32_t>(out);
        rows[out++] = rows[i];
    }
    rows.resize(out);

    if (!indexStale)
    {
        // Deleting keeps the order of what is left, so the index stays sorted.
        size_t k = 0;
        for (const IndexEntry& e : index)
        {
            const std::uint32_t p = newPos[e.pos];
            if (p != gone)
                index[k++] = IndexEntry{e.number, p};
        }
        index.resize(k);
    }
    posOfIdStale = true;
    changed(aqChange::Remove, doomed.size());
    return doomed.size();
}

size_t aqAdrModel::fill(int col, const wxString& text)
{
    if (col < 0 || col >= COL_COUNT || text.empty())
        return 0;
    const std::string t = encode(text);
    size_t count = 0;
    for (Row& r : rows)
    {
        if (cell(r, col).empty())
        {
            if (count == 0)
                aboutToChange();
            setCell(r, col, t);
            ++count;
        }
    }
    if (count > 0)
        changed(aqChange::Fill, count);
    return count;
}

void aqAdrModel::replace(const std::vector<size_t>& at, int col, const wxString& text,
                         aqChange kind)
{
    if (col < 0 || col >= COL_COUNT)
        return;
    const std::string t = encode(text);
    size_t count = 0;
    for (size_t row : at)
    {
        if (row >= rows.size())
            continue;
        if (cell(rows[row], col) != t)
        {
            if (count == 0)
                aboutToChange();
            setCell(rows[row], col, t);
            ++count;
        }
    }
    if (count > 0)
        changed(kind, count);
}

std::vector<size_t> aqAdrModel::find(int col, const wxString& pattern)
{
    std::vector<size_t> matches;
    std::vector<wchar_t> buffer;
    wxString text;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        Row& r = rows[i];
        const std::string_view c = cell(r, col);
        bool match = false;
        if (!c.empty())
        {
            if (buffer.size() < c.size())
                buffer.resize(c.size());
            text.assign(buffer.data(), decode(c.data(), c.size(), buffer.data()));
            match = text.Matches(pattern);
        }
        r.checked = match;
        if (match)
            matches.push_back(i);
    }
    return matches;
}

void aqAdrModel::sortByNumber()
{
    const auto byNumber = [](const Row& a, const Row& b) { return a.number < b.number; };
    if (std::is_sorted(rows.begin(), rows.end(), byNumber))
        return;
    aboutToChange();
    std::stable_sort(rows.begin(), rows.end(), byNumber);
    // in number order the index is the rows themselves
    index.clear();
    index.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        index.push_back(IndexEntry{rows[i].number, static_cast<std::uint32_t>(i)});
    indexStale = false;
    posOfIdStale = true;
    changed(aqChange::Sort, rows.size());
}

aqRefNum aqAdrModel::highestNumber(const wxString& prefix, int prefixLen) const
{
    aqRefNrHighest highest(prefix, prefixLen);
    for (const Row& r : rows)
    {
        const std::string_view ref = cell(r, COL_REF);
        highest.addUtf8(ref.data(), ref.size());
    }
    return highest.value();
}

// ----------------------------------------------------------------------------
// whole content, change notification
// ----------------------------------------------------------------------------

void aqAdrModel::replaceWith(aqAdrModel& loaded, aqChange kind)
{
    aboutToChange();
    // Identities stay unique across the exchange: the new rows get fresh ones.
    for (Row& r : loaded.rows)
        r.rowId = nextId++;
    take(loaded, kind);
}

void aqAdrModel::restoreRows(aqAdrModel& restored, const std::vector<RowId>& ids, aqChange kind)
{
    wxCHECK_RET(ids.size() == restored.rows.size(), "one identity per row");
    aboutToChange();
    for (size_t i = 0; i < restored.rows.size(); ++i)
    {
        Row& r = restored.rows[i];
        r.rowId = ids[i];
        const size_t now = ids[i] < nextId ? position(ids[i]) : npos;
        r.checked = now != npos && rows[now].checked;
        nextId = std::max(nextId, r.rowId + 1);
    }
    take(restored, kind);
}

void aqAdrModel::take(aqAdrModel& other, aqChange kind)
{
    clear();
    rows.swap(other.rows);
    index.swap(other.index);
    indexStale = other.indexStale;
    posOfIdStale = true;
    other.clear();
    unsaved = false;
    saveDue = false;
    if (kind == aqChange::Load)
        notify(aqModelChange{kind, rows.size(), false});
    else
        changed(kind, rows.size());
}

void aqAdrModel::markSaved()
{
    const bool was = unsaved || saveDue;
    unsaved = false;
    saveDue = false;
    if (was)
        notify(aqModelChange{aqChange::Saved, 0, false});
}

void aqAdrModel::addObserver(aqModelObserver* observer)
{
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void aqAdrModel::removeObserver(aqModelObserver* observer)
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void aqAdrModel::beginBatch(aqChange kind)
{
    if (batchDepth++ == 0)
    {
        batchKind = kind;
        batchRows = 0;
        batchWarned = false;
    }
}

void aqAdrModel::endBatch()
{
    wxCHECK_RET(batchDepth > 0, "no batch open");
    if (--batchDepth == 0 && batchRows > 0)
        changed(batchKind, batchRows);
}

void aqAdrModel::aboutToChange()
{
    if (batchDepth > 0)
    {
        if (batchWarned)
            return;
        batchWarned = true;
    }
    const std::vector<aqModelObserver*> told = observers;
    for (aqModelObserver* o : told)
        o->modelChanging();
}

bool aqSavedAtEnd(aqChange kind)
{
    switch (kind)
    {
    case aqChange::Store:
    case aqChange::Fill:
    case aqChange::Import:
    case aqChange::Recover:
    case aqChange::Merge:
    case aqChange::Sync:
        return true;
    default:
        return false;
    }
}

void aqAdrModel::changed(aqChange kind, size_t count)
{
    if (batchDepth > 0)
    {
        batchRows += count > 0 ? count : 1;
        return;
    }
    unsaved = true;
    if (aqSavedAtEnd(kind))
        saveDue = true;
    notify(aqModelChange{kind, count, saveDue});
}

void aqAdrModel::notify(const aqModelChange& change)
{
    // A copy: an observer may unsubscribe while it is told.
    const std::vector<aqModelObserver*> told = observers;
    for (aqModelObserver* o : told)
        o->modelChanged(change);
}

wxString aqDescribeRow(const aqAdrModel& m, size_t row)
{
    wxString who = m.text(row, COL_VORNAME);
    const wxString name = m.text(row, COL_NAME);
    if (!name.empty())
        who += (who.empty() ? "" : " ") + name;
    const wxString firm = m.text(row, COL_FIRMA);
    if (!firm.empty())
        who += (who.empty() ? "" : ", ") + firm;
    const wxString town = m.text(row, COL_ORT);
    if (!town.empty())
        who += ", " + town;
    return who + " (" + m.text(row, COL_REF) + ")";
}

aqModelObserver::~aqModelObserver() = default;

void aqModelObserver::modelChanging()
{
}
