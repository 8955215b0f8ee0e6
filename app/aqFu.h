// The shared context every window reaches through aqF, the field table and
// the quote-aware separator search used by every CSV reader.
//
// The program's own texts are written as wide literals (L"Straße"): a narrow
// literal with a non-ASCII character would be converted through the current
// locale and come out empty under the C locale.
#pragma once

#include <wx/string.h>

class aqConf;
class aqFile;
class aqAEWin;

// One row of the field table.
struct FieldDef
{
    wxString name;
    wxUint16 kind;   // 0 single line, 2 address type, 8 e-mail, >9 multi-line
    wxInt16 width;   // width of the field's text box in pixels
};

// The 18 address fields in the order used everywhere (record, CSV columns,
// list columns, form, XML, column chooser, import), ended by an empty name.
extern FieldDef stLiob[];

class aqFu
{
public:
    FieldDef* fields = nullptr;
    aqConf* conf = nullptr;
    aqFile* file = nullptr;
    aqAEWin* editor = nullptr;   // set once by the editor window
    bool quoted = false;         // written by every scanString call

    // Index of the separator that ends the field starting at `start`, or `end`
    // when none does. A double quote at the start of the field protects the
    // separators up to the next double quote; a doubled quote chains two such
    // stretches. Sets `quoted` when a protected stretch was entered.
    int scanString(const wxString& s, char sep, int start, int end);
};

extern aqFu obaqFu;
extern aqFu* aqF;        // null until start-up has filled the context
extern aqFile* aqCoFi;   // the one address file object
