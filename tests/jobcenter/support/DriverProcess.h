#pragma once
// The headless driver as a child process whose standard output a test reads line by line.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct QvSettingsRec;
struct QvTemplateRec;

namespace mavrel::test {

// The driver's path, beside the test program.
std::string Driver();

// Writes the user's job template into the data folder of $XDG_DATA_HOME before the driver starts:
// the default, changed by `change`. "" or what failed.
std::string WriteUserTemplate(const std::function<void(QvTemplateRec&)>& change);
// The same for the user's settings.
std::string WriteUserSettings(const std::function<void(QvSettingsRec&)>& change);

class DriverProcess
{
public:
    // `openFileLimit`, when not 0, is the child's soft and hard limit of open files.
    explicit DriverProcess(const std::vector<std::string>& arguments, uint64_t openFileLimit = 0);
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // The next line, without its newline; false at the end of the output.
    bool readLine(std::string& line);
    // Reads until a line starts with the text; false at the end of the output.
    bool readUntil(const std::string& start, std::string* line = nullptr);
    void kill();
    // Reads the rest of the output, then the exit status, or -1 for a signal.
    int wait();
    // Every line read so far, each with its newline.
    const std::string& lines() const { return fLines; }

private:
    pid_t fProcess = -1;
    FILE* fOutput = nullptr;
    bool fReaped = false;
    std::string fLines;
};

} // namespace mavrel::test
