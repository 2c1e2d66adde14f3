// The job template: record round trip, text bounds, choices, repair and the custom report bookmark.

#include "jobcenter/config/ConfigTestSupport.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "jobcenter/config/TemplateHandler.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

using namespace mavrel::test;

namespace {

// Expected key order of the single frame in the template file, in the same frame:keys form as the
// other config tests.
const char* const kTemplateOrder =
    "kChecksumsAndReportsFrameType:kVerificationTypeKey,kChecksumTypeKey,kReportFormatKey,kReportTypeKey,"
    "kReportCustomNameKey,kReportNotesKey,kSaveReportToReportFoldersKey_fix3,kThumbnailOptionsKey,"
    "kThumbnailForFirstFrameKey,kOnlyWriteVideoFilesInReportKey,kChecksumStorageOptionsKey,kGenerateMHLReportKey";

// Names in the bookmarks folder that do not start with a dot, unsorted. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> BookmarkFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(directory);
    }
    return names;
}

class TemplateTest : public DataHomeTest
{
protected:
    // checkTemplate runs before every test, so the user template file exists before a test reads
    // or writes it.
    void SetUp() override
    {
        handler = std::make_unique<TemplateHandler>(applicationDataFolder());
        ASSERT_EQ(handler->error(), kQvNoError);
        ASSERT_EQ(handler->checkTemplate(), kQvNoError);
    }
    std::unique_ptr<QvTemplateRec> read()
    {
        QvError error = -999;
        std::unique_ptr<QvTemplateRec> record(handler->templateRec(&error));
        EXPECT_EQ(error, kQvNoError);
        return record;
    }
    std::string bookmarks() const { return handler->templateFolder() + "/Bookmarks"; }

    ScopedRecordingShell shell;
    std::unique_ptr<TemplateHandler> handler;
};

} // namespace

// Default choices read back first. Then every field is set away from its default and must
// round-trip through the file and through the packet form. 511 single-byte characters of notes
// come back whole.
TEST_F(TemplateTest, DefaultsRoundTripAndKeyOrder)
{
    const auto defaults = read();
    EXPECT_EQ(defaults->reportFormat, 1);
    EXPECT_EQ(defaults->thumbnailOption, 1);
    EXPECT_TRUE(defaults->generateMHLReport);
    EXPECT_EQ(PythonKeyOrder(handler->defaultPath()), kTemplateOrder);

    QvTemplateRec record;
    record.verificationType = 1;
    record.checksumType = 4;
    record.reportFormat = 3;
    record.reportType = 1;
    record.checksumStorageOption = 2;
    record.thumbnailOption = 2;
    record.thumbnailForFirstFrame = true;
    record.onlyWriteVideoFilesInReport = true;
    record.reportNotes = std::string(511, 'n');
    record.reportCustomName = "Day 3";
    record.generateMHLReport = false;
    ASSERT_EQ(handler->writeTemplateRec(&record), kQvNoError);
    EXPECT_EQ(PythonKeyOrder(handler->plistPath()), kTemplateOrder);
    const auto back = read();
    EXPECT_EQ(back->verificationType, 1);
    EXPECT_EQ(back->checksumType, 4);
    EXPECT_EQ(back->reportFormat, 3);
    EXPECT_EQ(back->reportType, 1);
    EXPECT_EQ(back->checksumStorageOption, 2);
    EXPECT_EQ(back->thumbnailOption, 2);
    EXPECT_TRUE(back->thumbnailForFirstFrame);
    EXPECT_TRUE(back->onlyWriteVideoFilesInReport);
    EXPECT_EQ(back->reportNotes, record.reportNotes);
    EXPECT_EQ(back->reportCustomName, "Day 3");
    EXPECT_FALSE(back->generateMHLReport);

    // Through the packet form as well.
    QvError error = -999;
    QvPacketRec* packet = handler->packet(&error);
    ASSERT_NE(packet, nullptr);
    std::unique_ptr<QvTemplateRec> fromPacket(TemplateHandler::createTemplateRecFromPacket(packet, &error));
    QvPacketDestroyPacket(packet);
    ASSERT_TRUE(fromPacket);
    EXPECT_EQ(fromPacket->reportNotes, record.reportNotes);
    EXPECT_EQ(fromPacket->checksumType, 4);
}

// The 600 bytes of notes would be cut at byte 511, inside a two-byte character, so only 510 bytes
// (255 characters) are kept. A 60-byte custom name is cut to 49 bytes. Checksum type 9 becomes 0
// and thumbnail option -1 becomes 1, with at least four log lines in all.
TEST_F(TemplateTest, LongTextsAreCutOnACharacterBoundaryAndBadChoicesDefault)
{
    QvTemplateRec record;
    std::string notes;
    while (notes.size() < 600)
        notes += "\xC3\xA9"; // two bytes each, so byte 511 falls inside a character
    record.reportNotes = notes;
    record.reportCustomName = std::string(60, 'c');
    record.checksumType = 9;
    record.thumbnailOption = -1;
    ASSERT_EQ(handler->writeTemplateRec(&record), kQvNoError);
    const auto back = read();
    EXPECT_EQ(back->reportNotes, notes.substr(0, 510));
    EXPECT_EQ(back->reportCustomName, std::string(49, 'c'));
    EXPECT_EQ(back->checksumType, 0);
    EXPECT_EQ(back->thumbnailOption, 1);
    EXPECT_GE(shell->loggedTexts().size(), 4u);
}

// setInfo refuses a dictionary without the checksums-and-reports frame and leaves the file
// untouched. The same content found on disk at checkTemplate counts as damage: the file is set
// aside, replaced by the default and logged once.
TEST_F(TemplateTest, MissingFrameRefusedOnWriteAndSetAsideAtStartUp)
{
    QvPlistValue other = QvPlistValue::MakeDictionary();
    other.dictionary()->set("kSomethingElse", QvPlistValue::MakeArray());
    const std::string before = ReadFile(handler->plistPath());
    EXPECT_EQ(handler->setInfo(other), kQvTemplateNoFrameKey);
    EXPECT_EQ(ReadFile(handler->plistPath()), before);

    WriteFile(handler->plistPath(), "<plist><dict><key>kSomethingElse</key><array/></dict></plist>");
    ASSERT_EQ(handler->checkTemplate(), kQvNoError);
    EXPECT_EQ(ReadFile(handler->plistPath()), ReadFile(handler->defaultPath()));
    ASSERT_EQ(shell->loggedTexts().size(), 1u);
    EXPECT_NE(shell->loggedTexts()[0].find(".damaged-"), std::string::npos);
}

// The custom report folder is kept as one bookmark file ending in .customReportBookmark, which the
// handler is accessing. Turning the option off ends the access but keeps the file. Choosing
// another folder deletes the old file at write time, and the next read creates one for the new
// path.
TEST_F(TemplateTest, CustomReportFolderBookmarkFollowsTheTemplate)
{
    ScopedTempDir first;
    ScopedTempDir second;
    QvTemplateRec record;
    record.saveReportToReportFolder = true;
    record.customReportFolderPath = first.path();
    ASSERT_EQ(handler->writeTemplateRec(&record), kQvNoError);
    auto files = BookmarkFiles(bookmarks());
    ASSERT_EQ(files.size(), 1u);
    const std::string firstFile = files[0];
    EXPECT_EQ(firstFile.substr(firstFile.find('.')), ".customReportBookmark");
    ASSERT_NE(handler->customReportBookmark(), nullptr);
    EXPECT_TRUE(handler->customReportBookmark()->isAccessing());

    // Off: access ends, the file stays.
    record.saveReportToReportFolder = false;
    ASSERT_EQ(handler->writeTemplateRec(&record), kQvNoError);
    EXPECT_FALSE(handler->customReportBookmark()->isAccessing());
    EXPECT_EQ(BookmarkFiles(bookmarks()), files);

    // Another folder: the old file goes, the next read makes the new one.
    record.saveReportToReportFolder = true;
    record.customReportFolderPath = second.path();
    ASSERT_EQ(handler->writeTemplateRec(&record), kQvNoError);
    EXPECT_TRUE(BookmarkFiles(bookmarks()).empty());
    EXPECT_EQ(read()->customReportFolderPath, second.path());
    files = BookmarkFiles(bookmarks());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0], firstFile);
    EXPECT_EQ(handler->customReportBookmark()->resolvedPath(), second.path());
}

// A fresh handler finds the saved folder gone. The read turns the option off, clears the path and
// logs exactly the line below, and a second read keeps the option off.
TEST_F(TemplateTest, RemovedCustomFolderResetsTheTemplateWithTheLogLine)
{
    ScopedTempDir root;
    const std::string folder = root / "Reports";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    QvTemplateRec record;
    record.saveReportToReportFolder = true;
    record.customReportFolderPath = folder;
    ASSERT_EQ(handler->writeTemplateRec(&record), kQvNoError);
    ASSERT_EQ(rmdir(folder.c_str()), 0);

    // A fresh handler, as at the next start.
    handler.reset();
    handler = std::make_unique<TemplateHandler>(applicationDataFolder());
    const auto back = read();
    EXPECT_FALSE(back->saveReportToReportFolder);
    EXPECT_EQ(back->customReportFolderPath, "");
    EXPECT_EQ(shell->loggedTexts(),
              std::vector<std::string>{"The custom report path '" + folder +
                                       "' does not seem like it exists on your machine.  We have reset the custom "
                                       "report path in your job template"});
    const auto again = read();
    EXPECT_FALSE(again->saveReportToReportFolder);
}
