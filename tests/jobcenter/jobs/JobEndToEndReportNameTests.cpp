// Card folders that carry the names of the job's reports, through the headless driver: the TXT's
// folder, the checksum list, its "ChecksumFiles" folder and the MHL never take a card folder's name
// nor go into one; each lands under a free name that keeps its extension, the log names that name,
// and xxhsum finds the list by its extension and checks every copy.

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/DriverProcess.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

class JobEndToEndReportNames : public DataHomeTest
{
};

TEST_F(JobEndToEndReportNames, NoReportTakesACardFoldersName)
{
    ASSERT_EQ(::access(Driver().c_str(), X_OK), 0) << Driver();
    const std::vector<std::string> cards = {"DAY1_Reports", "DAY1.mhl", "xxhash64ChecksumFile.xxhash64",
                                            "ChecksumFiles"};
    struct Case
    {
        int32_t storageOption;
        // Where the list lands, below the destination, and the line that tells it.
        const char* list;
        const char* listLine;
    };
    const Case cases[] = {
        {1, "xxhash64ChecksumFile_1.xxhash64",
         "The report 'xxhash64ChecksumFile.xxhash64' of job DAY1 was copied to '@' as "
         "'xxhash64ChecksumFile_1.xxhash64': 'xxhash64ChecksumFile.xxhash64' is taken there"},
        {2, "ChecksumFiles_1/xxhash64ChecksumFile.xxhash64",
         "The checksum list of job DAY1 goes to '@/ChecksumFiles_1': '@/ChecksumFiles' is taken there by a "
         "card's folder or a file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.storageOption);
        ScopedTempDir place;
        const std::string ssd = place / "SSD";
        std::filesystem::create_directories(ssd);
        std::vector<std::string> arguments = {"--job-id", "DAY1", "--dest", ssd};
        for (size_t index = 0; index < cards.size(); ++index) {
            const std::string card = place / ("cards/" + cards[index]);
            WriteFile(card + "/A00" + std::to_string(index) + ".mov",
                      std::string(1000 + 300 * index, char('a' + index)));
            arguments.insert(arguments.end(), {"--source", card});
        }
        ASSERT_EQ(WriteUserTemplate([&](QvTemplateRec& record) {
                      record.checksumType = 0;
                      record.reportFormat = 2;
                      record.checksumStorageOption = test.storageOption;
                      record.generateMHLReport = true;
                  }),
                  "");

        DriverProcess driver(arguments);
        ASSERT_EQ(driver.wait(), 1) << driver.lines();
        EXPECT_NE(driver.lines().find("end 1 finished error 0 clean-up 0\n"), std::string::npos) << driver.lines();

        // Each card's folder holds its card's file alone.
        for (size_t index = 0; index < cards.size(); ++index)
            EXPECT_EQ(FolderEntries(ssd + "/" + cards[index]),
                      std::vector<std::string>{"A00" + std::to_string(index) + ".mov"})
                << cards[index];
        EXPECT_TRUE(std::filesystem::is_regular_file(ssd + "/DAY1_Reports_1/DAY1.txt"));
        EXPECT_TRUE(std::filesystem::is_regular_file(ssd + "/DAY1_1.mhl"));
        const std::string list = ssd + "/" + test.list;
        ASSERT_TRUE(std::filesystem::is_regular_file(list)) << RunShell("ls -R " + ShellQuoted(ssd)).value_or("");

        // Found by its extension where it lies, it checks every copy.
        EXPECT_EQ(RunShell("cd " + ShellQuoted(std::filesystem::path(list).parent_path().string()) +
                           " && xxhsum -c --strict *.xxhash64 2>/dev/null | grep -c ': OK$'"),
                  std::to_string(cards.size()));

        const std::string log = ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
        std::string listLine = test.listLine;
        for (size_t at = listLine.find('@'); at != std::string::npos; at = listLine.find('@', at + ssd.size()))
            listLine.replace(at, 1, ssd);
        for (const std::string& line :
             {"The reports of job DAY1 go to '" + ssd + "/DAY1_Reports_1': 'DAY1_Reports' is taken there",
              "The report 'DAY1.mhl' of job DAY1 was copied to '" + ssd +
                  "' as 'DAY1_1.mhl': 'DAY1.mhl' is taken there",
              listLine})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

} // namespace
} // namespace mavrel::test
