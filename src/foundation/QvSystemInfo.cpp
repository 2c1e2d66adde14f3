// The system-information record of the reports: operating system, processors and memory.

#include "foundation/QvSystemInfo.h"

#include "foundation/QvUTF8.h"
#include "platform/OsRelease.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

uint8_t saturatedByte(unsigned long long value)
{
    return static_cast<uint8_t>(std::min<unsigned long long>(value, 255));
}

// Reads the decimal number at `index` (advancing it); nothing when there is no digit there.
bool readNumber(const std::string& text, size_t& index, unsigned long long& number)
{
    const size_t start = index;
    number = 0;
    while (index < text.size() && text[index] >= '0' && text[index] <= '9') {
        number = std::min<unsigned long long>(number * 10 + unsigned(text[index] - '0'), 1000);
        ++index;
    }
    return index > start;
}

} // namespace

QvSystemFacts QvSystemInfoReadFacts()
{
    QvSystemFacts facts;
    try {
        const auto release = QvPlatformReadOsRelease();
        if (auto found = release.find("VERSION_ID"); found != release.end())
            facts.fVersionID = found->second;
        auto pretty = release.find("PRETTY_NAME");
        facts.fPrettyName = pretty != release.end() && !pretty->second.empty() ? pretty->second : "Linux";

        struct utsname names = {};
        if (uname(&names) == 0)
            facts.fKernelRelease = names.release;
    } catch (const std::bad_alloc&) {
        // The texts stay as far as they got; the numbers below need no memory.
    }

    facts.fProcessorsOnline = sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        facts.fPhysicalMemory = uint64_t(pages) * uint64_t(pageSize);
    return facts;
}

QvSystemInfoRec QvSystemInfoMakeRecord(const QvSystemFacts& facts)
{
    QvSystemInfoRec record;

    size_t index = 0;
    unsigned long long major = 0;
    if (readNumber(facts.fVersionID, index, major)) {
        record.fMajorVersion = saturatedByte(major);
        unsigned long long minor = 0;
        if (index < facts.fVersionID.size() && facts.fVersionID[index] == '.' &&
            readNumber(facts.fVersionID, ++index, minor))
            record.fMinorVersion = saturatedByte(minor);
    }

    // Built piece by piece into the fixed field so that no allocation can fail here.
    size_t used = 0;
    auto append = [&](std::string_view piece) {
        const size_t room = kQvSystemInfoVersionSize - 1 - used;
        const size_t length = QvUTF8CutLength(piece, room);
        std::memcpy(record.fVersionString + used, piece.data(), length);
        used += length;
        return length == piece.size();
    };
    (void)(append(facts.fPrettyName) && append(" (kernel ") && append(facts.fKernelRelease) && append(")"));
    record.fVersionString[used] = '\0';

    record.fProcessorCount =
        facts.fProcessorsOnline > 0 ? saturatedByte(static_cast<unsigned long long>(facts.fProcessorsOnline)) : 0;
    record.fPhysicalMemory = facts.fPhysicalMemory;
    return record;
}
