// The update monitor's texts: the update library's own localised texts, and the texts and addresses
// of the chosen entries in the user's language.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "foundation/QvString.h"
#include "shell/core/ZEL_UpdateListKeys.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

// Turns text into its lookup key by replacing every space with an underscore, so "Update
// available:" becomes "Update_available:"; null gives an empty key.
std::string ZEL_UpdateLibraryKey(const char* text)
{
    std::string key = text != nullptr ? text : "";
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

std::string ZEL_LocalizedUpdateString(const char* text)
{
    const std::string key = ZEL_UpdateLibraryKey(text);
    const std::string localized = QvStringGetLocalizeNSString(key.c_str());
    // A lookup that returns the key itself counts as untranslated, and the original text, spaces
    // kept, is returned instead.
    return localized == key ? std::string(text != nullptr ? text : "") : localized;
}

QString ZEL_LocalizedUpdateText(const char* text)
{
    return QString::fromStdString(ZEL_LocalizedUpdateString(text));
}

QvPlistValue ZEL_UpdateMonitor::localizedDictionaryWithDictionary(const QvPlistValue& entry) const
{
    const QvPlistDictionary* dictionary = entry.dictionary();
    if (dictionary == nullptr)
        return {};
    // fPreferredLanguages, when set, replaces the system's interface languages; either list is
    // tried in order.
    const QStringList languages = fPreferredLanguages ? *fPreferredLanguages : QLocale::system().uiLanguages();
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    for (const QString& language : languages) {
        const QStringList parts = language.split(separators);
        // A three-part tag keeps its first two parts joined by a hyphen, and any other keeps only
        // its first: "zh_Hant_TW" gives "zh-Hant", "de-DE" gives "de".
        const QString code = parts.size() == 3 ? parts[0] + u'-' + parts[1] : parts.value(0);
        // Reaching English ends the search with no result, so the entry's base texts are used and
        // languages listed after it are never tried.
        if (code == QLatin1String("en"))
            return {};
        // The entry holds each translation as a value under its language code; the first code
        // found wins.
        const QvPlistValue* value = dictionary->find(code.toStdString());
        if (value != nullptr)
            return *value;
    }
    return {};
}

const QvPlistValue& ZEL_UpdateMonitor::dictionaryWithType(int type) const
{
    // A static empty value, so the returned reference stays valid for any type other than update
    // or upgrade.
    static const QvPlistValue none;
    if (type == kUpdateTypeUpdate)
        return fUpdateDictionaryPtr;
    if (type == kUpdateTypeUpgrade)
        return fUpgradeDictionaryPtr;
    return none;
}

// Looks first in the entry's translation for the user's language, then in the entry itself; a
// value that is not a string is passed over, and nullopt means neither place has one.
std::optional<std::string> ZEL_UpdateMonitor::stringWithKey(const std::string& key, int type) const
{
    const QvPlistValue& entry = dictionaryWithType(type);
    const QvPlistDictionary* dictionary = entry.dictionary();
    if (dictionary == nullptr)
        return std::nullopt;
    const QvPlistValue languageDictionary = localizedDictionaryWithDictionary(entry);
    if (const QvPlistDictionary* language = languageDictionary.dictionary())
        if (const QvPlistValue* value = language->find(key); value != nullptr && value->isString())
            return *value->string();
    if (const QvPlistValue* value = dictionary->find(key); value != nullptr && value->isString())
        return *value->string();
    return std::nullopt;
}

std::optional<std::string> ZEL_UpdateMonitor::titleStringWithType(int type) const
{
    if (type != kUpdateTypeUpdate && type != kUpdateTypeUpgrade)
        return std::nullopt;
    const std::string title = type == kUpdateTypeUpdate ? ZEL_LocalizedUpdateString("Update available:")
                                                        : ZEL_LocalizedUpdateString("New version available:");
    // A missing description leaves the title, a space and nothing after it.
    return title + " " + stringWithKey(kNewVersionDescriptionKey, type).value_or("");
}

std::optional<std::string> ZEL_UpdateMonitor::descriptionStringWithType(int type) const
{
    // Any type other than update reads the upgrade keys; an unknown type still gives nullopt
    // because it has no entry.
    return stringWithKey(type == kUpdateTypeUpdate ? kUpdateDescriptionKey : kUpgradeDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::featuresStringWithType(int type) const
{
    return stringWithKey(type == kUpdateTypeUpdate ? kUpdateFeaturesKey : kUpgradeFeaturesKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::upgradeDescriptionStringWithType(int type) const
{
    return stringWithKey(kUpgradeDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::upgradeFeaturesStringWithType(int type) const
{
    return stringWithKey(kUpgradeFeaturesKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::releaseNotesDescriptionStringWithType(int type) const
{
    return stringWithKey(kReleaseNotesDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::imageFileDescriptionStringWithType(int type) const
{
    return stringWithKey(kImageFileDescriptionKey, type);
}

// Addresses are not translated and only a string counts, so an address given as an array yields
// nullopt here.
std::optional<std::string> ZEL_UpdateMonitor::urlWithKey(const char* key, int type) const
{
    const QvPlistDictionary* dictionary = dictionaryWithType(type).dictionary();
    if (dictionary == nullptr)
        return std::nullopt;
    const QvPlistValue* value = dictionary->find(key);
    if (value == nullptr || !value->isString())
        return std::nullopt;
    return *value->string();
}

std::optional<std::string> ZEL_UpdateMonitor::releaseNotesURL_WithType(int type) const
{
    return urlWithKey(kReleaseNotesURLKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::imageFileURL_WithType(int type) const
{
    return urlWithKey(kImageFileURLKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::releaseNotesFilenameWithType(int type) const
{
    const std::optional<std::string> address = releaseNotesURL_WithType(type);
    // No address gives no filename; otherwise the name comes from DownloadFilenameForAddress.
    return address ? DownloadFilenameForAddress(*address) : std::nullopt;
}

std::optional<std::string> ZEL_UpdateMonitor::imageFilenameWithType(int type) const
{
    const std::optional<std::string> address = imageFileURL_WithType(type);
    return address ? DownloadFilenameForAddress(*address) : std::nullopt;
}
