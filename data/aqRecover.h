// The recovery file: a copy of the address list with changes that are not
// yet saved, kept beside the address file under a hidden name, so that a
// crash or a power cut loses at most the last moments of work. It is written
// and removed only here; the address file and its ".bak" are never touched.
#pragma once

#include <string>

#include <wx/datetime.h>
#include <wx/string.h>

// The recovery file of `addressFile`: ".<name>.rz-recover" in the same folder
// (for "/a/adressen.csv" that is "/a/.adressen.csv.rz-recover").
wxString aqRecoverPath(const wxString& addressFile);

// Replaces the recovery file of `addressFile` with `bytes` in one step (the
// safe replace of the address file, without a backup). A new recovery file
// gets no more permissions than the address file has. Logs nothing: the
// result tells whether the copy is on disk.
bool aqRecoverWrite(const wxString& addressFile, const std::string& bytes);

// Removes the recovery file of `addressFile`. False only when there is one
// and it could not be removed.
bool aqRecoverRemove(const wxString& addressFile);

// When `addressFile` has a recovery file that is not empty and not older
// than the address file (or the address file is missing), the time it was
// written; otherwise an invalid time.
wxDateTime aqRecoverPending(const wxString& addressFile);
