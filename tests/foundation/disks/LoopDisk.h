#pragma once
// A card on a loop device for device tests: a sparse 160 MiB image with a GUID partition table of
// six partitions, attached with partition scanning and detached again at scope end (also when the
// test fails). Needs root and loop devices; `skipReason` says why it could not be made.

#include "support/TestSupport.h"

#include <cstdint>
#include <string>

namespace mavrel::test {

// The partitions, in order: EFI system (8 MiB), basic data (48 MiB), basic data (32 MiB), Linux
// file system (32 MiB), boot support (8 MiB), APFS container (8 MiB).
struct LoopDiskLayout
{
    static constexpr const char* kDiskUUID = "5a3d2c1b-0f9e-4d8c-b7a6-112233445566";
    static constexpr const char* kTypes[6] = {
        "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7",
        "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "0fc63daf-8483-4772-8e79-3d69d8477de4",
        "426f6f74-0000-11aa-aa11-00306543ecac", "7c3457ef-0000-11aa-aa11-00306543ecac",
    };
    static constexpr uint32_t kSizesMiB[6] = {8, 48, 32, 32, 8, 8};
};

// Writes the partitioned image (sparse) at the path; false when it cannot.
bool WriteGPTImage(const std::string& path);

class LoopDisk
{
public:
    LoopDisk();
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool ready() const { return !fName.empty(); }
    const std::string& skipReason() const { return fSkipReason; }
    // "loop3", and "loop3p2" for partition 2.
    const std::string& name() const { return fName; }
    std::string partition(int number) const { return fName + "p" + std::to_string(number); }
    // Detaches now (also done at scope end); true when it was attached.
    bool detach();

private:
    ScopedTempDir fFolder;
    std::string fName;
    std::string fSkipReason;
};

} // namespace mavrel::test
