// Finding processes by name, checked against procps pgrep; running tools and judging their end.

#include "foundation/ProcessUtilities.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

// A child process running a copy of sleep(1) under the given file name.
class NamedChild
{
public:
    NamedChild(const std::string& program, const char* seconds = "30")
    {
        fId = fork();
        if (fId == 0) {
            execl(program.c_str(), program.c_str(), seconds, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~NamedChild()
    {
        if (fId > 0) {
            kill(fId, SIGKILL);
            waitpid(fId, nullptr, 0);
        }
    }
    NamedChild(const NamedChild&) = delete;
    NamedChild& operator=(const NamedChild&) = delete;
    pid_t id() const { return fId; }

    // Waits until the child runs the program: its arguments are those of the new program, which
    // the kernel sets after the new name.
    bool started(const std::string& program) const
    {
        for (int attempt = 0; fId > 0 && attempt < 3000; ++attempt) {
            const std::string arguments = ReadFile("/proc/" + std::to_string(fId) + "/cmdline");
            if (arguments.compare(0, program.size() + 1, program + '\0') == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits until the child has ended, leaving it unreaped (a zombie).
    bool ended() const
    {
        siginfo_t info = {};
        return fId > 0 && waitid(P_PID, id_t(fId), &info, WEXITED | WNOWAIT) == 0;
    }

private:
    pid_t fId = -1;
};

std::string CopyOfSleep(const ScopedTempDir& folder, const std::string& name)
{
    const std::string path = folder / name;
    EXPECT_TRUE(RunShell("cp /bin/sleep '" + path + "'").has_value());
    return path;
}

std::vector<pid_t> Pgrep(const std::string& name)
{
    std::vector<pid_t> ids;
    std::istringstream lines(RunShell("pgrep -x '" + name + "' || true").value_or(""));
    for (pid_t id; lines >> id;)
        ids.push_back(id);
    return ids;
}

// Names of this test alone, even with copies of it running at once: a short one, and one longer than
// the kernel's 15 bytes whose cut form is this test's too.
struct TestNames
{
    std::string shortName = "mvq" + std::to_string(getpid());
    std::string longName = "mv" + std::to_string(getpid()) + "-long-process-name";
    std::string cutName = longName.substr(0, 15);
};

TEST(ProcessUtilities, FindsProcessesByName)
{
    ScopedTempDir folder;
    const TestNames names;
    const std::string shortProgram = CopyOfSleep(folder, names.shortName);
    // Longer than the kernel's 15 bytes: found through the program's first argument.
    const std::string longProgram = CopyOfSleep(folder, names.longName);

    EXPECT_EQ(NumberOfProcessesWithName(names.shortName.c_str()), 0);
    EXPECT_EQ(Get_ProcessID(names.shortName.c_str()), 0);
    {
        NamedChild first(shortProgram), second(shortProgram), other(longProgram);
        ASSERT_TRUE(first.started(shortProgram) && second.started(shortProgram) && other.started(longProgram));

        std::vector<pid_t> expected = Pgrep(names.shortName);
        std::sort(expected.begin(), expected.end());
        std::vector<pid_t> children{first.id(), second.id()};
        std::sort(children.begin(), children.end());
        EXPECT_EQ(expected, children);
        EXPECT_EQ(NumberOfProcessesWithName(names.shortName.c_str()), 2);
        const pid_t found = Get_ProcessID(names.shortName.c_str());
        EXPECT_TRUE(found == first.id() || found == second.id()) << found;

        EXPECT_EQ(NumberOfProcessesWithName(names.longName.c_str()), 1);
        EXPECT_EQ(Get_ProcessID(names.longName.c_str()), other.id());
        // The cut kernel name is not the process's name.
        EXPECT_EQ(NumberOfProcessesWithName(names.cutName.c_str()), 0);
    }
    EXPECT_EQ(NumberOfProcessesWithName(names.shortName.c_str()), 0);

    // The caller counts, but is never the one found.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string selfName = std::string(self).substr(std::string(self).rfind('/') + 1);
    EXPECT_GE(NumberOfProcessesWithName(selfName.c_str()), 1);
    EXPECT_NE(Get_ProcessID(selfName.c_str()), getpid());

    EXPECT_EQ(Get_ProcessID(nullptr), 0);
    EXPECT_EQ(NumberOfProcessesWithName(""), 0);
    EXPECT_FALSE(KextCacheProcessRunning());
    EXPECT_FALSE(PreviewProcessRunning());
}

// A process that has ended is not running, even while its parent has not reaped it yet (the kernel
// still lists it, with its name and without arguments).
TEST(ProcessUtilities, EndedProcessesAreNotFound)
{
    ScopedTempDir folder;
    const TestNames names;
    for (const std::string& name : {names.shortName, names.longName}) {
        SCOPED_TRACE(name);
        const std::string program = CopyOfSleep(folder, name);
        NamedChild child(program, "0");
        ASSERT_TRUE(child.ended());
        EXPECT_EQ(NumberOfProcessesWithName(name.c_str()), 0);
        EXPECT_EQ(NumberOfProcessesWithName(names.cutName.c_str()), 0);
        EXPECT_EQ(Get_ProcessID(name.c_str()), 0);
    }
}

TEST(ProcessUtilities, ToolsSucceedOnlyOnANormalZeroExit)
{
    struct Case
    {
        std::string program;
        std::vector<std::string> arguments;
        bool expected;
    } cases[] = {
        {"/bin/true", {"true"}, true},
        {"/bin/false", {"false"}, false},
        {"/bin/sh", {"sh", "-c", "exit 3"}, false},
        {"/bin/sh", {"sh", "-c", "kill -KILL $$"}, false},
        {"/bin/sh", {"sh", "-c", "kill -TERM $$"}, false},
        {"/nonexistent/tool", {"tool"}, false},
        {"true", {"true"}, false}, // only absolute paths: no search of PATH
        {"/bin/true", {}, false},
        // Standard input is the null device: a tool that reads it sees its end at once.
        {"/bin/sh", {"sh", "-c", "read line; test -z \"$line\""}, true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(RunToolQuietly(test.program, test.arguments), test.expected)
            << test.program << " " << test.arguments.size();
}

TEST(ProcessUtilities, ToolOutputGoesIntoANewFileOnly)
{
    ScopedTempDir folder;
    const std::string output = folder / "output.txt";
    EXPECT_TRUE(RunToolQuietly("/bin/sh", {"sh", "-c", "printf 'a\\nb'"}, output.c_str()));
    EXPECT_EQ(ReadFile(output), "a\nb");
    // An existing file, or a link planted where the file goes, is never written through.
    EXPECT_FALSE(RunToolQuietly("/bin/echo", {"echo", "again"}, output.c_str()));
    EXPECT_EQ(ReadFile(output), "a\nb");
    const std::string target = folder / "target";
    WriteFile(target, "kept");
    ASSERT_EQ(symlink(target.c_str(), (folder / "link").c_str()), 0);
    EXPECT_FALSE(RunToolQuietly("/bin/echo", {"echo", "x"}, (folder / "link").c_str()));
    EXPECT_EQ(ReadFile(target), "kept");
}

TEST(ProcessUtilitiesDeathTest, DisableStdIOUsesTheNullDevice)
{
    EXPECT_EXIT(
        {
            close(0); // the null device then opens as 0 and must still reach children
            if (DisableStdIO() != 0)
                _exit(1);
            for (int standard = 0; standard <= 2; ++standard) {
                char target[64] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(standard);
                if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || std::string(target) != "/dev/null")
                    _exit(2);
                if (fcntl(standard, F_GETFD) != 0)
                    _exit(3);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
