// Names a destination's file system cannot hold.

#include "jobcenter/jobs/DestinationNameRules.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/common/SafeFileNameComponent.h"
#include "platform/BlockDeviceProvider.h"
#include "platform/MountTable.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace {

bool refuses(char32_t character, const QvNameRules& rules)
{
    // Plain-ASCII rules also refuse 0x7F and every character above it.
    return QvFatRefusesCharacter(character) || (rules.plainAsciiOnly && character >= 0x7F);
}

} // namespace

std::optional<QvNameRules> QvNameRulesForMount(std::string_view type, std::string_view deviceFileSystem)
{
    // FUSE drivers of a block device all show as "fuseblk": the device says what they serve.
    const std::string_view fileSystem = type == "fuseblk" ? deviceFileSystem : type;
    if (fileSystem == "vfat" || fileSystem == "msdos")
        return QvNameRules{"FAT", false};
    if (fileSystem == "exfat" || fileSystem == "fuse.exfat")
        return QvNameRules{"exFAT", false};
    // The fusefat driver is held to plain ASCII on top of the FAT rules.
    if (fileSystem == "fuse.fusefat")
        return QvNameRules{"FAT", true};
    // Any other file system gets no rules, so none of its names are checked.
    return std::nullopt;
}

std::optional<QvNameRules> QvNameRulesForPath(const std::string& path)
{
    QvMountEntry entry;
    if (QvMountTableLookUp(path, entry) != QvMountLookupResult::kFound)
        return std::nullopt;
    QvBlockDeviceFacts facts;
    // Only a fuseblk mount needs the device's facts, and when they cannot be read there are no
    // rules. For other types facts stays default, and QvNameRulesForMount does not use it.
    if (entry.fFileSystemType == "fuseblk" &&
        !QvBlockDeviceProviderCurrent()->copyFacts(entry.fDeviceMajor, entry.fDeviceMinor, facts))
        return std::nullopt;
    return QvNameRulesForMount(entry.fFileSystemType, facts.fFileSystemType);
}

std::u32string QvRefusedCharacters(std::string_view name, const QvNameRules& rules)
{
    std::u32string refused;
    for (const char32_t character : QvReportNameCharacters(name)) {
        unsigned char byte = 0;
        // A character that stands for a raw name byte is tested as that byte's value, but the
        // character itself is what gets recorded.
        const char32_t tested = QvReportIsNameByte(character, &byte) ? char32_t(byte) : character;
        // Each refused character is kept once, in the order it first appears.
        if (refuses(tested, rules) && refused.find(character) == std::u32string::npos)
            refused += character;
    }
    return refused;
}

std::string QvRefusedCharactersText(const std::u32string& characters)
{
    std::string text;
    for (const char32_t character : characters) {
        if (!text.empty())
            text += ", ";
        // Raw bytes, and characters the report writes as codes, appear as codes; all others appear
        // quoted in UTF-8, with ", " between entries.
        if (QvReportIsNameByte(character) || QvReportWritesAsCode(character)) {
            text += QvReportCode(character);
        } else {
            text += "'";
            utf8::append(character, std::back_inserter(text));
            text += "'";
        }
    }
    return text;
}

std::vector<std::string_view> QvPathsWithRefusedNames(const SourceInfoList& items, const QvNameRules& rules)
{
    std::set<std::string_view> refused;
    for (const SourceInfo& item : items) {
        const std::optional<size_t> below = QvNamesBelowBase(item);
        // An item with no names below its base is skipped.
        if (!below)
            continue;
        const std::string_view path = item.path;
        size_t start = *below;
        // Each name below the base keeps its text at the destination; the first refused one is the
        // item's (a folder's name is the same for every item it holds).
        while (start < path.size()) {
            // A name ends at the next slash or at the end of the path.
            const size_t slash = std::min(path.find('/', start), path.size());
            if (!QvRefusedCharacters(path.substr(start, slash - start), rules).empty()) {
                // The recorded path runs to the end of the first refused name. So every item
                // inside a refused folder yields the same entry, and the set keeps it once.
                refused.insert(path.substr(0, slash));
                break;
            }
            start = slash + 1;
        }
    }
    // The views point into the items' paths and are sorted by text. They stay valid only as long
    // as items does.
    return {refused.begin(), refused.end()};
}
