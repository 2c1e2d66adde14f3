#pragma once
// What the reports take from the machine rather than from the archive: the clock (the MHL's
// creation date), who made the report and where (the MHL's creator block), the free space of a
// chosen report folder's volume (through the volume monitor) and the file layer through which a
// report copy takes its name. One replaceable object, so tests pin them and golden files stay
// byte-exact.

#include "foundation/QvError.h"

#include <cstdint>
#include <memory>
#include <string>

class QvFileIO;

constexpr QvError kQvReportNoHostName = 276;

struct QvReportHostFacts
{
    std::string fullName; // the password entry's GECOS text before its first comma
    std::string userName; // the login name
    std::string hostName;
};

class QvReportEnvironment
{
public:
    virtual ~QvReportEnvironment() = default;

    // Seconds since 1970.
    virtual double now() = 0;
    // The effective user's names and the host name; 276 when the host name cannot be read.
    virtual QvError hostFacts(QvReportHostFacts* facts) = 0;
    // Bytes free on the volume that holds the path, net of the writes jobs still plan there; the
    // code when it cannot be examined.
    virtual uint64_t availableBytes(const std::string& path, QvError* error) = 0;
    // The layer through which a copied report takes its name (POSIX unless replaced).
    virtual QvFileIO& fileIO();
};

// The running machine's facts: the system clock, the password entry and gethostname, and the
// volume monitor's space (209 when there is no monitor).
std::shared_ptr<QvReportEnvironment> QvReportEnvironmentMakeSystem();

// Installs the object (null installs the system one) and returns the one it replaces.
std::shared_ptr<QvReportEnvironment> QvReportEnvironmentInstall(std::shared_ptr<QvReportEnvironment> environment);
// The object installed now (the system one until something else is installed).
std::shared_ptr<QvReportEnvironment> QvReportEnvironmentCurrent();
