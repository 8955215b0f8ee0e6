#include "sync/aqSyncModel.h"

#include <algorithm>

#include "data/aqFileDB.h"

std::vector<aqAddress> aqSyncModel::addresses() const
{
    std::vector<aqAddress> all;
    all.reserve(file.model.size());
    for (size_t row = 0; row < file.model.size(); ++row)
        all.push_back(file.model.address(row));
    return all;
}

size_t aqSyncModel::find(const wxString& ref) const
{
    const aqAdrModel& m = file.model;
    const size_t pos = m.findNumber(aqRefNrValue(ref, file.prefixLen));
    if (pos != aqAdrModel::npos && m.text(pos, COL_REF) == ref)
        return pos;
    for (size_t row = 0; row < m.size(); ++row)
        if (m.text(row, COL_REF) == ref)
            return row;
    return aqAdrModel::npos;
}

wxString aqSyncModel::add(const aqAddress& a)
{
    // The next number is never below one in use, whatever maxRow says.
    if (!highestChecked)
    {
        file.maxRow = std::max<wxInt32>(file.maxRow, file.model.highestNumber(file.prefix, file.prefixLen) + 1);
        highestChecked = true;
    }
    aqRefNrState ref{file.prefix, file.prefixLen, file.maxRow};
    const wxString& want = a[COL_REF];
    const int n = aqRefNrValue(want, file.prefixLen);
    const bool keep = n > 0 && want.StartsWith(file.prefix) && want == aqRefNrText(file.prefix, file.prefixLen, n) &&
                      find(want) == aqAdrModel::npos && file.model.findNumber(n) == aqAdrModel::npos;
    const size_t pos = file.model.store(aqAdrModel::npos, a, !keep, ref);
    if (keep)
    {
        if (n >= file.maxRow)
            file.maxRow = n + 1;
    }
    else
        ++file.maxRow;
    return file.model.text(pos, COL_REF);
}

bool aqSyncModel::replace(const wxString& ref, const aqAddress& a)
{
    const size_t pos = find(ref);
    if (pos == aqAdrModel::npos)
        return false;
    aqAddress b = a;
    b[COL_REF] = ref;
    aqRefNrState state{file.prefix, file.prefixLen, file.maxRow};
    file.model.store(pos, b, false, state);
    return true;
}

bool aqSyncModel::remove(const wxString& ref)
{
    const size_t pos = find(ref);
    return pos != aqAdrModel::npos && file.model.remove({pos}) == 1;
}

bool aqSyncModel::commit()
{
    return file.saveCSVFile(nullptr) > 0;
}
