// The address list control: the working copy of the address file, one row
// per address and one column per CSV column. Owns the reference-number rules.
#pragma once

#include <vector>

#include <wx/listctrl.h>
#include <wx/string.h>

#include "data/aqAddress.h"

class wxPanel;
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

// The highest number among the rows of `list` whose reference text begins
// with the prefix of the address file object; 0 when there is none.
int highestRefNr(const wxListCtrl& list);

// Sort callback on item data: 1 when a > b, -1 when a < b, else 0.
int wxCALLBACK stCompareFunction(wxIntPtr a, wxIntPtr b, wxIntPtr sortData);

class aqList : public wxListView
{
public:
    // Creates the control under the list panel, registers it with the
    // address file object and loads the address file.
    aqList(wxPanel* listPanel, aqWBr* wbr, int id);
    ~aqList() override;

    // Sets every row's item data from its reference text (positive only).
    void checkAllRefNr();

    // The first selected row as a record (field values tab-joined), or null.
    aqExData* getLine();

    // Writes a tab-joined line (all columns, from column 0) into `row`, or a
    // new row at the end when `row` is negative. Returns the column count.
    int lstUpdate(wxString& line, long row, bool newNumber);

    // Stores an address from the editor, asking when its number is taken.
    // True exactly when a new row was appended.
    bool insMitTest(aqExData& data);

    // Sorts by reference number and saves into the address file. Returns
    // the rows written: 0 for an empty list or a failed save.
    int sort();

    void delSelItem();
    void togMark();
    void fillList(wxString& text, short column);
    void repSel(wxString& text, int column);
    int findSome(wxString& pattern, short column);

    // Appends rows from a foreign CSV file through the mapping array `map`
    // (entries 100*(j+2)+s, ended by 0). Returns the number of rows added.
    int importList(short* map, wxString& path, bool english);

    wxPanel* listPanel;
    aqWBr* wbr;

    // The rows as addresses, in list order: the selected ones only, or all.
    std::vector<aqAddress> addresses(bool selectedOnly) const;

    // Appends `cards` as new rows. Each gets the next reference number, as an
    // address stored from the form does, and maxRow advances by one per
    // card; the numbers are written into `cards`. Returns the count.
    int appendNew(std::vector<aqAddress>& cards);
};
