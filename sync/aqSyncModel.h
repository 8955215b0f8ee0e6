// The local side of a sync over the program's addresses: the address file
// object's model and reference numbers, written back through its save. This
// is the only part of the sync that knows the model. The changes of one sync
// reach the model's observers as one change of kind aqChange::Sync, told
// before the save.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "data/aqAdrModel.h"
#include "sync/aqSyncLocal.h"

class aqFile;

class aqSyncModel : public aqSyncLocal, private aqModelObserver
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

    // For a sync that runs while the user keeps working: replace() and
    // remove() leave alone an address that is no longer as addresses()
    // returned it (the user changed it meanwhile); it goes out at the next
    // sync. Counted in `skipped`.
    void keepEdits() { guard = true; }
    // Tells the observers of the changes so far; the next change starts a
    // new batch. Lets the user's own commands come between a sync's.
    void settle() { changed(); }

    // For a sync whose own thread does the slow parts, so that the event
    // loop's thread is held up as little as may be:
    // The cells of every address as the model holds them (UTF-8), copied in
    // the event loop's thread; addressesOf() makes the addresses of it in
    // any thread, and with keepEdits() they are given to remember() before
    // any replace() or remove().
    struct Snapshot
    {
        std::string bytes;
        std::vector<std::uint32_t> ends;   // where each cell ends, COL_COUNT per address
    };
    Snapshot snapshot() const;
    static std::vector<aqAddress> addressesOf(const Snapshot& s);
    void remember(const std::vector<aqAddress>& all);
    bool guarding() const { return guard; }
    // commit() in three steps: the bytes of the address file and its path
    // (event loop's thread; false when no file is in use), the writing (any
    // thread), and the end (event loop's thread), which marks the addresses
    // saved when the file was written and nothing changed meanwhile, and
    // writes the file again when the user saved meanwhile (the older copy
    // may have come last).
    bool commitBytes(std::string& bytes, wxString& target);
    static bool writeFile(const std::string& bytes, const wxString& target);
    void committed(bool written);

    // The addresses remove() deleted, as a list names them (aqDescribeRow).
    std::vector<wxString> removedNames;
    size_t skipped = 0;

private:
    void modelChanged(const aqModelChange& change) override;
    bool editedMeanwhile(size_t pos, const wxString& ref) const;

    size_t find(const wxString& ref) const;
    void changing();
    void changed();

    aqFile& file;
    bool highestChecked = false;
    bool batchOpen = false;
    bool guard = false;
    bool watching = false, touched = false, savedMeanwhile = false;
    // What addresses() returned, by reference number, while `guard` is on.
    mutable std::map<wxString, aqAddress> seen;
};
