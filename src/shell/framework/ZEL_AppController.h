#pragma once
// The application controller: one per process (the application delegate is it), reached through
// appControllerPtr. Making it sets the file-creation mask to 022 and reads the system's and the
// program's versions.

#include "foundation/NumVersion.h"

#include <cstdint>
#include <string>

class ZEL_AppController
{
public:
    ZEL_AppController();
    virtual ~ZEL_AppController();
    ZEL_AppController(const ZEL_AppController&) = delete;
    ZEL_AppController& operator=(const ZEL_AppController&) = delete;

    // The instance made last; null before the first and after it is gone.
    static ZEL_AppController* appControllerPtr();

    NumVersionVariant systemVersionAsNumVersionVariant() const { return fSystemVersion; }
    const std::string& systemVersionAsString() const { return fSystemVersionStringPtr; }
    virtual NumVersionVariant versionAsNumVersionVariant() const { return fVersion; }
    virtual std::string versionAsString() const { return fVersionStringPtr; }

    // The application's appearance is DarkAqua.
    bool isDarkMode() const;

    // There is no help book on this system: no hint has an anchor, and opening help does nothing.
    void openHelpPageWithHelpHint(uint32_t hint);
    std::string helpAnchorStringFromHelpHint(uint32_t) const { return {}; }
    std::string helpBookName() const { return {}; }
    std::string productNamePtr() const { return {}; }

    uint32_t defaultHelpHint() const { return fDefaultHelpHint; }
    void setDefaultHelpHint(uint32_t hint) { fDefaultHelpHint = hint; }

    bool rememberWindowPostions() const { return true; }
    // No dialog is ever suppressed.
    bool suppressDialogWithKey(const std::string&) const { return false; }
    void setSuppressDialogWithKey(const std::string&) {}

protected:
    NumVersionVariant fSystemVersion;
    std::string fSystemVersionStringPtr;
    NumVersionVariant fVersion;
    std::string fVersionStringPtr;
    uint32_t fDefaultHelpHint = 0;
};
