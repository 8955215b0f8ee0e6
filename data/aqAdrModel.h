// The addresses the program works on, with no window: one row per address,
// 20 texts per row in the columns of aqColumn, the row number that finding
// and sorting use, a check mark, and an identity that stays with the row
// when rows move. The address file is read into it and written from it; the
// list control only shows it.
//
// A row keeps its texts as UTF-8 in one block with the end of every cell, so
// that 100,000 rows take little more memory than the file and a cell costs
// no allocation of its own. Positions are 0-based row indices in list order.
// The row number of a row is what the list sorts and finds by: set from the
// reference text (aqRefNrKey) when a row is loaded or stored (see appendRow
// and store), and left as it is when only the text of column 0 changes
// (fill, replace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqRefNr.h"

// The address of a list line: all columns from column 0, each ended by a tab
// (aqTabEnd decides where a value ends, so quotes join nothing, and
// aqTabValue undoes the escape of a tab inside a value). Columns the
// line has no value for are empty; values beyond the last column are dropped.
aqAddress aqAddressFromLine(const wxString& line);

// What changed the addresses.
enum class aqChange
{
    Load,      // replaced by what a file holds; nothing unsaved
    Saved,     // written to the address file; nothing unsaved
    Store,     // an address stored from the form, new or overwritten
    Remove,    // rows deleted
    Fill,      // empty cells of a column filled
    Replace,   // a column's text replaced in chosen rows
    Import,    // rows appended from a CSV or vCard file
    Sort,      // the rows put in number order
    Recover,   // replaced by a recovery copy, which counts as unsaved
    Merge,     // addresses merged into one
    Sync       // changed by a sync with a contacts server
};

// Whether the end of the run saves a change of this kind (a store, fill,
// import, recovery, merge or sync); a deletion, a replacement or a sort
// alone is saved only by an explicit save.
bool aqSavedAtEnd(aqChange kind);

// The identity of a row: it stays with the row when rows move, and is
// never handed out twice by one model.
using aqRowId = std::uint32_t;
constexpr aqRowId aqNoRow = static_cast<aqRowId>(-1);

// The text of one row as the model keeps it: the end of each of the
// COL_COUNT cells (16-bit, or 32-bit for a row of 64 kB or more), then the
// UTF-8 text of all cells one after the other.
// Owns its memory; empty for a row that had no text before (a new one).
class aqRowText
{
public:
    aqRowText() = default;
    explicit aqRowText(std::uint32_t* block) : block(block) {}
    ~aqRowText() { delete[] block; }
    aqRowText(aqRowText&& o) noexcept : block(o.block) { o.block = nullptr; }
    aqRowText& operator=(aqRowText&& o) noexcept
    {
        std::swap(block, o.block);
        return *this;
    }
    aqRowText(const aqRowText&) = delete;
    aqRowText& operator=(const aqRowText&) = delete;

    bool empty() const { return block == nullptr; }
    // The text of cell `col` (empty for a column out of range or no text).
    std::string_view cell(int col) const;
    // The memory the text takes, in bytes.
    size_t bytes() const;
    // A copy of the block, for the model to take.
    std::uint32_t* copy() const;

private:
    std::uint32_t* block = nullptr;
};

// One row a change touched, with what it held before.
struct aqRowChange
{
    enum What : std::uint8_t
    {
        Written,   // its text was written in place (it keeps its position)
        Added,     // it is new, at `pos`
        Removed    // it went from `pos`
    };
    What what;
    bool checked = false;      // its check mark before (Written, Removed)
    aqRowId id;
    // Removed: the row that followed it and stayed (aqNoRow: the end), which
    // it goes back in front of when the change is taken back, wherever that
    // row is then.
    aqRowId next = aqNoRow;
    // The position the row had (Written, Removed) or got (Added) when this
    // operation ran; operations run in the order of the record, and the
    // rows of one operation (`op`) in ascending positions.
    std::uint32_t pos = 0;
    std::uint32_t op = 0;      // the operation of the record it belongs to, counted from 0
    aqRefNum number = 0;       // its row number before (Written, Removed)
    aqRowText before;          // its text before (Written, Removed)
};

// What one change did to the rows: the model makes one record per change
// (per command: a batch gives one record), and tells it to its observers.
// A record is also the change's undo: aqAdrModel::revert takes it back.
struct aqChangeRecord
{
    aqChange kind = aqChange::Load;
    // The model's count of changes once this one was made; a sync or any
    // other follower keeps it as a mark (aqAdrModel::changedSince).
    std::uint64_t serial = 0;
    // Every row was replaced (a load, a recovery, the undo of either):
    // `rows` is empty and `whole` holds the rows before in their order, as
    // Removed entries, when they were kept (not for a load).
    bool allRows = false;
    // The rows changed their order (a sort) and positions before mean
    // nothing; `rows` holds what else changed.
    bool moved = false;
    std::vector<aqRowChange> rows;
    std::vector<aqRowChange> whole;
    // A sort: the identities in their order before (reverting puts them
    // back in it).
    std::vector<aqRowId> order;
    size_t sizeBefore = 0;

    // The memory the record takes, in bytes.
    size_t bytes() const;
};

// One notification: what happened, to how many rows, whether the end of
// the run would now save the addresses (a change of a saved kind since the
// last load or save), and the record of the change (null for a save).
struct aqModelChange
{
    aqChange kind;
    size_t rows;
    bool saveAtEnd;
    std::shared_ptr<const aqChangeRecord> record = nullptr;
    // The first part of a sync: a step of its own, even right after the
    // last part of the sync before.
    bool newStep = false;
};

// Told of every change of the addresses, after it happened, and warned
// before the rows change: a window that shows rows through a mapping of its
// own (a search, a sort) reads what it needs by the old positions then.
class aqModelObserver
{
public:
    virtual ~aqModelObserver();
    virtual void modelChanged(const aqModelChange& change) = 0;
    // Before the first row of a command changes (once per batch); a warning
    // may come without a change after it, when the command changed nothing.
    virtual void modelChanging();
};

class aqAdrModel;

// One address as a question or a list names it: person or firm, town and
// reference number ("Anna Berg, Bonn (ARN0000000001)").
wxString aqDescribeRow(const aqAdrModel& model, size_t row);

// The field values of an address (columns 2 and up) as the form takes them:
// each value with its tabs escaped (aqNoTab), followed by a tab.
wxString aqFieldLine(const aqAddress& address);

class aqAdrModel
{
public:
    using RowId = aqRowId;
    static constexpr size_t npos = static_cast<size_t>(-1);

    aqAdrModel() = default;
    ~aqAdrModel();
    aqAdrModel(const aqAdrModel&) = delete;
    aqAdrModel& operator=(const aqAdrModel&) = delete;

    size_t size() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    // Removes every row; the changed state is left as it is and nobody is
    // told (the caller is building new content).
    void clear();
    // Room for `rowCount` rows (and their number index) at once.
    void reserve(size_t rowCount)
    {
        rows.reserve(rowCount);
        index.reserve(rowCount);
    }

    // ---- one row --------------------------------------------------------
    // The text of a cell, or empty for a position or column out of range.
    wxString text(size_t row, int col) const;
    std::string_view utf8(size_t row, int col) const;
    // Every cell of a row at once, cheaper than one utf8() per column: the
    // text of all cells one after the other, cell c ending at ends[c] (and
    // beginning where the one before ends, at 0 for the first). Null, with
    // every end 0, for a position out of range.
    const char* utf8Row(size_t row, std::uint32_t (&ends)[COL_COUNT]) const;
    bool isEmpty(size_t row, int col) const;
    aqAddress address(size_t row) const;
    aqRefNum number(size_t row) const;
    bool isChecked(size_t row) const;
    void setChecked(size_t row, bool checked);
    // The identity of the row at `row`, and the position of a row by its
    // identity (npos once the row is deleted). Identities are never reused.
    RowId id(size_t row) const;
    size_t position(RowId id) const;

    // ---- reading the address file ----------------------------------------
    // Appends a loaded row: cell c is cells[c] (lengths[c] characters, or
    // bytes for UTF-8 text, which must be valid), cells beyond `count` are
    // empty and values beyond the last column are dropped. The row number is
    // that of the reference text when it is positive, else 0; the row is
    // unchecked. The changed state is left as it is and nobody is told.
    void appendRow(const wchar_t* const* cells, const size_t* lengths, size_t count, int prefixLen);
    void appendRowUtf8(const std::string_view* cells, size_t count, int prefixLen);
    // Sets the number of every row whose reference text gives a positive
    // number; other rows keep theirs.
    void renumber(int prefixLen);

    // ---- the row operations of the list ----------------------------------
    // Every operation below that changes a text, the rows or their order
    // tells the observers (once per call, or once per batch).

    // The first position whose row number is n, or npos.
    size_t findNumber(aqRefNum n) const;
    // The first position whose row number is n and for which `match` is
    // true, or npos.
    template <class Match>
    size_t findNumberWhere(aqRefNum n, Match match) const
    {
        for (size_t pos : positionsOfNumber(n))
            if (match(pos))
                return pos;
        return npos;
    }
    // Every position whose row number is n, ascending.
    std::vector<size_t> positionsOfNumber(aqRefNum n) const;

    // Writes `address` into the row at `row`, or into a new row at the end
    // when `row` is npos; returns the row's position. Column 0 decides the
    // row number: with `newNumber`, or when its text gives the number 0, it
    // becomes the text of ref.maxRow and the number ref.maxRow; otherwise
    // the text stays and gives the number (a negative one too). maxRow is
    // not advanced. A row written in place keeps its identity and check mark;
    // a new row is unchecked.
    size_t store(size_t row, aqAddress address, bool newNumber, const aqRefNrState& ref);

    // Deletes the rows at the given positions (any order, repeats allowed,
    // out-of-range positions ignored). Returns the number deleted.
    size_t remove(std::vector<size_t> positions);

    // Writes `text` into every empty cell of `col`; returns how many.
    size_t fill(int col, const wxString& text);

    // Writes `text` into `col` of the rows at `positions`; the change counts
    // as `kind` (a fill of chosen rows is a fill).
    void replace(const std::vector<size_t>& positions, int col, const wxString& text,
                 aqChange kind = aqChange::Replace);

    // The positions, in order, whose cell in `col` is not empty and matches
    // the wildcard `pattern` (wxString::Matches: '*' any run, '?' one
    // character, the whole cell, case counting). Every row's check mark is
    // set to whether it matched. Texts and the changed flag stay.
    std::vector<size_t> find(int col, const wxString& pattern);

    // Orders the rows by row number, ascending; rows with equal numbers keep
    // their order. Identities and check marks go with their rows.
    void sortByNumber();

    // The highest positive number of the reference texts that begin with
    // `prefix`; 0 when there is none.
    aqRefNum highestNumber(const wxString& prefix, int prefixLen) const;

    // ---- whole content and changes ----------------------------------------
    // Takes the rows of `loaded` (which is left empty) in place of its own.
    // With aqChange::Load nothing is unsaved afterwards; with another kind
    // (a recovery copy) the new rows count as that change. Observers are
    // told either way.
    void replaceWith(aqAdrModel& loaded, aqChange kind = aqChange::Load);

    // Takes back what `record` (a record of this model) did, for an undo or
    // a redo: rows written get their text and number before, rows added go,
    // rows removed come back in front of the row that followed them, and
    // replaced rows come back whole, each with its identity. A row that is
    // there before and after keeps its check mark; one that comes back has
    // the mark it had when it went. With `saveDue` the result counts as a store (the end of the
    // run saves it), else as a load (nothing unsaved). Observers are told
    // with the record of this change, which is returned too: reverting it
    // does the change again.
    std::shared_ptr<const aqChangeRecord> revert(const aqChangeRecord& record, bool saveDue);

    // The count of changes so far: a mark for changedSince.
    std::uint64_t changeSerial() const { return serial; }
    // The identities of the rows written, added or removed by the changes
    // after `mark` (each once, in no order; a removed one has no position
    // any more). False when that is not known: every row was replaced since
    // (a load, a recovery), or the mark is older than what is remembered.
    bool changedSince(std::uint64_t mark, std::vector<RowId>& ids) const;

    // The memory the rows take, in bytes (an estimate).
    size_t textBytes() const { return heldBytes; }

    // Whether anything changed since the last load or save, and whether the
    // end of the run would save it (a change of a kind aqSavedAtEnd names).
    bool isChanged() const { return unsaved; }
    bool saveDueAtEnd() const { return saveDue; }
    // The addresses were written to the address file; observers are told
    // when something was unsaved.
    void markSaved();

    // Observers are not owned; one must unsubscribe before it goes.
    void addObserver(aqModelObserver* observer);
    void removeObserver(aqModelObserver* observer);

    // Several operations that make one command (an import, a merge, a
    // sync): observers are told once, at the end, with `kind`. Batches nest.
    // `newStep`: the batch's change says it begins a step of its own.
    void beginBatch(aqChange kind, bool newStep = false);
    void endBatch();
    class Batch
    {
    public:
        Batch(aqAdrModel& m, aqChange kind, bool newStep = false) : model(m) { model.beginBatch(kind, newStep); }
        ~Batch() { model.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        aqAdrModel& model;
    };

private:
    // The cells of one row: COL_COUNT cell ends (16-bit numbers; a row of
    // 64 kB or more marks the first and has 32-bit ones after them), then
    // the UTF-8 text of all cells one after the other. A cell runs from the
    // previous cell's end (0 for the first) to its own end.
    struct Row
    {
        std::uint32_t* block;
        RowId rowId;
        aqRefNum number;
        bool checked;
    };
    struct IndexEntry
    {
        aqRefNum number;
        std::uint32_t pos;
        bool operator<(const IndexEntry& o) const
        {
            return number != o.number ? number < o.number : pos < o.pos;
        }
    };

    static std::string_view cell(const Row& r, int col);
    // What a change records of row `r` at `pos` (written or removed): its
    // place, check mark, number and its text before, whose block `before`
    // the record takes over.
    static aqRowChange changeOf(const Row& r, size_t pos, aqRowChange::What what, std::uint32_t op,
                                std::uint32_t* before);
    static size_t rowBytes(const std::uint32_t* block);
    Row newRow(std::uint32_t* block, aqRefNum number);
    // Writes a cell; returns the row's block before, which the caller owns
    // (null when nothing was written).
    std::uint32_t* setCell(Row& r, int col, std::string_view text);
    void push(Row r, bool bulk);

    void indexInsert(aqRefNum number, size_t pos);
    void indexErase(aqRefNum number, size_t pos);
    // Records a change of `count` rows and tells the observers, or adds it
    // to the open batch.
    void changed(aqChange kind, size_t count);
    void notify(aqModelChange change);
    // The record the running operation writes to (a new one when none is
    // open), with the operation counted.
    aqChangeRecord& recordOp();
    // Writes `text` into `col` of the row at `pos` for a fill or a
    // replace, keeping the row as it was in `rec`; the first row of the
    // command opens the record (rec is null until then).
    void writeRecorded(aqChangeRecord*& rec, size_t pos, int col, std::string_view text);
    // Deletes the rows at the sorted, distinct positions `doomed` and notes
    // them in `rec` as operation `op`.
    void removeSorted(const std::vector<size_t>& doomed, aqChangeRecord& rec, std::uint32_t op);
    void logRecord(const aqChangeRecord& rec);
    // The rows from `from` on changed their positions: the identity map
    // follows them (when it is kept).
    void movedFrom(size_t from);
    // Rows came back at (place + p) for the p-th of `places` (place, entry),
    // ascending by place: the number index follows.
    void cameBack(const std::vector<std::pair<size_t, size_t>>& places);
    // Takes the rows of `other` (left empty) in place of its own, with their
    // identities, and tells of it as replaceWith does.
    void take(aqAdrModel& other, aqChange kind);
    // Warns the observers that rows are about to change (modelChanging),
    // once per batch.
    void aboutToChange();
    void ensureIndex() const;
    // The rows are no longer known to be in number order: the index is
    // made at the next lookup.
    void numbersMoved();

    std::vector<Row> rows;
    RowId nextId = 0;
    bool unsaved = false;
    bool saveDue = false;
    std::vector<aqModelObserver*> observers;
    int batchDepth = 0;
    aqChange batchKind = aqChange::Import;
    size_t batchRows = 0;
    bool batchNewStep = false;
    bool batchWarned = false;

    // The record of the change being made, handed out when it is told.
    std::unique_ptr<aqChangeRecord> pending;
    std::uint32_t pendingOps = 0;
    std::uint64_t serial = 0;
    // Which rows the changes touched: (serial, identity), oldest first;
    // nothing before `logFloor` is known, nor anything before `wholeAt`.
    std::vector<std::pair<std::uint64_t, RowId>> log;
    std::uint64_t logFloor = 0;
    std::uint64_t wholeAt = 0;
    size_t heldBytes = 0;

    // Row number to positions, sorted by number and then position; rebuilt
    // on the next lookup when a bulk append or a change left it stale.
    mutable std::vector<IndexEntry> index;
    mutable bool indexStale = false;
    // The rows are in number order: a lookup searches them, and the index
    // is not kept (as for a file the program saved, which it sorts).
    bool byRows = true;
    // Identity to position, rebuilt on demand after rows moved.
    mutable std::vector<std::uint32_t> posOfId;
    mutable bool posOfIdStale = true;
};
