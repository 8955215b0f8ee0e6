// The import mapping dialog: reads the header line of a foreign CSV file
// into a source list and lets the user assign source columns to the mark and
// the address fields. Every assignment goes at once into the caller's
// mapping array: entry j (list column j + 1) holds 100 * (j + 2) + s, where s
// is the 1-based source column or 0 for none; the entry after the last is 0.
#pragma once

#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/string.h>

class wxRadioButton;
class wxStaticText;

// The source list: one item per column name of the header line, so item i
// stands for source column i + 1.
class aqImpList : public wxListBox
{
public:
    aqImpList(wxWindow* parent, int id, wxSize size);

    // Reads the header record of `path` and appends its columns (',' when
    // `english`, else ';'). Returns fillList's result, or the length read
    // when nothing was appended.
    int headLine(const wxString& path, bool english);

    // Appends the fields of the foreign record `line` (aqForeignFields with
    // `sep`: enclosing quotes removed, a doubled quote one quote), at most
    // `maxItems` of them, each on one line and cut to 100 characters; a
    // separator at the end of the record starts no further item. Selects
    // item 0. Returns the number of items appended plus 1.
    int fillList(const wxString& line, char sep, int maxItems);
};

// The target list: "Markierung" and the field names; item j belongs to entry
// j of the mapping array. An assigned item reads "name|source text".
class aqItmList : public wxListBox
{
public:
    // Fills the items and initialises `map` (no assignments).
    aqItmList(wxWindow* parent, int id, wxSize size, short* map);

    // Takes the assignment from target item `j`: its entry keeps only its
    // hundreds and the item reads as its name again.
    void unassign(unsigned j);

    // Drops every assignment.
    void unassignAll();

    short* map;
};

// The dialog. Beside the source list, a second list shows for every source
// column its texts in the first three rows of the file ("Berg | Ott |
// Kühn"); selecting in either list selects the same column in both. While
// no source column goes into an address field, a line under the lists says
// so. Reading the header presets the mapping used last for a file
// with the same header line in the same dialect (kept in the settings by
// rememberMapping); "Gleiche Namen zuordnen" assigns every source column
// named like a target, case and German spellings ignored (aqFoldSearch).
class aqImp : public wxDialog
{
public:
    aqImp(wxWindow* parent, short* map, const wxString& path);

    void OnHRead(wxCommandEvent& event);
    void OnInsert(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnSameNames(wxCommandEvent& event);
    // Keeps the two lists of the source columns on the same column.
    void OnSourceSelected(wxCommandEvent& event);
    void OnSampleSelected(wxCommandEvent& event);
    // "Ok": ends the dialog only once a source column is assigned to an
    // address field, and says so otherwise.
    void OnOk(wxCommandEvent& event);

    // Keeps the mapping for the header read, to be preset next time; does
    // nothing when no header was read.
    void rememberMapping();

    wxString path;
    aqImpList* srcList;
    aqItmList* itemList;
    wxListBox* sampleList;  // item i: the first rows' texts of source column i + 1
    wxStaticText* noneMapped;   // shown while no column goes into an address field
    bool english;       // dialect when the header was last read: true for ','
    short* map;         // owned by the caller

private:
    // Assigns source item `s` to target item `t`.
    void assign(unsigned t, unsigned s);
    // Presets the remembered mapping for the header read.
    void presetRemembered();
    // The settings key of the header read and its dialect.
    wxString mappingKey() const;
    // Fills the sample list from the first rows of the file.
    void readSamples(wchar_t sep);
    // Shows or hides the line that says that nothing is mapped.
    void updateWarning();

    wxRadioButton* engButton;
    wxString header;    // the header line last read; empty before

    wxDECLARE_EVENT_TABLE();
};
