// What a failed job says it leaves when its copies are whole but cannot count: a copy that could not
// take its name, or whose folder could not be synced, is listed as the whole copy it is, with why,
// and "may not be on the medium" is said only of a copy that took its name; a folder of the copies
// removed or renamed during verification is told once, with where its copies are now, or that they
// are gone.

#include "foundation/QvString.h"
#include "jobcenter/support/EndToEndRig.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

class JobEndToEndLeftovers : public ::testing::Test
{
protected:
    // CARD/A holds f1, f3, f5 and CARD/B f0, f2, f4, of 100 to 105 bytes.
    void SetUp() override
    {
        FixtureGenerator generator(5);
        for (int index = 0; index < 6; ++index)
            generator.writeFile(card(index), 100 + static_cast<size_t>(index));
        ::mkdir(destination().c_str(), 0755);
    }

    std::string card(int index) const
    {
        return place / ("src/CARD/" + std::string(index % 2 ? "A" : "B") + "/f" + std::to_string(index) + ".bin");
    }
    std::string destination() const { return place / "D1"; }

    // The job's hidden files below the destination, by path, with their sizes.
    std::map<std::string, uint64_t> hiddenFiles(const std::string& uuid) const
    {
        std::map<std::string, uint64_t> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(destination())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.find(uuid) != std::string::npos && name.ends_with(".partial"))
                files.emplace(entry.path().string(), entry.file_size());
        }
        return files;
    }

    // The card's file a hidden copy stands for ("<folder>/.<name>.<uuid>.partial").
    std::string sourceOf(const std::string& hidden, const std::string& uuid) const
    {
        const std::string name = hidden.substr(hidden.rfind('/') + 2);
        const std::string file = name.substr(0, name.size() - uuid.size() - std::string("..partial").size());
        const int index = file[1] - '0';
        return card(index);
    }

    static size_t LinesWith(const std::vector<std::string>& log, const std::string& part)
    {
        return static_cast<size_t>(std::count_if(
            log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    ScopedTempDir place;
};

// The copies of a verified card that could not take their names (the drive refuses the rename), and
// those whose folder could not be synced before their verification, lie whole under hidden names:
// the log and the page list each as whole, not named, with why, never as an incomplete copy, and
// never say its name may not be on the medium. Where copies take their names as they are written
// (sizes only), a folder that cannot be synced is said to leave their names off the medium.
TEST_F(JobEndToEndLeftovers, AWholeCopyThatDidNotTakeItsNameIsListedWhole)
{
    struct Row
    {
        const char* name;
        std::function<void(EndToEndRig&)> fault;
        bool sizesOnly;
        size_t unnamed;    // copies left whole under hidden names (those of CARD/A when 3)
        const char* state; // as the list gives each of them
        const char* reason;
        size_t offTheMedium; // lines "The name of the copy ... may not be on the medium"
    };
    const auto refuseNames = [this](EndToEndRig& rig) {
        IOFault refused;
        refused.operation = IOOperation::kRenameNoReplace;
        refused.pattern = destination() + "/CARD/*";
        refused.count = 0;
        refused.error = EACCES;
        rig.io().addFault(refused);
    };
    const auto failFolderA = [this](EndToEndRig& rig) {
        for (const IOOperation operation : {IOOperation::kSync, IOOperation::kSyncFileSystem}) {
            IOFault failed;
            failed.operation = operation;
            failed.pattern = operation == IOOperation::kSync ? destination() + "/CARD/A" : "*";
            failed.count = 0;
            failed.error = EIO;
            rig.io().addFault(failed);
        }
    };
    const Row rows[] = {
        {"name refused", refuseNames, false, 6, "verified", "its name could not be given (Permission denied)", 0},
        {"folder not synced", failFolderA, false, 3, "not verified",
         "its folder could not be synced (Input/output error)", 0},
        {"folder not synced, named when written", failFolderA, true, 0, "", "", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndToEndRig rig;
        rig.templateRecord.verificationType = row.sizesOnly ? 1 : 0;
        ASSERT_EQ(rig.open(), 0);
        row.fault(rig);
        std::string uuid;
        ASSERT_EQ(rig.createJob("Names", {place / "src/CARD"}, {destination()}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid));
        const JobRef job = rig.job(uuid);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->statusCode(), kQvStatusErrored);
        const std::vector<std::string> log = rig.jobLog("Names");
        EXPECT_EQ(LinesWith(log, "may not be on the medium"), row.offTheMedium);
        EXPECT_EQ(LinesWith(log, "incomplete copy"), 0u);

        const std::map<std::string, uint64_t> hidden = hiddenFiles(uuid);
        ASSERT_EQ(hidden.size(), row.unnamed);
        if (row.unnamed == 0) {
            EXPECT_EQ(LinesWith(log, "Left at "), 0u);
            rig.close();
            std::filesystem::remove_all(destination() + "/CARD");
            continue;
        }
        uint64_t bytes = 0;
        std::string listed;
        for (const auto& [file, size] : hidden) {
            bytes += size;
            EXPECT_EQ(ReadFile(file), ReadFile(sourceOf(file, uuid))) << file;
            EXPECT_EQ(LinesWith(log, std::string("Whole copy under a hidden name, ") + row.state + ", not named: '" +
                                         file + "' (" + std::to_string(size) + " bytes); " + row.reason),
                      1u)
                << file;
            listed += "\n    " + file.substr(destination().size() + 1) + ", " + QvStringGetByteConvertedNSString(size) +
                      ", whole, " + row.state + ", not named: " + row.reason;
        }
        EXPECT_EQ(LinesWith(log, "Left at '" + destination() +
                                     "' by the failed job, nothing deleted: whole copies under their names, not "
                                     "verified: 0; whole copies under hidden names that did not take their names: " +
                                     std::to_string(row.unnamed) + " (" + std::to_string(bytes) +
                                     " bytes); hidden temporary files of incomplete copies: 0 (0 bytes)"),
                  1u);
        const std::string page = job->resultLine();
        EXPECT_NE(page.find("\n" + destination() + ": whole copies under hidden names that did not take their names: " +
                            std::to_string(row.unnamed) + "." + listed),
                  std::string::npos)
            << page;
        rig.close();
        std::filesystem::remove_all(destination() + "/CARD");
    }
}

// CARD's folder on the destination renamed, or CARD/A removed, as verification begins: nothing is
// named and the job fails, and what it leaves is told once per folder, never as copies that "stay
// as" paths that no longer hold them: the renamed folder by its new name, with each copy where it
// lies now; the removed one as gone with the copies it held.
TEST_F(JobEndToEndLeftovers, AFolderRemovedOrRenamedDuringVerificationIsToldOnce)
{
    struct Row
    {
        const char* name;
        const char* folder;  // below the destination
        const char* movedTo; // nullptr: removed
        size_t copiesLeft;   // whole copies under hidden names where they lie now
        const char* told;    // the log's line for the folder (after the destination's path and "/")
        const char* page;    // the page's line for it
        const char* header;  // the end of the log's line "Left at ..."
    };
    const Row rows[] = {
        {"renamed", "CARD", "CARD moved", 6, "Folder renamed during the job: '<D>/CARD', now '<D>/CARD moved'",
         "    CARD: folder renamed to CARD moved during the job",
         "; hidden temporary files of incomplete copies: 0 (0 bytes)"},
        {"removed", "CARD/A", nullptr, 0,
         "Folder removed or moved away during the job: '<D>/CARD/A' (it held 3 of the job's copies)",
         "    CARD/A: folder removed or moved away during the job, with 3 of the job's copies",
         "; hidden temporary files of incomplete copies: 0 (0 bytes); copies in folders removed or moved away "
         "during the job: 3"},
    };
    const auto filled = [this](std::string text) {
        for (size_t at = text.find("<D>"); at != std::string::npos; at = text.find("<D>"))
            text.replace(at, 3, destination());
        return text;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndToEndRig rig;
        ASSERT_EQ(rig.open(), 0);
        const std::string folder = destination() + "/" + row.folder;
        rig.onStatus(kQvStatusVerifying, [&](const JobRef&) {
            if (row.movedTo != nullptr)
                std::filesystem::rename(folder, destination() + "/" + row.movedTo);
            else
                std::filesystem::remove_all(folder);
        });
        std::string uuid;
        ASSERT_EQ(rig.createJob("Vanished", {place / "src/CARD"}, {destination()}, &uuid), 0);
        ASSERT_TRUE(rig.waitForEnd(uuid));
        const JobRef job = rig.job(uuid);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->jobError(), 137);
        const std::vector<std::string> log = rig.jobLog("Vanished");
        EXPECT_EQ(LinesWith(log, "stays as"), 0u);
        EXPECT_EQ(LinesWith(log, filled(row.told)), 1u);
        EXPECT_EQ(LinesWith(log, "Left at '" + destination() + "' by the failed job"), 1u);
        EXPECT_EQ(LinesWith(log, row.header), 1u);
        const std::map<std::string, uint64_t> hidden = hiddenFiles(uuid);
        ASSERT_EQ(hidden.size(), row.copiesLeft);
        for (const auto& [file, size] : hidden)
            EXPECT_EQ(LinesWith(log, "Whole copy under a hidden name, not verified: '" + file + "' (" +
                                         std::to_string(size) + " bytes)"),
                      1u);
        const std::string page = job->resultLine();
        EXPECT_NE(page.find(std::string("\n") + row.page), std::string::npos) << page;
        rig.close();
        std::filesystem::remove_all(destination());
        ::mkdir(destination().c_str(), 0755);
    }
}

} // namespace
} // namespace mavrel::test
