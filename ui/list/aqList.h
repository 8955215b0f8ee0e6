// The address list control: a virtual report list that shows the addresses
// of the address file object (its model) one row per address and one column
// per CSV column. The model holds the texts, row numbers and check marks;
// the control keeps only selection, focus and scrolling.
#pragma once

#include <vector>

#include <wx/listctrl.h>
#include <wx/string.h>

#include "data/aqAddress.h"

class wxPanel;
class aqAdrModel;
class aqWBr;
struct aqExData;

// Reference-number text of n: the prefix of the address file object, copied
// literally, then n zero-padded to 13 - prefixLen digits.
wxString refNrText(long n);

// Sets `out` to the reference-number text of maxRow and returns maxRow;
// with `advance` maxRow is increased by 1 afterwards.
int getMaxRef(wxString& out, bool advance);

// The number of a reference-number text: the first prefixLen characters are
// dropped unchecked, the rest is read like strtol (0 when there is no digit,
// clamped to the 32-bit range).
int checkRefNr(const wxString& text);

class aqList : public wxListView
{
public:
    // Creates the control under the list panel and loads the address file
    // into the address file object's model, which it then shows.
    aqList(wxPanel* listPanel, aqWBr* wbr, int id);
    ~aqList() override;

    // The addresses shown.
    aqAdrModel& model() const;

    // Sets every row's number from its reference text (positive only).
    void checkAllRefNr();

    // Shows the model's rows after it was changed behind the control's
    // back (loaded, filled): the row count and every visible row.
    void showRows();

    // The row `row` (with -1 the first selected row) as a record (field
    // values tab-joined), or null when there is no such row.
    aqExData* getLine(long row = -1);

    // Writes a tab-joined line (all columns, from column 0) into `row`, or a
    // new row at the end when `row` is negative. Returns the column count.
    int lstUpdate(wxString& line, long row, bool newNumber);

    // Stores an address from the editor, asking when its number is taken.
    // True exactly when a new row was appended.
    bool insMitTest(aqExData& data);

    // Sorts by reference number and saves into the address file; selection
    // and focus stay on their addresses. Returns the rows written: 0 for an
    // empty list or a failed save.
    int sort();

    void delSelItem();
    void togMark();
    void fillList(wxString& text, short column);
    void repSel(wxString& text, int column);
    int findSome(wxString& pattern, short column);

    // Appends rows from a foreign CSV file through the mapping array `map`
    // (entries 100*(j+2)+s, ended by 0). Returns the number of rows added.
    int importList(short* map, wxString& path, bool english);

    // The addresses in list order; only the selected rows with `selectedOnly`.
    std::vector<aqAddress> addresses(bool selectedOnly) const;

    // Appends `cards`, each under the next reference number (getMaxRef with
    // advance, which is written into the card). Returns how many.
    int appendNew(std::vector<aqAddress>& cards);

    // The positions of the selected rows, ascending.
    std::vector<size_t> selectedRows() const;

    // The check mark of a row lives in the model.
    void CheckItem(long item, bool check) override;
    // Check boxes widen the reference column by the room the box takes, so
    // that reference numbers still show whole.
    bool EnableCheckBoxes(bool enable = true) override;

    wxPanel* listPanel;
    aqWBr* wbr;

protected:
    wxString OnGetItemText(long item, long column) const override;
    bool OnGetItemIsChecked(long item) const override;

private:
    void OnChecked(wxListEvent& event);
    // Selects exactly the rows at `positions` (ascending), all others not.
    void selectExactly(const std::vector<size_t>& positions);

    wxDECLARE_EVENT_TABLE();
};
