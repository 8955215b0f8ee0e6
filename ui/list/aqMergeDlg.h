// The merge window: the addresses of one group of duplicates side by side,
// field by field, one choice per field. The first value that is not empty
// is chosen; every other value is one click away. What is not chosen goes
// into the note (aqMergeAddresses).
#pragma once

#include <vector>

#include <wx/dialog.h>

#include "data/aqAddress.h"

class wxRadioButton;

class aqMergeDlg : public wxDialog
{
public:
    // `group`: the addresses, the one that keeps its reference number first.
    aqMergeDlg(wxWindow* parent, const std::vector<aqAddress>& group);

    // For each column, the index of the address whose value is chosen.
    std::vector<int> choice() const;
    // Chooses the value of address `index` for column `col`, as a click on
    // it does; false when that value is empty.
    bool choose(int col, int index);
    // The merged address with the choices made.
    aqAddress result() const;

private:
    std::vector<aqAddress> group;
    // buttons[col][i]: the choice of address i's value, or null when empty
    std::vector<std::vector<wxRadioButton*>> buttons;
    std::vector<int> defaults;
};
