#pragma once
// A property-list handler with a default file in the resources folder, from which the user's file
// is seeded when it is missing. The settings, preferences and template handlers derive from it.

#include "jobcenter/PlistHandler.h"

#include <optional>
#include <string>

constexpr QvError kQvConfigEmptyPath = 10;
constexpr QvError kQvConfigNoDefaultFile = 22;
constexpr QvError kQvConfigDefaultNotCopied = 23;

class ConfigHandler : public PlistHandler
{
public:
    ConfigHandler() = default;

    // Default path := resources folder + "/" + name: 10 when that is empty, 22 when it is not an
    // existing file. Derived handlers override this with the data folder.
    virtual QvError setPath(std::string name);
    std::string defaultPath() const { return fDefaultPath; }

    // Seeds the handler's own file (or `file`) atomically from the default file, creating its
    // folder; 23 when the default cannot be read, else the folder or write codes.
    QvError setDefaultFile();
    QvError setDefaultFile(std::string file);
    // Seeds the handler's file when it is not an existing file; *seeded tells whether that ran and
    // succeeded. `seeded` may be null.
    QvError checkConfig(bool* seeded);

    // Tests only: the resources folder to use instead of the program's (null restores it).
    static void SetResourcesFolderOverride(const char* folder);

protected:
    // Start-up repair: renames the user's file to "<file>.damaged-<YYYYmmdd-HHMMSS>" beside it,
    // seeds the default and writes one log line naming both. `reason` ends up in that line.
    QvError setAsideDamagedFileAndSeed(const char* reason);

private:
    std::string fDefaultPath;
};

// The resources folder: the override when one is set, else the program's.
std::string QvConfigResourcesFolder();
