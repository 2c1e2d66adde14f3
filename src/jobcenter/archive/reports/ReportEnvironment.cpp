// What the reports take from the machine: the system environment and its replaceable installation.

#include "jobcenter/archive/reports/ReportEnvironment.h"

#include "foundation/QvDateTime.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/FileIO.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

// Supplies the report environment that reads the running machine, and keeps one process-wide
// installed environment. SystemReportEnvironment gives the system clock, the effective user's
// password entry with the host name, and free space through the shared volume monitor.
// QvReportEnvironmentInstall swaps the installed object under a mutex and returns the previous
// one. QvReportEnvironmentCurrent creates the system object on first use, so neither function
// hands out null.
QvFileIO& QvReportEnvironment::fileIO()
{
    return QvFileIODefault();
}

namespace {

class SystemReportEnvironment : public QvReportEnvironment
{
public:
    double now() override { return QvDateTimeGetCurrentTime(); }

    QvError hostFacts(QvReportHostFacts* facts) override
    {
        if (facts == nullptr)
            return kQvReportNoHostName;
        *facts = {};
        long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
        // Starts from sysconf's suggested size, or 16384 bytes when sysconf gives none (-1).
        std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // Doubles on ERANGE until the buffer reaches 1 MiB (16384, 32768, … 1048576), then stops;
        // found stays null and both names stay empty.
        while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
               buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (found != nullptr) {
            const std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
            // "Full Name,Room 4" gives "Full Name"; with no comma, find returns npos and the whole
            // text is kept.
            facts->fullName = gecos.substr(0, gecos.find(','));
            facts->userName = found->pw_name != nullptr ? found->pw_name : "";
        }
        char host[257] = {};
        // Passing one byte less than the zeroed array keeps a terminator even if a long name is
        // cut short.
        if (gethostname(host, sizeof host - 1) != 0)
            return kQvReportNoHostName;
        facts->hostName = host;
        return 0;
    }

    uint64_t availableBytes(const std::string& path, QvError* error) override
    {
        VolumeMonitor* monitor = VolumeMonitor::shared();
        if (monitor == nullptr) {
            QvErrorSet(error, kQvReportNoVolumeMonitor);
            return 0;
        }
        QvError code = 0;
        VolumeItem* volume = monitor->getVolumeItemForSomePath(path, true, &code);
        if (volume == nullptr) {
            // A null volume with no code set still reports an error, kQvVolumeMonitorNotFound.
            QvErrorSet(error, code != 0 ? code : kQvVolumeMonitorNotFound);
            return 0;
        }
        const uint64_t available = volume->availableSpace(&code);
        QvErrorSet(error, code);
        return available;
    }
};

std::mutex gEnvironmentMutex;
std::shared_ptr<QvReportEnvironment> gEnvironment;

} // namespace

std::shared_ptr<QvReportEnvironment> QvReportEnvironmentMakeSystem()
{
    return std::make_shared<SystemReportEnvironment>();
}

std::shared_ptr<QvReportEnvironment> QvReportEnvironmentInstall(std::shared_ptr<QvReportEnvironment> environment)
{
    if (!environment)
        environment = QvReportEnvironmentMakeSystem();
    std::lock_guard<std::mutex> guard(gEnvironmentMutex);
    std::shared_ptr<QvReportEnvironment> previous = std::move(gEnvironment);
    gEnvironment = std::move(environment);
    // The first install finds the slot empty and returns a fresh system object instead, so callers
    // always get something to restore.
    return previous ? previous : QvReportEnvironmentMakeSystem();
}

std::shared_ptr<QvReportEnvironment> QvReportEnvironmentCurrent()
{
    std::lock_guard<std::mutex> guard(gEnvironmentMutex);
    if (!gEnvironment)
        gEnvironment = QvReportEnvironmentMakeSystem();
    return gEnvironment;
}
