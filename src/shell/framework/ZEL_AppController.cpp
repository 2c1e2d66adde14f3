// The application controller, one per process.

#include "shell/framework/ZEL_AppController.h"

#include "foundation/BundleUtilities.h"
#include "foundation/disks/VolumeOperations.h"
#include "platform/ResourcePaths.h"
#include "shell/AppearanceProvider.h"

#include <QCoreApplication>

#include <atomic>
#include <sys/stat.h>

namespace {

// The most recently made controller, shared by the whole process.
std::atomic<ZEL_AppController*> gAppController{nullptr};

} // namespace

ZEL_AppController::ZEL_AppController()
{
    ::umask(022);
    // Registered before anything can return early, so an instance without version data is still
    // reachable.
    gAppController = this;

    const std::string executableFolder = QvPlatformExecutableFolder();
    // Without an executable folder, or without a non-empty Info.plist in its parent folder, both
    // the system and the program versions keep their defaults.
    if (executableFolder.empty())
        return;
    const std::string bundle = executableFolder + "/..";
    const QvPlistValue information = CreateInfoPListDictionaryForBundle(bundle.c_str());
    const QvPlistDictionary* dictionary = information.dictionary();
    if (dictionary == nullptr || dictionary->empty())
        return;
    fSystemVersion = ReturnSystemVersionOnVolume("/");
    char text[16] = {};
    // The system version is turned into text through a zeroed 16-byte buffer.
    ConvertNumVersionToString(fSystemVersion, text, sizeof text, true);
    fSystemVersionStringPtr = text;
    // The program's version is set only when CFBundleShortVersionString holds a string.
    if (const QvPlistValue* shortVersion = dictionary->find("CFBundleShortVersionString");
        shortVersion != nullptr && shortVersion->string() != nullptr) {
        fVersionStringPtr = *shortVersion->string();
        ConvertStringToNumVersion(fVersionStringPtr.c_str(), &fVersion);
    }
}

ZEL_AppController::~ZEL_AppController()
{
    ZEL_AppController* self = this;
    // Clears the global only if it still points to this instance, so a newer controller stays
    // registered.
    gAppController.compare_exchange_strong(self, nullptr);
}

ZEL_AppController* ZEL_AppController::appControllerPtr()
{
    return gAppController.load();
}

bool ZEL_AppController::isDarkMode() const
{
    // False when no application object exists.
    return QCoreApplication::instance() != nullptr && QvAppearanceProvider::shared().isDarkAqua();
}

void ZEL_AppController::openHelpPageWithHelpHint(uint32_t) {}
