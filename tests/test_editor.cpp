// The entry form and the editor window, as real controls under a hidden
// frame: reference numbers, showing a list row, collecting the form, the
// clipboard texts, the prefix field, the address file commands, storing and
// the mail call.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/gbsizer.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "app/aqConf.h"
#include "app/aqFu.h"
#include "app/aqIds.h"
#include "data/aqFileDB.h"
#include "data/aqWBr.h"
#include "support/rzExpectDialogs.h"
#include "support/rzTest.h"
#include "ui/editor/aqAEScl.h"
#include "ui/editor/aqAEWin.h"
#include "ui/editor/aqTypDia.h"

namespace
{
// What the file dialog was built with, and the answer to give.
struct FileDialogSeen
{
    wxString message;
    wxString filename;
    wxString directory;
    long style = 0;
    wxString pathGiven;
};

// With `vanish` the file is removed once the chooser has taken it, so that
// the dialog hands back the name of a file that does not exist (the chooser
// takes only existing files when answered from code).
class FileDialogAnswer : public wxExpectModalBase<wxFileDialog, FileDialogAnswer>
{
public:
    FileDialogAnswer(FileDialogSeen* seen, const wxString& path, int id, bool vanish = false)
        : seen(seen), path(path), id(id), vanish(vanish) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override
    {
        seen->message = dlg->GetMessage();
        seen->filename = dlg->GetFilename();
        seen->directory = dlg->GetDirectory();
        seen->style = dlg->GetWindowStyle();
        dlg->SetPath(path);
        // The toolkit's chooser selects the file only once it has loaded
        // the folder, which happens in the event loop.
        if (!path.empty())
            rzWaitFor([dlg] { return !dlg->GetPath().empty(); }, 5.0);
        seen->pathGiven = dlg->GetPath();
        if (vanish)
        {
            EXPECT_TRUE(wxRemoveFile(path));
        }
        return id;
    }

private:
    FileDialogSeen* seen;
    wxString path;
    int id;
    bool vanish;
};

// Stands in for the main panel: records the events handed to it and what
// the record buffer held at that moment; may advance the next number like
// the real panel does after a new entry. A chosen file is answered with
// `nextNumber` (0: the list was kept), and what came with it is recorded.
class RecordingPanel : public wxPanel
{
public:
    RecordingPanel(wxWindow* parent, aqWBr* wbr) : wxPanel(parent, wxID_ANY), wbr(wbr)
    {
        Bind(wxEVT_BUTTON, &RecordingPanel::onButton, this);
        Bind(wxEVT_MENU, &RecordingPanel::onFile, this, ID_NEWBASE);
    }

    std::vector<int> ids;
    std::vector<InEl> bufferSeen;
    bool advance = false;
    long nextNumber = 0;
    std::vector<wxString> filesOffered;
    std::vector<wxString> textsOffered;   // "(none)" for a new file

private:
    void onFile(wxCommandEvent& event)
    {
        filesOffered.push_back(event.GetString());
        const aqFileText* text = static_cast<const aqFileText*>(event.GetClientData());
        textsOffered.push_back(text ? wxString::FromUTF8(text->utf8.data(), text->utf8.size())
                                    : wxString("(none)"));
        event.SetExtraLong(nextNumber);
    }

    void onButton(wxCommandEvent& event)
    {
        ids.push_back(event.GetId());
        bufferSeen.clear();
        for (size_t i = 0; i < wbr->count(); ++i)
            bufferSeen.push_back(wbr->at(i));
        if (advance && aqF->file->nextNumber() != 0)
            aqF->file->setNextNumber(aqF->file->nextNumber() + 1);
    }

    aqWBr* wbr;
};

std::vector<wxString> launched;
void recordLaunch(const wxString& url)
{
    launched.push_back(url);
}

wxString clipboardText()
{
    wxString text;
    if (wxTheClipboard->Open())
    {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            text = data.GetText();
        wxTheClipboard->Close();
    }
    return text;
}

// A list row's line: every piece followed by a tab.
wxString joinLine(const std::vector<wxString>& pieces)
{
    wxString line;
    for (const wxString& p : pieces)
        line << p << '\t';
    return line;
}

class EditorTest : public RzTest
{
protected:
    void SetUp() override
    {
        makeContext();
        launched.clear();
        aqAEWin::launcher = recordLaunch;
        frame = new wxFrame(nullptr, wxID_ANY, "editor", wxDefaultPosition, wxSize(530, 600));
        panel = new RecordingPanel(frame, &wbr);
        win = new aqAEWin(panel, &wbr);
        form = win->form;
    }

    void TearDown() override
    {
        delete frame;
        aqAEWin::launcher = savedLauncher;
    }

    wxTextCtrl* text(int id) const
    {
        wxTextCtrl* t = wxDynamicCast(win->FindWindow(id), wxTextCtrl);
        EXPECT_NE(t, nullptr) << "no text field " << id;
        return t;
    }
    wxString value(int id) const { return text(id)->GetValue(); }

    void menu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        win->GetEventHandler()->ProcessEvent(event);
    }

    // Presses a button the way the toolkit reports a click: the event starts
    // at the button and travels up to whoever handles it.
    void press(int id)
    {
        wxButton* button = wxDynamicCast(win->FindWindow(id), wxButton);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    // An address file in use, shown and stored as choosing it leaves it.
    void useFile(const wxString& path, int maxRow)
    {
        aqF->file->setFile(path);
        aqF->conf->aqWritePath(path);
        win->pathText->SetValue(path);
        aqF->file->setNextNumber(maxRow);
        win->setRefNr();
    }

    static wxString storedPath()
    {
        aqConf conf;
        wxString path;
        conf.aqReadPath(path);
        return path;
    }

    void (*savedLauncher)(const wxString&) = aqAEWin::launcher;
    aqWBr wbr;
    wxFrame* frame = nullptr;
    RecordingPanel* panel = nullptr;
    aqAEWin* win = nullptr;
    aqAEScl* form = nullptr;
};
} // namespace

TEST_F(EditorTest, BuildsTheFormFromTheFieldTable)
{
    EXPECT_EQ(aqF->editor, win);
    EXPECT_EQ(win->GetId(), ID_EDITORWIN);
    EXPECT_EQ(win->parentPanel, panel);
    EXPECT_EQ(win->wbr, &wbr);
    EXPECT_EQ(form->wbr, &wbr);
    EXPECT_EQ(form->mailId, ID_FIELDBASE + 11);
    EXPECT_EQ(win->pathText, text(ID_PATHTEXT));
    EXPECT_EQ(value(ID_PREFIX), "ARN");

    for (int i = 0; !stLiob[i].name.empty(); ++i)
    {
        wxTextCtrl* t = text(ID_FIELDBASE + i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetParent(), form);
        EXPECT_EQ(t->IsMultiLine(), stLiob[i].kind > 9) << i;
    }
    EXPECT_EQ(win->FindWindow(ID_FIELDBASE + 18), nullptr);
    EXPECT_EQ(text(ID_FIELDBASE + 17)->GetSize().y, 100);
    EXPECT_NE(wxDynamicCast(form->FindWindow(ID_TYPBUTTON), wxButton), nullptr);
    wxButton* save = wxDynamicCast(win->FindWindow(ID_SAVETEXT), wxButton);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->GetLabel(), "speichern");
}

TEST_F(EditorTest, LayoutFollowsTheFieldTable)
{
    EXPECT_EQ(win->GetBackgroundColour(), wxColour(204, 255, 187));
    EXPECT_EQ(form->GetBackgroundColour(), wxColour(255, 221, 187));
    EXPECT_TRUE(form->HasFlag(wxVSCROLL));
    EXPECT_TRUE(form->HasFlag(wxALWAYS_SHOW_SB));
    EXPECT_EQ(form->GetName(), "panel");

    // The control row above the form, in tab order.
    const std::vector<wxWindow*> row(win->GetChildren().begin(), win->GetChildren().end());
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[0], win->pathText);
    EXPECT_EQ(row[0]->GetSize().x, 280);
    EXPECT_EQ(wxDynamicCast(row[1], wxStaticText)->GetLabel(), "Vorsilbe:");
    EXPECT_EQ(row[2]->GetId(), ID_PREFIX);
    EXPECT_GE(row[2]->GetSize().x, 40);
    EXPECT_EQ(row[3]->GetId(), ID_SAVETEXT);
    EXPECT_EQ(row[3]->GetSize().x, 80);
    EXPECT_EQ(row[4]->GetId(), ID_NEWADDRESS);
    EXPECT_EQ(row[4]->GetLabel(), "neu");
    EXPECT_EQ(row[5], form);

    // Every row: its label "   <name> " in column 0, its field in column 1
    // across five columns, as wide as the table says.
    wxGridBagSizer* grid = nullptr;
    for (wxSizerItem* it : form->GetSizer()->GetChildren())
        if (it->IsSizer())
            grid = wxDynamicCast(it->GetSizer(), wxGridBagSizer);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetVGap(), 5);
    EXPECT_EQ(grid->GetHGap(), 2);
    for (int i = 0; !stLiob[i].name.empty(); ++i)
    {
        SCOPED_TRACE(stLiob[i].name.utf8_string());
        wxSizerItem* label = grid->FindItemAtPosition(wxGBPosition(i, 0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetWindow()->GetLabel(), "   " + stLiob[i].name + " ");
        wxWindow* field = text(ID_FIELDBASE + i);
        EXPECT_EQ(grid->GetItemPosition(field), wxGBPosition(i, 1));
        EXPECT_EQ(grid->GetItemSpan(field), wxGBSpan(1, stLiob[i].kind == 2 ? 1 : 5));
        const int col = COL_TYP + i;
        if (col == COL_TELEFON || col == COL_FAX || col == COL_MOBIL)
        {
            // at least as wide as the table says, and a whole international
            // number fits
            EXPECT_GE(field->GetSize().x, stLiob[i].width);
            EXPECT_GE(field->GetSize().x, field->GetTextExtent("+49 171 5551234").x);
        }
        else
        {
            EXPECT_EQ(field->GetSize().x, stLiob[i].width);
        }
    }
    // The first row goes on with the type button, "    Ref.Nr.", the
    // reference number and the mark, in tab order after the type field.
    const int ids[] = {ID_FIELDBASE, ID_TYPBUTTON, wxID_ANY, ID_REFNR, ID_MARK};
    wxWindow* prev = nullptr;
    for (int col = 1; col <= 5; ++col)
    {
        wxSizerItem* it = grid->FindItemAtPosition(wxGBPosition(0, col));
        ASSERT_NE(it, nullptr) << col;
        wxWindow* w = it->GetWindow();
        if (ids[col - 1] != wxID_ANY)
        {
            EXPECT_EQ(w->GetId(), ids[col - 1]) << col;
        }
        if (prev)
        {
            EXPECT_EQ(prev->GetNextSibling(), w) << col;
        }
        prev = w;
    }
    EXPECT_EQ(grid->FindItemAtPosition(wxGBPosition(0, 3))->GetWindow()->GetLabel(),
              "    Ref.Nr.");
    EXPECT_EQ(text(ID_MARK)->GetSize().x, 30);
}

TEST_F(EditorTest, ReferenceNumberText)
{
    struct Case
    {
        wxString prefix;
        long number;
        wxString expected;
    };
    const Case cases[] = {
        {"ARN", 1, "ARN0000000001"},
        {"K", 42, "K000000000042"},
        {"ABCDEF", 12345678, "ABCDEF12345678"},        // 14 characters, nothing cut
        {"ABCDEFGHIJKLM", 7, "ABCDEFGHIJKLM7"},          // no room left: no padding
        {"ABCDEFGHIJKLMNO", 123, "ABCDEFGHIJKLMNO123"},
        {"A%dB", 5, "A%dB000000005"},                    // shown literally
        {"%s%n", 0, "%s%n000000000"},
    };
    for (const Case& c : cases)
    {
        aqF->file->setPrefix(c.prefix);
        form->setRefNr(c.number);
        EXPECT_EQ(value(ID_REFNR), c.expected) << c.prefix << " " << c.number;
    }

    // The window shows the current next number.
    aqF->file->setPrefix("ARN");
    aqF->file->setNextNumber(345);
    win->setRefNr();
    EXPECT_EQ(value(ID_REFNR), "ARN0000000345");
}

TEST_F(EditorTest, ShowsAListRow)
{
    text(ID_FIELDBASE + 1)->ChangeValue("vorher");
    form->setAdrStr(nullptr);
    win->setAdrStr(nullptr);
    EXPECT_EQ(value(ID_FIELDBASE + 1), "vorher");
    EXPECT_EQ(value(ID_REFNR), "ARN");

    // Every tab ends a field: a value that opens a quote never joins the
    // values after it, quotes stay part of the text; two tabs in a row clear
    // the field between them; the fields after a short line keep their texts.
    text(ID_FIELDBASE + 3)->ChangeValue("alt");
    text(ID_FIELDBASE + 10)->ChangeValue("Land bleibt");
    aqExData row;
    row.refNr = "ARN0000000012";
    row.mark = "X";
    row.line = joinLine({"Lieferant", "\"Meyer", "Einkauf", "", L"Frau", "Hans \"Bert\""});
    win->setAdrStr(&row);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000012");
    EXPECT_EQ(value(ID_MARK), "X");
    EXPECT_EQ(value(ID_FIELDBASE + 0), "Lieferant");
    EXPECT_EQ(value(ID_FIELDBASE + 1), "\"Meyer");
    EXPECT_EQ(value(ID_FIELDBASE + 2), "Einkauf");
    EXPECT_EQ(value(ID_FIELDBASE + 3), "");
    EXPECT_EQ(value(ID_FIELDBASE + 4), "Frau");
    EXPECT_EQ(value(ID_FIELDBASE + 5), "Hans \"Bert\"");
    EXPECT_EQ(value(ID_FIELDBASE + 10), "Land bleibt");

    // A full row: the last piece is followed by its tab, so an empty
    // "sonst" clears the field.
    text(ID_FIELDBASE + 17)->ChangeValue("alter Text");
    std::vector<wxString> pieces;
    for (int i = 0; i < 17; ++i)
        pieces.push_back(wxString::Format("f%d", i));
    pieces.push_back("");
    row.line = joinLine(pieces);
    form->setAdrStr(&row);
    EXPECT_EQ(value(ID_FIELDBASE + 16), "f16");
    EXPECT_EQ(value(ID_FIELDBASE + 17), "");
    pieces.back() = L"Notiz ä";
    row.line = joinLine(pieces);
    form->setAdrStr(&row);
    EXPECT_EQ(value(ID_FIELDBASE + 17), L"Notiz ä");
}

TEST_F(EditorTest, CollectsTheUntouchedForm)
{
    wxString junk = "junk";
    wbr.push("x", junk, -1);
    EXPECT_EQ(win->getAdress(), 18);
    ASSERT_EQ(wbr.count(), 20u);
    EXPECT_EQ(wbr.at(0).name, "Ref.Nr.");
    EXPECT_EQ(wbr.at(0).value, "ARN");
    EXPECT_EQ(wbr.at(1).name, "Markierung");
    EXPECT_EQ(wbr.at(1).value, "M");
    EXPECT_EQ(wbr.at(2).name, "Typ");
    EXPECT_EQ(wbr.at(2).value, "Kunde");
    EXPECT_EQ(wbr.at(8).name, L"Straße");
    for (size_t k = 3; k < 20; ++k)
    {
        EXPECT_EQ(wbr.at(k).name, stLiob[k - 2].name);
        EXPECT_EQ(wbr.at(k).value, "") << k;
    }
}

TEST_F(EditorTest, MultiLineNoteKeepsItsLineBreaks)
{
    const wxString note = "Zeile 1\nZeile 2\n\n  Zeile 4\n";
    text(ID_FIELDBASE + 17)->SetValue(note);
    form->getAdress();
    EXPECT_EQ(wbr.at(19).name, "sonst");
    EXPECT_EQ(wbr.at(19).value, note);
}

TEST_F(EditorTest, CopiesPostalBlockAndFullText)
{
    text(ID_FIELDBASE + 3)->SetValue("Herr");
    text(ID_FIELDBASE + 4)->SetValue("Max");
    text(ID_FIELDBASE + 5)->SetValue(L"Müller");
    text(ID_FIELDBASE + 6)->SetValue(L"Hauptstraße");
    text(ID_FIELDBASE + 7)->SetValue("5a");
    text(ID_FIELDBASE + 8)->SetValue("12345");
    text(ID_FIELDBASE + 9)->SetValue(L"Köln");
    text(ID_FIELDBASE + 11)->SetValue("max@example.org");
    text(ID_FIELDBASE + 17)->SetValue("a\nb");

    const wxString postal =
        L"Herr\r\nMax\tMüller\r\nHauptstraße\t5a\r\n12345\tKöln\r\n\r\nmax@example.org\r\n";
    form->copyAdr(true);
    EXPECT_EQ(clipboardText(), postal);

    const wxString full = wxString(L"Ref.Nr.\tARN\r\nMarkierung\tM\r\nTyp\tKunde\r\n") +
                          L"Firma\t\r\nAbteilung\t\r\nAnrede\tHerr\r\nVorname\tMax\r\n" +
                          L"Name\tMüller\r\nStraße\tHauptstraße\r\nNr.\t5a\r\nPLZ\t12345\r\n" +
                          L"Ort\tKöln\r\nLand\t\r\nE-Mail\tmax@example.org\r\nTelefon\t\r\n" +
                          L"Fax\t\r\nMobil\t\r\nSteuer-Id.\t\r\nUmsatzst.-Id.\t\r\nsonst\ta\nb\r\n";
    form->copyAdr(false);
    EXPECT_EQ(clipboardText(), full);

    // Through the menu: "&Anschrift kopieren" is the postal block, and an
    // edit not stored anywhere is copied as the form shows it now.
    text(ID_FIELDBASE + 3)->SetValue("Frau");
    menu(ID_COPYPOSTAL);
    wxString expected = postal;
    expected.replace(0, 4, "Frau");
    EXPECT_EQ(clipboardText(), expected);
    menu(ID_COPY);
    EXPECT_TRUE(clipboardText().StartsWith("Ref.Nr.\tARN\r\n"));
    EXPECT_NE(clipboardText().Find("Anrede\tFrau\r\n"), wxNOT_FOUND);
}

TEST_F(EditorTest, ReadsTheMailField)
{
    wxString mail = "vorher";
    form->getMail(mail);
    EXPECT_EQ(mail, "");
    text(ID_FIELDBASE + 11)->SetValue(" a b@c.de ");
    form->getMail(mail);
    EXPECT_EQ(mail, " a b@c.de ");
}

TEST(MailUrl, EncodesEverythingOutsideTheSafeSet)
{
    struct Case
    {
        wxString address;
        wxString url;
    };
    const Case cases[] = {
        {"max.mustermann@example.org", "mailto:max.mustermann@example.org"},
        {"a b@c.de", "mailto:a%20b@c.de"},
        {" a@b ", "mailto:%20a@b%20"},
        {"a@b.de?subject=x", "mailto:a@b.de%3Fsubject%3Dx"},
        {"a@b.de&cc=evil@x", "mailto:a@b.de%26cc%3Devil@x"},
        {"100%@x", "mailto:100%25@x"},
        {"a\nb@c", "mailto:a%0Ab@c"},
        {"a\r\n@c\t", "mailto:a%0D%0A@c%09"},
        {L"jürgen@straße.de", "mailto:j%C3%BCrgen@stra%C3%9Fe.de"},
        {"x@y; rm -rf ~", "mailto:x@y%3B%20rm%20-rf%20~"},
        {"-oProxyCommand=x", "mailto:-oProxyCommand%3Dx"},
        {"\"a\"#'b'", "mailto:%22a%22%23%27b%27"},
        {"a+tag@x,b@y", "mailto:a%2Btag@x%2Cb@y"},
        {"$(id)`id`|<>", "mailto:%24%28id%29%60id%60%7C%3C%3E"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aqMailUrl(c.address), c.url) << c.address;
}

TEST_F(EditorTest, MailCall)
{
    menu(ID_ECALL);
    EXPECT_TRUE(launched.empty());

    text(ID_FIELDBASE + 11)->SetValue(L"max müller@example.org?x");
    menu(ID_ECALL);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], "mailto:max%20m%C3%BCller@example.org%3Fx");
}

TEST_F(EditorTest, PrefixFieldChangesTheReferenceAtEachKeystroke)
{
    aqF->file->setNextNumber(7);
    wxTextCtrl* prefix = text(ID_PREFIX);
    const struct
    {
        const char* typed;
        const char* shown;
    } steps[] = {
        // a prefix new to the run starts at 1; "ARN" keeps its 7
        {"K", "K000000000001"},
        {"KL", "KL00000000001"},
        {"KLM", "KLM0000000001"},
        {"KL", "KL00000000001"},
        {"ARN", "ARN0000000007"},
        {"KL", "KL00000000001"},
    };
    for (const auto& s : steps)
    {
        prefix->SetValue(s.typed);
        EXPECT_EQ(value(ID_REFNR), s.shown) << s.typed;
        EXPECT_EQ(aqF->file->prefix(), s.typed);
        EXPECT_EQ(aqF->file->prefixLen(), static_cast<wxInt16>(strlen(s.typed)));
    }

    // Deleting the whole prefix keeps the last one in force.
    prefix->SetValue("");
    EXPECT_EQ(aqF->file->prefix(), "KL");
    EXPECT_EQ(aqF->file->prefixLen(), 2);
    EXPECT_EQ(value(ID_REFNR), "KL00000000001");
    aqF->file->setNextNumber(8);
    prefix->SetValue("");
    EXPECT_EQ(value(ID_REFNR), "KL00000000001");

    // Typing through the toolkit's own text entry path.
    prefix->SetInsertionPointEnd();
    prefix->WriteText("KL");
    EXPECT_EQ(value(ID_REFNR), "KL00000000008");
}

TEST_F(EditorTest, ForgettingTheAddressFile)
{
    const wxString path = dir.file("adressen.csv");
    useFile(path, 5);
    text(ID_FIELDBASE + 5)->SetValue("Name bleibt");

    menu(ID_DELBASE);
    EXPECT_EQ(win->pathText->GetValue(), "");
    EXPECT_EQ(aqF->file->nextNumber(), 0);
    EXPECT_EQ(aqF->file->path(), "");
    EXPECT_EQ(storedPath(), "");
    // The form is left alone until it is next refreshed.
    EXPECT_EQ(value(ID_REFNR), "ARN0000000005");
    EXPECT_EQ(value(ID_FIELDBASE + 5), "Name bleibt");

    // "speichern" then shows the number 0 in the usual format.
    panel->advance = true;
    press(ID_SAVETEXT);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000000");
}

// An existing file is offered to the main panel with its text; the number
// the panel answers becomes the next one, and the file is in use.
TEST_F(EditorTest, ChoosingAnExistingAddressFile)
{
    aqF->file->setNextNumber(0);
    win->setRefNr();
    const wxString path = writeFile("vorhanden.csv", "Ref.Nr.;M.;\r\nARN0000000011;;x;\r\n");
    panel->nextNumber = 12;
    FileDialogSeen seen;
    wxTEST_DIALOG(menu(ID_NEWBASE), FileDialogAnswer(&seen, path, wxID_OK));
    wxYield();

    EXPECT_EQ(seen.message, "Adress-Datei");
    EXPECT_EQ(seen.filename, "Rurezada.csv");
    EXPECT_TRUE(seen.style & wxFD_OPEN);
    EXPECT_FALSE(seen.style & wxFD_FILE_MUST_EXIST);
    ASSERT_EQ(seen.pathGiven, path);

    EXPECT_EQ(panel->filesOffered, std::vector<wxString>{path});
    EXPECT_EQ(panel->textsOffered, std::vector<wxString>{"Ref.Nr.;M.;\r\nARN0000000011;;x;\r\n"});
    EXPECT_EQ(win->pathText->GetValue(), path);
    EXPECT_EQ(storedPath(), path);   // written at once, not at exit
    EXPECT_EQ(aqF->file->path(), path);
    EXPECT_EQ(aqF->file->nextNumber(), 12);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000012");
    EXPECT_EQ(readBytes(path), "Ref.Nr.;M.;\r\nARN0000000011;;x;\r\n");
}

// A name that does not exist yet is offered without a text.
TEST_F(EditorTest, ChoosingANewAddressFile)
{
    aqF->file->setNextNumber(0);
    const wxString path = writeFile("neu.csv", "");
    panel->nextNumber = 4;
    FileDialogSeen seen;
    wxTEST_DIALOG(menu(ID_NEWBASE), FileDialogAnswer(&seen, path, wxID_OK, true));
    wxYield();
    ASSERT_EQ(seen.pathGiven, path);
    EXPECT_EQ(panel->textsOffered, std::vector<wxString>{"(none)"});
    EXPECT_EQ(aqF->file->path(), path);
    EXPECT_EQ(storedPath(), path);
    EXPECT_EQ(aqF->file->nextNumber(), 4);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000004");
    EXPECT_FALSE(wxFileExists(path));   // made only by the next save
}

// When the list is not given up (the panel answers 0), or the path cannot
// be the address file, nothing changes.
TEST_F(EditorTest, ChosenFileNotTakenChangesNothing)
{
    const wxString old = dir.file("alt.csv");
    useFile(old, 9);
    const wxString kept = writeFile("behalten.csv", "Ref.Nr.;\r\n");
    const wxString binary = writeFile("bild.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

    panel->nextNumber = 0;
    FileDialogSeen seen;
    wxTEST_DIALOG(menu(ID_NEWBASE), FileDialogAnswer(&seen, kept, wxID_OK));
    wxYield();
    EXPECT_EQ(panel->filesOffered, std::vector<wxString>{kept});
    EXPECT_TRUE(log->errors.empty());

    panel->nextNumber = 20;
    wxTEST_DIALOG(menu(ID_NEWBASE), FileDialogAnswer(&seen, binary, wxID_OK));
    wxYield();
    EXPECT_EQ(panel->filesOffered.size(), 1u);   // not offered at all
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_EQ(log->errors[0], "\"" + binary + "\" ist keine Adress-Datei.");

    EXPECT_EQ(win->pathText->GetValue(), old);
    EXPECT_EQ(storedPath(), old);
    EXPECT_EQ(aqF->file->path(), old);
    EXPECT_EQ(aqF->file->nextNumber(), 9);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000009");
}

TEST_F(EditorTest, CancelledFileChoiceChangesNothing)
{
    const wxString path = dir.file("alt.csv");
    useFile(path, 9);

    wxTEST_DIALOG(win->newText(), wxExpectModal<wxFileDialog>(dir.file("anders.csv"), wxID_CANCEL));
    wxYield();
    EXPECT_TRUE(panel->filesOffered.empty());
    EXPECT_EQ(win->pathText->GetValue(), path);
    EXPECT_EQ(storedPath(), path);
    EXPECT_EQ(aqF->file->path(), path);
    EXPECT_EQ(aqF->file->nextNumber(), 9);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000009");
}

TEST_F(EditorTest, StoringHandsTheCollectedFormToTheMainPanel)
{
    aqF->file->setNextNumber(3);
    win->setRefNr();
    text(ID_FIELDBASE + 5)->SetValue("Neu");
    panel->advance = true;

    press(ID_SAVETEXT);
    ASSERT_EQ(panel->ids, std::vector<int>{ID_SAVETEXT});
    ASSERT_EQ(panel->bufferSeen.size(), 20u);
    EXPECT_EQ(panel->bufferSeen[0].value, "ARN0000000003");
    EXPECT_EQ(panel->bufferSeen[7].name, "Name");
    EXPECT_EQ(panel->bufferSeen[7].value, "Neu");
    EXPECT_EQ(value(ID_REFNR), "ARN0000000004");   // the next free number
    EXPECT_EQ(value(ID_FIELDBASE + 5), "Neu");

    // Nothing stored (an entry overwritten): the number stays, and is shown
    // again all the same.
    panel->advance = false;
    text(ID_REFNR)->SetValue("ARN0000000001");
    press(ID_SAVETEXT);
    EXPECT_EQ(panel->ids.size(), 2u);
    EXPECT_EQ(panel->bufferSeen[0].value, "ARN0000000001");
    EXPECT_EQ(value(ID_REFNR), "ARN0000000004");
}

TEST_F(EditorTest, TypePicker)
{
    auto pressTyp = [this] {
        wxCommandEvent event(wxEVT_BUTTON, ID_TYPBUTTON);
        event.SetEventObject(form->FindWindow(ID_TYPBUTTON));
        form->GetEventHandler()->ProcessEvent(event);
    };

    wxTEST_DIALOG(pressTyp(), wxExpectModal<aqTypDia>("Lieferant"));
    EXPECT_EQ(value(ID_FIELDBASE), "Lieferant");

    // The last entry is a single blank.
    wxTEST_DIALOG(pressTyp(), wxExpectModal<aqTypDia>(7));
    EXPECT_EQ(value(ID_FIELDBASE), " ");

    text(ID_FIELDBASE)->SetValue("eigener Typ");
    wxTEST_DIALOG(pressTyp(), wxExpectModal<aqTypDia>("Dienstleister", wxID_CANCEL));
    EXPECT_EQ(value(ID_FIELDBASE), "eigener Typ");

    // Ok without a choice: the picker always opens on "Kunde".
    wxTEST_DIALOG(pressTyp(), wxExpectModal<aqTypDia>());
    EXPECT_EQ(value(ID_FIELDBASE), "Kunde");
}

// A path typed into the path field, Return included, chooses no file: the
// file in use, the stored path and the numbering stay, "speichern" still
// stores under the next number, and nothing appears under the typed name.
TEST_F(EditorTest, TypedPathChangesNothing)
{
    const wxString inUse = dir.file("adressen.csv");
    useFile(inUse, 7);
    const wxString typed = dir.file("anders.csv");
    wxTextCtrl* field = win->pathText;
    field->SetValue(typed);   // sends the text event that typing sends
    wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_PATHTEXT);
    enter.SetEventObject(field);
    enter.SetString(typed);
    field->GetEventHandler()->ProcessEvent(enter);
    wxYield();

    EXPECT_EQ(aqF->file->path(), inUse);
    EXPECT_EQ(storedPath(), inUse);
    EXPECT_EQ(aqF->file->nextNumber(), 7);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000007");

    panel->advance = true;
    press(ID_SAVETEXT);
    EXPECT_EQ(panel->ids, std::vector<int>{ID_SAVETEXT});
    EXPECT_EQ(aqF->file->path(), inUse);
    EXPECT_EQ(value(ID_REFNR), "ARN0000000008");
    EXPECT_FALSE(wxFileExists(typed));
}

TEST_F(EditorTest, FitsTheWidthTheMainPanelGivesIt)
{
    const int width = std::max(520, win->GetSizer()->GetMinSize().x);
    win->SetSize(width, 540);
    win->Layout();
    frame->Show();
    form->Layout();
    wxYield();
    const int room = form->GetClientSize().x;
    ASSERT_GT(room, 0);
    for (wxWindow* child : form->GetChildren())
        EXPECT_LE(child->GetRect().GetRight(), room) << child->GetId() << " " << child->GetLabel();
    for (wxWindow* child : win->GetChildren())
        EXPECT_LE(child->GetRect().GetRight(), width) << child->GetId() << " " << child->GetLabel();

    // The type button has room for its label, the reference field for a
    // whole number (the toolkit's default width has not).
    wxWindow* typ = form->FindWindow(ID_TYPBUTTON);
    EXPECT_GE(typ->GetSize().x, typ->GetBestSize().x);
    wxTextCtrl* ref = text(ID_REFNR);
    EXPECT_GT(ref->GetSize().x, ref->GetTextExtent("ARN0000000000").x);
}
