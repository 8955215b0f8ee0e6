// The vCard commands of the list: choosing the files, importing them into
// the list, exporting rows, and telling the user what happened. The reading,
// writing and comparing of cards is in data/aqVCard.h.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class aqList;
class wxWindow;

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

// Asks for a file name ("vCard-Datei", "Rurezada.vcf") and writes the
// selected rows, or every row when none is selected, as one vCard file,
// replacing an existing file only once the new one is complete. A message
// says how many addresses were exported; a failed write is reported through
// the log and leaves the previous file untouched. An empty list asks for no
// file and says so. Returns the number of addresses written.
int aqVCardExport(wxWindow* parent, aqList& list);
