// The import of a foreign CSV file: any bytes as the file and a mapping of
// its columns onto the address fields as the import dialog makes one. The
// file is read record by record through aqFile as the import reads it and
// every record is cut into its fields by the import's own aqForeignFields;
// the records and fields must be those the plain reference reader finds in
// the same decoded text, and the address a record gives through the mapping
// must hold in every column the field it was mapped from.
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
#include "fuzz/rzFuzz.h"
#include "tests/support/rzForeignCsv.h"

namespace
{
const int kMapped = COL_COUNT - 1;   // "Markierung" and the 18 address fields
std::string gPath;   // the file the input is written to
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
    const wchar_t sep = english ? L',' : L';';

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
    wxString text;
    const bool decoded = aqReadForeignText(wxString::FromUTF8(gPath), text);
    aqFile file;
    wxString header = "x";
    const int headerLen = file.readCSVLine(header, wxString::FromUTF8(gPath), sep);
    const bool opened = file.openFile(wxString::FromUTF8(gPath), sep);
    ::unlink(gPath.c_str());
    RZ_FUZZ_CHECK(opened == decoded);
    if (!opened)
        return 0;

    const RzCsvTable expect = rzCsvReference(text.ToStdWstring(), sep);
    RZ_FUZZ_CHECK(headerLen == static_cast<int>(header.length()));
    if (expect.empty())
        RZ_FUZZ_CHECK(header.empty());
    else
    {
        const std::vector<wxString> head = aqForeignFields(header, sep);
        RZ_FUZZ_CHECK(head.size() == expect[0].size());
        for (size_t f = 0; f < head.size(); ++f)
            RZ_FUZZ_CHECK(head[f].ToStdWstring() == expect[0][f]);
    }
    size_t k = 1;   // the header is never handed out
    wxString record;
    while (file.readNextLine(record))
    {
        const std::vector<wxString> fields = aqForeignFields(record, sep);
        if (k >= expect.size())
        {
            // the one empty record after the last
            RZ_FUZZ_CHECK(k == expect.size() && record.empty());
            ++k;
            continue;
        }
        RZ_FUZZ_CHECK(fields.size() == expect[k].size());
        for (size_t f = 0; f < fields.size(); ++f)
            RZ_FUZZ_CHECK(fields[f].ToStdWstring() == expect[k][f]);

        // a record holds a field when one of its fields has text
        bool any = false;
        for (const wxString& f : fields)
            any = any || aqImportHasText(f);
        RZ_FUZZ_CHECK(any == aqImportLineHasField(record, static_cast<char>(sep)));

        // every column gets the field it was mapped from
        const aqAddress a = aqImportAddress(fields, map);
        RZ_FUZZ_CHECK(a[COL_REF].empty());
        for (int j = 0; j < kMapped; ++j)
        {
            const int s = map[j] % 100;
            const wxString want = s > 0 && static_cast<size_t>(s) <= fields.size()
                                      ? fields[static_cast<size_t>(s) - 1]
                                      : wxString();
            RZ_FUZZ_CHECK(a[j + 1] == want);
        }
        ++k;
    }
    RZ_FUZZ_CHECK(!file.importing());
    // every record of the file came, and the empty one after the last
    RZ_FUZZ_CHECK(expect.empty() ? k == 1 : k == expect.size() + 1);
    return 0;
}
