// The diagnostic captures of system tools: a whole file on success, nothing otherwise.

#include "foundation/disks/DiskIdentification.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using mavrel::test::ScopedTempDir;

// Uses stat, so a link is followed; true only for a regular file with at least one byte.
bool nonEmptyFile(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

// Uses lstat, so any entry at the path counts, even a dangling link.
bool exists(const std::string& path)
{
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0;
}

// Pairs a tool name, used for the output file name and failure messages, with the capture function
// that writes to a given path.
struct Capture
{
    const char* fTool;
    bool (*fCapture)(const char*);
};

// Adapts CaptureSystemProfilerToFile, with its second argument fixed to true, to the one-argument
// signature the table needs.
bool systemProfile(const char* path)
{
    return CaptureSystemProfilerToFile(path, true);
}

const Capture kCaptures[] = {
    {"lsblk", CaptureIORegToFile},      {"lsmod", CaptureKextStatToFile},
    {"findmnt", CaptureDiskUtilToFile}, {"systemd-inhibit", CaptureSleepPreferencesToFile},
    {"lscpu", systemProfile},
};

TEST(DiagnosticCaptures, WholeFileOnSuccessNothingOtherwise)
{
    ScopedTempDir folder;
    for (const Capture& capture : kCaptures) {
        const std::string path = folder / (std::string(capture.fTool) + ".txt");
        // The stale file makes both outcomes visible: a success must replace it with a non-empty
        // file, and a failure must remove it.
        mavrel::test::WriteFile(path, "stale");
        const bool captured = capture.fCapture(path.c_str());
        // A tool may exist and still fail (no system bus for systemd-inhibit): then no file is left.
        EXPECT_EQ(captured, nonEmptyFile(path)) << capture.fTool;
        EXPECT_EQ(captured, exists(path)) << capture.fTool;
        const std::string tool = capture.fTool;
        // Only these three tools must succeed here; lsmod and systemd-inhibit may fail depending
        // on the machine.
        if (tool == "lsblk" || tool == "findmnt" || tool == "lscpu") {
            EXPECT_TRUE(captured) << tool;
        }
    }
}

TEST(DiagnosticCaptures, MissingToolGivesFalseAndNoFile)
{
    ScopedTempDir folder;
    // PATH names only the empty temporary folder, so no tool can be found and every capture must
    // fail.
    const mavrel::test::ScopedEnv path("PATH", folder.path().c_str());
    for (const Capture& capture : kCaptures) {
        const std::string output = folder / "out.txt";
        mavrel::test::WriteFile(output, "stale");
        EXPECT_FALSE(capture.fCapture(output.c_str())) << capture.fTool;
        EXPECT_FALSE(exists(output)) << capture.fTool;
    }
    // A null or empty output path is refused.
    EXPECT_FALSE(CaptureIORegToFile(nullptr));
    EXPECT_FALSE(CaptureIORegToFile(""));
}

} // namespace
