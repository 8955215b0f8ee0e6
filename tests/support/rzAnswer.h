// A modal dialog of the program answered inside wxTEST_DIALOG: `act` sets
// its controls as a user would and returns the button pressed.
//
//   wxTEST_DIALOG(rzMenu(frame, ID_PRINT), RzAnswer<aqPrDia>([](aqPrDia* dlg) { ...; return ID_PR_PDF; }));
#pragma once

#include <functional>
#include <utility>

#include <wx/testing.h>

template <class D>
class RzAnswer : public wxExpectModalBase<D, RzAnswer<D>>
{
public:
    explicit RzAnswer(std::function<int(D*)> act) : act(std::move(act)) {}

protected:
    int OnInvoked(D* dlg) const override { return act(dlg); }

private:
    std::function<int(D*)> act;
};
