// The record and field rules of the address file, on plain text: how one
// field text is written, where a record ends, where a field ends and what
// text a field stands for. Nothing here touches a file or a window.
//
// Writing: a text goes out unchanged unless it contains the separator, a
// double quote, CR or LF; then it is enclosed in double quotes, every inner
// double quote is doubled and line breaks stay as they are.
//
// Reading also accepts the older form, where a text was quoted only for the
// separator and inner quotes were never doubled, and which had no line
// breaks inside a record. A quoted field runs on past a line end only where
// the writer above could have produced the record: the field closes
// properly, and the record that results has exactly the 20 fields of an
// address line, each followed by the separator, and ends at a line end right
// after the last one. Otherwise the line is one record of its own, as the
// older form reads it, and a quote that is never closed on its line stays
// part of the text. The two forms still disagree on one kind of old text:
// one that itself begins and ends with a quote and has only doubled quotes
// inside, e.g. "a""b", now reads as a"b instead of a""b.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "data/aqAddress.h"

// The rules below work on any code unit: wchar_t for decoded text and char
// for UTF-8 bytes (separator, quote and line breaks are single bytes there,
// and no byte of a longer UTF-8 sequence can be taken for one of them).
// `sep` takes the code unit type of the text.
template <class T>
struct aqSameType
{
    using type = T;
};
template <class T>
using aqSame = typename aqSameType<T>::type;

// Appends `text` as one field followed by `sep`.
void aqCsvAppendField(wxString& out, const wxString& text, wchar_t sep);
void aqCsvAppendField(std::string& out, std::string_view text, char sep);

// The end of the record that starts at `pos` in s[0, len): sets `recEnd` to
// the index of its line end (or len) and returns where the next record
// starts (after CR LF, LF or CR; len at the end). A line break belongs to
// the record only inside a quoted field that opens at a field start and is
// properly closed later (by a lone quote followed by the separator, a line
// end or the end of the text, with nothing but doubled quotes before it),
// and only when the record then consists of exactly `fields` fields, each
// followed by the separator, and nothing else. Otherwise the record is the
// line.
template <class C>
size_t aqCsvNextRecord(const C* s, size_t pos, size_t len, aqSame<C> sep, size_t& recEnd,
                       size_t fields = COL_COUNT);

// The same for the bytes of a file read in blocks: the rule reads as far as
// it must, past the block in hand, so that where a record ends never depends
// on where a block ends.
class aqFileWindow;
size_t aqCsvNextRecord(const aqFileWindow& s, size_t pos, size_t len, char sep, size_t& recEnd,
                       size_t fields = COL_COUNT);

// The index of the separator that ends the field starting at `start` in
// s[start, end), or `end`; the same rule as aqScanString (a quote at the
// field's start protects separators up to the next quote, a doubled quote
// chains two stretches). `quoted` tells whether a protected stretch began.
template <class C>
size_t aqCsvFieldEnd(const C* s, size_t start, size_t end, aqSame<C> sep, bool& quoted);

// The text a raw field stands for, given the `quoted` result of its scan:
// a part of s[0, len) itself, or `scratch` when doubled quotes are undone.
template <class C>
std::basic_string_view<C> aqCsvFieldValue(const C* s, size_t len, bool quoted,
                                          std::basic_string<C>& scratch);
wxString aqCsvFieldText(const wchar_t* s, size_t len, bool quoted);

// The index of the separator that ends the field starting at `start` in
// s[start, end), or `end` (also when start >= end). A double quote at the
// start of the field protects the separators up to the next double quote; a
// doubled quote chains two such stretches. `quoted`, when given, tells
// whether a protected stretch was entered.
int aqScanString(const wxString& s, char sep, int start, int end, bool* quoted = nullptr);

// Splits one record into at most `maxFields` field texts; `out` gets exactly
// `maxFields` entries, the missing ones empty.
void aqCsvSplitRecord(const wchar_t* s, size_t len, wchar_t sep, size_t maxFields,
                      std::vector<wxString>& out);

// ---- foreign CSV files ------------------------------------------------------
// A CSV file written by another program (a spreadsheet, a shop, a mail
// program) is read as RFC 4180 has it, with any of the separators: a field
// that begins with a double quote runs to the next lone double quote, and
// separators and line breaks (CR LF, LF, CR) up to there are part of its
// text; a doubled quote inside stands for one quote, and the enclosing
// quotes are no part of the text. What follows the closing quote up to the
// next separator or line end is taken as it stands, and so is a quote in a
// field that does not begin with one. A quote that begins a field but is
// never closed before the end of the text is an ordinary character, so one
// stray quote cannot swallow the rest of a file. A record ends at a line
// end outside a quoted field.

// The end of the foreign record that starts at `pos` in s[0, len): sets
// `recEnd` to the index of the line end that ends it (or len) and returns
// where the next record starts (len at the end).
size_t aqForeignNextRecord(const wchar_t* s, size_t pos, size_t len, wchar_t sep, size_t& recEnd);

// The field texts of one foreign record, s[0, len) without its line end:
// always at least one (an empty record is one empty field).
std::vector<wxString> aqForeignFields(const wchar_t* s, size_t len, wchar_t sep);
std::vector<wxString> aqForeignFields(const wxString& record, wchar_t sep);
