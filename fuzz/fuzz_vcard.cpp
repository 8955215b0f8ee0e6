// The vCard reader: any bytes are read as a vCard file without a crash, and
// every card is either an address or a malformed card named by a line of the
// file. The addresses written back as this program's vCard file and read
// again must be the same addresses, field for field: whatever the reader
// makes of foreign cards, its own export reads back exactly; and a card
// patched into an address reads back as that address, field for field.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "data/aqVCard.h"
#include "data/aqVCardKeep.h"
#include "fuzz/rzFuzz.h"
#include "sync/aqSyncState.h"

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

    const std::string card(bytes, size);
    aqAddress kept;
    if (aqVCardReadOne(card, kept))
    {
        RZ_FUZZ_CHECK(aqVCardPatch(card, kept) == card);
        aqAddress changed = kept;
        changed[COL_NAME] = L"Fuzz";
        changed[COL_TELEFON] = L"+49 1";
        changed[COL_ORT] = kept[COL_ORT] + L"x";
        changed[COL_MARK] = L"m";
        changed[COL_EMAIL].clear();
        const size_t nl = kept[COL_SONST].find('\n');
        changed[COL_SONST] = (nl == wxString::npos ? wxString() : kept[COL_SONST].substr(nl + 1)) + L"\nfuzz";
        const std::string patched = aqVCardPatch(card, changed, "fuzz-uid");
        aqAddress back;
        RZ_FUZZ_CHECK(aqVCardReadOne(patched, back));
        // Every field as patched (the reference number aside), and patched
        // again into the same address it stays as it is.
        for (int c = COL_MARK; c < COL_COUNT; ++c)
            RZ_FUZZ_CHECK(back[c] == changed[c]);
        RZ_FUZZ_CHECK(aqVCardPatch(patched, back, "fuzz-uid") == patched);
    }
    aqSyncCards cards;
    if (cards.parse(card))
        RZ_FUZZ_CHECK(cards.bytes() <= size);
    return 0;
}
