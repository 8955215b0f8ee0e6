#include "data/aqUndo.h"

#include <algorithm>

#include <wx/datetime.h>

namespace
{
// "1 Adresse", "300 Adressen", "1.000 Adressen"
wxString addresses(size_t n)
{
    wxString digits = wxString::Format("%llu", static_cast<unsigned long long>(n));
    for (int at = static_cast<int>(digits.length()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), '.');
    return digits + (n == 1 ? " Adresse" : " Adressen");
}

// The name of a command in the menu, or empty for a change that is no step.
wxString stepName(const aqModelChange& change)
{
    switch (change.kind)
    {
    case aqChange::Store:
        return "Adresse speichern";
    case aqChange::Remove:
        return addresses(change.rows) + L" l\u00f6schen";
    case aqChange::Fill:
        return addresses(change.rows) + L" f\u00fcllen";
    case aqChange::Replace:
        return addresses(change.rows) + L" \u00e4ndern";
    case aqChange::Import:
        return addresses(change.rows) + " importieren";
    case aqChange::Recover:
        return addresses(change.rows) + " wiederherstellen";
    case aqChange::Merge:
        return addresses(change.rows) + L" zusammenf\u00fchren";
    case aqChange::Sync:
        return "Abgleich " + wxDateTime::Now().Format("%H:%M");
    default:
        return wxString();
    }
}
} // namespace

aqUndo::aqUndo(aqAdrModel& model_)
    : model(model_)
{
    currentSaveDue = model.saveDueAtEnd();
    model.addObserver(this);
}

aqUndo::~aqUndo()
{
    model.removeObserver(this);
}

wxString aqUndo::undoName() const
{
    return undoStack.empty() ? wxString() : undoStack.back().name;
}

wxString aqUndo::redoName() const
{
    return redoStack.empty() ? wxString() : redoStack.back().name;
}

void aqUndo::clear()
{
    syncOpen = false;
    undoStack.clear();
    redoStack.clear();
    held = 0;
}

void aqUndo::trim()
{
    const size_t bound = std::max(model.textBytes(), minimumBound);
    size_t drop = 0;
    while (held > bound && undoStack.size() - drop > 1)
        held -= undoStack[drop++].cost;
    undoStack.erase(undoStack.begin(), undoStack.begin() + static_cast<std::ptrdiff_t>(drop));
}

void aqUndo::modelChanged(const aqModelChange& change)
{
    if (applying)
        return;
    switch (change.kind)
    {
    case aqChange::Saved:
        syncOpen = false;
        ++saves;
        currentSaveDue = false;
        return;
    case aqChange::Load:
        clear();
        ++saves;
        currentSaveDue = change.saveAtEnd;
        return;
    default:
        break;
    }
    const std::shared_ptr<const aqChangeRecord>& rec = change.record;
    if (!rec)
        return;
    if (!rec->order.empty())
    {
        // A sort is no step of its own: the steps next to the present take
        // it along, so that an undo puts the rows where they were and a
        // redo where they are now.
        for (std::vector<Step>* stack : {&undoStack, &redoStack})
        {
            if (stack->empty())
                continue;
            stack->back().records.push_back(rec);
            const size_t more = rec->bytes();
            stack->back().cost += more;
            held += more;
        }
        currentSaveDue = change.saveAtEnd;
        return;
    }
    if (rec->allRows && rec->whole.empty() && rec->sizeBefore > 0)
    {
        // Rows replaced that the record could not keep: nothing before it
        // can be brought back.
        clear();
        currentSaveDue = change.saveAtEnd;
        return;
    }
    if (change.kind == aqChange::Sync && syncOpen && !change.newStep && !undoStack.empty() && redoStack.empty())
    {
        // A sync in the background hands its changes over in parts, between
        // the user's commands; parts with nothing else between them (no
        // command, no save, no undo) are one step. The next sync is a step
        // of its own.
        Step& last = undoStack.back();
        last.records.push_back(rec);
        last.cost += rec->bytes();
        held += rec->bytes();
        currentSaveDue = change.saveAtEnd;
        trim();
        return;
    }
    Step before;
    before.records.push_back(rec);
    before.saveDue = currentSaveDue;
    before.savedAt = saves;
    before.name = stepName(change);
    before.cost = rec->bytes();
    currentSaveDue = change.saveAtEnd;
    redoStack.clear();
    held = 0;
    for (const Step& s : undoStack)
        held += s.cost;
    held += before.cost;
    undoStack.push_back(std::move(before));
    syncOpen = change.kind == aqChange::Sync;
    trim();
}

void aqUndo::step(std::vector<Step>& from, std::vector<Step>& to)
{
    syncOpen = false;
    Step next = std::move(from.back());
    from.pop_back();
    held -= next.cost;
    // The file holds the state brought back when it was left unsaved-free
    // and nothing was saved since; otherwise the end of the run writes it.
    const bool due = next.savedAt == saves ? next.saveDue : true;
    Step s;
    applying = true;
    for (size_t i = next.records.size(); i-- > 0;)
    {
        // Only the last revert counts as the end state for saving.
        s.records.push_back(model.revert(*next.records[i], i == 0 ? due : true));
        s.cost += s.records.back()->bytes();
    }
    applying = false;
    s.saveDue = currentSaveDue;
    s.savedAt = saves;
    s.name = next.name;
    currentSaveDue = due;
    held += s.cost;
    to.push_back(std::move(s));
}

bool aqUndo::undo(int)
{
    if (undoStack.empty())
        return false;
    step(undoStack, redoStack);
    return true;
}

bool aqUndo::redo(int)
{
    if (redoStack.empty())
        return false;
    step(redoStack, undoStack);
    trim();
    return true;
}
