// The update monitor's choice of the update and the upgrade among the entries of the update list.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "foundation/QvString.h"
#include "shell/core/ZEL_UpdateListKeys.h"

#include <QString>

#include <algorithm>

namespace {

// An entry counts as a release version only when its stage equals this value; any other stage is
// treated as a prerelease in the choice below.
constexpr uint8_t kReleaseStage = 0x80;

// Accepts a missing key or a string value; a value of any other type fails the entry.
bool isStringIfPresent(const QvPlistDictionary& entry, const char* key)
{
    const QvPlistValue* value = entry.find(key);
    return value == nullptr || value->isString();
}

bool isRequiredString(const QvPlistDictionary& entry, const char* key)
{
    const QvPlistValue* value = entry.find(key);
    return value != nullptr && value->isString();
}

// Accepts a string or an array under the key; a missing key or any other type fails the entry.
bool isRequiredAddress(const QvPlistDictionary& entry, const char* key)
{
    const QvPlistValue* value = entry.find(key);
    return value != nullptr && (value->isString() || value->isArray());
}

// Accepts at most 15 characters, each below 0x80, so longer or non-ASCII version text is skipped
// before conversion.
bool isAsciiVersionText(const std::string& text)
{
    return text.size() <= 15 &&
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void ZEL_UpdateMonitor::releaseAllDictionaries()
{
    fUpdateDictionaryPtr = {};
    fUpgradeDictionaryPtr = {};
    fUpdateAvailable = false;
    fUpgradeAvailable = false;
}

// An entry passes only as a whole: a dictionary with all six required texts as strings, the
// upgrade texts and version as strings when present, and both addresses; one failed key rejects
// it.
bool ZEL_UpdateMonitor::validateNewVersionDictionary(const QvPlistValue& entry) const
{
    const QvPlistDictionary* dictionary = entry.dictionary();
    if (dictionary == nullptr)
        return false;
    for (const char* key : {"CFBundleIdentifier", kNewVersionDescriptionKey, kUpdateDescriptionKey, kUpdateFeaturesKey,
                            kReleaseNotesDescriptionKey, kImageFileDescriptionKey})
        if (!isRequiredString(*dictionary, key))
            return false;
    for (const char* key : {kUpgradeDescriptionKey, kUpgradeFeaturesKey, "CFBundleVersion"})
        if (!isStringIfPresent(*dictionary, key))
            return false;
    return isRequiredAddress(*dictionary, kReleaseNotesURLKey) && isRequiredAddress(*dictionary, kImageFileURLKey);
}

bool ZEL_UpdateMonitor::handleCurrentVersionsDictionary(const QvPlistValue& root)
{
    // Earlier choices are dropped first, so a list with no qualifying entry leaves neither an
    // update nor an upgrade available; true is still returned then.
    releaseAllDictionaries();
    std::vector<QvPlistValue> entries;
    // A single dictionary is treated as a one-entry list; any other root type returns false.
    if (root.isDictionary())
        entries.push_back(root);
    else if (const QvPlistArray* array = root.array())
        entries = array->items();
    else
        return false;

    NumVersion running;
    // fRunningVersion, when set, replaces the build version as the base of comparison.
    if (fRunningVersion)
        running = *fRunningVersion;
    else
        ConvertStringToNumVersion(QvStringGetRawBuildVersionString(), &running);

    const QString identifier = QString::fromStdString(fBundleIdentifierPtr);
    QvPlistValue update;
    QvPlistValue upgrade;
    for (const QvPlistValue& entry : entries) {
        if (!validateNewVersionDictionary(entry))
            continue;
        const QvPlistDictionary& dictionary = *entry.dictionary();
        // Validation has made sure the key exists and holds a string, so neither pointer is
        // checked here.
        const std::string* entryIdentifier = dictionary.find("CFBundleIdentifier")->string();
        if (QString::fromStdString(*entryIdentifier).compare(identifier, Qt::CaseInsensitive) != 0)
            continue;
        const QvPlistValue* versionText = dictionary.find("CFBundleVersion");
        // CFBundleVersion is optional, so a missing one skips the entry; when it is present,
        // validation has already made it a string.
        if (versionText == nullptr || !isAsciiVersionText(*versionText->string()))
            continue;
        NumVersion version;
        if (!ConvertStringToNumVersion(versionText->string()->c_str(), &version))
            continue;
        // An equal version qualifies only while fAlwaysFindUpdateAvailable is set.
        const bool qualifies = version > running || (version == running && fAlwaysFindUpdateAvailable);
        if (!qualifies)
            continue;
        // With running 2.1 b1, release 3.0 becomes the upgrade and release 2.2 the update;
        // prerelease 2.2 b1 is taken only with fSuppressBetaTimeout, while 2.1 b3, same major,
        // minor and bug, is taken as the update. A later qualifying entry replaces an earlier one
        // of the same kind, so list order decides, not the highest version.
        const bool release = version.stage() == kReleaseStage;
        if (release && version.majorRev() > running.majorRev())
            upgrade = entry;
        else if (fSuppressBetaTimeout || release)
            update = entry;
        else if (version.majorRev() == running.majorRev() && version.minorAndBugRev() == running.minorAndBugRev())
            update = entry;
    }
    if (update) {
        fUpdateDictionaryPtr = update;
        fUpdateAvailable = true;
    }
    if (upgrade) {
        fUpgradeDictionaryPtr = upgrade;
        fUpgradeAvailable = true;
    }
    return true;
}
