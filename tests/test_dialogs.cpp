// The type picker, the fill and replace dialog and the import mapping
// dialog, answered through wx/testing.h as a user would answer them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/stattext.h>

#include "app/aqFu.h"
#include "app/aqIds.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"

// Readable failure messages for wxString values.
static void PrintTo(const wxString& s, std::ostream* os)
{
    *os << '"' << s.utf8_string() << '"';
}

namespace
{
class DialogTest : public RzTest
{
protected:
    DialogTest()
    {
        makeContext();
        frame = new wxFrame(nullptr, wxID_ANY, "parent");
    }
    ~DialogTest() override { frame->Destroy(); }

    wxFrame* frame;
};

wxString labelOf(wxWindow* parent, int id)
{
    wxWindow* w = parent->FindWindow(id);
    return w ? w->GetLabel() : wxString("<missing>");
}

std::vector<wxString> staticTexts(wxWindow* parent)
{
    std::vector<wxString> out;
    for (wxWindow* w : parent->GetChildren())
        if (wxStaticText* t = wxDynamicCast(w, wxStaticText))
            out.push_back(t->GetLabel());
    return out;
}

std::vector<wxString> itemsOf(wxListBox* list)
{
    std::vector<wxString> out;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        out.push_back(list->GetString(i));
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// Type picker

TEST_F(DialogTest, TypePickerOffersTheFixedTypesAndStartsOnKunde)
{
    aqTypDia dlg(frame);
    EXPECT_EQ(dlg.GetTitle(), "Typ");
    EXPECT_EQ(dlg.GetBackgroundColour(), wxColour(0, 0, 255));
    EXPECT_EQ(labelOf(&dlg, wxID_OK), "Ok");
    EXPECT_EQ(labelOf(&dlg, wxID_CANCEL), "Abbruch");
    const std::vector<wxString> want = {"Kunde", "Lieferant", "Firma", "Dienstleister",
                                        "Mitarbeiter", "extern", "sonst", " "};
    ASSERT_EQ(dlg.choice->GetCount(), want.size());
    for (unsigned i = 0; i < want.size(); ++i)
        EXPECT_EQ(dlg.choice->GetString(i), want[i]) << i;
    EXPECT_TRUE(dlg.selected.empty());

    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqTypDia>());
    EXPECT_EQ(dlg.getSelString(), "Kunde");
    EXPECT_EQ(dlg.selected, "Kunde");
}

TEST_F(DialogTest, TypePickerReturnsTheChosenEntry)
{
    struct Case { int index; const char* text; };
    for (const Case& c : {Case{7, " "}, Case{1, "Lieferant"}, Case{6, "sonst"}})
    {
        aqTypDia dlg(frame);
        wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqTypDia>(c.index));
        EXPECT_EQ(dlg.getSelString(), c.text) << c.index;
    }
    aqTypDia dlg(frame);
    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqTypDia>("Dienstleister"));
    EXPECT_EQ(dlg.getSelString(), "Dienstleister");
}

// The answers above return the button's id themselves; here the dialog's
// own handling decides: "Ok" ends it as wxID_OK, "Abbruch", Escape and the
// close box as wxID_CANCEL (shown modeless, where the ending id shows as
// the button event that hides it).
TEST_F(DialogTest, TypePickerEndsWithTheIdOfHowItWasLeft)
{
    const std::vector<std::pair<const char*, std::function<void(aqTypDia*)>>> ways = {
        {"Ok", [](aqTypDia* d) { rzClickButton(d, wxID_OK); }},
        {"Abbruch", [](aqTypDia* d) { rzClickButton(d, wxID_CANCEL); }},
        {"Escape", [](aqTypDia* d) {
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(d);
             d->GetEventHandler()->ProcessEvent(key);
         }},
        {"close box", [](aqTypDia* d) { d->Close(); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.first);
        aqTypDia* dlg = new aqTypDia(frame);
        std::vector<int> ended;
        dlg->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
            ended.push_back(e.GetId());
            e.Skip();   // on to the dialog's own handling
        });
        dlg->Show();
        way.second(dlg);
        EXPECT_FALSE(dlg->IsShown());
        EXPECT_EQ(ended, std::vector<int>{way.first == std::string("Ok") ? wxID_OK : wxID_CANCEL});
        dlg->Destroy();
    }
}

// ---------------------------------------------------------------------------
// Fill and replace dialog

TEST_F(DialogTest, FillModeShowsPresetColumnAndM)
{
    aqDial dlg(frame, 1, false);
    EXPECT_EQ(dlg.GetTitle(), wxString(L" Spalte mit Text  füllen"));
    EXPECT_EQ(dlg.GetBackgroundColour(), wxColour(255, 255, 0));
    EXPECT_EQ(dlg.repText, nullptr);
    EXPECT_EQ(dlg.column->GetId(), ID_FILLCOLUMN);
    EXPECT_EQ(dlg.fillText->GetId(), ID_FILLTEXT);
    EXPECT_EQ(labelOf(&dlg, wxID_OK), "Ok");
    EXPECT_EQ(labelOf(&dlg, wxID_CANCEL), "Abbruch");
    EXPECT_TRUE(staticTexts(&dlg).empty());

    wxString shownColumn, shownText;
    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqDial>().inspect([&](aqDial* d) {
        shownColumn = d->column->GetStringSelection();
        shownText = d->fillText->GetValue();
    }));
    EXPECT_EQ(shownColumn, "Markierung");
    EXPECT_EQ(shownText, "M");
    wxString text = "old";
    EXPECT_EQ(dlg.getFillString(text), 1);
    EXPECT_EQ(text, "M");
    // No second field in fill mode: nothing to read.
    wxString rep = "old";
    dlg.getRepString(rep);
    EXPECT_TRUE(rep.empty());
}

TEST_F(DialogTest, FillModeWithChosenColumnAndText)
{
    aqDial dlg(frame, 1, false);
    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqDial>().column(13).fill(L"grüß;x"));
    wxString text;
    EXPECT_EQ(dlg.getFillString(text), 13);
    EXPECT_EQ(text, wxString(L"grüß;x"));
}

TEST_F(DialogTest, ReplaceModeStartsWithEmptyNewText)
{
    aqDial dlg(frame, 1, true);
    ASSERT_NE(dlg.repText, nullptr);
    EXPECT_EQ(dlg.repText->GetId(), ID_FILLTEXT);
    EXPECT_EQ(staticTexts(&dlg), std::vector<wxString>{"     Neuer Text:"});

    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqDial>().column(0).fill("ARN*"));
    wxString search, rep = "old";
    EXPECT_EQ(dlg.getFillString(search), 0);
    EXPECT_EQ(search, "ARN*");
    dlg.getRepString(rep);
    EXPECT_TRUE(rep.empty());
}

TEST_F(DialogTest, ReplaceModeGivesTypedTexts)
{
    aqDial dlg(frame, 1, true);
    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqDial>().column(11).fill("Bonn").rep(L"Köln"));
    wxString search, rep;
    EXPECT_EQ(dlg.getFillString(search), 11);
    EXPECT_EQ(search, "Bonn");
    dlg.getRepString(rep);
    EXPECT_EQ(rep, wxString(L"Köln"));
}

// The column chooser is never narrower than its longest entry, so no entry
// is shown shortened (the list panel's 95 pixels showed "Marki..."); a
// larger given width stays.
TEST_F(DialogTest, ColumnChooserShowsEveryEntryWhole)
{
    for (int width : {95, 90, 400})
    {
        aqColCmb* cmb = new aqColCmb(frame, ID_SEARCHCOLUMN, wxSize(width, -1), 1);
        EXPECT_GE(cmb->GetSize().x, width);
        EXPECT_GE(cmb->GetMinSize().x, width);
        for (unsigned i = 0; i < cmb->GetCount(); ++i)
        {
            const int need = cmb->GetSizeFromTextSize(cmb->GetTextExtent(cmb->GetString(i)).x).x;
            EXPECT_GE(cmb->GetSize().x, need) << cmb->GetString(i).utf8_string();
        }
        if (width == 400)
        {
            EXPECT_EQ(cmb->GetSize().x, 400);
        }
        cmb->Destroy();
    }
}

// ---------------------------------------------------------------------------
// Import mapping dialog

namespace
{
const int mapSize = 32;
// The target item of the field "Name".
const int T_NAME_ITEM = COL_NAME - 1;

class ImportTest : public DialogTest
{
protected:
    ImportTest() { std::fill(map, map + mapSize, short(-7)); }

    // Runs the dialog on a file holding `bytes` with the given answer.
    void run(const std::string& bytes, const wxExpectModal<aqImp>& answer)
    {
        path = writeFile("fremd.csv", bytes);
        aqImp dlg(frame, map, path);
        wxTEST_DIALOG(dlg.ShowModal(), answer);
        english = dlg.english;
    }

    // Captures what the user sees in both lists at this point.
    struct Seen
    {
        std::vector<wxString> src, dst, samples;
        int srcSel = -2, dstSel = -2, sampleSel = -2;
        bool warned = false;   // "Noch ist keine Spalte ... zugeordnet." shown
    };
    static std::function<void(aqImp*)> look(Seen& s)
    {
        return [&s](aqImp* d) {
            s.src = itemsOf(d->srcList);
            s.dst = itemsOf(d->itemList);
            s.srcSel = d->srcList->GetSelection();
            s.dstSel = d->itemList->GetSelection();
            s.samples = itemsOf(d->sampleList);
            s.sampleSel = d->sampleList->GetSelection();
            s.warned = d->noneMapped->IsShown();
        };
    }

    // Entries without assignment: 100 * (j + 2), then the ending 0.
    void expectUnassignedExcept(std::initializer_list<int> assigned)
    {
        for (int j = 0; j < 19; ++j)
        {
            if (std::find(assigned.begin(), assigned.end(), j) == assigned.end())
            {
                EXPECT_EQ(map[j], 100 * (j + 2)) << "entry " << j;
            }
        }
        EXPECT_EQ(map[19], 0);
    }

    short map[mapSize];
    wxString path;
    bool english = false;
};
} // namespace

TEST_F(ImportTest, StartsWithoutAssignmentsAndAbteilungSelected)
{
    path = writeFile("fremd.csv", "Name;Ort\n");
    aqImp dlg(frame, map, path);
    EXPECT_EQ(dlg.GetTitle(), "Import");
    EXPECT_EQ(dlg.GetBackgroundColour(), wxColour(0, 255, 255));
    EXPECT_FALSE(dlg.english);
    EXPECT_EQ(dlg.srcList->GetId(), ID_SOURCELIST);
    EXPECT_EQ(dlg.itemList->GetId(), ID_TARGETLIST);
    EXPECT_EQ(labelOf(&dlg, ID_READHEADER), "Kopfzeile einlesen");
    EXPECT_EQ(labelOf(&dlg, ID_ENGLISH), " englisch");
    EXPECT_EQ(labelOf(&dlg, ID_ASSIGN), ">");
    EXPECT_EQ(labelOf(&dlg, ID_UNASSIGN), "<");
    EXPECT_EQ(labelOf(&dlg, wxID_OK), "Ok");
    EXPECT_EQ(labelOf(&dlg, wxID_CANCEL), "Abbruch");
    EXPECT_FALSE(wxDynamicCast(dlg.FindWindow(ID_ENGLISH), wxRadioButton)->GetValue());
    const std::vector<wxString> texts = staticTexts(&dlg);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "\"" + path + "\"");
    EXPECT_EQ(texts[3], L"Noch ist keine Spalte einem Adressfeld zugeordnet.");
    EXPECT_TRUE(dlg.noneMapped->IsShown());
    EXPECT_EQ(dlg.sampleList->GetId(), ID_SAMPLELIST);
    EXPECT_EQ(dlg.sampleList->GetCount(), 0u);

    EXPECT_EQ(dlg.srcList->GetCount(), 0u);
    ASSERT_EQ(dlg.itemList->GetCount(), 19u);
    EXPECT_EQ(dlg.itemList->GetString(0), "Markierung");
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(dlg.itemList->GetString(1 + k), stLiob[k].name);
    EXPECT_EQ(dlg.itemList->GetSelection(), 3);
    expectUnassignedExcept({});
}

// The file's name is shown as it is, an '&' included.
TEST_F(ImportTest, ShowsThePathAsItIs)
{
    path = writeFile(L"M\u00fcller & S\u00f6hne.csv", "Name;Ort\n");
    aqImp dlg(frame, map, path);
    wxStaticText* shown = nullptr;
    for (wxWindow* w : dlg.GetChildren())
        if (!shown)
            shown = wxDynamicCast(w, wxStaticText);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetLabelText(), "\"" + path + "\"");
    EXPECT_NE(path.Find('&'), wxNOT_FOUND);
}

TEST_F(ImportTest, HeaderSplitting)
{
    const std::string longField(130, 'x');
    std::string many;
    for (int i = 1; i <= 85; ++i)
        many += "f" + std::to_string(i) + ";";
    std::vector<wxString> first80;
    for (int i = 1; i <= 80; ++i)
        first80.push_back(wxString::Format("f%d", i));

    struct Case
    {
        const char* what;
        std::string bytes;
        bool english;
        std::vector<wxString> items;
    };
    const std::vector<Case> cases = {
        {"german", "Name;Vorname;Ort\r\nMeier;Hans;Bonn\r\n", false, {"Name", "Vorname", "Ort"}},
        {"german line read as english", "Name;Vorname;Ort\n", true, {"Name;Vorname;Ort"}},
        {"english", "Name,Vorname,Ort\n", true, {"Name", "Vorname", "Ort"}},
        {"empty middle field", "a;;b\n", false, {"a", "", "b"}},
        {"trailing separator", "a;b;\n", false, {"a", "b"}},
        {"leading separator", ";a\n", false, {"", "a"}},
        {"quoted field, german", "\"Ort;Stadt\";PLZ\n", false, {"Ort;Stadt", "PLZ"}},
        {"quoted field, english", "\"Ort,Stadt\",PLZ\n", true, {"Ort,Stadt", "PLZ"}},
        {"quoted line break and doubled quote", "\"Vor\r\nname\";\"sagt \"\"Moin\"\"\";\r\nx;y\r\n",
         false, {"Vor name", "sagt \"Moin\""}},
        {"quote never closed", "\"Name;Ort\nx;y\n", false, {"\"Name", "Ort"}},
        {"long field cut to 100", longField + ";b\n", false, {wxString(longField.substr(0, 100)), "b"}},
        {"more than 80 fields", many + "\n", false, first80},
        {"utf-8 name", "Stra\xc3\x9f" "e;Ort\n", false, {wxString(L"Straße"), "Ort"}},
        {"one character", "a\nb;c\n", false, {}},
        {"empty file", "", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Seen seen;
        run(c.bytes, wxExpectModal<aqImp>().english(c.english).readHeader().inspect(look(seen)));
        EXPECT_EQ(english, c.english);
        EXPECT_EQ(seen.src, c.items);
        EXPECT_EQ(seen.srcSel, c.items.empty() ? wxNOT_FOUND : 0);
    }
}

// Beside each source column, its texts in the first three rows of the file,
// read with the same rules as the import: quotes removed, a quoted
// separator or line break inside a field, a short row, an empty field.
TEST_F(ImportTest, FirstThreeRowsShowBesideEachColumn)
{
    const std::string longText(45, 'y');
    struct Case
    {
        const char* what;
        std::string bytes;
        bool english;
        std::vector<wxString> samples;
    };
    const std::vector<Case> cases = {
        {"four rows, the fourth not shown",
         "Name;Vorname;Ort\r\nBerg;Lea;Bonn\r\nOtt;Dieter;\r\nK\xc3\xbchn;Ralf;K\xc3\xb6ln\r\nVier;x;y\r\n", false,
         {wxString(L"Berg | Ott | K\u00fchn"), "Lea | Dieter | Ralf", wxString(L"Bonn | - | K\u00f6ln")}},
        {"english, quoted separator and line break",
         "Name,Hinweis\n\"Berg, Lea\",\"Hinter\nhaus\"\nOtt,\n", true,
         {"Berg, Lea | Ott", "Hinter haus | -"}},
        {"one row, shorter than the header", "a;b;c\nx\n", false, {"x", "-", "-"}},
        {"long text cut", "Name\n" + longText + "\n", false,
         {wxString(longText.substr(0, 29)) + wxString(L"\u2026")}},
        {"header only", "a;b\n", false, {"", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Seen seen;
        run(c.bytes, wxExpectModal<aqImp>().english(c.english).readHeader().inspect(look(seen)));
        EXPECT_EQ(seen.samples, c.samples);
        EXPECT_EQ(seen.sampleSel, 0);
    }

    // Choosing a column in either list chooses it in both, and ">" moves
    // both on.
    Seen bySample, byAssign;
    run("Name;Vorname;Ort\nBerg;Lea;Bonn\n",
        wxExpectModal<aqImp>().readHeader()
            .inspect([](aqImp* d) {
                d->sampleList->SetSelection(2);
                wxCommandEvent ev(wxEVT_LISTBOX, ID_SAMPLELIST);
                ev.SetEventObject(d->sampleList);
                ev.SetInt(2);
                d->sampleList->GetEventHandler()->ProcessEvent(ev);
            })
            .inspect(look(bySample))
            .source(0).target(T_NAME_ITEM).assign().inspect(look(byAssign)));
    EXPECT_EQ(bySample.srcSel, 2);
    EXPECT_EQ(byAssign.srcSel, 1);
    EXPECT_EQ(byAssign.sampleSel, 1);
}

// The line under the lists warns while no source column goes into an
// address field: before the header is read, with only the mark assigned,
// and again once the last field assignment is taken back.
TEST_F(ImportTest, WarnsWhileNoColumnIsMapped)
{
    Seen start, header, markOnly, mapped, undone;
    run("Name;Vorname\nBerg;Lea\n",
        wxExpectModal<aqImp>(wxID_CANCEL).inspect(look(start)).readHeader().inspect(look(header))
            .source(1).target(0).assign().inspect(look(markOnly))
            .source(0).target(T_NAME_ITEM).assign().inspect(look(mapped))
            .target(T_NAME_ITEM).unassign().inspect(look(undone)));
    EXPECT_TRUE(start.warned);
    EXPECT_TRUE(header.warned);
    EXPECT_TRUE(markOnly.warned);
    EXPECT_FALSE(mapped.warned);
    EXPECT_TRUE(undone.warned);
    EXPECT_EQ(map[0], 202);
}

TEST_F(ImportTest, MissingFileAddsNothing)
{
    aqImp dlg(frame, map, dir.file("nicht-da.csv"));
    Seen seen;
    wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqImp>().readHeader().inspect(look(seen)));
    EXPECT_TRUE(seen.src.empty());
    EXPECT_EQ(seen.srcSel, wxNOT_FOUND);
}

TEST_F(ImportTest, AssignWritesEntryAndMovesBothSelections)
{
    Seen seen;
    run("Name;Vorname;Ort\n",
        wxExpectModal<aqImp>().readHeader().source(0).target(1).assign().inspect(look(seen)));
    EXPECT_EQ(map[1], 301);
    EXPECT_EQ(seen.dst[1], "Typ|Name");
    EXPECT_EQ(seen.srcSel, 1);
    EXPECT_EQ(seen.dstSel, 2);
    expectUnassignedExcept({1});
    EXPECT_FALSE(english);
}

TEST_F(ImportTest, AssignRunOfColumnsAndStopAtTheEnds)
{
    Seen seen;
    // Three presses in a row walk down both lists; at the last source item
    // the source selection stays put.
    run("Name;Vorname;Ort\n",
        wxExpectModal<aqImp>().readHeader().source(0).target(5).assign().assign().assign()
            .inspect(look(seen)));
    EXPECT_EQ(map[5], 701);
    EXPECT_EQ(map[6], 802);
    EXPECT_EQ(map[7], 903);
    EXPECT_EQ(seen.dst[5], "Vorname|Name");
    EXPECT_EQ(seen.dst[6], "Name|Vorname");
    EXPECT_EQ(seen.dst[7], wxString(L"Straße|Ort"));
    EXPECT_EQ(seen.srcSel, 2);
    EXPECT_EQ(seen.dstSel, 8);
    expectUnassignedExcept({5, 6, 7});

    // The mark and the last field; the target selection stays on the last item.
    run("a;b\n", wxExpectModal<aqImp>().readHeader().source(1).target(0).assign()
                     .source(0).target(18).assign().inspect(look(seen)));
    EXPECT_EQ(map[0], 202);
    EXPECT_EQ(map[18], 2001);
    EXPECT_EQ(seen.dst[0], "Markierung|b");
    EXPECT_EQ(seen.dst[18], "sonst|a");
    EXPECT_EQ(seen.dstSel, 18);
    EXPECT_EQ(seen.srcSel, 1);
}

TEST_F(ImportTest, AssignAgainReplacesAndUnassignRestores)
{
    Seen afterAssign, afterUnassign;
    run("Name;Vorname;Ort\n",
        wxExpectModal<aqImp>().readHeader().source(0).target(1).assign()
            .source(2).target(1).assign().inspect(look(afterAssign))
            .target(1).unassign().inspect(look(afterUnassign)));
    EXPECT_EQ(afterAssign.dst[1], "Typ|Ort");
    EXPECT_EQ(afterUnassign.dst[1], "Typ");
    EXPECT_EQ(afterUnassign.dstSel, 1);
    EXPECT_EQ(afterUnassign.srcSel, afterAssign.srcSel);
    expectUnassignedExcept({});
}

TEST_F(ImportTest, UnassignOnUnassignedTargetChangesNothing)
{
    Seen seen;
    run("Name;Ort\n", wxExpectModal<aqImp>().readHeader().target(4).unassign().inspect(look(seen)));
    EXPECT_EQ(seen.dst[4], "Anrede");
    expectUnassignedExcept({});
}

TEST_F(ImportTest, ButtonsWithoutSelectionDoNothing)
{
    Seen seen;
    // No header read: the source list is empty.
    run("Name;Ort\n", wxExpectModal<aqImp>().assign().inspect(look(seen)));
    expectUnassignedExcept({});
    EXPECT_EQ(seen.dst[3], "Abteilung");
    EXPECT_EQ(seen.dstSel, 3);

    // Target selection removed.
    run("Name;Ort\n", wxExpectModal<aqImp>().readHeader().target(wxNOT_FOUND).assign().unassign()
                          .inspect(look(seen)));
    expectUnassignedExcept({});
    EXPECT_EQ(seen.srcSel, 0);
}

TEST_F(ImportTest, HighestSourceColumnFitsTheEntry)
{
    std::string many;
    for (int i = 1; i <= 90; ++i)
        many += "f" + std::to_string(i) + ";";
    Seen seen;
    run(many + "\n", wxExpectModal<aqImp>().readHeader().source(79).target(2).assign().inspect(look(seen)));
    EXPECT_EQ(seen.src.size(), 80u);
    EXPECT_EQ(map[2], 480);
    EXPECT_EQ(map[2] % 100, 80);
    EXPECT_EQ(seen.dst[2], "Firma|f80");
}

TEST_F(ImportTest, RepeatedHeaderReadStartsOver)
{
    Seen second, reassigned;
    run("Name;Vorname;Ort\n",
        wxExpectModal<aqImp>().readHeader().source(1).target(1).assign()
            .source(2).target(10).assign()
            .readHeader().inspect(look(second))
            .source(2).target(4).assign().inspect(look(reassigned)));
    // The second read replaces the items instead of appending a second copy,
    // and drops the assignments made against the first read.
    EXPECT_EQ(second.src, (std::vector<wxString>{"Name", "Vorname", "Ort"}));
    EXPECT_EQ(second.srcSel, 0);
    EXPECT_EQ(second.dst[1], "Typ");
    EXPECT_EQ(second.dst[10], "Ort");
    for (const wxString& item : second.dst)
        EXPECT_EQ(item.find('|'), wxString::npos) << item;
    // Assignments after it refer to the file's own column numbers.
    EXPECT_EQ(map[4], 603);
    EXPECT_EQ(reassigned.dst[4], "Anrede|Ort");
    expectUnassignedExcept({4});
}

TEST_F(ImportTest, RepeatedReadInTheOtherDialect)
{
    Seen seen;
    run("Name,Vorname;Ort\n",
        wxExpectModal<aqImp>().readHeader().source(1).target(1).assign()
            .english().readHeader().inspect(look(seen)));
    EXPECT_TRUE(english);
    EXPECT_EQ(seen.src, (std::vector<wxString>{"Name", "Vorname;Ort"}));
    expectUnassignedExcept({});

    // Switching the dialect without reading again changes nothing.
    run("Name;Ort\n", wxExpectModal<aqImp>().readHeader().english().inspect(look(seen)));
    EXPECT_FALSE(english);
    EXPECT_EQ(seen.src.size(), 2u);

    // The two radio buttons are one group: " deutsch" unchecks " englisch".
    run("Name;Ort\n", wxExpectModal<aqImp>().english().german().readHeader().inspect(look(seen)));
    EXPECT_FALSE(english);
    EXPECT_EQ(seen.src.size(), 2u);
}

// A repeated read that finds no header (the file was removed or changed
// meanwhile) keeps the columns read before, every assignment and the
// dialect they belong to, and says why.
TEST_F(ImportTest, FailedRepeatedReadKeepsTheMapping)
{
    struct Case
    {
        const char* what;
        std::function<void(const wxString&)> spoil;
        const wchar_t* reason;
    };
    const std::vector<Case> cases = {
        {"file removed", [](const wxString& p) { wxRemoveFile(p); },
         L"konnte nicht gelesen werden"},
        {"folder in place of the file", [](const wxString& p) { wxRemoveFile(p); wxMkdir(p); },
         L"konnte nicht gelesen werden"},
        {"first line emptied", [this](const wxString&) { writeFile("fremd.csv", "\nx;y;z\n"); },
         L"enthält keine Spaltennamen"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log->errors.clear();
        Seen before, after;
        run("Name,Vorname,Ort\n",
            wxExpectModal<aqImp>().english().readHeader()
                .source(1).target(1).assign().source(2).target(10).assign().inspect(look(before))
                .german()
                .inspect([&](aqImp* d) { c.spoil(d->path); })
                .readHeader().inspect(look(after)));
        EXPECT_EQ(before.src, (std::vector<wxString>{"Name", "Vorname", "Ort"}));
        EXPECT_EQ(after.src, before.src);
        EXPECT_EQ(after.dst, before.dst);
        EXPECT_EQ(after.srcSel, before.srcSel);
        EXPECT_EQ(after.dstSel, before.dstSel);
        EXPECT_EQ(map[1], 302);
        EXPECT_EQ(map[10], 1203);
        expectUnassignedExcept({1, 10});
        EXPECT_TRUE(english);   // the dialect of the columns shown
        const bool said = std::any_of(log->errors.begin(), log->errors.end(), [&](const wxString& e) {
            return e.find(path) != wxString::npos && e.find(c.reason) != wxString::npos;
        });
        EXPECT_TRUE(said) << "no message why";
        if (wxDirExists(path))
            wxRmdir(path);
    }
}

TEST_F(ImportTest, TabInHeaderFieldStaysOutOfTargetItem)
{
    Seen seen;
    run("Na\tme;Ort\n", wxExpectModal<aqImp>().readHeader().source(0).target(1).assign().inspect(look(seen)));
    EXPECT_EQ(map[1], 301);
    EXPECT_EQ(seen.dst[1], "Typ|Na me");
}

TEST_F(ImportTest, NewDialogRebuildsTheMap)
{
    run("Name;Ort\n", wxExpectModal<aqImp>().readHeader().source(1).target(0).assign());
    EXPECT_EQ(map[0], 202);
    map[25] = 1234;   // beyond the ending 0: not the dialog's business
    run("Name;Ort\n", wxExpectModal<aqImp>(wxID_CANCEL));
    expectUnassignedExcept({});
    EXPECT_EQ(map[25], 1234);
}

// "Gleiche Namen zuordnen": every source column named like a target, case,
// blanks, enclosing quotes and German spellings aside, the first of two
// alike; targets without such a column keep what they had.
TEST_F(ImportTest, SameNamesAssignsColumnsNamedLikeTheTargets)
{
    Seen seen;
    run("NAME;Strasse;\"PLZ\";e-mail;Telefonnummer; vorname ;markierung;Ort;ORT;Mueller\n",
        wxExpectModal<aqImp>().readHeader()
            .source(4).target(13).assign()   // Telefon <- Telefonnummer, by hand
            .source(0).target(10).assign()   // Ort <- NAME, by hand, then by name
            .sameNames().inspect(look(seen)));
    EXPECT_EQ(map[0], 207);     // Markierung <- markierung
    EXPECT_EQ(map[5], 706);     // Vorname <- " vorname "
    EXPECT_EQ(map[6], 801);     // Name <- NAME
    EXPECT_EQ(map[7], 902);     // Straße <- Strasse
    EXPECT_EQ(map[9], 1103);    // PLZ <- "PLZ"
    EXPECT_EQ(map[10], 1208);   // Ort <- Ort, not ORT
    EXPECT_EQ(map[12], 1404);   // E-Mail <- e-mail
    EXPECT_EQ(map[13], 1505);   // kept
    expectUnassignedExcept({0, 5, 6, 7, 9, 10, 12, 13});
    EXPECT_EQ(seen.dst[6], "Name|NAME");
    EXPECT_EQ(seen.dst[7], wxString(L"Stra\u00dfe|Strasse"));
    EXPECT_EQ(seen.dst[9], "PLZ|PLZ");

    // Umlauts and "ß" written out, and the other way round.
    run("Strasze;STRA\xc3\x9f" "E;Stra\xc3\x9f" "e\n", wxExpectModal<aqImp>().readHeader().sameNames());
    EXPECT_EQ(map[7], 902);
    run("Umsatzst.-Id.;Steuer-Id.\n", wxExpectModal<aqImp>().readHeader().sameNames());
    EXPECT_EQ(map[16], 1802);
    EXPECT_EQ(map[17], 1901);
    expectUnassignedExcept({16, 17});

    // Without a header read it assigns nothing.
    run("Name;Ort\n", wxExpectModal<aqImp>().sameNames());
    expectUnassignedExcept({});
}

// The mapping given with Ok is preset the next time a file with the same
// header line is read in the same dialect, also in a later run of the
// program; another header, or the other dialect, starts without one.
TEST_F(ImportTest, RemembersTheMappingForTheSameHeader)
{
    const std::string header = "Kundenname;Wohnort;Mail\n";
    {
        aqImp dlg(frame, map, writeFile("eins.csv", header + "A;B;C\n"));
        wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqImp>().readHeader()
                                           .source(0).target(6).assign()
                                           .source(2).target(12).assign());
        dlg.rememberMapping();
    }
    Seen seen;
    run(header + "x;y;z\n", wxExpectModal<aqImp>().readHeader().inspect(look(seen)));
    EXPECT_EQ(map[6], 801);
    EXPECT_EQ(map[12], 1403);
    expectUnassignedExcept({6, 12});
    EXPECT_EQ(seen.dst[6], "Name|Kundenname");
    EXPECT_EQ(seen.dst[12], "E-Mail|Mail");

    run("Kundenname;Wohnort;Mail;Telefon\n", wxExpectModal<aqImp>().readHeader());
    expectUnassignedExcept({});
    run(header, wxExpectModal<aqImp>().english().readHeader());
    expectUnassignedExcept({});

    // A new mapping for the header replaces the old one; the settings keep
    // it for the next run.
    {
        aqImp dlg(frame, map, writeFile("drei.csv", header));
        wxTEST_DIALOG(dlg.ShowModal(), wxExpectModal<aqImp>().readHeader()
                                           .target(6).unassign()
                                           .source(1).target(10).assign());
        dlg.rememberMapping();
    }
    dropContext();
    makeContext();
    run(header, wxExpectModal<aqImp>().readHeader().inspect(look(seen)));
    expectUnassignedExcept({10, 12});
    EXPECT_EQ(map[10], 1202);
    EXPECT_EQ(map[12], 1403);
    EXPECT_EQ(seen.dst[10], "Ort|Wohnort");
}

// ---------------------------------------------------------------------------
// Every dialog, shown

namespace
{
// Everything a user must see or reach lies inside the client area, and no
// label or drop-down is squeezed below the size its text needs.
void expectAllVisible(wxDialog* dlg)
{
    const wxRect client(wxPoint(0, 0), dlg->GetClientSize());
    for (wxWindow* w : dlg->GetChildren())
    {
        const wxRect r = w->GetRect();
        EXPECT_TRUE(client.Contains(r))
            << dlg->GetTitle().utf8_string() << ": \"" << w->GetLabel().utf8_string() << "\" at "
            << r.x << "," << r.y << " " << r.width << "x" << r.height << " outside "
            << client.width << "x" << client.height;
        const wxSize best = w->GetBestSize();
        const bool label = wxDynamicCast(w, wxStaticText) || wxDynamicCast(w, wxRadioButton);
        if (label || wxDynamicCast(w, wxButton))
        {
            EXPECT_GE(r.height, best.y) << w->GetLabel().utf8_string();
        }
        if (label || wxDynamicCast(w, wxChoice))
        {
            EXPECT_GE(r.width, best.x) << w->GetLabel().utf8_string();
        }
    }
}

template <class Make>
void showAndCheck(Make make, const wxSize& specSize)
{
    for (int button : {wxID_OK, wxID_CANCEL})
    {
        wxDialog* dlg = make();
        dlg->Show();
        ASSERT_TRUE(rzWaitFor([&] { return dlg->IsShownOnScreen(); }));
        const wxSize size = dlg->GetSize();
        EXPECT_GE(size.x, specSize.x);
        EXPECT_GE(size.y, specSize.y);
        expectAllVisible(dlg);
        // The stock buttons end the dialog through its default handling.
        rzClickButton(dlg, button);
        EXPECT_FALSE(dlg->IsShown()) << button;
        dlg->Destroy();
    }
}
} // namespace

TEST_F(DialogTest, ShownDialogsFitAndCloseWithTheirButtons)
{
    short map[mapSize];
    const wxString path = writeFile("fremd.csv", "Name;Ort\n");
    {
        SCOPED_TRACE("Typ");
        showAndCheck([&] { return new aqTypDia(frame); }, wxSize(150, 120));
    }
    {
        SCOPED_TRACE("fill");
        showAndCheck([&] { return new aqDial(frame, 1, false); }, wxSize(230, 110));
    }
    {
        SCOPED_TRACE("replace");
        showAndCheck([&] { return new aqDial(frame, 1, true); }, wxSize(230, 160));
    }
    {
        SCOPED_TRACE("Import");
        // with a column assigned: "Ok" without one says so and stays
        showAndCheck(
            [&] {
                aqImp* d = new aqImp(frame, map, path);
                rzClickButton(d, ID_READHEADER);
                d->srcList->SetSelection(0);
                d->itemList->SetSelection(COL_NAME - 1);
                rzClickButton(d, ID_ASSIGN);
                return d;
            },
            wxSize(650, 420));
    }
    {
        SCOPED_TRACE("Adresse einfuegen");
        showAndCheck([&] { return new aqSCDia(frame); }, wxSize(220, 210));
    }
}
