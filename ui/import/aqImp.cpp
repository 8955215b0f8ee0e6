/*
 * Collects a column mapping from clicks and writes it straight into the caller's array, so
 * cancelling does not restore what the array held before. The constructor builds the controls and
 * resets that array; reading the header then fills the source list, the samples and any remembered
 * mapping, in that order. Later changes go through `assign` or `unassign`, which alter an entry
 * and its list text together. Item positions tie everything together: source, sample and target
 * lists are addressed by index alone. Saving a mapping is a separate call, `rememberMapping`, that
 * the OK handler does not make.
 */
#include "ui/import/aqImp.h"

#include <cstdint>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "data/aqFold.h"
#include "data/aqImpRun.h"
#include "data/aqWBr.h"
#include "ui/aqColours.h"
#include "ui/aqDlgParts.h"

namespace
{
// Longest source item shown; the rest of a header field is cut off.
const size_t maxItemLen = 100;
// Most source columns read from a header. Keeps every source number within
// the two low digits of a mapping entry.
const int maxSourceItems = 80;

// A header field or target name as compared by "Gleiche Namen zuordnen":
// without enclosing quotes and blanks, folded like the search.
std::string foldedName(const wxString& text)
{
    // Blanks go both outside and inside the quotes, so `  "Name " ` and `Name` fold to the same
    // text.
    wxString t = text;
    t.Trim(true).Trim(false);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // One enclosing pair is removed; quotes further inside stay.
    if (t.length() >= 2 && t[0] == '"' && t.Last() == '"')
        t = t.Mid(1, t.length() - 2);
    t.Trim(true).Trim(false);
    return aqFoldSearch(t);
}

// FNV-1a over the UTF-8 of `text`: the same on every run and machine.
std::uint64_t stableHash(const wxString& text)
{
    // The result becomes a settings key, so changing these constants or the order of the steps
    // would orphan mappings already stored. Overflow in the multiplication wraps modulo 2^64,
    // which unsigned arithmetic guarantees.
    std::uint64_t h = 14695981039346656037ULL;
    // Taking the bytes as unsigned matters: a signed byte above 127 would be sign-extended and
    // flip the upper bits of the hash.
    for (unsigned char c : text.utf8_string())
    {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}
}

// ---------------------------------------------------------------------------
// aqImpList

aqImpList::aqImpList(wxWindow* parent, int id, wxSize size)
    : wxListBox(parent, id, wxDefaultPosition, size, 0, nullptr, 0, wxDefaultValidator, "listBox")
{
}

int aqImpList::headLine(const wxString& path, bool english)
{
    const char sep = english ? ',' : ';';
    wxString line;
    // A length of 1 or less counts as no header, the same limit `OnHRead` applies. Columns are
    // appended without clearing the list first.
    int n = aqF->file->readCSVLine(line, path, sep);
    if (n > 1)
        n = fillList(line, sep, maxSourceItems);
    return n;
}

int aqImpList::fillList(const wxString& line, char sep, int maxItems)
{
    // If `A;B;` splits into A, B and an empty field, the last is dropped and two columns remain.
    // `A;""` keeps its empty second column, because the line ends in a quote, not the separator.
    std::vector<wxString> fields = aqForeignFields(line, static_cast<wchar_t>(sep));
    // a separator at the end starts no further column
    if (fields.size() > 1 && fields.back().empty() && !line.empty() &&
        line.Last() == static_cast<wxUniChar>(sep))
        fields.pop_back();
    int appended = 0;
    // Leaving the loop early at the limit still reaches `Thaw`, which must match this call or the
    // list would stay undrawn.
    Freeze();
    for (const wxString& field : fields)
    {
        if (appended >= maxItems)
            break;
        // a name of several lines shows on one
        wxString item = field;
        // The pair is replaced first so that a Windows line end becomes one blank instead of two.
        item.Replace("\r\n", " ");
        item.Replace("\r", " ");
        item.Replace("\n", " ");
        // The cut text is also what `OnSameNames` compares, so a longer header name takes part
        // with its beginning only.
        Append(item.Left(maxItemLen));
        ++appended;
    }
    if (GetCount() > 0)
        SetSelection(0);
    Thaw();
    return appended + 1;
}

// ---------------------------------------------------------------------------
// aqItmList

aqItmList::aqItmList(wxWindow* parent, int id, wxSize size, short* map)
    : wxListBox(parent, id, wxDefaultPosition, size, 0, nullptr, 0, wxDefaultValidator, "listBox"),
      map(map)
{
    // The array needs room for the number of fields plus two: the mark in front and the closing 0.
    // Whatever it held before is overwritten.
    Append("Markierung");
    map[0] = 200;
    int k = 0;
    // The field table ends at an entry with an empty name.
    for (const FieldDef* f = aqF->fields; !f->name.empty(); ++f, ++k)
    {
        Append(f->name);
        // The first field gets 300, the second 400; the two low digits stay free for the source
        // number.
        map[1 + k] = static_cast<short>(100 * (k + 3));
    }
    // This 0 ends the loops over the array. An unassigned entry cannot be mistaken for it, as its
    // hundreds are at least 200.
    map[1 + k] = 0;
    // Item 0 is the mark, so item 3 is the third field.
    SetSelection(3);
}

void aqItmList::unassign(unsigned j)
{
    // For example 312 becomes 300. An entry without an assignment stays as it is, so repeating the
    // call does no harm.
    map[j] = static_cast<short>(map[j] - map[j] % 100);
    const wxString text = GetString(j);
    if (text.find('|') != wxString::npos)
        SetString(j, text.BeforeFirst('|'));
}

void aqItmList::unassignAll()
{
    // The mapping ends at its 0 entry; the list count is a second bound.
    const unsigned count = GetCount();
    for (unsigned j = 0; j < count && map[j] != 0; ++j)
        unassign(j);
}

// ---------------------------------------------------------------------------
// aqImp

wxBEGIN_EVENT_TABLE(aqImp, wxDialog)
    EVT_BUTTON(ID_READHEADER, aqImp::OnHRead)
    EVT_BUTTON(ID_ASSIGN, aqImp::OnInsert)
    EVT_BUTTON(ID_UNASSIGN, aqImp::OnDelete)
    EVT_BUTTON(ID_SAMENAMES, aqImp::OnSameNames)
    EVT_BUTTON(wxID_OK, aqImp::OnOk)
    EVT_LISTBOX(ID_SOURCELIST, aqImp::OnSourceSelected)
    EVT_LISTBOX(ID_SAMPLELIST, aqImp::OnSampleSelected)
wxEND_EVENT_TABLE()

aqImp::aqImp(wxWindow* parent, short* map, const wxString& path)
    : wxDialog(parent, wxID_ANY, "Import", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      path(path), english(false), map(map)
{
    const wxSize size(900, 450);
    SetSize(size);
    aqPaint(this, aqImpColour);

    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(15);
    // Set as plain text: an '&' in the path is no mnemonic.
    wxStaticText* name = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition,
                                          wxDefaultSize, 0);
    name->SetLabelText("\"" + path + "\"");
    outer->Add(name, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    outer->AddSpacer(10);

    wxBoxSizer* head = new wxBoxSizer(wxHORIZONTAL);
    head->AddSpacer(10);
    head->Add(new wxButton(this, ID_READHEADER, "Kopfzeile einlesen"), 0, 0, 0);
    head->AddSpacer(40);
    engButton = new wxRadioButton(this, ID_ENGLISH, " englisch", wxDefaultPosition,
                                  wxDefaultSize, 0);
    head->Add(engButton, 0, 0, 0);
    head->AddSpacer(10);
    wxRadioButton* german = new wxRadioButton(this, wxID_ANY, " deutsch", wxDefaultPosition,
                                              wxDefaultSize, 0);
    head->Add(german, 0, 0, 0);
    // Semicolon is thus the dialect at the start, matching `english` being false.
    german->SetValue(true);
    outer->Add(head, 0, 0, 0);
    outer->AddSpacer(15);

    wxBoxSizer* lists = new wxBoxSizer(wxHORIZONTAL);
    srcList = new aqImpList(this, ID_SOURCELIST, wxSize(250, 250));
    lists->Add(srcList, 0, 0, 0);
    lists->AddSpacer(5);
    sampleList = new wxListBox(this, ID_SAMPLELIST, wxDefaultPosition, wxSize(250, 250));
    sampleList->SetToolTip(L"Die ersten drei Zeilen der Datei in dieser Spalte");
    lists->Add(sampleList, 0, 0, 0);
    lists->AddSpacer(5);

    wxBoxSizer* middle = new wxBoxSizer(wxVERTICAL);
    middle->AddSpacer(10);
    wxStaticText* fromTo = new wxStaticText(this, wxID_ANY, " Spalte von \n nach:");
    fromTo->Wrap(70);
    middle->Add(fromTo, 0, 0, 0);
    middle->AddSpacer(10);
    middle->Add(new wxButton(this, ID_ASSIGN, ">", wxDefaultPosition, wxSize(60, -1)), 0, 0, 0);
    middle->AddSpacer(20);
    wxStaticText* remove = new wxStaticText(this, wxID_ANY, " Eintrag ent-\n fernen:");
    remove->Wrap(70);
    middle->Add(remove, 0, 0, 0);
    middle->AddSpacer(10);
    middle->Add(new wxButton(this, ID_UNASSIGN, "<", wxDefaultPosition, wxSize(60, -1)), 0, 0, 0);
    lists->Add(middle, 0, 0, 0);
    lists->AddSpacer(5);

    // Creating this list initialises the caller's array, so it has to happen before
    // `updateWarning` reads it.
    itemList = new aqItmList(this, ID_TARGETLIST, wxSize(300, 250), map);
    lists->Add(itemList, 0, 0, 0);
    lists->AddSpacer(5);
    outer->Add(lists, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    outer->AddSpacer(8);
    noneMapped = new wxStaticText(this, wxID_ANY, L"Noch ist keine Spalte einem Adressfeld zugeordnet.");
    noneMapped->SetForegroundColour(wxColour(160, 0, 0));
    outer->Add(noneMapped, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    outer->AddSpacer(8);
    outer->Add(new wxButton(this, ID_SAMENAMES, "Gleiche Namen zuordnen"), 0,
               wxALIGN_CENTER_HORIZONTAL, 0);
    outer->AddSpacer(15);

    outer->Add(aqOkCancelRow(this, 20), 0, wxALIGN_CENTER_HORIZONTAL, 0);

    aqSetSizerAtLeast(this, outer, size);
    updateWarning();
}

// A repeated read starts over: appending behind the first read would shift
// the source numbers that earlier assignments refer to. The list, the
// assignments and the dialect change only once the new header is in hand.
void aqImp::OnHRead(wxCommandEvent&)
{
    // Kept local until the read succeeds: `english` must go on describing the header that the
    // current assignments belong to.
    const bool eng = engButton->GetValue();
    // Only a plain file is read: a folder or a pipe has no header to give.
    const bool plain = wxFileName::Exists(path, wxFILE_EXISTS_REGULAR);
    wxString line;
    if (!plain || aqF->file->readCSVLine(line, path, eng ? ',' : ';') < 2)
    {
        // A readable regular file means the first line was too short to hold names; otherwise the
        // file itself could not be read.
        if (plain && wxFileName::IsFileReadable(path))
            wxLogError(L"Die erste Zeile von \"%s\" enthält keine Spaltennamen; "
                       L"die Zuordnung bleibt unverändert.", path);
        else
            wxLogError(L"Die Kopfzeile von \"%s\" konnte nicht gelesen werden; "
                       L"die Zuordnung bleibt unverändert.", path);
        return;
    }
    // The order counts from here on. `mappingKey` needs dialect and header, `fillList` appends and
    // so needs an empty list, `readSamples` makes one item per source column, and the preset takes
    // its texts from the filled source list.
    english = eng;
    header = line;
    srcList->Clear();
    itemList->unassignAll();
    srcList->fillList(line, eng ? ',' : ';', maxSourceItems);
    readSamples(eng ? ',' : ';');
    presetRemembered();
    updateWarning();
}

// The texts of one column in the rows shown: each on one line, cut to a
// few words' length, an empty one as "-".
void aqImp::readSamples(wchar_t sep)
{
    const size_t rows = 3, longest = 30;
    std::vector<std::vector<wxString>> records;
    aqFile& file = *aqF->file;
    // The file object is shared, so a running import is left alone. The samples are then empty
    // texts, but there is still one per column.
    if (!file.importing() && file.openFile(path, sep))
    {
        wxString record;
        while (records.size() < rows && file.readNextLine(record))
            records.push_back(aqForeignFields(record, sep));
        file.closeFile();
    }
    // aqFile hands out one empty record after the last.
    while (!records.empty() && records.back().size() <= 1 &&
           (records.back().empty() || records.back()[0].empty()))
        records.pop_back();
    sampleList->Freeze();
    sampleList->Clear();
    // Going by source columns, not by the fields of a record, keeps both lists at the same length:
    // surplus fields are ignored and short records are filled up.
    for (unsigned i = 0; i < srcList->GetCount(); ++i)
    {
        wxString shown;
        for (size_t r = 0; r < records.size(); ++r)
        {
            wxString text = i < records[r].size() ? records[r][i] : wxString();
            text.Replace("\r\n", " ");
            text.Replace("\r", " ");
            text.Replace("\n", " ");
            text.Replace("\t", " ");
            text.Trim(true).Trim(false);
            // Tested after trimming, so a field of blanks also shows as "-". A text of 31
            // characters or more is cut to 29 plus the ellipsis, 30 in all.
            if (text.empty())
                text = "-";
            else if (text.length() > longest)
                text = text.Left(longest - 1) + L"\u2026";
            shown += (r ? " | " : "") + text;
        }
        sampleList->Append(shown);
    }
    if (sampleList->GetCount() > 0 && srcList->GetSelection() != wxNOT_FOUND)
        sampleList->SetSelection(srcList->GetSelection());
    sampleList->Thaw();
}

void aqImp::updateWarning()
{
    // Layout is redone only when the visibility really changes, not on each assignment.
    const bool show = !aqImportMapsAField(map);
    if (noneMapped->IsShown() != show)
    {
        noneMapped->Show(show);
        Layout();
    }
}

void aqImp::OnSourceSelected(wxCommandEvent&)
{
    // Setting a selection in code sends no list box event, so this handler and `OnSampleSelected`
    // do not call each other in turn.
    const int s = srcList->GetSelection();
    if (s != wxNOT_FOUND && static_cast<unsigned>(s) < sampleList->GetCount())
        sampleList->SetSelection(s);
}

void aqImp::OnSampleSelected(wxCommandEvent&)
{
    const int s = sampleList->GetSelection();
    if (s != wxNOT_FOUND && static_cast<unsigned>(s) < srcList->GetCount())
        srcList->SetSelection(s);
}

void aqImp::assign(unsigned t, unsigned s)
{
    // With entry 305 and source item 11 the result is 300 + 12 = 312, so an earlier source is
    // replaced. Other targets are not checked: one source column may feed several.
    const short v = map[t];
    // Cutting at the bar drops the text of an earlier assignment; otherwise the source names would
    // pile up in the item.
    const wxString name = itemList->GetString(t).BeforeFirst('|');
    map[t] = static_cast<short>(v - v % 100 + static_cast<int>(s + 1));
    // The item is display only, but a tab would jump in the list box.
    wxString shown = srcList->GetString(s);
    shown.Replace("\t", " ");
    itemList->SetString(t, name + "|" + shown);
    updateWarning();
}

wxString aqImp::mappingKey() const
{
    // The separator is part of the hashed text, so the same line read in the other dialect has its
    // own mapping. The key has 16 hex digits, with leading zeros.
    return wxString::Format("%016llx",
                            static_cast<unsigned long long>(stableHash((english ? "," : ";") + header)));
}

// The value is the source number of every target item in order, 0 for
// none, separated by commas.
void aqImp::rememberMapping()
{
    if (header.empty() || !aqF->conf)
        return;
    // Entries 203, 300, 401 give "3,0,1". The hundreds are left out because the position already
    // names the target; a changed field order would therefore shift stored mappings.
    wxString value;
    const unsigned count = itemList->GetCount();
    for (unsigned j = 0; j < count && map[j] != 0; ++j)
    {
        if (j > 0)
            value += ",";
        value += wxString::Format("%d", map[j] % 100);
    }
    aqF->conf->aqWriteImport(mappingKey(), value);
}

void aqImp::presetRemembered()
{
    if (!aqF->conf)
        return;
    const wxString value = aqF->conf->aqReadImport(mappingKey());
    if (value.empty())
        return;
    // The '\0' turns off escape handling, so a backslash has no special meaning in the split.
    const wxArrayString sources = wxSplit(value, ',', '\0');
    const unsigned count = itemList->GetCount();
    // Stops at the shortest of target list, stored values and mapping, so a value saved with fewer
    // fields still applies to the first ones.
    for (unsigned j = 0; j < count && j < sources.size() && map[j] != 0; ++j)
    {
        long s = 0;
        // With five source columns a stored 6 is skipped, as are 0 and anything that is no number.
        // Those targets stay unassigned, since `OnHRead` has cleared them before.
        if (sources[j].ToLong(&s) && s >= 1 && static_cast<unsigned long>(s) <= srcList->GetCount())
            assign(j, static_cast<unsigned>(s - 1));
    }
}

void aqImp::OnSameNames(wxCommandEvent&)
{
    const unsigned sources = srcList->GetCount();
    // Folded once up front instead of again for each target.
    std::vector<std::string> names(sources);
    for (unsigned i = 0; i < sources; ++i)
        names[i] = foldedName(srcList->GetString(i));
    const unsigned count = itemList->GetCount();
    for (unsigned j = 0; j < count && map[j] != 0; ++j)
    {
        // The bar and what follows are the current assignment, not part of the target's name.
        const std::string target = foldedName(itemList->GetString(j).BeforeFirst('|'));
        for (unsigned i = 0; i < sources; ++i)
        {
            // A column without a name matches nothing. Of several columns with equal names the
            // first wins, and a target without a match keeps the assignment it has.
            if (!names[i].empty() && names[i] == target)
            {
                assign(j, i);
                break;
            }
        }
    }
}

void aqImp::OnInsert(wxCommandEvent&)
{
    const int s = srcList->GetSelection();
    const int t = itemList->GetSelection();
    if (s == wxNOT_FOUND || t == wxNOT_FOUND)
        return;
    assign(static_cast<unsigned>(t), static_cast<unsigned>(s));
    // Both selections move on, so pressing the button repeatedly maps neighbouring columns to
    // neighbouring targets. At the end of a list its selection stays put. The sample list is moved
    // here because no event will do it.
    if (static_cast<unsigned>(s + 1) < srcList->GetCount())
    {
        srcList->SetSelection(s + 1);
        if (static_cast<unsigned>(s + 1) < sampleList->GetCount())
            sampleList->SetSelection(s + 1);
    }
    if (static_cast<unsigned>(t + 1) < itemList->GetCount())
        itemList->SetSelection(t + 1);
}

void aqImp::OnDelete(wxCommandEvent&)
{
    const int t = itemList->GetSelection();
    if (t == wxNOT_FOUND)
        return;
    itemList->unassign(static_cast<unsigned>(t));
    // Needed here because `unassign` belongs to the list and does not know the warning line,
    // whereas `assign` updates it itself.
    updateWarning();
}

void aqImp::OnOk(wxCommandEvent& event)
{
    if (!aqImportMapsAField(map))
    {
        wxMessageBox(aqImportNothingMapped(), "Import", wxOK | wxICON_INFORMATION, this);
        return;
    }
    // Passing the event on lets wxDialog close with wxID_OK; returning without this keeps the
    // dialog open.
    event.Skip();
}
