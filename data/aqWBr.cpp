/*
 * Holds one record as an ordered list and renders it as text, and also writes and reads the
 * escapes of the tab-joined line. Position carries the meaning: elements 0 and 1 are the reference
 * number and the mark, and the postal layout adds 2 to each field number. getString passes each
 * value through aqNoTab; such a line is read by finding a value's end with aqTabEnd, cutting it
 * with aqTabValue and going on one past the tab.
 */
#include "data/aqWBr.h"

// Code 405 prints element 6, a tab and element 7; 300 prints element 5 alone; 0 gives an empty
// line.
short stAnS[] = {300, 405, 607, 809, 0, 1100, -1};

EscEntry tb[] = {
    {L'&', L"&amp;"},
    {L'\'', L"&apos;"},
    {L'<', L"&lt;"},
    {L'>', L"&gt;"},
    {L'"', L"&quot;"},
    {L'\u00C4', L"&#196;"},
    {L'\u00D6', L"&#214;"},
    {L'\u00DC', L"&#220;"},
    {L'\u00E4', L"&#228;"},
    {L'\u00F6', L"&#246;"},
    {L'\u00FC', L"&#252;"},
    {L'\u00DF', L"&#223;"},
    {0, wxString()},
};

namespace
{
// The escape of a tab-joined line: ESC ESC stands for ESC, ESC 't' for a tab.
const wchar_t kEsc = L'\x1b';
} // namespace

wxString aqNoTab(const wxString& value)
{
    if (value.find_first_of(L"\t\x1b") == wxString::npos)
        return value;
    wxString out;
    out.reserve(value.length() + 4);
    for (wxUniChar ch : value)
    {
        if (ch == kEsc)
            out << kEsc << kEsc;
        else if (ch == '\t')
            out << kEsc << 't';
        else
            out << ch;
    }
    return out;
}

wxString aqTabValue(const wxString& line, int start, int end)
{
    if (end <= start)
        return wxString();
    const wxString raw = line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    if (raw.find(kEsc) == wxString::npos)
        return raw;
    wxString out;
    out.reserve(raw.length());
    for (size_t i = 0; i < raw.length(); ++i)
    {
        const wxUniChar ch = raw[i];
        // An ESC takes the next character with it, so ESC ESC t gives ESC and t, not a tab. An ESC
        // that ends the value is kept.
        if (ch == kEsc && i + 1 < raw.length())
        {
            const wxUniChar next = raw[++i];
            out << (next == 't' ? wxUniChar('\t') : next);
        }
        else
            out << ch;
    }
    return out;
}

int aqTabEnd(const wxString& line, int start)
{
    const int n = static_cast<int>(line.length());
    // Past the last value the end equals the start, which aqTabValue turns into an empty string.
    if (start >= n)
        return start;
    const size_t tab = line.find('\t', static_cast<size_t>(start));
    return tab == wxString::npos ? n : static_cast<int>(tab);
}

aqWBr::~aqWBr()
{
    clearall();
}

void aqWBr::clearall()
{
    elements.clear();
}

int aqWBr::push(const wxString& name, wxString& value, int index)
{
    const int n = static_cast<int>(elements.size());
    InEl el{name, value};
    // An index beyond the end appends too: with 3 elements, index 7 lands at 3. The result is 4
    // whether an element was replaced or added.
    if (index >= 0 && index < n)
        elements[index] = el;
    else
        elements.push_back(el);
    return n + 1;
}

int aqWBr::getString(wxString& out)
{
    out.clear();
    for (const InEl& el : elements)
    {
        out += aqNoTab(el.value);
        out += '\t';
    }
    return static_cast<int>(elements.size());
}

bool aqWBr::fillExData(aqExData& d)
{
    if (elements.size() < 3)
        return false;
    d.refNr = elements[0].value;
    d.mark = elements[1].value;
    // The line holds the first two values again, since getString joins the whole buffer.
    getString(d.line);
    return true;
}

int aqWBr::getCopyStr(wxString& out)
{
    out.clear();
    for (const InEl& el : elements)
        out << el.name << '\t' << el.value << "\r\n";
    return static_cast<int>(elements.size());
}

void aqWBr::getAnStr(wxString& out, short* codes)
{
    out.clear();
    if (elements.empty())
        return;
    // Field number f is element f + 2; a number beyond the buffer gives
    // nothing rather than reading past its end.
    auto value = [this](int field) -> wxString {
        const size_t i = static_cast<size_t>(field) + 2;
        return i < elements.size() ? elements[i].value : wxString();
    };
    // Only a negative code stops the walk, so every table must end with one.
    for (const short* c = codes; *c >= 0; ++c)
    {
        const int first = *c / 100;
        const int second = *c % 100;
        if (first != 0)
            out += value(first);
        if (second != 0)
            out << '\t' << value(second);
        out += "\r\n";
    }
}

static wxString escapeXml(const wxString& value)
{
    wxString out;
    out.reserve(value.length());
    for (wxString::const_iterator it = value.begin(); it != value.end(); ++it)
    {
        const wxUniChar c = *it;
        const EscEntry* e = tb;
        // The row with ch 0 ends the scan, so a character without a row, NUL included, is copied
        // as it is. Replacements are not scanned again, so the & in &lt; stays single.
        while (e->ch != 0 && wxUniChar(e->ch) != c)
            ++e;
        if (e->ch != 0)
            out += e->rep;
        else
            out += c;
    }
    return out;
}

void aqWBr::expXML(wxString& out)
{
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<Adresse>\n";
    // Names go out unescaped and so must already be valid XML element names.
    for (const InEl& el : elements)
        out << '<' << el.name << '>' << escapeXml(el.value) << "</" << el.name << ">\n";
    out += "</Adresse>\n";
}
