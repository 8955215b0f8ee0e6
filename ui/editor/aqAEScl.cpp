/*
 * Shows one address as a column of text fields and carries texts between them, the record buffer
 * wbr and the clipboard. The constructor builds one row per entry of aqF->fields; filling,
 * clearing and collecting walk the same table and find each field again by its window id,
 * ID_FIELDBASE plus row index. So aqF and its fields must be set before a form is built, and the
 * table must not change while the form lives.
 */
#include "ui/editor/aqAEScl.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqWBr.h"
#include "ui/aqColours.h"
#include "ui/editor/aqTypDia.h"
#include "ui/list/aqList.h"

wxBEGIN_EVENT_TABLE(aqAEScl, wxScrolled<wxPanel>)
    EVT_BUTTON(ID_TYPBUTTON, aqAEScl::OnTyp)
wxEND_EVENT_TABLE()

namespace
{
// Replaces the text of a child field without sending a text event.
void putText(wxWindow* form, int id, const wxString& text)
{
    // An unknown id or a window of another class gives null here, and the call then does nothing.
    if (wxTextCtrl* t = wxDynamicCast(form->FindWindow(id), wxTextCtrl))
        t->ChangeValue(text);
}

wxString getText(wxWindow* form, int id)
{
    if (wxTextCtrl* t = wxDynamicCast(form->FindWindow(id), wxTextCtrl))
        return t->GetValue();
    return wxString();
}
} // namespace

aqAEScl::aqAEScl(wxPanel* parent, aqWBr* wbr)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxVSCROLL | wxALWAYS_SHOW_SB, "panel"),
      wbr(wbr)
{
    // Vertical steps of 10 pixels, 50 of them, make 500 pixels to start with; a horizontal step of
    // 0 means no sideways scrolling.
    SetScrollbars(0, 10, 0, 50, 0, 0);
    // Painted before the labels are created, since they take over the text colour at creation.
    aqPaint(this, aqFormColour);
    EnableScrolling(false, true);

    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    box->AddSpacer(10);
    wxGridBagSizer* grid = new wxGridBagSizer(5, 2);
    grid->SetMinSize(-1, 540);

    const FieldDef* fields = aqF->fields;
    // An entry with an empty name ends the table. The index i is at once grid row, id offset and,
    // in setAdrStr, position in the list line.
    for (int i = 0; !fields[i].name.empty(); ++i)
    {
        const FieldDef& f = fields[i];
        wxStaticText* label = new wxStaticText(this, wxID_ANY, "   " + f.name + " ",
                                               wxDefaultPosition, wxDefaultSize, 0);
        grid->Add(label, wxGBPosition(i, 0), wxGBSpan(1, 1), 0, 0);

        if (f.kind == 2)
        {
            wxTextCtrl* type = new wxTextCtrl(this, ID_FIELDBASE + i, "Kunde", wxDefaultPosition,
                                              wxSize(f.width, -1), 0);
            grid->Add(type, wxGBPosition(i, 1), wxGBSpan(1, 1), 0, 0);
            // 30 pixels leave no room for the label under themes with wide
            // button padding: the button is never narrower than its label.
            wxButton* typButton = new wxButton(this, ID_TYPBUTTON, "Typ", wxDefaultPosition,
                                               wxDefaultSize, wxBU_EXACTFIT);
            typButton->SetInitialSize(wxSize(std::max(30, typButton->GetBestSize().x), -1));
            grid->Add(typButton, wxGBPosition(i, 2), wxGBSpan(1, 1), 0, 0);
            // The label takes only the room its text needs (its leading
            // blanks keep the gap), so that the whole reference number and
            // the mark fit beside a scrollbar that takes room of its own.
            wxStaticText* refLabel = new wxStaticText(this, wxID_ANY, "    Ref.Nr.",
                                                      wxDefaultPosition, wxDefaultSize, 0);
            refLabel->SetInitialSize(wxSize(std::min(120, refLabel->GetBestSize().x), -1));
            grid->Add(refLabel, wxGBPosition(i, 3), wxGBSpan(1, 1), 0, 0);
            // Wide enough for a whole reference number of the default shape,
            // which the toolkit's default width cuts off.
            wxTextCtrl* refNr = new wxTextCtrl(this, ID_REFNR, "ARN");
            refNr->SetInitialSize(
                wxSize(std::max(refNr->GetSize().x,
                                refNr->GetSizeFromTextSize(refNr->GetTextExtent("ARN0000000000")).x),
                       -1));
            grid->Add(refNr, wxGBPosition(i, 4), wxGBSpan(1, 1), 0, 0);
            wxTextCtrl* mark = new wxTextCtrl(this, ID_MARK, "M", wxDefaultPosition,
                                              wxSize(30, -1), 0);
            grid->Add(mark, wxGBPosition(i, 5), wxGBSpan(1, 1), 0, 0);
            // This row already has its field with id ID_FIELDBASE + i; going on would add a second
            // one in the same grid cell.
            continue;
        }

        if (f.kind == 8)
            mailId = ID_FIELDBASE + i;

        wxTextCtrl* field;
        if (f.kind > 9)
            field = new wxTextCtrl(this, ID_FIELDBASE + i, wxEmptyString, wxDefaultPosition,
                                   wxSize(f.width, 100), wxTE_MULTILINE | wxTE_WORDWRAP);
        else
            field = new wxTextCtrl(this, ID_FIELDBASE + i, wxEmptyString, wxDefaultPosition,
                                   wxSize(f.width, -1), 0);
        const int col = COL_TYP + i;
        if (col == COL_TELEFON || col == COL_FAX || col == COL_MOBIL)
            // a whole international number, which the table's width cuts off
            field->SetInitialSize(wxSize(
                std::max<int>(f.width, field->GetSizeFromTextSize(field->GetTextExtent("+49 171 5551234")).x),
                -1));
        // Spans columns 1 to 5, which the type row fills with type, button, label, number and
        // mark, so a wide field does not stretch the type column alone.
        grid->Add(field, wxGBPosition(i, 1), wxGBSpan(1, 5), 0, 0);
    }

    box->Add(grid, 0, wxEXPAND, 0);
    SetSizer(box);
}

aqAEScl::~aqAEScl() = default;

void aqAEScl::setRefNr(long long n)
{
    putText(this, ID_REFNR, aqF->file->refText(n));
}

void aqAEScl::clearAddress(long long n)
{
    putText(this, ID_MARK, "M");
    const FieldDef* fields = aqF->fields;
    for (int i = 0; !fields[i].name.empty(); ++i)
        putText(this, ID_FIELDBASE + i, fields[i].kind == 2 ? wxString("Kunde") : wxString());
    setRefNr(n);
    Scroll(0, 0);
}

void aqAEScl::setAdrStr(aqExData* entry)
{
    if (!entry)
        return;
    putText(this, ID_REFNR, entry->refNr);
    putText(this, ID_MARK, entry->mark);

    const wxString& line = entry->line;
    const int n = static_cast<int>(line.length());
    const FieldDef* fields = aqF->fields;
    int p = 0;
    for (int i = 0; !fields[i].name.empty(); ++i)
    {
        const int e = aqTabEnd(line, p);
        putText(this, ID_FIELDBASE + i, aqTabValue(line, p, e));
        // Steps over the one separator character at e: a first field that ends at e = 5 makes the
        // next one start at p = 6.
        p = e + 1;
        if (p >= n)
            break;
    }
}

short aqAEScl::getAdress()
{
    // Emptied first, so that the buffer holds this form's values alone.
    wbr->clearall();
    wxString value = getText(this, ID_REFNR);
    wbr->push("Ref.Nr.", value, -1);
    value = getText(this, ID_MARK);
    wbr->push("Markierung", value, -1);

    const FieldDef* fields = aqF->fields;
    short count = 0;
    for (int i = 0; !fields[i].name.empty(); ++i)
    {
        value = getText(this, ID_FIELDBASE + i);
        wbr->push(fields[i].name, value, -1);
        ++count;
    }
    return count;
}

void aqAEScl::copyAdr(bool postal)
{
    // Both texts are made from wbr, so it is refilled from the form first; this happens even when
    // the clipboard cannot be opened below.
    getAdress();
    wxString text;
    if (postal)
        wbr->getAnStr(text, stAnS);
    else
        wbr->getCopyStr(text);

    if (!wxTheClipboard->Open())
        return;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(text));
    // Hand the text to the desktop's clipboard keeper, if one runs, so that
    // it can still be pasted after the program has ended.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}

void aqAEScl::getMail(wxString& out)
{
    // Reads the field itself, not wbr, so it needs no getAdress() first. The constructor noted
    // mailId at the row of kind 8.
    out = getText(this, mailId);
}

void aqAEScl::OnTyp(wxCommandEvent&)
{
    aqTypDia dlg(this);
    // Writes to row 0, so the type field has to be the table's first entry. Closing the dialog any
    // other way leaves the field as it was.
    if (dlg.ShowModal() == wxID_OK)
        putText(this, ID_FIELDBASE, dlg.getSelString());
}
