// The vCard commands of the list: choosing the files, importing them into
// the list, exporting rows, and telling the user what happened. The reading,
// writing and comparing of cards is in data/aqVCard.h.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/string.h>

class aqList;
class wxRadioBox;
class wxWindow;

// The question before an export, "vCard exportieren": which addresses,
// "alle" (the rows the list shows), "markierte" (the checked ones among
// them) or "ausgewählte" (the selected ones), each with its count; a choice
// with no address is greyed. It opens on "markierte" when a shown row is
// checked, else on "alle", never on an old selection.
class aqVCardExpDia : public wxDialog
{
public:
    enum Which
    {
        ALL = 0,
        CHECKED = 1,
        SELECTED = 2
    };
    aqVCardExpDia(wxWindow* parent, aqList& list);

    // The model rows of a choice (the one made, without an argument), in
    // the order the list shows them.
    std::vector<size_t> rows() const;
    const std::vector<size_t>& rows(Which which) const { return sets[which]; }

    wxRadioBox* which = nullptr;

private:
    std::vector<size_t> sets[3];
};

// Whether `path` names a vCard file: it ends in ".vcf" or ".vcard", in any
// case.
bool aqIsVCardPath(const wxString& path);

// Asks for one or more vCard files to import ("vCard-Datei"); empty when the
// user cancels.
wxArrayString aqVCardAskFiles(wxWindow* parent);

// Reads the vCard files `paths` and appends every card not yet in `list`
// (aqVCardSameContact), each under the next reference number. A message
// says how many addresses were imported, how many were already there and
// which cards were malformed, and names every file that could not be read
// or held no card. When no file holds any card, the message says so and
// the list stays as it was. Returns the number of addresses appended.
int aqVCardImport(wxWindow* parent, aqList& list, const wxArrayString& paths);

// Asks which addresses (aqVCardExpDia), then for a file name ("vCard-Datei",
// "Rurezada.vcf"), and writes them as one vCard file,
// replacing an existing file only once the new one is complete. A message
// says how many addresses were exported; a failed write is reported through
// the log and leaves the previous file untouched. An empty list asks for no
// file and says so. Returns the number of addresses written.
int aqVCardExport(wxWindow* parent, aqList& list);
