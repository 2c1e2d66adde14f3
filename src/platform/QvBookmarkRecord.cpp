// Bookmark records: a file or folder named by canonical path and identity, made and resolved.

#include "platform/QvBookmarkRecord.h"

#include "platform/MountTable.h"
#include "platform/QvPlistCodec.h"
#include "platform/VolumeDescription.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// Resolve treats any record whose Version is not exactly this value as unresolvable.
constexpr int64_t kRecordVersion = 1;

// realpath with a null buffer allocates the result, which the unique_ptr frees. It resolves links,
// "." and "..", e.g. "/tmp/../home/a" becomes "/home/a", and fails when any component is missing.
bool Canonical(const std::string& path, std::string& canonical)
{
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved)
        return false;
    canonical = resolved.get();
    return true;
}

// Who an object is: device and inode, and its birth time where the file system keeps one, since a
// freed inode is soon given to the next new object.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<std::pair<int64_t, int64_t>> birth; // seconds, nanoseconds
};

bool Examine(const std::string& path, Identity& identity)
{
    struct statx status = {};
    // Flags 0 follow a final link. STATX_BTIME is only asked for; whether it came back is told by
    // stx_mask.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0)
        return false;
    // Rebuilt from major and minor so it compares with the dev_t stored in records.
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    if ((status.stx_mask & STATX_BTIME) != 0)
        identity.birth = std::make_pair(int64_t(status.stx_btime.tv_sec), int64_t(status.stx_btime.tv_nsec));
    return true;
}

// The recorded birth time: none in records made before it was kept (or on file systems without
// one); false when the fields are damaged.
bool RecordedBirth(const QvPlistDictionary& fields, std::optional<std::pair<int64_t, int64_t>>& birth)
{
    const QvPlistValue seconds = fields.get("BirthSeconds");
    const QvPlistValue nanoseconds = fields.get("BirthNanoseconds");
    if (!seconds && !nanoseconds)
        return true;
    if (!seconds.int64() || !nanoseconds.int64())
        return false;
    birth = std::make_pair(*seconds.int64(), *nanoseconds.int64());
    return true;
}

} // namespace

// A path on no mount found, or a failed lookup, gives "".
std::string QvFileSystemUUIDForPath(const std::string& canonicalPath)
{
    QvMountEntry entry;
    if (QvMountTableLookUp(canonicalPath, entry) != QvMountLookupResult::kFound)
        return {};
    return QvVolumeIdentityForMount(entry).fUUID;
}

bool QvBookmarkRecordCreate(const std::string& path, QvPlistData& data, std::string* canonicalOut)
{
    try {
        std::string canonical;
        Identity identity;
        // The identity is taken of the canonical path, so the stored path and identity describe
        // one object.
        if (path.empty() || !Canonical(path, canonical) || !Examine(canonical, identity))
            return false;
        QvPlistValue record = QvPlistValue::MakeDictionary();
        QvPlistDictionary& fields = *record.dictionary();
        fields.set("Version", QvPlistValue::MakeInteger(kRecordVersion));
        fields.set("Path", QvPlistValue::MakeData(QvPlistData(canonical.begin(), canonical.end())));
        fields.set("Device", QvPlistValue::MakeUnsignedInteger(identity.device));
        fields.set("Inode", QvPlistValue::MakeUnsignedInteger(identity.inode));
        // The two birth fields are written only as a pair, which RecordedBirth requires.
        if (identity.birth) {
            fields.set("BirthSeconds", QvPlistValue::MakeInteger(identity.birth->first));
            fields.set("BirthNanoseconds", QvPlistValue::MakeInteger(identity.birth->second));
        }
        const std::string uuid = QvFileSystemUUIDForPath(canonical);
        // Without a UUID, Resolve falls back to comparing device numbers.
        if (!uuid.empty())
            fields.set("FileSystemUUID", QvPlistValue::MakeString(uuid));
        std::string text;
        if (!QvPlistWriteXml(record, text))
            return false;
        // `data` is left untouched on every failure above.
        data.assign(text.begin(), text.end());
        if (canonicalOut != nullptr)
            *canonicalOut = canonical;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QvBookmarkResolution QvBookmarkRecordResolve(const QvPlistData& data, std::string* pathOut)
{
    try {
        const QvPlistValue record = QvPlistRead(data.data(), data.size());
        const QvPlistDictionary* fields = record.dictionary();
        // Data that does not parse, or parses to anything but a dictionary, has no dictionary.
        if (fields == nullptr)
            return QvBookmarkResolution::kUnresolvable;
        const QvPlistValue version = fields->get("Version");
        const QvPlistValue pathData = fields->get("Path");
        const auto device = fields->get("Device").uint64();
        const auto inode = fields->get("Inode").uint64();
        const QvPlistValue uuidValue = fields->get("FileSystemUUID");
        std::optional<std::pair<int64_t, int64_t>> birth;
        // Each field is checked before any is used: stored[0] below relies on the path being
        // non-empty, and a UUID present but not a string makes the record damaged.
        if (version.int64() != kRecordVersion || pathData.data() == nullptr || pathData.data()->empty() || !device ||
            !inode || (uuidValue && !uuidValue.isString()) || !RecordedBirth(*fields, birth))
            return QvBookmarkResolution::kUnresolvable;
        const std::string stored(pathData.data()->begin(), pathData.data()->end());
        // A path with a NUL would be cut short by c_str(); a relative one would depend on the
        // working folder.
        if (stored.find('\0') != std::string::npos || stored[0] != '/')
            return QvBookmarkResolution::kUnresolvable;
        // Set before the file system is consulted, so callers learn the path even for stale or
        // vanished objects.
        if (pathOut != nullptr)
            *pathOut = stored;

        std::string canonical;
        Identity current;
        if (!Canonical(stored, canonical) || !Examine(canonical, current))
            return QvBookmarkResolution::kUnresolvable;
        // A link swapped into the path leads somewhere else: not the object we named. An inode
        // number given again to a new object comes with a new birth time.
        if (canonical != stored || current.inode != *inode || (birth && current.birth && *birth != *current.birth))
            return QvBookmarkResolution::kStale;
        const std::string recordUUID = uuidValue ? *uuidValue.string() : std::string();
        // The mount table is probed only when the record holds a UUID.
        const std::string currentUUID = recordUUID.empty() ? std::string() : QvFileSystemUUIDForPath(canonical);
        // UUIDs decide when both are known: a card plugged in again under another device number,
        // same UUID, resolves; otherwise the device numbers must match.
        if (!recordUUID.empty() && !currentUUID.empty())
            return recordUUID == currentUUID ? QvBookmarkResolution::kResolved : QvBookmarkResolution::kStale;
        return current.device == *device ? QvBookmarkResolution::kResolved : QvBookmarkResolution::kStale;
    } catch (const std::bad_alloc&) {
        return QvBookmarkResolution::kUnresolvable;
    }
}

bool QvBookmarkAccessAllowed(const std::string& path)
{
    struct stat status = {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return false;
    // A folder also needs search (X) access to be entered. access() checks the real user and group
    // IDs, not the effective ones.
    const int wanted = S_ISDIR(status.st_mode) ? (R_OK | W_OK | X_OK) : (R_OK | W_OK);
    return access(path.c_str(), wanted) == 0;
}
