#pragma once
// Runs a test body as root in a private mount namespace, so it can mount and unmount freely without
// anything becoming visible to the rest of the machine. Skips (with a reason) where that is refused.

#include <functional>
#include <string>

namespace mavrel::test {

struct MountNamespaceResult
{
    enum Outcome
    {
        kPassed,
        kFailed,
        kSkipped
    };
    Outcome outcome = kFailed;
    std::string message;
};

// The body runs in a helper process: the test program itself, started afresh (never a fork of this
// process, whose other threads a fork would not copy) and running only the current test, which
// moves into a private mount namespace before anything else runs. There the test runs again up to
// this call, so the body finds what the test made before it, threads included, and runs; the helper
// ends with the body. The body returns true on success and may describe a failure in `message`.
// GoogleTest assertions inside the body do not reach the test: report through the result. The
// helper's temporary folders (TMPDIR) and what it leaves running in its process group are removed
// when it ends. Each call of a test runs in a helper of its own.
MountNamespaceResult RunInPrivateMountNamespace(const std::function<bool(std::string& message)>& body);

// The process that runs the test: this one, or in the helper process the test process that started
// it.
int TestProcessId();

// Whether the running kernel has the file system (as /proc/filesystems lists it, e.g. "ext4").
bool KernelKnows(const std::string& type);

// Makes the folder (when missing) and mounts a tmpfs of the size ("32m") on it; false with the
// reason in `message`. For the body of a mount test.
bool MountTmpfs(const std::string& folder, const std::string& size, std::string& message);

// Makes an image of `megabytes` formatted by the command (the image path is appended, e.g.
// "mkfs.ext4 -q -F") and loop-mounts it on the folder (made when missing) with the options; false
// with the reason in `message`. For the body of a mount test.
bool MountImage(const std::string& image, int megabytes, const std::string& format, const std::string& folder,
                std::string& message, const std::string& options = "loop");

} // namespace mavrel::test

// Runs the body in a private mount namespace and turns the result into a pass, failure or skip.
#define MAVREL_IN_MOUNT_NAMESPACE(body)                                                                         \
    do {                                                                                                        \
        const auto mountResult_ = ::mavrel::test::RunInPrivateMountNamespace(body);                             \
        if (mountResult_.outcome == ::mavrel::test::MountNamespaceResult::kSkipped)                             \
            GTEST_SKIP() << mountResult_.message;                                                               \
        ASSERT_EQ(mountResult_.outcome, ::mavrel::test::MountNamespaceResult::kPassed) << mountResult_.message; \
    } while (0)
