// The address file's records: any bytes, decoded as the file reader decodes
// them, are cut into records of 20 fields. Written back the way a save writes
// them (header line, every field through aqCsvAppendField, CR LF, UTF-8) and
// read again, they must give the same records: whatever the reader makes of
// foreign text, what the program itself wrote reads back unchanged.
//
// The first input byte picks the separator (bit 0: ',' instead of ';') and
// how the rest becomes text (bit 1: two bytes per UTF-16 code unit, taken as
// they are, instead of the reader's decoding).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/convauto.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include "data/aqAddress.h"
#include "data/aqCsv.h"
#include "data/aqSafeFile.h"
#include "fuzz/rzFuzz.h"

namespace
{
const size_t kColumns = 20;   // Ref.Nr., M. and the 18 address fields

using Records = std::vector<std::vector<wxString>>;

// Every record of `text` split into kColumns fields, checking that the record
// scan always moves on and stays inside the text.
Records readRecords(const wxString& text, wchar_t sep)
{
    Records records;
    const wchar_t* s = text.wc_str();
    const size_t len = text.length();
    std::vector<wxString> fields;
    size_t pos = 0;
    while (pos < len)
    {
        size_t recEnd = 0;
        const size_t next = aqCsvNextRecord(s, pos, len, sep, recEnd);
        RZ_FUZZ_CHECK(next > pos && next <= len);
        RZ_FUZZ_CHECK(recEnd >= pos && recEnd <= next);
        aqCsvSplitRecord(s + pos, recEnd - pos, sep, kColumns, fields);
        RZ_FUZZ_CHECK(fields.size() == kColumns);
        records.push_back(fields);
        pos = next;
    }
    return records;
}

// The header line and the records as a save writes them.
wxString writeRecords(const Records& records, wchar_t sep)
{
    wxString out = "Ref.Nr.";
    out += sep;
    out += "M.";
    out += sep;
    for (const FieldDef* f = stLiob; !f->name.empty(); ++f)
        aqCsvAppendField(out, f->name, sep);
    out += "\r\n";
    for (const std::vector<wxString>& record : records)
    {
        for (const wxString& field : record)
            aqCsvAppendField(out, field, sep);
        out += "\r\n";
    }
    return out;
}

wxString decode(const uint8_t* data, size_t size, bool direct)
{
    if (!direct)
    {
        // as the address file reader: a byte-order mark picks UTF-8/16/32,
        // else UTF-8 when valid, else ISO-8859-1
        wxConvAuto conv(wxFONTENCODING_ISO8859_1);
        return size == 0 ? wxString()
                         : wxString(reinterpret_cast<const char*>(data), conv, size);
    }
    std::wstring w;
    for (size_t i = 0; i + 1 < size; i += 2)
        w += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    return wxString(w);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const wchar_t sep = (data[0] & 1) ? L',' : L';';
    const wxString text = decode(data + 1, size - 1, (data[0] & 2) != 0);

    const Records records = readRecords(text, sep);
    const wxString written = writeRecords(records, sep);
    Records back = readRecords(written, sep);
    RZ_FUZZ_CHECK(!back.empty());
    back.erase(back.begin());   // the header
    RZ_FUZZ_CHECK(back == records);

    // The same through the bytes of the file: UTF-8 out, the reader's
    // decoding in. A text holding NUL is no address file, and one that
    // UTF-8 cannot hold (a lone surrogate) is refused by the save.
    if (written.find(wxUniChar(0)) != wxString::npos)
        return 0;
    std::string bytes;
    if (!aqAppendUtf8(bytes, written))
        return 0;
    RZ_FUZZ_CHECK(decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false) ==
                  written);
    return 0;
}
