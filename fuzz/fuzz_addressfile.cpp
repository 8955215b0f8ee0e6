// The address file as the program reads it: any bytes, written to a file and
// loaded by aqFile::readCSVFile (path checks, encoding found once, the UTF-8
// rows split in place, the header rule), give addresses that, saved the way
// a save writes them and loaded again, come back unchanged, row for row and
// field for field.
//
// The same bytes read in small blocks (1 to 64 bytes, bits 1 to 6 of the
// first byte) give the same addresses as read in one piece.
//
// The first input byte picks the separator (bit 0: ',' instead of ';').

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include "data/aqFileDB.h"
#include "fuzz/rzFuzz.h"

namespace
{
std::string gPath;

// Every address of the model, field by field, as UTF-8.
std::vector<std::string> rowsOf(const aqAdrModel& model)
{
    std::vector<std::string> rows;
    for (size_t row = 0; row < model.size(); ++row)
    {
        std::string line;
        for (int col = 0; col < COL_COUNT; ++col)
        {
            line += model.utf8(row, col);
            line += '\x1f';
        }
        rows.push_back(line);
    }
    return rows;
}

bool writeFile(const char* data, size_t size)
{
    wxFFile out(wxString::FromUTF8(gPath), "wb");
    return out.IsOpened() && (size == 0 || out.Write(data, size) == size) && out.Close();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    wxLog::EnableLogging(false);
    const wxString dir = wxFileName::IsDirWritable("/dev/shm") ? "/dev/shm/" : "";
    gPath = wxFileName::CreateTempFileName(dir + "rzfuzz-file").utf8_string();
    RZ_FUZZ_CHECK(!gPath.empty());
    ::unlink(gPath.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    aqFile file;
    file.setSeparator((data[0] & 1) ? ',' : ';');
    RZ_FUZZ_CHECK(writeFile(reinterpret_cast<const char*>(data + 1), size - 1));
    wxString path = wxString::FromUTF8(gPath);
    const size_t records = file.readCSVFile(&path).records;
    ::unlink(gPath.c_str());
    if (records == 0)
        return 0;   // refused (no text) or empty: nothing to compare
    const std::vector<std::string> first = rowsOf(file.model());
    {
        RZ_FUZZ_CHECK(writeFile(reinterpret_cast<const char*>(data + 1), size - 1));
        aqFile blocks;
        blocks.setSeparator(file.separator());
        const size_t was = aqSetReadBlock(1 + ((data[0] >> 1) & 63));
        const aqLoadResult got = blocks.readCSVFile(&path);
        aqSetReadBlock(was);
        ::unlink(gPath.c_str());
        RZ_FUZZ_CHECK(got.records == records);
        RZ_FUZZ_CHECK(rowsOf(blocks.model()) == first);
    }

    const std::string written = file.csvBytes(file.separator());
    RZ_FUZZ_CHECK(writeFile(written.data(), written.size()));
    aqFile again;
    again.setSeparator(file.separator());
    const aqLoadResult loaded = again.readCSVFile(&path);
    ::unlink(gPath.c_str());
    RZ_FUZZ_CHECK(loaded.ok() && loaded.records > 0);
    RZ_FUZZ_CHECK(loaded.oddLines.empty());   // what the program writes is UTF-8
    RZ_FUZZ_CHECK(rowsOf(again.model()) == first);
    return 0;
}
