// The test's own display: Xvfb with openbox.

#include "support/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace mavrel::test {
namespace {

using Clock = std::chrono::steady_clock;
// Each wait for a started program (Xvfb's display number, openbox's ready file, weston's socket)
// gives up after this long; each also stops early once the program has exited.
constexpr std::chrono::seconds kStartLimit{20};

// Starts the program with its output in the log; it ends with the test process. The arguments are
// made before the fork: the child only execs.
// Descriptors not marked close-on-exec are inherited.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& log,
            const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    // The pointers refer to the buffers of `arguments`, which outlive the fork; the null entry
    // ends the list as execvp requires.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Taken before the fork so that the child, after asking for the death signal, can tell whether
    // its parent is still the one that started it.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    // If the parent died between fork and prctl, the child was already handed to another process
    // and would never get SIGTERM, so it leaves at once rather than outlive the test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    // The descriptor itself is close-on-exec, but the copies dup2 puts on 1 and 2 are not, so only
    // those reach the program. When the log cannot be opened, the child keeps the test's own
    // output.
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
    }
    // Set in the child only, so the program sees these values while the test process's environment
    // stays as it was.
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    // execvp searches PATH and returns only on failure; the exit status 127 then lets Running
    // report the program as gone.
    execvp(argv[0], argv.data());
    _exit(127);
}

// waitpid with WNOHANG returns 0 only while the child still runs; an exited child is reaped here,
// and later calls get -1, so both cases read as not running. Non-positive ids are refused because
// waitpid treats them as groups of children.
bool Running(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

// SIGTERM first, then a check every 10 ms; after 5 s SIGKILL and a blocking wait. Ids of zero or
// below return early, since kill would signal a whole process group for them. A child already
// reaped makes waitpid return -1 and ends the loop.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto limit = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Empty when the log is missing or unreadable, so building a failure message never throws.
std::string LogText(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return {};
    try {
        return ReadFile(path);
    } catch (...) {
        return {};
    }
}

// Focus on click and on new windows, never on the mouse pointer, so that only what the program asks
// for (and what the test types) moves the keyboard.
constexpr const char* kManagerConfiguration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                              "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                              "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                                              "  <placement><policy>Smart</policy></placement>\n"
                                              "  <desktops><number>1</number></desktops>\n"
                                              "</openbox_config>\n";

} // namespace

// The window manager needs the display name the server reported, so it is only started after the
// server; either failure only sets fFailure, nothing throws.
PrivateDisplay::PrivateDisplay()
{
    startServer();
    if (serverStarted())
        startManager();
}

// The compositor and window manager are clients of the X server, so they go before it; Stop skips
// ids left at zero.
PrivateDisplay::~PrivateDisplay()
{
    Stop(fCompositor);
    Stop(fManager);
    Stop(fServer);
}

void PrivateDisplay::startServer()
{
    // The server writes the number of the display it took into the pipe, once it accepts clients.
    int pipe[2] = {-1, -1};
    if (::pipe(pipe) != 0) {
        fFailure = "no pipe for the X server";
        return;
    }
    // Only the read end is close-on-exec: Xvfb must inherit the write end, whose number it gets
    // through -displayfd.
    fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
    const std::string log = fFolder / "xvfb.log";
    fServer =
        Spawn({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x1000x24", "-nolisten", "tcp"}, log);
    // The parent's copy of the write end is closed so that, when Xvfb exits without writing, read
    // returns 0 and the loop ends instead of running out the limit.
    close(pipe[1]);
    std::string number;
    const auto limit = Clock::now() + kStartLimit;
    // Reads until a newline arrives; poll waits at most 100 ms so the limit is checked. For
    // example, Xvfb writing "1\n" gives number "1\n", trimmed below to "1", so fName becomes ":1".
    while (number.find('\n') == std::string::npos && Clock::now() < limit) {
        pollfd wait{pipe[0], POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[16];
        const ssize_t got = read(pipe[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(pipe[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    // Running catches a server that wrote its number and then died.
    if (number.empty() || !Running(fServer)) {
        fFailure = "Xvfb could not start a display (is the xvfb package installed?): " + LogText(log);
        Stop(fServer);
        // Zeroed so that serverStarted is false and the destructor does not signal the reaped id.
        fServer = 0;
        return;
    }
    fName = ":" + number;
    fDisplayEnv.emplace("DISPLAY", fName.c_str());
}

void PrivateDisplay::startManager()
{
    const std::string configuration = fFolder / "rc.xml";
    WriteFile(configuration, kManagerConfiguration);
    const std::string ready = fFolder / "manager-ready";
    const std::string log = fFolder / "openbox.log";
    // Its own home and configuration folders: nothing of the person running the tests is read.
    fManager = Spawn({"openbox", "--sm-disable", "--config-file", configuration, "--startup", "touch " + ready}, log,
                     {{"DISPLAY", fName},
                      {"HOME", fFolder.path()},
                      {"XDG_CONFIG_HOME", fFolder / "config"},
                      {"XDG_DATA_HOME", fFolder / "data"},
                      {"XDG_CACHE_HOME", fFolder / "cache"}});
    const auto limit = Clock::now() + kStartLimit;
    while (!std::filesystem::exists(ready) && Running(fManager) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Checked again after the loop, since it can end by timeout or with openbox exiting just after
    // creating the file.
    fManagerReady = std::filesystem::exists(ready) && Running(fManager);
    if (!fManagerReady)
        fFailure = "openbox did not start on " + fName + " (is the openbox package installed?): " + LogText(log);
}

bool PrivateDisplay::startCompositor(const std::string& shell)
{
    // Needs both the server and the window manager; nothing is started otherwise.
    if (!started())
        return false;
    const std::string runtime = fFolder / "runtime";
    std::filesystem::create_directories(runtime);
    // Owner-only access, as the XDG base directory specification requires of a runtime folder.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string log = fFolder / "weston.log";
    // Drawn without a graphics card; a screen smaller than the display, so that the window manager
    // shows the whole of it.
    fCompositor = Spawn({"weston", "--backend=x11-backend.so", "--shell=" + shell, "--socket=wayland-0", "--no-config",
                         "--idle-time=0", "--use-pixman", "--width=1200", "--height=900"},
                        log, {{"DISPLAY", fName}, {"XDG_RUNTIME_DIR", runtime}});
    const std::string socket = runtime + "/wayland-0";
    const auto limit = Clock::now() + kStartLimit;
    std::error_code error;
    // The error_code overload keeps is_socket from throwing while the socket does not yet exist.
    while (!std::filesystem::is_socket(socket, error) && Running(fCompositor) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::is_socket(socket, error) || !Running(fCompositor)) {
        fFailure = "weston did not start on " + fName + " (is the weston package installed?): " + LogText(log);
        Stop(fCompositor);
        fCompositor = 0;
        return false;
    }
    // The variables are set only after weston listens, so a failed start leaves the scope's
    // environment unchanged.
    fRuntimeEnv.emplace("XDG_RUNTIME_DIR", runtime.c_str());
    fCompositorEnv.emplace("WAYLAND_DISPLAY", "wayland-0");
    return true;
}

} // namespace mavrel::test
