// A full disk for real: a 1 MiB tmpfs in a private mount namespace. Writing 2 MiB over an existing
// file must fail with -36 and leave the old file byte for byte (checked with cmp) and no temporary
// file behind.

#include "foundation/CFUtilities.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace mavrel::test;

namespace {

// Counts the folder's entries other than "." and "..", or returns -1 when the folder cannot be
// opened. The test below expects exactly 1, so a leftover temporary file or an unreadable folder
// both fail the check.
int CountEntries(const std::string& folder)
{
    int count = 0;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return -1;
    while (const dirent* entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    closedir(directory);
    return count;
}

// Runs cmp -s in a child process and returns true only when it exits normally with status 0, which
// means the two files hold the same bytes.
bool SameBytes(const std::string& first, const std::string& second)
{
    const pid_t child = fork();
    if (child == 0) {
        // execl takes a variable number of arguments, so the list must end with a null pointer
        // cast to char*.
        execl("/usr/bin/cmp", "cmp", "-s", first.c_str(), second.c_str(), static_cast<char*>(nullptr));
        // This line is reached only when execl fails; status 127 makes SameBytes report false.
        // _exit skips the forked copy's atexit handlers and stdio flushes.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(WholeFileWriteMount, DiskFullKeepsThePreviousFile)
{
    ScopedTempDir outside;
    const std::string card = outside / "tmpfs";
    const std::string reference = outside / "reference";
    FixtureGenerator generator(7);
    // The reference file outside the tmpfs gets the same bytes as `previous`, so cmp can later
    // check the card's file against it.
    const std::string previous = generator.writeFile(reference, 300 * 1024);
    // 2 MiB cannot fit on the 1 MiB tmpfs, while the first 300 KiB write can.
    const std::string larger = generator.bytes(2 * 1024 * 1024);

    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        if (mkdir(card.c_str(), 0755) != 0 || mount("tmpfs", card.c_str(), "tmpfs", 0, "size=1m") != 0) {
            message = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        const std::string path = card + "/MavrelUserSettings.plist";
        if (CreateFileFromContentsOfBuffer(previous.data(), previous.size(), path.c_str()) != 0) {
            message = "the previous file could not be written";
            return false;
        }
        // This write replaces the existing file at the same path, so a failure must leave the
        // earlier contents in place.
        const int16_t status = CreateFileFromContentsOfBuffer(larger.data(), larger.size(), path.c_str());
        if (status != -36) {
            message = "writing 2 MiB on a 1 MiB disk gave " + std::to_string(status) + ", not -36";
            return false;
        }
        if (!SameBytes(path, reference)) {
            message = "the previous file changed";
            return false;
        }
        // Only the plist should remain on the card; any temporary file from the failed replace
        // would raise the count above 1.
        if (CountEntries(card) != 1) {
            message = "a temporary file was left behind";
            return false;
        }
        return true;
    });
}
