#pragma once
// The kernel's mount table (mountinfo in procfs), read anew on every query because cards come and
// go during a run, behind a replaceable provider so tests can hand in a table of their own.
//
// Containment: a path belongs to the mount with the longest mount point that equals the path or
// is followed in it by "/" (whole path components, never a character prefix); of two entries on
// the same mount point the later one, mounted on top, wins. A mount whose folder was later covered
// by a mount on one of its parent folders (in the same parent mount) is hidden and never matches.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One line of mountinfo, escapes (\040, \011, \012, \134) decoded in the mount point, root and source.
struct QvMountEntry
{
    int32_t fMountID = 0;
    int32_t fParentID = 0;
    uint32_t fDeviceMajor = 0;
    uint32_t fDeviceMinor = 0;
    std::string fRoot; // the folder of the file system that is mounted here
    std::string fMountPoint;
    std::string fMountOptions;
    std::string fFileSystemType; // with its subtype, e.g. "fuse.sshfs"
    std::string fSource;         // e.g. "/dev/sdb1", "tmpfs"
    std::string fSuperOptions;
};

// Parses text in mountinfo form, one entry per line (blank lines allowed). False, with the
// entries untouched, when any line is malformed: a half-read table would hide a mounted card.
bool QvMountTableParse(std::string_view text, std::vector<QvMountEntry>& entries);

// True for a mount that counts as a volume: anything but "/" and the kernel's pseudo file systems.
// tmpfs counts. (Whether a volume is external is the volume monitor's question.)
bool QvMountEntryIsVolume(const QvMountEntry& entry);

// The mount points of the cards and drives among the entries: whole file systems on a device
// ("/dev/..."; neither a bind mount of one of their folders nor a software image of squashfs)
// that count as volumes and that no later mount hides. In table order, each once.
std::vector<std::string> QvMountTableCardsAndDrives(const std::vector<QvMountEntry>& entries);

// The value of the entry's super option `name` ("upperdir" of an overlay), escapes decoded; "" when
// the entry has none.
std::string QvMountEntrySuperOption(const QvMountEntry& entry, std::string_view name);

// The entry that holds `path`, which must be absolute with its links resolved; null when none does.
const QvMountEntry* QvMountTableFindMount(const std::vector<QvMountEntry>& entries, std::string_view path);

// Where the entries come from. Implementations may be called from any thread at once.
class QvMountTableProvider
{
public:
    virtual ~QvMountTableProvider() = default;
    // The table as it is now; false when it cannot be read (the entries are then unspecified).
    virtual bool copyEntries(std::vector<QvMountEntry>& entries) = 0;
};

// Reads mountinfo from procfs (or another file in that form).
class QvProcMountTableProvider : public QvMountTableProvider
{
public:
    explicit QvProcMountTableProvider(std::string path = "/proc/self/mountinfo");
    bool copyEntries(std::vector<QvMountEntry>& entries) override;

private:
    std::string fPath;
};

// A fixed table for tests, given as entries or as mountinfo text. Text that does not parse
// behaves as an unreadable table.
class QvFixtureMountTableProvider : public QvMountTableProvider
{
public:
    explicit QvFixtureMountTableProvider(std::vector<QvMountEntry> entries);
    explicit QvFixtureMountTableProvider(std::string_view mountinfoText);
    bool copyEntries(std::vector<QvMountEntry>& entries) override;

private:
    std::vector<QvMountEntry> fEntries;
    bool fReadable = true;
};

// Installs the provider and returns the one it replaces; null installs the procfs reader.
std::shared_ptr<QvMountTableProvider> QvMountTableProviderInstall(std::shared_ptr<QvMountTableProvider> provider);
// The provider installed now.
std::shared_ptr<QvMountTableProvider> QvMountTableProviderCurrent();

enum class QvMountLookupResult
{
    kFound,
    kPathNotExaminable, // the path cannot be made absolute and resolved (missing, too long, no access)
    kTableUnreadable,
    kNoMount, // no entry holds the path (only with incomplete tables)
};

// Resolves `path` (realpath) and finds its mount in the current provider's table.
QvMountLookupResult QvMountTableLookUp(const std::string& path, QvMountEntry& entry);
