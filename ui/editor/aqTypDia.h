// The type picker: a small modal dialog offering the fixed list of address
// types (stTyLi). The entry form opens it from its "Typ" button and, after
// wxID_OK, writes getSelString() into its type field.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

class wxChoice;

// The offered types, ended by an empty entry.
extern const wxString stTyLi[];

class aqTypDia : public wxDialog
{
public:
    explicit aqTypDia(wxWindow* parent);

    // The text of the selected entry; also kept in `selected`.
    wxString getSelString();

    wxChoice* choice;
    wxString selected;
};
