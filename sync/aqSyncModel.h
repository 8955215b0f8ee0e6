// The local side of a sync over the program's addresses: the address file
// object's model and reference numbers, written back through its save. This
// is the only part of the sync that knows the model. The changes of one sync
// reach the model's observers as one change of kind aqChange::Sync, told
// before the save.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/aqAdrModel.h"
#include "sync/aqSyncLocal.h"

class aqFile;

// The hashes of the addresses, kept from one sync to the next for as long
// as the program runs, so that a sync hashes only the addresses changed
// since the last one (the model's change records say which). The first
// sync of a run hashes all of them (the file may have been changed
// elsewhere), and so does one after the addresses were replaced (a load,
// a recovery) or when the records no longer reach back far enough.
class aqSyncHashes
{
public:
    // Every address of `m` in order, as the sync compares it; the row
    // identities in the same order go to `ids`.
    std::vector<aqSyncItem> list(const aqAdrModel& m, std::vector<aqRowId>& ids);
    // Hashes the rows from `from` on that have no hash yet, up to `count`
    // rows, so that the next list() has less to do; returns the row after
    // them (m.size() at the end).
    size_t hashSome(const aqAdrModel& m, size_t from, size_t count);
    // How many addresses the last list() hashed.
    size_t hashed() const { return lastHashed; }

private:
    // Forgets the hashes of the rows changed since the last look.
    void follow(const aqAdrModel& m);
    std::uint64_t hashOf(const aqAdrModel& m, size_t row);

    const aqAdrModel* model = nullptr;   // the model the hashes are of
    std::uint64_t mark = 0;              // its change serial at the last look
    std::unordered_map<aqRowId, std::uint64_t> byId;
    size_t lastHashed = 0;
};

class aqSyncModel : public aqSyncLocal, private aqModelObserver
{
public:
    // Works on `file`'s addresses with the hashes `hashes` (none: a set of
    // its own, for this sync only); both must outlive this object.
    explicit aqSyncModel(aqFile& file, aqSyncHashes* hashes = nullptr)
        : file(file), hashes(hashes ? *hashes : ownHashes)
    {
    }
    ~aqSyncModel() override;

    // Cheap with the hashes of an earlier sync: the reference numbers and
    // the hashes of the addresses changed since.
    std::vector<aqSyncItem> items() override;
    void choose(const aqSyncChoice& c) override { choice = c; }
    // Hashes up to `count` of the rows from `from` on for the next items()
    // (see aqSyncHashes::hashSome): a long listing in short steps.
    size_t prepare(size_t from, size_t count);
    // How many addresses there are now.
    size_t rows() const;
    // Found by the rows' identities: rows moved meanwhile are found.
    std::vector<aqAddress> addresses(const std::vector<size_t>& which) override;
    // An empty text when the prefix's numbers are used up.
    wxString add(const aqAddress& a) override;
    wxString noNumberLeft() const override;
    bool replace(const wxString& ref, const aqAddress& a) override;
    bool remove(const wxString& ref) override;
    // Saves the address file (with its ".bak"), as the list's save does.
    bool commit() override;

    // For a sync that runs while the user keeps working: replace(),
    // remove() and addresses() leave alone an address the user changed or
    // deleted since items() listed it (it goes out at the next sync); the
    // model's change records tell, apart from the sync's own changes.
    // Replacements and deletions left alone are counted in `skipped`.
    void keepEdits() { guard = true; }
    // Tells the observers of the changes so far; the next change starts a
    // new batch. Lets the user's own commands come between a sync's.
    void settle() { changed(); }

    // For a sync whose own thread writes the address file, so that the
    // event loop's thread is held up as little as may be: commit() in three
    // steps: the bytes of the address file and its path (event loop's
    // thread; false when no file is in use), the writing (any thread), and
    // the end (event loop's thread), which marks the addresses saved when
    // the file was written and nothing changed meanwhile, and writes the
    // file again when the user saved meanwhile (the older copy may have
    // come last).
    bool commitBytes(std::string& bytes, wxString& target);
    static bool writeFile(const std::string& bytes, const wxString& target);
    void committed(bool written);

    // The addresses remove() deleted, as a list names them (aqDescribeRow).
    std::vector<wxString> removedNames;
    size_t skipped = 0;

private:
    void modelChanged(const aqModelChange& change) override;
    // Whether the user changed or deleted the row `id` since the listing
    // (with keepEdits()).
    bool editedMeanwhile(aqRowId id);

    size_t find(const wxString& ref) const;
    void changing();
    void changed();

    aqFile& file;
    aqSyncChoice choice;
    aqSyncHashes ownHashes;
    aqSyncHashes& hashes;
    bool highestChecked = false;
    bool batchOpen = false;
    bool begun = false;   // a part of this sync reached the model
    bool guard = false;
    bool watching = false, touched = false, savedMeanwhile = false;
    // The rows of the last listing, by position in it.
    std::vector<aqRowId> listed;
    // With keepEdits(): the rows changed since the listing other than by
    // this sync, as far as the records were read (up to `readTo`); `lost`
    // when the records could not say (all count as changed).
    std::unordered_set<aqRowId> mine, theirs;
    std::uint64_t readTo = 0;
    bool lost = false;
};
