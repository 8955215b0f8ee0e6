// The record buffer and its texts: list line, copy text, postal address, XML.
#include <gtest/gtest.h>

#include "app/aqFu.h"
#include "data/aqWBr.h"

namespace
{
// The buffer as the entry form fills it: Ref.Nr., Markierung, the 18 fields.
void fillLikeTheForm(aqWBr& b, const std::vector<std::pair<int, wxString>>& fields)
{
    // Starting from an empty buffer fixes the positions the tests rely on: Ref.Nr. is element 0,
    // Markierung is element 1, and field-table row k is element k + 2. Row 5 (Name) is therefore
    // element 7.
    b.clearall();
    wxString ref("ARN0000000007"), mark("M");
    b.push("Ref.Nr.", ref, -1);
    b.push("Markierung", mark, -1);
    // An empty name ends the table.
    for (int k = 0; !stLiob[k].name.empty(); ++k)
    {
        wxString v;
        // A row that no pair mentions is still pushed, with an empty value, so later fields keep
        // their place. If a row is given twice, the last pair wins.
        for (const auto& f : fields)
            if (f.first == k)
                v = f.second;
        b.push(stLiob[k].name, v, -1);
    }
}

TEST(RecordBuffer, PushAppendsOrReplaces)
{
    aqWBr b;
    wxString a("a"), x("x");
    EXPECT_EQ(1, b.push("n", a, -1));
    b.clearall();
    EXPECT_EQ(1, b.push("n", a, 0));   // index == count appends
    EXPECT_EQ(2, b.push("n", a, -1));
    EXPECT_EQ(3, b.push("n", a, 2));
    // The result is 4 although the buffer still holds 3 elements, so the return value of push is
    // not the element count.
    EXPECT_EQ(4, b.push("first", x, 0));   // replaces, count stays 3
    EXPECT_EQ(3u, b.count());
    EXPECT_EQ("first", b.at(0).name);
    EXPECT_EQ("x", b.at(0).value);
    EXPECT_EQ("a", a);   // the caller's value is not changed
}

TEST(RecordBuffer, ListLineAndExData)
{
    aqWBr b;
    wxString out = "old";
    // An empty buffer must still clear the old text in the caller's string.
    EXPECT_EQ(0, b.getString(out));
    EXPECT_TRUE(out.empty());

    wxString a("a"), e, c("b");
    b.push("1", a, -1);
    b.push("2", e, -1);
    aqExData d;
    d.refNr = "keep";
    d.refNum = 9;
    EXPECT_FALSE(b.fillExData(d));   // fewer than 3 elements
    EXPECT_EQ("keep", d.refNr);

    b.push("3", c, -1);
    EXPECT_EQ(3, b.getString(out));
    // A tab follows each value, even an empty one and the last, so three elements give three tabs.
    EXPECT_EQ("a\t\tb\t", out);
    ASSERT_TRUE(b.fillExData(d));
    EXPECT_EQ("a", d.refNr);
    EXPECT_EQ("", d.mark);
    EXPECT_EQ("a\t\tb\t", d.line);
    EXPECT_EQ(9, d.refNum);   // left untouched
}

TEST(RecordBuffer, TabInsideAValueNeverShiftsLaterFields)
{
    aqWBr b;
    fillLikeTheForm(b, {{1, "Firma\tGmbH"}, {17, "x\ty"}, {5, "Name"}});
    wxString line;
    b.getString(line);
    // One tab for each of the 2 + 18 elements. An unescaped tab in Firma or sonst would raise the
    // count and move Name away from part 7.
    EXPECT_EQ(20u, static_cast<size_t>(line.Freq('\t')));
    // the tabs inside values are escaped and come back whole
    wxArrayString parts = wxSplit(line, '\t', 0);
    EXPECT_EQ("Firma\tGmbH", aqTabValue(parts[3], 0, static_cast<int>(parts[3].length())));
    EXPECT_EQ("Name", parts[7]);
    EXPECT_EQ("x\ty", aqTabValue(parts[19], 0, static_cast<int>(parts[19].length())));
}

TEST(RecordBuffer, CopyTextHasOneLinePerElement)
{
    aqWBr b;
    wxString out = "old";
    EXPECT_EQ(0, b.getCopyStr(out));
    EXPECT_TRUE(out.empty());

    fillLikeTheForm(b, {{5, L"Müller"}, {17, "Zeile 1\nZeile 2"}});
    EXPECT_EQ(20, b.getCopyStr(out));
    EXPECT_TRUE(out.StartsWith("Ref.Nr.\tARN0000000007\r\nMarkierung\tM\r\nTyp\t\r\n"));
    EXPECT_NE(wxString::npos, out.find(L"Name\tMüller\r\n"));
    // The line break inside the value stays a bare \n; only the end of the element gets \r\n.
    EXPECT_TRUE(out.EndsWith("sonst\tZeile 1\nZeile 2\r\n"));
}

TEST(RecordBuffer, PostalAddressFollowsTheLayoutTable)
{
    aqWBr b;
    wxString out = "old";
    b.getAnStr(out, stAnS);
    EXPECT_TRUE(out.empty());

    fillLikeTheForm(b, {{3, "Herr"}, {4, "Hans"}, {5, L"Müller"}, {6, L"Hauptstraße"},
                        {8, "12345"}, {9, "Berlin"}, {11, "h@example.org"}, {1, "Firma"}});
    b.getAnStr(out, stAnS);
    // Empty fields keep their tab and their line, as after Hauptstraße and before the e-mail
    // address. Firma is filled but does not appear with this layout.
    EXPECT_EQ(wxString(L"Herr\r\nHans\tMüller\r\nHauptstraße\t\r\n12345\tBerlin\r\n\r\nh@example.org\r\n"),
              out);

    short oneLine[] = {110, -1};   // Firma, tab, Land (empty)
    b.getAnStr(out, oneLine);
    EXPECT_EQ("Firma\t\r\n", out);
}

TEST(RecordBuffer, XmlEscapesByTheTable)
{
    aqWBr b;
    wxString out;
    b.expXML(out);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Adresse>\n</Adresse>\n", out);

    fillLikeTheForm(b, {{1, "A & B <x>"}, {5, "O'Neil \"Jr\""}, {6, L"Straße"},
                        {9, L"Genève"}, {17, L"a\\b ÄÖÜäöü"}});
    b.expXML(out);
    EXPECT_TRUE(out.StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Adresse>\n"
                               "<Ref.Nr.>ARN0000000007</Ref.Nr.>\n<Markierung>M</Markierung>\n"
                               "<Typ></Typ>\n<Firma>A &amp; B &lt;x&gt;</Firma>\n"));
    EXPECT_NE(wxString::npos, out.find("<Name>O&apos;Neil &quot;Jr&quot;</Name>\n"));
    // Only the value is escaped; the tag keeps its ß as written in the field table.
    EXPECT_NE(wxString::npos, out.find(L"<Straße>Stra&#223;e</Straße>\n"));
    // Not every non-ASCII letter becomes a number: è passes through unchanged, while ß and the
    // umlauts are replaced.
    EXPECT_NE(wxString::npos, out.find(L"<Ort>Genève</Ort>\n"));
    EXPECT_NE(wxString::npos,
              out.find(L"<sonst>a\\b &#196;&#214;&#220;&#228;&#246;&#252;</sonst>\n"));
    EXPECT_TRUE(out.EndsWith("</Adresse>\n"));
    // Lines end in \n alone here, unlike the copy text and the postal address.
    EXPECT_EQ(wxString::npos, out.find('\r'));
}
} // namespace
