// Finding processes in procfs, detaching standard input and output, and running system tools.

#include "foundation/ProcessUtilities.h"

#include "platform/WholeFileRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Handed to posix_spawn below, so the child gets the caller's environment as it stands at that
// moment.
extern char** environ;

namespace {

// A kernel name of this length may have been cut, so processName then checks the command line.
constexpr size_t kKernelCommandNameLength = 15;

// The process's name as described in the header; false when the process has ended (a zombie
// that is not yet reaped has ended too) or ends while it is read.
bool processName(const std::string& folder, std::string& name)
{
    // "<id> (<kernel name>) <state> ...": the name may itself hold ")" or blanks.
    std::string status;
    if (!QvReadWholeFile(folder + "/stat", status))
        return false;
    const size_t nameStart = status.find('(');
    // rfind takes the last ")", so "12 (a) b) S 1" gives the name "a) b" and the state 'S'.
    const size_t nameEnd = status.rfind(')');
    // The state letter sits two bytes after the ")", past one blank; this check keeps that read
    // inside the text.
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart ||
        nameEnd + 2 >= status.size())
        return false;
    const char state = status[nameEnd + 2];
    // 'Z' is a zombie; 'X' and 'x' mark a dead process.
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    name = status.substr(nameStart + 1, nameEnd - nameStart - 1);
    if (name.size() < kKernelCommandNameLength)
        return true;
    // The kernel may have cut the name: the program's own first argument tells the rest.
    std::string commandLine;
    if (!QvReadWholeFile(folder + "/cmdline", commandLine))
        return false;
    // Up to the first NUL; without one, find gives npos and the whole text is kept.
    const std::string first = commandLine.substr(0, commandLine.find('\0'));
    const size_t slash = first.rfind('/');
    const std::string last = slash == std::string::npos ? first : first.substr(slash + 1);
    // The longer name is taken only when it starts with the kernel's cut one: a name
    // "averylongdaemon" and a first argument "/usr/sbin/averylongdaemond" give "averylongdaemond";
    // a program that rewrote its first argument keeps the kernel name.
    if (last.size() > name.size() && last.compare(0, name.size(), name) == 0)
        name = last;
    return true;
}

// Calls `visit` with the ID of each process named `name` until it returns false.
template <typename Visit>
void forEachProcessNamed(const char* name, Visit visit)
{
    if (name == nullptr || *name == '\0')
        return;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return;
    try {
        std::string found;
        while (const dirent* entry = readdir(processes)) {
            char* end = nullptr;
            // Entries such as ".", "self" or "sys" are not whole positive numbers and are skipped.
            const long id = std::strtol(entry->d_name, &end, 10);
            if (id <= 0 || *end != '\0')
                continue;
            // A process that ends between the listing and the read fails processName and is passed
            // over; `found` is reused for every entry.
            if (processName(std::string("/proc/") + entry->d_name, found) && found == name &&
                !visit(static_cast<pid_t>(id)))
                break;
        }
    } catch (const std::bad_alloc&) {
    }
    closedir(processes);
}

} // namespace

int DisableStdIO()
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return -1;
    bool installed = true;
    for (int standard = 0; standard <= 2; ++standard) {
        // dup2 onto itself keeps close-on-exec: clear it, the standard streams must reach children.
        if (standard == null)
            installed = fcntl(null, F_SETFD, 0) == 0 && installed;
        else
            installed = dup2(null, standard) == standard && installed;
    }
    // When open returned 0, 1 or 2, that descriptor is now a standard stream and must stay open.
    if (null > 2)
        close(null);
    return installed ? 0 : -1;
}

pid_t Get_ProcessID(const char* name)
{
    const pid_t self = getpid();
    pid_t result = 0;
    // Matches come in /proc's listing order, so "first" is not necessarily the lowest ID; the
    // caller is passed over and the scan goes on.
    forEachProcessNamed(name, [&](pid_t id) {
        if (id == self)
            return true;
        result = id;
        return false;
    });
    return result;
}

int NumberOfProcessesWithName(const char* name)
{
    int count = 0;
    // Never stops early: every match, the caller too, is counted.
    forEachProcessNamed(name, [&](pid_t) {
        ++count;
        return true;
    });
    return count;
}

bool KextCacheProcessRunning()
{
    return NumberOfProcessesWithName("kextcache") > 0;
}

bool PreviewProcessRunning()
{
    return NumberOfProcessesWithName("Preview") > 0;
}

bool MacInSafeBoot()
{
    return false;
}

bool CodeSignatureValid(const char*)
{
    return false;
}

void InitializePSN_ToInvalid(ProcessSerialNumber* psn)
{
    if (psn != nullptr)
        *psn = ProcessSerialNumber{};
}

bool IsPSN_Valid(const ProcessSerialNumber* psn)
{
    // Valid when either word is non-zero; a null pointer is invalid.
    return psn != nullptr && (psn->highLongOfPSN != 0 || psn->lowLongOfPSN != 0);
}

bool PSNsEqual(const ProcessSerialNumber* first, const ProcessSerialNumber* second)
{
    // A null on either side is unequal, even two nulls.
    return first != nullptr && second != nullptr && first->highLongOfPSN == second->highLongOfPSN &&
           first->lowLongOfPSN == second->lowLongOfPSN;
}

bool RunToolQuietly(const std::string& program, const std::vector<std::string>& arguments, const char* outputPath)
{
    // posix_spawn does not search PATH, hence the absolute path; arguments[0] must exist to fill
    // argv[0].
    if (program.empty() || program.front() != '/' || arguments.empty())
        return false;
    try {
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            // An embedded NUL would cut the argument the child sees, so the whole run is refused.
            if (argument.find('\0') != std::string::npos)
                return false;
            // The pointers stay valid while `arguments` lives, which spans the spawn; posix_spawn
            // does not write through them.
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // argv must end with a null pointer.
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0)
            return false;
        // Standard error is left as the caller's. O_EXCL and O_NOFOLLOW make the open fail for an
        // existing file or a link; the open happens as the child starts, and its failure makes the
        // run count as failed.
        const bool prepared =
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            (outputPath != nullptr ? posix_spawn_file_actions_addopen(&actions, 1, outputPath,
                                                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644)
                                   : posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) == 0;
        pid_t child = 0;
        const bool started =
            prepared && posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        // The actions are released whether or not the spawn started.
        posix_spawn_file_actions_destroy(&actions);
        if (!started)
            return false;
        int status = 0;
        // Interrupted waits are retried; any other error gives false.
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return false;
        }
        // WIFEXITED rules out a child killed by a signal, whatever status it carries.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
