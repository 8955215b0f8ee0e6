// The address file read in blocks against the reading of the whole file,
// on generated files: the program's own format and files of other programs
// in both dialects (';' and ','), with line breaks, separators and quotes in
// every column, quotes that never close, byte-order marks (UTF-8, UTF-16,
// UTF-32), CR LF, LF and CR, characters of two to four bytes wherever a
// block ends, lines that are no UTF-8, NUL bytes, cut files and stray bytes;
// read in blocks of 1 byte to 4 MB. Both readings must give the same answer,
// the same record count, the same lines named as Windows-1252 and the same
// addresses.
//
// A failing file prints its seed, block size and a shortened copy of the
// file; the seed then goes into kFoundSeeds, which run before the others.
// RZ_READER_DIFF_FILES sets how many seeds run (default 300).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/log.h>

#include "data/aqFileDB.h"

namespace
{
// Seeds that once found a difference. 1002: a quoted field over two lines
// whose record needs fields beyond the block, read as two records
// (shortened: ;;"""""";;;"";;"""""\n";"";d;;ß;Z;;;d;;"""""";;ü; in blocks
// of one byte).
const std::uint64_t kFoundSeeds[] = {1002};

class Rng
{
public:
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

private:
    std::uint64_t s;
};

// The pieces a field is made of: ASCII, characters of two, three and four
// bytes, the separators of both dialects, quotes, line breaks.
const char* const kPieces[] = {
    "M\xC3\xBCller", "Stra\xC3\x9F" "e", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "abc", "1",
    ";", ",", "\"", "\"\"", "\r\n", "\n", "\r", " ", "Zoll \"Nord", "\xC3\xA4\xC3\xB6",
};

std::string fieldText(Rng& rng)
{
    std::string t;
    const size_t pieces = rng.chance(30) ? 0 : 1 + rng.below(rng.chance(10) ? 40 : 4);
    for (size_t i = 0; i < pieces; ++i)
        t += kPieces[rng.below(sizeof kPieces / sizeof kPieces[0])];
    return t;
}

// One field as the program writes it (quoted when it must be, quotes
// doubled), as another program may (every field quoted), or as typed into
// an old file (never quoted: a quote that never closes, a bare line break).
std::string fieldBytes(Rng& rng, const std::string& text, char sep, int style)
{
    const bool needs = text.find_first_of(std::string("\"\r\n") + sep) != std::string::npos;
    if (style == 2 || (style == 0 && !needs))
        return text;
    std::string out = "\"";
    for (char c : text)
    {
        out += c;
        if (c == '"')
            out += '"';
    }
    if (!rng.chance(3))   // now and then a quote that never closes
        out += '"';
    return out;
}

// A file of a few addresses, as UTF-8 bytes before any mark or encoding.
std::string addressText(Rng& rng, char sep)
{
    const char* const ends[] = {"\r\n", "\n", "\r"};
    const size_t lineEnd = rng.below(4);   // 3: mixed
    auto end = [&] { return ends[lineEnd < 3 ? lineEnd : rng.below(3)]; };
    const bool own = rng.chance(50);   // the program's own format: a separator after every field
    std::string text;
    if (rng.chance(70))
    {
        text = "Ref.Nr.";
        text += sep;
        text += "M.";
        text += sep;
        text += "Name";
        text += sep;
        text += end();
    }
    const size_t rows = rng.below(12);
    for (size_t r = 0; r < rows; ++r)
    {
        const int style = rng.chance(70) ? 0 : static_cast<int>(rng.below(3));
        const size_t fields = own && rng.chance(80) ? 20 : 1 + rng.below(24);
        std::string line;
        for (size_t f = 0; f < fields; ++f)
        {
            std::string t = f == 0 && rng.chance(70) ? "ARN000000" + std::to_string(1000 + r) : fieldText(rng);
            line += fieldBytes(rng, t, sep, style);
            if (own || f + 1 < fields)
                line += sep;
        }
        if (rng.chance(5))
            line = "kurz";
        text += line;
        if (r + 1 < rows || rng.chance(80))
            text += end();
    }
    return text;
}

// `text` (valid UTF-8) in UTF-16 or UTF-32 with its byte-order mark.
std::string wide(const std::string& text, int width, bool big)
{
    const wxString w = wxString::FromUTF8(text.data(), text.size());
    std::string out;
    auto unit = [&](std::uint32_t u) {
        for (int i = 0; i < width; ++i)
            out += static_cast<char>(u >> (8 * (big ? width - 1 - i : i)));
    };
    unit(0xFEFF);
    for (wxString::const_iterator it = w.begin(); it != w.end(); ++it)
    {
        const std::uint32_t c = static_cast<std::uint32_t>((*it).GetValue());
        if (width == 2 && c >= 0x10000)
        {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            unit(c);
    }
    return out;
}

// A whole generated file: text, encoding, and now and then damage.
// `isWide` tells whether it is UTF-16 or UTF-32.
std::string addressFile(Rng& rng, char sep, bool& isWide)
{
    std::string bytes = addressText(rng, sep);
    const size_t encoding = rng.below(12);
    switch (encoding)
    {
    case 0: bytes = "\xEF\xBB\xBF" + bytes; break;
    case 1: bytes = wide(bytes, 2, rng.chance(50)); break;
    case 2: bytes = wide(bytes, 4, rng.chance(50)); break;
    default: break;
    }
    isWide = encoding == 1 || encoding == 2;
    const size_t damage = rng.below(20);
    if (!bytes.empty() && damage == 0)
        bytes.insert(rng.below(bytes.size()), 1, '\0');
    else if (!bytes.empty() && damage == 1)   // a line another program wrote in Windows-1252
        bytes.insert(rng.below(bytes.size()), 1, rng.chance(50) ? '\xE4' : '\x80');
    else if (!bytes.empty() && damage == 2)   // cut, perhaps in a character
        bytes.resize(rng.below(bytes.size()));
    else if (!bytes.empty() && damage == 3)
        bytes[rng.below(bytes.size())] = static_cast<char>(rng.below(256));
    return bytes;
}

class ReaderDiff
{
public:
    ReaderDiff()
    {
        char templ[] = "/tmp/rz-readerdiff-XXXXXX";
        folder = mkdtemp(templ);
        path = wxString::FromUTF8(folder + "/adressen.csv");
    }
    ~ReaderDiff() { std::system(("rm -rf '" + folder + "'").c_str()); }

    // What differs between the whole reading of `bytes` and the reading in
    // blocks of `block` bytes; empty when nothing does.
    std::string differs(const std::string& bytes, char sep, size_t block)
    {
        {
            std::ofstream out(folder + "/adressen.csv", std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        brokenCell = false;
        wxLogNull quiet;
        aqFileText text;
        wxString message;
        const aqFileUse use = aqReadAddressFile(path, text, message);
        aqFile whole;
        whole.setSeparator(sep);
        aqLoadResult want;
        if (use == aqUseText)
            want = whole.loadText(text, path);
        else
            want.status = use == aqUseNoAddressFile ? aqFileStatus::NoAddressFile : aqFileStatus::Unreadable;

        const size_t was = aqSetReadBlock(block);
        aqFile blocks;
        blocks.setSeparator(sep);
        const aqLoadResult got = blocks.readCSVFile(&path);
        aqSetReadBlock(was);
        if (got.status != want.status)
            return "status " + std::to_string(int(got.status)) + " instead of " + std::to_string(int(want.status));
        if (got.records != want.records)
            return "records " + std::to_string(got.records) + " instead of " + std::to_string(want.records);
        if (got.oddLines != want.oddLines)
            return "other lines read as Windows-1252";
        if (blocks.model().size() != whole.model().size())
            return "rows " + std::to_string(blocks.model().size()) + " instead of " +
                   std::to_string(whole.model().size());
        if (blocks.csvBytes(sep) != whole.csvBytes(sep))
            return "the addresses differ";
        for (size_t r = 0; r < whole.model().size() && !brokenCell; ++r)
            for (int c = 0; c < COL_SONST && !brokenCell; ++c)
                brokenCell = whole.model().utf8(r, c).find_first_of("\r\n") != std::string_view::npos;
        return std::string();
    }

    // `bytes` made as short as it can be while it still differs: lines
    // first, then single bytes.
    std::string shorten(std::string bytes, char sep, size_t block)
    {
        for (size_t chunk = bytes.size() / 2; chunk >= 1; chunk /= 2)
            for (size_t at = 0; at + chunk <= bytes.size();)
            {
                std::string shorter = bytes;
                shorter.erase(at, chunk);
                if (!differs(shorter, sep, block).empty())
                    bytes = shorter;
                else
                    at += chunk;
            }
        return bytes;
    }

    // Whether the last file read has a line break in a field other than the
    // note.
    bool brokenCell = false;

private:
    std::string folder;
    wxString path;
};

// The bytes as a C string literal.
std::string quoted(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes)
    {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X\"\"", c);
            out += hex;
        }
    }
    return out + "\"";
}

// The block sizes one file is read in: every size up to a few bytes beyond
// its shortest records, sizes around its length, and the usual 4 MB.
std::vector<size_t> blockSizes(Rng& rng, size_t length)
{
    std::vector<size_t> sizes = {1, 2, 3, 4, 5, 7, 16, size_t(4) << 20};
    for (int i = 0; i < 4; ++i)
        sizes.push_back(1 + rng.below(length + 2));
    sizes.push_back(length > 0 ? length : 1);
    return sizes;
}
} // namespace

TEST(ReaderDiffTest, BlocksOfEverySizeGiveTheWholeReadingOfGeneratedFiles)
{
    const char* env = std::getenv("RZ_READER_DIFF_FILES");
    const std::uint64_t files = env ? std::strtoull(env, nullptr, 10) : 300;
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s : kFoundSeeds)
        seeds.push_back(s);
    for (std::uint64_t s = 1; s <= files; ++s)
        seeds.push_back(1000 + s);
    ReaderDiff diff;
    size_t wideFiles = 0, brokenCells = 0;
    for (std::uint64_t seed : seeds)
    {
        Rng rng(seed);
        const char sep = rng.chance(50) ? ';' : ',';
        bool isWide = false;
        const std::string bytes = addressFile(rng, sep, isWide);
        wideFiles += isWide;
        bool broken = false;
        for (size_t block : blockSizes(rng, bytes.size()))
        {
            const std::string what = diff.differs(bytes, sep, block);
            broken = broken || diff.brokenCell;
            if (what.empty())
                continue;
            const std::string shortest = diff.shorten(bytes, sep, block);
            FAIL() << "seed " << seed << ", separator '" << sep << "', blocks of " << block << " bytes: "
                   << what << "\nshortened file (" << shortest.size() << " bytes; \""
                   << diff.differs(shortest, sep, block) << "\"): " << quoted(shortest);
        }
        brokenCells += broken;
    }
    // the generator reaches what it is for
    EXPECT_GT(wideFiles, files / 20);
    EXPECT_GT(brokenCells, files / 10);
}
