// The record of the last syncs, read back from beside the address file: any
// bytes are read without a crash, never give more than the kept number of
// syncs, and what was read, written again, reads back the same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/rzFuzz.h"
#include "sync/aqSyncLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<aqSyncLogEntry> read = aqSyncLogParse(bytes);
    RZ_FUZZ_CHECK(read.size() <= aqSyncLogKeep);
    const std::vector<aqSyncLogEntry> again = aqSyncLogParse(aqSyncLogText(read));
    RZ_FUZZ_CHECK(again.size() == read.size());
    for (size_t i = 0; i < read.size(); ++i)
    {
        RZ_FUZZ_CHECK(again[i].when == read[i].when && again[i].kind == read[i].kind);
        RZ_FUZZ_CHECK(again[i].fetched == read[i].fetched && again[i].sent == read[i].sent);
        RZ_FUZZ_CHECK(again[i].deleted == read[i].deleted && again[i].conflicts == read[i].conflicts);
        RZ_FUZZ_CHECK(again[i].message == read[i].message);
        RZ_FUZZ_CHECK(again[i].copies == read[i].copies && again[i].removed == read[i].removed);
        RZ_FUZZ_CHECK(again[i].fetchedNames == read[i].fetchedNames && again[i].sentNames == read[i].sentNames);
        RZ_FUZZ_CHECK(again[i].deletedThere == read[i].deletedThere);
        RZ_FUZZ_CHECK(read[i].fetchedNames.size() <= 50 && read[i].sentNames.size() <= 50 &&
                      read[i].deletedThere.size() <= 50);
    }
    return 0;
}
