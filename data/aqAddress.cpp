/*
 * Holds the field table and finds a column's name in it, so the table must keep the order of
 * aqColumn.
 */
#include "data/aqAddress.h"

FieldDef stLiob[] = {
    {L"Typ", 2, 90},
    {L"Firma", 0, 300},
    {L"Abteilung", 0, 300},
    {L"Anrede", 0, 80},
    {L"Vorname", 0, 300},
    {L"Name", 0, 300},
    {L"Stra\u00dfe", 0, 350},
    {L"Nr.", 0, 80},
    {L"PLZ", 0, 60},
    {L"Ort", 0, 250},
    {L"Land", 0, 150},
    {L"E-Mail", 8, 390},
    {L"Telefon", 0, 120},
    {L"Fax", 0, 120},
    {L"Mobil", 0, 120},
    {L"Steuer-Id.", 0, 140},
    {L"Umsatzst.-Id.", 0, 140},
    {L"sonst", 80, 300},
    {wxString(), 0, 0},
};

wxString aqColumnName(int col)
{
    if (col == COL_REF)
        return "Ref.Nr.";
    if (col == COL_MARK)
        return "M.";
    if (col < COL_TYP || col >= COL_COUNT)
        return wxString();
    // The first two columns have no table row: COL_ORT is 11, which gives row 9, "Ort".
    return stLiob[col - COL_TYP].name;
}
