// The kernel's mount table: parsing mountinfo, the installed provider, and which mount holds a path.

#include "platform/MountTable.h"

#include "platform/WholeFileRead.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

// File systems that hold no user data; everything else mounted (tmpfs included) is a volume.
constexpr std::array<std::string_view, 21> kPseudoFileSystems = {
    "proc",      "sysfs",  "devtmpfs",    "devpts",   "cgroup",     "cgroup2", "securityfs",
    "pstore",    "bpf",    "debugfs",     "tracefs",  "configfs",   "fusectl", "mqueue",
    "hugetlbfs", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",    "selinuxfs",
};

bool isOctalDigit(char character)
{
    return character >= '0' && character <= '7';
}

// The kernel writes blank, tab, newline and backslash in names as three octal digits.
std::string decodeEscapes(std::string_view text)
{
    // Copies byte by byte and folds each backslash followed by three octal digits into one byte.
    // For example, "a\040b" becomes "a b". A lone backslash, or one followed by fewer than three
    // octal digits, is kept as written.
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 3 < text.size() && isOctalDigit(text[index + 1]) &&
            isOctalDigit(text[index + 2]) && isOctalDigit(text[index + 3])) {
            const int value = (text[index + 1] - '0') * 64 + (text[index + 2] - '0') * 8 + (text[index + 3] - '0');
            // Three octal digits can reach 0777 = 511, which does not fit in a byte. So "\400"
            // (256) is copied as the four characters it is, not folded.
            if (value <= 0xFF) {
                decoded.push_back(static_cast<char>(value));
                index += 3;
                continue;
            }
        }
        decoded.push_back(text[index]);
    }
    return decoded;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    if (text.empty())
        return false;
    // from_chars takes no leading blank or "+" and reports out-of-range values as an error. The
    // end check also rejects trailing text, so "12x" fails, and so does "-1" for the unsigned
    // device numbers.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> splitAtBlanks(std::string_view line)
{
    // Empty fields are kept: an empty source shows as two blanks in a row.
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        // Only a blank separates fields; a tab stays inside its field. The kernel writes blanks
        // within names as \040, so they never split a field here.
        const size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
}

bool parseLine(std::string_view line, QvMountEntry& entry)
{
    const std::vector<std::string_view> fields = splitAtBlanks(line);
    // Six fixed fields, optional fields, "-", then type, source and super options.
    size_t separator = 6;
    // Optional fields (zero or more) start at index 6 and end at "-". Example: "36 35 98:0 /mnt1
    // /mnt2 rw master:1 - ext3 /dev/root rw" gives 11 fields with "-" at 7, so the type is at 8,
    // the source at 9 and the super options at 10.
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    // Without a "-", separator equals the field count and the line is rejected. With a "-", three
    // fields must follow it: in the example above, 7 + 3 = 10 < 11.
    if (separator + 3 >= fields.size())
        return false;

    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos)
        return false;
    if (!parseNumber(fields[0], entry.fMountID) || !parseNumber(fields[1], entry.fParentID) ||
        !parseNumber(device.substr(0, colon), entry.fDeviceMajor) ||
        !parseNumber(device.substr(colon + 1), entry.fDeviceMinor))
        return false;

    entry.fRoot = decodeEscapes(fields[3]);
    entry.fMountPoint = decodeEscapes(fields[4]);
    entry.fMountOptions = std::string(fields[5]);
    entry.fFileSystemType = std::string(fields[separator + 1]);
    entry.fSource = decodeEscapes(fields[separator + 2]);
    entry.fSuperOptions = std::string(fields[separator + 3]);
    // A line that splits correctly can still be rejected here, when its mount point is not
    // absolute or its type is empty.
    return !entry.fMountPoint.empty() && entry.fMountPoint.front() == '/' && !entry.fFileSystemType.empty();
}

// True when `path` is `folder` or lies inside it, on whole path components.
bool pathIsWithin(std::string_view path, std::string_view folder)
{
    // Every absolute path lies within "/". Without this case, "/" followed by "/" would be
    // demanded and nothing would match.
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    // "/mnt/a" lies within "/mnt" because the next character is "/"; "/mnta" does not, because it
    // is "a".
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Marks the entries that path lookups can no longer reach: covered by a sibling mounted on one of
// their parent folders, or inside such a mount.
std::vector<bool> hiddenEntries(const std::vector<QvMountEntry>& entries)
{
    std::unordered_multimap<int32_t, size_t> byParent;
    // With duplicate mount IDs, the later entry wins.
    std::unordered_map<int32_t, size_t> byID;
    for (size_t index = 0; index < entries.size(); ++index) {
        byParent.emplace(entries[index].fParentID, index);
        byID[entries[index].fMountID] = index;
    }

    std::vector<bool> covered(entries.size(), false);
    for (size_t index = 0; index < entries.size(); ++index) {
        const QvMountEntry& entry = entries[index];
        const auto [first, last] = byParent.equal_range(entry.fParentID);
        // An entry is covered when another entry with the same parent has a mount point that
        // strictly contains its own. Example: under parent 20, "/media/a/b" is covered by
        // "/media/a". Siblings on the very same mount point do not cover each other.
        for (auto sibling = first; sibling != last && !covered[index]; ++sibling) {
            const std::string& other = entries[sibling->second].fMountPoint;
            covered[index] =
                sibling->second != index && other != entry.fMountPoint && pathIsWithin(entry.fMountPoint, other);
        }
    }

    // A mount inside a hidden one is hidden too. Parent chains may be broken or circular in
    // hand-made tables: walk each chain at most once per entry.
    std::vector<bool> hidden(entries.size(), false);
    for (size_t index = 0; index < entries.size(); ++index) {
        size_t current = index;
        // At most entries.size() + 1 steps per entry, so a circular parent chain still ends.
        for (size_t steps = 0; steps <= entries.size(); ++steps) {
            if (covered[current]) {
                hidden[index] = true;
                break;
            }
            const auto parent = byID.find(entries[current].fParentID);
            // The chain ends at a parent ID that is missing from the table, as the root mount's
            // usually is, or at an entry that names itself as parent.
            if (parent == byID.end() || parent->second == current)
                break;
            current = parent->second;
        }
    }
    return hidden;
}

struct InstalledProvider
{
    std::mutex fMutex;
    std::shared_ptr<QvMountTableProvider> fProvider = std::make_shared<QvProcMountTableProvider>();
};

// Never destroyed: a thread may still look up a path while the process ends.
InstalledProvider& installedProvider()
{
    // The object is allocated once and never freed. Initializing a function-local static is
    // thread-safe, so the first callers may race here safely.
    static auto* installed = new InstalledProvider;
    return *installed;
}

} // namespace

bool QvMountTableParse(std::string_view text, std::vector<QvMountEntry>& entries)
{
    // Lines are parsed into a local vector, and `entries` is assigned only once every line has
    // parsed. A failure therefore leaves the caller's vector as it was.
    std::vector<QvMountEntry> parsed;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // The last line is parsed even without a closing newline.
        start = end + 1;
        if (line.empty())
            continue;
        QvMountEntry entry;
        if (!parseLine(line, entry))
            return false;
        parsed.push_back(std::move(entry));
    }
    entries = std::move(parsed);
    return true;
}

bool QvMountEntryIsVolume(const QvMountEntry& entry)
{
    // The pseudo-type list matches only whole names, so "fuse.sshfs" and "tmpfs" count as volumes.
    if (entry.fMountPoint == "/")
        return false;
    return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), entry.fFileSystemType) ==
           kPseudoFileSystems.end();
}

std::vector<std::string> QvMountTableCardsAndDrives(const std::vector<QvMountEntry>& entries)
{
    const std::vector<bool> hidden = hiddenEntries(entries);
    std::vector<std::string> mountPoints;
    for (size_t index = 0; index < entries.size(); ++index) {
        const QvMountEntry& entry = entries[index];
        // A root other than "/" marks a bind mount of a subfolder. A source outside "/dev/" marks
        // a mount without a device node, such as "tmpfs".
        if (hidden[index] || !QvMountEntryIsVolume(entry) || entry.fRoot != "/" ||
            !entry.fSource.starts_with("/dev/") || entry.fFileSystemType == "squashfs")
            continue;
        // A linear search keeps only the first occurrence of each mount point, preserving table
        // order.
        if (std::find(mountPoints.begin(), mountPoints.end(), entry.fMountPoint) == mountPoints.end())
            mountPoints.push_back(entry.fMountPoint);
    }
    return mountPoints;
}

std::string QvMountEntrySuperOption(const QvMountEntry& entry, std::string_view name)
{
    const std::string_view options = entry.fSuperOptions;
    // The "<=" also visits an empty last option after a trailing comma. For an empty string, the
    // loop runs once and matches nothing.
    for (size_t start = 0; start <= options.size();) {
        size_t comma = options.find(',', start);
        if (comma == std::string_view::npos)
            comma = options.size();
        const std::string_view option = options.substr(start, comma - start);
        // The option must be exactly the name followed by "=". So "upperdirx=/a" does not match
        // "upperdir", and "upperdir=" yields "".
        if (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=')
            return decodeEscapes(option.substr(name.size() + 1));
        start = comma + 1;
    }
    return {};
}

const QvMountEntry* QvMountTableFindMount(const std::vector<QvMountEntry>& entries, std::string_view path)
{
    // The hidden marks are recomputed from scratch on every call, so the cost is linear per lookup
    // on top of the hashing.
    const std::vector<bool> hidden = hiddenEntries(entries);
    const QvMountEntry* best = nullptr;
    for (size_t index = 0; index < entries.size(); ++index) {
        const QvMountEntry& entry = entries[index];
        if (hidden[index] || !pathIsWithin(path, entry.fMountPoint))
            continue;
        // ">=": of two entries on the same mount point the later one lies on top.
        if (best == nullptr || entry.fMountPoint.size() >= best->fMountPoint.size())
            best = &entry;
    }
    return best;
}

QvProcMountTableProvider::QvProcMountTableProvider(std::string path) : fPath(std::move(path)) {}

bool QvProcMountTableProvider::copyEntries(std::vector<QvMountEntry>& entries)
{
    std::string text;
    // Reports false both when the file cannot be read and when any line fails to parse.
    return QvReadWholeFile(fPath, text) && QvMountTableParse(text, entries);
}

QvFixtureMountTableProvider::QvFixtureMountTableProvider(std::vector<QvMountEntry> entries)
    : fEntries(std::move(entries))
{
}

QvFixtureMountTableProvider::QvFixtureMountTableProvider(std::string_view mountinfoText)
{
    // On a parse failure, fEntries stays empty and every copyEntries reports the table as
    // unreadable.
    fReadable = QvMountTableParse(mountinfoText, fEntries);
}

bool QvFixtureMountTableProvider::copyEntries(std::vector<QvMountEntry>& entries)
{
    if (!fReadable)
        return false;
    entries = fEntries;
    return true;
}

std::shared_ptr<QvMountTableProvider> QvMountTableProviderInstall(std::shared_ptr<QvMountTableProvider> provider)
{
    if (!provider)
        provider = std::make_shared<QvProcMountTableProvider>();
    InstalledProvider& installed = installedProvider();
    std::lock_guard lock(installed.fMutex);
    // The swap happens under the mutex, so a concurrent QvMountTableProviderCurrent sees either
    // the old provider or the new one, never a torn one.
    std::swap(installed.fProvider, provider);
    return provider;
}

std::shared_ptr<QvMountTableProvider> QvMountTableProviderCurrent()
{
    InstalledProvider& installed = installedProvider();
    std::lock_guard lock(installed.fMutex);
    // Returning a shared_ptr copy keeps this provider alive for the caller even if another thread
    // installs a replacement right after.
    return installed.fProvider;
}

QvMountLookupResult QvMountTableLookUp(const std::string& path, QvMountEntry& entry)
{
    // An embedded NUL would cut the path short at c_str(), so such paths are refused rather than
    // resolved as something else.
    if (path.empty() || path.find('\0') != std::string::npos)
        return QvMountLookupResult::kPathNotExaminable;
    // realpath with a null buffer allocates with malloc, so the result is released through free.
    // It also fails for a missing path or a missing permission.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved)
        return QvMountLookupResult::kPathNotExaminable;

    std::vector<QvMountEntry> entries;
    // A fresh table is copied for every lookup, so a card mounted a moment ago is seen.
    if (!QvMountTableProviderCurrent()->copyEntries(entries))
        return QvMountLookupResult::kTableUnreadable;
    const QvMountEntry* found = QvMountTableFindMount(entries, resolved.get());
    if (found == nullptr)
        return QvMountLookupResult::kNoMount;
    // The match points into the local vector, which dies on return, so the entry is copied out.
    entry = *found;
    return QvMountLookupResult::kFound;
}
