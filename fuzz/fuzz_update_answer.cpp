// Reads the input as the update service's answer, for a firmware entry and
// for the program's entry: any bytes give a result, and a status only ever
// takes one of its two values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "windows/update_check.h"

using namespace nurak::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    for (const uint32_t kind : {1u, 0u}) {
        UpdateEntry entry;
        entry.kind = kind;
        entry.version = 0x0105;
        UpdateInfo info;
        ReadUpdateAnswer(entry, answer, info);
        if (info.status != 0 && info.status != kUpdateAvailable && info.status != kUpdateCurrent) std::abort();
        if (info.status == 0 && !(info.name.empty() && info.newVersionText.empty())) std::abort();
        if (kind == 0 && info.newVersionText != info.versionName) std::abort();
    }
    return 0;
}
