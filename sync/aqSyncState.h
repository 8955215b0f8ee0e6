// What the last sync left: which address book was synced, the server's sync
// token, and for every address that is tied to a card the card's href, UID
// and ETag and a hash of the address as last synced. Kept in a hidden file
// beside the address file (".<name>.rz-sync"), written with aqReplaceFile.
#pragma once

#include <cstdint>
#include <string>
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
// fileId and true; a file that is not a state file gives false (with the
// same empty state).
bool aqSyncLoadState(const wxString& path, aqSyncState& state);

// Writes `state` to `path` through aqReplaceFile; false on failure.
bool aqSyncSaveState(const wxString& path, const aqSyncState& state);

// The state that a sync writes before it writes the address file, beside
// the state file; it holds once the address file is written.
wxString aqSyncPendingPath(const wxString& statePath);

// A mark of one address with its reference number; the fingerprint of a
// set of addresses is the sum of their marks, in any order.
std::uint64_t aqSyncMark(const aqAddress& a, std::uint64_t hash);

// The hash the sync compares addresses by: the mark and the 18 fields (not
// the reference number, which may differ between the two sides).
std::uint64_t aqSyncHash(const aqAddress& a);
