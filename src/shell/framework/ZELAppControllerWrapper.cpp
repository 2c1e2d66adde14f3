// The application's controller class: the framework's controller plus the bridge it owns.

#include "shell/framework/ZELAppControllerWrapper.h"

#include "foundation/QvString.h"
#include "shell/core/Interface.h"

#include <atomic>

namespace {

// Process-wide switches, atomic so that any thread may read or set them.
std::atomic<bool> gTesting{false};
std::atomic<bool> gUITesting{false};

} // namespace

ZELAppControllerWrapper::ZELAppControllerWrapper(QvError*) {}

ZELAppControllerWrapper::~ZELAppControllerWrapper() = default;

bool ZELAppControllerWrapper::isTesting()
{
    return gTesting.load();
}

void ZELAppControllerWrapper::setIsTesting(bool testing)
{
    gTesting = testing;
}

bool ZELAppControllerWrapper::isUITesting()
{
    return gUITesting.load();
}

void ZELAppControllerWrapper::setIsUITesting(bool testing)
{
    gUITesting = testing;
}

// Tries in order: the fixed test version, then the bridge's version when a bridge is set, then the
// parsed build version text.
NumVersionVariant ZELAppControllerWrapper::versionAsNumVersionVariant() const
{
    NumVersion version;
    if (isTesting()) {
        ConvertStringToNumVersion("1.0 b1", &version);
        return version;
    }
    if (fInterfacePtr)
        return fInterfacePtr->versionAsNumVersionVariant();
    ConvertStringToNumVersion(QvStringGetRawBuildVersionString(), &version);
    return version;
}

std::string ZELAppControllerWrapper::versionAsString() const
{
    // Always the build text, even under test or with a bridge set, so it can differ from
    // versionAsNumVersionVariant.
    return QvStringGetRawBuildVersionString();
}

void ZELAppControllerWrapper::setFInterface(std::unique_ptr<Interface> bridge)
{
    // Takes ownership; any bridge held before is destroyed here.
    fInterfacePtr = std::move(bridge);
}

void ZELAppControllerWrapper::releaseInterface()
{
    fInterfacePtr.reset();
}
