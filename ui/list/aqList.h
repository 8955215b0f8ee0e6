// The address list control: a virtual report list that shows the addresses
// of the address file object it is handed (its model) one row per address
// and one column per CSV column. The model holds the texts, row numbers and
// check marks and tells the control of every change; the control keeps only
// selection, focus and scrolling.
//
// A search narrows the rows shown and a click on a column's header sorts
// them (aqRowMap); neither touches the model. List positions (items) are
// turned into model rows through that mapping: every operation below that
// takes or gives "rows" means model rows. Selection and focus stay with
// their addresses when the shown rows change.
#pragma once

#include <memory>
#include <vector>

#include <wx/listctrl.h>
#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqAdrModel.h"
#include "data/aqRowMap.h"

class wxPanel;
class aqDupIndex;
class aqFile;
class aqWBr;
struct aqExData;
struct aqImportResult;

// Reference-number text of n: the prefix of the address file object in use,
// copied literally, then n zero-padded to 13 - prefixLen digits.
wxString refNrText(aqRefNum n);

// Sets `out` to the reference-number text of the next number and returns
// it; with `advance` the number is taken (aqFile::takeNumber) and 0 is
// returned, `out` untouched, when the prefix's numbers are used up.
aqRefNum getMaxRef(wxString& out, bool advance);

// The number of a reference-number text: the first prefixLen characters are
// dropped unchecked, the rest is read like strtol (0 when there is no digit,
// clamped to the 64-bit range).
aqRefNum checkRefNr(const wxString& text);

class aqList : public wxListView, private aqModelObserver
{
public:
    // Creates the control under the list panel, showing the addresses of
    // `file` (loaded before); it follows every change of them.
    aqList(wxPanel* listPanel, aqWBr* wbr, aqFile& file, int id);
    ~aqList() override;

    // The addresses shown, and the address file object they belong to.
    aqAdrModel& model() const;
    aqFile& addressFile() const { return file; }

    // Sets every row's number from its reference text (positive only).
    void checkAllRefNr();

    // Shows the model's rows: the row count and every visible row.
    void showRows();

    // The address shown at list position `item` (with -1 the first
    // selected one) as a record (field values tab-joined), or null when
    // there is none. It is then the address the form shows: a store of its
    // number overwrites it after the usual question.
    aqExData* getLine(long item = -1);
    // Forgets which address the form shows (the form was emptied).
    void formCleared() { hasFormRow = false; }

    // Writes a tab-joined line (all columns, from column 0) into `row`, or a
    // new row at the end when `row` is negative. Returns the column count.
    int lstUpdate(wxString& line, long row, bool newNumber);

    // Stores an address from the editor, asking when its number is taken;
    // the question names the address that has the number unless it is the
    // one the form shows (getLine).
    // A new row takes the next reference number (aqFile::takeNumber); when
    // the prefix's numbers are used up a message says so and nothing is
    // stored. True exactly when a new row was appended.
    // Before a new row is stored (unless the user just chose a new number
    // in the question above) an address that the duplicate search would
    // group with it is named in a question: "Neu speichern" goes on,
    // "Vorhandene ersetzen" overwrites that address (it keeps its number),
    // "Abbrechen" stores nothing.
    bool insMitTest(aqExData& data);

    // What the last insMitTest stored: the address and whether an existing
    // one was overwritten; `any` is false when it stored nothing.
    struct Stored
    {
        bool any = false;
        bool overwritten = false;
        aqAdrModel::RowId id = 0;
    };
    const Stored& lastStored() const { return stored; }
    // Selects exactly the address the last store wrote, focused and
    // scrolled into view, when the list shows it. False when it is not
    // shown (a search hides it) or nothing was stored.
    bool showStored();

    // Sorts by reference number and saves into the address file; selection
    // and focus stay on their addresses. Returns the rows written: 0 for an
    // empty list or a failed save.
    int sort();

    void delSelItem();
    void togMark();
    void fillList(wxString& text, short column);
    void repSel(wxString& text, int column);
    int findSome(wxString& pattern, short column);

    // Appends rows from a foreign CSV file, read as RFC 4180 has it
    // (aqForeignFields), through the mapping array `map` (entries
    // 100*(j+2)+s, ended by 0), as one change: every record after the
    // header with text in a mapped address field (aqImportAddress), at most
    // aqImportLimit of them. Without a source column mapped into an address
    // field it adds nothing and says so in `result`. A further import of the
    // same file goes on after the last record taken (the address file's
    // aqImportRuns); when earlier imports took every record it adds nothing
    // and says so in `result`, unless `fromTop` starts again at the first.
    // Returns the number of rows added; `result`, when given, gets what it
    // did.
    int importList(short* map, wxString& path, bool english, aqImportResult* result = nullptr,
                   bool fromTop = false);

    // Shows only the addresses that hold every word of `query` (all for a
    // query without words).
    void setQuery(const wxString& query);
    // Prepares a slice of the rows for the search, so that the first
    // keystroke need not wait; true once all rows are prepared.
    bool prepareSearch();
    // The mapping of list positions to model rows.
    const aqRowMap& shown() const { return view; }

    // Replaces the addresses at `rows` (model rows; the first is kept) by
    // `merged`, written into the first one; the others are deleted. One
    // change (a merge). Without a number of its own (no positive one),
    // `merged` takes the next number; when the numbers are used up a
    // message says so and nothing changes.
    void mergeRows(const std::vector<size_t>& rows, const aqAddress& merged);

    // Appends `cards`, each under the next reference number (aqFile::
    // takeNumber, written into the card), as one change; stops with a
    // message when the numbers are used up. Returns how many.
    int appendNew(std::vector<aqAddress>& cards);

    // The model rows of the selected items, ascending.
    std::vector<size_t> selectedRows() const;

    // The check mark of a row lives in the model.
    void CheckItem(long item, bool check) override;
    // Check boxes widen the reference column by the room the box takes, so
    // that reference numbers still show whole.
    bool EnableCheckBoxes(bool enable = true) override;

    wxPanel* listPanel;
    aqWBr* wbr;

private:
    aqFile& file;

protected:
    wxString OnGetItemText(long item, long column) const override;
    bool OnGetItemIsChecked(long item) const override;

private:
    void modelChanging() override;
    void modelChanged(const aqModelChange& change) override;
    void OnChecked(wxListEvent& event);
    // Tells the user that the prefix's numbers are used up.
    void numbersUsedUp();
    // The selected and the focused addresses, by identity.
    struct Picked
    {
        std::vector<aqAdrModel::RowId> ids;
        aqAdrModel::RowId focus = 0;
        bool hasFocus = false;
        void take(const aqList& list);
        void give(aqList& list) const;
    };
    class KeepSelection;
    // What was selected when the model warned of a change.
    Picked beforeChange;
    bool pendingPick = false;
    // The address the form shows, by identity.
    aqAdrModel::RowId formRow = 0;
    bool hasFormRow = false;

    void OnColumnClick(wxListEvent& event);
    // The columns before "Name" give up room, down to a narrow width each,
    // while the list is too narrow to show "Name" whole, and get it back
    // when it is wide enough; a column the user widened or narrowed keeps
    // that width as the one it returns to.
    void OnSize(wxSizeEvent& event);
    void OnColumnDragged(wxListEvent& event);
    void keepNameInView();
    std::vector<int> baseWidth;
    // Selects exactly the model rows `rows` that are shown, all others not.
    void selectExactly(const std::vector<size_t>& rows);
    // The model row shown at `item`, or npos.
    size_t rowOf(long item) const { return item < 0 ? aqRowMap::npos : view.toModel(static_cast<size_t>(item)); }
    // Shows the mapping's rows again after it changed.
    void remap();

    aqRowMap view;
    // Stores `address` into the model row `at`, or a new row at the end
    // for npos (aqAdrModel::store), so that the search folds only that row
    // again.
    void storeRow(size_t at, const aqAddress& address, bool newNumber);
    // While storeRow stores: the row it writes (npos: a new one at the end).
    bool storing = false;
    size_t storingAt = aqRowMap::npos;
    Stored stored;
    // Asked before a new address is stored; made at the first store.
    std::unique_ptr<aqDupIndex> dupes;
    // The question for a new `address` that the duplicate search would group
    // with the one at `at`: wxID_YES stores it as new, wxID_NO replaces that
    // one, wxID_CANCEL stores nothing.
    int askDuplicate(size_t at);

    wxDECLARE_EVENT_TABLE();
};
