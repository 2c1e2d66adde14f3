#include "platform/QvBookmarkRecord.h"

#include "platform/MountTable.h"
#include "platform/QvPlistCodec.h"
#include "platform/VolumeDescription.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr int64_t kRecordVersion = 1;

bool Canonical(const std::string& path, std::string& canonical)
{
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved)
        return false;
    canonical = resolved.get();
    return true;
}

} // namespace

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
        struct stat status = {};
        if (path.empty() || !Canonical(path, canonical) || stat(canonical.c_str(), &status) != 0)
            return false;
        QvPlistValue record = QvPlistValue::MakeDictionary();
        QvPlistDictionary& fields = *record.dictionary();
        fields.set("Version", QvPlistValue::MakeInteger(kRecordVersion));
        fields.set("Path", QvPlistValue::MakeData(QvPlistData(canonical.begin(), canonical.end())));
        fields.set("Device", QvPlistValue::MakeUnsignedInteger(status.st_dev));
        fields.set("Inode", QvPlistValue::MakeUnsignedInteger(status.st_ino));
        const std::string uuid = QvFileSystemUUIDForPath(canonical);
        if (!uuid.empty())
            fields.set("FileSystemUUID", QvPlistValue::MakeString(uuid));
        std::string text;
        if (!QvPlistWriteXml(record, text))
            return false;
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
        if (fields == nullptr)
            return QvBookmarkResolution::kUnresolvable;
        const QvPlistValue version = fields->get("Version");
        const QvPlistValue pathData = fields->get("Path");
        const auto device = fields->get("Device").uint64();
        const auto inode = fields->get("Inode").uint64();
        const QvPlistValue uuidValue = fields->get("FileSystemUUID");
        if (version.int64() != kRecordVersion || pathData.data() == nullptr || pathData.data()->empty() || !device ||
            !inode || (uuidValue && !uuidValue.isString()))
            return QvBookmarkResolution::kUnresolvable;
        const std::string stored(pathData.data()->begin(), pathData.data()->end());
        if (stored.find('\0') != std::string::npos || stored[0] != '/')
            return QvBookmarkResolution::kUnresolvable;
        if (pathOut != nullptr)
            *pathOut = stored;

        std::string canonical;
        struct stat status = {};
        if (!Canonical(stored, canonical) || stat(canonical.c_str(), &status) != 0)
            return QvBookmarkResolution::kUnresolvable;
        // A link swapped into the path leads somewhere else: not the object we named.
        if (canonical != stored || status.st_ino != *inode)
            return QvBookmarkResolution::kStale;
        const std::string recordUUID = uuidValue ? *uuidValue.string() : std::string();
        const std::string currentUUID = recordUUID.empty() ? std::string() : QvFileSystemUUIDForPath(canonical);
        if (!recordUUID.empty() && !currentUUID.empty())
            return recordUUID == currentUUID ? QvBookmarkResolution::kResolved : QvBookmarkResolution::kStale;
        return status.st_dev == *device ? QvBookmarkResolution::kResolved : QvBookmarkResolution::kStale;
    } catch (const std::bad_alloc&) {
        return QvBookmarkResolution::kUnresolvable;
    }
}

bool QvBookmarkAccessAllowed(const std::string& path)
{
    struct stat status = {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return false;
    const int wanted = S_ISDIR(status.st_mode) ? (R_OK | W_OK | X_OK) : (R_OK | W_OK);
    return access(path.c_str(), wanted) == 0;
}
