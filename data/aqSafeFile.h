// Replacing a file on disk so that a failure never leaves a damaged or
// missing file behind.
#pragma once

#include <string>

#include <wx/string.h>

// Writes `bytes` to a temporary file beside `target`, checks every write,
// flushes it to disk and renames it over `target` in one step. A symbolic
// link keeps pointing at the file it names; the new file keeps the
// permissions, and where the user may set them the owner and group, of the
// one it replaces; a new file gets 0666 less the process's file-creation
// mask.
//
// When `backup` is not empty and the target exists, the target is first
// copied to `backup` the same way (temporary file, flushed, renamed over the
// older backup), so a failed copy leaves the older backup as it was and
// stops the save.
//
// A target with further hard links, or in a folder where no file can be
// created, is written in place instead, after the backup has been written
// and flushed (in such a folder an existing backup is then overwritten in
// place as well).
//
// Temporary files are named ".<name>.rz-tmp-XXXXXX" beside the file they
// replace; ones left over by an earlier run are removed after a successful
// replace. On any failure the temporary file is removed, `failMessage` is
// logged as an error, and the result is false.
bool aqReplaceFile(const wxString& target, const std::string& bytes, const wxString& backup,
                   const wxString& failMessage);

// The hidden file that goes with `addressFile`: ".<name><suffix>" in the
// same folder (for "/a/adressen.csv" and ".rz-nodup":
// "/a/.adressen.csv.rz-nodup").
wxString aqBesideFile(const wxString& addressFile, const wxString& suffix);

// Reads the UTF-8 text of `path` into `text`; false, with nothing logged,
// when there is no such file or it cannot be read.
bool aqReadUtf8File(const wxString& path, wxString& text);

// The process's file-creation mask as the system reports it, read without
// changing it; -1 when the system does not say.
int aqReadUmask();

// Appends `text` as UTF-8; false when it cannot be converted.
bool aqAppendUtf8(std::string& out, const wxString& text);
