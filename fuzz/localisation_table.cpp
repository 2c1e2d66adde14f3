// Feeds arbitrary bytes to the localisation-table reader: it must never crash, and whatever it
// keeps must be a usable entry.

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const QvLocalisationTable::ParseResult result = QvLocalisationTable::parse(text, "fuzz.tsv");

    if (result.messages.size() != result.malformedLines.size())
        __builtin_trap();
    for (const auto& [key, value] : result.entries)
        if (key.empty() || value.empty() || key.find_first_of(" \t\r\n") != std::string::npos ||
            !QvStringIsValidUTF8(value))
            __builtin_trap();
    return 0;
}
