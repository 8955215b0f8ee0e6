// The local side of a sync over the program's addresses: the address file
// object's model and reference numbers, written back through its save. This
// is the only part of the sync that knows the model. The changes of one sync
// reach the model's observers as one change of kind aqChange::Sync, told
// before the save.
#pragma once

#include "sync/aqSyncLocal.h"

class aqFile;

class aqSyncModel : public aqSyncLocal
{
public:
    // Works on `file`'s addresses; `file` must outlive this object.
    explicit aqSyncModel(aqFile& file) : file(file) {}
    ~aqSyncModel() override;

    std::vector<aqAddress> addresses() const override;
    // An empty text when the prefix's numbers are used up.
    wxString add(const aqAddress& a) override;
    wxString noNumberLeft() const override;
    bool replace(const wxString& ref, const aqAddress& a) override;
    bool remove(const wxString& ref) override;
    // Saves the address file (with its ".bak"), as the list's save does.
    bool commit() override;

private:
    size_t find(const wxString& ref) const;
    void changing();
    void changed();

    aqFile& file;
    bool highestChecked = false;
    bool batchOpen = false;
};
