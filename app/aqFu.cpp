#include "app/aqFu.h"

#include "data/aqCsv.h"

FieldDef stLiob[] = {
    {L"Typ", 2, 90},
    {L"Firma", 0, 300},
    {L"Abteilung", 0, 300},
    {L"Anrede", 0, 80},
    {L"Vorname", 0, 300},
    {L"Name", 0, 300},
    {L"Straße", 0, 350},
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

aqFu obaqFu;
aqFu* aqF = nullptr;
aqFile* aqCoFi = nullptr;

int aqFu::scanString(const wxString& s, char sep, int start, int end)
{
    bool q = false;
    const int result =
        start >= end ? start
                     : static_cast<int>(aqCsvFieldEnd(s.wc_str(), start, end, wchar_t(sep), q));
    quoted = q;
    return result;
}
