// The address record buffer: one address as an ordered list of name/value
// elements, with its renderings as list line, copy text, postal address and
// XML document.
#pragma once

#include <vector>

#include <wx/string.h>

// One element of a record.
struct InEl
{
    wxString name;
    wxString value;
};

// One address as a list line: the reference number (text and value), the
// mark, and field values each followed by a tab.
struct aqExData
{
    long long refNum = 0;
    wxString refNr;
    wxString mark;
    wxString line;
};

// Postal address layout: codes first*100+second field number, ended by -1.
extern short stAnS[];

// XML escape table, ended by a row whose ch is 0.
struct EscEntry
{
    wchar_t ch;
    wxString rep;
};
extern EscEntry tb[];

// A value as it may stand in a tab-joined list line: a tab inside it is
// written as ESC 't' and an ESC as ESC ESC, so that it can never be split
// into two columns and aqTabValue gives back every character.
wxString aqNoTab(const wxString& value);

// The value of line[start, end) of a tab-joined list line, its escapes
// (see aqNoTab) undone.
wxString aqTabValue(const wxString& line, int start, int end);

// The end of the value that starts at `start` in a tab-joined list line: the
// next tab, or the line's length. Every tab ends a value, since values hold
// none of their own; a quote inside a value must not join it with the values
// after it, as a quote-aware scan would.
int aqTabEnd(const wxString& line, int start);

class aqWBr
{
public:
    aqWBr() = default;
    ~aqWBr();

    void clearall();

    // Appends (index < 0 or index == count) or replaces element `index`.
    // Returns the element count before the call plus 1.
    int push(const wxString& name, wxString& value, int index);

    // All values, each followed by a tab. Returns the element count.
    int getString(wxString& out);

    // Reference number, mark and the line of all values; false (and `d`
    // untouched) when the buffer holds fewer than 3 elements.
    bool fillExData(aqExData& d);

    // Every element as "name<TAB>value<CR LF>". Returns the element count.
    int getCopyStr(wxString& out);

    // The postal address laid out by a code table of the form of stAnS.
    void getAnStr(wxString& out, short* codes);

    // The address as an XML document with root element "Adresse".
    void expXML(wxString& out);

    size_t count() const { return elements.size(); }
    const InEl& at(size_t i) const { return elements[i]; }

private:
    std::vector<InEl> elements;
};
