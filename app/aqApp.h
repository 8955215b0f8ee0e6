// The application object: start-up fills the shared context and opens the
// main frame; shut-down stores the settings and frees the address file.
#pragma once

#include <wx/app.h>

class aqApp : public wxApp
{
public:
    bool OnInit() override;
    ~aqApp() override;
};

