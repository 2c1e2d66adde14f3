// The headless driver run as a child process whose output a test reads line by line.

#include "jobcenter/support/DriverProcess.h"

#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "platform/ResourcePaths.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace mavrel::test {

// The driver is expected beside the running test executable, in the folder the platform layer
// reports.
std::string Driver()
{
    return QvPlatformExecutableFolder() + "/mavrel_headless_driver";
}

namespace {

// The data folder of $XDG_DATA_HOME, made; "" without it.
std::string UserDataFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome == nullptr)
        return {};
    const std::string folder = std::string(dataHome) + "/Mavrel";
    std::error_code ignored;
    // A failure to create the folder is ignored here; the path is still returned.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace

// Loads the user's template, applies `change` and writes it back; returns "" on success, otherwise
// the failed step with its error code. The template is checked before it is read.
std::string WriteUserTemplate(const std::function<void(QvTemplateRec&)>& change)
{
    const std::string folder = UserDataFolder();
    if (folder.empty())
        return "no XDG_DATA_HOME";
    TemplateHandler handler(folder);
    if (const QvError code = handler.checkTemplate(); code != kQvNoError)
        return "template not checked: " + std::to_string(code);
    QvError code = kQvNoError;
    std::unique_ptr<QvTemplateRec> record(handler.templateRec(&code));
    if (!record)
        return "template not read: " + std::to_string(code);
    change(*record);
    code = handler.writeTemplateRec(record.get());
    return code == kQvNoError ? "" : "template not written: " + std::to_string(code);
}

// Same steps as WriteUserTemplate, for the settings record.
std::string WriteUserSettings(const std::function<void(QvSettingsRec&)>& change)
{
    const std::string folder = UserDataFolder();
    if (folder.empty())
        return "no XDG_DATA_HOME";
    SettingsHandler handler(folder);
    if (const QvError code = handler.checkSettings(); code != kQvNoError)
        return "settings not checked: " + std::to_string(code);
    QvError code = kQvNoError;
    std::unique_ptr<QvSettingsRec> record(handler.settingsRec(&code));
    if (!record)
        return "settings not read: " + std::to_string(code);
    change(*record);
    code = handler.writeSettingsRec(record.get());
    return code == kQvNoError ? "" : "settings not written: " + std::to_string(code);
}

DriverProcess::DriverProcess(const std::vector<std::string>& arguments, uint64_t openFileLimit)
{
    int pipes[2];
    // Without a pipe no child is started, so there is no output to read.
    if (::pipe(pipes) != 0)
        return;
    fProcess = ::fork();
    if (fProcess == 0) {
        ::dup2(pipes[1], STDOUT_FILENO);
        ::close(pipes[0]);
        ::close(pipes[1]);
        if (openFileLimit != 0) {
            // Soft and hard limits both become `openFileLimit`; 0 keeps the inherited limit. Exit
            // code 126 marks a refused limit, 127 a failed exec.
            const struct rlimit limit = {openFileLimit, openFileLimit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        }
        std::vector<char*> argv;
        // A copy gives `data()` writable `char*`, and the driver path goes first as argv[0].
        std::vector<std::string> all = arguments;
        all.insert(all.begin(), Driver());
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipes[1]);
    // The parent closes its write end so reading hits end-of-file once the child exits.
    fOutput = ::fdopen(pipes[0], "r");
}

DriverProcess::~DriverProcess()
{
    // A child never passed to wait() is killed and reaped here.
    if (fProcess > 0 && !fReaped) {
        ::kill(fProcess, SIGKILL);
        ::waitpid(fProcess, nullptr, 0);
    }
    if (fOutput != nullptr)
        std::fclose(fOutput);
}

bool DriverProcess::readLine(std::string& line)
{
    char buffer[4096];
    if (fOutput == nullptr || std::fgets(buffer, sizeof buffer, fOutput) == nullptr)
        return false;
    // A line longer than 4095 characters comes back in several pieces. For "ready\n", `line` is
    // "ready" and fLines grows by "ready\n".
    line = buffer;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    fLines += line + "\n";
    return true;
}

bool DriverProcess::readUntil(const std::string& start, std::string* line)
{
    std::string read;
    while (readLine(read))
        if (read.starts_with(start)) {
            if (line != nullptr)
                *line = read;
            return true;
        }
    return false;
}

void DriverProcess::kill()
{
    ::kill(fProcess, SIGKILL);
}

// Drains the output first, so a child blocked on a full pipe can finish. Returns the exit code, or
// -1 after a signal such as kill().
int DriverProcess::wait()
{
    std::string line;
    while (fOutput != nullptr && readLine(line))
        ;
    int status = 0;
    ::waitpid(fProcess, &status, 0);
    fReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace mavrel::test
