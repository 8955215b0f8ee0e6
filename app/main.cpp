// The program's entry: the framework creates the one aqApp and runs it.
#include "app/aqApp.h"

wxIMPLEMENT_APP(aqApp);
