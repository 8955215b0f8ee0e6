// The history of the changes of the addresses, for "Rückgängig" and
// "Wiederholen", with no window. It follows the addresses through their
// change notification: every command that changes them (a store, löschen,
// füllen, ändern, an import, a recovery, a merge, the local changes of a
// sync) becomes one step, however many rows it touched. A step is the
// model's record of the change (aqChangeRecord): the rows it touched with
// what they held before, so the history costs what the steps changed; a
// recovery keeps the rows it replaced. Undoing a step has the model revert
// its record, and the record of that revert is the step's redo. Rows are
// found by their identity, so a sort in between (which is no step) does no
// harm: a row that comes back goes in front of the row that followed it.
//
// The history ends when other addresses are loaded (another address file).
// Its memory stays about the size of the list: the oldest steps are dropped
// first (the newest one always stays). Reference numbers are not taken
// back: the next number is not the history's.
//
// After an undo or a redo the addresses are what the user sees, and the end
// of the run saves them when the file holds something else: when the state
// brought back was saved, or nothing was saved since, the state's own "save
// at the end" comes back with it; when a save came in between, the end
// saves.
#pragma once

#include <cstddef>
#include <memory>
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
    // reference texts with `prefixLen`; every row has its identity of
    // then and its check mark: a row that is there before and after keeps
    // the mark it has, one that comes back the mark it went with.
    // False when there is nothing to do.
    bool undo(int prefixLen);
    bool redo(int prefixLen);

    // Forgets every step.
    void clear();

    // The memory the history holds, and the size of the list it is bounded
    // by (both estimates in bytes).
    size_t historyBytes() const { return held; }
    size_t listBytes() const { return model.textBytes(); }
    // The smallest bound, for a list that is nearly empty.
    static constexpr size_t minimumBound = 1u << 20;

    void modelChanged(const aqModelChange& change) override;

private:
    struct Step
    {
        // The records of the step, in the order they were made: the
        // command's, then those of the sorts that followed it.
        std::vector<std::shared_ptr<const aqChangeRecord>> records;
        bool saveDue = false;     // whether the end of the run would save the state before it
        unsigned savedAt = 0;     // the number of saves before that state was left
        wxString name;            // the command, as the menu names it
        size_t cost = 0;          // its share of the history's memory
    };
    // One step from `from` (taken off) to `to` (given the revert's record).
    void step(std::vector<Step>& from, std::vector<Step>& to);
    void trim();

    aqAdrModel& model;
    bool currentSaveDue = false;
    unsigned saves = 0;
    std::vector<Step> undoStack;   // oldest first
    std::vector<Step> redoStack;   // next redo last
    size_t held = 0;
    bool applying = false;
    // The newest step is a sync's that may go on (see modelChanged).
    bool syncOpen = false;
};
