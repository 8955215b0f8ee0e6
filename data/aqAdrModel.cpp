/*
 * Keeps a table of address rows in memory, each row's cells packed as UTF-8 in one heap block, and
 * turns every edit into a record that can be taken back. An edit first warns the observers, then
 * opens or extends the pending record, swaps row blocks so that the old ones pass to the record,
 * and finally seals, numbers, logs and announces it; a batch delays the sealing until its
 * outermost end. Rows are found by number through the rows themselves while they are sorted, else
 * through a sorted index, and by identity through a position table. Both lookups are rebuilt only
 * when asked for after going stale. Code that moves rows or alters numbers must therefore keep
 * these lookups and the byte count in step.
 */
#include "data/aqAdrModel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <wx/debug.h>

#include "data/aqWBr.h"

// encode and decode treat one wchar_t as one whole character. With 16-bit units a character above
// U+FFFF would arrive as two surrogates, and each would be written as U+FFFD.
static_assert(sizeof(wchar_t) == 4, "cells are converted from and to UTF-32 wide strings");

namespace
{
// Marks an identity that has no position. As the largest 32-bit value it also sorts behind every
// real rank when revert restores an order.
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
    // U+FFFD takes three bytes, so values above U+10FFFF count as three. A lone surrogate has
    // already been counted as three by the test for 0x10000.
    return 3;
}

// Must agree exactly with what encode writes: blocks are allocated from this sum, and encode has
// no bound to check against.
size_t utf8Size(const wchar_t* s, size_t n)
{
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i)
        bytes += utf8Size(s[i]);
    return bytes;
}

// Writes exactly utf8Size(s, n) bytes without a terminator and returns the end, so that cells can
// be written one behind the other. U+20AC, for example, gives E2 82 AC.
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
        // The replacement is made before the length is chosen, so it takes the three-byte branch
        // that utf8Size has counted.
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
    // Each turn uses up at least one byte and writes one character, which is why room for n
    // characters is enough. After a broken sequence only its first byte is skipped: E2 82 41 gives
    // U+FFFD for E2, U+FFFD for the stray 82, then the letter A.
    while (i < n)
    {
        const unsigned char b = p[i];
        if (b < 0x80)
        {
            out[k++] = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        // Stays 0 for a stray continuation byte and for F8 and above, which makes ok false below.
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
            // The length is tested first, so a sequence cut off at the end of the text is not read
            // past it.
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
    // The size in bytes is an upper bound for the number of characters, so a cell of up to 256
    // bytes needs no allocation for decoding.
    if (s.size() > sizeof small / sizeof small[0])
    {
        large.reset(new wchar_t[s.size()]);
        out = large.get();
    }
    const size_t k = decode(s.data(), s.size(), out);
    return wxString(out, k);
}

// A row's block holds its cells' ends, then their text, in one of three
// forms, told by its first 16 bits:
//   - every cell shorter than 255 bytes (nearly every address): the mark
//     `small`, then the length of every cell as a byte;
//   - a row shorter than 64 kB: the end of every cell as a 16-bit number
//     (the first end is then below both marks);
//   - else the mark `wide`, 16-bit numbers that are not used, then the end
//     of every cell as a 32-bit number.
static_assert(COL_COUNT % 2 == 0, "16-bit ends fill whole words");
// Both marks stand where the 16-bit form has its first end. makeBlock picks that form only for
// totals below 0xFFFE, so a real end cannot be mistaken for a mark.
const std::uint16_t wide = 0xFFFF;
const std::uint16_t small = 0xFFFE;
const size_t narrowWords = COL_COUNT / 2;
// Two bytes for the mark and one for each cell's length. The text follows directly, so it may
// start in the middle of a word.
const size_t smallHead = 2 + COL_COUNT;

inline std::uint16_t markOf(const std::uint32_t* block)
{
    return reinterpret_cast<const std::uint16_t*>(block)[0];
}

inline size_t headBytes(const std::uint32_t* block)
{
    const std::uint16_t m = markOf(block);
    return m == small ? smallHead : m == wide ? (narrowWords + COL_COUNT) * 4 : narrowWords * 4;
}

// In the small form the end is a sum over all cells up to col, in the other two it is read
// directly. Lengths 3, 0, 5 give the ends 3, 3, 8.
inline std::uint32_t endOf(const std::uint32_t* block, int col)
{
    const std::uint16_t m = markOf(block);
    if (m == small)
    {
        const unsigned char* len = reinterpret_cast<const unsigned char*>(block) + 2;
        std::uint32_t end = 0;
        for (int c = 0; c <= col; ++c)
            end += len[c];
        return end;
    }
    return m == wide ? block[narrowWords + col] : reinterpret_cast<const std::uint16_t*>(block)[col];
}

// Cells are set in column order.
inline void setEnd(std::uint32_t* block, int col, std::uint32_t end)
{
    // The small form stores a difference and needs the earlier ends in place: ends 3 and then 8
    // are stored as 3 and 5. In the 16-bit form column 0 overwrites the mark of 0, but its end
    // stays below both marks, so the form is still recognised afterwards.
    const std::uint16_t m = markOf(block);
    if (m == small)
        reinterpret_cast<unsigned char*>(block)[2 + col] =
            static_cast<unsigned char>(end - (col == 0 ? 0 : endOf(block, col - 1)));
    else if (m == wide)
        block[narrowWords + col] = end;
    else
        reinterpret_cast<std::uint16_t*>(block)[col] = static_cast<std::uint16_t>(end);
}

// A block for `textBytes` of text whose longest cell has `longest` bytes.
std::uint32_t* makeBlock(size_t textBytes, size_t longest)
{
    // A longest cell of 254 bytes still gives the small form, whatever the total is. With a
    // longest cell of 300 bytes a total of 65533 takes 16-bit ends and 65534 takes 32-bit ones.
    const std::uint16_t m = longest < 255 ? small : textBytes >= small ? wide : 0;
    const size_t head = m == small ? smallHead : m == wide ? (narrowWords + COL_COUNT) * 4 : narrowWords * 4;
    std::uint32_t* block = new std::uint32_t[(head + textBytes + 3) / 4];
    // The mark has to be written before textOf or setEnd is used on the block, because both read
    // the form from it.
    reinterpret_cast<std::uint16_t*>(block)[0] = m;
    return block;
}

inline char* textOf(std::uint32_t* block)
{
    return reinterpret_cast<char*>(block) + headBytes(block);
}

inline const char* textOf(const std::uint32_t* block)
{
    return reinterpret_cast<const char*>(block) + headBytes(block);
}

// A block for `count` cells given by `put(col, out)`, which writes the cell
// at `out` and returns the end of what it wrote; `bytes` is the total.
template <class Put>
std::uint32_t* buildBlock(size_t bytes, size_t longest, size_t count, Put put)
{
    // Ends have at most 32 bits. Callers get nullptr for a longer text and leave before they touch
    // the table.
    wxCHECK_MSG(bytes <= 0xFFFFFFFFu, nullptr, "address too long");
    std::uint32_t* block = makeBlock(bytes, longest);
    char* const text = textOf(block);
    char* out = text;
    // Runs over all columns even when fewer cells are given: the missing ones get the end of the
    // last cell and so read as empty.
    for (size_t col = 0; col < COL_COUNT; ++col)
    {
        if (col < count)
            out = put(col, out);
        setEnd(block, static_cast<int>(col), static_cast<std::uint32_t>(out - text));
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
        // An empty field leaves its column as the address was constructed. p then goes one past e,
        // over the separator.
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
    // Columns before COL_TYP are left out. A tab follows each value, the last one too.
    for (int col = COL_TYP; col < COL_COUNT; ++col)
    {
        line += aqNoTab(address[col]);
        line += '\t';
    }
    return line;
}

// ----------------------------------------------------------------------------
// change records
// ----------------------------------------------------------------------------

namespace
{
// What a row costs beside its block: its place in the rows, the number
// index and the identity map, and the allocator's share.
const size_t kRowOverhead = sizeof(void*) * 3 + 16 + 16 + 4;

// A block does not store its own size, so it is worked out again from the head and the last end,
// with the rounding of makeBlock. A head of 20 bytes with 9 bytes of text gives (20 + 9 + 3) / 4 =
// 8 words.
size_t blockWords(const std::uint32_t* block)
{
    return (headBytes(block) + endOf(block, COL_COUNT - 1) + 3) / 4;
}
} // namespace

// The view points into the block and is valid only as long as the block lives. A missing block, as
// in the change for an added row, reads as empty cells.
std::string_view aqRowText::cell(int col) const
{
    if (!block || col < 0 || col >= COL_COUNT)
        return std::string_view();
    const std::uint32_t start = col == 0 ? 0 : endOf(block, col - 1);
    return std::string_view(textOf(block) + start, endOf(block, col) - start);
}

size_t aqRowText::bytes() const
{
    return block ? blockWords(block) * 4 + 16 : 0;
}

// The caller owns the copy. revert puts copies into the rows, so the record keeps its own text and
// can be used again.
std::uint32_t* aqRowText::copy() const
{
    if (!block)
        return nullptr;
    const size_t words = blockWords(block);
    std::uint32_t* c = new std::uint32_t[words];
    std::memcpy(c, block, words * 4);
    return c;
}

// Counts reserved capacity, not just the entries in use, and adds the old texts the changes hold.
size_t aqChangeRecord::bytes() const
{
    size_t b = sizeof(*this) + (rows.capacity() + whole.capacity()) * sizeof(aqRowChange) +
               order.capacity() * sizeof(aqRowId);
    for (const aqRowChange& r : rows)
        b += r.before.bytes();
    for (const aqRowChange& r : whole)
        b += r.before.bytes();
    return b;
}

// ----------------------------------------------------------------------------
// aqAdrModel
// ----------------------------------------------------------------------------

size_t aqAdrModel::rowBytes(const std::uint32_t* block)
{
    // heldBytes is raised and lowered by this same amount, so it has to be called while the row
    // still has its block. The block must not be null.
    return blockWords(block) * 4 + kRowOverhead;
}

// Row does not free its block by itself. Blocks handed to a record were set to nullptr in the row,
// and delete[] ignores those.
aqAdrModel::~aqAdrModel()
{
    for (Row& r : rows)
        delete[] r.block;
}

// nextId is left alone, so identities of the rows dropped here are not given out again. An empty
// table counts as sorted by number. Nothing is recorded or announced; that is up to the caller.
void aqAdrModel::clear()
{
    for (Row& r : rows)
        delete[] r.block;
    rows.clear();
    heldBytes = 0;
    index.clear();
    indexStale = false;
    byRows = true;
    posOfIdStale = true;
}

// Takes identity, number and check mark from the row as it is now, so it must run before the
// number is overwritten. The block goes to the change: callers then replace or null r.block and do
// not free it.
aqRowChange aqAdrModel::changeOf(const Row& r, size_t pos, aqRowChange::What what, std::uint32_t op,
                                  std::uint32_t* before)
{
    aqRowChange e;
    e.what = what;
    e.id = r.rowId;
    e.pos = static_cast<std::uint32_t>(pos);
    e.op = op;
    e.checked = r.checked;
    e.number = r.number;
    e.before = aqRowText(before);
    return e;
}

std::string_view aqAdrModel::cell(const Row& r, int col)
{
    if (col < 0 || col >= COL_COUNT)
        return std::string_view();
    const std::uint32_t start = col == 0 ? 0 : endOf(r.block, col - 1);
    return std::string_view(textOf(r.block) + start, endOf(r.block, col) - start);
}

wxString aqAdrModel::text(size_t row, int col) const
{
    // wxCHECK_MSG returns the given value in release builds as well, so a row out of range gives
    // an empty text there too.
    wxCHECK_MSG(row < rows.size(), wxString(), "row out of range");
    return toWx(cell(rows[row], col));
}

// The view ends with the row's block, which any write to the row replaces. A caller that edits the
// row has to copy the text first.
std::string_view aqAdrModel::utf8(size_t row, int col) const
{
    wxCHECK_MSG(row < rows.size(), std::string_view(), "row out of range");
    return cell(rows[row], col);
}

// Fetches all ends in one pass; calling endOf for each column would add up the small form's
// lengths again and again. Cell c runs from ends[c - 1], or 0 for the first, up to ends[c] in the
// returned text. A row out of range gives nullptr and zeros.
const char* aqAdrModel::utf8Row(size_t row, std::uint32_t (&ends)[COL_COUNT]) const
{
    if (row >= rows.size())
    {
        std::fill(std::begin(ends), std::end(ends), 0u);
        return nullptr;
    }
    const std::uint32_t* block = rows[row].block;
    const std::uint16_t m = markOf(block);
    if (m == small)
    {
        const unsigned char* len = reinterpret_cast<const unsigned char*>(block) + 2;
        std::uint32_t end = 0;
        for (int col = 0; col < COL_COUNT; ++col)
            ends[col] = end += len[col];
    }
    else
        for (int col = 0; col < COL_COUNT; ++col)
            ends[col] = m == wide ? block[narrowWords + col] : reinterpret_cast<const std::uint16_t*>(block)[col];
    return textOf(block);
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
    // The mark is not part of the saved state: no record, no notice and no unsaved flag. A change
    // of the row itself does note the mark it had.
    rows[row].checked = checked;
}

aqAdrModel::RowId aqAdrModel::id(size_t row) const
{
    wxCHECK_MSG(row < rows.size(), gone, "row out of range");
    return rows[row].rowId;
}

// Returns npos for an identity that has no row now. The table is rebuilt here when stale and has
// nextId slots, which relies on nextId being above every identity in the rows.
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
    // Uses up an identity even if the row is not added in the end. The row gets the block but does
    // not free it.
    return Row{block, nextId++, number, false};
}

// Takes over the block of r, also when adding fails. With bulk, a row that arrives out of order
// only makes the index stale; without it, the entry is inserted at its sorted place at once.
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
    heldBytes += rowBytes(r.block);
    // The table can grow by one only if the new identity is exactly the next slot; otherwise it is
    // left to position to rebuild.
    if (!posOfIdStale && r.rowId == posOfId.size())
        posOfId.push_back(static_cast<std::uint32_t>(pos));
    else
        posOfIdStale = true;
    // Equal numbers count as in order. After 5, 5, 7 another 7 keeps the rows as their own index,
    // while a 6 ends that.
    if (byRows)
    {
        // Rows in number order need no index of their own.
        if (pos > 0 && rows[pos - 1].number > r.number)
            numbersMoved();
    }
    else if (!bulk)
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

// Measures all cells first and then encodes straight into one block of the right size. Cells
// beyond COL_COUNT are dropped. Neither a record nor a notice is made, so this is for filling a
// model, not for editing one that is being observed.
void aqAdrModel::appendRow(const wchar_t* const* cells, const size_t* lengths, size_t count,
                           int prefixLen)
{
    count = std::min<size_t>(count, COL_COUNT);
    size_t bytes = 0;
    size_t longest = 0;
    for (size_t col = 0; col < count; ++col)
    {
        const size_t b = utf8Size(cells[col], lengths[col]);
        bytes += b;
        longest = std::max(longest, b);
    }
    std::uint32_t* block = buildBlock(bytes, longest, count, [&](size_t col, char* out) {
        return encode(cells[col], lengths[col], out);
    });
    if (!block)
        return;
    // A row without a positive key is kept under number 0.
    const aqRefNum n = count > 0 ? aqRefNrKey(cells[0], lengths[0], prefixLen) : 0;
    push(newRow(block, n > 0 ? n : 0), true);
}

// Copies the bytes as they are. Broken sequences stay in the block, and only toWx and find show
// them as U+FFFD when they decode.
void aqAdrModel::appendRowUtf8(const std::string_view* cells, size_t count, int prefixLen)
{
    count = std::min<size_t>(count, COL_COUNT);
    size_t bytes = 0;
    size_t longest = 0;
    for (size_t col = 0; col < count; ++col)
    {
        bytes += cells[col].size();
        longest = std::max(longest, cells[col].size());
    }
    std::uint32_t* block = buildBlock(bytes, longest, count, [&](size_t col, char* out) {
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!cells[col].empty())
            std::memcpy(out, cells[col].data(), cells[col].size());
        return out + cells[col].size();
    });
    if (!block)
        return;
    const aqRefNum n = count > 0 ? aqRefNrKeyUtf8(cells[0].data(), cells[0].size(), prefixLen) : 0;
    push(newRow(block, n > 0 ? n : 0), true);
}

// Derives the numbers again from the reference texts for another prefix length. A row whose text
// gives no positive key keeps its number. The change is not recorded.
void aqAdrModel::renumber(int prefixLen)
{
    bool any = false;
    for (Row& r : rows)
    {
        const std::string_view ref = cell(r, COL_REF);
        const aqRefNum n = aqRefNrKeyUtf8(ref.data(), ref.size(), prefixLen);
        if (n > 0 && n != r.number)
        {
            r.number = n;
            any = true;
        }
    }
    if (any)
    {
        numbersMoved();
    }
}

// ----------------------------------------------------------------------------
// the number index
// ----------------------------------------------------------------------------

void aqAdrModel::numbersMoved()
{
    // From here on lookups go through the index, which ensureIndex builds at the next one. byRows
    // becomes true again only through clear, sortByNumber or take.
    byRows = false;
    index.clear();
    indexStale = true;
}

void aqAdrModel::ensureIndex() const
{
    if (byRows || !indexStale)
        return;
    index.clear();
    index.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        index.push_back(IndexEntry{rows[i].number, static_cast<std::uint32_t>(i)});
    std::sort(index.begin(), index.end());
    indexStale = false;
}

// Adds an entry for this one row and shifts no others, so pos must be the last row or one whose
// old entry was erased before. The row has to be in rows already.
void aqAdrModel::indexInsert(aqRefNum number, size_t pos)
{
    if (byRows)
    {
        // The row at `pos` took `number`: the rows stay in order, or the
        // index is made at the next lookup.
        if ((pos > 0 && rows[pos - 1].number > number) ||
            (pos + 1 < rows.size() && rows[pos + 1].number < number))
            numbersMoved();
        return;
    }
    if (indexStale)
        return;
    const IndexEntry e{number, static_cast<std::uint32_t>(pos)};
    index.insert(std::lower_bound(index.begin(), index.end(), e), e);
}

void aqAdrModel::indexErase(aqRefNum number, size_t pos)
{
    if (byRows || indexStale)
        return;
    // lower_bound may stop at the next larger entry, so number and position are both compared
    // before anything is erased.
    const IndexEntry e{number, static_cast<std::uint32_t>(pos)};
    const auto it = std::lower_bound(index.begin(), index.end(), e);
    if (it != index.end() && it->number == number && it->pos == pos)
        index.erase(it);
}

// Gives the first row with the number in both cases, since entries with equal numbers stand in row
// order. With the numbers 3, 7, 7, 9 a search for 7 gives 1, and positionsOfNumber gives 1 and 2.
size_t aqAdrModel::findNumber(aqRefNum n) const
{
    if (byRows)
    {
        const auto at = std::lower_bound(rows.begin(), rows.end(), n,
                                         [](const Row& r, aqRefNum v) { return r.number < v; });
        if (at == rows.end() || at->number != n)
            return npos;
        return static_cast<size_t>(at - rows.begin());
    }
    ensureIndex();
    const auto it = std::lower_bound(index.begin(), index.end(), IndexEntry{n, 0});
    if (it == index.end() || it->number != n)
        return npos;
    return it->pos;
}

std::vector<size_t> aqAdrModel::positionsOfNumber(aqRefNum n) const
{
    std::vector<size_t> out;
    if (byRows)
    {
        auto at = std::lower_bound(rows.begin(), rows.end(), n,
                                   [](const Row& r, aqRefNum v) { return r.number < v; });
        for (; at != rows.end() && at->number == n; ++at)
            out.push_back(static_cast<size_t>(at - rows.begin()));
        return out;
    }
    ensureIndex();
    for (auto it = std::lower_bound(index.begin(), index.end(), IndexEntry{n, 0});
         it != index.end() && it->number == n; ++it)
        out.push_back(it->pos);
    return out;
}

// ----------------------------------------------------------------------------
// row operations
// ----------------------------------------------------------------------------

std::uint32_t* aqAdrModel::setCell(Row& r, int col, std::string_view text)
{
    // Builds a new block around the replaced cell and returns the old one, which now belongs to
    // the caller. The column must be valid, as fill and replace check. With lengths 4, 6, 5 and 10
    // new bytes in column 1, start is 4, end is 10, the total becomes 15 - 6 + 10 = 19 and the
    // ends become 4, 14, 19.
    const std::string_view old = cell(r, col);
    const size_t total = endOf(r.block, COL_COUNT - 1);
    const size_t start = static_cast<size_t>(old.data() - textOf(r.block));
    const size_t end = start + old.size();
    const size_t bytes = total - old.size() + text.size();
    wxCHECK_MSG(bytes <= 0xFFFFFFFFu, nullptr, "address too long");
    // The longest cell is looked up again because the new text can change the form of the row, in
    // either direction: 300 bytes in a small row need a larger head.
    size_t longest = text.size();
    for (int c = 0; c < COL_COUNT; ++c)
        if (c != col)
            longest = std::max(longest, cell(r, c).size());
    std::uint32_t* block = makeBlock(bytes, longest);
    char* out = textOf(block);
    const char* in = textOf(r.block);
    std::memcpy(out, in, start);
    if (!text.empty())
        std::memcpy(out + start, text.data(), text.size());
    std::memcpy(out + start + text.size(), in + end, total - end);
    for (int c = 0; c < COL_COUNT; ++c)
        setEnd(block, c,
               c < col ? endOf(r.block, c)
                       : static_cast<std::uint32_t>(endOf(r.block, c) - old.size() + text.size()));
    std::uint32_t* was = r.block;
    heldBytes += rowBytes(block);
    heldBytes -= rowBytes(was);
    r.block = block;
    return was;
}

// Appends for npos, otherwise overwrites the row, and returns where it is now stored. The address
// is taken by value because its reference text may be replaced here.
size_t aqAdrModel::store(size_t row, aqAddress address, bool newNumber, const aqRefNrState& ref)
{
    wxCHECK_MSG(row == npos || row < rows.size(), npos, "row out of range");
    wxString& refText = address[COL_REF];
    aqRefNum n;
    if (newNumber)
        n = 0;
    else
        n = aqRefNrKey(refText, ref.prefixLen);
    // Reached for a row that asks for a new number and for a text without a key. ref is const
    // here, so moving maxRow on for the next row is left to the caller.
    if (n == 0)
    {
        refText = aqRefNrText(ref.prefix, ref.prefixLen, ref.maxRow);
        n = ref.maxRow;
    }

    size_t bytes = 0;
    size_t longest = 0;
    for (int col = 0; col < COL_COUNT; ++col)
    {
        const size_t b = utf8Size(address[col].wc_str(), address[col].length());
        bytes += b;
        longest = std::max(longest, b);
    }
    std::uint32_t* block = buildBlock(bytes, longest, COL_COUNT, [&](size_t col, char* out) {
        const wxString& t = address[static_cast<int>(col)];
        return encode(t.wc_str(), t.length(), out);
    });
    if (!block)
        return npos;
    // Stands after everything that can fail and before the first change to the rows, so observers
    // still see the old content and are not warned in vain.
    aboutToChange();
    if (row == npos)
    {
        // Rows appended one after the other in a batch (an import) are one
        // operation, which is taken back or done again at once.
        const bool more = pending && !pending->rows.empty() && pending->rows.back().what == aqRowChange::Added &&
                          pending->rows.back().op + 1 == pendingOps && pending->rows.back().pos + 1 == rows.size();
        // The last operation must be such an append and its row must still be the last one. Three
        // appends in a batch then all get op 0 and pendingOps stays 1. Outside a batch the record
        // is sealed after each store, so each append is an operation of its own.
        aqChangeRecord& rec = more ? *pending : recordOp();
        push(newRow(block, n), false);
        aqRowChange e;
        e.what = aqRowChange::Added;
        e.id = rows.back().rowId;
        e.pos = static_cast<std::uint32_t>(rows.size() - 1);
        e.op = pendingOps - 1;
        rec.rows.push_back(std::move(e));
        changed(aqChange::Store, 1);
        return rows.size() - 1;
    }
    aqChangeRecord& rec = recordOp();
    Row& r = rows[row];
    // The order matters: indexErase and changeOf need the old number, and indexInsert compares the
    // new one with the neighbours, so it comes after the row is written.
    indexErase(r.number, row);
    aqRowChange e = changeOf(r, row, aqRowChange::Written, pendingOps - 1, r.block);
    heldBytes -= rowBytes(r.block);
    heldBytes += rowBytes(block);
    r.block = block;
    r.number = n;
    indexInsert(n, row);
    rec.rows.push_back(std::move(e));
    changed(aqChange::Store, 1);
    return row;
}

// Brings the list into the form removeSorted needs: ascending, without duplicates, in range and
// not empty. With ten rows {5, 2, 5, 99} becomes {2, 5}. Returns how many rows went.
size_t aqAdrModel::remove(std::vector<size_t> doomed)
{
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    doomed.erase(std::lower_bound(doomed.begin(), doomed.end(), rows.size()), doomed.end());
    if (doomed.empty())
        return 0;
    aboutToChange();
    aqChangeRecord& rec = recordOp();
    removeSorted(doomed, rec, pendingOps - 1);
    changed(aqChange::Remove, doomed.size());
    return doomed.size();
}

void aqAdrModel::removeSorted(const std::vector<size_t>& doomed, aqChangeRecord& rec,
                              std::uint32_t op)
{
    // Each row is noted with the row after it that stays, found from the end.
    const size_t first = rec.rows.size();
    rec.rows.resize(first + doomed.size());
    aqRowId after = aqNoRow;
    for (size_t d = doomed.size(); d-- > 0;)
    {
        const size_t i = doomed[d];
        // Rows deleted side by side share the same follower. For rows a to f and doomed {1, 2, 4},
        // e is noted with f, c with d, and b with d again.
        if (d + 1 == doomed.size() || doomed[d + 1] != i + 1)
            after = i + 1 < rows.size() ? rows[i + 1].rowId : aqNoRow;
        Row& r = rows[i];
        heldBytes -= rowBytes(r.block);
        aqRowChange& e = rec.rows[first + d] = changeOf(r, i, aqRowChange::Removed, op, r.block);
        e.next = after;
        r.block = nullptr;
    }

    // Only the rows from the first one deleted on move.
    const size_t from = doomed.front();
    const bool keepIndex = !indexStale && !byRows;
    // Has to run before the rows are closed up, while doomed still points at the rows that go.
    if (!posOfIdStale)
        for (size_t i : doomed)
            posOfId[rows[i].rowId] = gone;
    size_t out = from;
    size_t d = 0;
    for (size_t i = from; i < rows.size(); ++i)
    {
        if (d < doomed.size() && doomed[d] == i)
        {
            ++d;
            continue;
        }
        rows[out++] = rows[i];
    }
    // The tail holds only copies of pointers that were moved down, or nulls, so cutting it off
    // loses no text.
    rows.resize(out);

    if (keepIndex)
    {
        // Deleting keeps the order of what is left, so the index stays sorted.
        size_t k = 0;
        for (const IndexEntry& e : index)
        {
            if (e.pos < from)
            {
                index[k++] = e;
                continue;
            }
            // The distance to the start of doomed is the number of deleted rows before this one.
            // With {1, 2, 4} gone, position 3 becomes 2 - 1 = 1 and position 5 becomes 5 - 3 = 2.
            const auto at = std::lower_bound(doomed.begin(), doomed.end(), static_cast<size_t>(e.pos));
            if (at != doomed.end() && *at == e.pos)
                continue;
            index[k++] = IndexEntry{e.number, static_cast<std::uint32_t>(e.pos - (at - doomed.begin()))};
        }
        index.resize(k);
    }
    movedFrom(from);
}

void aqAdrModel::cameBack(const std::vector<std::pair<size_t, size_t>>& places)
{
    if (byRows)
    {
        // Still in number order when each row that came back fits between
        // its neighbours.
        for (size_t p = 0; p < places.size(); ++p)
        {
            // The place is counted without the rows that came back, so the p-th of them now stands
            // p further on. Pairs of rows that were there before need no test, as they were
            // already in order.
            const size_t q = places[p].first + p;
            if ((q > 0 && rows[q - 1].number > rows[q].number) ||
                (q + 1 < rows.size() && rows[q + 1].number < rows[q].number))
            {
                numbersMoved();
                return;
            }
        }
        return;
    }
    if (indexStale)
        return;
    // The entries after a place move up by the rows that came back before
    // them; the rows that came back join them.
    for (IndexEntry& e : index)
    {
        // Counts the places at or before the old position. With two rows back at place 2, position
        // 2 becomes 4 and position 1 stays. Later rows never move up by less than earlier ones, so
        // the index remains sorted.
        const size_t before = static_cast<size_t>(
            std::upper_bound(places.begin(), places.end(), static_cast<size_t>(e.pos),
                             [](size_t v, const std::pair<size_t, size_t>& pl) { return v < pl.first; }) -
            places.begin());
        e.pos += static_cast<std::uint32_t>(before);
    }
    // Each single insert shifts all entries behind it; with many rows one sort at the end replaces
    // that repeated work.
    if (places.size() > 64)
    {
        for (size_t p = 0; p < places.size(); ++p)
        {
            const size_t q = places[p].first + p;
            index.push_back(IndexEntry{rows[q].number, static_cast<std::uint32_t>(q)});
        }
        std::sort(index.begin(), index.end());
        return;
    }
    for (size_t p = 0; p < places.size(); ++p)
    {
        const size_t q = places[p].first + p;
        const IndexEntry e{rows[q].number, static_cast<std::uint32_t>(q)};
        index.insert(std::lower_bound(index.begin(), index.end(), e), e);
    }
}

void aqAdrModel::movedFrom(size_t from)
{
    if (posOfIdStale)
        return;
    // revert can raise nextId without touching the table, so it may be too short for the rows that
    // came back.
    if (posOfId.size() < nextId)
        posOfId.resize(nextId, gone);
    for (size_t i = from; i < rows.size(); ++i)
        posOfId[rows[i].rowId] = static_cast<std::uint32_t>(i);
}

// The record is opened at the first row that really changes. A call that changes nothing therefore
// warns nobody and records nothing, and all rows of one call share one operation number.
void aqAdrModel::writeRecorded(aqChangeRecord*& rec, size_t pos, int col, std::string_view text)
{
    if (!rec)
    {
        aboutToChange();
        rec = &recordOp();
    }
    Row& r = rows[pos];
    std::uint32_t* const was = setCell(r, col, text);
    rec->rows.push_back(changeOf(r, pos, aqRowChange::Written, pendingOps - 1, was));
}

size_t aqAdrModel::fill(int col, const wxString& text)
{
    // An empty text would rewrite empty cells with the same content and report them as changed.
    if (col < 0 || col >= COL_COUNT || text.empty())
        return 0;
    const std::string t = encode(text);
    size_t count = 0;
    aqChangeRecord* rec = nullptr;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (cell(rows[i], col).empty())
        {
            writeRecorded(rec, i, col, t);
            ++count;
        }
    }
    if (count > 0)
        changed(aqChange::Fill, count);
    return count;
}

// Rows out of range and cells that already have the text are skipped, so count holds real changes
// only. kind is passed on to changed, where it also decides whether saving becomes due.
void aqAdrModel::replace(const std::vector<size_t>& at, int col, const wxString& text,
                         aqChange kind)
{
    if (col < 0 || col >= COL_COUNT)
        return;
    const std::string t = encode(text);
    size_t count = 0;
    aqChangeRecord* rec = nullptr;
    std::vector<size_t> sorted(at);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (size_t row : sorted)
    {
        if (row >= rows.size())
            continue;
        if (cell(rows[row], col) != t)
        {
            writeRecorded(rec, row, col, t);
            ++count;
        }
    }
    if (count > 0)
        changed(kind, count);
}

// Sets the check mark of every row: matches get it and all others lose it. An empty cell does not
// match, not even the pattern *. The marks are neither recorded nor announced.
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
            // The buffer is shared by all rows and only grows. Its size in bytes is enough, as
            // decode writes no more characters than it reads bytes.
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
    aqChangeRecord& rec = recordOp();
    rec.moved = true;
    // A second sort in the same batch leaves the noted order alone, so taking back the record
    // leads to the order before the first one.
    if (rec.order.empty() && rec.rows.empty())
    {
        rec.order.reserve(rows.size());
        for (const Row& r : rows)
            rec.order.push_back(r.rowId);
    }
    // Rows with equal numbers keep their order. Only the small Row values move; the text blocks
    // stay where they are.
    std::stable_sort(rows.begin(), rows.end(), byNumber);
    // in number order the index is the rows themselves
    index.clear();
    // clear alone would keep the memory of an index that is not needed while the rows are sorted.
    index.shrink_to_fit();
    indexStale = false;
    byRows = true;
    posOfIdStale = true;
    changed(aqChange::Sort, rows.size());
}

aqRefNum aqAdrModel::highestNumber(const wxString& prefix, int prefixLen) const
{
    aqRefNrHighest highest(prefix, prefixLen);
    // Reads the reference texts rather than the stored numbers, as the result depends on the
    // prefix. The cost is a pass over all rows.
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
    // Observers are warned while the old rows are still in place. The loaded model ends up empty,
    // as take moves its rows over without copying text.
    aboutToChange();
    // Identities stay unique across the exchange: the new rows get fresh ones.
    for (Row& r : loaded.rows)
        r.rowId = nextId++;
    take(loaded, kind);
}

void aqAdrModel::take(aqAdrModel& other, aqChange kind)
{
    aqChangeRecord& rec = recordOp();
    rec.allRows = true;
    rec.moved = true;
    // A load ends the history, so its rows before go at once; a recovery
    // can be taken back and keeps them.
    // Within a batch, what came before in it is lost: the record keeps no
    // rows then, and the history ends with it.
    const bool keep = kind != aqChange::Load && pendingOps == 1;
    // pendingOps is 1 when recordOp has just opened the record, that is, when nothing else came
    // before in the batch.
    if (keep)
    {
        rec.rows.clear();
        rec.whole.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            Row& r = rows[i];
            rec.whole.push_back(changeOf(r, i, aqRowChange::Removed, 0, r.block));
            // The record owns the text now; without this clear would free it below.
            r.block = nullptr;
        }
    }
    else
    {
        rec.rows.clear();
        rec.whole.clear();
    }
    clear();
    rows.swap(other.rows);
    heldBytes = other.heldBytes;
    index.swap(other.index);
    indexStale = other.indexStale;
    byRows = other.byRows;
    posOfIdStale = true;
    // After the swaps the other model has the emptied containers of this one. Its clear resets the
    // byte count and the index flags, so it can be destroyed or filled again.
    other.rows.clear();
    other.clear();
    unsaved = false;
    saveDue = false;
    // changed would mark the model as unsaved, so a load outside a batch is sealed, numbered,
    // logged and announced here instead.
    if (kind == aqChange::Load && batchDepth == 0)
    {
        std::unique_ptr<aqChangeRecord> done = std::move(pending);
        done->kind = kind;
        done->serial = ++serial;
        logRecord(*done);
        pendingOps = 0;
        aqModelChange change{kind, rows.size(), false};
        change.record = std::shared_ptr<const aqChangeRecord>(done.release());
        notify(std::move(change));
    }
    else
        changed(kind, rows.size());
}

// Takes back a record and returns the record of doing so; reverting that one does the change
// again. Whole content, a noted order and single row changes are handled separately. due tells
// whether the result needs saving, and the given record is not altered.
std::shared_ptr<const aqChangeRecord> aqAdrModel::revert(const aqChangeRecord& record, bool due)
{
    aboutToChange();
    // A new record, whatever a batch holds open.
    std::unique_ptr<aqChangeRecord> outer = std::move(pending);
    const std::uint32_t outerOps = pendingOps;
    pendingOps = 0;
    aqChangeRecord& inv = recordOp();
    // recordOp has counted an operation already. Counting starts again at 0, because the loop
    // below gives a number to each group it takes back.
    pendingOps = 0;

    if (record.allRows)
    {
        inv.allRows = true;
        inv.moved = true;
        inv.whole.reserve(rows.size());
        std::vector<bool> wasChecked(nextId, false);
        std::vector<bool> present(nextId, false);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            Row& r = rows[i];
            // Noted by identity before the rows are dropped, for the rows that are there again
            // afterwards.
            wasChecked[r.rowId] = r.checked;
            present[r.rowId] = true;
            inv.whole.push_back(changeOf(r, i, aqRowChange::Removed, 0, r.block));
            r.block = nullptr;
        }
        clear();
        rows.reserve(record.whole.size());
        for (const aqRowChange& e : record.whole)
        {
            // A row there before and after keeps its mark of now; one that
            // comes back has the mark it went with.
            const bool here = e.id < present.size() && present[e.id];
            Row r{e.before.copy(), e.id, e.number, here ? wasChecked[e.id] : e.checked};
            // Keeps nextId above each identity in the table; otherwise a later row could get one
            // that is in use, and position would write outside its table.
            nextId = std::max(nextId, e.id + 1);
            heldBytes += rowBytes(r.block);
            rows.push_back(r);
        }
        // clear has declared the table sorted by number, which need not hold for the rows that
        // were put back.
        numbersMoved();
        posOfIdStale = true;
    }
    else if (!record.order.empty())
    {
        // Back in the order before; rows the order does not name (none, as
        // the history runs) stay behind, in their order.
        inv.moved = true;
        inv.order.reserve(rows.size());
        std::vector<std::uint32_t> rank(nextId, gone);
        for (size_t i = 0; i < record.order.size(); ++i)
            if (record.order[i] < rank.size())
                rank[record.order[i]] = static_cast<std::uint32_t>(i);
        // The order as it is now is noted before sorting, so the returned record can restore it.
        for (const Row& r : rows)
            inv.order.push_back(r.rowId);
        // With the noted order 7, 5, 9 the ranks are 0, 1, 2, so rows standing as 5, 7, 9 become
        // 7, 5, 9.
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return rank[a.rowId] < rank[b.rowId];
        });
        numbersMoved();
        posOfIdStale = true;
    }
    else
    {
        inv.moved = record.moved;
        // The operations are taken back last first; the rows of one
        // operation that came or went together are taken back together.
        size_t end = record.rows.size();
        while (end > 0)
        {
            const aqRowChange& last = record.rows[end - 1];
            // Finds the start of the group that ends here. Two additions with op 0 followed by a
            // write with op 1 give the write first, then both additions. The new record numbers
            // the groups in that order, so reverting it runs them the other way round.
            size_t begin = end - 1;
            while (begin > 0 && record.rows[begin - 1].op == last.op &&
                   record.rows[begin - 1].what == last.what)
                --begin;
            const std::uint32_t op = pendingOps++;
            if (last.what == aqRowChange::Written)
            {
                for (size_t k = begin; k < end; ++k)
                {
                    const aqRowChange& e = record.rows[k];
                    // Found by identity, because operations made later may have moved the row. One
                    // that no longer exists is passed over.
                    const size_t at = position(e.id);
                    if (at == npos)
                        continue;
                    Row& r = rows[at];
                    heldBytes -= rowBytes(r.block);
                    // The present text and number must be noted before they are overwritten, and
                    // the index entry must go while the number is still the old one.
                    aqRowChange back = changeOf(r, at, aqRowChange::Written, op, r.block);
                    indexErase(r.number, at);
                    r.block = e.before.copy();
                    r.number = e.number;
                    heldBytes += rowBytes(r.block);
                    indexInsert(r.number, at);
                    inv.rows.push_back(std::move(back));
                }
            }
            else if (last.what == aqRowChange::Added)
            {
                std::vector<size_t> doomed;
                doomed.reserve(end - begin);
                for (size_t k = begin; k < end; ++k)
                {
                    const size_t at = position(record.rows[k].id);
                    if (at != npos)
                        doomed.push_back(at);
                }
                // removeSorted needs ascending positions and at least one of them, while the
                // record may name rows in another order.
                std::sort(doomed.begin(), doomed.end());
                doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
                if (!doomed.empty())
                    removeSorted(doomed, inv, op);
            }
            else
            {
                // Back in front of the row that followed each: (place, order).
                std::vector<std::pair<size_t, size_t>> places;
                places.reserve(end - begin);
                for (size_t k = begin; k < end; ++k)
                {
                    const aqRowChange& e = record.rows[k];
                    // The noted follower gives the place even if rows in front of it have changed
                    // since. If the follower is gone too, the old position is used, limited to the
                    // end of the table.
                    size_t at = e.next == aqNoRow ? rows.size() : position(e.next);
                    if (at == npos)
                        at = std::min<size_t>(e.pos, rows.size());
                    places.emplace_back(at, k);
                }
                // Rows with the same place keep the order of the record. With a, d, f left of a to
                // f, b and c both have place 1 and e has place 2, so they land at 1, 2 and 4.
                std::stable_sort(places.begin(), places.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                // The rows after the first place move up, from the end down;
                // the p-th row that comes back lands at its place + p.
                const size_t old = rows.size();
                rows.resize(old + places.size());
                size_t src = old;
                size_t dst = rows.size();
                for (size_t p = places.size(); p-- > 0;)
                {
                    // Filling from the back means no row is overwritten before it has been moved.
                    // In that example f goes to 5, e is put at 4, d goes to 3, c is put at 2 and b
                    // at 1.
                    while (src > places[p].first)
                        rows[--dst] = rows[--src];
                    const aqRowChange& e = record.rows[places[p].second];
                    rows[--dst] = Row{e.before.copy(), e.id, e.number, e.checked};
                    nextId = std::max(nextId, e.id + 1);
                    heldBytes += rowBytes(rows[dst].block);
                }
                for (size_t p = 0; p < places.size(); ++p)
                {
                    aqRowChange back;
                    back.what = aqRowChange::Added;
                    back.id = record.rows[places[p].second].id;
                    back.pos = static_cast<std::uint32_t>(places[p].first + p);
                    back.op = op;
                    inv.rows.push_back(std::move(back));
                }
                // Expects the rows in their final places and the list sorted by place. It mends
                // the number index, and movedFrom then mends the positions by identity.
                cameBack(places);
                movedFrom(places.front().first);
            }
            end = begin;
        }
    }

    std::unique_ptr<aqChangeRecord> done = std::move(pending);
    // A batch that was open goes on with its own record and operation count, as if this had not
    // come in between.
    pending = std::move(outer);
    pendingOps = outerOps;
    done->kind = due ? aqChange::Store : aqChange::Load;
    done->serial = ++serial;
    logRecord(*done);
    // Both flags are set outright, not just raised: with due false the model counts as saved
    // afterwards.
    unsaved = due;
    saveDue = due;
    const size_t count = done->allRows ? rows.size() : done->rows.size();
    std::shared_ptr<const aqChangeRecord> shared(done.release());
    aqModelChange change{due ? aqChange::Store : aqChange::Load, count, due};
    change.record = shared;
    notify(std::move(change));
    return shared;
}

// Each call counts one more operation, and callers use pendingOps - 1 as its number. The reference
// is good until the record is sealed or dropped.
aqChangeRecord& aqAdrModel::recordOp()
{
    if (!pending)
    {
        pending.reset(new aqChangeRecord);
        pending->sizeBefore = rows.size();
        pendingOps = 0;
    }
    ++pendingOps;
    return *pending;
}

void aqAdrModel::logRecord(const aqChangeRecord& rec)
{
    // No list of rows describes an exchange of everything, so marks set before this serial can no
    // longer be answered.
    if (rec.allRows)
    {
        wholeAt = rec.serial;
        log.clear();
        logFloor = rec.serial;
        return;
    }
    // Remembered up to a bound; past it the older half is forgotten.
    const size_t most = 1u << 20;
    if (log.size() + rec.rows.size() > most)
    {
        // Drops half the log, or more if the new rows need it. With 1048000 entries and 2000 new
        // ones, 524000 go.
        const size_t drop = std::min(log.size(), std::max(log.size() / 2, rec.rows.size()));
        // The serial of the last entry dropped becomes the floor. A mark equal to it can still be
        // answered, since changedSince wants only entries above the mark.
        if (drop > 0)
            logFloor = log[drop - 1].first;
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(drop));
        if (rec.rows.size() > most)
        {
            logFloor = rec.serial;
            return;
        }
    }
    for (const aqRowChange& e : rec.rows)
        log.emplace_back(rec.serial, e.id);
}

// Returns false when the log does not reach back to the mark; the caller then has to take
// everything as changed. The identities may include rows that have been removed since. A sort on
// its own adds none, because its record has no rows.
bool aqAdrModel::changedSince(std::uint64_t mark, std::vector<RowId>& ids) const
{
    ids.clear();
    if (mark < logFloor || mark < wholeAt)
        return false;
    // Serials only grow, so the log is sorted by them and can be searched by halves.
    auto it = std::upper_bound(log.begin(), log.end(), mark,
                               [](std::uint64_t m, const auto& e) { return m < e.first; });
    for (; it != log.end(); ++it)
        ids.push_back(it->second);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

void aqAdrModel::markSaved()
{
    const bool was = unsaved || saveDue;
    // Cleared before the notice, so observers find the model already saved. Nothing is sent if
    // there was nothing to save.
    unsaved = false;
    saveDue = false;
    if (was)
        notify(aqModelChange{aqChange::Saved, 0, false});
}

void aqAdrModel::addObserver(aqModelObserver* observer)
{
    // Null and repeated observers are ignored. The model does not own them, and their destructor
    // does not unsubscribe, so an observer has to be removed before it dies.
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void aqAdrModel::removeObserver(aqModelObserver* observer)
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void aqAdrModel::beginBatch(aqChange kind, bool newStep)
{
    // Batches can be nested. Only the outermost sets the kind and the step flag; the arguments of
    // inner ones have no effect.
    if (batchDepth++ == 0)
    {
        batchKind = kind;
        batchNewStep = newStep;
        batchRows = 0;
        batchWarned = false;
    }
}

void aqAdrModel::endBatch()
{
    wxCHECK_RET(batchDepth > 0, "no batch open");
    // The depth is lowered first, so that changed seals the record instead of adding to the batch
    // again.
    if (--batchDepth == 0)
    {
        if (batchRows > 0)
            changed(batchKind, batchRows);
        else
        {
            pending.reset();
            pendingOps = 0;
        }
        // Reset only here because changed has just read it; changes outside a batch must not start
        // a step by it.
        batchNewStep = false;
    }
}

void aqAdrModel::aboutToChange()
{
    if (batchDepth > 0)
    {
        // A batch gives one warning, before its first change; beginBatch arms it again.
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
    // Other kinds, such as Remove and Sort, leave the model unsaved without making a save due by
    // themselves.
    default:
        return false;
    }
}

void aqAdrModel::changed(aqChange kind, size_t count)
{
    if (batchDepth > 0)
    {
        // A change that counts no rows still adds one, because endBatch drops the pending record
        // when batchRows is 0.
        batchRows += count > 0 ? count : 1;
        return;
    }
    unsaved = true;
    // Once due, saving stays due through later changes of other kinds: a sort after a store is
    // announced with it too. markSaved, take and revert can reset it.
    if (aqSavedAtEnd(kind))
        saveDue = true;
    aqModelChange change{kind, count, saveDue};
    change.newStep = batchNewStep;
    if (pending)
    {
        // The record leaves pending before anyone is told, so an observer that edits the model in
        // turn starts a new one.
        std::unique_ptr<aqChangeRecord> done = std::move(pending);
        pendingOps = 0;
        done->kind = kind;
        done->serial = ++serial;
        logRecord(*done);
        change.record = std::shared_ptr<const aqChangeRecord>(done.release());
    }
    notify(std::move(change));
}

void aqAdrModel::notify(aqModelChange change)
{
    // A copy: an observer may unsubscribe while it is told.
    const std::vector<aqModelObserver*> told = observers;
    for (aqModelObserver* o : told)
        o->modelChanged(change);
}

// Joins only the parts that are there: first name A, name B, firm C, town D and reference 7 give
// "A B, C, D (7)", and a firm alone gives "C (7)".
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

// Does nothing by default, so only observers that need the content before a change have to
// override it.
void aqModelObserver::modelChanging()
{
}
