// Letters to many addresses with no window: the salutation of an address
// from a table of the words of "Anrede", the fields of the letter's text
// («Name», «Ort», ...), the DIN 5008 geometry of an A4 letter in form A or
// form B, and one letter laid out into pages of placed lines. Lengths are
// millimetres, font sizes points; text is measured by a function the
// caller hands in, as for the labels.
#pragma once

#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqPrLayout.h"

enum aqLtForm
{
    LT_FORM_A = 0,   // letterhead 27 mm, address field from 27 mm
    LT_FORM_B        // letterhead 45 mm, address field from 45 mm
};

// The places of a letter on A4 portrait.
struct aqLtGeometry
{
    double head = 0;            // height of the letterhead
    aqPrRect field;             // the address field, 85 × 45 mm, 20 mm from the left
    aqPrRect returnZone;        // its upper zone with the return line
    aqPrRect addressZone;       // its lower zone with the recipient
    double folds[2] = {0, 0};   // fold marks, from the top
    double punch = 148.5;       // the punch mark
    double left = 25, right = 190;   // the text's margins
    double bottom = 272;        // no text line below this
    double followTop = 20;      // where text goes on the pages after the first
    double footY = 280;         // "Seite n von m"
};

aqLtGeometry aqLetterGeometry(int form);

// One row of the salutation table: a word of "Anrede" ("Frau"), how it
// is greeted formally ("Sehr geehrte") and informally ("Liebe"). A row
// without a formal greeting names no person ("Firma"): such an address
// is greeted "Sehr geehrte Damen und Herren,".
struct aqSalRule
{
    wxString word, formal, informal;
};
using aqSalTable = std::vector<aqSalRule>;

aqSalTable aqDefaultSalutations();
// The table as one text for the settings, a row a line: word, formal and
// informal greeting separated by '|'; and back. An empty or unreadable
// text gives the default table.
wxString aqSalutationsText(const aqSalTable& table);
aqSalTable aqParseSalutations(const wxString& text);

struct aqSalutation
{
    wxString text;       // "Sehr geehrte Frau Berg,"
    bool known = true;   // false: a person greeted neutrally for want of a known Anrede
};

// The salutation of `address`. The first word of "Anrede" is looked up in
// `table` (case does not matter); the rest of it (titles) stays:
// "Sehr geehrter Herr Dr. Ott,". Informal with a first name: "Liebe Anna,".
// No first name nor name: "Sehr geehrte Damen und Herren,". An empty or
// unknown Anrede: "Guten Tag Anna Berg," (informal "Hallo Anna,"), not known.
aqSalutation aqSalute(const aqAddress& address, const aqSalTable& table, bool informal);

extern const wchar_t* const aqLtNeutral;   // "Sehr geehrte Damen und Herren,"

// The names the letter's text may hold between « and »: the column
// names but the mark ("Ref.Nr.", "Firma", "Anrede", ...), and
// "Briefanrede" for the salutation.
std::vector<wxString> aqLetterFields();

// `text` with every «field» replaced by the address's value; a name that
// is no field stays as it is. An empty field takes a blank next to it
// along (no double blank, none before a comma or point, none at a line's
// end), and a line that held only empty fields and blanks goes.
wxString aqFillFields(const wxString& text, const aqAddress& address, const wxString& salutation);

// "Bonn, 18. Dezember 2026": the place (may be empty) and the date in
// German.
wxString aqLetterDate(const wxString& place, int day, int month, int year);

// What is the same in every letter.
struct aqLetterDoc
{
    int form = LT_FORM_B;
    bool informal = false;
    bool duplex = false;         // each letter starts on a front page
    wxString senderName;         // the letterhead's first line
    wxString senderLines;        // its further lines, separated by line breaks
    wxString returnLine;         // the small line above the recipient
    wxString date;               // "Bonn, 18. Dezember 2026"
    wxString subject, body, closing, signature;
    aqSalTable salutations = aqDefaultSalutations();
};

constexpr double aqLtPt = 11.0;       // the letter's text
constexpr double aqLtReturnPt = 7.0;  // the return line
constexpr double aqLtFootPt = 9.0;    // "Seite n von m"

// One line of a letter, placed: its top left corner in millimetres.
struct aqLtLine
{
    wxString text;
    double x = 0, y = 0, pt = aqLtPt;
    bool bold = false;
};

struct aqLtPage
{
    std::vector<aqLtLine> lines;
};

struct aqLetterLayout
{
    std::vector<aqLtPage> pages;
    bool shortened = false;   // the address block was cut to its zone
    bool known = true;        // the salutation is not the neutral one for want of an Anrede
};

// The lines of `text` wrapped to `width`: at line breaks, at the last
// blank that fits, and a word wider than a line between two characters.
// Empty lines stay.
std::vector<wxString> aqWrapText(const wxString& text, double width, double pt,
                                 const aqMeasure& measure);

// The letter of `doc` to `address`: the letterhead, the return line and
// the address block on the first page, the date, subject, salutation,
// text, closing and signature flowing over as many pages as it takes
// (the closing and the signature kept together), and "Seite n von m" on
// every page of a letter of more than one. `bold` measures the bold lines
// (the sender's name, the subject); `measure` when not given.
aqLetterLayout aqLayLetter(const aqLetterDoc& doc, const aqAddress& address,
                           const aqMeasure& measure, const aqMeasure& bold = aqMeasure());
