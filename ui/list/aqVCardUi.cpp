/*
 * Imports vCard files into the address list and exports rows of the list as one vCard file,
 * telling the outcome in a message box. An import first collects the cards of the chosen files in
 * a Gathered, so unreadable files and malformed cards are known before the list is touched; then
 * known cards are dropped and the rest appended. An export takes model rows from aqVCardExpDia,
 * asks for a path, builds the whole text in memory and hands it over for writing in one call.
 */
#include "ui/list/aqVCardUi.h"

#include <vector>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>

#include "data/aqAdrModel.h"
#include "data/aqSafeFile.h"
#include "data/aqVCard.h"
#include "ui/aqDlgParts.h"
#include "ui/list/aqList.h"

namespace
{
// Pairs of a label and its patterns, separated by bars; the open and the save dialog share it.
const char* const kFilter = "vCard (*.vcf;*.vcard)|*.vcf;*.vcard|Alle Dateien|*";

wxString fileName(const wxString& path)
{
    return wxFileName(path).GetFullName();
}

// "1 Adresse" / "3 Adressen"
wxString counted(int n, const wxString& one, const wxString& many)
{
    return wxString::Format("%d ", n) + (n == 1 ? one : many);
}

void tell(wxWindow* parent, const wxString& text, const wxString& caption, bool warn)
{
    wxMessageBox(text, caption, wxOK | (warn ? wxICON_WARNING : wxICON_INFORMATION), parent);
}

// What the files of one import gave, before any of it reaches the list.
struct Gathered
{
    std::vector<aqAddress> cards;
    int cardCount = 0;           // every card begun, good or malformed
    int bad = 0;                 // malformed cards
    wxString badWhere;           // "Zeile 3, 9" or "a.vcf: Zeile 3; b.vcf: Zeile 5"
    wxArrayString notes;         // files that could not be read or held no card
};

// Reads the files one after another. A file that fails or holds no card leaves a note and the loop
// goes on, so one bad file does not stop the others.
Gathered gather(const wxArrayString& paths)
{
    Gathered g;
    for (const wxString& path : paths)
    {
        aqVCardResult r;
        if (!aqVCardReadFile(path, r))
        {
            g.notes.push_back(wxString::Format(L"Die Datei \"%s\" konnte nicht gelesen werden.",
                                               fileName(path)));
            continue;
        }
        if (r.cards == 0)
        {
            g.notes.push_back(wxString::Format(L"Die Datei \"%s\" enth\u00e4lt keine vCard.",
                                               fileName(path)));
            continue;
        }
        g.cardCount += r.cards;
        if (!r.badLines.empty())
        {
            wxString where = paths.size() > 1 ? fileName(path) + ": Zeile " : wxString("Zeile ");
            for (size_t i = 0; i < r.badLines.size(); ++i)
                where += wxString::Format(i == 0 ? "%d" : ", %d", r.badLines[i]);
            if (!g.badWhere.empty())
                g.badWhere += "; ";
            g.badWhere += where;
            g.bad += static_cast<int>(r.badLines.size());
        }
        // r lives for one pass of the loop, so its addresses can be moved out instead of copied.
        for (aqAddress& a : r.addresses)
            g.cards.push_back(std::move(a));
    }
    return g;
}
} // namespace

aqVCardExpDia::aqVCardExpDia(wxWindow* parent, aqList& list)
    : wxDialog(parent, wxID_ANY, "vCard exportieren", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE)
{
    const aqAdrModel& model = list.model();
    const aqRowMap& view = list.shown();
    for (size_t i = 0; i < view.size(); ++i)
    {
        // A position in the view is not a model row, and npos marks one that has none. Such a
        // position joins no set, so the numbers kept here can be passed to the model.
        const size_t r = view.toModel(i);
        if (r == aqRowMap::npos)
            continue;
        sets[ALL].push_back(r);
        if (model.isChecked(r))
            sets[CHECKED].push_back(r);
    }
    // Selected items are view positions too and need the same translation. An empty selection
    // gives a negative item at once and leaves the set empty.
    for (long item = list.GetFirstSelected(); item >= 0; item = list.GetNextSelected(item))
    {
        const size_t r = view.toModel(static_cast<size_t>(item));
        if (r != aqRowMap::npos)
            sets[SELECTED].push_back(r);
    }

    // The entries stand in the order of Which, since the radio index picks the set directly.
    const wxString choices[] = {
        wxString::Format("alle (%d)", static_cast<int>(sets[ALL].size())),
        wxString::Format("markierte (%d)", static_cast<int>(sets[CHECKED].size())),
        wxString::Format(L"ausgew\u00e4hlte (%d)", static_cast<int>(sets[SELECTED].size())),
    };
    which = new wxRadioBox(this, wxID_ANY, "Adressen", wxDefaultPosition, wxDefaultSize, 3, choices,
                           1, wxRA_SPECIFY_COLS);
    // Starts at CHECKED: "alle" stays enabled whatever its count, so the box keeps one choice that
    // can be made.
    for (int k = CHECKED; k <= SELECTED; ++k)
        which->Enable(static_cast<unsigned>(k), !sets[k].empty());
    which->SetSelection(sets[CHECKED].empty() ? ALL : CHECKED);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(which, 0, wxEXPAND | wxALL, 10);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, "Exportieren..."), 0, wxRIGHT, 10);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Abbruch"));
    outer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(outer);
    SetAffirmativeId(wxID_OK);
}

std::vector<size_t> aqVCardExpDia::rows() const
{
    const int k = which->GetSelection();
    // A radio box without a selection reports -1; that falls back to ALL instead of indexing
    // outside sets.
    return sets[k >= ALL && k <= SELECTED ? k : ALL];
}

bool aqIsVCardPath(const wxString& path)
{
    // GetExt() leaves out the dot, so "A.VCF" is compared as "vcf".
    const wxString ext = wxFileName(path).GetExt().Lower();
    return ext == "vcf" || ext == "vcard";
}

wxArrayString aqVCardAskFiles(wxWindow* parent)
{
    wxArrayString paths;
    wxFileDialog dialog(parent, "vCard-Datei", aqChooserFolder(), wxEmptyString, kFilter,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() == wxID_OK)
        dialog.GetPaths(paths);
    return paths;
}

int aqVCardImport(wxWindow* parent, aqList& list, const wxArrayString& paths)
{
    if (paths.empty())
        return 0;
    const wxString caption = "vCard importieren";
    Gathered g = gather(paths);
    // Zero means that each file left a note, so there is something to join. Files with malformed
    // cards only go on to the summary below, which counts them.
    if (g.cardCount == 0)
    {
        tell(parent, wxJoin(g.notes, '\n', 0) + "\nEs wurde nichts importiert.", caption, true);
        return 0;
    }

    // Known cards must go first, because appendNew() gets what is left in g.cards: of five good
    // cards with two known, three are handed on.
    const int known = static_cast<int>(aqVCardDropKnown(list.model(), g.cards));
    const int added = list.appendNew(g.cards);

    wxString text = counted(added, "Adresse", "Adressen") + " importiert, " +
                    wxString::Format("%d", known) + " schon vorhanden, " +
                    counted(g.bad, "Karte", "Karten") + " fehlerhaft";
    if (g.bad > 0)
        text += " (" + g.badWhere + ")";
    if (!g.notes.empty())
        text += "\n" + wxJoin(g.notes, '\n', 0);
    tell(parent, text, caption, g.bad > 0 || !g.notes.empty());
    return added;
}

int aqVCardExport(wxWindow* parent, aqList& list)
{
    const wxString caption = "vCard exportieren";
    const aqAdrModel& model = list.model();
    if (list.shown().size() == 0)
    {
        tell(parent, L"Die Liste enth\u00e4lt keine Adressen; es wurde nichts exportiert.", caption,
             false);
        return 0;
    }
    std::vector<size_t> rows;
    {
        // The dialog ends with this block, before the file dialog opens; rows() returns a copy, so
        // the choice outlives it.
        aqVCardExpDia ask(parent, list);
        if (ask.ShowModal() != wxID_OK)
            return 0;
        rows = ask.rows();
    }
    if (rows.empty())
        return 0;

    wxFileDialog dialog(parent, "vCard-Datei", aqChooserFolder(), "Rurezada.vcf", kFilter,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return 0;
    const wxString path = dialog.GetPath();
    if (path.empty())
        return 0;

    const wxString failed =
        wxString::Format(L"Die vCard-Datei \"%s\" konnte nicht geschrieben werden.", path);
    // The cards are joined in memory in the order of rows, and the target is not touched until the
    // last one has been added.
    std::string bytes;
    for (size_t row : rows)
        aqVCardAppend(bytes, model.address(row));
    if (!aqReplaceFile(path, bytes, wxString(), failed))
        return 0;
    tell(parent,
         counted(static_cast<int>(rows.size()), "Adresse", "Adressen") +
             wxString::Format(L" nach \"%s\" exportiert.", path),
         caption, false);
    return static_cast<int>(rows.size());
}
