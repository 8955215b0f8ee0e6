// The address file as the program reads it: any bytes, written to a file and
// loaded by aqFile::readCSVFile (path checks, encoding found once, the UTF-8
// rows split in place, the header rule), give addresses that, saved the way
// a save writes them and loaded again, come back unchanged, row for row and
// field for field.
//
// The same bytes read in blocks (1 to 64 bytes, bits 1 to 6 of the first
// byte; 65 to 4,096 with bit 7 set as well) give what the reading of the
// whole file gives (aqReadAddressFile and aqFile::loadText): the same
// answer, records, lines read as Windows-1252 and addresses.
//
// The first input byte picks the separator (bit 0: ',' instead of ';') and
// the block size; with bit 7 set, the second byte picks how the rest is
// taken: below 128 as the file itself, else as the texts of the fields of
// addresses (separated by 0x1F, 20 to an address, ended by 0x1E), which are
// written the way the program writes them (quoted, line breaks kept) into
// an address file, so that line breaks, separators and quotes stand in
// every column; what the program writes reads back to the same texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include "data/aqCsv.h"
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

// The address file the program writes for the field texts in `data`
// (see above); `rows` gets what each address reads back as.
std::string writtenFile(const char* data, size_t size, char sep, std::vector<std::string>& rows)
{
    std::string file = "Ref.Nr.";
    file += sep;
    file += "\r\n";
    std::string row;
    std::string cell;
    int col = 0;
    auto endCell = [&] {
        if (col < COL_COUNT)
        {
            aqCsvAppendField(file, cell, sep);
            row += cell;
            row += '\x1f';
            ++col;
        }
        cell.clear();
    };
    auto endRow = [&] {
        for (; col < COL_COUNT; ++col)
        {
            file += sep;
            row += '\x1f';
        }
        file += "\r\n";
        rows.push_back(row);
        row.clear();
        col = 0;
    };
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\x1f')
            endCell();
        else if (data[i] == '\x1e')
        {
            endCell();
            endRow();
        }
        else
            cell += data[i];
    }
    if (col > 0 || !cell.empty())
    {
        endCell();
        endRow();
    }
    return file;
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
    const char sep = (data[0] & 1) ? ',' : ';';
    const size_t block = (data[0] & 0x80) ? 65 + (data[0] >> 1 & 63) * 64 : 1 + (data[0] >> 1 & 63);
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> written;
    const bool fields = (data[0] & 0x80) && size >= 2 && data[1] >= 128;
    if (fields)
    {
        // only text the program can hold: valid UTF-8 without NUL
        const wxString text = wxString::FromUTF8(bytes.data() + 1, bytes.size() - 1);
        if (text.empty() || text.utf8_string() != bytes.substr(1) || bytes.find('\0') != std::string::npos)
            return 0;
        bytes = writtenFile(bytes.data() + 1, bytes.size() - 1, sep, written);
    }
    wxString path = wxString::FromUTF8(gPath);

    // the reading of the whole file
    RZ_FUZZ_CHECK(writeFile(bytes.data(), bytes.size()));
    aqFileText text;
    wxString message;
    const aqFileUse use = aqReadAddressFile(path, text, message);
    aqFile file;
    file.setSeparator(sep);
    aqLoadResult whole;
    if (use == aqUseText)
        whole = file.loadText(text, path);

    // the reading in blocks
    aqFile blocks;
    blocks.setSeparator(sep);
    const size_t was = aqSetReadBlock(block);
    const aqLoadResult got = blocks.readCSVFile(&path);
    aqSetReadBlock(was);
    ::unlink(gPath.c_str());
    RZ_FUZZ_CHECK(got.ok() == (use == aqUseText));
    if (use != aqUseText)
        return 0;
    RZ_FUZZ_CHECK(got.records == whole.records);
    RZ_FUZZ_CHECK(got.oddLines == whole.oddLines);
    const std::vector<std::string> first = rowsOf(file.model());
    RZ_FUZZ_CHECK(rowsOf(blocks.model()) == first);
    if (fields)
        RZ_FUZZ_CHECK(first == written);
    if (whole.records == 0)
        return 0;

    const std::string saved = file.csvBytes(sep);
    RZ_FUZZ_CHECK(writeFile(saved.data(), saved.size()));
    aqFile again;
    again.setSeparator(sep);
    const aqLoadResult loaded = again.readCSVFile(&path);
    ::unlink(gPath.c_str());
    RZ_FUZZ_CHECK(loaded.ok() && loaded.records > 0);
    RZ_FUZZ_CHECK(loaded.oddLines.empty());   // what the program writes is UTF-8
    RZ_FUZZ_CHECK(rowsOf(again.model()) == first);
    return 0;
}
