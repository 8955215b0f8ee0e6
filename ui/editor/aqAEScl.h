// The scrolled entry form for one address: one labelled text field per row
// of the field table, plus reference number, mark and the type button in the
// first row. It moves texts between its fields, the record buffer and the
// clipboard; it decides nothing about saving.
#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

class aqWBr;
struct aqExData;

class aqAEScl : public wxScrolled<wxPanel>
{
public:
    aqAEScl(wxPanel* parent, aqWBr* wbr);
    ~aqAEScl() override;

    // Shows the reference-number text of `n` in the reference field.
    void setRefNr(long long n);

    // Empties the form for a new address: every field and the mark as the
    // form starts (the type "Kunde", the mark "M", the rest empty), and the
    // reference text of `n`.
    void clearAddress(long long n);

    // Shows a list row in the form; null changes nothing.
    void setAdrStr(aqExData* entry);

    // Clears the record buffer and fills it from the form (Ref.Nr.,
    // Markierung, then every field). Returns the number of fields pushed.
    short getAdress();

    // Collects the form and puts the postal block (true) or the full copy
    // text (false) on the clipboard.
    void copyAdr(bool postal);

    // The text of the e-mail field.
    void getMail(wxString& out);

    void OnTyp(wxCommandEvent& event);

    int mailId = -1;
    aqWBr* wbr;

private:
    wxDECLARE_EVENT_TABLE();
};
