// The history of the changes of the addresses, for "Rückgängig" and
// "Wiederholen", with no window. It follows the addresses through their
// change notification: every command that changes them (a store, löschen,
// füllen, ändern, an import, a recovery, a merge) becomes one step, however
// many rows it touched. A step keeps the rows as they were before the
// command; rows that did not change are shared between the steps and the
// history's copy of the present rows. A step that left most rows where they
// were keeps only the positions and old rows it changed (and the old row
// count); one that moved most rows (löschen near the top, a recovery) keeps
// a pointer per row.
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
#include <cstdint>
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
    // reference texts with `prefixLen`; every row has its identity of
    // then, and a row that is there before and after keeps its check mark.
    // False when there is nothing to do.
    bool undo(int prefixLen);
    bool redo(int prefixLen);

    // Forgets every step.
    void clear();

    // The memory the history holds beyond the addresses' current copy, and
    // the size of the list it is bounded by (both estimates in bytes).
    size_t historyBytes() const { return held; }
    size_t listBytes() const { return currentBytes; }
    // The smallest bound, for a list that is nearly empty.
    static constexpr size_t minimumBound = 1u << 20;

    void modelChanged(const aqModelChange& change) override;

private:
    // One row as it was: its identity, and the 20 cell ends followed by
    // the cells' UTF-8 text. A version belongs to the row it was copied
    // from, so an undo gives a row back its identity (the list's selection
    // and the form follow it) and its check mark.
    struct Kept
    {
        aqAdrModel::RowId id;
        std::string bytes;
    };
    using Version = std::shared_ptr<const Kept>;
    using Rows = std::vector<Version>;
    // The rows of a state, whole or as the difference to the state next to
    // it (towards the present): its row count and the rows that differ.
    struct State
    {
        bool whole = false;
        Rows rows;                                          // whole
        size_t size = 0;                                    // difference
        std::vector<std::pair<std::uint32_t, Version>> differ;
        bool saveDue = false;     // whether the end of the run would save it
        unsigned savedAt = 0;     // the number of saves before it was left
        wxString name;            // the command between it and the next state
        size_t cost = 0;          // its share of the history's memory
    };
    // `target` as a state next to `base`; `dropped` is the text of its rows
    // that `base` does not share.
    static State stateOf(Rows&& target, const Rows& base, size_t dropped);
    static Rows rowsOf(const State& state, const Rows& base);

    // Makes `current` the addresses' present rows, sharing every row that
    // did not change; returns the text bytes of the rows of the old copy no
    // longer in it, and the old copy in `old` when asked.
    size_t follow(Rows* old = nullptr);
    void restore(Rows&& rows, bool saveDue, unsigned savedAt, int prefixLen);
    // One step from `from` (taken off) to `to` (given the present rows).
    void step(std::vector<State>& from, std::vector<State>& to, int prefixLen);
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
