#pragma once
// Installs a block-device provider and a mount table for one test and puts the previous ones back.

#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"

#include <memory>
#include <utility>

namespace mavrel::test {

class ScopedDiskProviders
{
public:
    ScopedDiskProviders(std::shared_ptr<QvBlockDeviceProvider> devices, std::shared_ptr<QvMountTableProvider> mounts)
        : fPreviousDevices(QvBlockDeviceProviderInstall(std::move(devices))),
          fPreviousMounts(mounts ? QvMountTableProviderInstall(std::move(mounts)) : QvMountTableProviderCurrent())
    {
    }
    ~ScopedDiskProviders()
    {
        QvBlockDeviceProviderInstall(fPreviousDevices);
        QvMountTableProviderInstall(fPreviousMounts);
    }
    ScopedDiskProviders(const ScopedDiskProviders&) = delete;
    ScopedDiskProviders& operator=(const ScopedDiskProviders&) = delete;

private:
    std::shared_ptr<QvBlockDeviceProvider> fPreviousDevices;
    std::shared_ptr<QvMountTableProvider> fPreviousMounts;
};

} // namespace mavrel::test
