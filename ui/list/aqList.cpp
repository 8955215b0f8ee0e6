// The address list control over the address model.
#include "ui/list/aqList.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <iterator>

#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <wx/msgdlg.h>

#include "app/aqFu.h"
#include "data/aqCsv.h"
#include "data/aqAdrModel.h"
#include "data/aqDupes.h"
#include "data/aqFileDB.h"
#include "data/aqImpRun.h"
#include "data/aqRefNr.h"
#include "data/aqWBr.h"
#include "sync/aqSyncState.h"
#include "ui/aqColours.h"
#include "ui/list/aqCmb.h"

// getLine hands out the address of this record; it lives for the whole run.
static aqExData stExData;

// ----------------------------------------------------------------------------
// reference numbers of the address file object in use
// ----------------------------------------------------------------------------

wxString refNrText(aqRefNum n)
{
    return aqF->file->refText(n);
}

aqRefNum getMaxRef(wxString& out, bool advance)
{
    const aqRefNum n = aqF->file->nextNumber();
    if (!advance)
    {
        out = aqF->file->refText(n);
        return n;
    }
    return aqF->file->takeNumber(out) ? n : 0;
}

aqRefNum checkRefNr(const wxString& text)
{
    return aqF->file->refValue(text);
}

// ----------------------------------------------------------------------------
// aqList
// ----------------------------------------------------------------------------

// The generic list control (GTK's) draws a cell's text in the column's width
// less this many pixels and shortens what does not fit.
static const int cellMargin = 8;
// It draws a check box with this many pixels on either side of it.
static const int checkBoxMargin = 5;

// Width of the reference column: 90 pixels, or more when the control's font
// needs more for a full reference number.
static int refColumnWidth(const wxWindow* list, const aqFile& file)
{
    return std::max(90, list->GetTextExtent(file.refText(0)).x + cellMargin);
}

wxBEGIN_EVENT_TABLE(aqList, wxListView)
    EVT_LIST_ITEM_CHECKED(wxID_ANY, aqList::OnChecked)
    EVT_LIST_ITEM_UNCHECKED(wxID_ANY, aqList::OnChecked)
    EVT_LIST_COL_CLICK(wxID_ANY, aqList::OnColumnClick)
    EVT_LIST_COL_END_DRAG(wxID_ANY, aqList::OnColumnDragged)
    EVT_SIZE(aqList::OnSize)
wxEND_EVENT_TABLE()

void aqList::Picked::take(const aqList& list)
{
    const aqAdrModel& m = list.model();
    ids.clear();
    for (size_t row : list.selectedRows())
        if (row < m.size())
            ids.push_back(m.id(row));
    const size_t f = list.rowOf(list.GetFocusedItem());
    hasFocus = f != aqRowMap::npos && f < m.size();
    if (hasFocus)
        focus = m.id(f);
}

void aqList::Picked::give(aqList& list) const
{
    const aqAdrModel& m = list.model();
    std::vector<size_t> rows;
    rows.reserve(ids.size());
    for (aqAdrModel::RowId id : ids)
    {
        const size_t p = m.position(id);
        if (p != aqAdrModel::npos)
            rows.push_back(p);
    }
    list.selectExactly(rows);
    if (!hasFocus)
        return;
    const size_t p = m.position(focus);
    const size_t item = p == aqAdrModel::npos ? aqRowMap::npos : list.view.toShown(p);
    if (item != aqRowMap::npos && static_cast<long>(item) != list.GetFocusedItem())
        list.SetItemState(static_cast<long>(item), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

// Remembers the selected and the focused addresses by identity while only
// the shown rows change (a search, a sort of the view), and selects them
// again afterwards where they are still shown.
class aqList::KeepSelection
{
public:
    explicit KeepSelection(aqList& list) : list(list) { picked.take(list); }
    ~KeepSelection() { picked.give(list); }

private:
    aqList& list;
    Picked picked;
};

aqList::aqList(wxPanel* listPanel_, aqWBr* wbr_, aqFile& file_, int id)
    : wxListView(listPanel_, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL,
                 wxDefaultValidator, "listCtrl"),
      listPanel(listPanel_), wbr(wbr_), file(file_), view(file_.model())
{
    aqPaint(this, aqListColour);
    AppendColumn(aqColumnName(COL_REF), wxLIST_FORMAT_LEFT, refColumnWidth(this, file));
    AppendColumn(aqColumnName(COL_MARK), wxLIST_FORMAT_LEFT, 25);
    SetSize(wxSize(1040, GetSize().y));
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        AppendColumn(f->name, wxLIST_FORMAT_LEFT, f->width < 100 ? f->width : 100);
    for (int c = 0; c < GetColumnCount(); ++c)
        baseWidth.push_back(GetColumnWidth(c));

    model().addObserver(this);
    showRows();
}

aqList::~aqList()
{
    model().removeObserver(this);
}

aqAdrModel& aqList::model() const
{
    return file.model();
}

void aqList::modelChanging()
{
    // The view still matches the rows: what is selected is read now, by
    // identity, and selected again once the rows changed.
    beforeChange.take(*this);
    pendingPick = true;
}

void aqList::modelChanged(const aqModelChange& change)
{
    if (change.kind == aqChange::Saved)
        return;
    if (change.record)
        // the search folds again only the rows the change touched
        view.changed(*change.record);
    else if (change.kind == aqChange::Store && storing)
        view.rowChanged(storingAt == aqAdrModel::npos ? model().size() - 1 : storingAt);
    else
        view.update();
    remap();
    // Addresses that went (a deletion, other content) are no longer
    // selected; every other one stays selected wherever it moved.
    if (pendingPick)
    {
        pendingPick = false;
        beforeChange.give(*this);
    }
    else
        SetItemState(-1, 0, wxLIST_STATE_SELECTED);
}

void aqList::numbersUsedUp()
{
    wxMessageBox(file.numbersUsedUpMessage(), "Rurezada", wxOK | wxICON_WARNING, this);
}

void aqList::showRows()
{
    KeepSelection keep(*this);
    view.update();
    remap();
}

void aqList::remap()
{
    const long count = static_cast<long>(view.size());
    if (GetItemCount() != count)
        SetItemCount(count);
    Refresh();
}

void aqList::setQuery(const wxString& query)
{
    Freeze();
    {
        KeepSelection keep(*this);
        view.setQuery(query);
        remap();
    }
    Thaw();
}

bool aqList::prepareSearch()
{
    // a slice takes some 20 ms here, short enough to keep the window responsive
    return view.prepareSearch(20000);
}

void aqList::OnColumnClick(wxListEvent& event)
{
    const int col = event.GetColumn();
    if (col < 0 || col >= COL_COUNT)
        return;
    Freeze();
    {
        KeepSelection keep(*this);
        view.toggleSort(col);
        remap();
    }
    ShowSortIndicator(col, view.sortAscending());
    Thaw();
}

void aqList::OnSize(wxSizeEvent& event)
{
    keepNameInView();
    event.Skip();
}

void aqList::OnColumnDragged(wxListEvent& event)
{
    // The new width is known once the control has taken the drag.
    CallAfter([this] {
        for (int c = 0; c < GetColumnCount() && c < static_cast<int>(baseWidth.size()); ++c)
            if (c <= COL_MARK || c > COL_NAME || GetColumnWidth(c) != baseWidth[c])
                baseWidth[c] = GetColumnWidth(c);
        keepNameInView();
    });
    event.Skip();
}

void aqList::keepNameInView()
{
    if (baseWidth.size() <= COL_NAME)
        return;
    const int narrowest = 32;
    int need = 0;
    int spare = 0;
    for (int c = 0; c <= COL_NAME; ++c)
    {
        need += baseWidth[c];
        if (c > COL_MARK && c < COL_NAME)
            spare += std::max(0, baseWidth[c] - narrowest);
    }
    // room for the vertical scroll bar, which a long list shows
    const int room = GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    const int excess = std::max(0, need - room);
    // Each column gives up its share of what is missing.
    int given = 0;
    for (int c = COL_MARK + 1; c < COL_NAME; ++c)
    {
        const int slack = std::max(0, baseWidth[c] - narrowest);
        int cut = 0;
        if (excess >= spare)
            cut = slack;
        else if (spare > 0)
            cut = c == COL_NAME - 1 ? std::min(slack, excess - given)
                                    : static_cast<int>(static_cast<long long>(excess) * slack / spare);
        given += cut;
        if (GetColumnWidth(c) != baseWidth[c] - cut)
            SetColumnWidth(c, baseWidth[c] - cut);
    }
}

void aqList::checkAllRefNr()
{
    model().renumber(file.prefixLen());
}

wxString aqList::OnGetItemText(long item, long column) const
{
    const size_t row = rowOf(item);
    if (row >= model().size())
        return wxString();
    wxString text = model().text(row, static_cast<int>(column));
    const size_t brk = text.find_first_of("\r\n");
    if (brk == wxString::npos)
        return text;
    // a note of several lines: its first line and a sign that more follows
    text.erase(brk);
    text += L" \u2026";
    return text;
}

bool aqList::OnGetItemIsChecked(long item) const
{
    const size_t row = rowOf(item);
    return row < model().size() && model().isChecked(row);
}

void aqList::CheckItem(long item, bool check)
{
    const size_t row = rowOf(item);
    if (row >= model().size())
        return;
    model().setChecked(row, check);
    RefreshItem(item);
}

void aqList::OnChecked(wxListEvent& event)
{
    const size_t row = rowOf(event.GetIndex());
    if (row < model().size())
        model().setChecked(row, event.GetEventType() == wxEVT_LIST_ITEM_CHECKED);
    event.Skip();
}

bool aqList::EnableCheckBoxes(bool enable)
{
    const bool ok = wxListView::EnableCheckBoxes(enable);
    int width = refColumnWidth(this, file);
    if (enable)
        // After the box the control keeps its text margin once more.
        width += wxRendererNative::Get().GetCheckBoxSize(this).x + 2 * checkBoxMargin + cellMargin;
    SetColumnWidth(0, width);
    if (!baseWidth.empty())
    {
        baseWidth[0] = width;
        keepNameInView();
    }
    return ok;
}

std::vector<size_t> aqList::selectedRows() const
{
    std::vector<size_t> rows;
    long left = GetSelectedItemCount();
    if (left <= 0)
        return rows;
    rows.reserve(static_cast<size_t>(left));
    const long count = GetItemCount();
    for (long item = 0; item < count && left > 0; ++item)
    {
        if (IsSelected(item))
        {
            const size_t row = rowOf(item);
            if (row != aqRowMap::npos)
                rows.push_back(row);
            --left;
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void aqList::selectExactly(const std::vector<size_t>& rows)
{
    std::vector<size_t> positions;
    positions.reserve(rows.size());
    for (size_t row : rows)
    {
        const size_t item = view.toShown(row);
        if (item != aqRowMap::npos)
            positions.push_back(item);
    }
    std::sort(positions.begin(), positions.end());
    const long count = GetItemCount();
    if (positions.size() * 2 > static_cast<size_t>(count))
    {
        // most rows: all at once, then the few others off
        SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        size_t k = 0;
        for (long row = 0; row < count; ++row)
        {
            if (k < positions.size() && positions[k] == static_cast<size_t>(row))
                ++k;
            else
                SetItemState(row, 0, wxLIST_STATE_SELECTED);
        }
        return;
    }
    if (GetSelectedItemCount() > 0)
    {
        // nothing to do when the same items are selected already
        bool same = static_cast<size_t>(GetSelectedItemCount()) == positions.size();
        for (size_t k = 0; same && k < positions.size(); ++k)
            same = IsSelected(static_cast<long>(positions[k]));
        if (same)
            return;
        SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    }
    for (size_t item : positions)
        SetItemState(static_cast<long>(item), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

aqExData* aqList::getLine(long item)
{
    if (item < 0 && GetSelectedItemCount() > 0)
        item = GetFirstSelected();
    const size_t row = rowOf(item);
    if (row >= model().size())
        return nullptr;
    const aqAddress a = model().address(row);
    formRow = model().id(row);
    hasFormRow = true;
    stExData.refNr = a[COL_REF];
    stExData.refNum = file.refValue(stExData.refNr);
    stExData.mark = a[COL_MARK];
    stExData.line = aqFieldLine(a);
    return &stExData;
}

int aqList::lstUpdate(wxString& line, long row, bool newNumber)
{
    const size_t at = row < 0 || static_cast<size_t>(row) >= model().size()
                          ? aqAdrModel::npos
                          : static_cast<size_t>(row);
    storeRow(at, aqAddressFromLine(line), newNumber);
    return COL_COUNT;
}

void aqList::storeRow(size_t at, const aqAddress& address, bool newNumber)
{
    storing = true;
    storingAt = at;
    const size_t written = model().store(at, address, newNumber, file.refState());
    storing = false;
    stored.any = written < model().size();
    stored.overwritten = at != aqAdrModel::npos;
    if (stored.any)
        stored.id = model().id(written);
}

bool aqList::showStored()
{
    if (!stored.any)
        return false;
    const size_t row = model().position(stored.id);
    const size_t item = row == aqAdrModel::npos ? aqRowMap::npos : view.toShown(row);
    if (item == aqRowMap::npos)
        return false;
    const long at = static_cast<long>(item);
    selectExactly({row});
    SetItemState(at, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(at);
    return true;
}

int aqList::askDuplicate(size_t at)
{
    wxMessageDialog ask(this,
                        "Diese Adresse gibt es vielleicht schon: " + aqDescribeRow(model(), at) +
                            ". Als neue Adresse speichern?",
                        "Rurezada", wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION);
    ask.SetYesNoCancelLabels("Neu speichern", "Vorhandene ersetzen", "Abbrechen");
    return ask.ShowModal();
}

bool aqList::insMitTest(aqExData& data)
{
    stored = Stored();
    // The number is the whole text: one written under another prefix is
    // the address's own as well.
    const aqRefNum n = file.refKey(data.refNr);
    bool newNumber = false;
    if (n > 0)
    {
        // The address "zeige" showed is the one meant when it still has
        // the number; any other address with it is named in the question.
        size_t at = hasFormRow ? model().position(formRow) : aqAdrModel::npos;
        const bool shownOne = at != aqAdrModel::npos && model().text(at, COL_REF) == data.refNr;
        if (!shownOne)
            at = file.holderOf(data.refNr);
        if (at != aqAdrModel::npos)
        {
            const long row = static_cast<long>(at);
            aqSCDia* dia = new aqSCDia(this, shownOne ? wxString() : aqDescribeRow(model(), at));
            const int answer = dia->ShowModal();
            const bool overwrite = dia->getOverWrite();
            dia->Destroy();
            if (answer != wxID_OK)
                return false;
            if (overwrite)
            {
                lstUpdate(data.line, row, false);
                hasFormRow = false;
                return false;
            }
            newNumber = true;
        }
    }
    aqAddress address = aqAddressFromLine(data.line);
    if (!newNumber)
    {
        // The same person stored a second time (the form keeps its values
        // after a store), unless the user just chose a new number for it.
        if (!dupes)
            dupes = std::make_unique<aqDupIndex>(model());
        const size_t same = dupes->find(address);
        if (same != aqAdrModel::npos)
        {
            const int answer = askDuplicate(same);
            if (answer == wxID_CANCEL)
                return false;
            if (answer == wxID_NO)
            {
                address[COL_REF] = model().text(same, COL_REF);
                storeRow(same, address, false);
                hasFormRow = false;
                return false;
            }
        }
    }
    // A new row: it takes the next number, which it also carries when its
    // own is taken or gives none.
    wxString next;
    if (!file.takeNumber(next))
    {
        numbersUsedUp();
        return false;
    }
    if (newNumber || n == 0)
        address[COL_REF] = next;
    else
        file.keepNumber(address[COL_REF]);
    storeRow(aqAdrModel::npos, address, false);
    hasFormRow = false;
    return true;
}

int aqList::sort()
{
    // The model's notice shows the rows in their new order, selection and
    // focus kept; a list in order is left as it is, with what the search
    // prepared.
    Freeze();
    model().sortByNumber();
    Thaw();
    return static_cast<int>(file.saveCSVFile(nullptr).rows);
}

void aqList::delSelItem()
{
    const std::vector<size_t> rows = selectedRows();
    if (rows.empty())
        return;
    Freeze();
    SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    model().remove(rows);
    Thaw();
}

void aqList::togMark()
{
    EnableCheckBoxes(false);
}

void aqList::fillList(wxString& text, short column)
{
    text.Trim(true);
    Freeze();
    if (!view.narrowed())
        model().fill(column, text);
    else if (!text.empty())
    {
        // only the empty cells the user sees
        std::vector<size_t> rows = view.shownRows();
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](size_t row) { return !model().isEmpty(row, column); }),
                   rows.end());
        model().replace(rows, column, text, aqChange::Fill);
    }
    Thaw();
}

void aqList::repSel(wxString& text, int column)
{
    const std::vector<size_t> rows = selectedRows();
    if (rows.empty())
        return;
    text.Trim(true);
    Freeze();
    model().replace(rows, column, text);
    Thaw();
}

int aqList::findSome(wxString& pattern, short column)
{
    if (column == 0 && pattern == "*")
        return 0;
    EnableCheckBoxes(true);
    pattern.Trim(true);
    Freeze();
    std::vector<size_t> matches;
    if (!view.narrowed())
        matches = model().find(column, pattern);
    else
    {
        // Among the rows shown only; hidden rows keep their check marks.
        for (size_t row : view.shownRows())
        {
            const bool match = !model().isEmpty(row, column) &&
                               model().text(row, column).Matches(pattern);
            model().setChecked(row, match);
            if (match)
                matches.push_back(row);
        }
    }
    const long count = GetItemCount();
    if (!matches.empty())
    {
        const std::vector<size_t> earlier = selectedRows();
        std::vector<size_t> all;
        all.reserve(earlier.size() + matches.size());
        std::set_union(earlier.begin(), earlier.end(), matches.begin(), matches.end(),
                       std::back_inserter(all));
        if (all.size() != earlier.size())
            selectExactly(all);
    }
    Refresh();
    long r = GetFirstSelected();
    if (r == -1)
        r = 0;
    // An empty list has no row 0 to scroll to or focus.
    if (count == 0 || r >= count)
    {
        Thaw();
        return 0;
    }
    wxPoint pos;
    GetItemPosition(r, pos);
    ScrollList(0, pos.y);
    Thaw();
    SetItemState(r, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(r);
    return static_cast<int>(r);
}

int aqList::importList(short* map, wxString& path, bool english, aqImportResult* result,
                       bool fromTop)
{
    const wchar_t sep = english ? ',' : ';';
    aqImportResult r;
    if (!aqImportMapsAField(map))
    {
        // Nothing would go into an address: no empty rows, no numbers.
        r.nothingMapped = true;
        if (result)
            *result = r;
        return 0;
    }
    aqImportSource source;
    const bool known = aqImportSourceOf(path, source);
    const bool opened = file.openFile(path, sep);
    Freeze();
    if (opened)
    {
        r.read = true;
        std::vector<wxString> lines;
        for (wxString line; file.readNextLine(line);)
            lines.push_back(line);
        // aqFile hands out one empty record after the last.
        if (!lines.empty())
            lines.pop_back();
        r.lines = lines.size();

        // The runs go with the addresses; without an address file (nothing
        // can be imported then but in a test) every import starts at the top.
        aqImportRuns& runs = file.imports();
        const bool keep = known && !file.path().empty();
        if (keep && fromTop)
            runs.forget(source);
        r.from = keep ? std::min(runs.resumeAt(source, model()), r.lines) : 0;
        r.next = r.from;
        r.alreadyTaken = r.lines > 0 && r.from == r.lines;
        aqImportRun run;
        run.from = r.from;
        // A record is taken when one of its mapped address fields has text.
        const auto take = [&](size_t i, aqAddress* out) {
            const std::vector<wxString> fields = aqForeignFields(lines[i], sep);
            aqAddress a = aqImportAddress(fields, map);
            if (aqImportAddressHasText(a))
            {
                if (out)
                    *out = std::move(a);
                return 0;
            }
            for (const wxString& f : fields)
                if (aqImportHasText(f))
                    return 2;   // fields, but none in a mapped column
            return 1;           // no field at all
        };
        if (!r.alreadyTaken)
        {
            aqAdrModel::Batch batch(model(), aqChange::Import);
            size_t i = r.from;
            for (; i < r.lines && r.added < aqImportLimit; ++i)
            {
                aqAddress address;
                const int why = take(i, &address);
                if (why != 0)
                {
                    ++(why == 1 ? r.skipped : r.unmapped);
                    continue;
                }
                if (!file.takeNumber(address[COL_REF]))
                {
                    numbersUsedUp();
                    break;
                }
                const size_t at =
                    model().store(aqAdrModel::npos, address, false, file.refState());
                aqImportRun::Row row;
                row.line = i;
                row.ref = model().text(at, COL_REF);
                row.hash = aqImportRowHash(model(), at);
                row.id = model().id(at);
                run.rows.push_back(row);
                ++r.added;
            }
            // Records without anything to take at the end of the file belong
            // to this import: nothing is left for a further one.
            size_t j = i;
            size_t skipped = 0, unmapped = 0;
            for (; j < r.lines; ++j)
            {
                const int why = take(j, nullptr);
                if (why == 0)
                    break;
                ++(why == 1 ? skipped : unmapped);
            }
            if (j == r.lines)
            {
                r.skipped += skipped;
                r.unmapped += unmapped;
                i = j;
            }
            r.next = i;
        }
        run.next = r.next;
        if (keep && r.added > 0)
        {
            runs.add(source, std::move(run));
            r.kept = true;
            // kept at once, for a recovery copy of the addresses taken
            runs.save(file.path());
        }
    }
    file.closeFile();
    Thaw();
    if (result)
        *result = r;
    return r.added;
}

void aqList::mergeRows(const std::vector<size_t>& rows, const aqAddress& merged)
{
    if (rows.empty() || rows[0] >= model().size())
        return;
    // A group in which no address has a number of its own takes a new one.
    aqAddress kept = merged;
    if (file.refKey(kept[COL_REF]) <= 0 && !file.takeNumber(kept[COL_REF]))
    {
        numbersUsedUp();
        return;
    }
    // The next sync lets the merged address keep a card of the server that
    // one of them had (the phone's), rather than send a card of its own.
    std::vector<wxString> others;
    if (model().text(rows[0], COL_REF) != kept[COL_REF])
        others.push_back(model().text(rows[0], COL_REF));
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i] < model().size())
            others.push_back(model().text(rows[i], COL_REF));
    if (!file.path().empty())
        aqSyncNoteMerge(aqSyncStatePath(file.path()), kept[COL_REF], others);
    Freeze();
    {
        aqAdrModel::Batch batch(model(), aqChange::Merge);
        model().store(rows[0], kept, false, file.refState());
        model().remove(std::vector<size_t>(rows.begin() + 1, rows.end()));
    }
    Thaw();
}

int aqList::appendNew(std::vector<aqAddress>& cards)
{
    int added = 0;
    aqAdrModel::Batch batch(model(), aqChange::Import);
    for (aqAddress& card : cards)
    {
        if (!file.takeNumber(card[COL_REF]))
        {
            numbersUsedUp();
            break;
        }
        model().store(aqAdrModel::npos, card, false, file.refState());
        ++added;
    }
    return added;
}
