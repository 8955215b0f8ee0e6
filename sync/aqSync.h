// Two-way sync of the addresses with one CardDAV address book.
//
// Status-based: the state file keeps, per address, what both sides looked
// like at the last sync (the address's hash, the card's href and ETag). A
// sync lists the server's changes (sync-collection with the last token, or
// all ETags), hashes every local address, fetches the cards it needs, decides
// every action, and then carries them out: first all changes to the local
// addresses, which are written to the address file together with the state,
// then the requests to the server, the state being written as they go. An
// address changed on one side only is copied to the other; changed on both,
// the two are merged field by field against the card as last synced, and
// only where one field changed differently on both sides does the local one
// keep its place while the server's becomes a new address (a conflict copy)
// that goes to the server too, as the server's card under a UID of its own;
// deleted on one side and
// unchanged on the other, it is deleted; deleted on one side and changed on
// the other, the changed one is kept and sent or brought back. An address and
// a card not yet tied but with the same content are tied without a copy,
// which is also how a sync cut off half-way finishes without duplicates.
//
// A card goes to the server as a patch of the server's card (aqVCardPatch):
// the cards as last fetched or sent are kept beside the state file
// (aqSyncCards), and a change made here rewrites only the properties of the
// fields that changed; a card not kept is fetched again first. Only an
// address that never was on the server is sent as this program's own card.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/string.h>

#include "sync/aqDav.h"
#include "sync/aqSyncLocal.h"


struct aqSyncOptions
{
    std::string url;            // the address book, or where discovery starts
    std::string user;
    std::string password;
    std::string pinned;         // the accepted certificates: "host:port FINGERPRINT" pairs (aqPinsText)
    std::set<std::string> plainHosts;
    std::string caFile;         // an extra certificate to trust (tests)
    long connectTimeout = 15;   // seconds
    long stallTimeout = 30;     // seconds without data
    // What a sync that would delete many addresses does (see aqSyncRun).
    enum MassDelete { Ask, Delete, Resend } massDelete = Ask;
    // Starts over when the state file cannot be read: every address and
    // card is tied anew by its content, nothing is deleted.
    bool startOver = false;
    // Which addresses go to the server (see aqSyncChoice).
    aqSyncChoice choice;
};

struct aqSyncReport
{
    bool ok = false;
    aqDavError error;           // why it failed
    wxString message;           // "Abgleich beendet: ..." or "Abgleich fehlgeschlagen: ..."
    std::string book;           // the address book synced with
    int fetched = 0, sent = 0, deleted = 0, conflicts = 0;
    std::vector<std::string> unreadable;   // hrefs of cards that could not be read
    std::vector<std::string> missing;      // hrefs of cards the server did not deliver
    std::vector<std::string> rejected;     // hrefs the server kept answering with 412
    bool truncated = false;                // a listing was cut short (507)
    wxString notSynced;                    // addresses without a number of their own
    std::vector<wxString> copies;          // the conflict copies made here, by reference number
    // By reference number: the addresses fetched (added or changed here),
    // those sent (new or changed on the server) and those whose card was
    // deleted on the server, as the counts above count them.
    std::vector<wxString> fetchedRefs, sentRefs, deletedThere;
    size_t toSend = 0;                     // the requests to the server this sync had to make
    // A question for the user, in `message`, before anything was changed:
    // the sync would delete many addresses (answered by
    // aqSyncOptions::massDelete), or the state file cannot be read
    // (answered by aqSyncOptions::startOver).
    enum Question { None, MassDelete, DamagedState } question = None;
    size_t deleteHere = 0, deleteThere = 0, synced = 0;
};

// Called as the work goes on: how many of `total` steps are done.
using aqSyncProgress = std::function<void(size_t done, size_t total)>;

// Syncs `local` with the address book `opt.url` (discovering one behind it
// when it names none, at the first sync; the address book of the last sync
// is never replaced: gone, the sync stops), keeping the state in
// `statePath`. Only the server's word deletes an address here: a 404 in a
// sync-collection answer, or a complete listing without the card; a card
// the server did not deliver is retried at the next sync. A sync that would
// delete more than half of the synced addresses on either side (and more
// than 5), or all of them, asks first (report.question) unless
// `opt.massDelete` answers it. `cancel`, when set
// by another thread, stops the sync after the request under way; what was
// done is kept consistent. Returns what happened, with the message for the
// user.
aqSyncReport aqSyncRun(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt,
                       const aqSyncProgress& progress = aqSyncProgress(),
                       const std::atomic<bool>* cancel = nullptr);

// The same with the server `server` (the tests' simulated one) instead of
// the WebDAV client over HTTP; `opt`'s login and connection settings are
// not read.
aqSyncReport aqSyncRun(aqSyncLocal& local, const wxString& statePath, const aqSyncOptions& opt,
                       aqCardServer& server, const aqSyncProgress& progress = aqSyncProgress(),
                       const std::atomic<bool>* cancel = nullptr);

// 1204 as the user reads it: "1.204".
wxString aqSyncNumber(size_t n);

// The summary "Abgleich beendet: 3 geholt, 2 gesendet, 1 gelöscht, 1 Konflikt"
// (plus the unreadable cards).
wxString aqSyncSummary(const aqSyncReport& r);
