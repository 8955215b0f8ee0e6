#include "data/aqFold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Writes the folded text at `o`; in search mode an "e" right after an "a",
// "o" or "u" joins that vowel (once: "uee" gives "ue").
#ifdef __SSE2__
const size_t plainRun = 16;
#else
const size_t plainRun = 8;

// The top bit of every byte of `t` that is 0.
inline std::uint64_t zeroBytes(std::uint64_t t)
{
    const std::uint64_t low = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((t & low) + low) | t) & ~low;
}
#endif

class Out
{
public:
    Out(char* o, char before, bool join)
        : o(o), begin(o), before(before), join(join), canJoin(join && vowel(before))
    {
    }

    static bool vowel(char c) { return c == 'a' || c == 'o' || c == 'u'; }

    void put(char c)
    {
        if (canJoin && c == 'e')
        {
            joinedAny = true;
            canJoin = false;
            return;
        }
        *o++ = c;
        canJoin = join && vowel(c);
    }
    void put(const char* p, size_t n)
    {
        std::memcpy(o, p, n);
        o += n;
        canJoin = false;
    }
    // An umlaut: its vowel, and the "e" where that is spelled out.
    void umlaut(char vowel, bool e)
    {
        put(vowel);
        if (e)
            put('e');
    }
    bool endsWithVowel() const { return vowel(o > begin ? o[-1] : before); }
    // Ends a cell: `sep` after it, and no "e" joins across.
    void separate(char sep)
    {
        *o++ = sep;
        canJoin = false;
    }

    // Up to `plainRun` bytes of plain ASCII (no control character) at `p`,
    // of which `plainRun` can be read and `left` belong to the text: as put
    // would write them, without a branch per byte. Stops before a byte that
    // is not plain ASCII and before an "e" that joins a vowel; returns how
    // many it took. Writes `plainRun` bytes at o, which has room for them.
#ifdef __SSE2__
    size_t putPlain(const unsigned char* p, size_t left)
    {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes of 0x80 and more count as negative: below a blank too.
        unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmplt_epi8(x0, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(x0, _mm_set1_epi8(0x7F)))));
        const __m128i upper =
            _mm_and_si128(_mm_cmpgt_epi8(x0, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(x0, _mm_set1_epi8('Z' + 1)));
        const __m128i x = _mm_or_si128(x0, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
        if (join)
        {
            const unsigned e = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('e'))));
            if (e)
            {
                const unsigned v = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('a')), _mm_cmpeq_epi8(x, _mm_set1_epi8('o'))),
                                 _mm_cmpeq_epi8(x, _mm_set1_epi8('u')))));
                stop |= e & ((v << 1) | (canJoin ? 1u : 0u));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
        const size_t k = std::min(stop ? static_cast<size_t>(__builtin_ctz(stop)) : plainRun, left);
        if (k > 0)
        {
            o += k;
            canJoin = join && vowel(o[-1]);
        }
        return k;
    }
#else
    size_t putPlain(const unsigned char* p, size_t left)
    {
        const std::uint64_t ones = 0x0101010101010101ULL, high = ones * 0x80;
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        // A byte of 0x7F or more, or below a blank, stops the run. Sums
        // of a byte that stops it may carry into later bytes, which are
        // not taken anyway.
        std::uint64_t stop = ((x | (x + ones)) & high) | (~(x + ones * 0x60) & high);
        // Capitals to small letters: the bytes from 'A' to 'Z' get 0x20.
        x |= ((x + ones * 0x3F) & ~(x + ones * 0x25) & high) >> 2;
        if (join)
        {
            const std::uint64_t e = zeroBytes(x ^ ones * 'e');
            if (e)
            {
                const std::uint64_t v =
                    zeroBytes(x ^ ones * 'a') | zeroBytes(x ^ ones * 'o') | zeroBytes(x ^ ones * 'u');
                stop |= e & ((v << 8) | (canJoin ? 0x80 : 0));
            }
        }
        std::memcpy(o, &x, 8);
        const size_t k = std::min(stop ? static_cast<size_t>(__builtin_ctzll(stop)) / 8 : plainRun, left);
        if (k > 0)
        {
            o += k;
            canJoin = join && vowel(o[-1]);
        }
        return k;
    }
#endif

    char* o;
    bool joinedAny = false;

private:
    char* const begin;
    const char before;
    const bool join;
    bool canJoin;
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

// Folds bytes [i, n) of `p` through `out`, where the text ends at n. With
// `padded`, the 16 bytes after n can be read and `out` has room for 16
// bytes more than the text's.
__attribute__((always_inline)) inline void foldRun(Out& out, const unsigned char* p, size_t i, const size_t n, Mode mode, bool padded)
{
    const bool spellE = mode != Mode::Collate;
    while (i < n)
    {
        // Most of an address is plain ASCII: a run of bytes at a time.
        if (padded || n - i >= plainRun)
        {
            const size_t k = out.putPlain(p + i, n - i);
            i += k;
            if (k == plainRun || i == n)
                continue;
        }
        if (p[i] < 0x80)
        {
            out.put(ascii.to[p[i]]);
            ++i;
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
        if (c == 0xA0)
        {
            out.put(' ');
            continue;
        }
        if (c == 0x308)   // a combining diaeresis makes an umlaut
        {
            if (spellE && out.endsWithVowel())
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
            case 0xC4: case 0xE4: out.umlaut('a', spellE); break;
            case 0xD6: case 0xF6: out.umlaut('o', spellE); break;
            case 0xDC: case 0xFC: out.umlaut('u', spellE); break;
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
}

// Folds `text` at `o`, where `before` was written last; no folding makes a
// text longer. Returns the end of what it wrote; `joined` tells whether an
// "e" joined a vowel. `padded` as for foldRun.
char* foldTo(char* o, char before, std::string_view text, Mode mode, bool padded, bool& joined)
{
    Out out(o, before, mode == Mode::Search);
    foldRun(out, reinterpret_cast<const unsigned char*>(text.data()), 0, text.size(), mode, padded);
    joined = out.joinedAny;
    return out.o;
}

// Folds the cells of a row (cell c ends at ends[c]) at `o`, each that is
// not empty followed by `sep`; sets bit c of `joined` where an "e" joined
// a vowel in cell c. The 16 bytes after the last cell can be read.
char* foldCells(char* o, const char* text, const std::uint32_t* ends, int count, char sep, Mode mode,
                std::uint32_t& joined)
{
    Out out(o, '\0', mode == Mode::Search);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    joined = 0;
    size_t from = 0;
    for (int c = 0; c < count; ++c)
    {
        const size_t n = ends[c];
        if (n == from)
            continue;
        out.joinedAny = false;
        foldRun(out, p, from, n, mode, true);
        if (out.joinedAny && c < 32)
            joined |= std::uint32_t(1) << c;
        out.separate(sep);
        from = n;
    }
    return out.o;
}

// The folding of `text` appended to `target`; whether an "e" joined a vowel.
bool foldInto(std::string& target, std::string_view text, Mode mode)
{
    const size_t at = target.size();
    const char before = at ? target.back() : '\0';
    target.resize(at + text.size());
    bool joined;
    char* const end = foldTo(&target[at], before, text, mode, false, joined);
    target.resize(static_cast<size_t>(end - target.data()));
    return joined;
}

std::string fold(std::string_view text, Mode mode)
{
    std::string s;
    s.reserve(text.size());
    foldInto(s, text, mode);
    return s;
}
} // namespace

char* aqFoldSpelledTo(char* out, std::string_view utf8, bool padded)
{
    bool joined;
    return foldTo(out, '\0', utf8, Mode::Spelled, padded, joined);
}

char* aqFoldSearchCells(char* out, const char* text, const std::uint32_t* ends, int count, char sep,
                        std::uint32_t& joined)
{
    return foldCells(out, text, ends, count, sep, Mode::Search, joined);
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

char* aqFoldPhoneTo(char* out, std::string_view utf8)
{
    // The digits straight to `out`, then the country code turned into the
    // trunk "0" in place.
    char* o = out;
    bool plus = false;
    for (char c : utf8)
    {
        if (c >= '0' && c <= '9')
            *o++ = c;
        else if (c == '+' && o == out)
            plus = true;
    }
    const size_t n = static_cast<size_t>(o - out);
    if (n == 0)
        return out;
    const std::string_view digits(out, n);
    size_t drop;   // the digits of the country code
    if (plus)
    {
        if (digits.compare(0, 2, "49") != 0)
        {
            // Room: the "+" was one byte of the text.
            std::memmove(out + 2, out, n);
            out[0] = out[1] = '0';
            return out + n + 2;
        }
        drop = 2;
    }
    else if (digits.compare(0, 4, "0049") == 0)
        drop = 4;
    else
        return o;
    // "+49 (0)30 …": a German number goes on without its trunk zero.
    if (drop < n && out[drop] == '0')
        ++drop;
    out[0] = '0';
    std::memmove(out + 1, out + drop, n - drop);
    return out + 1 + (n - drop);
}

std::string aqFoldPhone(std::string_view utf8)
{
    std::string digits(utf8.size() + 1, '\0');
    digits.resize(static_cast<size_t>(aqFoldPhoneTo(&digits[0], utf8) - digits.data()));
    return digits;
}
