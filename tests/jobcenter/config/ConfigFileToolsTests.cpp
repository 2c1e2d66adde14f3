// Every kind of file this part writes goes through independent tools: plistutil converts it to a
// binary property list and back, and our reader reads all three to equal values; xmllint accepts it.

#include "jobcenter/config/ConfigTestSupport.h"

#include "foundation/QvPacketPlist.h"
#include "jobcenter/config/BookmarkPath.h"
#include "jobcenter/config/PreferencesHandler.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"

#include <dirent.h>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

// Returns the folder joined with the last entry readdir gives whose name does not begin with a
// dot; readdir order is unsorted, so the result is determinate only when there is a single such
// entry, and with none the path ends in a slash.
std::string FirstEntry(const std::string& folder)
{
    std::string name;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory))
            if (entry->d_name[0] != '.')
                name = entry->d_name;
        closedir(directory);
    }
    return folder + "/" + name;
}

// The fixture holds a ScopedRecordingShell, which installs a recording shell when the test starts
// and puts the previous shell back when it ends.
class ConfigFileTools : public DataHomeTest
{
protected:
    ScopedRecordingShell shell;
};

} // namespace

TEST_F(ConfigFileTools, EveryFileKindRoundTripsThroughPlistutilAndPassesXmllint)
{
    const std::string data = applicationDataFolder();
    SettingsHandler settings(data);
    PreferencesHandler preferences(data);
    TemplateHandler jobTemplate(data);
    ASSERT_EQ(settings.checkSettings(), kQvNoError);
    ASSERT_EQ(preferences.checkPreferences(), kQvNoError);
    ASSERT_EQ(jobTemplate.checkTemplate(), kQvNoError);
    // Rewrite the seeded files with our writer.
    QvSettingsRec settingsRecord;
    QvPreferencesRec preferencesRecord;
    QvTemplateRec templateRecord;
    ScopedTempDir reports;
    // The report folder settings give the template a bookmark file, which is picked up later from
    // its Bookmarks folder.
    templateRecord.saveReportToReportFolder = true;
    templateRecord.customReportFolderPath = reports.path();
    // A UTF-8 e-acute, an ampersand and angle brackets make the writer escape and encode the text.
    templateRecord.reportNotes = "Notes with \xC3\xA9 & <tags>";
    ASSERT_EQ(settings.writeSettingsRec(&settingsRecord), kQvNoError);
    ASSERT_EQ(preferences.writePreferencesRec(&preferencesRecord), kQvNoError);
    ASSERT_EQ(jobTemplate.writeTemplateRec(&templateRecord), kQvNoError);
    ASSERT_EQ(PresetManagerV2::initManager(), kQvNoError);
    ASSERT_EQ(PresetManagerV2::shared()->createPresetUsingPacket(
                  QvPacketCreate(PresetItemV2::createTemplate(nullptr), nullptr)),
              kQvNoError);
    QvError error = 0;
    // The preset's uuid names its folder under Presets, and that folder holds Preset.plist.
    const std::string preset = data + "/Presets/" + PresetManagerV2::shared()->getPresetItemAtIndex(0, &error).uuid;
    PresetManagerV2::deinitManager();

    ScopedTempDir scratch;
    for (const std::string& file :
         {settings.plistPath(), preferences.plistPath(), jobTemplate.plistPath(), preset + "/Preset.plist",
          FirstEntry(jobTemplate.templateFolder() + "/Bookmarks")}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(RunShell("xmllint --noout '" + file + "'"));
        const std::string binary = scratch / "file.bplist";
        const std::string xml = scratch / "file.xml";
        // plistutil turns each file into a binary list and back into XML; the original, the binary
        // and the round-tripped XML must all read to equal values.
        ASSERT_TRUE(RunShell("plistutil -i '" + file + "' -o '" + binary + "' -f bin && plistutil -i '" + binary +
                             "' -o '" + xml + "' -f xml"));
        const QvPlistValue original = ReadPlistFile(file);
        ASSERT_TRUE(original.isDictionary());
        EXPECT_EQ(ReadPlistFile(binary), original);
        EXPECT_EQ(ReadPlistFile(xml), original);
        // Python's reader sees the same top-level keys in the same order.
        std::string keys;
        // The keys are joined with commas, the same way the Python line joins them.
        for (const auto& [key, value] : *original.dictionary())
            keys += (keys.empty() ? "" : ",") + key;
        EXPECT_EQ(
            RunShell("python3 -c 'import plistlib,sys; print(\",\".join(plistlib.load(open(sys.argv[1],\"rb\"))))' '" +
                     file + "'"),
            keys);
    }
}
