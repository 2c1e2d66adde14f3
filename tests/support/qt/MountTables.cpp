// A mount table of the test's making.

#include "support/qt/MountTables.h"

namespace mavrel::test {

std::shared_ptr<QvMountTableProvider> PinMountTable(const std::string& volume)
{
    std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    if (!volume.empty()) {
        table += "20 1 0:4050 / " + volume + " rw - tmpfs tmpfs rw\n";
    }
    return QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(table));
}

} // namespace mavrel::test
