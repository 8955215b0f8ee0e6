// The search and the "Nicht doppelt" file on any text. The input's first
// line is a query, every further line an address (its cells separated by
// tabs, bytes taken as Latin-1 so that any input is text). Checked:
// - a query typed letter by letter finds, at every step, what a fresh search
//   for the same text finds (the narrowing from earlier results is exact),
//   and a search that folds the rows for itself finds what one of the rows
//   folded ahead finds;
// - the cells of a row folded at once give what each folded alone gives;
// - the text of any cell, searched for, finds its own row, also after the
//   row was written and folded again alone;
// - every line "a<tab>b" of the input, read as a "Nicht doppelt" file,
//   marks the pair of a and b;
// - the foldings give no control character and no more than four bytes
//   per byte of input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "data/aqAdrModel.h"
#include "data/aqDupes.h"
#include "data/aqFold.h"
#include "data/aqSearchIdx.h"
#include "fuzz/rzFuzz.h"

namespace
{
void checkFolding(const std::string& folded, size_t inputBytes)
{
    for (char c : folded)
        RZ_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    RZ_FUZZ_CHECK(folded.size() <= 4 * inputBytes);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const wxString text = wxString::From8BitData(bytes.data(), bytes.size());

    checkFolding(aqFoldSearch(std::string_view(bytes)), size);
    checkFolding(aqFoldSpelled(bytes), size);
    checkFolding(aqCollateKey(bytes), size);
    for (char c : aqFoldPhone(bytes))
        RZ_FUZZ_CHECK(c >= '0' && c <= '9');

    // The input's tabs part it into cells, folded at once and one by one.
    {
        std::vector<std::uint32_t> ends;
        std::string each;
        for (size_t from = 0;;)
        {
            const size_t tab = std::min(bytes.find('\t', from), bytes.size());
            const std::string_view cell(bytes.data() + from, tab - from);
            if (!cell.empty())
                each += aqFoldSearch(cell) + '\x1f';
            ends.push_back(static_cast<std::uint32_t>(tab - (ends.size())));
            if (tab == bytes.size())
                break;
            from = tab + 1;
        }
        std::string text;   // the cells one after the other, no tabs
        for (char c : bytes)
            if (c != '\t')
                text += c;
        text.append(16, '\0');
        std::string out(text.size() + ends.size() + 16, '\0');
        std::uint32_t joined;
        char* end = aqFoldSearchCells(&out[0], text.data(), ends.data(), static_cast<int>(ends.size()), '\x1f', joined);
        RZ_FUZZ_CHECK(std::string(out.data(), static_cast<size_t>(end - out.data())) == each);
    }

    const size_t firstBreak = text.find('\n');
    const wxString query = text.substr(0, firstBreak);
    aqAdrModel model;
    if (firstBreak != wxString::npos)
    {
        wxStringTokenizer lines(text.substr(firstBreak + 1), "\n", wxTOKEN_RET_EMPTY_ALL);
        while (lines.HasMoreTokens() && model.size() < 50)
        {
            const wxString line = lines.GetNextToken();
            std::vector<wxString> cells;
            wxStringTokenizer cut(line, "\t", wxTOKEN_RET_EMPTY_ALL);
            while (cut.HasMoreTokens() && cells.size() < COL_COUNT)
                cells.push_back(cut.GetNextToken());
            std::vector<const wchar_t*> p;
            std::vector<size_t> n;
            for (const wxString& c : cells)
            {
                p.push_back(c.wc_str());
                n.push_back(c.length());
            }
            model.appendRow(p.data(), n.data(), cells.size(), 3);
        }
    }

    aqSearchIdx typing;
    aqSearchIdx ahead;
    ahead.prepare(model, model.size());
    for (size_t k = 0; k <= query.length() && k <= 64; ++k)
    {
        aqSearchIdx fresh;
        const wxString prefix = query.substr(0, k);
        const std::vector<size_t> found = fresh.match(model, prefix);
        RZ_FUZZ_CHECK(typing.match(model, prefix) == found);
        RZ_FUZZ_CHECK(ahead.match(model, prefix) == found);
    }
    aqSearchIdx index;
    index.prepare(model, model.size());
    for (size_t r = 0; r < model.size(); ++r)
        for (int c = 0; c < COL_COUNT; ++c)
        {
            const std::vector<size_t> found = index.match(model, model.text(r, c));
            RZ_FUZZ_CHECK(std::binary_search(found.begin(), found.end(), r));
        }

    // the first row written with the query as its name, folded alone
    if (!model.empty())
    {
        aqAddress a = model.address(0);
        a[COL_NAME] = query;
        model.store(0, a, false, aqRefNrState{"ARN", 3, 1});
        index.changed(model, 0);
        aqSearchIdx fresh;
        RZ_FUZZ_CHECK(index.match(model, query) == fresh.match(model, query));
        const std::vector<size_t> found = index.match(model, query);
        RZ_FUZZ_CHECK(!found.empty() && found[0] == 0);
    }

    aqNoDup marks;
    marks.read(text);
    wxStringTokenizer lines(text, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens())
    {
        const wxString line = lines.GetNextToken();
        const int tab = line.Find('\t');
        if (tab != wxNOT_FOUND)
            RZ_FUZZ_CHECK(marks.covers({line.Left(tab), line.Mid(tab + 1)}));
    }
    return 0;
}
