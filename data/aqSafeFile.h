// Replacing a file on disk so that a failure never leaves a damaged or
// missing file behind.
#pragma once

#include <string>

#include <wx/string.h>

// Writes `bytes` to a temporary file in the target's folder, checks every
// write, flushes it to disk and renames it over `target` in one step. A
// symbolic link keeps pointing at the file it names, and the new file keeps
// the permissions of the one it replaces. When `backup` is not empty and the
// target exists, the target is first copied there (an older copy is
// overwritten); a failed copy stops the save. On any failure the previous
// file stays as it was, the temporary file is removed, `failMessage` is
// logged as an error, and the result is false.
bool aqReplaceFile(const wxString& target, const std::string& bytes, const wxString& backup,
                   const wxString& failMessage);

// Appends `text` as UTF-8; false when it cannot be converted.
bool aqAppendUtf8(std::string& out, const wxString& text);
