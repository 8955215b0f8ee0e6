// Text colours on the program's own backgrounds: the contrast helper, every
// painted background with the text colour it gets, and the real windows,
// whose texts must stay readable whatever the desktop theme. This program
// is also run under GTK's dark theme, where the theme's own text colour is
// light and would vanish on the program's light backgrounds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "app/aqApp.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "support/rzTest.h"
#include "ui/aqColours.h"
#include "ui/editor/aqTypDia.h"
#include "ui/frame/aqFrame.h"
#include "ui/import/aqImp.h"
#include "ui/list/aqCmb.h"
#include "ui/list/aqDial.h"
#include "ui/list/aqList.h"

namespace
{
std::string name(const wxColour& c)
{
    return c.GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
}
} // namespace

// ---------------------------------------------------------------------------
// The contrast helper

TEST(Contrast, MatchesTheGuidelinesFigures)
{
    const wxColour black(0, 0, 0), white(255, 255, 255);
    EXPECT_DOUBLE_EQ(aqLuminance(black), 0.0);
    EXPECT_DOUBLE_EQ(aqLuminance(white), 1.0);
    EXPECT_NEAR(aqContrast(black, white), 21.0, 1e-9);
    EXPECT_NEAR(aqContrast(white, black), 21.0, 1e-9);
    EXPECT_NEAR(aqContrast(wxColour(51, 102, 153), wxColour(51, 102, 153)), 1.0, 1e-9);

    // Reference values: #777 on white just misses 4.5:1 and #767676 just
    // meets it; pure red, green and blue have the channel weights as
    // luminance; the low channel values take the linear part of the curve.
    struct Case { wxColour a, b; double contrast; };
    const Case cases[] = {
        {wxColour(0x77, 0x77, 0x77), white, 4.48},
        {wxColour(0x76, 0x76, 0x76), white, 4.54},
        {wxColour(255, 0, 0), black, 5.25},
        {wxColour(0, 255, 0), black, 15.30},
        {wxColour(0, 0, 255), white, 8.59},
        {wxColour(10, 10, 10), black, 1.06},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(aqContrast(c.a, c.b), c.contrast, 0.005) << name(c.a) << " on " << name(c.b);
    EXPECT_NEAR(aqLuminance(wxColour(255, 0, 0)), 0.2126, 1e-9);
    EXPECT_NEAR(aqLuminance(wxColour(0, 255, 0)), 0.7152, 1e-9);
    EXPECT_NEAR(aqLuminance(wxColour(0, 0, 255)), 0.0722, 1e-9);
}

TEST(Contrast, TextOnTakesTheStrongerOfBlackAndWhite)
{
    const wxColour black(0, 0, 0), white(255, 255, 255);
    EXPECT_EQ(aqTextOn(white), black);
    EXPECT_EQ(aqTextOn(black), white);
    // Mid grey #757575 is just darker than the point where both give the
    // same contrast; #777777 just lighter.
    EXPECT_EQ(aqTextOn(wxColour(0x75, 0x75, 0x75)), white);
    EXPECT_EQ(aqTextOn(wxColour(0x77, 0x77, 0x77)), black);
}

// Every background the program paints, the text colour it gets and the
// contrast between the two.
TEST(Contrast, EveryPaintedBackgroundHasReadableText)
{
    const wxColour black(0, 0, 0), white(255, 255, 255);
    struct Pair { const wxColour& back; wxColour text; double contrast; };
    const Pair pairs[] = {
        {aqFormColour, black, 16.31},  {aqBarColour, black, 18.59}, {aqListColour, black, 19.32},
        {aqFrameColour, black, 5.25},  {aqTypColour, white, 8.59},  {aqFillColour, black, 19.56},
        {aqSCColour, black, 15.30},    {aqImpColour, black, 16.75},
    };
    size_t painted = 0;
    for (const wxColour* const* c = aqPaintedColours; (*c)->IsOk(); ++c)
        ++painted;
    ASSERT_EQ(painted, sizeof pairs / sizeof pairs[0]) << "a painted background without its pair here";
    for (size_t i = 0; i < painted; ++i)
    {
        const Pair& p = pairs[i];
        EXPECT_EQ(*aqPaintedColours[i], p.back);
        EXPECT_EQ(aqTextOn(p.back), p.text) << name(p.back);
        EXPECT_NEAR(aqContrast(p.text, p.back), p.contrast, 0.005) << name(p.back);
        EXPECT_GE(aqContrast(p.text, p.back), aqMinContrast) << name(p.back);
    }
    EXPECT_EQ(aqFormColour, wxColour(255, 221, 187));
    EXPECT_EQ(aqBarColour, wxColour(204, 255, 187));
    EXPECT_EQ(aqListColour, wxColour(204, 255, 255));
}

// ---------------------------------------------------------------------------
// The real windows

namespace
{
bool painted(const wxColour& c)
{
    for (const wxColour* const* p = aqPaintedColours; (*p)->IsOk(); ++p)
        if (**p == c)
            return true;
    return false;
}

// The colour a window's text is drawn on: its own background where it, or
// the nearest window it lies in, was given one; the theme's otherwise.
wxColour backgroundOf(wxWindow* w)
{
    for (wxWindow* p = w; p; p = p->IsTopLevel() ? nullptr : p->GetParent())
        if (p->UseBgCol())
            return p->GetBackgroundColour();
    return wxColour();
}

struct Seen
{
    int texts = 0;   // texts checked on painted backgrounds
};

// Every text drawn straight on a painted background below `parent` (static
// texts, labels of radio buttons and check boxes, the rows of the list) is
// drawn in a colour that contrasts with it.
void checkTexts(wxWindow* parent, Seen& seen)
{
    for (wxWindow* w : parent->GetChildren())
    {
        if (w->IsTopLevel())
            continue;
        const bool text = wxDynamicCast(w, wxStaticText) || wxDynamicCast(w, wxRadioButton)
                          || wxDynamicCast(w, wxCheckBox) || wxDynamicCast(w, aqList);
        const wxColour back = backgroundOf(w);
        if (text && back.IsOk() && painted(back))
        {
            ++seen.texts;
            const wxColour fore = w->GetForegroundColour();
            EXPECT_GE(aqContrast(fore, back), aqMinContrast)
                << w->GetClassInfo()->GetClassName() << " \"" << w->GetLabel().utf8_string() << "\": "
                << name(fore) << " on " << name(back);
        }
        checkTexts(w, seen);
    }
}

class ColourTest : public RzTest
{
protected:
    ColourTest()
    {
        makeContext();
        parent = new wxFrame(nullptr, wxID_ANY, "parent");
    }
    ~ColourTest() override
    {
        parent->Destroy();
        rzDestroyFrame(frame);
    }

    wxFrame* parent = nullptr;
    aqFrame* frame = nullptr;
};
} // namespace

TEST_F(ColourTest, MainWindowTextsContrastWithTheirBackgrounds)
{
    const wxString addr = writeFile("addr.csv", "Ref.Nr.;M.;Typ\r\nARN0000000001;M;Kunde\r\n");
    file()->setFile(addr);
    file()->setNextNumber(2);
    frame = aqOpenMainWindow(false, true);

    Seen seen;
    checkTexts(frame, seen);
    // The 18 labels and "Ref.Nr." of the form, "Vorsilbe:", "Filter:", the
    // count beside the search field and the list.
    EXPECT_EQ(seen.texts, 18 + 1 + 1 + 1 + 1 + 1);

    aqList* list = wxDynamicCast(frame->FindWindow(ID_LIST), aqList);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetBackgroundColour(), aqListColour);
    EXPECT_EQ(list->GetTextColour(), aqTextOn(aqListColour));
}

TEST_F(ColourTest, DialogTextsContrastWithTheirBackgrounds)
{
    short map[32] = {};
    const wxString path = writeFile("fremd.csv", "Name;Ort\n");
    struct Case
    {
        const char* what;
        std::function<wxDialog*()> make;
        int texts;   // static texts and radio buttons on the painted background
    };
    const Case cases[] = {
        {"Typ", [&] { return new aqTypDia(parent); }, 0},
        {"fill", [&] { return new aqDial(parent, 1, false); }, 0},
        {"replace", [&] { return new aqDial(parent, 1, true); }, 1},
        {"Adresse einfuegen", [&] { return new aqSCDia(parent); }, 3},
        // the file's name, the two dialects, two headings, the warning while
        // no column is mapped
        {"Import", [&] { return new aqImp(parent, map, path); }, 1 + 2 + 2 + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        wxDialog* dlg = c.make();
        EXPECT_TRUE(painted(dlg->GetBackgroundColour()));
        Seen seen;
        checkTexts(dlg, seen);
        EXPECT_EQ(seen.texts, c.texts);
        dlg->Destroy();
    }
}
