// Answers for the program's own modal dialogs inside wxTEST_DIALOG.
#pragma once

#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/testing.h>

#include "ui/list/aqCmb.h"

// The existing-reference question: checks that "   überschreiben" is preset,
// picks the radio button a user would click, and ends with `button`
// (wxID_OK for "Ok", wxID_CANCEL for "Abbruch", Escape or the close box).
//   wxExpectModal<aqSCDia>()                    Ok, overwrite
//   wxExpectModal<aqSCDia>(wxID_OK, false)      "   neu anlegen", Ok
//   wxExpectModal<aqSCDia>(wxID_CANCEL)         Abbruch
template <>
class wxExpectModal<aqSCDia> : public wxExpectModalBase<aqSCDia>
{
public:
    // With `named`, the address the question names (empty for none) is
    // kept there.
    explicit wxExpectModal(int button = wxID_OK, bool overwrite = true, wxString* named = nullptr)
        : button(button), overwrite(overwrite), named(named)
    {
    }

protected:
    int OnInvoked(aqSCDia* dlg) const override
    {
        EXPECT_TRUE(dlg->getOverWrite()) << "\"   überschreiben\" must be preset";
        if (named)
            *named = dlg->named();
        const wxString label = overwrite ? wxString(L"   überschreiben") : wxString("   neu anlegen");
        wxRadioButton* chosen = nullptr;
        for (wxWindow* child : dlg->GetChildren())
        {
            wxRadioButton* rb = dynamic_cast<wxRadioButton*>(child);
            if (rb && rb->GetLabel() == label)
                chosen = rb;
        }
        EXPECT_NE(chosen, nullptr) << "no radio button " << label.utf8_string();
        if (chosen)
            chosen->SetValue(true);
        EXPECT_EQ(dlg->getOverWrite(), overwrite);
        return button;
    }

private:
    int button;
    bool overwrite;
    wxString* named;
};
