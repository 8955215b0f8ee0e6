#include "app/aqFu.h"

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
    quoted = false;
    if (start >= end)
        return start;

    const wxUniChar sepChar(sep);
    size_t pos = start;
    for (;;)
    {
        const size_t sepPos = s.find(sepChar, pos);
        if (sepPos == wxString::npos || sepPos >= static_cast<size_t>(end))
            return end;
        if (sepPos == pos)
            return static_cast<int>(sepPos);
        if (s[pos] != '"')
            return static_cast<int>(sepPos);
        const size_t closing = s.find('"', pos + 1);
        quoted = true;
        if (closing == wxString::npos)
            return static_cast<int>(sepPos);
        pos = closing + 1;
        if (pos >= static_cast<size_t>(end))
            return static_cast<int>(pos);
    }
}
