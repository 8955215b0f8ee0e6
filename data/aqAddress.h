// One address as a plain value: the reference number, the mark and the 18
// fields, in the column order of the address file and of the list (column 0
// the reference number, 1 the mark, 2 and up the fields in field-table
// order). It is what form, list, address file and exchange formats hand to
// each other; it knows no window and no file.
#pragma once

#include <array>

#include <wx/string.h>

// One row of the field table.
struct FieldDef
{
    wxString name;
    wxUint16 kind;   // 0 single line, 2 address type, 8 e-mail, >9 multi-line
    wxInt16 width;   // width of the field's text box in pixels
};

// The 18 address fields in the order used everywhere (record, CSV columns,
// list columns, form, XML, column chooser, import), ended by an empty name.
extern FieldDef stLiob[];

// Column numbers of an address, as in the address file and the list.
enum aqColumn
{
    COL_REF = 0,
    COL_MARK,
    COL_TYP,
    COL_FIRMA,
    COL_ABTEILUNG,
    COL_ANREDE,
    COL_VORNAME,
    COL_NAME,
    COL_STRASSE,
    COL_NR,
    COL_PLZ,
    COL_ORT,
    COL_LAND,
    COL_EMAIL,
    COL_TELEFON,
    COL_FAX,
    COL_MOBIL,
    COL_STEUER_ID,
    COL_UST_ID,
    COL_SONST,
    COL_COUNT   // 20: the reference number, the mark and 18 fields
};

struct aqAddress
{
    std::array<wxString, COL_COUNT> col;

    wxString& operator[](int c) { return col[static_cast<size_t>(c)]; }
    const wxString& operator[](int c) const { return col[static_cast<size_t>(c)]; }

    bool operator==(const aqAddress& o) const { return col == o.col; }
    bool operator!=(const aqAddress& o) const { return !(*this == o); }
};

// The name of column `col`: "Ref.Nr.", "M.", then the field names of the
// field table; empty out of range.
wxString aqColumnName(int col);
