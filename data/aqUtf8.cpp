/*
 * Decodes UTF-8 by hand, testing each sequence for length, overlong form and range before keeping
 * it. The text helper runs the decoder leniently, where it cannot fail, and so ignores the result.
 */
#include "data/aqUtf8.h"

bool aqDecodeUtf8(std::string_view in, std::vector<wchar_t>& out, bool lenient)
{
    out.clear();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned c = s[i];
        unsigned cp = 0, need = 0;
        if (c < 0x80)
        {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        bool ok = true;
        // C0, C1 and F5 upwards are left out: they could begin only overlong forms or values above
        // U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF)
            cp = c & 0x1F, need = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            cp = c & 0x0F, need = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            cp = c & 0x07, need = 3;
        else
            ok = false;
        for (unsigned k = 1; ok && k <= need; ++k)
        {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (s[i + k] & 0x3F);
        }
        if (ok && ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (need == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok)
        {
            if (!lenient)
                return false;
            // Moving on by one byte lets a valid character inside a broken sequence survive: E2 82
            // 41 gives two U+FFFD and then "A".
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        if (sizeof(wchar_t) == 2 && cp >= 0x10000)
        {
            // With 16-bit wchar_t, U+1F600 becomes the pair D83D DE00.
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(static_cast<wchar_t>(cp));
        i += need + 1;
    }
    return true;
}


wxString aqFromUtf8Lenient(std::string_view in)
{
    std::vector<wchar_t> wide;
    aqDecodeUtf8(in, wide, true);
    return wxString(wide.data(), wide.size());
}
