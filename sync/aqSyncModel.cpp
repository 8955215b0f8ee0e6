/*
 * Gives a sync its listing of the open file's addresses and carries out the changes it decides on.
 * items() sets the baseline: addresses() takes positions in that listing, and editedMeanwhile()
 * judges foreign changes from that moment on. add(), replace() and remove() go by reference number
 * and gather their changes in a batch that changing() opens and changed() closes; listing and
 * saving close it first. Saving is either commit() alone or commitBytes(), writeFile() and
 * committed() in that order. The hashes come from aqSyncHashes, which drops those the model's
 * change records name and computes them again on demand.
 */
#include "sync/aqSyncModel.h"

#include <algorithm>

#include <wx/filename.h>

#include "data/aqFileDB.h"
#include "data/aqSafeFile.h"
#include "sync/aqSyncState.h"

// A sync may end between commitBytes() and committed(), so the observer is taken off here too; the
// model would otherwise keep a pointer to a dead object. A batch still open is closed as well.
aqSyncModel::~aqSyncModel()
{
    if (watching)
        file.model().removeObserver(this);
    changed();
}

void aqSyncModel::changing()
{
    // Each sync is one step of the history: its first part begins it.
    if (!batchOpen)
        file.model().beginBatch(aqChange::Sync, !begun);
    batchOpen = true;
    // Stays set when changed() closes the batch, so that a batch opened after settle() continues
    // the same step of the history.
    begun = true;
}

void aqSyncModel::changed()
{
    if (batchOpen)
        file.model().endBatch();
    batchOpen = false;
}

// Must run before hashOf() is used, or a changed row would keep its old hash. Erasing is enough,
// as hashOf() computes whatever is missing.
void aqSyncHashes::follow(const aqAdrModel& m)
{
    std::vector<aqRowId> changed;
    if (model != &m || !m.changedSince(mark, changed))
        byId.clear();
    else
        for (aqRowId id : changed)
            byId.erase(id);
    model = &m;
    mark = m.changeSerial();
}

std::uint64_t aqSyncHashes::hashOf(const aqAdrModel& m, size_t row)
{
    const aqRowId id = m.id(row);
    auto h = byId.find(id);
    if (h == byId.end())
    {
        // The columns before COL_MARK stay empty views; aqSyncHash() does not read them.
        std::string_view cells[COL_COUNT];
        for (int c = COL_MARK; c < COL_COUNT; ++c)
            cells[c] = m.utf8(row, c);
        h = byId.emplace(id, aqSyncHash(cells)).first;
        ++lastHashed;
    }
    return h->second;
}

// With 1000 rows, `from` 900 and `count` 200 the end is 1000. Rows that already have a hash count
// towards `count` too.
size_t aqSyncHashes::hashSome(const aqAdrModel& m, size_t from, size_t count)
{
    follow(m);
    const size_t end = std::min(m.size(), from + count);
    for (size_t row = from; row < end; ++row)
        hashOf(m, row);
    return end;
}

std::vector<aqSyncItem> aqSyncHashes::list(const aqAdrModel& m, std::vector<aqRowId>& ids)
{
    follow(m);
    lastHashed = 0;
    std::vector<aqSyncItem> all(m.size());
    ids.resize(m.size());
    for (size_t row = 0; row < m.size(); ++row)
    {
        ids[row] = m.id(row);
        all[row].hash = hashOf(m, row);
        const std::string_view ref = m.utf8(row, COL_REF);
        all[row].ref.assign(ref.data(), ref.size());
    }
    return all;
}

size_t aqSyncModel::prepare(size_t from, size_t count)
{
    return hashes.hashSome(file.model(), from, count);
}

size_t aqSyncModel::rows() const
{
    return file.model().size();
}

std::vector<aqSyncItem> aqSyncModel::items()
{
    // The sync's own changes so far are recorded first.
    changed();
    const aqAdrModel& m = file.model();
    std::vector<aqSyncItem> all = hashes.list(m, listed);
    if (choice.kind != aqSyncChoice::All)
        for (size_t i = 0; i < all.size() && i < m.size(); ++i)
            all[i].chosen = choice.takes(std::string(m.utf8(i, COL_TYP)), std::string(m.utf8(i, COL_MARK)));
    // The new listing is the new baseline: what was changed before it, by whomever, is already in
    // it.
    mine.clear();
    theirs.clear();
    readTo = m.changeSerial();
    lost = false;
    return all;
}

// The result has a place for each position asked for. One that is out of range, deleted or edited
// meanwhile leaves an empty address there, so that the others keep their places.
std::vector<aqAddress> aqSyncModel::addresses(const std::vector<size_t>& which)
{
    const aqAdrModel& m = file.model();
    std::vector<aqAddress> out(which.size());
    for (size_t k = 0; k < which.size(); ++k)
    {
        if (which[k] >= listed.size())
            continue;
        const aqRowId id = listed[which[k]];
        const size_t pos = m.position(id);
        if (pos != aqAdrModel::npos && !editedMeanwhile(id))
            out[k] = m.address(pos);
    }
    return out;
}

bool aqSyncModel::editedMeanwhile(aqRowId id)
{
    if (!guard)
        return false;
    const aqAdrModel& m = file.model();
    if (!lost && m.changeSerial() != readTo)
    {
        // Only the records since the last look are read. Rows in `mine` are passed over, so the
        // sync must enter a row there before this runs again.
        std::vector<aqRowId> ids;
        lost = !m.changedSince(readTo, ids);
        for (aqRowId i : ids)
            if (!mine.count(i))
                theirs.insert(i);
        readTo = m.changeSerial();
    }
    return lost || theirs.count(id) > 0;
}

// The batch is closed before the observer is added, so that the sync's own changes do not count as
// changes made during the writing.
bool aqSyncModel::commitBytes(std::string& bytes, wxString& target)
{
    changed();
    if (!file.inUse() || file.path().empty() || file.model().empty())
        return false;
    bytes = file.csvBytes(file.separator());
    target = wxFileName(file.path()).GetFullPath();
    if (!watching)
        file.model().addObserver(this);
    watching = true;
    touched = false;
    savedMeanwhile = false;
    return true;
}

bool aqSyncModel::writeFile(const std::string& bytes, const wxString& target)
{
    return aqReplaceFile(target, bytes, target + ".bak",
                         wxString::Format(L"Die Adress-Datei \"%s\" konnte nicht gespeichert werden.", target));
}

// The observer goes first, so that marking or saving below does not report back to this object.
// When the writing failed, nothing is marked as saved.
void aqSyncModel::committed(bool written)
{
    if (watching)
        file.model().removeObserver(this);
    watching = false;
    // A change meanwhile is not in the file: the addresses stay unsaved.
    if (written && !touched)
        file.model().markSaved();
    // A save of the user's meanwhile may have reached the file before this
    // older copy did: the present addresses are written once more.
    else if (written && savedMeanwhile)
        file.saveCSVFile(nullptr);
}

// A save sets `touched` as well, which keeps committed() from marking the addresses saved and
// leads it to write them again.
void aqSyncModel::modelChanged(const aqModelChange& change)
{
    touched = true;
    if (change.kind == aqChange::Saved)
        savedMeanwhile = true;
}

// The number lookup is a shortcut whose hit counts only when the text is the same. Otherwise the
// rows are compared one by one, so a reference that is not there costs a full pass.
size_t aqSyncModel::find(const wxString& ref) const
{
    const aqAdrModel& m = file.model();
    const size_t pos = m.findNumber(file.refValue(ref));
    if (pos != aqAdrModel::npos && m.text(pos, COL_REF) == ref)
        return pos;
    for (size_t row = 0; row < m.size(); ++row)
        if (m.text(row, COL_REF) == ref)
            return row;
    return aqAdrModel::npos;
}

wxString aqSyncModel::add(const aqAddress& a)
{
    // The next number is never below one in use, whatever the settings say.
    if (!highestChecked)
        file.numberAfterHighest();
    highestChecked = true;
    aqAdrModel& m = file.model();
    const wxString& want = a[COL_REF];
    const aqRefNum n = file.refValue(want);
    aqAddress b = a;
    // The wanted reference is kept only when it is written exactly as refText() writes its number
    // and neither the text nor the number is in use. Otherwise takeNumber() gives a new one.
    if (n > 0 && want.StartsWith(file.prefix()) && want == file.refText(n) && find(want) == aqAdrModel::npos &&
        m.findNumber(n) == aqAdrModel::npos)
    {
        // Keeping number 7 while the next is 5 moves the next to 8; were the next 9, it would
        // stay.
        if (n >= file.nextNumber())
            file.setNextNumber(n + 1);
    }
    else if (!file.takeNumber(b[COL_REF]))
        return wxString();
    changing();
    const size_t pos = m.store(aqAdrModel::npos, b, false, file.refState());
    mine.insert(m.id(pos));
    return m.text(pos, COL_REF);
}

wxString aqSyncModel::noNumberLeft() const
{
    return file.numbersUsedUpMessage();
}

bool aqSyncModel::replace(const wxString& ref, const aqAddress& a)
{
    const size_t pos = find(ref);
    if (pos == aqAdrModel::npos)
        return false;
    const aqRowId id = file.model().id(pos);
    if (editedMeanwhile(id))
    {
        ++skipped;
        return false;
    }
    aqAddress b = a;
    // The row keeps its reference here, whatever `a` carries.
    b[COL_REF] = ref;
    mine.insert(id);
    changing();
    file.model().store(pos, b, false, file.refState());
    return true;
}

bool aqSyncModel::remove(const wxString& ref)
{
    const size_t pos = find(ref);
    if (pos == aqAdrModel::npos)
        return false;
    const aqRowId id = file.model().id(pos);
    if (editedMeanwhile(id))
    {
        ++skipped;
        return false;
    }
    // Taken before the deletion, after which `pos` no longer means this row.
    const wxString name = aqDescribeRow(file.model(), pos);
    mine.insert(id);
    changing();
    if (file.model().remove({pos}) != 1)
        return false;
    removedNames.push_back(name);
    return true;
}

bool aqSyncModel::commit()
{
    changed();
    return file.saveCSVFile(nullptr).ok();
}

namespace
{
std::string trimmed(const std::string& s)
{
    const size_t from = s.find_first_not_of(" \t");
    // For a blank text substr() would throw, as npos lies beyond its end.
    if (from == std::string::npos)
        return std::string();
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}
} // namespace

// Type and mark are compared without spaces and tabs around them, but with upper and lower case
// told apart. A blank mark counts as unmarked.
bool aqSyncChoice::takes(const std::string& typ, const std::string& mark) const
{
    switch (kind)
    {
    case All:
        return true;
    case OfType:
        return trimmed(typ) == trimmed(type.utf8_string());
    case Marked:
        return !trimmed(mark).empty();
    }
    return true;
}

wxString aqSyncChoice::text() const
{
    switch (kind)
    {
    case OfType:
        return L"Typ:" + type;
    case Marked:
        return L"markierte";
    case All:
        break;
    }
    return L"alle";
}

// Reads what text() writes, such as "Typ:Kunde". Text of no known form leaves the default choice.
aqSyncChoice aqSyncChoice::read(const wxString& text)
{
    aqSyncChoice c;
    wxString rest;
    if (text.StartsWith(L"Typ:", &rest))
    {
        c.kind = OfType;
        c.type = rest.Strip(wxString::both);
    }
    else if (text == L"markierte")
        c.kind = Marked;
    return c;
}
