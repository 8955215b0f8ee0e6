#include "data/aqFold.h"

#include <cstdint>

namespace
{
enum class Mode
{
    Search,
    Spelled,
    Collate
};

// Base letters of U+00C0..U+00FF and U+0100..U+017F; '*' marks a letter
// that gives more than one, '-' one that is kept as it is.
const char latin1[] = "aaaa*a*ceeeeiiii"
                      "dnoooo*-ouuu*y**"
                      "aaaa*a*ceeeeiiii"
                      "dnoooo*-ouuu*y*y";
const char latinA[] = "aaaaaaccccccccdd"
                      "ddeeeeeeeeeegggg"
                      "gggghhhhiiiiiiii"
                      "ii**jjkkklllllll"
                      "lllnnnnnnnnnoooo"
                      "oo**rrrrrrssssss"
                      "sstttttttuuuuuuu"
                      "uuuuwwyyyzzzzzzs";

// Collects the folded text; in search mode an "e" after "a", "o" or "u"
// joins that vowel (once).
class Out
{
public:
    Out(std::string& s, Mode mode) : s(s), join(mode == Mode::Search) {}

    void put(char c)
    {
        if (join && c == 'e' && !joined && !s.empty() &&
            (s.back() == 'a' || s.back() == 'o' || s.back() == 'u'))
        {
            joined = true;
            joinedAny = true;
            return;
        }
        joined = false;
        s.push_back(c);
    }
    void put(const char* p, size_t n)
    {
        joined = false;
        s.append(p, n);
    }
    bool endsWithVowel() const
    {
        return !s.empty() && (s.back() == 'a' || s.back() == 'o' || s.back() == 'u');
    }

    // A run of ASCII bytes, each through `to`, joined as put does.
    void putAscii(const unsigned char* p, size_t n, const char* to)
    {
        const size_t at = s.size();
        s.resize(at + n);
        char* o = &s[at];
        char prev = at > 0 ? s[at - 1] : '\0';
        for (size_t k = 0; k < n; ++k)
        {
            const char c = to[p[k]];
            if (c == 'e' && join && !joined && (prev == 'a' || prev == 'o' || prev == 'u'))
            {
                joined = true;
                joinedAny = true;
                continue;
            }
            joined = false;
            *o++ = c;
            prev = c;
        }
        s.resize(static_cast<size_t>(o - s.data()));
    }

    std::string& s;
    bool joinedAny = false;

private:
    bool join;
    bool joined = false;
};

// Decodes the character at p (n bytes left); sets `len`. A byte that starts
// no valid sequence is returned as itself with length 1 and `bad` set.
std::uint32_t next(const unsigned char* p, size_t n, size_t& len, bool& bad)
{
    bad = false;
    const unsigned char b = p[0];
    len = 1;
    if (b < 0x80)
        return b;
    size_t more = 0;
    std::uint32_t c = 0;
    if (b >= 0xC2 && b < 0xE0)
        more = 1, c = b & 0x1F;
    else if (b >= 0xE0 && b < 0xF0)
        more = 2, c = b & 0x0F;
    else if (b >= 0xF0 && b < 0xF5)
        more = 3, c = b & 0x07;
    if (more == 0 || more >= n)
    {
        bad = true;
        return b;
    }
    for (size_t j = 1; j <= more; ++j)
    {
        if ((p[j] & 0xC0) != 0x80)
        {
            bad = true;
            return b;
        }
        c = (c << 6) | (p[j] & 0x3F);
    }
    len = more + 1;
    return c;
}

// ASCII as the folding gives it: control characters become blanks, capitals
// small letters.
struct AsciiTable
{
    char to[128];
    AsciiTable()
    {
        for (int c = 0; c < 128; ++c)
            to[c] = c < 0x20 || c == 0x7F ? ' ' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                                                         : static_cast<char>(c);
    }
};
const AsciiTable ascii;

bool foldInto(std::string& target, std::string_view text, Mode mode)
{
    Out out(target, mode);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    auto umlaut = [&](char vowel) {
        out.put(vowel);
        if (mode != Mode::Collate)
            out.put('e');
    };
    while (i < n)
    {
        // Most of an address is ASCII: a run of it without decoding.
        if (p[i] < 0x80)
        {
            size_t e = i + 1;
            while (e < n && p[e] < 0x80)
                ++e;
            out.putAscii(p + i, e - i, ascii.to);
            i = e;
            continue;
        }
        size_t len;
        bool bad;
        const std::uint32_t c = next(p + i, n - i, len, bad);
        const char* raw = reinterpret_cast<const char*>(p + i);
        i += len;
        if (bad)
        {
            out.put(raw, len);
            continue;
        }
        if (c < 0x80)
        {
            if (c < 0x20 || c == 0x7F)
                out.put(' ');
            else if (c >= 'A' && c <= 'Z')
                out.put(static_cast<char>(c - 'A' + 'a'));
            else
                out.put(static_cast<char>(c));
            continue;
        }
        if (c == 0xA0)
        {
            out.put(' ');
            continue;
        }
        if (c == 0x308)   // a combining diaeresis makes an umlaut
        {
            if (mode != Mode::Collate && out.endsWithVowel())
                out.put('e');
            continue;
        }
        if (c >= 0x300 && c < 0x370)   // other combining accents
            continue;
        if (c == 0x1E9E)
        {
            out.put('s');
            out.put('s');
            continue;
        }
        char base = '-';
        if (c >= 0xC0 && c < 0x100)
            base = latin1[c - 0xC0];
        else if (c >= 0x100 && c < 0x180)
            base = latinA[c - 0x100];
        if (base == '*')
        {
            switch (c)
            {
            case 0xC4: case 0xE4: umlaut('a'); break;
            case 0xD6: case 0xF6: umlaut('o'); break;
            case 0xDC: case 0xFC: umlaut('u'); break;
            case 0xC6: case 0xE6: out.put('a'); out.put('e'); break;
            case 0x152: case 0x153: out.put('o'); out.put('e'); break;
            case 0x132: case 0x133: out.put('i'); out.put('j'); break;
            case 0xDE: case 0xFE: out.put('t'); out.put('h'); break;
            default: out.put('s'); out.put('s'); break;   // ß
            }
        }
        else if (base != '-')
            out.put(base);
        else
            out.put(raw, len);
    }
    return out.joinedAny;
}

std::string fold(std::string_view text, Mode mode)
{
    std::string s;
    s.reserve(text.size());
    foldInto(s, text, mode);
    return s;
}
} // namespace

bool aqFoldSearchAppend(std::string& out, std::string_view utf8)
{
    return foldInto(out, utf8, Mode::Search);
}

void aqFoldSpelledAppend(std::string& out, std::string_view utf8)
{
    foldInto(out, utf8, Mode::Spelled);
}

std::string aqFoldSearch(std::string_view utf8)
{
    return fold(utf8, Mode::Search);
}

std::string aqFoldSearch(const wxString& text)
{
    const std::string utf8 = text.utf8_string();
    return fold(utf8, Mode::Search);
}

std::string aqFoldSpelled(std::string_view utf8)
{
    return fold(utf8, Mode::Spelled);
}

std::string aqCollateKey(std::string_view utf8)
{
    return fold(utf8, Mode::Collate);
}

bool aqFoldPhoneAppend(std::string& out, std::string_view utf8)
{
    // The digits straight into `out`, then the country code turned into
    // the trunk "0" in place.
    const size_t at = out.size();
    bool plus = false;
    for (char c : utf8)
    {
        if (c >= '0' && c <= '9')
            out.push_back(c);
        else if (c == '+' && out.size() == at)
            plus = true;
    }
    const size_t n = out.size() - at;
    if (n == 0)
        return false;
    const std::string_view digits(out.data() + at, n);
    size_t drop;   // the digits of the country code
    if (plus)
    {
        if (digits.compare(0, 2, "49") != 0)
        {
            out.insert(at, "00");
            return true;
        }
        drop = 2;
    }
    else if (digits.compare(0, 4, "0049") == 0)
        drop = 4;
    else
        return true;
    // "+49 (0)30 …": a German number goes on without its trunk zero.
    if (at + drop < out.size() && out[at + drop] == '0')
        ++drop;
    out.replace(at, drop, "0");
    return true;
}

std::string aqFoldPhone(std::string_view utf8)
{
    std::string digits;
    aqFoldPhoneAppend(digits, utf8);
    return digits;
}
