// The record of the last syncs, shown by "Datei → Abgleich-Protokoll...":
// when each ended, how, its counts, and by name and number the addresses it
// fetched, sent and deleted on either side and the conflict copies it made.
// Kept in a hidden file
// beside the address file (".<name>.rz-synclog"), a line per sync; it holds
// no password and nothing of an address beyond its name and number. The
// file is read as outside data: lines that make no sense are left out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/string.h>

struct aqSyncLogEntry
{
    long long when = 0;          // seconds since 1970 (UTC)
    enum Kind { Done, Failed, Cancelled, Waiting } kind = Done;
    long fetched = 0, sent = 0, deleted = 0, conflicts = 0;
    wxString message;            // what the user was told
    std::vector<wxString> copies;   // the conflict copies, by name and number
                                    // (older records: the number alone)
    std::vector<wxString> removed;  // the addresses deleted here, as named
    // By name and number ("Lea Berg (ARN0000000002)"): the addresses
    // fetched, sent and deleted on the server. Older records have none.
    std::vector<wxString> fetchedNames, sentNames, deletedThere;

    // A sync that ended well and changed nothing on either side.
    bool quiet() const { return kind == Done && !fetched && !sent && !deleted && !conflicts; }
};

// The file of the address file `addressFile`.
wxString aqSyncLogPath(const wxString& addressFile);

// The entries of a file's bytes, oldest first; at most aqSyncLogKeep of the
// newest, each text cut to a sensible length (a message to 2,000
// characters, a name to 100, 50 names of each kind). A line that makes no
// sense is left out; a file that does not begin with the format's first
// line gives nothing.
std::vector<aqSyncLogEntry> aqSyncLogParse(const std::string& bytes);
std::string aqSyncLogText(const std::vector<aqSyncLogEntry>& entries);

// How many syncs the file keeps.
const size_t aqSyncLogKeep = 50;

// The entries kept beside `addressFile` (none when there is no file).
std::vector<aqSyncLogEntry> aqSyncLogRead(const wxString& addressFile);

// Adds `e` to those kept beside `addressFile`, dropping the oldest beyond
// aqSyncLogKeep; a quiet sync (aqSyncLogEntry::quiet) right after another
// quiet one takes its place, so that syncs that changed something are not
// pushed out by the checks in between. False when the file could not be
// written.
bool aqSyncLogAppend(const wxString& addressFile, const aqSyncLogEntry& e);
