// Feeds one text to the disk functions that read text from outside: a new volume name (and
// passphrase and hint) through the file-system preflight, a device statistics line and a route
// table. The parts of the input are split at NUL bytes.

#include "foundation/disks/DiskStatistics.h"
#include "foundation/disks/MachineInfo.h"
#include "foundation/disks/VolumeOperations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = size > 0 ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    std::string parts[3];
    size_t start = 0;
    for (std::string& part : parts) {
        const size_t end = std::min(text.find('\0', start), text.size());
        if (start <= text.size())
            part = text.substr(start, end - start);
        start = end + 1;
    }

    for (uint32_t type = 0; type <= 5; ++type) {
        QvFileSystemRequest request;
        // Fields filled to the brim (no terminator) are part of what is checked.
        std::memcpy(request.fVolumeName, parts[0].data(), std::min(parts[0].size(), sizeof request.fVolumeName));
        std::memcpy(request.fPassphrase, parts[1].data(), std::min(parts[1].size(), sizeof request.fPassphrase));
        std::memcpy(request.fPassphraseHint, parts[2].data(),
                    std::min(parts[2].size(), sizeof request.fPassphraseHint));
        request.fFileSystemType = type;
        (void)PreflightCreateFileSystem(&request);
    }

    QvDiskStatisticsRec record;
    (void)QvParseDiskStatText(text, &record);
    std::string interface;
    (void)QvPrimaryInterfaceFromRouteTable(text, interface);
    return 0;
}
