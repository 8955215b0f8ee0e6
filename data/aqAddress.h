// One address as a plain value: the reference number, the mark and the 18
// fields, in the column order of the address file and of the list (column 0
// the reference number, 1 the mark, 2 and up the fields in field-table
// order). It is what form, list, address file and exchange formats hand to
// each other; it knows no window and no file.
#pragma once

#include <array>

#include <wx/string.h>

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
