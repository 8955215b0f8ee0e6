// The shared context every window reaches through aqF.
//
// The program's own texts are written as wide literals (L"Straße"): a narrow
// literal with a non-ASCII character would be converted through the current
// locale and come out empty under the C locale.
#pragma once

#include <wx/string.h>

#include "data/aqAddress.h"

class aqConf;
class aqFile;
class aqAEWin;

class aqFu
{
public:
    FieldDef* fields = nullptr;
    aqConf* conf = nullptr;
    aqFile* file = nullptr;
    aqAEWin* editor = nullptr;   // set once by the editor window
};

extern aqFu obaqFu;
extern aqFu* aqF;        // null until start-up has filled the context
