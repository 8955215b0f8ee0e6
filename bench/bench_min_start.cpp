// The yardstick for the program's empty start: a minimal wx program with a
// window of the same kind and about the same controls (a menu bar of some
// thirty items; a splitter with a form of 20 labelled fields and its
// buttons on one side, and on the other a row of commands, a column choice,
// a search field and a report list of 18 columns; a status bar) and
// nothing else: no settings, no file, no catalog, no icons.
// scripts/bench_empty_start.sh starts it and the program in turns and
// measures both the same way.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wrapsizer.h>

namespace
{
const int kFields = 20;
const int kColumns = 18;

wxWindow* makeForm(wxWindow* parent)
{
    wxScrolledWindow* form = new wxScrolledWindow(parent);
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxTextCtrl(form, wxID_ANY, L"/home/adressen.csv"), 1, wxEXPAND);
    top->Add(new wxStaticText(form, wxID_ANY, L"Vorsilbe:"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    top->Add(new wxTextCtrl(form, wxID_ANY, L"ARN"), 0, wxLEFT, 4);
    top->Add(new wxButton(form, wxID_ANY, L"speichern"), 0, wxLEFT, 4);
    top->Add(new wxButton(form, wxID_ANY, L"neu"), 0, wxLEFT, 4);
    box->Add(top, 0, wxEXPAND | wxALL, 6);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 5, 2);
    grid->AddGrowableCol(1);
    for (int i = 0; i < kFields; ++i)
    {
        grid->Add(new wxStaticText(form, wxID_ANY, wxString::Format(L"   Feld %d ", i + 1)), 0,
                  wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxTextCtrl(form, wxID_ANY), 1, wxEXPAND);
    }
    box->Add(grid, 1, wxEXPAND | wxALL, 6);
    form->SetSizer(box);
    form->SetScrollRate(0, 10);
    return form;
}

wxWindow* makeList(wxWindow* parent)
{
    wxPanel* panel = new wxPanel(parent);
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    wxWrapSizer* row = new wxWrapSizer(wxHORIZONTAL);
    for (const wchar_t* label : {L"zeige", L"speichern", L"X", L"finde", L"löschen", L"füllen", L"ändern", L"sortiere"})
        row->Add(new wxButton(panel, wxID_ANY, label), 0, wxRIGHT, 4);
    row->Add(new wxStaticText(panel, wxID_ANY, L"Filter:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(new wxTextCtrl(panel, wxID_ANY, L"*"), 0, wxRIGHT, 4);
    wxArrayString columns;
    for (int c = 0; c < kColumns; ++c)
        columns.Add(wxString::Format(L"Spalte %d", c + 1));
    wxChoice* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, columns);
    choice->SetSelection(0);
    row->Add(choice, 0, wxRIGHT, 4);
    box->Add(row, 0, wxEXPAND | wxALL, 6);
    wxBoxSizer* find = new wxBoxSizer(wxHORIZONTAL);
    find->Add(new wxSearchCtrl(panel, wxID_ANY), 1, wxEXPAND);
    find->Add(new wxStaticText(panel, wxID_ANY, L"0 von 0"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    box->Add(find, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    wxListCtrl* list = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL);
    for (int c = 0; c < kColumns; ++c)
        list->AppendColumn(columns[c]);
    box->Add(list, 1, wxEXPAND | wxALL, 6);
    panel->SetSizer(box);
    return panel;
}

class MinFrame : public wxFrame
{
public:
    MinFrame() : wxFrame(nullptr, wxID_ANY, L"Kaldor Vozididozadadirizo", wxDefaultPosition, wxSize(1100, 760))
    {
        wxMenuBar* bar = new wxMenuBar;
        for (const wchar_t* title : {L"&Datei", L"&Bearbeiten", L"&Adressen", L"&Hilfe"})
        {
            wxMenu* menu = new wxMenu;
            for (int i = 0; i < 8; ++i)
                menu->Append(wxID_ANY, wxString::Format(L"Eintrag %d", i + 1));
            bar->Append(menu, title);
        }
        SetMenuBar(bar);

        wxSplitterWindow* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                          wxSP_LIVE_UPDATE | wxSP_3DSASH);
        splitter->SplitVertically(makeForm(splitter), makeList(splitter), 420);
        CreateStatusBar(2);
    }
};

class MinApp : public wxApp
{
public:
    bool OnInit() override
    {
        (new MinFrame)->Show();
        return true;
    }
};
} // namespace

wxIMPLEMENT_APP(MinApp);
