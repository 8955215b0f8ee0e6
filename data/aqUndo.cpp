#include "data/aqUndo.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace
{
const size_t kEnds = COL_COUNT * sizeof(std::uint32_t);
// What a row costs beyond its text: the pointer in a copy of the list, the
// shared count and the string that holds it.
const size_t kRowOverhead = 64;

std::string_view cellOf(const std::string& v, int col)
{
    std::uint32_t end = 0;
    std::uint32_t start = 0;
    std::memcpy(&end, v.data() + col * sizeof(std::uint32_t), sizeof end);
    if (col > 0)
        std::memcpy(&start, v.data() + (col - 1) * sizeof(std::uint32_t), sizeof start);
    return std::string_view(v.data() + kEnds + start, end - start);
}

// Whether the kept row `v` is the row `row` of the model: the same cell
// ends and the same text, which the model keeps in one piece too.
bool sameRow(const std::string& v, const aqAdrModel& model, size_t row)
{
    const std::string_view first = model.utf8(row, 0);
    const std::string_view last = model.utf8(row, COL_COUNT - 1);
    const size_t bytes = static_cast<size_t>(last.data() + last.size() - first.data());
    if (v.size() != kEnds + bytes || std::memcmp(v.data() + kEnds, first.data(), bytes) != 0)
        return false;
    for (int col = 0; col < COL_COUNT - 1; ++col)
    {
        const std::string_view c = model.utf8(row, col);
        std::uint32_t end = 0;
        std::memcpy(&end, v.data() + col * sizeof(std::uint32_t), sizeof end);
        if (end != static_cast<size_t>(c.data() + c.size() - first.data()))
            return false;
    }
    return true;
}

template <class Kept>
std::shared_ptr<const Kept> copyRow(const aqAdrModel& model, size_t row)
{
    std::string_view cells[COL_COUNT];
    size_t bytes = 0;
    for (int col = 0; col < COL_COUNT; ++col)
    {
        cells[col] = model.utf8(row, col);
        bytes += cells[col].size();
    }
    auto kept = std::make_shared<Kept>();
    kept->id = model.id(row);
    std::string* v = &kept->bytes;
    v->assign(kEnds + bytes, '\0');
    char* out = &(*v)[0];
    std::uint32_t end = 0;
    for (int col = 0; col < COL_COUNT; ++col)
    {
        std::memcpy(out + kEnds + end, cells[col].data(), cells[col].size());
        end += static_cast<std::uint32_t>(cells[col].size());
        std::memcpy(out + col * sizeof(std::uint32_t), &end, sizeof end);
    }
    return kept;
}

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
    default:
        return wxString();
    }
}
} // namespace

namespace
{
// The text bytes of the rows of `from` that `to` does not share.
template <class V>
size_t notShared(const std::vector<V>& from, const std::vector<V>& to)
{
    std::unordered_set<const void*> kept;
    kept.reserve(to.size());
    for (const V& v : to)
        kept.insert(v.get());
    size_t bytes = 0;
    for (const V& v : from)
        if (!kept.count(v.get()))
            bytes += v->bytes.size();
    return bytes;
}
} // namespace

aqUndo::aqUndo(aqAdrModel& model_)
    : model(model_)
{
    currentSaveDue = model.saveDueAtEnd();
    follow();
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
    undoStack.clear();
    redoStack.clear();
    held = 0;
}

size_t aqUndo::follow(Rows* old)
{
    std::vector<Version> next(model.size());
    std::vector<aqAdrModel::RowId> nextIds(model.size());
    size_t dropped = 0;
    // Most commands leave the rows where they were; the others are found
    // by their identity.
    size_t same = 0;
    while (same < current.size() && same < next.size() && model.id(same) == currentIds[same])
        ++same;
    for (size_t j = 0; j < current.size(); ++j)
    {
        const size_t at = j < same ? j : model.position(currentIds[j]);
        if (at != aqAdrModel::npos && !next[at] && sameRow(current[j]->bytes, model, at))
            next[at] = current[j];
        else
            dropped += current[j]->bytes.size();
    }
    size_t bytes = 0;
    for (size_t i = 0; i < next.size(); ++i)
    {
        if (!next[i])
            next[i] = copyRow<Kept>(model, i);
        nextIds[i] = model.id(i);
        bytes += next[i]->bytes.size() + kRowOverhead;
    }
    current.swap(next);
    currentIds.swap(nextIds);
    currentBytes = bytes;
    if (old)
        old->swap(next);
    return dropped;
}

aqUndo::State aqUndo::stateOf(Rows&& target, const Rows& base, size_t dropped)
{
    State s;
    for (size_t i = 0; i < target.size(); ++i)
    {
        if (i < base.size() && target[i] == base[i])
            continue;
        if (s.differ.size() * 2 >= target.size())
        {
            s.differ.clear();
            s.whole = true;
            break;
        }
        s.differ.emplace_back(static_cast<std::uint32_t>(i), target[i]);
    }
    if (s.whole)
    {
        s.rows = std::move(target);
        s.cost = s.rows.size() * sizeof(Version) + dropped;
    }
    else
    {
        s.size = target.size();
        s.cost = s.differ.size() * sizeof(s.differ[0]) + dropped;
    }
    return s;
}

aqUndo::Rows aqUndo::rowsOf(const State& s, const Rows& base)
{
    if (s.whole)
        return s.rows;
    Rows rows(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min(base.size(), s.size)));
    rows.resize(s.size);
    for (const auto& d : s.differ)
        rows[d.first] = d.second;
    return rows;
}

void aqUndo::trim()
{
    const size_t bound = std::max(currentBytes, minimumBound);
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
        ++saves;
        currentSaveDue = false;
        return;
    case aqChange::Load:
    case aqChange::Sync:
        clear();
        if (change.kind == aqChange::Load)
            ++saves;
        currentSaveDue = change.saveAtEnd;
        follow();
        return;
    case aqChange::Sort:
        // The rows move with no step of their own: the states next to the
        // present one keep their rows whole, since their positions go.
        for (std::vector<State>* stack : {&undoStack, &redoStack})
        {
            if (stack->empty() || stack->back().whole)
                continue;
            State& s = stack->back();
            held -= s.cost;
            s.rows = rowsOf(s, current);
            s.whole = true;
            s.differ.clear();
            s.cost = s.rows.size() * sizeof(Version) + notShared(s.rows, current);
            held += s.cost;
        }
        follow();
        currentSaveDue = change.saveAtEnd;
        return;
    default:
        break;
    }

    Rows old;
    const size_t dropped = follow(&old);
    State before = stateOf(std::move(old), current, dropped);
    before.saveDue = currentSaveDue;
    before.savedAt = saves;
    before.name = stepName(change);
    currentSaveDue = change.saveAtEnd;
    for (const State& s : redoStack)
        held -= s.cost;
    redoStack.clear();
    held += before.cost;
    undoStack.push_back(std::move(before));
    trim();
}

void aqUndo::restore(Rows&& rows, bool saveDue, unsigned savedAt, int prefixLen)
{
    aqAdrModel built;
    built.reserve(rows.size());
    std::vector<aqAdrModel::RowId> ids;
    ids.reserve(rows.size());
    std::string_view cells[COL_COUNT];
    for (const Version& v : rows)
    {
        for (int col = 0; col < COL_COUNT; ++col)
            cells[col] = cellOf(v->bytes, col);
        built.appendRowUtf8(cells, COL_COUNT, prefixLen);
        ids.push_back(v->id);
    }
    // The file holds this state when it was left unsaved-free and nothing
    // was saved since; otherwise the end of the run has to write it.
    const bool due = savedAt == saves ? saveDue : true;
    applying = true;
    model.restoreRows(built, ids, due ? aqChange::Store : aqChange::Load);
    applying = false;
    current = std::move(rows);
    currentIds.resize(model.size());
    size_t bytes = 0;
    for (size_t i = 0; i < model.size(); ++i)
    {
        currentIds[i] = model.id(i);
        bytes += current[i]->bytes.size() + kRowOverhead;
    }
    currentBytes = bytes;
    currentSaveDue = due;
}


void aqUndo::step(std::vector<State>& from, std::vector<State>& to, int prefixLen)
{
    State next = std::move(from.back());
    from.pop_back();
    held -= next.cost;
    Rows rows = rowsOf(next, current);
    Rows now = current;
    const size_t dropped = notShared(now, rows);
    State back = stateOf(std::move(now), rows, dropped);
    back.saveDue = currentSaveDue;
    back.savedAt = saves;
    back.name = next.name;
    restore(std::move(rows), next.saveDue, next.savedAt, prefixLen);
    held += back.cost;
    to.push_back(std::move(back));
}

bool aqUndo::undo(int prefixLen)
{
    if (undoStack.empty())
        return false;
    step(undoStack, redoStack, prefixLen);
    return true;
}

bool aqUndo::redo(int prefixLen)
{
    if (redoStack.empty())
        return false;
    step(redoStack, undoStack, prefixLen);
    trim();
    return true;
}
