// What the last sync left: which address book was synced, the server's sync
// token, and for every address that is tied to a card the card's href, UID
// and ETag and a hash of the address as last synced. Kept in a hidden file
// beside the address file (".<name>.rz-sync"), written with aqReplaceFile.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"

struct aqSyncEntry
{
    wxString ref;          // the local reference number
    std::string href;      // the card's path on the server
    std::string uid;
    std::string etag;      // as the server sent it
    std::uint64_t hash = 0;
};

struct aqSyncState
{
    std::string book;      // the address book's URL
    std::string url;       // the setting that found it
    std::string token;     // the sync token of the last listing; empty: none
    std::string fileId;    // names this address file in the cards it creates
    std::vector<aqSyncEntry> entries;
    // In the state written before the address file: aqSyncFingerprint of
    // the addresses the address file is about to hold (0: none).
    std::uint64_t addresses = 0;
};

// The state file of the address file `addressFile`.
wxString aqSyncStatePath(const wxString& addressFile);

// Reads `path` into `state`. A missing file gives an empty state with a new
// fileId and true; a file that is not a state file, or one cut short (it
// lacks the end line that names how many entries it holds), gives false
// (with the same empty state).
bool aqSyncLoadState(const wxString& path, aqSyncState& state);

// Where the fileIds of new states come from on the calling thread: random
// numbers, or `source` where one is set (the simulation, which replays a
// history the same on every run).
void aqSyncFileIdSource(std::function<std::string()> source);

// Writes `state` to `path` through aqReplaceFile; false on failure.
bool aqSyncSaveState(const wxString& path, const aqSyncState& state);

// The state that a sync writes before it writes the address file, beside
// the state file; it holds once the address file is written.
wxString aqSyncPendingPath(const wxString& statePath);

// A mark of one address with its reference number; the fingerprint of a
// set of addresses is the sum of their marks, in any order.
std::uint64_t aqSyncMark(const aqAddress& a, std::uint64_t hash);
// The same for the reference number as UTF-8.
std::uint64_t aqSyncMark(std::string_view ref, std::uint64_t hash);

// The hash the sync compares addresses by: the mark and the 18 fields (not
// the reference number, which may differ between the two sides).
std::uint64_t aqSyncHash(const aqAddress& a);
// The same hash of an address given as the UTF-8 texts of its cells
// (cells[c] for column c, as the model keeps them; cells[COL_REF] is not
// read), with no copy.
std::uint64_t aqSyncHash(const std::string_view* cells);

// The cards as last fetched from or sent to the server, so that a change
// here is sent as a patch of the server's card (aqVCardPatch) and a change
// on both sides is merged with it as the common base. Kept beside the
// address file in the hidden folder ".<name>.rz-cards" (beside the state
// file ".<name>.rz-sync"), not inside the state file: the state file is
// written after every few requests, the cards (some of them with a photo)
// only when one changed. The folder holds 256 files named by the first
// byte of a hash of the card's href ("00" to "ff"); a sync reads only the
// files of the cards it needs and writes only the files of the cards it
// changed, each through aqReplaceFile, always before the state file. A card
// counts only under the ETag the state file names for its href, so a card
// file ahead of or behind the state file is never taken as the base of the
// wrong version; until a state file names the new ETag, the card before it
// is kept too, so that a sync ended between the two files still has its
// base. Deleting the folder is harmless: the next change fetches the
// server's card again before it patches it.
//
// A file: the line "Rurezada-Karten 1", then per card a line
// "card<TAB>href<TAB>ETag<TAB>length" (escaped as in the state file) and the
// card's `length` bytes, followed by a line end; a second card of one href
// is the version before.
using aqCardText = std::shared_ptr<const std::string>;

class aqSyncCards
{
public:
    // Works on the card folder `folder`, whose files are read when first
    // needed; a missing or damaged file holds no cards.
    void open(const wxString& folder);
    // Reads the bytes of one card file; false (taking none of them) when
    // they are damaged.
    bool parse(const std::string& bytes);
    // Writes the files whose cards changed; false on failure.
    bool save();

    // The card kept for `href` when it was kept with `etag`; else null.
    aqCardText find(const std::string& href, const std::string& etag);
    // The card kept for `href`, whatever its ETag; else null.
    aqCardText any(const std::string& href);
    void put(const std::string& href, const std::string& etag, aqCardText text);
    // The state names `etag` for `href`: the version before is no longer needed.
    void settle(const std::string& href, const std::string& etag);
    // Forgets the card of `href`.
    void forget(const std::string& href);
    // Forgets every card read so far whose href is not in `hrefs`.
    void keepOnly(const std::unordered_set<std::string>& hrefs);

    // The cards read so far, and their bytes.
    size_t size() const { return cards.size(); }
    size_t bytes() const;
    // Whether a card changed since it was read or written.
    bool dirty() const;

private:
    struct Kept
    {
        std::string etag;
        aqCardText text;
        std::string prevEtag;   // the version before, while the state may still name it
        aqCardText prev;
    };
    static unsigned bucketOf(const std::string& href);
    void need(unsigned bucket);

    wxString folder;
    std::unordered_map<std::string, Kept> cards;
    std::vector<char> read = std::vector<char>(256, 0), changed = std::vector<char>(256, 0);
};

// The card folder that goes with the state file `statePath`.
wxString aqSyncCardsPath(const wxString& statePath);

// Merges of addresses made since the last sync, so that the merged address
// keeps a card of the server: a file beside the state file
// (".<name>.rz-merges"), one line per merge, "merge<TAB>kept number<TAB>
// number<TAB>...", the number the merged address keeps first, then the
// numbers of the addresses merged into it. Written only where the address
// file was synced (a state file exists); the next sync takes the lines.
wxString aqSyncMergesPath(const wxString& statePath);
// Adds one merge for the state file `statePath`; false when it could not
// be written (the merge then goes out as an address of its own).
bool aqSyncNoteMerge(const wxString& statePath, const wxString& kept, const std::vector<wxString>& others);
// The merges of `bytes` (the file's text), each with the kept number
// first; a damaged line is left out.
std::vector<std::vector<wxString>> aqSyncParseMerges(const std::string& bytes);

// Where the card of an address deleted on the server is kept among the
// cards (aqSyncCards), so that the address brought back (an undo) goes out
// as that card again: the href slot for the reference number `ref`, and
// the ETag slot for the address's hash as last synced.
std::string aqSyncGoneHref(const wxString& ref);
std::string aqSyncGoneTag(std::uint64_t hash);
