// The duplicates window ("Bearbeiten → Dubletten suchen..."): the groups of
// addresses that are probably the same person or firm (aqFindDuplicates),
// each with its reason. "Zusammenführen" merges the chosen group in the
// merge window (aqMergeDlg); "Nicht doppelt" marks it as no duplicate, kept
// beside the address file (aqNoDup), so it is not shown again.
#pragma once

#include <vector>

#include <wx/dialog.h>

#include "data/aqDupes.h"

class aqList;
class wxListEvent;
class wxListView;
class wxStaticText;

class aqDupDlg : public wxDialog
{
public:
    aqDupDlg(wxWindow* parent, aqList& list);

    // The groups shown, in their order in the window.
    const std::vector<aqDupGroup>& groups() const { return found; }
    // Chooses the group at `index` in the window, as a click on it does.
    void selectGroup(int index);
    // The index of the chosen group, or -1.
    int chosenGroup() const { return chosen(); }
    // How many groups were merged while the window was open.
    int merged() const { return mergeCount; }

private:
    void OnMerge(wxCommandEvent& event);
    void OnNotDuplicate(wxCommandEvent& event);
    // A double-click or Enter on a group merges it, as "Zusammenführen..." does.
    void OnActivated(wxListEvent& event);
    // Finds the groups again; the group at `at` (or the last one) is
    // selected and shown, so that the user keeps their place.
    void refresh(int at = 0);
    int chosen() const;

    aqList& list;
    aqNoDup marks;
    wxString addressFile;
    std::vector<aqDupGroup> found;
    wxListView* view = nullptr;
    wxStaticText* summary = nullptr;
    int mergeCount = 0;

    wxDECLARE_EVENT_TABLE();
};
