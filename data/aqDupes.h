// Addresses entered twice, with no window: finding groups of addresses
// that are probably the same person or firm, merging a group into one
// address without losing a value, and remembering groups the user called
// "Nicht doppelt" beside the address file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqAdrModel.h"

// Pairs of addresses, by reference text, that the user marked as no
// duplicate; kept in the hidden file ".<name>.rz-nodup" beside the address
// file, one pair a line (the two references separated by a tab).
class aqNoDup
{
public:
    // The file of `addressFile` (for "/a/adressen.csv": "/a/.adressen.csv.rz-nodup").
    static wxString pathFor(const wxString& addressFile);

    // Reads the pairs kept for `addressFile`; none when there is no file.
    void load(const wxString& addressFile);
    // Takes the pairs from the text of such a file (lines without a tab
    // are skipped).
    void read(const wxString& text);
    // Writes them safely (aqReplaceFile); false, with an error logged, when
    // that failed.
    bool save(const wxString& addressFile) const;

    // Marks every pair of `refs` as no duplicate.
    void mark(const std::vector<wxString>& refs);
    // Whether every pair of `refs` is marked.
    bool covers(const std::vector<wxString>& refs) const;
    bool empty() const { return pairs.empty(); }

private:
    std::set<std::pair<std::string, std::string>> pairs;
};

// One group of probable duplicates: model rows ordered by reference
// number (lowest first, the address a merge keeps), and why they belong
// together ("gleiche E-Mail", "gleiche Telefonnummer", "gleicher Name und
// Ort", "gleiche Firma und PLZ"; several joined by ", ").
struct aqDupGroup
{
    std::vector<size_t> rows;
    wxString reason;
};

// The groups of `model`, ordered by their first model row. Rows belong
// together when they share, in the folding of aqFoldSearch:
// - the e-mail address (case ignored),
// - a telephone or mobile number (aqFoldPhone, at least 6 digits),
// - first name, name and town (the name not empty),
// - firm and postcode, for entries that name no person.
// Rows that name different persons are never grouped by a shared e-mail
// address or number (two people at one firm). A group whose pairs are all
// marked in `ignore` is left out.
std::vector<aqDupGroup> aqFindDuplicates(const aqAdrModel& model, const aqNoDup* ignore = nullptr);

// For each column, the index of the first address of `group` whose value
// is not empty (0 when none is).
std::vector<int> aqMergeDefaults(const std::vector<aqAddress>& group);

// One address from the addresses of `group` (the first keeps its reference
// number): column c takes the value of group[choice[c]]. Every other value
// not chosen, when it differs from the chosen one, is added as a line
// "Feld: Wert" (aqColumnName) to the note "sonst", in column order, so that
// no text is lost.
aqAddress aqMergeAddresses(const std::vector<aqAddress>& group, const std::vector<int>& choice);

// Finds, for an address about to be stored as a new one, an address of the
// model that the duplicate search would group with it by the same e-mail
// address, telephone or mobile number, or first name, name and town (firm
// and postcode alone do not count here). It keeps a table of hashes of
// those keys by row identity, made at the first question (one pass over
// the rows) and then kept up to date from the model's change records, so a
// question costs a few lookups however many addresses there are.
class aqDupIndex : private aqModelObserver
{
public:
    explicit aqDupIndex(aqAdrModel& model);
    ~aqDupIndex() override;
    aqDupIndex(const aqDupIndex&) = delete;
    aqDupIndex& operator=(const aqDupIndex&) = delete;

    // The position of the first row (in model order) that `address` would
    // be grouped with, or aqAdrModel::npos.
    size_t find(const aqAddress& address);
    // Whether the table is made (for the benchmark).
    bool ready() const { return built; }

private:
    void modelChanged(const aqModelChange& change) override;
    void build();
    void addRow(size_t row);

    aqAdrModel& model;
    bool built = false;
    // (hash of a key, row identity): `sorted` in order, `recent` as rows
    // were stored since; merged when `recent` grows. Entries of rows
    // written again or deleted stay and are checked at each find.
    std::vector<std::pair<std::uint32_t, aqRowId>> sorted;
    std::vector<std::pair<std::uint32_t, aqRowId>> recent;
};
