#include "sync/aqSyncModel.h"

#include <wx/filename.h>

#include "data/aqFileDB.h"
#include "data/aqSafeFile.h"

aqSyncModel::~aqSyncModel()
{
    if (watching)
        file.model().removeObserver(this);
    changed();
}

void aqSyncModel::changing()
{
    if (!batchOpen)
        file.model().beginBatch(aqChange::Sync);
    batchOpen = true;
}

void aqSyncModel::changed()
{
    if (batchOpen)
        file.model().endBatch();
    batchOpen = false;
}

std::vector<aqAddress> aqSyncModel::addresses() const
{
    const aqAdrModel& m = file.model();
    std::vector<aqAddress> all;
    all.reserve(m.size());
    for (size_t row = 0; row < m.size(); ++row)
        all.push_back(m.address(row));
    if (guard)
        const_cast<aqSyncModel*>(this)->remember(all);
    return all;
}

aqSyncModel::Snapshot aqSyncModel::snapshot() const
{
    const aqAdrModel& m = file.model();
    Snapshot s;
    s.ends.reserve(m.size() * COL_COUNT);
    for (size_t row = 0; row < m.size(); ++row)
        for (int col = 0; col < COL_COUNT; ++col)
        {
            const std::string_view cell = m.utf8(row, col);
            s.bytes.append(cell.data(), cell.size());
            s.ends.push_back(static_cast<std::uint32_t>(s.bytes.size()));
        }
    return s;
}

std::vector<aqAddress> aqSyncModel::addressesOf(const Snapshot& s)
{
    std::vector<aqAddress> all(s.ends.size() / COL_COUNT);
    std::uint32_t from = 0;
    for (size_t i = 0; i < s.ends.size(); ++i)
    {
        all[i / COL_COUNT][static_cast<int>(i % COL_COUNT)] =
            wxString::FromUTF8(s.bytes.data() + from, s.ends[i] - from);
        from = s.ends[i];
    }
    return all;
}

void aqSyncModel::remember(const std::vector<aqAddress>& all)
{
    seen.clear();
    for (const aqAddress& a : all)
        seen[a[COL_REF]] = a;
}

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

void aqSyncModel::modelChanged(const aqModelChange& change)
{
    touched = true;
    if (change.kind == aqChange::Saved)
        savedMeanwhile = true;
}

bool aqSyncModel::editedMeanwhile(size_t pos, const wxString& ref) const
{
    if (!guard)
        return false;
    const auto s = seen.find(ref);
    return s == seen.end() || !(file.model().address(pos) == s->second);
}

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
    if (n > 0 && want.StartsWith(file.prefix()) && want == file.refText(n) && find(want) == aqAdrModel::npos &&
        m.findNumber(n) == aqAdrModel::npos)
    {
        if (n >= file.nextNumber())
            file.setNextNumber(n + 1);
    }
    else if (!file.takeNumber(b[COL_REF]))
        return wxString();
    changing();
    const size_t pos = m.store(aqAdrModel::npos, b, false, file.refState());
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
    if (editedMeanwhile(pos, ref))
    {
        ++skipped;
        return false;
    }
    aqAddress b = a;
    b[COL_REF] = ref;
    changing();
    file.model().store(pos, b, false, file.refState());
    return true;
}

bool aqSyncModel::remove(const wxString& ref)
{
    const size_t pos = find(ref);
    if (pos == aqAdrModel::npos)
        return false;
    if (editedMeanwhile(pos, ref))
    {
        ++skipped;
        return false;
    }
    const wxString name = aqDescribeRow(file.model(), pos);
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
