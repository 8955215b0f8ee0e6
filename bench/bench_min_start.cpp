// The yardstick for the program's empty start: a minimal wx program with a
// window of the same kind (menu bar, a form of 20 labelled fields, a report
// list, a status bar) and nothing else. scripts/bench_empty_start.sh starts
// it and the program in turns and measures both the same way.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{
class MinFrame : public wxFrame
{
public:
    MinFrame() : wxFrame(nullptr, wxID_ANY, L"Kaldor Vozididozadadirizo", wxDefaultPosition, wxSize(1100, 760))
    {
        wxMenuBar* bar = new wxMenuBar;
        for (const wchar_t* title : {L"&Datei", L"&Bearbeiten", L"&Adressen", L"&Hilfe"})
        {
            wxMenu* menu = new wxMenu;
            for (int i = 0; i < 6; ++i)
                menu->Append(wxID_ANY, wxString::Format(L"Eintrag %d", i + 1));
            bar->Append(menu, title);
        }
        SetMenuBar(bar);

        wxPanel* panel = new wxPanel(this);
        wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
        wxFlexGridSizer* form = new wxFlexGridSizer(4, 4, 6);
        form->AddGrowableCol(1);
        form->AddGrowableCol(3);
        for (int i = 0; i < 20; ++i)
        {
            form->Add(new wxStaticText(panel, wxID_ANY, wxString::Format(L"Feld %d", i + 1)), 0,
                      wxALIGN_CENTER_VERTICAL);
            form->Add(new wxTextCtrl(panel, wxID_ANY), 1, wxEXPAND);
        }
        top->Add(form, 0, wxEXPAND | wxALL, 8);
        wxListCtrl* list = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxLC_REPORT | wxLC_VIRTUAL);
        for (const wchar_t* column : {L"Nr.", L"Name", L"Vorname", L"Firma", L"Ort", L"Telefon", L"E-Mail"})
            list->AppendColumn(column);
        top->Add(list, 1, wxEXPAND | wxALL, 8);
        panel->SetSizer(top);
        CreateStatusBar();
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
