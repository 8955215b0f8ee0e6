// The pieces the vCard reader is made of, shared by its two sources: content
// lines and their properties (aqVCard.cpp), and turning values into text and
// a card's properties into an address (aqVCard_m.cpp).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/strconv.h>
#include <wx/string.h>

#include "data/aqAddress.h"

namespace aqvc
{
struct Range
{
    const char* b = nullptr;
    const char* e = nullptr;
    size_t size() const { return static_cast<size_t>(e - b); }
    bool empty() const { return b == e; }
};

inline char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Case-insensitive comparison with the first n characters of an upper-case
// ASCII literal.
inline bool isN(Range r, const char* lit, size_t n)
{
    if (r.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (upper(r.b[i]) != lit[i])
            return false;
    return true;
}

template <size_t N>
inline bool is(Range r, const char (&lit)[N])
{
    return isN(r, lit, N - 1);
}

template <size_t N>
inline bool startsWith(Range r, const char (&lit)[N])
{
    return r.size() >= N - 1 && isN(Range{r.b, r.b + N - 1}, lit, N - 1);
}

inline Range trim(Range r)
{
    while (r.b < r.e && (*r.b == ' ' || *r.b == '\t'))
        ++r.b;
    while (r.e > r.b && (r.e[-1] == ' ' || r.e[-1] == '\t'))
        --r.e;
    return r;
}

inline bool nameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

enum : unsigned
{
    T_HOME = 1,
    T_WORK = 2,
    T_CELL = 4,
    T_FAX = 8,
    T_VOICE = 16,
    T_PAGER = 32,
    T_PREF = 64,
    // the other kinds of TEL, for their names in "sonst"
    T_TEXT = 128,
    T_VIDEO = 256,
    T_CAR = 512,
    T_ISDN = 1024,
    T_TEXTPHONE = 2048,
    T_MODEM = 4096,
    T_MSG = 8192,
    T_BBS = 16384,
};

enum Encoding
{
    ENC_NONE,
    ENC_QP,
    ENC_B64,
};

// One property of a card: ranges into the file's bytes or into an unfolded
// copy of its line.
struct Prop
{
    Range group, name, value, charset;
    unsigned types = 0;
    int pref = 0;   // PREF=n of vCard 4.0, 1 most preferred; 0 none
    Encoding enc = ENC_NONE;
    bool uri = false;
    bool used = false;   // mapped onto a field, or left out on purpose
};

// Turns value bytes into text: quoted-printable, escapes, charset.
class Decoder
{
public:
    // The text of `r`, a part of p's value.
    wxString text(const Prop& p, Range r);

private:
    wxString convert(const Prop& p);
    wxMBConv* charsetConv(Range name);

    std::string qp, bytes;
    std::vector<wchar_t> wide;
    std::map<std::string, std::unique_ptr<wxCSConv>> convs;
};

// Where the fields of one address came from: indexes into the card's
// properties (-1: none), and the lines appended to "sonst" with the property
// each shows.
struct Origin
{
    bool own = false;       // one of this program's cards
    bool nameFromFn = false;
    int n = -1, fn = -1, org = -1, note = -1, adr = -1, mail = -1, tel = -1, fax = -1, cell = -1, nr = -1;
    int ref = -1, mark = -1, typ = -1, steuerId = -1, ustId = -1;
    struct Extra
    {
        int prop;            // the property the line shows
        bool region;         // the region part of ADR `prop`
        wxString line;       // "label: value"
    };
    std::vector<Extra> extras;
    std::vector<int> asPatched;   // X-RUREZADA-FIELD properties
};

// Maps the properties of one card onto an address.
class Mapper
{
public:
    void card(std::vector<Prop>& props, aqAddress& a, Origin* origin = nullptr);
    Decoder& decoder() { return dec; }

private:
    wxString text(const Prop& p) { return dec.text(p, p.value); }
    // One component of a structured value (N, ADR), without the blanks
    // around it unless the card is one of this program's own.
    wxString component(const Prop& p, Range r);
    wxString telText(const Prop& p);
    wxString label(const std::vector<Prop>& props, const Prop& p);
    wxString extraValue(const Prop& p);
    void street(const Prop& p, const Prop* nr, bool own, aqAddress& a, wxString& region);
    void patchedFields(const std::vector<Prop>& props, const std::vector<int>& which, aqAddress& a);

    Decoder dec;
    bool ownCard = false;
};
// One card read for patching: its properties with the bytes each takes
// in the text (line ends included), the END line, and what was read.
struct Parsed
{
    std::deque<std::string> pool;   // unfolded lines the ranges point into
    std::vector<Prop> props;
    std::vector<Range> spans;
    Range end;
    aqAddress addr;
    Origin origin;
};

// Reads the one card in data[0, len) (no byte-order mark); false when the
// text is not exactly one good card. The ranges point into `data`, which
// must outlive `out`.
bool parseOne(const char* data, size_t len, Parsed& out);

// Splits a structured value at every ';' that no backslash escapes.
int splitParts(Range v, Range* out, int max);
// Splits a trailing house number off a street, as the reader does.
bool splitHouseNumber(const wxString& street, wxString& rest, wxString& nr);
// Appends `text` as UTF-8 with the text escapes of vCard.
void appendEscaped(std::string& out, const wxString& text);
// Appends the content line `line` folded after every 75 octets (the
// continuation's blank counts), never inside a UTF-8 sequence, each piece
// ended by `eol`.
void appendFolded(std::string& out, const std::string& line, const char* eol = "\r\n");
// Whether the card's PRODID or X-RUREZADA-REF make it one of this program's.
bool isOwnProp(const Prop& p);
// The key of field `col` in an X-RUREZADA-FIELD property ("NAME", "SONST");
// null for the reference number.
const char* fieldKey(int col);
// The check a field's value as the card's other properties give it is
// known by in an X-RUREZADA-FIELD property: 16 hex digits.
std::string fieldCheck(const wxString& value);
// `a` and `b` joined by `sep`, or whichever of them is not empty.
wxString join(const wxString& a, const wxString& b, const wchar_t* sep);

} // namespace aqvc
