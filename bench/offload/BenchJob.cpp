// The job dictionary of the whole-job benchmarks and the process's memory figures.

#include "offload/BenchJob.h"

#include "foundation/HeadlessShellServices.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/jobs/PathInfo.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// XDG_DATA_HOME is set before the services are installed, so the application data folder they
// report lies in <work>/data.
BenchJobCenter::BenchJobCenter(const std::string& work)
{
    ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    auto services = std::make_shared<QvHeadlessShellServices>(::open("/dev/null", O_WRONLY));
    QvShellServicesInstall(services);
    QvError error = kQvNoError;
    fDataFolder = services->applicationDataFolder(&error);
    fMonitor = std::make_unique<VolumeMonitor>(&error);
    fSettings = std::make_unique<SettingsHandler>(fDataFolder);
    // The settings are checked and the default template seeded before the job center opens, so it
    // finds both in the data folder.
    fSettings->checkSettings();
    // The program's default template, seeded from the one it carries.
    TemplateHandler(fDataFolder).checkTemplate();
    JobCenterOptions options;
    options.powerInhibitor = std::make_unique<NoPowerInhibitor>();
    // The job center keeps this pointer, so fMonitor must outlive it.
    options.jobEnvironment.volumeMonitor = fMonitor.get();
    fOpened = JobCenter::openJobCenter(std::move(options)) == kQvNoError;
    if (!fOpened)
        std::fprintf(stderr, "the job center did not open\n");
}

BenchJobCenter::~BenchJobCenter()
{
    // This runs in the destructor body, ahead of the member destructors, so fMonitor and fSettings
    // are still alive while the job center closes.
    close();
}

void BenchJobCenter::close()
{
    if (fOpened)
        JobCenter::closeJobCenter();
    // Clearing the flag makes a second close, or the destructor after close, do nothing.
    fOpened = false;
}

void UseOffscreenDisplay()
{
    // Qt reads the platform when the QGuiApplication is constructed, so this must run before that.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void ResetPeakMemory()
{
    // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) to the current
    // resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double ProcessMemoryKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field)));
    // Reached when no line begins with field or the file cannot be opened.
    return 0;
}

QvPlistValue BenchJobDictionary(const std::string& jobID, const std::string& source,
                                const std::vector<std::string>& destinations)
{
    // Each payload is a dictionary holding the key, a numeric data type and the string data.
    const auto payload = [](const char* key, int64_t type, const std::string& data) {
        QvPlistValue value = QvPlistValue::MakeDictionary();
        value.dictionary()->set("Key", QvPlistValue::MakeString(key));
        value.dictionary()->set("DataType", QvPlistValue::MakeInteger(type));
        value.dictionary()->set("Data", QvPlistValue::MakeString(data));
        return value;
    };
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    QvPlistValue job = QvPlistValue::MakeArray(), sources = QvPlistValue::MakeArray(),
                 targets = QvPlistValue::MakeArray();
    job.array()->append(payload("kJobIDKey", 2, jobID));
    sources.array()->append(payload(kDefaultFileSystemKey, 9, source));
    // One destination entry is added per path, in the order given; an empty list leaves the
    // destination frame an empty array.
    for (const std::string& destination : destinations)
        targets.array()->append(payload(kDefaultFileSystemKey, 9, destination));
    dictionary.dictionary()->set("kJobFrameType", job);
    dictionary.dictionary()->set("kSourcesFrameType", sources);
    dictionary.dictionary()->set("kDestinationFrameType", targets);
    return dictionary;
}
