/*
 * Turns a letter document and an address into pages of placed lines, measured in millimetres.
 * aqLayLetter leads: it takes the measures of the form, chooses the salutation, fills the «fields»
 * of subject and body, wraps the body and places everything from top to bottom, adding pages as
 * needed. The salutation comes before the filling because the text may quote it. Nothing is kept
 * between calls, and text widths come solely from the measuring functions passed in.
 */
#include "data/aqLetter.h"

#include <algorithm>

#include <wx/tokenzr.h>

const wchar_t* const aqLtNeutral = L"Sehr geehrte Damen und Herren,";

namespace
{
// Marks that stand close to the word before them; aqFillFields removes a blank that an empty field
// would leave in front of one.
bool isPunct(wxUniChar c)
{
    return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
}
} // namespace

aqLtGeometry aqLetterGeometry(int form)
{
    aqLtGeometry g;
    const bool a = form == LT_FORM_A;
    // Any form other than LT_FORM_A gets the second set of measures. Field and folds move together
    // by 18 mm between the two, so they have to be changed together.
    g.head = a ? 27.0 : 45.0;
    g.field = {20.0, g.head, 85.0, 45.0};
    // Writing starts 5 mm inside the field, where the text's margin is.
    g.returnZone = {25.0, g.head, 75.0, 17.7};
    // The two zones fill the field exactly: 17.7 + 27.3 = 45 mm.
    g.addressZone = {25.0, g.head + 17.7, 75.0, 27.3};
    g.folds[0] = a ? 87.0 : 105.0;
    g.folds[1] = a ? 192.0 : 210.0;
    return g;
}

aqSalTable aqDefaultSalutations()
{
    return {
        {"Frau", "Sehr geehrte", "Liebe"},
        {"Herr", "Sehr geehrter", "Lieber"},
        {"Familie", "Sehr geehrte", "Liebe"},
        {"Firma", "", ""},
    };
}

wxString aqSalutationsText(const aqSalTable& table)
{
    wxString out;
    for (const aqSalRule& r : table)
        out += aqOneLine(r.word) + "|" + aqOneLine(r.formal) + "|" + aqOneLine(r.informal) + "\n";
    return out;
}

aqSalTable aqParseSalutations(const wxString& text)
{
    aqSalTable table;
    for (const wxString& line : aqSplitLines(text))
    {
        if (aqOneLine(line).empty())
            continue;
        // The escape character 0 switches escaping off, so a backslash is plain text. "Firma||"
        // gives three parts, two of them empty, which is valid.
        wxArrayString parts = wxSplit(line, '|', 0);
        // One bad line discards the whole table in favour of the defaults. A word with a blank is
        // refused because aqSalute compares only the first word of the form of address and could
        // never match it.
        if (parts.size() != 3 || aqOneLine(parts[0]).empty() || aqOneLine(parts[0]).Find(' ') != wxNOT_FOUND)
            return aqDefaultSalutations();
        table.push_back({aqOneLine(parts[0]), aqOneLine(parts[1]), aqOneLine(parts[2])});
    }
    return table.empty() ? aqDefaultSalutations() : table;
}

aqSalutation aqSalute(const aqAddress& a, const aqSalTable& table, bool informal)
{
    const wxString anrede = aqOneLine(a[COL_ANREDE]);
    const wxString first = aqOneLine(a[COL_VORNAME]);
    const wxString name = aqOneLine(a[COL_NAME]);
    if (first.empty() && name.empty())
        return {aqLtNeutral, true};
    // Only the first word chooses the rule: "Frau Dr." looks for "Frau", and "Dr." is added again
    // further down.
    const wxString word = anrede.BeforeFirst(' ');
    const aqSalRule* rule = nullptr;
    for (const aqSalRule& r : table)
        if (!word.empty() && r.word.CmpNoCase(word) == 0)
        {
            rule = &r;
            break;
        }
    // The form of address is not in the table, so its grammatical gender is unknown. The greeting
    // avoids it, and false tells the caller that no rule applied.
    if (!rule)
    {
        if (informal && !first.empty())
            return {"Hallo " + first + ",", false};
        return {"Guten Tag " + aqJoinedLine({anrede, first, name}) + ",", false};
    }
    // Checked before `informal`, so a rule without a formal greeting stays neutral even in an
    // informal letter.
    if (rule->formal.empty())
        return {aqLtNeutral, true};
    // An informal letter falls back to the formal greeting when the rule has no informal one.
    // Without a first name it goes on to the surname below.
    const wxString greeting = informal && !rule->informal.empty() ? rule->informal : rule->formal;
    if (informal && !first.empty())
        return {aqJoinedLine({greeting, first}) + ",", true};
    // The table's word as the table spells it, the titles as they stand.
    if (!name.empty())
        return {aqJoinedLine({greeting, rule->word, anrede.AfterFirst(' '), name}) + ",", true};
    // Reached only in a formal letter with a first name and no surname.
    return {"Guten Tag " + first + ",", true};
}

std::vector<wxString> aqLetterFields()
{
    std::vector<wxString> names;
    for (int c = 0; c < COL_COUNT; ++c)
        if (c != COL_MARK)
            names.push_back(aqColumnName(c));
    // Not a column: aqFillFields compares with this same spelling, so change both together.
    names.push_back("Briefanrede");
    return names;
}

wxString aqFillFields(const wxString& text, const aqAddress& address, const wxString& salutation)
{
    const wxUniChar open(0xab), close(0xbb);
    wxString result;
    bool firstLine = true;
    for (const wxString& line : aqSplitLines(text))
    {
        wxString out;
        bool hadField = false, afterEmpty = false;
        size_t i = 0;
        while (i < line.length())
        {
            const size_t o = line.find(open, i);
            // Without a closing mark the rest of the line is literal text, the opening mark
            // included.
            const size_t c = o == wxString::npos ? wxString::npos : line.find(close, o + 1);
            wxString literal = line.substr(i, (c == wxString::npos ? line.length() : o) - i);
            if (afterEmpty && !literal.empty())
            {
                // The blank of the empty field goes with it.
                if (out.empty() || out.EndsWith(" "))
                    literal.Trim(false);
                if (out.EndsWith(" ") && !literal.empty() && isPunct(literal[0]))
                    out.RemoveLast();
                // A literal trimmed away entirely leaves the state on, so that a run of empty
                // fields leaves one blank at most.
                afterEmpty = literal.empty();
            }
            out += literal;
            if (c == wxString::npos)
                break;
            const wxString name = line.substr(o + 1, c - o - 1);
            wxString value;
            bool known = true;
            if (name == "Briefanrede")
                value = salutation;
            else
            {
                known = false;
                for (int col = 0; col < COL_COUNT && !known; ++col)
                    if (col != COL_MARK && aqColumnName(col) == name)
                    {
                        value = address[col];
                        value.Trim().Trim(false);
                        known = true;
                    }
            }
            // An unknown name stays as written, marks included, and does not count as a field.
            if (!known)
                out += line.substr(o, c - o + 1);
            else
            {
                hadField = true;
                if (value.empty())
                    afterEmpty = true;
                else
                {
                    out += value;
                    afterEmpty = false;
                }
            }
            i = c + 1;
        }
        if (afterEmpty)
            out.Trim();
        // A line that its fields left blank disappears, for instance an unused title line; a line
        // blank in the template stays.
        if (hadField && aqOneLine(out).empty())
            continue;
        // Testing `result` for emptiness would not do: a kept blank first line leaves it empty and
        // still needs its line break.
        if (!firstLine)
            result += '\n';
        result += out;
        firstLine = false;
    }
    return result;
}

wxString aqLetterDate(const wxString& place, int day, int month, int year)
{
    static const wchar_t* const months[] = {L"Januar", L"Februar", L"M\u00e4rz",    L"April",
                                            L"Mai",    L"Juni",    L"Juli",        L"August",
                                            L"September", L"Oktober", L"November", L"Dezember"};
    // The month is clamped, so 0 gives "Januar" and 13 "Dezember" and the index stays within the
    // table. Day and year are printed as given.
    const wxString date =
        wxString::Format("%d. %s %d", day, months[std::max(1, std::min(12, month)) - 1], year);
    const wxString p = aqOneLine(place);
    return p.empty() ? date : p + ", " + date;
}

std::vector<wxString> aqWrapText(const wxString& text, double width, double pt,
                                 const aqMeasure& measure)
{
    std::vector<wxString> out;
    const double space = measure(" ", pt);
    for (const wxString& para : aqSplitLines(text))
    {
        wxString line;
        double lineW = 0;
        // Runs of blanks count as one separator and leading blanks vanish, so indentation is not
        // kept.
        wxStringTokenizer words(para, " ", wxTOKEN_STRTOK);
        if (!words.HasMoreTokens())
        {
            out.push_back(wxString());
            continue;
        }
        while (words.HasMoreTokens())
        {
            wxString word = words.GetNextToken();
            double w = measure(word, pt);
            if (!line.empty() && lineW + space + w <= width)
            {
                line += ' ';
                line += word;
                lineW += space + w;
                continue;
            }
            if (!line.empty())
                out.push_back(line);
            // A word wider than a line is broken where it must.
            while (w > width && word.length() > 1)
            {
                // Binary search for the longest beginning that fits, assuming that longer text is
                // never narrower. `lo` starts at 1, so even a character wider than the line is
                // taken and the loop ends.
                size_t lo = 1, hi = word.length() - 1;
                while (lo < hi)
                {
                    // Rounds up, because with lo 4 and hi 5 rounding down would give mid 4 and `lo
                    // = mid` would repeat forever.
                    const size_t mid = (lo + hi + 1) / 2;
                    if (measure(word.Left(mid), pt) <= width)
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                out.push_back(word.Left(lo));
                word = word.Mid(lo);
                w = measure(word, pt);
            }
            // What is left of a broken word opens the next line, and further words may join it.
            line = word;
            lineW = w;
        }
        out.push_back(line);
    }
    return out;
}

namespace
{
// A line of the flowing part: its text, bold or not; an empty text is
// one blank line.
struct Flow
{
    wxString text;
    bool bold = false;
};
} // namespace

aqLetterLayout aqLayLetter(const aqLetterDoc& doc, const aqAddress& address,
                           const aqMeasure& measure, const aqMeasure& bold)
{
    const aqMeasure& measureBold = bold ? bold : measure;
    aqLetterLayout out;
    const aqLtGeometry g = aqLetterGeometry(doc.form);
    const double lh = aqLineHeight(aqLtPt);
    const double textW = g.right - g.left;
    auto cut = [&](const wxString& t, double pt, bool isBold) {
        const aqMeasure& m = isBold ? measureBold : measure;
        return m(t, pt) > textW ? aqCutText(t, textW, pt, m) : t;
    };
    auto rightAligned = [&](const wxString& t, double y, double pt, bool isBold) {
        aqLtLine l;
        l.text = cut(t, pt, isBold);
        // Measured after the cut, so that a shortened text still ends at the right margin.
        l.x = g.right - (isBold ? measureBold : measure)(l.text, pt);
        l.y = y;
        l.pt = pt;
        l.bold = isBold;
        return l;
    };

    out.pages.emplace_back();
    // Points into out.pages, whose elements may move when a page is added; newPage therefore sets
    // it again.
    std::vector<aqLtLine>* page = &out.pages.back().lines;

    // The letterhead, right-aligned, within its part of the page.
    std::vector<wxString> head;
    if (!aqOneLine(doc.senderName).empty())
        head.push_back(aqOneLine(doc.senderName));
    for (const wxString& l : aqSplitLines(doc.senderLines))
        if (!aqOneLine(l).empty())
            head.push_back(aqOneLine(l));
    if (!head.empty())
    {
        // The block starts at 10 mm and ends 3 mm above the field: with the field at 27 mm it has
        // 14 mm of height, at 45 mm it has 32.
        const aqFitted fit = aqFitBlock(head, textW, g.head - 13.0, 10.0, measure);
        double y = 10.0;
        for (size_t i = 0; i < fit.lines.size(); ++i)
        {
            // Only the sender's name is bold. The block was fitted with the regular widths, so
            // rightAligned checks the bold width once more.
            page->push_back(rightAligned(fit.lines[i], y, fit.pt, i == 0 && !aqOneLine(doc.senderName).empty()));
            y += aqLineHeight(fit.pt);
        }
    }

    // The return line at the foot of the field's upper zone.
    const wxString ret = aqOneLine(doc.returnLine);
    if (!ret.empty())
    {
        aqLtLine l;
        l.pt = aqLtReturnPt;
        l.text = measure(ret, l.pt) > g.returnZone.w ? aqCutText(ret, g.returnZone.w, l.pt, measure) : ret;
        l.x = g.returnZone.x;
        l.y = g.returnZone.y + g.returnZone.h - aqLineHeight(l.pt) - 0.5;
        page->push_back(l);
    }

    // The recipient from the top of the lower zone, never over its edges.
    const aqFitted block = aqFitBlock(aqPostalLines(address), g.addressZone.w, g.addressZone.h,
                                      aqLtPt, measure);
    out.shortened = block.shortened;
    double y = g.addressZone.y;
    for (const wxString& t : block.lines)
    {
        aqLtLine l;
        l.text = t;
        l.x = g.addressZone.x;
        l.y = y;
        l.pt = block.pt;
        page->push_back(l);
        y += aqLineHeight(block.pt);
    }

    const double fieldBottom = g.field.y + g.field.h;
    if (!aqOneLine(doc.date).empty())
        page->push_back(rightAligned(aqOneLine(doc.date), fieldBottom + lh, aqLtPt, false));

    const aqSalutation salutation = aqSalute(address, doc.salutations, doc.informal);
    out.known = salutation.known;

    // What flows: subject, salutation, text, closing and signature.
    std::vector<Flow> flow;
    const wxString subject = aqOneLine(aqFillFields(doc.subject, address, salutation.text));
    if (!subject.empty())
    {
        flow.push_back({subject, true});
        flow.push_back({});
        flow.push_back({});
    }
    flow.push_back({salutation.text});
    flow.push_back({});
    const wxString body = aqFillFields(doc.body, address, salutation.text);
    std::vector<wxString> bodyLines = aqWrapText(body, textW, aqLtPt, measure);
    // Blank lines at the end of the body would widen the gap before the closing, or push it to
    // another page.
    while (!bodyLines.empty() && aqOneLine(bodyLines.back()).empty())
        bodyLines.pop_back();
    for (const wxString& l : bodyLines)
        flow.push_back({l});
    // The closing and the signature stay on one page.
    std::vector<Flow> end;
    if (!aqOneLine(doc.closing).empty())
        end.push_back({aqOneLine(doc.closing)});
    if (!aqOneLine(doc.signature).empty())
    {
        // Three blank lines leave room to sign by hand, needed only below a closing.
        if (!end.empty())
            for (int i = 0; i < 3; ++i)
                end.push_back({});
        end.push_back({aqOneLine(doc.signature)});
    }

    // The date stands one line below the field, so the text starts with one blank line between
    // them.
    y = fieldBottom + 3 * lh;
    auto newPage = [&]() {
        out.pages.emplace_back();
        page = &out.pages.back().lines;
        y = g.followTop;
    };
    auto place = [&](const Flow& f) {
        // The small tolerance lets a line that ends exactly at the bottom stay despite rounding in
        // the sums of `y`.
        if (y + lh > g.bottom + 1e-9)
            newPage();
        if (f.text.empty())
        {
            // No blank line at the top of a page.
            if (y > g.followTop + 1e-9 || out.pages.size() == 1)
                y += lh;
            return;
        }
        aqLtLine l;
        l.text = cut(f.text, aqLtPt, f.bold);
        l.x = g.left;
        l.y = y;
        l.bold = f.bold;
        page->push_back(l);
        y += lh;
    };
    for (const Flow& f : flow)
        place(f);
    if (!end.empty())
    {
        // Checks the whole block plus the blank line before it: closing, three blanks and
        // signature are 5 lines, so 6 must fit. On a new page that blank line is left out.
        if (y + (end.size() + 1) * lh > g.bottom + 1e-9)
            newPage();
        else
            y += lh;
        for (const Flow& f : end)
            place(f);
    }

    // The page count is known only once everything is placed, so the footers come last; a single
    // page gets none.
    const size_t n = out.pages.size();
    if (n > 1)
        for (size_t p = 0; p < n; ++p)
            out.pages[p].lines.push_back(rightAligned(
                wxString::Format("Seite %zu von %zu", p + 1, n), g.footY, aqLtFootPt, false));
    return out;
}
