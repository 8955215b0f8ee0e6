// The address list control and the reference-number rules.
#include "ui/list/aqList.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include <wx/panel.h>

#include "app/aqFu.h"
#include "data/aqFileDB.h"
#include "data/aqWBr.h"
#include "ui/aqColours.h"
#include "ui/list/aqCmb.h"

// ----------------------------------------------------------------------------
// reference numbers
// ----------------------------------------------------------------------------

// getLine hands out the address of this record; it lives for the whole run.
static aqExData stExData;

wxString refNrText(long n)
{
    // Built by hand rather than with a format string: the prefix may hold any
    // character, '%' included, and must come out as it stands.
    wxString out = aqCoFi->prefix;
    const int width = 13 - aqCoFi->prefixLen;
    const bool negative = n < 0;
    unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(n)
                                      : static_cast<unsigned long long>(n);
    wxString digits;
    do
    {
        digits.insert(0, 1, static_cast<wxChar>('0' + mag % 10));
        mag /= 10;
    } while (mag != 0);
    // Like printf's "%0*ld": the sign counts towards the width.
    const int used = static_cast<int>(digits.length()) + (negative ? 1 : 0);
    if (negative)
        out += '-';
    if (width > used)
        out.append(static_cast<size_t>(width - used), '0');
    out += digits;
    return out;
}

int getMaxRef(wxString& out, bool advance)
{
    const int n = aqCoFi->maxRow;
    out = refNrText(n);
    if (advance)
        aqCoFi->maxRow = n + 1;
    return n;
}

int checkRefNr(const wxString& text)
{
    const size_t skip = aqCoFi->prefixLen > 0 ? static_cast<size_t>(aqCoFi->prefixLen) : 0;
    if (text.length() <= skip)
        return 0;
    const wxString rest = text.substr(skip);
    const size_t len = rest.length();
    size_t i = 0;
    // strtol's white space in the C locale
    while (i < len)
    {
        const wxUniChar c = rest[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            ++i;
        else
            break;
    }
    bool negative = false;
    if (i < len && (rest[i] == '+' || rest[i] == '-'))
    {
        negative = rest[i] == '-';
        ++i;
    }
    long long value = 0;
    const long long limit = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
    for (; i < len; ++i)
    {
        const wxUniChar c = rest[i];
        if (c < '0' || c > '9')
            break;
        if (value < limit)
        {
            value = value * 10 + (static_cast<int>(c.GetValue()) - '0');
            if (value > limit)
                value = limit;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

int highestRefNr(const wxListCtrl& list)
{
    int high = 0;
    const long count = list.GetItemCount();
    for (long row = 0; row < count; ++row)
    {
        const wxString ref = list.GetItemText(row, 0);
        if (ref.StartsWith(aqCoFi->prefix))
            high = std::max(high, checkRefNr(ref));
    }
    return high;
}

int wxCALLBACK stCompareFunction(wxIntPtr a, wxIntPtr b, wxIntPtr)
{
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

// The 32-bit row number as item data, sign-extended so that sorting and
// finding by number agree.
static wxUIntPtr numberData(wxInt32 n)
{
    return static_cast<wxUIntPtr>(static_cast<wxIntPtr>(n));
}

// ----------------------------------------------------------------------------
// aqList
// ----------------------------------------------------------------------------

// The generic list control (GTK's) draws a cell's text in the column's width
// less this many pixels and shortens what does not fit.
static const int cellMargin = 8;

// Width of the reference column: 90 pixels, or more when the control's font
// needs more for a full reference number.
static int refColumnWidth(const wxWindow* list)
{
    return std::max(90, list->GetTextExtent(refNrText(0)).x + cellMargin);
}

aqList::aqList(wxPanel* listPanel_, aqWBr* wbr_, int id)
    : wxListView(listPanel_, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                 wxDefaultValidator, "listCtrl"),
      listPanel(listPanel_), wbr(wbr_)
{
    aqPaint(this, aqListColour);
    aqCoFi->list = this;
    AppendColumn("Ref.Nr.", wxLIST_FORMAT_LEFT, refColumnWidth(this));
    AppendColumn("M.", wxLIST_FORMAT_LEFT, 25);
    SetSize(wxSize(1040, GetSize().y));
    for (const FieldDef* f = aqF->fields; !f->name.empty(); ++f)
        AppendColumn(f->name, wxLIST_FORMAT_LEFT, f->width < 100 ? f->width : 100);

    Freeze();
    if (aqCoFi->maxRow != 0)
        aqCoFi->readCSVFile(nullptr);
    Thaw();
    checkAllRefNr();
}

aqList::~aqList()
{
}

void aqList::checkAllRefNr()
{
    const long count = GetItemCount();
    for (long row = 0; row < count; ++row)
    {
        const int n = checkRefNr(GetItemText(row, 0));
        if (n > 0)
            SetItemPtrData(row, numberData(n));
    }
}

aqExData* aqList::getLine()
{
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row == -1)
        return nullptr;
    stExData.refNr = GetItemText(row, 0);
    stExData.refNum = checkRefNr(stExData.refNr);
    stExData.mark = GetItemText(row, 1);
    stExData.line.clear();
    const int columns = GetColumnCount();
    for (int col = 2; col < columns; ++col)
    {
        stExData.line += aqNoTab(GetItemText(row, col));
        stExData.line += '\t';
    }
    return &stExData;
}

int aqList::lstUpdate(wxString& line, long row, bool newNumber)
{
    const int columns = GetColumnCount();
    if (row < 0)
        row = InsertItem(GetItemCount(), wxString());
    int p = 0;
    for (int col = 0; col < columns; ++col)
    {
        const int e = aqTabEnd(line, p);
        wxString piece;
        if (e > p)
            piece = line.substr(p, e - p);
        if (col == 0)
        {
            int number;
            if (newNumber)
                number = getMaxRef(piece, false);
            else
            {
                number = checkRefNr(piece);
                if (number == 0)
                    number = getMaxRef(piece, false);
            }
            SetItemPtrData(row, numberData(number));
        }
        SetItem(row, col, piece);
        p = e + 1;
    }
    return columns;
}

bool aqList::insMitTest(aqExData& data)
{
    const int n = checkRefNr(data.refNr);
    if (n > 0)
    {
        const long row = FindItem(-1, numberData(n));
        if (row != -1)
        {
            aqSCDia* dia = new aqSCDia(this);
            const int answer = dia->ShowModal();
            const bool overwrite = dia->getOverWrite();
            dia->Destroy();
            if (answer != wxID_OK)
                return false;
            if (overwrite)
            {
                lstUpdate(data.line, row, false);
                return false;
            }
            lstUpdate(data.line, -1, true);
            return true;
        }
    }
    lstUpdate(data.line, -1, false);
    return true;
}

int aqList::sort()
{
    SortItems(stCompareFunction, 0);
    return aqCoFi->saveCSVFile(nullptr);
}

void aqList::delSelItem()
{
    long row = GetFirstSelected();
    if (row == -1)
        return;
    Freeze();
    while (row != -1)
    {
        if (!DeleteItem(row))
            break;
        row = GetFirstSelected();
    }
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
    const long count = GetItemCount();
    for (long row = 0; row < count; ++row)
    {
        if (GetItemText(row, column).empty())
            SetItem(row, column, text);
    }
    Thaw();
}

void aqList::repSel(wxString& text, int column)
{
    long row = GetFirstSelected();
    if (row == -1)
        return;
    text.Trim(true);
    Freeze();
    for (; row != -1; row = GetNextSelected(row))
        SetItem(row, column, text);
    Thaw();
}

int aqList::findSome(wxString& pattern, short column)
{
    if (column == 0 && pattern == "*")
        return 0;
    EnableCheckBoxes(true);
    pattern.Trim(true);
    Freeze();
    const long count = GetItemCount();
    for (long row = 0; row < count; ++row)
    {
        const wxString cell = GetItemText(row, column);
        const bool match = !cell.empty() && cell.Matches(pattern);
        if (match)
            SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        CheckItem(row, match);
    }
    long r = GetFirstSelected();
    if (r == -1)
        r = 0;
    // An empty list has no row 0 to scroll to or focus.
    if (count == 0)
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

// The 1-based field `number` of a foreign line, empty beyond its end;
// enclosing quotes stay.
static wxString foreignField(const wxString& line, char sep, int number)
{
    const int n = static_cast<int>(line.length());
    int p = 0;
    for (int k = 1; k <= number; ++k)
    {
        if (p > n)
            return wxString();
        const int e = aqF->scanString(line, sep, p, n);
        if (k == number)
            return e > p ? line.substr(p, e - p) : wxString();
        p = e + 1;
    }
    return wxString();
}

int aqList::importList(short* map, wxString& path, bool english)
{
    const char sep = english ? ',' : ';';
    const bool opened = aqCoFi->openFile(path);
    Freeze();
    int added = 0;
    if (opened)
    {
        bool more;
        do
        {
            wxString line;
            more = aqCoFi->readNextLine(line);
            if (line.length() <= 20)
                continue;
            wxString rowLine;
            getMaxRef(rowLine, true);
            for (const short* v = map; *v != 0; ++v)
            {
                const int s = *v % 100;
                rowLine += '\t';
                if (s > 0)
                    rowLine += aqNoTab(foreignField(line, sep, s));
            }
            rowLine += '\t';
            lstUpdate(rowLine, -1, false);
            ++added;
        } while (added < 200 && more);
    }
    aqCoFi->closeFile();
    Thaw();
    return added;
}

std::vector<aqAddress> aqList::addresses(bool selectedOnly) const
{
    std::vector<aqAddress> out;
    const int columns = std::min(GetColumnCount(), static_cast<int>(COL_COUNT));
    auto take = [&](long row) {
        aqAddress a;
        for (int col = 0; col < columns; ++col)
            a[col] = GetItemText(row, col);
        out.push_back(std::move(a));
    };
    if (selectedOnly)
    {
        for (long row = GetFirstSelected(); row != -1; row = GetNextSelected(row))
            take(row);
    }
    else
    {
        const long count = GetItemCount();
        out.reserve(static_cast<size_t>(count));
        for (long row = 0; row < count; ++row)
            take(row);
    }
    return out;
}

int aqList::appendNew(std::vector<aqAddress>& cards)
{
    const int columns = std::min(GetColumnCount(), static_cast<int>(COL_COUNT));
    Freeze();
    for (aqAddress& a : cards)
    {
        const int number = getMaxRef(a[COL_REF], true);
        const long row = InsertItem(GetItemCount(), a[COL_REF]);
        SetItemPtrData(row, numberData(number));
        for (int col = 1; col < columns; ++col)
            SetItem(row, col, a[col]);
    }
    Thaw();
    return static_cast<int>(cards.size());
}
