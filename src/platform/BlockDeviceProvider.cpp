// The installed block-device provider, and the fixture provider tests install.

#include "platform/BlockDeviceProvider.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// The mutex guards fProvider, which starts as the sysfs reader so that
// QvBlockDeviceProviderCurrent has a provider before anything is installed.
struct InstalledProvider
{
    std::mutex fMutex;
    std::shared_ptr<QvBlockDeviceProvider> fProvider = std::make_shared<QvSysfsBlockDeviceProvider>();
};

// Never destroyed: a thread may still ask about a device while the process ends.
InstalledProvider& installedProvider()
{
    // The static local is set up once even when several threads arrive together, and because it
    // lives on the heap no destructor runs at exit.
    static auto* installed = new InstalledProvider;
    return *installed;
}

// The child must be strictly longer, start with the parent, and go on with a '/' right after it
// (or the parent ends in '/'). So "/sys/a/b" contains "/sys/a/b/c" but not "/sys/a/bc". An empty
// parent must not be passed, because parent.back() reads its last byte.
bool containsOnBoundary(const std::string& parent, const std::string& child)
{
    return child.size() > parent.size() && child.compare(0, parent.size(), parent) == 0 &&
           (parent.back() == '/' || child[parent.size()] == '/');
}

// Holds its own copy of the fixture device and its parent chain, built fresh for each lookup.
class FixtureNode : public QvDeviceNode
{
public:
    FixtureNode(const QvFixtureDevice& device, QvDeviceNodeRef parent) : fDevice(device), fParent(std::move(parent)) {}
    std::string sysPath() const override { return fDevice.fSysPath; }
    std::string sysName() const override
    {
        // The last path component, e.g. "2-1" for ".../usb2/2-1"; the whole path when there is no
        // '/'.
        const size_t slash = fDevice.fSysPath.rfind('/');
        return slash == std::string::npos ? fDevice.fSysPath : fDevice.fSysPath.substr(slash + 1);
    }
    std::string subsystem() const override { return fDevice.fSubsystem; }
    std::string devType() const override { return fDevice.fDevType; }
    // An attribute missing from the map gives none; a present one is returned exactly as stored.
    std::optional<std::string> attribute(const std::string& name) const override
    {
        const auto found = fDevice.fAttributes.find(name);
        if (found == fDevice.fAttributes.end())
            return std::nullopt;
        return found->second;
    }
    QvDeviceNodeRef parent() const override { return fParent; }

private:
    QvFixtureDevice fDevice;
    QvDeviceNodeRef fParent;
};

} // namespace

QvFixtureBlockDeviceProvider::QvFixtureBlockDeviceProvider(std::vector<QvBlockDeviceFacts> facts,
                                                           std::vector<QvFixtureDevice> tree)
    : fFacts(std::move(facts)), fTree(std::move(tree))
{
}

// One pass finds the exact match and the longest path that contains it, which becomes the parent;
// the parent is then built by recursing on its path, so the whole chain up to a top device is
// rebuilt on every call. When paths are duplicated, the last exact match wins, and among equally
// long parents the first is kept. Empty paths are skipped because containsOnBoundary cannot take
// them.
QvDeviceNodeRef QvFixtureBlockDeviceProvider::nodeForPath(const std::string& sysPath) const
{
    const QvFixtureDevice* device = nullptr;
    const QvFixtureDevice* parent = nullptr;
    for (const QvFixtureDevice& candidate : fTree) {
        if (candidate.fSysPath == sysPath)
            device = &candidate;
        else if (!candidate.fSysPath.empty() && containsOnBoundary(candidate.fSysPath, sysPath) &&
                 (parent == nullptr || candidate.fSysPath.size() > parent->fSysPath.size()))
            parent = &candidate;
    }
    // Facts whose sysfs path has no tree device make copyDevice return null, even though copyFacts
    // finds them.
    if (device == nullptr)
        return nullptr;
    return std::make_shared<FixtureNode>(*device, parent != nullptr ? nodeForPath(parent->fSysPath) : nullptr);
}

QvDeviceNodeRef QvFixtureBlockDeviceProvider::copyDevice(const std::string& name)
{
    QvBlockDeviceFacts facts;
    // The node is looked up through the facts' fSysPath, so the name must match a facts entry, not
    // a tree entry.
    return copyFacts(name, facts) ? nodeForPath(facts.fSysPath) : nullptr;
}

QvDeviceNodeRef QvFixtureBlockDeviceProvider::copyDevice(uint32_t major, uint32_t minor)
{
    QvBlockDeviceFacts facts;
    return copyFacts(major, minor, facts) ? nodeForPath(facts.fSysPath) : nullptr;
}

// The first facts entry with that name wins when names repeat; `facts` is left untouched when
// there is none.
bool QvFixtureBlockDeviceProvider::copyFacts(const std::string& name, QvBlockDeviceFacts& facts)
{
    for (const QvBlockDeviceFacts& candidate : fFacts)
        if (candidate.fName == name) {
            facts = candidate;
            return true;
        }
    return false;
}

bool QvFixtureBlockDeviceProvider::copyFacts(uint32_t major, uint32_t minor, QvBlockDeviceFacts& facts)
{
    for (const QvBlockDeviceFacts& candidate : fFacts)
        if (candidate.fMajor == major && candidate.fMinor == minor) {
            facts = candidate;
            return true;
        }
    return false;
}

std::vector<std::string> QvFixtureBlockDeviceProvider::copyPartitionNames(const std::string& diskName)
{
    std::vector<const QvBlockDeviceFacts*> partitions;
    for (const QvBlockDeviceFacts& candidate : fFacts)
        if (candidate.fIsPartition && candidate.fDiskName == diskName && candidate.fName != diskName)
            partitions.push_back(&candidate);
    // The sort is stable, so partitions with equal numbers keep their fixture order.
    std::stable_sort(partitions.begin(), partitions.end(), [](const auto* first, const auto* second) {
        return first->fPartitionNumber < second->fPartitionNumber;
    });
    std::vector<std::string> names;
    for (const auto* partition : partitions)
        names.push_back(partition->fName);
    return names;
}

std::shared_ptr<QvBlockDeviceProvider> QvBlockDeviceProviderInstall(std::shared_ptr<QvBlockDeviceProvider> provider)
{
    // Null is replaced by a new sysfs reader. The swap under the lock hands the old provider back
    // to the caller, and whoever still holds it keeps it alive.
    if (!provider)
        provider = std::make_shared<QvSysfsBlockDeviceProvider>();
    InstalledProvider& installed = installedProvider();
    std::lock_guard lock(installed.fMutex);
    std::swap(installed.fProvider, provider);
    return provider;
}

std::shared_ptr<QvBlockDeviceProvider> QvBlockDeviceProviderCurrent()
{
    InstalledProvider& installed = installedProvider();
    std::lock_guard lock(installed.fMutex);
    // The caller gets its own reference, so the provider outlives a replacement made meanwhile.
    return installed.fProvider;
}
