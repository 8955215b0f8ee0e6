// The history of the changes of the addresses, for "Rückgängig" and
// "Wiederholen", with no window. It follows the addresses through their
// change notification: every command that changes them (a store, löschen,
// füllen, ändern, an import, a recovery, a merge) becomes one step, however
// many rows it touched. A step keeps the rows as they were before the
// command; rows that did not change are shared between the steps and the
// addresses' current copy, so a step costs a pointer per row plus the rows
// the command changed.
//
// The history ends when other addresses are loaded (another address file)
// or a sync changed them. Its memory stays about the size of the list: the
// oldest steps are dropped first (the newest one always stays). Reference
// numbers are not taken back: the next number is not the history's.
//
// After an undo or a redo the addresses are what the user sees, and the end
// of the run saves them when the file holds something else: when the state
// brought back was saved, or nothing was saved since, the state's own "save
// at the end" comes back with it; when a save came in between, the end
// saves.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "data/aqAdrModel.h"

class aqUndo : public aqModelObserver
{
public:
    // Follows `model` from its present content on, with an empty history.
    explicit aqUndo(aqAdrModel& model);
    ~aqUndo() override;
    aqUndo(const aqUndo&) = delete;
    aqUndo& operator=(const aqUndo&) = delete;

    bool canUndo() const { return !undoStack.empty(); }
    bool canRedo() const { return !redoStack.empty(); }
    // What the next undo or redo takes back or does again, for the menu
    // ("300 Adressen löschen", "Adresse speichern"); empty when nothing.
    wxString undoName() const;
    wxString redoName() const;
    size_t undoSteps() const { return undoStack.size(); }
    size_t redoSteps() const { return redoStack.size(); }

    // Puts the addresses back as they were before the last step (undo) or
    // after the step last taken back (redo). Row numbers come from the
    // reference texts with `prefixLen`; check marks are cleared. False when
    // there is nothing to do.
    bool undo(int prefixLen);
    bool redo(int prefixLen);

    // Forgets every step.
    void clear();

    // The memory the history holds beyond the addresses' current copy, and
    // the size of the list it is bounded by (both estimates in bytes).
    size_t historyBytes() const { return held; }
    size_t listBytes() const { return currentBytes; }
    // The smallest bound, for a list that is nearly empty.
    static const size_t minimumBound = 1u << 20;

    void modelChanged(const aqModelChange& change) override;

private:
    // One row as it was: the 20 cell ends, then the cells' UTF-8 text.
    using Version = std::shared_ptr<const std::string>;
    struct State
    {
        std::vector<Version> rows;
        bool saveDue = false;     // whether the end of the run would save it
        unsigned savedAt = 0;     // the number of saves before it was left
        wxString name;            // the command between it and the next state
        size_t cost = 0;          // its share of the history's memory
    };

    // Makes `current` the addresses' present rows, sharing every row that
    // did not change; returns the text bytes of the rows of the old copy no
    // longer in it.
    size_t follow();
    void restore(State& state, int prefixLen);
    size_t costOf(const std::vector<Version>& rows, size_t dropped) const;
    void trim();

    aqAdrModel& model;
    std::vector<Version> current;
    std::vector<aqAdrModel::RowId> currentIds;
    bool currentSaveDue = false;
    unsigned saves = 0;
    std::vector<State> undoStack;   // oldest first
    std::vector<State> redoStack;   // next redo last
    size_t held = 0;
    size_t currentBytes = 0;
    bool applying = false;
};
