// Answers for the program's own modal dialogs inside wxTEST_DIALOG. Each
// wxExpectModal<T> sets the dialog's controls the way a user would and then
// "presses" Ok or Abbruch by returning its id:
//
//   wxTEST_DIALOG(rc = dlg.ShowModal(),
//                 wxExpectModal<aqTypDia>("Lieferant"));
//   wxTEST_DIALOG(panel->ProcessEvent(ev),
//                 wxExpectModal<aqDial>().column(5).fill("x").rep("y"));
//   wxTEST_DIALOG(panel->ProcessEvent(ev),
//                 wxExpectModal<aqImp>().english().readHeader()
//                     .source(0).target(1).assign());
//
// inspect(fn) runs fn on the dialog at that point of the answer, so a test
// can look at what the user would see.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "app/aqIds.h"
#include "ui/editor/aqTypDia.h"
#include "ui/import/aqImp.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqDial.h"
#include "ui/list/aqVCardUi.h"

// Sends the click of the button `id` inside `within` (a dialog, the main
// window, a panel) as the toolkit would; a test failure when there is no
// such button.
inline void rzClickButton(wxWindow* within, int id)
{
    wxButton* button = wxDynamicCast(within->FindWindow(id), wxButton);
    if (!button)
    {
        ADD_FAILURE() << "no button with id " << id;
        return;
    }
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
}

// A click on the header of column `col` of `list`, as the list reports it.
inline void rzClickHeader(wxListCtrl* list, int col)
{
    wxListEvent ev(wxEVT_LIST_COL_CLICK, list->GetId());
    ev.SetEventObject(list);
    ev.m_col = col;
    list->GetEventHandler()->ProcessEvent(ev);
}

// The first position of `list` whose text in column `col` is `text`, or -1.
inline long rzItemOf(wxListCtrl* list, const wxString& text, int col)
{
    for (long i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, col) == text)
            return i;
    return -1;
}

// A message box: keeps its text (and its title, where asked), then presses
// OK, or the button `answer` of a question (wxID_YES, wxID_NO).
class RzMessageText : public wxExpectModalBase<wxMessageDialog, RzMessageText>
{
public:
    explicit RzMessageText(wxString* text, wxString* title = nullptr, int answer = wxID_OK)
        : text(text), title(title), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        *text = dlg->GetMessage();
        if (title)
            *title = dlg->GetTitle();
        return answer;
    }

private:
    wxString* text;
    wxString* title;
    int answer;
};

// The type picker: choose an entry by index or by text (none: keep the
// preselection), then Ok or Abbruch.
template <>
class wxExpectModal<aqTypDia> : public wxExpectModalBase<aqTypDia>
{
public:
    explicit wxExpectModal(int index = -1, int button = wxID_OK) : m_index(index), m_button(button) {}
    explicit wxExpectModal(const wxString& text, int button = wxID_OK)
        : m_text(text), m_byText(true), m_button(button) {}

    wxExpectModal inspect(std::function<void(aqTypDia*)> fn) const
    {
        wxExpectModal e(*this);
        e.m_inspect = fn;
        return e;
    }

protected:
    int OnInvoked(aqTypDia* dlg) const override
    {
        if (m_inspect)
            m_inspect(dlg);
        if (m_byText)
            EXPECT_TRUE(dlg->choice->SetStringSelection(m_text)) << "no type \"" << m_text.utf8_string() << "\"";
        else if (m_index >= 0)
            dlg->choice->SetSelection(m_index);
        return m_button;
    }

private:
    int m_index = -1;
    wxString m_text;
    bool m_byText = false;
    int m_button;
    std::function<void(aqTypDia*)> m_inspect;
};

// The fill and replace dialog: optionally choose a column and type the
// first and the new text, then Ok or Abbruch.
template <>
class wxExpectModal<aqDial> : public wxExpectModalBase<aqDial>
{
public:
    explicit wxExpectModal(int button = wxID_OK) : m_button(button) {}

    wxExpectModal column(int c) const { wxExpectModal e(*this); e.m_column = c; return e; }
    wxExpectModal fill(const wxString& t) const { wxExpectModal e(*this); e.m_fill = t; e.m_setFill = true; return e; }
    wxExpectModal rep(const wxString& t) const { wxExpectModal e(*this); e.m_rep = t; e.m_setRep = true; return e; }
    wxExpectModal inspect(std::function<void(aqDial*)> fn) const
    {
        wxExpectModal e(*this);
        e.m_inspect = fn;
        return e;
    }

protected:
    int OnInvoked(aqDial* dlg) const override
    {
        if (m_inspect)
            m_inspect(dlg);
        if (m_column >= 0)
            dlg->column->SetSelection(m_column);
        if (m_setFill)
            dlg->fillText->ChangeValue(m_fill);
        if (m_setRep)
        {
            if (dlg->repText)
                dlg->repText->ChangeValue(m_rep);
            else
                ADD_FAILURE() << "new text given for a fill-mode dialog";
        }
        return m_button;
    }

private:
    int m_button;
    int m_column = -1;
    wxString m_fill, m_rep;
    bool m_setFill = false, m_setRep = false;
    std::function<void(aqDial*)> m_inspect;
};

// The import mapping dialog: a sequence of user steps run in order, then
// Ok or Abbruch.
template <>
class wxExpectModal<aqImp> : public wxExpectModalBase<aqImp>
{
public:
    explicit wxExpectModal(int button = wxID_OK) : m_button(button) {}

    // Checks " englisch" or " deutsch".
    wxExpectModal english(bool on = true) const
    {
        return step([on](aqImp* d) {
            if (on)
            {
                wxRadioButton* eng = wxDynamicCast(d->FindWindow(ID_ENGLISH), wxRadioButton);
                ASSERT_TRUE(eng);
                eng->SetValue(true);
                return;
            }
            for (wxWindow* w : d->GetChildren())
            {
                wxRadioButton* rb = wxDynamicCast(w, wxRadioButton);
                if (rb && rb->GetLabel() == " deutsch")
                {
                    rb->SetValue(true);
                    return;
                }
            }
            ADD_FAILURE() << "no radio button \" deutsch\"";
        });
    }
    wxExpectModal german() const { return english(false); }
    // "Kopfzeile einlesen".
    wxExpectModal readHeader() const
    {
        return step([](aqImp* d) { rzClickButton(d, ID_READHEADER); });
    }
    wxExpectModal source(int i) const
    {
        return step([i](aqImp* d) { d->srcList->SetSelection(i); });
    }
    wxExpectModal target(int t) const
    {
        return step([t](aqImp* d) { d->itemList->SetSelection(t); });
    }
    // ">".
    wxExpectModal assign() const
    {
        return step([](aqImp* d) { rzClickButton(d, ID_ASSIGN); });
    }
    // "<".
    wxExpectModal unassign() const
    {
        return step([](aqImp* d) { rzClickButton(d, ID_UNASSIGN); });
    }
    // "Gleiche Namen zuordnen".
    wxExpectModal sameNames() const
    {
        return step([](aqImp* d) { rzClickButton(d, ID_SAMENAMES); });
    }
    wxExpectModal inspect(std::function<void(aqImp*)> fn) const { return step(fn); }

protected:
    int OnInvoked(aqImp* dlg) const override
    {
        for (const auto& s : m_steps)
            s(dlg);
        return m_button;
    }

private:
    wxExpectModal step(std::function<void(aqImp*)> fn) const
    {
        wxExpectModal e(*this);
        e.m_steps.push_back(fn);
        return e;
    }

    int m_button;
    std::vector<std::function<void(aqImp*)>> m_steps;
};

// The question what to export: keeps the labels of its choices (greyed
// ones in brackets) and which one it opened on, then chooses `which` and
// presses "Exportieren..." (or ends with `button`).
template <>
class wxExpectModal<aqVCardExpDia> : public wxExpectModalBase<aqVCardExpDia>
{
public:
    explicit wxExpectModal(int which = -1, int button = wxID_OK, std::vector<wxString>* labels = nullptr,
                           int* opened = nullptr)
        : which(which), button(button), labels(labels), opened(opened)
    {
    }

protected:
    int OnInvoked(aqVCardExpDia* dlg) const override
    {
        if (opened)
            *opened = dlg->which->GetSelection();
        if (labels)
        {
            labels->clear();
            for (unsigned k = 0; k < dlg->which->GetCount(); ++k)
                labels->push_back(dlg->which->IsItemEnabled(k) ? dlg->which->GetString(k)
                                                               : "[" + dlg->which->GetString(k) + "]");
        }
        if (which >= 0)
            dlg->which->SetSelection(which);
        return button;
    }

private:
    int which;
    int button;
    std::vector<wxString>* labels;
    int* opened;
};
