// vCard exchange: reading the cards other programs write (tests/data/vcard),
// the exact round trip of this program's own export, the form of the
// written file, its reading by an independent reader (python3-vobject), and
// the rule for addresses already present; a kept card patched with the
// fields changed here, and the merge of two versions by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <wx/dir.h>

#include "data/aqVCard.h"
#include "data/aqVCardKeep.h"
#include "tests/support/rzTest.h"
#include "tests/sync/rzPhoneCards.h"

namespace
{
using Fields = std::vector<std::pair<int, wxString>>;

// Comparisons go through UTF-8 bytes, so a failure prints the bytes that differ. The string is
// built from data and length together, so a zero character inside the text does not cut it short.
std::string utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

// Builds an address from the few columns a case names. Columns not named stay as a new aqAddress
// has them, and when a column is named twice the later value wins. Together with expectAddress
// this makes each short list a statement about the whole address.
aqAddress make(const Fields& fields)
{
    aqAddress a;
    for (const auto& f : fields)
        a[f.first] = f.second;
    return a;
}

// Compares all columns, not just those a case lists, so a value that the reader puts into a wrong
// field fails as well. EXPECT is used instead of ASSERT so that one run names each differing
// column.
void expectAddress(const aqAddress& want, const aqAddress& got)
{
    for (int c = 0; c < COL_COUNT; ++c)
        EXPECT_EQ(utf8(want[c]), utf8(got[c])) << "column " << c;
}

aqVCardResult readText(const std::string& text)
{
    return aqVCardRead(text.data(), text.size());
}

// ---------------------------------------------------------------------------
// Reading what other programs write

struct FileCase
{
    // Name below the vcard directory of the test data; it also serves as the trace text of a
    // failure.
    const char* file;
    // Number of cards counted in the file, which may be larger than the number of addresses:
    // malformed.vcf expects 5 cards but 2 addresses.
    int cards;
    // Expected numbers of the faulty lines, compared as a whole list, so order and repeats count.
    // For malformed.vcf these are 5, 10 and 18.
    std::vector<int> badLines;
    // Expected addresses in file order; the test pairs them by index with what was read.
    std::vector<Fields> addresses;
};

// The table is built at the first call and lives until the program ends, so the reference returned
// stays valid.
const std::vector<FileCase>& fileCases()
{
    // The text of COL_SONST is compared exactly, including the order of its lines. In the first
    // card the note's own two lines come first, followed by one labelled line for each value that
    // found no field: the private telephone, the region and the private e-mail address. A new rule
    // for leftover values therefore changes the expected text here.
    static const std::vector<FileCase> cases = {
        {"v21_quoted_printable.vcf",
         3,
         {},
         {{{COL_ANREDE, "Herr"},
           {COL_VORNAME, L"Jürgen"},
           {COL_NAME, L"Müller"},
           {COL_FIRMA, L"Grün & Co."},
           {COL_ABTEILUNG, "Einkauf"},
           {COL_TELEFON, "089 123"},
           {COL_FAX, "089 124"},
           {COL_MOBIL, "0170 1"},
           {COL_STRASSE, L"Hauptstraße"},
           {COL_NR, "12a"},
           {COL_ORT, L"München"},
           {COL_PLZ, "80331"},
           {COL_LAND, "Deutschland"},
           {COL_EMAIL, "juergen@example.de"},
           {COL_SONST, L"Erste Zeile\nZweite Zeile mit einem langen Text, der weich umbrochen ist: Grüße\n"
                       L"Telefon privat: 089 999\nRegion: Bayern\nE-Mail privat: j@privat.de"}},
          {{COL_NAME, "Preis"},
           {COL_VORNAME, L"€uro"},
           {COL_TELEFON, "0800"},
           {COL_SONST, L"Kosten: 5 € – „Angebot“"}},
          {{COL_NAME, L"Öztürk"}, {COL_VORNAME, L"Ayşe"}, {COL_TELEFON, "+90 1"}}}},
        {"v30_folded.vcf",
         2,
         {},
         {{{COL_NAME, L"Nguyễn B.Sc."},
           {COL_VORNAME, L"Thị Minh Anh"},
           {COL_ANREDE, "Frau"},
           {COL_FIRMA, "ACME, Inc."},
           {COL_ABTEILUNG, "Forschung, Labor 3"},
           {COL_STRASSE, L"Postfach 10, c/o Empfang, Industriestraße"},
           {COL_NR, "12-14"},
           {COL_ORT, "Berlin"},
           {COL_PLZ, "10115"},
           {COL_LAND, "Deutschland"},
           {COL_EMAIL, "anh@example.com"},
           {COL_TELEFON, "030 2"},
           {COL_FAX, "030 3"},
           {COL_SONST, L"Zeile 1\nZeile 2, mit Komma; und Semikolon \\ Backslash\nTitel: Ingenieurin\n"
                       L"Adresse privat: Gartenweg 1, 50667 Köln\nTelefon: 030 1\n"
                       L"Webseite: https://example.com/ab\nGeburtstag: 1985-04-23\nKategorien: Kunden,VIP"}},
          {{COL_NAME, "Nur Anzeigename"}, {COL_EMAIL, "x@y.example"}}}},
        {"v40.vcf",
         1,
         {},
         {{{COL_NAME, "Mustermann"},
           {COL_VORNAME, "Erika"},
           {COL_ANREDE, "Dr."},
           {COL_TELEFON, "+49-221-9999123"},
           {COL_MOBIL, "+49-170-1"},
           {COL_EMAIL, "erika@work.example"},
           {COL_STRASSE, L"Heidestraße"},
           {COL_NR, "17"},
           {COL_ORT, L"Köln"},
           {COL_PLZ, "51147"},
           {COL_LAND, "Deutschland"},
           {COL_SONST, L"Geschlecht: F\nTelefon privat: +49-221-1\nE-Mail privat: erika@home.example\n"
                       L"Chat: xmpp:erika@example.org\nJahrestag: 20090808T1430-0500"}}}},
        {"groups.vcf",
         1,
         {},
         {{{COL_NAME, "Appleseed"},
           {COL_VORNAME, "Johnny"},
           {COL_FIRMA, "Apple Inc."},
           {COL_EMAIL, "johnny@apple.example"},
           {COL_MOBIL, "+1 408 555 0101"},
           {COL_TELEFON, "+1 408 555 0102"},
           {COL_STRASSE, "1 Infinite Loop"},
           {COL_ORT, "Cupertino"},
           {COL_PLZ, "95014"},
           {COL_LAND, "USA"},
           {COL_SONST, L"Büro: j2@apple.example\nWebseite: http://www.apple.example\nRegion: CA"}}}},
        {"photo.vcf",
         2,
         {},
         {{{COL_NAME, "Foto"}, {COL_VORNAME, "Fritz"}, {COL_TELEFON, "0711 1"}},
          {{COL_NAME, "Bild"}, {COL_VORNAME, "Berta"}, {COL_SONST, "nach dem Bild"}}}},
        {"malformed.vcf",
         5,
         {5, 10, 18},
         {{{COL_NAME, "Gut"}, {COL_VORNAME, "Erste"}}, {{COL_NAME, "Gut"}, {COL_VORNAME, "Zweite"}}}},
        {"no_card.vcf", 0, {}, {}},
    };
    return cases;
}

TEST(VCardRead, EveryReadingRuleOfTheSampleFiles)
{
    for (const FileCase& c : fileCases())
    {
        SCOPED_TRACE(c.file);
        // A new result for each file, so counts and bad lines of one file cannot leak into the
        // next.
        aqVCardResult r;
        ASSERT_TRUE(aqVCardReadFile(rzTestData(wxString("vcard/") + c.file), r));
        EXPECT_EQ(c.cards, r.cards);
        EXPECT_EQ(c.badLines, r.badLines);
        // This has to be an ASSERT: the loop below indexes r.addresses by the expected count and
        // would run past its end if fewer were read.
        ASSERT_EQ(c.addresses.size(), r.addresses.size());
        for (size_t i = 0; i < c.addresses.size(); ++i)
        {
            SCOPED_TRACE("card " + std::to_string(i + 1));
            expectAddress(make(c.addresses[i]), r.addresses[i]);
        }
    }
}

// One card with two non-ASCII names is turned into nine byte forms, and each of them must give the
// same single address. The expected value is thus stated once, and a new encoding or line end
// needs just one more row.
TEST(VCardRead, FileEncodingsAndLineEnds)
{
    const wxString card = L"BEGIN:VCARD\nVERSION:3.0\nN:Weiß;Zoë;;;\nEMAIL:z@w.example\nEND:VCARD\n";
    const std::string u8 = utf8(card);
    // Writes the byte order mark and then two bytes for each character. Surrogate pairs are not
    // produced, so the sample card must keep to characters below U+10000. For example ß, U+00DF,
    // becomes DF 00 in little endian and 00 DF in big endian.
    auto utf16 = [&](bool le) {
        std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
        for (wxString::const_iterator it = card.begin(); it != card.end(); ++it)
        {
            const unsigned v = static_cast<unsigned>((*it).GetValue());
            const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
            // The braces make a string of exactly two bytes. For ASCII characters the high byte is
            // zero, and appending it as a C string would lose it.
            out += le ? std::string{lo, hi} : std::string{hi, lo};
        }
        return out;
    };
    std::string crlf, cr, crcrlf, blank;
    // Working byte by byte on UTF-8 is enough here, since the bytes of a multi-byte character are
    // all 0x80 or above and none can be mistaken for a line feed.
    for (char ch : u8)
    {
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        cr += ch == '\n' ? '\r' : ch;
        crcrlf += ch == '\n' ? std::string("\r\r\n") : std::string(1, ch);
        blank += ch == '\n' ? std::string("\r\n\r\n") : std::string(1, ch);
    }
    // The last but two row cuts off the final line feed, so END:VCARD has to be recognised at the
    // very end of the data as well.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"LF", u8},        {"CR LF", crlf},           {"CR", cr},
        {"BOM", "\xEF\xBB\xBF" + crlf}, {"UTF-16LE", utf16(true)}, {"UTF-16BE", utf16(false)},
        {"no final line end", u8.substr(0, u8.size() - 1)},
        {"CR CR LF", crcrlf},      {"blank lines between properties", blank},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.first);
        const aqVCardResult r = readText(f.second);
        EXPECT_EQ(1, r.cards);
        ASSERT_EQ(1u, r.addresses.size());
        expectAddress(make({{COL_NAME, L"Weiß"}, {COL_VORNAME, L"Zoë"}, {COL_EMAIL, "z@w.example"}}),
                      r.addresses[0]);
    }
}

TEST(VCardRead, EmptyAndCardlessInput)
{
    // Input without a card is no error. The last text has an END without a BEGIN and a property
    // outside any card; neither may count as a card or be listed as a bad line.
    for (const std::string& text : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\r\n\r\n"),
                                    std::string("END:VCARD\r\nN:x;;;;\r\n")})
    {
        const aqVCardResult r = readText(text);
        EXPECT_EQ(0, r.cards);
        EXPECT_TRUE(r.addresses.empty());
        EXPECT_TRUE(r.badLines.empty());
    }
}

// A photo of any length is passed over, folded (3.0) or as unindented
// base64 lines ended by a blank line (2.1); the fields after it are read.
TEST(VCardRead, LongBinaryBlocksAreSkipped)
{
    // The value starts empty after the colon, so the whole photo lies in continuation lines. With
    // 20000 lines of 71 characters each photo is well over a megabyte long.
    std::string folded = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lang;;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    std::string unindented = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Alt;;;;\r\nPHOTO;BASE64;JPEG:\r\n";
    for (int i = 0; i < 20000; ++i)
    {
        // The leading blank marks a continuation of the folded form. The line for the other card
        // has none, so by its form alone it looks like a line of its own; that badLines stays
        // empty below shows that it was not judged as a property.
        folded += " QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0123456789+/abcdefghijklmnopqrstuvwx\r\n";
        unindented += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0123456789+/abcdefghijklmnopqrstuvwx\r\n";
    }
    folded += "TEL:1\r\nEND:VCARD\r\n";
    // The first line end here makes the blank line that closes the unindented block. TEL:2 follows
    // it to show that reading resumes with the next property.
    unindented += "\r\nTEL:2\r\nEND:VCARD\r\n";
    // Both cards are read as one text, so the second is found correctly only if the first photo
    // ended where it should.
    const aqVCardResult r = readText(folded + unindented);
    EXPECT_EQ(2, r.cards);
    EXPECT_TRUE(r.badLines.empty());
    ASSERT_EQ(2u, r.addresses.size());
    expectAddress(make({{COL_NAME, "Lang"}, {COL_TELEFON, "1"}}), r.addresses[0]);
    expectAddress(make({{COL_NAME, "Alt"}, {COL_TELEFON, "2"}}), r.addresses[1]);
}

// A house number at the end of a foreign card's street goes into Nr.
TEST(VCardRead, HouseNumberSplitOfForeignStreets)
{
    // Each row holds the street as sent, the expected street and the expected number. The number
    // must stand at the end after a blank and leave some street before it: "Straße des 17. Juni 31
    // " gives 31 and not 17, while "12" alone stays the street. A form such as "12x4" or "12-" is
    // not split. The doubled backslash before n puts the vCard escape for a line break into the
    // card.
    const std::vector<std::tuple<const wchar_t*, const wchar_t*, const wchar_t*>> cases = {
        {L"Hauptstraße 12", L"Hauptstraße", L"12"},
        {L"Hauptstraße 12a", L"Hauptstraße", L"12a"},
        {L"Am Markt 12-14", L"Am Markt", L"12-14"},
        {L"Lange Reihe 3/1", L"Lange Reihe", L"3/1"},
        {L"Weg 3 b", L"Weg", L"3 b"},
        {L"Straße des 17. Juni 31 ", L"Straße des 17. Juni", L"31"},
        {L"1 Infinite Loop", L"1 Infinite Loop", L""},
        {L"Hauptstraße", L"Hauptstraße", L""},
        {L"12", L"12", L""},
        {L"Weg 12x4", L"Weg 12x4", L""},
        {L"Weg 12-", L"Weg 12-", L""},
        // Only a street of one line gives its house number away.
        {L"Hauptstraße 5\\nHinterhaus\\nEtage 3", L"Hauptstraße 5\nHinterhaus\nEtage 3", L""},
        {L"Hinterhaus\\nHauptstraße 5", L"Hinterhaus\nHauptstraße 5", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(utf8(std::get<0>(c)));
        // The street is the third component of ADR, after the post office box and the extended
        // address, hence the two semicolons before it. The card has neither N nor FN and must
        // still give an address.
        const aqVCardResult r =
            readText(utf8(wxString(L"BEGIN:VCARD\nVERSION:3.0\nADR;TYPE=WORK:;;") + std::get<0>(c) +
                          L";Ort;;;\nEND:VCARD\n"));
        ASSERT_EQ(1u, r.addresses.size());
        EXPECT_EQ(utf8(std::get<1>(c)), utf8(r.addresses[0][COL_STRASSE]));
        EXPECT_EQ(utf8(std::get<2>(c)), utf8(r.addresses[0][COL_NR]));
    }
}

// Phones write spaces around the components of a name and an address; a
// value marked UTF-8 with a few broken bytes keeps every valid character.
TEST(VCardRead, ComponentSpacesAndBrokenUtf8)
{
    // In the first case blanks go from both ends of each component before the house number is
    // split off, and the component of blanks alone leaves nothing behind. In the others each
    // broken byte becomes one U+FFFD: E9 before "gen" opens a sequence that does not continue, yet
    // the g is kept, and a lone C3 before a semicolon must not swallow the separator. The stray 80
    // after the four valid bytes of U+1F600 leaves that character whole.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"N: Weiß ; Zoë ;  ; Frau ;\r\nADR;TYPE=WORK:; ; Hauptstraße 12 ; Köln ; NRW ; 50667 ; Deutschland \r\n",
         {{COL_NAME, L"Weiß"}, {COL_VORNAME, L"Zoë"}, {COL_ANREDE, L"Frau"}, {COL_STRASSE, L"Hauptstraße"},
          {COL_NR, L"12"}, {COL_ORT, L"Köln"}, {COL_PLZ, L"50667"}, {COL_LAND, L"Deutschland"},
          {COL_SONST, L"Region: NRW"}}},
        {"N;CHARSET=UTF-8:M\xC3\xBCller\xFF;J\xC3\xBCr\xE9gen;;;\r\n",
         {{COL_NAME, L"Müller\uFFFD"}, {COL_VORNAME, L"Jür\uFFFDgen"}}},
        {"N;CHARSET=UTF-8:\xC3\xBC\xC3;\xF0\x9F\x98\x80\x80;;;\r\n",
         {{COL_NAME, L"ü\uFFFD"}, {COL_VORNAME, L"\U0001F600\uFFFD"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const aqVCardResult r = readText("BEGIN:VCARD\r\nVERSION:3.0\r\n" + c.first + "END:VCARD\r\n");
        ASSERT_EQ(1u, r.addresses.size());
        expectAddress(make(c.second), r.addresses[0]);
    }
}

// The choice among several values of one kind, and what the others become.
TEST(VCardRead, WhichValueFillsTheField)
{
    // Each case is the inside of a 3.0 card and the complete address expected from it. In the
    // first, the WORK address is split into B and 2, while the other goes unsplit into one line as
    // "A 1, 1 X", street before postcode and town. With numbered preferences the lower number
    // wins, so PREF=1 beats an earlier PREF=2. For text without a charset the whole value decides:
    // C3 A4 alone is valid UTF-8 and gives ä, but C3 A4 E4 is not, so all three bytes are read as
    // Windows-1252.
    const std::vector<std::pair<std::string, Fields>> cases = {
        // the address with TYPE=WORK wins over an earlier preferred one
        {"ADR;TYPE=HOME,PREF:;;A 1;X;;1;\r\nADR;TYPE=WORK:;;B 2;Y;;2;\r\n",
         {{COL_STRASSE, "B"}, {COL_NR, "2"}, {COL_ORT, "Y"}, {COL_PLZ, "2"},
          {COL_SONST, "Adresse privat: A 1, 1 X"}}},
        // without WORK the preferred one, else the first
        {"ADR:;;A;X;;;\r\nADR;TYPE=PREF:;;B;Y;;;\r\n",
         {{COL_STRASSE, "B"}, {COL_ORT, "Y"}, {COL_SONST, "Adresse: A, X"}}},
        {"EMAIL:a@x\r\nEMAIL:b@x\r\n", {{COL_EMAIL, "a@x"}, {COL_SONST, "E-Mail: b@x"}}},
        {"EMAIL;PREF=2:a@x\r\nEMAIL;PREF=1:b@x\r\n", {{COL_EMAIL, "b@x"}, {COL_SONST, "E-Mail: a@x"}}},
        // telephone: WORK first, then VOICE, then anything but a pager
        {"TEL;TYPE=PAGER:1\r\nTEL;TYPE=HOME:2\r\nTEL;TYPE=WORK:3\r\n",
         {{COL_TELEFON, "3"}, {COL_SONST, "Pager: 1\nTelefon privat: 2"}}},
        {"TEL;TYPE=PAGER:1\r\nTEL;TYPE=ISDN:2\r\n", {{COL_TELEFON, "2"}, {COL_SONST, "Pager: 1"}}},
        {"TEL;TYPE=CELL:1\r\nTEL;TYPE=CELL,PREF:2\r\nTEL;TYPE=FAX,HOME:3\r\n",
         {{COL_MOBIL, "2"}, {COL_FAX, "3"}, {COL_SONST, "Mobil: 1"}}},
        // a second note and organisation are kept too
        {"NOTE:eins\r\nNOTE:zwei\r\nORG:A;B\r\nORG:C;D\r\n",
         {{COL_SONST, "eins\nNotiz: zwei\nFirma: C, D"}, {COL_FIRMA, "A"}, {COL_ABTEILUNG, "B"}}},
        // line breaks in an appended value stay on its one line
        {"TITLE:a\\nb\r\n", {{COL_SONST, "Titel: a b"}}},
        // FN gives the name only when N gives none, and not when it is the company
        {"FN:Voller Name\r\nN:;;;;\r\n", {{COL_NAME, "Voller Name"}}},
        {"FN:Voller Name\r\nN:;Vor;;;\r\n", {{COL_VORNAME, "Vor"}}},
        {"FN:Firma X\r\nORG:Firma X\r\n", {{COL_FIRMA, "Firma X"}}},
        // left out: what only describes the card, and foreign X- properties
        {"UID:1\r\nREV:2\r\nSOURCE:x\r\nLABEL:y\r\nNAME:z\r\nPROFILE:VCARD\r\nX-FOO:bar\r\n"
         "X-RUREZADA-UNBEKANNT:q\r\n",
         {}},
        // an unknown property with a text value keeps its name as label
        {"MAILER:PigeonMail\r\nX-ABC:1\r\nFOO-BAR;TYPE=HOME:baz\r\n",
         {{COL_SONST, L"E-Mail-Programm: PigeonMail\nFOO-BAR privat: baz"}}},
        // escapes: \, \; \\ \n \N, an unknown one stays as it is
        {"NOTE:a\\,b\\;c\\\\d\\ne\\Nf\\qg\r\n", {{COL_SONST, "a,b;c\\d\ne\nf\\qg"}}},
        // a quoted-printable value without a charset: UTF-8 when it is, else Windows-1252
        {"NOTE;ENCODING=QUOTED-PRINTABLE:=C3=A4=\r\n=E4\r\n", {{COL_SONST, L"Ã¤ä"}}},
        {"NOTE;QUOTED-PRINTABLE:=C3=A4\r\n", {{COL_SONST, L"ä"}}},
        {"NOTE;CHARSET=ISO-8859-1:\xE4\x80\r\n", {{COL_SONST, L"ä\u0080"}}},
        {"NOTE:\xE4\x80\r\n", {{COL_SONST, L"ä€"}}},
        // the program's own X- properties
        {"X-RUREZADA-TYP:Lieferant\r\nx-rurezada-steuer-id:1\r\nX-RUREZADA-UST-ID:DE2\r\n"
         "X-RUREZADA-REF:ARN0000000009\r\nX-RUREZADA-MARK:M\r\n",
         {{COL_TYP, "Lieferant"}, {COL_STEUER_ID, "1"}, {COL_UST_ID, "DE2"}, {COL_REF, "ARN0000000009"},
          {COL_MARK, "M"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        // The frame says version 3.0 even for cases written in the style of 2.1 or 4.0, so the
        // reader has to accept bare type words and quoted lists whatever the version line says.
        const aqVCardResult r = readText("BEGIN:VCARD\r\nVERSION:3.0\r\n" + c.first + "END:VCARD\r\n");
        ASSERT_EQ(1u, r.addresses.size());
        expectAddress(make(c.second), r.addresses[0]);
    }
}

// A phone's numbers: a fax fills "Fax", a mobile "Mobil", one other number
// "Telefon" (the work number first, as the program's own cards write it,
// then the preferred one); every other number goes to "sonst" under the
// German name of its kind.
TEST(VCardRead, EachKindOfNumberFillsItsField)
{
    // In the long case the private number comes first in the card, but the WORK number fills the
    // field. The work fax likewise takes "Fax" and the private one becomes a line. The lines of
    // "sonst" follow the order of the card, not an order of kinds. A number marked both cell and
    // text counts as a mobile and gives no SMS line.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"TEL;TYPE=FAX:0228 9\r\n", {{COL_FAX, "0228 9"}}},
        {"TEL;TYPE=HOME,VOICE:0228 1\r\nTEL;TYPE=WORK,FAX:0228 9\r\nTEL;TYPE=CELL:0170 5\r\n"
         "TEL;TYPE=WORK:0228 2\r\nTEL;TYPE=TEXT:0170 6\r\nTEL;TYPE=CAR:0171 7\r\nTEL;TYPE=FAX,HOME:0228 8\r\n"
         "TEL;TYPE=ISDN:0228 3\r\nTEL;TYPE=VIDEO:0228 4\r\nTEL;TYPE=TEXTPHONE:0228 5\r\n",
         {{COL_TELEFON, "0228 2"},
          {COL_FAX, "0228 9"},
          {COL_MOBIL, "0170 5"},
          {COL_SONST, L"Telefon privat: 0228 1\nSMS: 0170 6\nAutotelefon: 0171 7\n"
                      L"Fax privat: 0228 8\nISDN: 0228 3\nVideotelefon: 0228 4\nSchreibtelefon: 0228 5"}}},
        // the words of 2.1 and the lists of 4.0
        {"TEL;WORK;FAX:1\r\nTEL;VOICE:2\r\nTEL;TYPE=\"cell,text\":3\r\n",
         {{COL_FAX, "1"}, {COL_TELEFON, "2"}, {COL_MOBIL, "3"}}},
        // the preferred one, not the first
        {"TEL;TYPE=VOICE:1\r\nTEL;TYPE=VOICE,PREF:2\r\n", {{COL_TELEFON, "2"}, {COL_SONST, L"Telefon: 1"}}},
        // a pager only when there is no other number
        {"TEL;TYPE=PAGER:1\r\n", {{COL_TELEFON, "1"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const aqVCardResult r = readText("BEGIN:VCARD\r\nVERSION:3.0\r\n" + c.first + "END:VCARD\r\n");
        ASSERT_EQ(1u, r.addresses.size());
        expectAddress(make(c.second), r.addresses[0]);
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST(VCardWrite, TheCardOfOneAddress)
{
    // The house number has to appear twice in the written card: at the end of the street, where
    // other programs look for it, and in X-RUREZADA-NR, which gives the exact field back. "Herr"
    // is written as the prefix of N but left out of FN.
    const aqAddress full = make({{COL_REF, "ARN0000000001"},
                                 {COL_MARK, "M"},
                                 {COL_TYP, "Kunde"},
                                 {COL_FIRMA, "Muster GmbH"},
                                 {COL_ABTEILUNG, "Einkauf"},
                                 {COL_ANREDE, "Herr"},
                                 {COL_VORNAME, "Hans"},
                                 {COL_NAME, L"Müller"},
                                 {COL_STRASSE, L"Hauptstraße"},
                                 {COL_NR, "12a"},
                                 {COL_PLZ, "80331"},
                                 {COL_ORT, L"München"},
                                 {COL_LAND, "Deutschland"},
                                 {COL_EMAIL, "hans@muster.example"},
                                 {COL_TELEFON, "089 1"},
                                 {COL_FAX, "089 2"},
                                 {COL_MOBIL, "0170 3"},
                                 {COL_STEUER_ID, "123/456"},
                                 {COL_UST_ID, "DE123"},
                                 {COL_SONST, "Zeile 1\nZeile 2; mit, Zeichen\\"}});
    // With a company and no name, FN takes the company and N is written with empty components.
    // Properties whose fields are empty are left out altogether, as the second card below shows.
    const aqAddress firmOnly = make({{COL_FIRMA, "Nur Firma"}});
    // The whole file is compared byte for byte, so the order of the properties and each CR LF are
    // part of the expectation. The literal for the street is broken after \x9F because the
    // following e is a hexadecimal digit and would otherwise become part of the escape.
    EXPECT_EQ("BEGIN:VCARD\r\n"
              "VERSION:3.0\r\n"
              "PRODID:-//Kaldor//Rurezada//DE\r\n"
              "FN:Hans M\xC3\xBCller\r\n"
              "N:M\xC3\xBCller;Hans;;Herr;\r\n"
              "ORG:Muster GmbH;Einkauf\r\n"
              "ADR;TYPE=WORK:;;Hauptstra\xC3\x9F" "e 12a;M\xC3\xBCnchen;;80331;Deutschland\r\n"
              "EMAIL;TYPE=INTERNET,WORK:hans@muster.example\r\n"
              "TEL;TYPE=WORK,VOICE:089 1\r\n"
              "TEL;TYPE=WORK,FAX:089 2\r\n"
              "TEL;TYPE=CELL:0170 3\r\n"
              "NOTE:Zeile 1\\nZeile 2\\; mit\\, Zeichen\\\\\r\n"
              "X-RUREZADA-REF:ARN0000000001\r\n"
              "X-RUREZADA-MARK:M\r\n"
              "X-RUREZADA-TYP:Kunde\r\n"
              "X-RUREZADA-NR:12a\r\n"
              "X-RUREZADA-STEUER-ID:123/456\r\n"
              "X-RUREZADA-UST-ID:DE123\r\n"
              "END:VCARD\r\n"
              "BEGIN:VCARD\r\n"
              "VERSION:3.0\r\n"
              "PRODID:-//Kaldor//Rurezada//DE\r\n"
              "FN:Nur Firma\r\n"
              "N:;;;;\r\n"
              "ORG:Nur Firma\r\n"
              "END:VCARD\r\n",
              aqVCardWrite({full, firmOnly}));
}

// Lines of at most 75 octets, continued by a blank, never split inside a
// UTF-8 sequence: texts of 1-, 2-, 3- and 4-octet characters at every offset.
TEST(VCardWrite, FoldingKeepsUtf8SequencesWhole)
{
    // One character for each length of a UTF-8 sequence, from one to four octets. The first two
    // also serve as filler in the loop below.
    const wxString pieces[] = {L"a", L"ä", L"东", wxString::FromUTF8("\xF0\x9F\x98\x80")};
    std::vector<aqAddress> all;
    // Zero to three leading x move the rest of the text by that many octets, so the fold position
    // meets the sequences at different points. Four shifts and four characters make 16 addresses.
    for (int shift = 0; shift < 4; ++shift)
        for (const wxString& p : pieces)
        {
            aqAddress a;
            a[COL_SONST] = wxString('x', static_cast<size_t>(shift));
            // Each step adds a filler of one or two octets and then the character under test,
            // which keeps the step width from being constant. Even the shortest text has 40 + 80 *
            // 2 + 120 = 320 octets, so it needs several continuation lines.
            for (int i = 0; i < 120; ++i)
                a[COL_SONST] += pieces[(i % 3 == 0) ? 0 : 1] + p;
            all.push_back(a);
        }
    const std::string file = aqVCardWrite(all);
    size_t pos = 0, lines = 0;
    // Walks over the physical lines of the file as written, before anything is unfolded. The
    // reader would join the lines again and hide a wrong split.
    while (pos < file.size())
    {
        const size_t end = file.find("\r\n", pos);
        // Fatal because end is used for the substring and the next position; a file that does not
        // end in CR LF must stop the walk here.
        ASSERT_NE(std::string::npos, end);
        const std::string line = file.substr(pos, end - pos);
        // The limit counts octets without the line end, not characters.
        EXPECT_LE(line.size(), 75u) << line;
        EXPECT_EQ(std::string::npos, line.find_first_of("\r\n"));
        // FromUTF8 returns an empty string for invalid UTF-8, so a sequence cut at the end or
        // start of a line shows up as an empty result. An empty physical line fails here too.
        EXPECT_FALSE(wxString::FromUTF8(line.data(), line.size()).empty()) << "split sequence: " << line;
        if (!line.empty() && line[0] == ' ')
        {
            // The octet after the blank must start a character. Octets of the form 10xxxxxx
            // continue one: A4 & C0 gives 80 and fails, while the lead octet C3 gives C0 and
            // passes.
            EXPECT_NE(0x80, static_cast<unsigned char>(line[1]) & 0xC0) << line;
        }
        pos = end + 2;
        ++lines;
    }
    // Guards the test itself: without enough lines for each card the checks above would have met
    // hardly any folds.
    EXPECT_GT(lines, all.size() * 10);
    const aqVCardResult back = readText(file);
    ASSERT_EQ(all.size(), back.addresses.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(utf8(all[i][COL_SONST]), utf8(back.addresses[i][COL_SONST]));
}

// ---------------------------------------------------------------------------
// Round trip

// Texts that have broken exchange formats before.
const std::vector<wxString>& hostilePieces()
{
    // The pieces look like parts of the format itself: separators, escapes, line ends, whole BEGIN
    // and END lines, a property of this program and a label. hostileAddresses and randomEdit both
    // pick from this list by a random number modulo its size, so adding or moving a piece changes
    // what a given seed produces.
    static const std::vector<wxString> pieces = {
        "a", L"Müller", L"ÄÖÜß", "\"", "\"\"", ";", ",", "\\", "\\n", "\n", "\r\n", "\r", "\t", ":", "=",
        "=0D=0A", " ", "  ", L"东京都", L"مرحبا", wxString::FromUTF8("\xF0\x9F\x98\x80"), L"Ω", "END:VCARD",
        "BEGIN:VCARD", "X-RUREZADA-REF:1", "12a", " 12", "tel:", "_$!<Other>!$_", "\"a;b\"",
        L"Ein langer Text mit Umlauten äöü, der über mehr als fünfundsiebzig Oktette reicht und gefaltet wird.",
    };
    return pieces;
}

// Returns count random addresses followed by 15 fixed ones, so a caller asking for 500 gets 515.
// The raw output of mt19937 is laid down by the C++ standard, and it is reduced with plain modulo
// and not with a library distribution, so a seed gives the same addresses with each standard
// library.
std::vector<aqAddress> hostileAddresses(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    const std::vector<wxString>& pieces = hostilePieces();
    std::vector<aqAddress> out;
    for (int n = 0; n < count; ++n)
    {
        aqAddress a;
        for (int c = 0; c < COL_COUNT; ++c)
        {
            // Leaves about a third of the columns empty, so that missing fields occur in many
            // combinations.
            if (rng() % 3 == 0)
                continue;
            // One to six pieces are joined without a separator. Line breaks, backslashes and
            // separators thus end up next to each other in ways no single piece shows.
            const unsigned k = rng() % 6 + 1;
            for (unsigned i = 0; i < k; ++i)
                a[c] += pieces[rng() % pieces.size()];
        }
        out.push_back(a);
    }
    // Cases that a careless split or fallback gets wrong.
    const std::vector<Fields> special = {
        {{COL_STRASSE, "Am Bach 3"}},
        {{COL_STRASSE, "Am Bach 3"}, {COL_NR, "3"}},
        {{COL_NR, "12"}},
        {{COL_NR, " 12"}},
        {{COL_STRASSE, "Weg "}, {COL_NR, "5"}},
        {{COL_STRASSE, "12"}, {COL_NR, "12"}},
        {{COL_FIRMA, "Nur Firma"}},
        {{COL_ABTEILUNG, "Nur Abteilung"}},
        {{COL_VORNAME, "Hans"}},
        {{COL_ANREDE, "Frau"}},
        {{COL_EMAIL, "nur@mail.example"}},
        {{COL_TELEFON, "tel:+49 1"}, {COL_FAX, "tel:2"}},
        {{COL_SONST, "Telefon privat: 1"}},
        {{COL_NAME, "a;b"}, {COL_VORNAME, "c,d"}, {COL_FIRMA, "e;f"}, {COL_ABTEILUNG, "g;h"}},
        {},
    };
    // The fixed cases come last, so they are present whatever count is given, and index 0 with a
    // count of 1 is a random address.
    for (const Fields& f : special)
        out.push_back(make(f));
    return out;
}

TEST(VCardRoundTrip, ExportThenImportGivesEveryFieldBack)
{
    const std::vector<aqAddress> all = hostileAddresses(500, 20240611);
    const std::string file = aqVCardWrite(all);
    const aqVCardResult back = readText(file);
    // Some texts contain whole BEGIN:VCARD and END:VCARD lines. An equal count shows that they
    // stayed text and neither opened nor closed a card.
    EXPECT_EQ(static_cast<int>(all.size()), back.cards);
    EXPECT_TRUE(back.badLines.empty());
    ASSERT_EQ(all.size(), back.addresses.size());
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE("address " + std::to_string(i));
        expectAddress(all[i], back.addresses[i]);
    }
    // and the second generation is the same file
    EXPECT_EQ(file, aqVCardWrite(back.addresses));
}

TEST(VCardRoundTrip, ThroughAFile)
{
    RzTempDir dir;
    const std::vector<aqAddress> all = hostileAddresses(50, 7);
    // The name has a blank and umlauts, so opening it tests the conversion of the file name as
    // well.
    const wxString path = dir.file(L"Adressen äö.vcf");
    {
        const std::string bytes = aqVCardWrite(all);
        FILE* f = std::fopen(path.fn_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
        // The file must be closed before it is read, since the last bytes may still be in the
        // buffer of the stream.
        std::fclose(f);
    }
    aqVCardResult back;
    ASSERT_TRUE(aqVCardReadFile(path, back));
    ASSERT_EQ(all.size(), back.addresses.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(all[i] == back.addresses[i]) << "address " << i;

    aqVCardResult none;
    // A value left over from an earlier use: a failed read must reset the result and not just
    // return false.
    none.cards = 3;
    EXPECT_FALSE(aqVCardReadFile(dir.file("fehlt.vcf"), none));
    EXPECT_EQ(0, none.cards);
    // A directory exists but cannot be read as a file, which is a different failure from the
    // missing name above.
    EXPECT_FALSE(aqVCardReadFile(dir.path(), none));
}

// ---------------------------------------------------------------------------
// The independent reader

// One line of the reader's output: [card, "key", "value"], ASCII JSON.
bool parseRow(const std::string& s, int& card, std::string& key, wxString& value)
{
    // Read position shared by the two lambdas below. After a successful call of str it stands just
    // behind the closing quote, so calls for key and value can follow each other directly.
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == ','))
            ++i;
    };
    // Appends one JSON string to out as code points, and returns false when no quote stands at the
    // read position. Code points are used because JSON writes characters above U+FFFF as two
    // escapes, which have to become one character.
    auto str = [&](std::u32string& out) {
        skip();
        if (i >= s.size() || s[i] != '"')
            return false;
        for (++i; i < s.size() && s[i] != '"'; ++i)
        {
            if (s[i] != '\\')
            {
                out += static_cast<char32_t>(s[i]);
                continue;
            }
            const char e = s[++i];
            if (e == 'u')
            {
                // The four hexadecimal digits start one after the u. Adding 4 leaves i on the last
                // digit, and the loop's own increment then moves to the next character.
                char32_t cp = static_cast<char32_t>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
                i += 4;
                // Joins a surrogate pair into one character. For D83D DE00, 3D shifted left by 10
                // gives F400, the low half adds 200, and with 10000 the result is 1F600. The
                // second escape has six characters, which the added 6 skips.
                if (cp >= 0xD800 && cp <= 0xDBFF && s.compare(i + 1, 2, "\\u") == 0)
                {
                    const char32_t lo = static_cast<char32_t>(std::stoul(s.substr(i + 3, 4), nullptr, 16));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 6;
                }
                out += cp;
            }
            else
                out += static_cast<char32_t>(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == 'b' ? '\b' : e == 'f' ? '\f' : e);
        }
        ++i;
        return true;
    };
    if (s.empty() || s[0] != '[')
        return false;
    i = 1;
    // strtol stops at the first character that is no digit, and the loop after it moves on to the
    // comma before the key.
    card = static_cast<int>(std::strtol(s.c_str() + i, nullptr, 10));
    while (i < s.size() && s[i] != ',')
        ++i;
    std::u32string k, v;
    if (!str(k) || !str(v))
        return false;
    // Narrows each code point to a char, which is enough for the ASCII property names used as
    // keys.
    key.assign(k.begin(), k.end());
    value.clear();
    // Appends by code point through wxUniChar, so a character above U+FFFF arrives whole whatever
    // the width of wchar_t.
    for (char32_t c : v)
        value += wxUniChar(static_cast<wxUint32>(c));
    return true;
}

// What an independent reader must find in the card of `a`. A CR, for which
// vCard has no escape, reaches other programs as the two characters \r.
std::map<std::string, wxString> expectedProperties(const aqAddress& a)
{
    auto seen = [](wxString s) {
        s.Replace("\r", "\\r");
        return s;
    };
    // The expectation is worked out here from the fields alone, without calling the writer, so a
    // mistake in the writer cannot repeat itself in it. Keys are the property name, then the part
    // or the types in alphabetical order, such as ADR.WORK.city or TEL.FAX,WORK.
    std::map<std::string, wxString> m;
    m["VERSION"] = "3.0";
    m["PRODID"] = "-//Kaldor//Rurezada//DE";
    wxString fn;
    // The title counts towards FN only beside a first or last name. An address with nothing but
    // "Frau" falls through to the company and then to the e-mail address.
    if (!a[COL_VORNAME].empty() || !a[COL_NAME].empty())
    {
        // "Herr" and "Frau" are no part of the name a phone lists.
        wxString title = a[COL_ANREDE];
        for (const wxString w : {"Herrn", "Herr", "Frau"})
            if (title == w || title.StartsWith(w + " "))
            {
                // Cuts off the word and the blank after it: "Herr Dr." loses five characters and
                // leaves "Dr.". For "Herr" alone the minimum keeps the start at the length of the
                // text, which gives an empty title.
                title = title.substr(std::min(title.length(), w.length() + 1));
                break;
            }
        for (const wxString& part : {title, a[COL_VORNAME], a[COL_NAME]})
            if (!part.empty())
                fn += (fn.empty() ? "" : " ") + part;
    }
    if (fn.empty())
        fn = a[COL_FIRMA].empty() ? a[COL_EMAIL] : a[COL_FIRMA];
    m["FN"] = seen(fn);
    m["N.family"] = seen(a[COL_NAME]);
    m["N.given"] = seen(a[COL_VORNAME]);
    m["N.additional"] = "";
    m["N.prefix"] = seen(a[COL_ANREDE]);
    m["N.suffix"] = "";
    // A department without a company still needs ORG, with an empty first part, so that the
    // department stays in second place. ORG.1 is expected only when there is a department.
    if (!a[COL_FIRMA].empty() || !a[COL_ABTEILUNG].empty())
        m["ORG.0"] = seen(a[COL_FIRMA]);
    if (!a[COL_ABTEILUNG].empty())
        m["ORG.1"] = seen(a[COL_ABTEILUNG]);
    // Street and number are joined by one blank, and either one stands alone when the other is
    // empty. A house number without a street therefore becomes the street of the ADR property.
    const wxString street = a[COL_STRASSE].empty() ? a[COL_NR]
                            : a[COL_NR].empty()     ? a[COL_STRASSE]
                                                    : a[COL_STRASSE] + " " + a[COL_NR];
    // One filled part is enough for the property, and then all seven components are expected, the
    // unused ones as empty values.
    if (!street.empty() || !a[COL_ORT].empty() || !a[COL_PLZ].empty() || !a[COL_LAND].empty())
    {
        m["ADR.WORK.box"] = "";
        m["ADR.WORK.extended"] = "";
        m["ADR.WORK.street"] = seen(street);
        m["ADR.WORK.city"] = seen(a[COL_ORT]);
        m["ADR.WORK.region"] = "";
        m["ADR.WORK.code"] = seen(a[COL_PLZ]);
        m["ADR.WORK.country"] = seen(a[COL_LAND]);
    }
    const std::pair<const char*, int> single[] = {
        {"EMAIL.INTERNET,WORK", COL_EMAIL}, {"TEL.VOICE,WORK", COL_TELEFON}, {"TEL.FAX,WORK", COL_FAX},
        {"TEL.CELL", COL_MOBIL},            {"NOTE", COL_SONST},             {"X-RUREZADA-REF", COL_REF},
        {"X-RUREZADA-MARK", COL_MARK},      {"X-RUREZADA-TYP", COL_TYP},     {"X-RUREZADA-NR", COL_NR},
        {"X-RUREZADA-STEUER-ID", COL_STEUER_ID}, {"X-RUREZADA-UST-ID", COL_UST_ID},
    };
    // An empty column must leave no property at all. Its key stays out of the map, and the test
    // reports a key it finds beyond these as unexpected.
    for (const auto& s : single)
        if (!a[s.second].empty())
            m[s.first] = seen(a[s.second]);
    return m;
}

class VCardIndependent : public RzTest
{
};

TEST_F(VCardIndependent, EveryExportedFieldReadsTheSameInPythonVobject)
{
    std::vector<aqAddress> all = hostileAddresses(300, 99);
    all.push_back(make({{COL_NAME, L"Müller"}, {COL_VORNAME, "Hans"}, {COL_FIRMA, "A; B, C"},
                        {COL_SONST, "\"zitiert\"\nzweite Zeile"}}));
    const wxString path = writeFile("export.vcf", aqVCardWrite(all));

    // Interpreter, script and path each stand in single quotes, so that blanks in them do not
    // split the arguments in the shell.
    const std::string cmd = std::string("'") + RZ_PYTHON + "' '" + RZ_VCARD_FIELDS + "' '" +
                            std::string(path.fn_str()) + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buf[65536];
    size_t n;
    // Reads until the end of the output before the process is waited for. The other way round the
    // child could block on a full pipe while pclose waits for it to end.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, n);
    const int status = pclose(pipe);
    // The script's exit status 77 stands for a missing vobject module. The test is then skipped;
    // any other status than 0 is a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "python3-vobject is not installed";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the independent reader failed";

    // One map for each written card, found by the zero-based card number in each row.
    std::vector<std::map<std::string, wxString>> got(all.size());
    size_t pos = 0;
    while (pos < output.size())
    {
        const size_t end = output.find('\n', pos);
        // When the last row has no line feed, end is npos and the substring simply runs to the end
        // of the output.
        const std::string line = output.substr(pos, end - pos);
        pos = end == std::string::npos ? output.size() : end + 1;
        int card;
        std::string key;
        wxString value;
        ASSERT_TRUE(parseRow(line, card, key, value)) << line;
        // The number comes from another program and is used as an index right below, so both
        // bounds are checked with fatal assertions.
        ASSERT_GE(card, 0);
        ASSERT_LT(static_cast<size_t>(card), all.size());
        EXPECT_EQ(0u, got[static_cast<size_t>(card)].count(key)) << "card " << card << " has two " << key;
        got[static_cast<size_t>(card)][key] = value;
    }
    // Compares in both directions: each expected property must be there with its value, and
    // nothing else may be. The second loop catches properties that are written although their
    // field is empty.
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE("card " + std::to_string(i));
        const std::map<std::string, wxString> want = expectedProperties(all[i]);
        for (const auto& w : want)
        {
            const auto g = got[i].find(w.first);
            if (g == got[i].end())
                ADD_FAILURE() << "missing " << w.first;
            else
                EXPECT_EQ(utf8(w.second), utf8(g->second)) << w.first;
        }
        for (const auto& g : got[i])
            EXPECT_EQ(1u, want.count(g.first)) << "unexpected " << g.first;
    }
}

// ---------------------------------------------------------------------------
// Addresses already present

TEST(VCardDuplicates, NameFirstNameCompanyAndEmailDecide)
{
    const aqAddress known = make({{COL_NAME, "Muster"}, {COL_VORNAME, "Max"}, {COL_FIRMA, "M GmbH"},
                                  {COL_EMAIL, "max@m.example"}, {COL_TELEFON, "1"}});
    aqAddress otherPhone = known;
    otherPhone[COL_TELEFON] = "2";
    otherPhone[COL_SONST] = "neu";
    aqAddress otherMail = known;
    otherMail[COL_EMAIL] = "Max@m.example";
    // Last name, first name and company joined without a separator read the same as in the known
    // address. The comparison therefore has to keep the fields apart.
    aqAddress shifted = make({{COL_NAME, "MusterMax"}, {COL_FIRMA, "M GmbH"}, {COL_EMAIL, "max@m.example"}});
    const aqAddress fresh = make({{COL_NAME, "Neu"}});

    EXPECT_TRUE(aqVCardSameContact(known, otherPhone));
    EXPECT_FALSE(aqVCardSameContact(known, otherMail));
    EXPECT_FALSE(aqVCardSameContact(known, shifted));

    // otherPhone goes because it is known, and the second fresh and the second shifted go because
    // an earlier entry of the same list matches them. That makes three dropped and three kept.
    // otherMail stays, since a capital letter makes the e-mail address a different one.
    std::vector<aqAddress> cards = {otherPhone, fresh, otherMail, fresh, shifted, shifted};
    // Returns the number dropped and shortens the list in place. The rest keeps its order, and of
    // equal entries the first one stays.
    EXPECT_EQ(3u, aqVCardDropKnown({known}, cards));
    ASSERT_EQ(3u, cards.size());
    EXPECT_TRUE(cards[0] == fresh);
    EXPECT_TRUE(cards[1] == otherMail);
    EXPECT_TRUE(cards[2] == shifted);

    std::vector<aqAddress> none;
    EXPECT_EQ(0u, aqVCardDropKnown({known}, none));
}

// ---------------------------------------------------------------------------
// Kept cards

// Replaces the line `from` of "sonst" by `to` (empty: removes it).
void editLine(aqAddress& a, const wxString& from, const wxString& to)
{
    wxString& s = a[COL_SONST];
    // Finds the first place where the text occurs, without checking for line borders. To delete a
    // line, pass the whole line; for a replacement a unique part of it is enough.
    size_t at = s.find(from);
    // A fatal failure leaves just this function. Callers that go on to use the address have to ask
    // HasFatalFailure, as expectPatched does.
    ASSERT_NE(wxString::npos, at) << utf8(from) << " in " << utf8(s);
    size_t len = from.length();
    // A deleted line takes its line end along.
    if (to.empty() && at + len < s.length() && s[at + len] == '\n')
        ++len;
    else if (to.empty() && at > 0)
        --at, ++len;
    s.replace(at, len, to);
}

struct KeepCase
{
    const char* what;
    // Changes a copy of the address read from the card, as a user editing the fields would.
    std::function<void(aqAddress&)> change;
    std::set<std::string> props;   // the properties that may differ, REV aside
};

// Runs each case from the same unpatched card, so the cases do not build on one another. A case
// passes when exactly the named properties and REV differ, the patched card reads back as the
// changed address, and its lines keep to the folding limit.
void expectPatched(const std::string& card, const std::vector<KeepCase>& cases)
{
    aqAddress read;
    ASSERT_TRUE(aqVCardReadOne(card, read));
    // Nothing changed: the card itself.
    EXPECT_EQ(card, aqVCardPatch(card, read));
    for (const KeepCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        aqAddress want = read;
        c.change(want);
        // An editLine that did not find its text ends the change function but not this one. Going
        // on would report a useless second failure.
        if (::testing::Test::HasFatalFailure())
            return;
        // A change without effect would leave the card as it is, and the check of REV below would
        // fail with a misleading message.
        ASSERT_NE(want, read);
        const std::string patched = aqVCardPatch(card, want);
        std::set<std::string> props = c.props;
        props.insert("REV");
        // The sets must be equal: a property rewritten without need fails just as one that should
        // have changed and did not.
        EXPECT_EQ(props, rzcards::differing(card, patched)) << patched;
        EXPECT_NE(rzcards::valueOf(card, "REV"), rzcards::valueOf(patched, "REV"));
        aqAddress back;
        ASSERT_TRUE(aqVCardReadOne(patched, back)) << patched;
        expectAddress(want, back);
        // Lines of at most 75 octets, as the card has them.
        for (size_t pos = 0; pos < patched.size();)
        {
            const size_t end = patched.find("\r\n", pos);
            ASSERT_NE(std::string::npos, end);
            EXPECT_LE(end - pos, 75u);
            pos = end + 2;
        }
    }
}

// A phone's card, vCard 3.0: each field changed here rewrites its own
// property only; the photo, labels, groups and every property the fields
// have no place for stay byte for byte.
TEST(VCardKeep, PhoneCard30ChangesOnlyTheChangedProperty)
{
    const std::string card = rzcards::phone30("iphone-1");
    aqAddress read;
    ASSERT_TRUE(aqVCardReadOne(card, read));
    EXPECT_EQ("Schulz", utf8(read[COL_NAME]));
    EXPECT_EQ("Herr", utf8(read[COL_ANREDE]));
    EXPECT_EQ("thomas@privat.example", utf8(read[COL_EMAIL]));
    EXPECT_EQ("Industriestr.", utf8(read[COL_STRASSE]));
    EXPECT_EQ("7", utf8(read[COL_NR]));
    // The note's own lines come first, then a labelled line for each property without a field. The
    // cases below search for these lines word for word, so a change to the sample card or to a
    // label affects them too.
    EXPECT_EQ(utf8(L"Erste Zeile\nZweite Zeile, mit Komma\nSpitzname: Tom,Tommy\nTitel: Leiter\n"
                   L"E-Mail geschäftlich: t.schulz@firma.example\nTelefon privat: +49 221 3333333\n"
                   L"Ferienhaus: +49 30 4444444\nAdresse privat: Lindenallee 5, 50667 Köln, Deutschland\n"
                   L"Region: NRW\nGeburtstag: 1980-05-17\nWebseite: https://schulz.example\n"
                   L"Kategorien: Familie,Kunden"),
              utf8(read[COL_SONST]));
    // Properties are named with their group, as in ITEM5.ADR. "7a" can be split off the street
    // again when the card is read, but "Hinterhaus" cannot, so that case also needs X-RUREZADA-NR.
    // Editing a labelled line of "sonst" has to reach the property it came from: the region line
    // changes the ADR, and deleting the labelled number takes the label of its group along.
    const std::vector<KeepCase> cases = {
        {"name", [](aqAddress& a) { a[COL_NAME] = L"Schulz-Meier"; }, {"N", "FN"}},
        {"title", [](aqAddress& a) { a[COL_ANREDE] = L"Herr Dr."; }, {"N", "FN"}},
        {"street", [](aqAddress& a) { a[COL_STRASSE] = L"Hafenstraße"; }, {"ITEM5.ADR"}},
        {"house number", [](aqAddress& a) { a[COL_NR] = L"7a"; }, {"ITEM5.ADR"}},
        {"house number no split finds", [](aqAddress& a) { a[COL_NR] = L"Hinterhaus"; },
         {"ITEM5.ADR", "X-RUREZADA-NR"}},
        {"town", [](aqAddress& a) { a[COL_ORT] = L"Köln"; }, {"ITEM5.ADR"}},
        {"e-mail", [](aqAddress& a) { a[COL_EMAIL] = L"neu@privat.example"; }, {"ITEM1.EMAIL"}},
        {"phone", [](aqAddress& a) { a[COL_TELEFON] = L"+49 221 2222223"; }, {"TEL"}},
        {"mobile emptied", [](aqAddress& a) { a[COL_MOBIL].clear(); }, {"TEL"}},
        {"fax added", [](aqAddress& a) { a[COL_FAX] = L"+49 221 9"; }, {"TEL"}},
        {"company", [](aqAddress& a) { a[COL_FIRMA] = L"Schulz GmbH"; }, {"ORG"}},
        {"mark", [](aqAddress& a) { a[COL_MARK] = L"x"; }, {"X-RUREZADA-MARK"}},
        {"note", [](aqAddress& a) { editLine(a, L"Erste Zeile", L"Erste Zeile, geändert"); }, {"NOTE"}},
        {"note line added", [](aqAddress& a) { a[COL_SONST] = L"Neu oben\n" + a[COL_SONST]; }, {"NOTE"}},
        {"birthday line", [](aqAddress& a) { editLine(a, L"Geburtstag: 1980-05-17", L"Geburtstag: 1981-06-18"); },
         {"BDAY"}},
        {"second e-mail line",
         [](aqAddress& a) {
             editLine(a, L"E-Mail geschäftlich: t.schulz@firma.example", L"E-Mail geschäftlich: ts@firma.example");
         },
         {"ITEM2.EMAIL"}},
        {"region line", [](aqAddress& a) { editLine(a, L"Region: NRW", L"Region: Nordrhein-Westfalen"); },
         {"ITEM5.ADR"}},
        {"categories deleted", [](aqAddress& a) { editLine(a, L"Kategorien: Familie,Kunden", L""); },
         {"CATEGORIES"}},
        {"categories edited",
         [](aqAddress& a) { editLine(a, L"Kategorien: Familie,Kunden", L"Kategorien: Familie,Freunde"); },
         {"CATEGORIES"}},
        {"labelled number deleted", [](aqAddress& a) { editLine(a, L"Ferienhaus: +49 30 4444444", L""); },
         {"ITEM3.TEL", "ITEM3.X-ABLABEL"}},
    };
    expectPatched(card, cases);
    // The photo is kept as the phone folded it.
    aqAddress a = read;
    a[COL_NAME] = L"Neu";
    const std::string patched = aqVCardPatch(card, a);
    // Takes the text from the photo up to the UID line, line breaks included, so a photo that was
    // folded anew would not be found. This relies on the sample card having UID after its photo.
    const size_t photo = card.find("PHOTO;");
    EXPECT_NE(std::string::npos, patched.find(card.substr(photo, card.find("UID:") - photo)));
    EXPECT_EQ("Schulz & Partner;Vertrieb", rzcards::valueOf(aqVCardPatch(card, a), "ORG"));
}

TEST(VCardKeep, PhoneCard40ChangesOnlyTheChangedProperty)
{
    const std::string card = rzcards::phone40("urn:uuid:4f1c");
    aqAddress read;
    ASSERT_TRUE(aqVCardReadOne(card, read));
    EXPECT_EQ("Eva Maria", utf8(read[COL_VORNAME]));
    // The field shows the number without the tel: scheme, while the card holds it as a URI; the
    // check of the content lines further down covers the way back.
    EXPECT_EQ("+49-89-666666", utf8(read[COL_TELEFON]));
    const std::vector<KeepCase> cases = {
        {"name", [](aqAddress& a) { a[COL_NAME] = L"Berger-Huber"; }, {"N", "FN"}},
        // FN already reads so
        {"first name", [](aqAddress& a) { a[COL_VORNAME] = L"Eva"; }, {"N"}},
        {"phone", [](aqAddress& a) { a[COL_TELEFON] = L"+49-89-666667"; }, {"TEL"}},
        {"town", [](aqAddress& a) { a[COL_ORT] = L"Augsburg"; }, {"ADR"}},
        {"e-mail", [](aqAddress& a) { a[COL_EMAIL] = L"eva@neu.example"; }, {"EMAIL"}},
        {"birthday line", [](aqAddress& a) { editLine(a, L"Geburtstag: --0412", L"Geburtstag: --0413"); }, {"BDAY"}},
        {"chat line deleted", [](aqAddress& a) { editLine(a, L"Jabber: xmpp:eva@chat.example", L""); },
         {"ITEM1.IMPP", "ITEM1.X-ABLABEL"}},
        {"note line deleted", [](aqAddress& a) { editLine(a, L"Zeile zwei", L""); }, {"NOTE"}},
    };
    expectPatched(card, cases);
    aqAddress a = read;
    a[COL_TELEFON] = L"+49-89-1";
    const std::vector<std::string> lines = rzcards::contentLines(aqVCardPatch(card, a));
    // The new number is written in the form the card used: still a URI with the tel: scheme, with
    // the quoted list of types unchanged.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+49-89-1"));
    // The e-mail address emptied here removes its property, and the card
    // still reads as patched: no e-mail address, the phone's other one a
    // line of "sonst" (kept in X-RUREZADA-FIELD, since the phone's own
    // properties make that one the e-mail address).
    a = read;
    a[COL_EMAIL].clear();
    const std::string patched = aqVCardPatch(card, a);
    EXPECT_EQ(std::set<std::string>({"EMAIL", "REV", "X-RUREZADA-FIELD"}), rzcards::differing(card, patched));
    EXPECT_EQ(std::string::npos, patched.find("eva@home.example"));
    aqAddress back;
    ASSERT_TRUE(aqVCardReadOne(patched, back));
    expectAddress(a, back);
}

// A card without line folding and with LF line ends keeps both.
TEST(VCardKeep, LineEndsAndFoldingOfTheCardAreKept)
{
    // The note of 100 characters on one line shows that this card does not fold, and there is no
    // CR in it.
    const std::string card = "BEGIN:VCARD\nVERSION:3.0\nN:Lang;Anna;;;\nFN:Anna Lang\nNOTE:" + std::string(100, 'n') +
                             "\nEND:VCARD\n";
    aqAddress a;
    ASSERT_TRUE(aqVCardReadOne(card, a));
    // 120 characters would need folding under the limit of 75. In this card they have to stay on
    // one line, ended by a bare LF.
    a[COL_SONST] = wxString('m', 120);
    const std::string patched = aqVCardPatch(card, a);
    EXPECT_EQ(std::string::npos, patched.find('\r'));
    EXPECT_NE(std::string::npos, patched.find("NOTE:" + std::string(120, 'm') + "\n"));
    // Text without an END is not a whole card. The patch returns an empty string for it and not a
    // partial card.
    EXPECT_EQ("", aqVCardPatch("BEGIN:VCARD\r\nN:a\r\n", a));
}

// The program's own card patched into any other address reads back as
// exactly that address.
TEST(VCardKeep, OwnCardPatchedReadsBackExactly)
{
    // The list has 315 addresses, and each is patched into its successor, which makes 314 patches.
    // Neighbours have little in common, so most fields change at once.
    const std::vector<aqAddress> all = hostileAddresses(300, 20261216);
    for (size_t i = 0; i + 1 < all.size(); ++i)
    {
        SCOPED_TRACE("address " + std::to_string(i));
        std::string card;
        aqVCardAppend(card, all[i]);
        aqAddress target = all[i + 1];
        // For each third index just one column is taken from the next address, and the column
        // moves along with i. This covers the small patch beside the complete rewrite.
        if (i % 3 == 0)
            target = all[i], target[static_cast<int>(i % COL_COUNT)] = all[i + 1][static_cast<int>(i % COL_COUNT)];
        const std::string patched = aqVCardPatch(card, target, "uid-" + std::to_string(i));
        aqAddress back;
        ASSERT_TRUE(aqVCardReadOne(patched, back)) << patched;
        expectAddress(target, back);
        EXPECT_EQ("uid-" + std::to_string(i), rzcards::valueOf(patched, "UID"));
    }
}

// Every field of `want` but the reference number as `got` has it; the
// first that differs, or empty.
std::string firstDifference(const aqAddress& want, const aqAddress& got)
{
    // Starting at COL_MARK leaves out the reference number only as long as that is the one column
    // before it.
    for (int c = COL_MARK; c < COL_COUNT; ++c)
        if (want[c] != got[c])
            return "column " + std::to_string(c) + ": wanted \"" + utf8(want[c]) + "\", read \"" + utf8(got[c]) + "\"";
    return std::string();
}

// A kept card patched into an address reads back as that address, in
// every field, whatever the card could say in its own properties; and the
// patched card patched into the same address again stays as it is.
TEST(VCardKeep, PatchedCardReadsBackAsPatched)
{
    const std::string twoNotes = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kern;Ida;;;\r\nFN:Ida Kern\r\n"
                                 "NOTE:erste\r\nNOTE:zweite\r\nEND:VCARD\r\n";
    // FN and ORG hold the same text here, so it is read as the company and not as a name. Emptying
    // the company therefore has to deal with both properties.
    const std::string orgOnly = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bäckerei Lang\r\nORG:Bäckerei Lang\r\n"
                                "TEL;TYPE=WORK:0221 1\r\nEND:VCARD\r\n";
    const std::string fnOnly = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Oma\r\nTEL;TYPE=HOME:0221 2\r\nEND:VCARD\r\n";
    // A quoted-printable value that ends in a soft line break, last before END.
    const std::string softBreak = "BEGIN:VCARD\nN:7\nFN;QUOTED-PRINTABLE:=\nEND:VCARD\n";
    struct Case
    {
        const char* what;
        std::string card;
        std::function<void(aqAddress&)> change;
    };
    // Most cases ask for a state that the plain properties would contradict on reading. With the
    // first e-mail address emptied, for instance, a reader would move the second one up into the
    // field. The patched card has to prevent that and still give the same lines in "sonst".
    const std::vector<Case> cases = {
        {"a line typed at the end of sonst, after the birthday", rzcards::phone30("u1"),
         [](aqAddress& a) { a[COL_SONST] += L"\nNeue Zeile"; }},
        {"a line typed between two lines of other properties", rzcards::phone40("u2"),
         [](aqAddress& a) { editLine(a, L"Geburtstag: --0412", L"Geburtstag: --0412\nDazwischen"); }},
        {"e-mail emptied, a second EMAIL stays a line of sonst", rzcards::phone30("u3"),
         [](aqAddress& a) { a[COL_EMAIL].clear(); }},
        {"e-mail emptied on a 4.0 card of two EMAIL", rzcards::phone40("u4"),
         [](aqAddress& a) { a[COL_EMAIL].clear(); }},
        {"the phone number emptied, other TEL stay lines", rzcards::phone30("u5"),
         [](aqAddress& a) { a[COL_TELEFON].clear(); }},
        {"the first NOTE line deleted, a second NOTE stays its line", twoNotes,
         [](aqAddress& a) { editLine(a, L"erste", L""); }},
        {"Firma emptied on a card of ORG only", orgOnly, [](aqAddress& a) { a[COL_FIRMA].clear(); }},
        {"a name read from FN alone emptied", fnOnly, [](aqAddress& a) { a[COL_NAME].clear(); }},
        {"a soft line break before END", softBreak,
         [](aqAddress& a) {
             a[COL_NAME] = L"Fuzz", a[COL_TELEFON] = L"+49 1", a[COL_ORT] += L"x", a[COL_MARK] = L"m";
         }},
        {"blanks around a name of a foreign card", fnOnly, [](aqAddress& a) { a[COL_NAME] = L" Oma "; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        aqAddress want;
        ASSERT_TRUE(aqVCardReadOne(c.card, want));
        c.change(want);
        if (::testing::Test::HasFatalFailure())
            return;
        const std::string patched = aqVCardPatch(c.card, want, "uid-1");
        aqAddress back;
        ASSERT_TRUE(aqVCardReadOne(patched, back)) << patched;
        EXPECT_EQ("", firstDifference(want, back)) << patched;
        // With the same address and UID the second patch must give back the same bytes, so REV
        // must not move either. Otherwise a card would differ after each patch even with nothing
        // edited.
        EXPECT_EQ(patched, aqVCardPatch(patched, back, "uid-1"));
    }

    // What the card's own properties say where they can.
    aqAddress a;
    ASSERT_TRUE(aqVCardReadOne(orgOnly, a));
    a[COL_FIRMA].clear();
    std::string patched = aqVCardPatch(orgOnly, a);
    // Both values have to go. If FN kept the old company while ORG was empty, the text would no
    // longer match a company and would be read as a name.
    EXPECT_EQ("", rzcards::valueOf(patched, "ORG"));
    EXPECT_EQ("", rzcards::valueOf(patched, "FN"));
    ASSERT_TRUE(aqVCardReadOne(fnOnly, a));
    a[COL_NAME].clear();
    patched = aqVCardPatch(fnOnly, a);
    EXPECT_EQ("", rzcards::valueOf(patched, "FN"));
    EXPECT_EQ(std::string::npos, patched.find("X-RUREZADA-FIELD")) << patched;
    // A soft line break stays the last line of its value.
    ASSERT_TRUE(aqVCardReadOne(softBreak, a));
    a[COL_TELEFON] = L"1";
    patched = aqVCardPatch(softBreak, a);
    // The trailing = joins the next line to the value, so a property placed after FN would become
    // part of the name. The new TEL must stand before it, here with the LF line ends of the card.
    EXPECT_NE(std::string::npos, patched.find("TEL;TYPE=WORK,VOICE:1\nFN;QUOTED-PRINTABLE:=\nEND:VCARD")) << patched;
}

// A field kept in X-RUREZADA-FIELD gives way once another program changes
// what the card's own properties say of it.
TEST(VCardKeep, AKeptFieldGivesWayToAChangeElsewhere)
{
    const std::string card = rzcards::phone30("u1");
    aqAddress a;
    ASSERT_TRUE(aqVCardReadOne(card, a));
    a[COL_EMAIL].clear();
    const std::string patched = aqVCardPatch(card, a);
    // Makes sure that the card really carries the kept field; without it the change below would
    // prove nothing.
    ASSERT_NE(std::string::npos, patched.find("X-RUREZADA-FIELD:EMAIL;")) << patched;
    // The phone changes its one e-mail address.
    std::string phone = patched;
    const size_t at = phone.find("t.schulz@firma.example");
    ASSERT_NE(std::string::npos, at);
    // Plays the other program: the address is replaced in its own property, while X-RUREZADA-FIELD
    // stays as it was written. The kept value no longer fits what the card says, so the new
    // address fills the field.
    phone.replace(at, std::strlen("t.schulz@firma.example"), "neu@firma.example");
    aqAddress back;
    ASSERT_TRUE(aqVCardReadOne(phone, back));
    EXPECT_EQ("neu@firma.example", utf8(back[COL_EMAIL]));
    // Not changed, it still reads as patched.
    ASSERT_TRUE(aqVCardReadOne(patched, back));
    EXPECT_EQ("", utf8(back[COL_EMAIL]));
}

// A patched address gets a printed label made of its new parts (a LABEL
// parameter of vCard 4.0, a LABEL property of its group in 3.0), and loses
// it when it is emptied.
TEST(VCardKeep, APatchedAddressGetsANewLabel)
{
    const std::string v4 = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jan Roth\r\nN:Roth;Jan;;;\r\n"
                           "ADR;TYPE=work;LABEL=\"Hauptstr. 1\\n50667 Köln\":;;Hauptstr. 1;Köln;;50667;\r\n"
                           "END:VCARD\r\n";
    const std::string v3 = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jan Roth\r\nN:Roth;Jan;;;\r\n"
                           "item1.ADR;TYPE=WORK:;;Hauptstr. 1;Köln;;50667;\r\n"
                           "item1.LABEL:Hauptstr. 1\\n50667 Köln\r\nEND:VCARD\r\n";
    for (const std::string& card : {v4, v3})
    {
        SCOPED_TRACE(card);
        aqAddress a;
        ASSERT_TRUE(aqVCardReadOne(card, a));
        ASSERT_EQ("Hauptstr.", utf8(a[COL_STRASSE]));
        // All four parts change, so nothing of the old address may survive, neither in the
        // property nor in its label.
        a[COL_STRASSE] = L"Rheinweg", a[COL_NR] = L"9", a[COL_PLZ] = L"53111", a[COL_ORT] = L"Bonn";
        const std::string patched = aqVCardPatch(card, a);
        EXPECT_EQ(std::string::npos, patched.find("Hauptstr")) << patched;
        // The label has street and number on its first line and postcode and town on the second,
        // with the line break in its escaped form.
        EXPECT_NE(std::string::npos, patched.find("Rheinweg 9\\n53111 Bonn")) << patched;
        aqAddress back;
        ASSERT_TRUE(aqVCardReadOne(patched, back));
        EXPECT_EQ("", firstDifference(a, back));
        for (int c : {COL_STRASSE, COL_NR, COL_PLZ, COL_ORT})
            a[c].clear();
        // Starts again from the original card and not from the patched one, so it is the card's
        // own label that has to vanish together with the address.
        const std::string emptied = aqVCardPatch(card, a);
        EXPECT_EQ(std::string::npos, emptied.find("LABEL")) << emptied;
        EXPECT_EQ(std::string::npos, emptied.find("ADR")) << emptied;
    }
}

// The cards the patch starts from in the random test: phones' cards, the
// program's own, and every seed of the vCard fuzz program that is one card.
std::vector<std::pair<std::string, std::string>> keptCards()
{
    std::vector<std::pair<std::string, std::string>> out = {{"phone30", rzcards::phone30("p30")},
                                                            {"phone40", rzcards::phone40("urn:uuid:p40")}};
    std::string own;
    aqVCardAppend(own, hostileAddresses(1, 5)[0]);
    out.emplace_back("own", own);
    wxDir dir(RZ_VCARD_SEEDS);
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
    {
        // Opened in binary mode, because the line ends of the seeds are part of what the patch has
        // to preserve.
        std::ifstream f((wxString(RZ_VCARD_SEEDS) + "/" + name).fn_str(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        aqAddress a;
        // Seeds that do not read as one card are passed over, as they could not start a history of
        // patches.
        if (aqVCardReadOne(text, a))
            out.emplace_back(utf8(name), text);
    }
    // The order in which a directory is listed is not defined. Sorting makes a random seed choose
    // the same card on each machine, as long as the set of seed files is the same.
    std::sort(out.begin(), out.end());
    return out;
}

// One random change of an address as the user makes them: a field set,
// emptied or given blanks and line ends, a line of "sonst" edited after
// its label, deleted, moved or added anywhere.
void randomEdit(std::mt19937& rng, aqAddress& a)
{
    const std::vector<wxString>& pieces = hostilePieces();
    const std::vector<wxString> plain = {L"Köln", L"12a", L"Anna", L"a@b.example", L"+49 1", L"Neu", L"x y"};
    // Gives a column from 1 to COL_COUNT - 1 and so leaves out column 0, since the comparison
    // after a patch does not look at the reference number.
    const int col = static_cast<int>(rng() % (COL_COUNT - 1)) + 1;
    // Two thirds of the values are ordinary ones and one third hostile. A hostile piece may itself
    // contain line breaks and so add several lines at once.
    const wxString& piece = rng() % 3 ? plain[rng() % plain.size()] : pieces[rng() % pieces.size()];
    if (col != COL_SONST)
    {
        // One time in four the field is emptied, one time in four the piece is appended, and
        // otherwise it replaces the value.
        const unsigned how = rng() % 4;
        a[col] = how == 0 ? wxString() : how == 1 ? a[col] + piece : piece;
        return;
    }
    std::vector<wxString> lines;
    wxString s = a[COL_SONST];
    // Cuts off one line at a time and leaves the rest in s, which is added after the loop. A text
    // that ends in a line feed therefore gives an empty last line, and joining restores it
    // exactly.
    for (size_t nl; (nl = s.find('\n')) != wxString::npos; s = s.substr(nl + 1))
        lines.push_back(s.substr(0, nl));
    // An empty text gives no line at all, not one empty line.
    if (!a[COL_SONST].empty())
        lines.push_back(s);
    const size_t at = lines.empty() ? 0 : rng() % lines.size();
    // Without lines there is nothing to delete, edit or move, so an insertion is forced. The same
    // test in the line above avoids a modulo by zero.
    switch (lines.empty() ? 0 : rng() % 4)
    {
    case 0:
        // The position runs from 0 to the number of lines inclusive, so a line can also be added
        // at the end.
        lines.insert(lines.begin() + static_cast<long>(rng() % (lines.size() + 1)), piece);
        break;
    case 1:
        lines.erase(lines.begin() + static_cast<long>(at));
        break;
    case 2:
    {
        const size_t colon = lines[at].find(L": ");
        // Keeps the label with its colon and blank and replaces what follows: "Geburtstag:
        // 1980-05-17" may become "Geburtstag: Köln". A line without a label is replaced as a
        // whole.
        lines[at] = (colon == wxString::npos ? wxString() : lines[at].substr(0, colon + 2)) + piece;
        break;
    }
    default:
        // Both positions may be the same, and then nothing changes. The caller records differences
        // between addresses, so such an edit leaves no step.
        std::swap(lines[at], lines[rng() % lines.size()]);
    }
    wxString joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? L"\n" : L"") + lines[i];
    a[COL_SONST] = joined;
}

// One step of a random history: a field set to a value, or (col < 0) the
// card patched into the address as it stands, with a new UID where `uid`.
struct PatchStep
{
    // Column to set, or a negative value for a patch step; value belongs to the first kind and uid
    // to the second.
    int col;
    wxString value;
    std::string uid;
};

// Plays `steps` from the card `start`: the first patch that does not read
// back as patched, with the card it gave; empty when every one does.
std::string replay(const std::string& start, const std::vector<PatchStep>& steps, std::string* last = nullptr)
{
    // The card is carried from patch to patch, so whatever one patch leaves in it is the starting
    // point of the next.
    std::string card = start;
    aqAddress a;
    // An unreadable start returns a text too, because callers take any non-empty result as a
    // failure.
    if (!aqVCardReadOne(card, a))
        return "start card unreadable";
    for (const PatchStep& s : steps)
    {
        if (s.col >= 0)
        {
            a[s.col] = s.value;
            continue;
        }
        card = aqVCardPatch(card, a, s.uid);
        aqAddress back;
        // The address a is not replaced by what was read back, so a small loss in one patch cannot
        // become the expected state of the next.
        const std::string diff = aqVCardReadOne(card, back) ? firstDifference(a, back) : "no card";
        if (!diff.empty())
        {
            // Set only on failure, so the caller gets the card that broke the history and not the
            // final one.
            if (last)
                *last = card;
            return diff;
        }
    }
    return std::string();
}

// Seeded random sequences of patches of kept cards: after every patch the
// card reads back as the address it was patched into, in every field. A
// failure names the seed (RZ_SEED=n runs it alone), the card, and the
// shortest history found by dropping steps while it still fails.
TEST(VCardKeep, RandomPatchesReadBackAsPatched)
{
    const auto cards = keptCards();
    // Three cards come from the code itself. Fewer than eight means that the seed directory was
    // not found or has lost files, and the test would pass on far too little.
    ASSERT_GE(cards.size(), 8u);
    const unsigned first = std::getenv("RZ_SEED") ? static_cast<unsigned>(std::atol(std::getenv("RZ_SEED"))) : 1;
    const unsigned runs = std::getenv("RZ_SEED") ? 1 : 1500;
    int failures = 0;
    // Stops after three failures, since each is shortened by many replays and prints its whole
    // history.
    for (unsigned seed = first; seed < first + runs && failures < 3; ++seed)
    {
        std::mt19937 rng(seed);
        const auto& start = cards[rng() % cards.size()];
        aqAddress a;
        ASSERT_TRUE(aqVCardReadOne(start.second, a));
        std::vector<PatchStep> steps;
        // Six rounds, each with one to three edits and then one patch. No card is patched while
        // the steps are drawn; that happens in replay.
        for (int step = 0; step < 6; ++step)
        {
            const unsigned edits = rng() % 3 + 1;
            for (unsigned e = 0; e < edits; ++e)
            {
                const aqAddress before = a;
                randomEdit(rng, a);
                // Records the resulting value of each changed column and not the edit that led to
                // it. A step then depends neither on the random numbers nor on earlier steps, and
                // any of them can be dropped when the history is shortened.
                for (int c = 0; c < COL_COUNT; ++c)
                    if (a[c] != before[c])
                        steps.push_back({c, a[c], std::string()});
            }
            // About one patch in four is given a new UID; the others pass an empty one.
            steps.push_back({-1, wxString(), rng() % 4 ? std::string() : "uid-" + std::to_string(step)});
        }
        if (replay(start.second, steps).empty())
            continue;
        ++failures;
        // Tries to drop each step once, from the last to the first. Removing step k does not move
        // the steps before it, so the index stays valid when the shorter history is adopted. Any
        // failure counts, so the difference reported in the end may not be the one first met.
        for (size_t k = steps.size(); k-- > 0;)
        {
            std::vector<PatchStep> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<long>(k));
            if (!replay(start.second, fewer).empty())
                steps = fewer;
        }
        std::string card, story;
        // The shortened history is played once more to get its own difference and card for the
        // message.
        const std::string diff = replay(start.second, steps, &card);
        for (const PatchStep& s : steps)
            story += s.col < 0 ? "  patched" + (s.uid.empty() ? std::string() : " with UID " + s.uid) + "\n"
                               : "  column " + std::to_string(s.col) + " := \"" + utf8(s.value) + "\"\n";
        ADD_FAILURE() << "seed " << seed << " (RZ_SEED=" << seed << "), card " << start.first << ":\n"
                      << story << diff << "\n" << card;
    }
}

// Both sides changed from one base: merged where the fields differ.
TEST(VCardKeep, MergeByField)
{
    const aqAddress base = make({{COL_REF, "K1"}, {COL_NAME, "Schulz"}, {COL_TELEFON, "1"}, {COL_EMAIL, "a@x"},
                                 {COL_SONST, "Notiz\nGeburtstag: 1980-05-17\nKategorien: A"}});
    struct Case
    {
        const char* what;
        // Just the changes of each side; both start as copies of base.
        Fields here, there;
        bool merged;
        // Expected changes over base when the merge succeeds; left empty and not looked at for a
        // conflict.
        Fields want;
    };
    // "sonst" is merged line by line: a changed note here and changed categories there both
    // survive. Two different values for the birthday line are a conflict, and so is a line deleted
    // on one side and changed on the other. The same change made on both sides is not.
    const std::vector<Case> cases = {
        {"different fields", {{COL_TELEFON, "2"}}, {{COL_EMAIL, "b@x"}}, true, {{COL_TELEFON, "2"}, {COL_EMAIL, "b@x"}}},
        {"same field, same value", {{COL_TELEFON, "2"}}, {{COL_TELEFON, "2"}}, true, {{COL_TELEFON, "2"}}},
        {"same field, different values", {{COL_TELEFON, "2"}}, {{COL_TELEFON, "3"}}, false, {}},
        {"a field here, a line of another property there",
         {{COL_TELEFON, "2"}},
         {{COL_SONST, "Notiz\nGeburtstag: 1981-01-01\nKategorien: A"}},
         true,
         {{COL_TELEFON, "2"}, {COL_SONST, "Notiz\nGeburtstag: 1981-01-01\nKategorien: A"}}},
        {"different lines of sonst",
         {{COL_SONST, "Notiz neu\nGeburtstag: 1980-05-17\nKategorien: A"}},
         {{COL_SONST, "Notiz\nGeburtstag: 1980-05-17\nKategorien: B"}},
         true,
         {{COL_SONST, "Notiz neu\nGeburtstag: 1980-05-17\nKategorien: B"}}},
        {"one line of sonst differently", {{COL_SONST, "Notiz\nGeburtstag: 1\nKategorien: A"}},
         {{COL_SONST, "Notiz\nGeburtstag: 2\nKategorien: A"}}, false, {}},
        {"a line deleted here, one changed there", {{COL_SONST, "Notiz\nGeburtstag: 1980-05-17"}},
         {{COL_SONST, "Notiz\nGeburtstag: 1980-05-17\nKategorien: B"}}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        aqAddress here = base, there = base, want = base, out;
        for (const auto& f : c.here)
            here[f.first] = f.second;
        for (const auto& f : c.there)
            there[f.first] = f.second;
        // The other side carries a different reference number in each case. It must neither count
        // as a conflict nor reach the result: want is a copy of base, so K1 is expected.
        there[COL_REF] = "K9";
        // A false result means that the two sides conflict. The contents of out are checked only
        // after a successful merge.
        ASSERT_EQ(c.merged, aqVCardMerge(base, here, there, out));
        if (!c.merged)
            continue;
        for (const auto& f : c.want)
            want[f.first] = f.second;
        expectAddress(want, out);
    }
}
} // namespace
