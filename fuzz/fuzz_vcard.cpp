// The vCard reader: any bytes are read as a vCard file without a crash, and
// every card is either an address or a malformed card named by a line of the
// file. The addresses written back as this program's vCard file and read
// again must be the same addresses, field for field: whatever the reader
// makes of foreign cards, its own export reads back exactly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "data/aqVCard.h"
#include "fuzz/rzFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const aqVCardResult first = aqVCardRead(bytes, size);
    RZ_FUZZ_CHECK(first.cards >= 0);
    RZ_FUZZ_CHECK(first.addresses.size() + first.badLines.size() == static_cast<size_t>(first.cards));
    const int lines = static_cast<int>(std::count(bytes, bytes + size, '\n') + std::count(bytes, bytes + size, '\r')) + 1;
    for (int line : first.badLines)
        RZ_FUZZ_CHECK(line >= 1 && line <= lines);

    const std::string written = aqVCardWrite(first.addresses);
    for (size_t pos = 0; pos < written.size();)
    {
        const size_t end = written.find("\r\n", pos);
        RZ_FUZZ_CHECK(end != std::string::npos && end - pos <= 75);
        pos = end + 2;
    }
    const aqVCardResult again = aqVCardRead(written.data(), written.size());
    RZ_FUZZ_CHECK(again.badLines.empty());
    RZ_FUZZ_CHECK(again.cards == static_cast<int>(first.addresses.size()));
    RZ_FUZZ_CHECK(again.addresses == first.addresses);
    return 0;
}
