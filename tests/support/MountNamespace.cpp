// Running a test body as root in a private mount namespace.

#include "support/MountNamespace.h"

#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mavrel::test {

namespace {

// The child's verdict travels through a pipe: one status byte, then the message.
constexpr char kPassed = 'P';
constexpr char kFailed = 'F';
constexpr char kSkipped = 'S';

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

[[noreturn]] void finishChild(int fd, char status, const std::string& message)
{
    writeAll(fd, std::string(1, status) + message);
    close(fd);
    _exit(0);
}

} // namespace

MountNamespaceResult RunInPrivateMountNamespace(const std::function<bool(std::string& message)>& body)
{
    MountNamespaceResult result;
    if (geteuid() != 0) {
        result.outcome = MountNamespaceResult::kSkipped;
        result.message = "mount tests need root";
        return result;
    }

    int fds[2];
    // Close-on-exec: a daemon the body starts (a FUSE driver) must not hold the verdict open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.message = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        result.message = std::string("fork: ") + std::strerror(errno);
        return result;
    }

    if (child == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWNS) != 0)
            finishChild(fds[1], kSkipped, std::string("unshare(CLONE_NEWNS) refused: ") + std::strerror(errno));
        // Like `unshare --mount --propagation private`: nothing mounted here propagates back.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            finishChild(fds[1], kSkipped, std::string("making / private refused: ") + std::strerror(errno));
        std::string message;
        bool passed = false;
        try {
            passed = body(message);
        } catch (const std::exception& exception) {
            message = std::string("exception: ") + exception.what();
        } catch (...) {
            message = "unknown exception";
        }
        finishChild(fds[1], passed ? kPassed : kFailed, message);
    }

    close(fds[1]);
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        received.append(buffer, static_cast<size_t>(count));
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (received.empty()) {
        result.message = "the test body ended without a verdict (wait status " + std::to_string(status) + ")";
        return result;
    }
    result.message = received.substr(1);
    switch (received[0]) {
    case kPassed:
        result.outcome = MountNamespaceResult::kPassed;
        break;
    case kSkipped:
        result.outcome = MountNamespaceResult::kSkipped;
        break;
    default:
        result.outcome = MountNamespaceResult::kFailed;
        break;
    }
    return result;
}

bool MountTmpfs(const std::string& folder, const std::string& size, std::string& message)
{
    mkdir(folder.c_str(), 0755);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
        message = "mount tmpfs on " + folder + ": " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool KernelKnows(const std::string& type)
{
    return ReadFile("/proc/filesystems").find("\t" + type + "\n") != std::string::npos;
}

bool MountImage(const std::string& image, int megabytes, const std::string& format, const std::string& folder,
                std::string& message, const std::string& options)
{
    ::mkdir(folder.c_str(), 0755);
    if (!RunShell("truncate -s " + std::to_string(megabytes) + "M " + ShellQuoted(image)) ||
        !RunShell(format + " " + ShellQuoted(image) + " >/dev/null 2>&1") ||
        !RunShell("mount -o " + options + " " + ShellQuoted(image) + " " + ShellQuoted(folder) + " 2>/dev/null")) {
        message = "cannot make or mount the image: " + format;
        return false;
    }
    return true;
}

} // namespace mavrel::test
