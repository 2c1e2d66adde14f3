#pragma once
// A property-list handler with a default file in the resources folder, from which the user's file
// is seeded when it is missing. The settings, preferences and template handlers derive from it.

#include "jobcenter/config/PlistHandler.h"

#include <functional>
#include <memory>
#include <new>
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
    // setPath of a derived handler: the default file `defaultName` in the resources folder and the
    // user's file `dataFolder` + "/" + `userFile`; 10 when the data folder is empty.
    QvError setConfigPaths(const std::string& dataFolder, const char* defaultName, const char* userFile);

    // Reads the handler's record from a readable file and writes it back in the current layout;
    // nullopt, with nothing written, when the dictionary holds none of the handler's frames.
    using ConfigRewrite = std::function<std::optional<QvError>(const QvPlistValue& dictionary)>;
    // Start-up check under the sequence lock: seeds a missing file, sets aside one that is not a
    // property list or (naming `noFrameReason`) one `rewrite` does not recognise, else rewrites it.
    QvError checkConfigFile(const char* noFrameReason, const ConfigRewrite& rewrite);

    // A new record (delete) filled by `fill` from the user's file; `fill` returns how many frames
    // it found, and fewer than `frames` gives a log line naming the `kind` of file. Null with the
    // read code, or with `noRecord` when memory runs out.
    template <typename Record, typename Fill>
    Record* readConfigRecord(QvError* error, QvError noRecord, const char* kind, int frames, Fill fill);

    // Start-up repair: renames the user's file to "<file>.damaged-<YYYYmmdd-HHMMSS>" beside it,
    // seeds the default and writes one log line naming both. `reason` ends up in that line.
    QvError setAsideDamagedFileAndSeed(const char* reason);

private:
    void logMissingFrame(const char* kind) const;

    std::string fDefaultPath;
};

template <typename Record, typename Fill>
Record* ConfigHandler::readConfigRecord(QvError* error, QvError noRecord, const char* kind, int frames, Fill fill)
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = getInfo(&code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    try {
        auto record = std::make_unique<Record>();
        if (fill(dictionary, *record) < frames)
            logMissingFrame(kind);
        QvErrorSet(error, kQvNoError);
        return record.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, noRecord);
        return nullptr;
    }
}

// The resources folder: the override when one is set, else the program's.
std::string QvConfigResourcesFolder();
