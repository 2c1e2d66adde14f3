// A card on a loop device for device tests: a GPT image of six partitions, attached and detached.

#include "LoopDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace mavrel::test {

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kImageBytes = 160ull << 20;
// 160 MiB is 167,772,160 bytes, which is 327,680 sectors of 512 bytes.
constexpr uint64_t kSectors = kImageBytes / kSector;
constexpr uint32_t kEntries = 128;
constexpr uint32_t kEntrySize = 128;
constexpr uint64_t kEntrySectors = kEntries * kEntrySize / kSector; // 32

// Computes the bitwise reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and
// inverting the result. The GPT header and its entry array are both checked with this CRC.
uint32_t crc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// These helpers store integers little-endian, the byte order of every integer field in GPT and
// MBR.
void put16(uint8_t* at, uint16_t value)
{
    for (int i = 0; i < 2; ++i)
        at[i] = uint8_t(value >> (8 * i));
}
void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}
void put64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// A GUID text in its on-disk form: the first three groups little-endian, the rest as written.
std::array<uint8_t, 16> guidBytes(const std::string& text)
{
    std::string hex;
    for (char c : text)
        if (c != '-')
            hex += c;
    std::array<uint8_t, 16> plain{};
    for (size_t i = 0; i < 16; ++i)
        plain[i] = uint8_t(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    std::array<uint8_t, 16> bytes = plain;
    // For example, "c12a7328-f81f-…" begins on disk as 28 73 2a c1 1f f8; bytes 8 to 15 keep their
    // written order.
    const int order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
    for (int i = 0; i < 8; ++i)
        bytes[size_t(i)] = plain[size_t(order[i])];
    return bytes;
}

std::string partitionUUID(int number)
{
    char text[40];
    // For number 3 the UUID ends in "000000000003". Numbers 1 to 6 always print as two digits.
    std::snprintf(text, sizeof text, "a1b2c3d4-0000-4000-8000-0000000000%02d", number);
    return text;
}

// Builds one GPT header sector. The primary and backup headers differ only in current, backup and
// entriesAt, which point at each other's locations.
std::vector<uint8_t> header(uint64_t current, uint64_t backup, uint64_t entriesAt, uint32_t entriesCRC)
{
    std::vector<uint8_t> sector(kSector, 0);
    std::memcpy(sector.data(), "EFI PART", 8);
    put32(&sector[8], 0x00010000);
    put32(&sector[12], 92);
    put64(&sector[24], current);
    put64(&sector[32], backup);
    // The usable range lies between the two entry arrays: from sector 34 (after the MBR, the
    // header and 32 entry sectors) to sector 327,646.
    put64(&sector[40], 2 + kEntrySectors);
    put64(&sector[48], kSectors - 2 - kEntrySectors);
    const auto disk = guidBytes(LoopDiskLayout::kDiskUUID);
    std::memcpy(&sector[56], disk.data(), 16);
    put64(&sector[72], entriesAt);
    put32(&sector[80], kEntries);
    put32(&sector[84], kEntrySize);
    put32(&sector[88], entriesCRC);
    // The header CRC covers the 92 header bytes while its own field is still zero, so it must be
    // computed after every other field is set.
    put32(&sector[16], crc32(sector.data(), 92));
    return sector;
}

bool writeAt(int descriptor, uint64_t sector, const std::vector<uint8_t>& bytes)
{
    // The write counts as done only when pwrite writes the whole buffer in one call.
    return pwrite(descriptor, bytes.data(), bytes.size(), off_t(sector * kSector)) == ssize_t(bytes.size());
}

bool exists(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0;
}

} // namespace

bool WriteGPTImage(const std::string& path)
{
    std::vector<uint8_t> entries(kEntries * kEntrySize, 0);
    uint64_t first = 2048; // 1 MiB aligned
    for (int i = 0; i < 6; ++i) {
        uint8_t* entry = &entries[size_t(i) * kEntrySize];
        const auto type = guidBytes(LoopDiskLayout::kTypes[i]);
        const auto unique = guidBytes(partitionUUID(i + 1));
        std::memcpy(entry, type.data(), 16);
        std::memcpy(entry + 16, unique.data(), 16);
        // 2048 sectors make one MiB, so 8 MiB becomes 16,384 sectors. The six partitions total 136
        // MiB after a 1 MiB start, which fits below the backup area.
        const uint64_t sectors = uint64_t(LoopDiskLayout::kSizesMiB[i]) << 11;
        put64(entry + 32, first);
        put64(entry + 40, first + sectors - 1);
        const std::string name = "part" + std::to_string(i + 1);
        for (size_t c = 0; c < name.size(); ++c)
            put16(entry + 56 + 2 * c, uint16_t(name[c]));
        first += sectors;
    }
    const uint32_t entriesCRC = crc32(entries.data(), entries.size());

    // The single MBR entry has type 0xEE. It starts at sector 1 and covers the rest of the disk,
    // and the 55 AA signature ends the sector.
    std::vector<uint8_t> mbr(kSector, 0); // protective
    mbr[446 + 4] = 0xEE;
    put32(&mbr[446 + 8], 1);
    put32(&mbr[446 + 12], uint32_t(kSectors - 1));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    // O_TRUNC replaces any older image. ftruncate then sets the full length without writing data,
    // so the unwritten sectors stay sparse.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const uint64_t last = kSectors - 1;
    // The && chain stops at the first failure. The backup entry array sits in the 32 sectors
    // before the last sector, and the backup header in the last sector points back to sector 1.
    const bool written = ftruncate(descriptor, off_t(kImageBytes)) == 0 && writeAt(descriptor, 0, mbr) &&
                         writeAt(descriptor, 1, header(1, last, 2, entriesCRC)) && writeAt(descriptor, 2, entries) &&
                         writeAt(descriptor, last - kEntrySectors, entries) &&
                         writeAt(descriptor, last, header(last, 1, last - kEntrySectors, entriesCRC));
    close(descriptor);
    return written;
}

LoopDisk::LoopDisk()
{
    // Every early return sets fSkipReason and leaves fName empty, so ready() is false.
    if (geteuid() != 0) {
        fSkipReason = "loop devices need root";
        return;
    }
    const std::string image = fFolder / "card.img";
    if (!WriteGPTImage(image)) {
        fSkipReason = "cannot write the disk image";
        return;
    }
    // --show prints the device path, and 2>&1 brings any error text into the skip reason.
    const auto device = RunShell("losetup --find --show --partscan '" + image + "' 2>&1");
    if (!device || device->compare(0, 9, "/dev/loop") != 0) {
        fSkipReason = "losetup refused: " + device.value_or("(failed)");
        return;
    }
    // Dropping "/dev/" leaves a name such as "loop3".
    fName = device->substr(5);
    // Partition devices appear as the kernel scans the table. A kernel built without GUID
    // partition support does not, so the partitions are then added from user space.
    for (int attempt = 0; attempt < 10 && !exists("/dev/" + partition(6)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!exists("/dev/" + partition(6)))
        (void)RunShell("partx --add /dev/" + fName + " 2>&1");
    // After partx, the wait is up to 100 × 20 ms, that is two seconds, for the last partition to
    // appear.
    for (int attempt = 0; attempt < 100 && !exists("/dev/" + partition(6)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!exists("/dev/" + partition(6))) {
        fSkipReason = "no partition devices appeared for " + fName;
        // detach() clears fName, so ready() reports false along with the skip reason.
        detach();
    }
}

LoopDisk::~LoopDisk()
{
    detach();
}

bool LoopDisk::detach()
{
    if (fName.empty())
        return false;
    // Only while the device still holds our image: once ejected, its number may serve someone else.
    const auto backing = RunShell("cat /sys/block/" + fName + "/loop/backing_file 2>/dev/null");
    char image[PATH_MAX];
    // realpath makes the image path absolute and resolved before it is compared with the kernel's
    // backing_file text. When the two differ, the device is left alone.
    if (backing && realpath((fFolder / "card.img").c_str(), image) != nullptr && *backing == image)
        (void)RunShell("losetup -d /dev/" + fName + " 2>/dev/null");
    // fName is cleared even when losetup was not run, so a second call, such as the one from the
    // destructor, returns false.
    fName.clear();
    return true;
}

} // namespace mavrel::test
