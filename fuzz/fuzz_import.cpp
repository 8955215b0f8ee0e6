// The import of a foreign CSV file: any bytes as the file and a mapping of
// its columns onto the address fields as the import dialog makes one. The
// file is read line by line through aqFile as the import reads it, every
// line that holds a field is cut into the mapped fields and joined into a
// list row as the list's import does, and every row must split into exactly
// the 20 columns of the list, each holding the foreign field it was mapped
// from.
//
// Input: byte 0 picks the dialect (bit 0: English, ','), bytes 1..19 the
// source column of "Markierung" and the 18 fields (0: none), the rest is the
// file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include "data/aqCsv.h"
#include "data/aqFileDB.h"
#include "data/aqImpRun.h"
#include "data/aqWBr.h"
#include "fuzz/rzFuzz.h"

namespace
{
const int kColumns = 20;   // Ref.Nr., M. and the 18 address fields
const int kMapped = kColumns - 1;
const int kMaxRows = aqImportLimit;  // rows added by one import
std::string gPath;   // the file the input is written to

// The 1-based field `number` of a foreign line, empty beyond its end;
// enclosing quotes stay. The list's import cuts a line the same way.
wxString foreignField(const wxString& line, char sep, int number)
{
    const int n = static_cast<int>(line.length());
    int p = 0;
    for (int k = 1; k <= number; ++k)
    {
        if (p > n)
            return wxString();
        const int e = aqScanString(line, sep, p, n);
        RZ_FUZZ_CHECK(e >= p && e <= n);
        if (k == number)
            return e > p ? line.substr(p, e - p) : wxString();
        p = e + 1;
    }
    return wxString();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    wxLog::EnableLogging(false);
    // a file in memory where there is room for one: rewriting a file on disk
    // for every input would cost more than the rest of the run
    const wxString dir = wxFileName::IsDirWritable("/dev/shm") ? "/dev/shm/" : "";
    gPath = wxFileName::CreateTempFileName(dir + "rzfuzz-import").utf8_string();
    RZ_FUZZ_CHECK(!gPath.empty());
    ::unlink(gPath.c_str());   // only the name is needed; each input writes it anew
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + kMapped)
        return 0;
    const bool english = (data[0] & 1) != 0;
    const char sep = english ? ',' : ';';

    // The dialog keeps the target in the hundreds and the 1-based source
    // column (at most 80) below them; any byte is taken here, so a source
    // past 99 carries into the hundreds.
    short map[kMapped + 1];
    for (int k = 0; k < kMapped; ++k)
        map[k] = static_cast<short>(100 * (k + 2) + data[1 + k]);
    map[kMapped] = 0;

    {
        wxFFile out(wxString::FromUTF8(gPath), "wb");
        RZ_FUZZ_CHECK(out.IsOpened());
        const size_t n = size - 1 - kMapped;
        RZ_FUZZ_CHECK(n == 0 || out.Write(data + 1 + kMapped, n) == n);
    }

    // the import reads the whole file when it opens it; removing it at once
    // leaves nothing behind when a check stops the run
    aqFile file;
    const bool opened = file.openFile(wxString::FromUTF8(gPath));
    ::unlink(gPath.c_str());
    if (opened)
    {
        int added = 0;
        bool more;
        do
        {
            wxString line;
            more = file.readNextLine(line);
            // a line that holds no field is skipped, any other is a row; a
            // line with any character besides blanks, quotes and separators
            // holds a field
            const bool hasField = aqImportLineHasField(line, sep);
            RZ_FUZZ_CHECK(hasField ||
                          line.find_first_not_of(wxString(" \t\"\r\n") + sep) == wxString::npos);
            if (!hasField)
                continue;
            wxString row = "ARN0000000001";
            std::vector<wxString> expect{row};
            for (const short* v = map; *v != 0; ++v)
            {
                const int s = *v % 100;
                row += '\t';
                expect.push_back(s > 0 ? aqNoTab(foreignField(line, sep, s)) : wxString());
                row += expect.back();
            }
            row += '\t';

            // the list cuts the row at its tabs into its columns
            int p = 0;
            for (int col = 0; col < kColumns; ++col)
            {
                const int e = aqTabEnd(row, p);
                RZ_FUZZ_CHECK(e >= p && e <= static_cast<int>(row.length()));
                RZ_FUZZ_CHECK(aqTabValue(row, p, e) == aqTabValue(expect[col], 0, static_cast<int>(expect[col].length())));
                p = e + 1;
            }
            RZ_FUZZ_CHECK(p == static_cast<int>(row.length()));
            ++added;
        } while (added < kMaxRows && more);
    }
    file.closeFile();
    return 0;
}
