#pragma once
// A mount table of the test's making, so that a folder counts as a mounted volume.

#include "platform/MountTable.h"

#include <memory>
#include <string>

namespace mavrel::test {

// The mount table with only "/" (ext4) and, when given, a tmpfs mounted at `volume`; the provider
// it replaced.
std::shared_ptr<QvMountTableProvider> PinMountTable(const std::string& volume = "");

} // namespace mavrel::test
