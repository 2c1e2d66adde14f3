// Running a test body as root in a private mount namespace, in a helper process of its own.

#include "support/MountNamespace.h"

#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mavrel::test {

namespace {

// The helper's verdict: one status byte, then the message.
constexpr char kPassed = 'P';
constexpr char kFailed = 'F';
constexpr char kSkipped = 'S';

// Makes the test program a helper: "<which body of the test> <test process id>".
constexpr const char* kHelperVariable = "MAVREL_MOUNT_NAMESPACE_HELPER";
// Where the helper writes its verdict.
constexpr int kVerdictDescriptor = 3;

// Set before any other code of a helper runs; -1 in a test process.
int gHelperBody = -1;
pid_t gTestProcess = 0;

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

// The helper ends with its verdict: what the test made around the body (its folders, under the
// helper's TMPDIR, and its processes) the test process removes, outside the namespace's mounts.
[[noreturn]] void finishHelper(char status, const std::string& message)
{
    writeAll(kVerdictDescriptor, std::string(1, status) + message);
    _exit(0);
}

// A helper enters its namespace before any other code of the program runs: unshare moves only the
// calling thread, so no other may exist yet.
__attribute__((constructor)) void EnterPrivateNamespaceInHelper()
{
    const char* named = std::getenv(kHelperVariable);
    if (named == nullptr)
        return;
    int body = -1;
    long testProcess = 0;
    if (std::sscanf(named, "%d %ld", &body, &testProcess) != 2 || body < 0)
        _exit(125);
    // Neither the programs the test starts nor their descendants are helpers.
    unsetenv(kHelperVariable);
    fcntl(kVerdictDescriptor, F_SETFD, FD_CLOEXEC);
    // A test process killed on its timeout takes its helper with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(testProcess))
        _exit(125);
    gHelperBody = body;
    gTestProcess = static_cast<pid_t>(testProcess);
    if (unshare(CLONE_NEWNS) != 0)
        finishHelper(kSkipped, std::string("unshare(CLONE_NEWNS) refused: ") + std::strerror(errno));
    // Like `unshare --mount --propagation private`: nothing mounted here propagates back.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        finishHelper(kSkipped, std::string("making / private refused: ") + std::strerror(errno));
}

// Numbers the bodies of each test from 0, in the test process and in its helpers alike.
class BodyCounter : public ::testing::EmptyTestEventListener
{
public:
    int next() { return fCount++; }

private:
    void OnTestStart(const ::testing::TestInfo&) override { fCount = 0; }

    int fCount = 0;
};

int NextBodyOfThisTest()
{
    static BodyCounter* const counter = [] {
        auto* made = new BodyCounter;
        ::testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return counter->next();
}

std::string WaitStatusText(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// The test program again, for this one test only, its verdict read back from a memory file.
MountNamespaceResult RunInHelper(const std::string& test, int body)
{
    MountNamespaceResult result;
    ScopedTempDir helperTemporaries;
    const int made = memfd_create("mount-namespace-verdict", MFD_CLOEXEC);
    // Above the descriptor the helper finds it at, so the copy there is a real one.
    const int verdict = made < 0 ? -1 : fcntl(made, F_DUPFD_CLOEXEC, kVerdictDescriptor + 1);
    if (made >= 0)
        close(made);
    if (verdict < 0) {
        result.message = std::string("memfd_create: ") + std::strerror(errno);
        return result;
    }

    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + test, "--gtest_also_run_disabled_tests",
                                          "--gtest_brief=1"};
    // The test process's own GoogleTest settings (output file, shards, repeats) are not the helper's.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("GTEST_") && !text.starts_with("TMPDIR=") && !text.starts_with(kHelperVariable))
            environment.emplace_back(text);
    }
    environment.push_back("TMPDIR=" + helperTemporaries.path());
    environment.push_back(std::string(kHelperVariable) + "=" + std::to_string(body) + " " + std::to_string(getpid()));
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, verdict, kVerdictDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so whatever the helper leaves running ends with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t helper = -1;
    const int spawnError = posix_spawn(&helper, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        close(verdict);
        result.message = std::string("starting the helper process: ") + std::strerror(spawnError);
        return result;
    }
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    kill(-helper, SIGKILL);

    std::string received;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count = pread(verdict, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        received.append(buffer, static_cast<size_t>(count));
        offset += count;
    }
    close(verdict);

    if (received.empty()) {
        result.message = "the helper process running " + test + " ended without a verdict (" + WaitStatusText(status) +
                         "); its output is above";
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

} // namespace

MountNamespaceResult RunInPrivateMountNamespace(const std::function<bool(std::string& message)>& body)
{
    const int index = NextBodyOfThisTest();
    if (gHelperBody >= 0) {
        // The test process ran the bodies before this one in helpers of their own.
        if (index != gHelperBody)
            return {MountNamespaceResult::kPassed, ""};
        std::string message;
        bool passed = false;
        try {
            passed = body(message);
        } catch (const std::exception& exception) {
            message = std::string("exception: ") + exception.what();
        } catch (...) {
            message = "unknown exception";
        }
        finishHelper(passed ? kPassed : kFailed, message);
    }

    if (geteuid() != 0)
        return {MountNamespaceResult::kSkipped, "mount tests need root"};
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return {MountNamespaceResult::kFailed, "a mount-namespace body runs only inside a test"};
    return RunInHelper(std::string(test->test_suite_name()) + "." + test->name(), index);
}

int TestProcessId()
{
    return gHelperBody >= 0 ? gTestProcess : getpid();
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
