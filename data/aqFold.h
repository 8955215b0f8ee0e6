// Foldings of address texts for finding and comparing them, with no window.
// All take and give UTF-8.
//
// German spellings are made alike: case is ignored, accents are dropped,
// "ß" is "ss", and an umlaut equals its base vowel and the vowel followed by
// "e" ("Müller", "Mueller" and "muller" all give "muller"). Letters outside
// Latin-1 and Latin Extended-A are kept as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <wx/string.h>

// The folding for search and duplicates: lower case, accents dropped,
// "ß" → "ss", "ä"/"ae" → "a", "ö"/"oe" → "o", "ü"/"ue" → "u"; control
// characters (tabs, line breaks) become blanks.
std::string aqFoldSearch(std::string_view utf8);
std::string aqFoldSearch(const wxString& text);

// The same without joining "ae", "oe", "ue" ("Müller" → "mueller"), so that a
// search for "eller" still finds "Mueller".
std::string aqFoldSpelled(std::string_view utf8);

// The spelled folding written at `out`, which has room for utf8.size()
// bytes (no folding makes a text longer); returns the end of what it
// wrote. With `padded`, the 16 bytes after the text can be read and `out`
// has room for 16 bytes more, which makes short texts faster.
char* aqFoldSpelledTo(char* out, std::string_view utf8, bool padded = false);
// The search folding of the cells of a row at once: cell c is text[ends[c -
// 1], ends[c]) (from 0 for the first); each that is not empty is folded
// and followed by `sep`. The 16 bytes after the last cell can be read, and
// `out` has room for those of the cells, one per cell and 16 more. Sets bit
// c of `joined` where an "e" joined a vowel in cell c (of the first 32).
char* aqFoldSearchCells(char* out, const char* text, const std::uint32_t* ends, int count, char sep,
                        std::uint32_t& joined);

// A telephone number as its digits only, with a leading "+49" or "0049"
// (the German country code) written as the trunk "0" and any other "+"
// as "00": "+49 30 12 34", "0049 (30) 12-34" and "030 / 12 34" all give
// "0301234". Empty when the text holds no digit.
std::string aqFoldPhone(std::string_view utf8);
// The same written at `out`, which has room for utf8.size() + 1 bytes;
// returns the end of what it wrote (`out` when the text holds no digit).
char* aqFoldPhoneTo(char* out, std::string_view utf8);

// The key that orders texts as a German reader expects (DIN 5007, variant
// 1): case ignored, umlauts sorted as their base vowel, "ß" as "ss", other
// accents dropped ("Ärger" beside "Arger"). Keys compare bytewise.
std::string aqCollateKey(std::string_view utf8);
