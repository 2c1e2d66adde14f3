// Facts about the machine: serial number, model, names, user, memory, caches and processor.

#include "foundation/disks/MachineInfo.h"

#include "foundation/disks/DiskFacts.h"

#include "platform/AsciiText.h"
#include "platform/OsRelease.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

namespace {

constexpr const char* kSecureBootVariable = "/sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// A small system file, read whole; none when it cannot be read.
bool readFile(const std::string& path, std::string& text, size_t maximum = 1 << 20)
{
    // Binary mode keeps the bytes as they are, including the trailing NULs of device-tree text and
    // the raw bytes of an EFI variable.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    text.clear();
    char buffer[4096];
    // The last, partial read fails, but gcount still holds its bytes, so the condition takes that
    // tail too. A 5000-byte file appends 4096 and then 904 bytes. The loop ends when a read yields
    // nothing.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, size_t(file.gcount()));
        // Once text grows past maximum, the whole read fails and text is left partly filled.
        if (text.size() > maximum)
            return false;
    }
    // Reaching end of file sets eof and fail, which is expected here; only bad marks a read error.
    return !file.bad();
}

std::string firstLineOf(const std::string& path)
{
    std::string text;
    if (!readFile(path, text))
        return {};
    // Keeps the text before the first newline (all of it when there is none), then trims it. An
    // unreadable file gives "".
    return std::string(QvTrimmedAscii(text.substr(0, text.find('\n'))));
}

// Cache sizes read "32K", "1024K", "8M".
uint32_t parseCacheSize(const std::string& text)
{
    uint64_t value = 0;
    // For "32K", the number 32 is parsed, end stops at "K", and factor 1024 gives 32768; "8M"
    // gives 8388608. Text with no leading digits, or any other suffix, gives 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return 0;
    const std::string unit(end, text.data() + text.size());
    uint64_t factor = 1;
    if (unit == "K")
        factor = 1024;
    else if (unit == "M")
        factor = 1024 * 1024;
    else if (!unit.empty())
        return 0;
    // The limit is checked by division, so the multiplication cannot overflow. A size above
    // UINT32_MAX gives 0: "4096M" fails because UINT32_MAX / 1048576 is 4095.
    if (value > UINT32_MAX / factor)
        return 0;
    return uint32_t(value * factor);
}

uint32_t cacheSize(int level, const char* type)
{
    try {
        // Scans index0 to index15 of CPU 0's caches and takes the first entry whose level and type
        // both match. A missing index is skipped rather than ending the scan, so gaps in the
        // numbering are tolerated.
        for (int index = 0; index < 16; ++index) {
            const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
            const std::string foundLevel = firstLineOf(folder + "level");
            if (foundLevel.empty())
                continue;
            // The type text must match exactly, for example "Data", "Instruction" or "Unified".
            if (foundLevel == std::to_string(level) && firstLineOf(folder + "type") == type)
                return parseCacheSize(firstLineOf(folder + "size"));
        }
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

bool parseHexNumber(const std::string& text, uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Every character must be a digit of the base, so "1A2g" is refused where parseCacheSize would
    // accept a trailing unit.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseDecimal(const std::string& text, uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::string CreateHWSerialNumberString()
{
    try {
        return firstLineOf("/sys/class/dmi/id/product_serial");
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string CreateMacTypeString()
{
    try {
        // The DMI product name comes first; the device-tree model is read only when that name is
        // empty or unreadable.
        std::string model = firstLineOf("/sys/class/dmi/id/product_name");
        if (!model.empty())
            return model;
        std::string text;
        if (!readFile("/proc/device-tree/model", text))
            return {};
        // Device-tree strings end with NUL bytes, which are stripped before trimming.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return std::string(QvTrimmedAscii(text));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string CreateMacNameString()
{
    try {
        const auto fields = QvPlatformReadOsReleaseFile("/etc/machine-info");
        const auto pretty = fields.find("PRETTY_HOSTNAME");
        // An empty PRETTY_HOSTNAME is treated as missing and falls back to the host name.
        if (pretty != fields.end() && !pretty->second.empty())
            return pretty->second;
        return CreateLocalHostNameString();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string CreateLocalHostNameString()
{
    // The array is zero-filled and gethostname is given one byte less than its size, so the name
    // stays NUL-terminated even when it is cut short.
    char name[HOST_NAME_MAX + 2] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    try {
        return name;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string CreateUsernameString()
{
    // Names and home folders fit easily; a user database entry beyond this is refused.
    char buffer[16384];
    struct passwd entry = {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when the user has no entry, so both the return
    // value and found are checked. An entry too large for the buffer fails and gives "".
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return {};
    try {
        return found->pw_name;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

uint64_t BytesOfRAM()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // For example, 4194304 pages of 4096 bytes give 17179869184 bytes.
    return uint64_t(pages) * uint64_t(pageSize);
}

uint32_t L1InstructionCacheSize()
{
    return cacheSize(1, "Instruction");
}

uint32_t L1DataCacheSize()
{
    return cacheSize(1, "Data");
}

uint32_t L2CacheSize()
{
    return cacheSize(2, "Unified");
}

uint32_t L3CacheSize()
{
    return cacheSize(3, "Unified");
}

uint32_t QvKernelISAForMachineName(const std::string& machine)
{
    if (machine == "ppc")
        return 1;
    if (machine == "ppc64" || machine == "ppc64le")
        return 2;
    // Matches 'i', then a digit from 3 to 6, then "86", so "i386" to "i686" qualify; "i786" and
    // "i86" give 0.
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        machine.compare(2, 2, "86") == 0)
        return 3;
    if (machine == "x86_64")
        return 4;
    if (machine == "aarch64" || machine == "arm64")
        return 5;
    return 0;
}

uint32_t KernelISA()
{
    struct utsname names = {};
    if (uname(&names) != 0)
        return 0;
    try {
        return QvKernelISAForMachineName(names.machine);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool QvPrimaryInterfaceFromRouteTable(const std::string& table, std::string& interface)
{
    interface.clear();
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    bool found = false;
    bool shared = false;
    uint64_t lowest = 0;
    std::string best;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, references, use, metric, mask;
        // A line with fewer than eight whitespace-separated fields is skipped, and any columns
        // after the mask are ignored.
        if (!(fields >> name >> destination >> gateway >> flags >> references >> use >> metric >> mask))
            continue;
        uint64_t destinationValue = 0, flagValue = 0, maskValue = 0, metricValue = 0;
        if (!parseHexNumber(destination, destinationValue) || !parseHexNumber(flags, flagValue) ||
            !parseHexNumber(mask, maskValue) || !parseDecimal(metric, metricValue))
            continue;
        // A default route that is up (RTF_UP).
        if (destinationValue != 0 || maskValue != 0 || (flagValue & 0x1) == 0)
            continue;
        // A lower metric replaces the candidate and clears any tie. An equal metric on a different
        // interface marks the result shared, while repeated routes on the same interface do not.
        // eth0 100, wlan0 600, eth1 100 gives false; eth0 100 twice gives eth0.
        if (!found || metricValue < lowest) {
            found = true;
            shared = false;
            lowest = metricValue;
            best = name;
        } else if (metricValue == lowest && name != best) {
            shared = true;
        }
    }
    if (!found || shared)
        return false;
    interface = best;
    return true;
}

bool GetPrimaryMAC_Address(uint8_t* buffer, size_t size)
{
    if (buffer == nullptr)
        return false;
    // The buffer is cleared before anything else, so every later false return leaves size zero
    // bytes in it.
    std::memset(buffer, 0, size);
    try {
        std::string table;
        std::string interface;
        // The interface name becomes a path component under /sys/class/net, so names containing
        // '/' and the names "." and ".." are refused.
        if (!readFile("/proc/net/route", table) || !QvPrimaryInterfaceFromRouteTable(table, interface) ||
            interface.find('/') != std::string::npos || interface == "." || interface == "..")
            return false;
        const std::string text = firstLineOf("/sys/class/net/" + interface + "/address");
        // "aa:bb:cc:dd:ee:ff"
        uint8_t address[6] = {};
        if (text.size() != 17)
            return false;
        for (size_t i = 0; i < 6; ++i) {
            // Each byte takes three characters: two hex digits at i*3, with a colon at i*3-1
            // before every byte but the first. Byte 2 is read from positions 6 and 7, with its
            // colon at 5.
            if (i > 0 && text[i * 3 - 1] != ':')
                return false;
            unsigned value = 0;
            const char* begin = text.data() + i * 3;
            const auto [end, error] = std::from_chars(begin, begin + 2, value, 16);
            if (error != std::errc() || end != begin + 2)
                return false;
            address[i] = uint8_t(value);
        }
        bool allZero = true;
        for (uint8_t byte : address)
            allZero = allZero && byte == 0;
        if (allZero)
            return false;
        // Copies the smaller of size and 6 bytes. A larger buffer keeps zeros after the sixth byte
        // from the memset.
        std::memcpy(buffer, address, size < 6 ? size : 6);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int32_t GetSecureBootSecurityLevel()
{
    std::string value;
    try {
        // Four bytes of attributes, then the one-byte value.
        if (!readFile(kSecureBootVariable, value, 64) || value.size() < 5)
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Any byte other than 0 or 1 is treated the same as a missing variable.
    switch (static_cast<unsigned char>(value[4])) {
    case 1:
        return 3;
    case 0:
        return 1;
    default:
        return 0;
    }
}
