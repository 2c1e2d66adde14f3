// Naming the destination copies: the leaf path below the base path, conflicts resolved silently or
// asked through the shell (rename this, rename all, cancel), the set-up error that every later
// worker must see, and a name taken while the copy is made.

#include "jobcenter/support/EngineFixture.h"
#include "support/FolderLockHolder.h"
#include "support/OffloadChecks.h"

#include "foundation/QvPacket.h"
#include "foundation/QvUTF8.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

namespace mavrel::test {
namespace {

TEST(EngineNaming, LeafPathBelowTheBasePath)
{
    EngineRig rig;
    FixtureGenerator generator(71);
    generator.writeFile(rig.path("src/CARD/A/f.mov"), 10);
    generator.writeFile(rig.path("src/CARD2/g.mov"), 10);
    generator.writeFile(rig.path("taken/CARD/old.mov"), 10);
    const std::string src = rig.path("src");
    const struct
    {
        std::string source;
        std::string base;
        std::string root;
        std::string leaf;
        QvError error;
    } cases[] = {
        {src + "/CARD", src, rig.path("free"), "/CARD", 0},
        {src + "/CARD/A/f.mov", src, rig.path("free"), "/CARD/A/f.mov", 0},
        {src + "/CARD/A/f.mov", src + "/", rig.path("free"), "/CARD/A/f.mov", 0},
        // The top folder is taken under the root: the whole tree moves to its free name.
        {src + "/CARD/A/f.mov", src, rig.path("taken"), "/CARD_1/A/f.mov", 0},
        // A base of "/" keeps the leading "/".
        {src + "/CARD/A/f.mov", "/", rig.path("free"), src + "/CARD/A/f.mov", 0},
        // The base must lead the source on whole components.
        {src + "/CARD2/g.mov", src + "/CARD", rig.path("free"), "", kQvTaskNotUnderBasePath},
        {src + "/CARD/A/f.mov", src + "/CA", rig.path("free"), "", kQvTaskNotUnderBasePath},
        {src + "/CARD/A/f.mov", rig.path("elsewhere"), rig.path("free"), "", kQvTaskNotUnderBasePath},
        {src + "/CARD/A/f.mov", "", rig.path("free"), "", kQvTaskEmptyBasePath},
    };
    for (const auto& entry : cases) {
        QvError error = -1;
        std::unique_ptr<JobTask, decltype(&JobTask::Delete)> task(
            JobTask::createJobTask(entry.source, entry.base, &rig.context(), &error), &JobTask::Delete);
        ASSERT_NE(task, nullptr) << entry.source;
        task->setSettingsRec(rig.context().settingsRec());
        error = -1;
        EXPECT_EQ(task->getLeafPathForDestination(entry.root, &error), entry.leaf)
            << entry.source << " / " << entry.base;
        EXPECT_EQ(error, entry.error) << entry.source << " / " << entry.base;
    }
}

// Sets the answer's action; the question comes back as the answer, as the interface would send it.
RecordingShellServices::ConflictAnswerer AnswerWith(QvNamingConflictAction action)
{
    return [action](const std::string&, QvPacketRec* conflicts, QvError* error) {
        QvPayloadRec* payload = static_cast<QvPayloadRec*>(nullptr);
        QvFrameRec* frame = QvPacketGetFrameForKey(conflicts, kConflictActionFrameType, error);
        if (frame != nullptr)
            payload = QvFrameGetPayloadForKey(frame, kNamingConflictActionKey, error);
        if (payload != nullptr)
            QvPayloadSetIntegerData(payload, action);
        return conflicts;
    };
}

// Two files whose copies both exist already under the destination root.
struct ConflictCase
{
    const char* name;
    bool resolveSilently;
    std::optional<QvNamingConflictAction> action;
    size_t questions;
    QvError copyResult;
};

TEST(EngineNaming, ConflictsAreResolvedSilentlyOrAskedOnce)
{
    const ConflictCase cases[] = {
        {"silent", true, std::nullopt, 0, 0},
        {"rename each", false, kQvNamingConflictRenameItem, 2, 0},
        {"rename all", false, kQvNamingConflictRenameAllItems, 1, 0},
        {"cancel", false, kQvNamingConflictCancelOffload, 1, kQvTaskCancelled},
    };
    for (const ConflictCase& entry : cases) {
        EngineRig rig;
        rig.settings.resolveNamingConflicts = entry.resolveSilently;
        if (entry.action)
            rig.shell().setConflictAnswerer(AnswerWith(*entry.action));
        FixtureGenerator generator(73);
        const std::string first = rig.path("src/a.bin");
        const std::string second = rig.path("src/b.bin");
        generator.writeFile(first, 100);
        generator.writeFile(second, 200);
        const std::string oldFirst = generator.writeFile(rig.path("dst/a.bin"), 7);
        const std::string oldSecond = generator.writeFile(rig.path("dst/b.bin"), 9);
        ASSERT_EQ(rig.addSource(first, {rig.path("dst")}), 0);
        ASSERT_EQ(rig.addSource(second, {rig.path("dst")}), 0);

        EXPECT_EQ(rig.copy(), entry.copyResult) << entry.name;
        EXPECT_EQ(rig.shell().callsTo("WarnDuplicatesForJobWithUUID").size(), entry.questions) << entry.name;
        // Nothing that was there is ever overwritten.
        EXPECT_EQ(ReadFile(rig.path("dst/a.bin")), oldFirst) << entry.name;
        EXPECT_EQ(ReadFile(rig.path("dst/b.bin")), oldSecond) << entry.name;
        if (entry.copyResult == 0) {
            EXPECT_TRUE(SameFiles(first, rig.path("dst/a_1.bin"))) << entry.name;
            EXPECT_TRUE(SameFiles(second, rig.path("dst/b_1.bin"))) << entry.name;
            EXPECT_EQ(rig.verify(), 0) << entry.name;
        } else {
            EXPECT_TRUE(rig.context().jobCancelled());
            EXPECT_TRUE(rig.io().calls(IOOperation::kCreateDestination).empty()) << entry.name;
            EXPECT_TRUE(rig.io().calls(IOOperation::kOpenSource).empty()) << entry.name;
        }
        if (entry.action == kQvNamingConflictRenameItem) {
            EXPECT_EQ(rig.context().resolvedNames().size(), 2u);
        }
    }
}

// A set-up that fails (here the question cannot be asked) is the task's error at once: a worker
// that joins the large file later opens nothing, so the taken name is never written into.
TEST(EngineNaming, ASetUpErrorIsSeenByEveryLaterWorker)
{
    EngineRig rig;
    rig.settings.resolveNamingConflicts = false;
    rig.shell().setConflictAnswerer([](const std::string&, QvPacketRec* conflicts, QvError* error) {
        QvPacketDestroyPacket(conflicts);
        *error = 51;
        return static_cast<QvPacketRec*>(nullptr);
    });
    FixtureGenerator generator(75);
    const std::string file = rig.path("src/big.bin");
    generator.writeFile(file, 3 * kQvChunkSize);
    const std::string old = generator.writeFile(rig.path("dst/big.bin"), 1000);
    ASSERT_EQ(rig.addSource(file, {rig.path("dst")}), 0);
    JobTask* task = rig.task(file);
    QvCopyToolSetRecV2 first;
    QvCopyToolSetRecV2 second;
    second.fWorkerIndex = 1;
    EXPECT_EQ(task->setupCopy(&first), 51);
    EXPECT_EQ(task->setupCopy(&second), 51);
    task->cleanUpCopy(&first);
    task->cleanUpCopy(&second);
    EXPECT_TRUE(rig.io().calls(IOOperation::kCreateDestination).empty());
    EXPECT_TRUE(rig.io().calls(IOOperation::kOpenSource).empty());
    EXPECT_EQ(ReadFile(rig.path("dst/big.bin")), old);
}

// Another program makes the copy's name while the copy is written under its temporary name: the
// copy takes the next free name without asking, says so in one log line, and their file stays as it
// is, whichever way the file system lets a name be taken without replacing.
TEST(EngineNaming, ANameTakenWhileTheCopyIsMadeGoesToTheNextFreeName)
{
    struct Row
    {
        const char* name;
        int flagError;      // the no-replace flag refused with this errno (0: accepted)
        int linkError;      // hard links refused with this errno (0: accepted)
        IOOperation naming; // the call that gives the copy its name
    };
    for (const Row& row :
         {Row{"no-replace flag", 0, 0, IOOperation::kRenameNoReplace}, Row{"hard link", EINVAL, 0, IOOperation::kLink},
          Row{"checked rename", EINVAL, EPERM, IOOperation::kRenameReplacing}}) {
        EngineRig rig;
        rig.settings.resolveNamingConflicts = false;
        FixtureGenerator generator(77);
        const std::string file = rig.path("src/f.bin");
        generator.writeFile(file, 5000);
        ASSERT_EQ(rig.addSource(file, {rig.path("dst")}), 0);
        const std::string target = rig.path("dst/f.bin");
        const std::string moved = rig.path("dst/f_1.bin");
        IOFault intruder;
        intruder.operation = IOOperation::kRenameNoReplace;
        intruder.pattern = target;
        intruder.error = row.flagError;
        intruder.before = [target] { WriteFile(target, "someone else's"); };
        rig.io().addFault(intruder);
        if (row.flagError != 0) {
            IOFault refused;
            refused.operation = IOOperation::kRenameNoReplace;
            refused.pattern = rig.path("dst/*");
            refused.count = 0;
            refused.error = row.flagError;
            rig.io().addFault(refused);
        }
        if (row.linkError != 0) {
            IOFault noLinks;
            noLinks.operation = IOOperation::kLink;
            noLinks.count = 0;
            noLinks.error = row.linkError;
            rig.io().addFault(noLinks);
        }
        ASSERT_EQ(rig.copy(), 0) << row.name;
        ASSERT_EQ(rig.verify(), 0) << row.name;
        EXPECT_EQ(ReadFile(target), "someone else's") << row.name;
        EXPECT_TRUE(SameFiles(file, moved)) << row.name;
        EXPECT_EQ(rig.task(file)->destinationPaths(nullptr).at(0), moved) << row.name;
        const auto named = rig.io().calls(row.naming, moved);
        EXPECT_TRUE(named.size() == 1 && named[0].result == 0) << row.name;
        EXPECT_TRUE(rig.shell().callsTo("WarnDuplicatesForJobWithUUID").empty()) << row.name;
        const auto lines = rig.shell().loggedTexts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "(Job ID: TEST-JOB) The name '" + target +
                                 "' was taken while the copy was made; the copy is '" + moved + "'"),
                  1)
            << row.name;
        // Nothing is left beside them: no temporary name, nothing under another name.
        EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(rig.path("dst"))), "f.bin\nf_1.bin") << row.name;
    }
}

// A card holds K5.DAT and K5_1.DAT, and another program makes K5.DAT in the job's folder while the
// job runs: after the tasks were made and before the copy (the name is found taken as the copy is set
// up, silently or by asking), or as the copies are read back (found taken as the verified copy takes
// its name). The copy of K5.DAT is named before that of K5_1.DAT (whose read-back waits for it), the
// order that gave K5_1.DAT away, yet it never takes a name a file of the card is to take: every name
// of a card file holds that file.
TEST(EngineNaming, AnAutomaticNameNeverTakesANameOfAnotherFileOfTheCard)
{
    struct Row
    {
        const char* name;
        bool takenAtReadBack;
        bool asked;
    };
    for (const Row& row : {Row{"taken before the copy", false, false}, Row{"taken before the copy, asked", false, true},
                           Row{"taken at the read-back", true, false}}) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.settings.resolveNamingConflicts = !row.asked;
        if (row.asked)
            rig.shell().setConflictAnswerer(AnswerWith(kQvNamingConflictRenameItem));
        rig.context().setCopiesNamedOnceVerified(true);
        FixtureGenerator generator(83);
        const std::string card = rig.path("src/CARD");
        generator.writeFile(card + "/K5.DAT", 3000);
        generator.writeFile(card + "/K5_1.DAT", 4000);
        ASSERT_EQ(rig.addSource(card, {rig.path("dst")}), 0);
        const std::string folder = rig.path("dst/CARD");
        const auto takeK5 = [folder] { WriteFile(folder + "/K5.DAT", "someone else's"); };
        if (!row.takenAtReadBack)
            takeK5();
        ASSERT_EQ(rig.copy(), 0);

        JobTaskPath* copyOfK5 = rig.task(card + "/K5.DAT")->destinations().at(0);
        JobTaskPath* copyOfK51 = rig.task(card + "/K5_1.DAT")->destinations().at(0);
        if (row.takenAtReadBack) {
            IOFault intruder;
            intruder.operation = IOOperation::kOpenForVerify;
            intruder.pattern = copyOfK5->temporaryPath();
            intruder.before = takeK5;
            rig.io().addFault(intruder);
        }
        std::atomic<bool> gateTimedOut{false};
        IOFault gate;
        gate.operation = IOOperation::kOpenForVerify;
        gate.pattern = copyOfK51->temporaryPath();
        gate.before = [copyOfK5, &gateTimedOut] {
            // Generous: the other verify worker reads and names a 3,000-byte copy meanwhile.
            gateTimedOut = !PollUntil([copyOfK5] { return !copyOfK5->fAwaitingName.load(); }, std::chrono::seconds(30));
        };
        rig.io().addFault(gate);
        ASSERT_EQ(rig.verify(), 0);
        EXPECT_FALSE(gateTimedOut.load());

        EXPECT_EQ(ReadFile(folder + "/K5.DAT"), "someone else's");
        EXPECT_TRUE(SameFiles(card + "/K5_1.DAT", folder + "/K5_1.DAT"));
        EXPECT_TRUE(SameFiles(card + "/K5.DAT", folder + "/K5_2.DAT"));
        EXPECT_EQ(copyOfK5->path(), folder + "/K5_2.DAT");
        EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(folder)), "K5.DAT\nK5_1.DAT\nK5_2.DAT");
        EXPECT_EQ(rig.shell().callsTo("WarnDuplicatesForJobWithUUID").size(), row.asked ? 1u : 0u);
        const auto lines = rig.shell().loggedTexts();
        if (row.takenAtReadBack) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                 "(Job ID: TEST-JOB) The name '" + folder +
                                     "/K5.DAT' was taken while the copy was made; the copy is '" + folder +
                                     "/K5_2.DAT'"),
                      1);
        }
    }
}

// Another program holds one folder of a card's copies (a shared flock, as any reader may take) when
// they are read back, where names are taken by a check and a plain rename: the namer does not wait
// for it. The copies of the other folder take their names while it is held, and the held folder's
// once it is let go; no copy fails.
TEST(EngineNamingConcurrency, TheCopiesOfAHeldFolderWaitWhileTheOthersAreNamed)
{
    EngineRig rig;
    // Forked before the engine's threads start.
    FolderLockHolder holder;
    RefuseNoReplaceAndLinks(rig.io());
    rig.context().setCopiesNamedOnceVerified(true);
    FixtureGenerator generator(85);
    const std::string card = rig.path("src/CARD");
    std::vector<std::string> files;
    for (const char* folder : {"A", "B"}) {
        for (int index = 0; index < 4; ++index) {
            files.push_back(std::string(folder) + "/f" + std::to_string(index) + ".bin");
            generator.writeFile(card + "/" + files.back(), 1000 + index);
        }
    }
    ASSERT_EQ(rig.addSource(card, {rig.path("dst")}), 0);
    ASSERT_EQ(rig.copy(), 0);
    const std::string held = rig.path("dst/CARD/A");
    ASSERT_EQ(holder.hold(held), 0);
    // One copy of the other folder is read back only once a name was tried in the held one, so it
    // reaches the namer after that.
    IOFault after;
    after.operation = IOOperation::kOpenForVerify;
    after.pattern = rig.path("dst/CARD/B/*");
    after.before = [&rig, held] {
        PollUntil([&] { return !rig.io().calls(IOOperation::kRenameNoReplace, held + "/*").empty(); },
                  std::chrono::seconds(30));
    };
    rig.io().addFault(after);

    std::atomic<QvError> verified{-1};
    std::atomic<bool> done{false};
    std::thread verification([&] {
        verified = rig.verify();
        done = true;
    });
    const auto namedIn = [&](const std::string& folder) {
        return std::all_of(files.begin(), files.end(), [&](const std::string& file) {
            return !file.starts_with(folder + "/") || std::filesystem::exists(rig.path("dst/CARD/") + file);
        });
    };
    // Generous: eight small files are read back and named in well under a second.
    EXPECT_TRUE(PollUntil([&] { return namedIn("B"); }, std::chrono::seconds(30)))
        << "the other folder's copies waited for the held one";
    EXPECT_FALSE(done.load());
    EXPECT_EQ(*RunShell("ls " + ShellQuoted(held)), "") << "a copy was named in the held folder";
    holder.release();
    verification.join();
    EXPECT_EQ(verified.load(), kQvNoError);
    for (const std::string& file : files)
        EXPECT_TRUE(SameFiles(card + "/" + file, rig.path("dst/CARD/") + file)) << file;
    EXPECT_EQ(*RunShell("find " + ShellQuoted(rig.path("dst")) + " -name '.*' | wc -l"), "0");
}

// A name near the 255-byte limit leaves no room for the temporary name's job UUID: the temporary name
// is shortened, never past the limit and never through a character, and the copy takes the whole name.
TEST(EngineNaming, ALongNameIsCopiedUnderAShortenedTemporaryName)
{
    std::string accented;
    for (int index = 0; index < 125; ++index)
        accented += "\xC3\xA9"; // two bytes each, so the cut falls inside one unless it moves back
    for (const std::string& name : {std::string(251, 'a') + ".mov", accented + ".mov"}) {
        EngineRig rig;
        const std::string file = rig.path("src/") + name;
        FixtureGenerator(79).writeFile(file, 1000);
        ASSERT_EQ(rig.addSource(file, {rig.path("dst")}), 0);
        ASSERT_EQ(rig.copy(), 0) << name.size();
        ASSERT_EQ(rig.verify(), 0) << name.size();
        EXPECT_TRUE(SameFiles(file, rig.path("dst/") + name));
        const auto created = rig.io().calls(IOOperation::kCreateDestination);
        ASSERT_EQ(created.size(), 1u);
        const std::string temporary = created[0].path.substr(created[0].path.rfind('/') + 1);
        EXPECT_LE(temporary.size(), 255u) << temporary;
        EXPECT_EQ(QvUTF8Repaired(temporary), temporary);
        EXPECT_NE(temporary.find(rig.context().jobUUID()), std::string::npos) << temporary;
    }
}

// A copy path as long as the kernel takes a path (4,095 bytes), or one byte longer, is copied and
// verified: the temporary name, 46 bytes longer, is made, named and timed relative to its folder,
// which is far shorter, and a path the kernel does not take whole is read back there too. A copy that
// cannot be made there is logged with the reason at the end of the line, however long its path.
TEST(EngineNaming, CopyPathsAsLongAsTheKernelTakesAreCopied)
{
    // Each through its folder, as a path of 4,096 bytes is reached.
    const auto inFolder = [](const std::string& path) {
        return "cd " + ShellQuoted(path.substr(0, path.rfind('/'))) + " && ";
    };
    const auto statInFolder = [](const std::string& path, struct stat* info) {
        const int folder = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int result = folder < 0 ? -1 : ::fstatat(folder, path.substr(path.rfind('/') + 1).c_str(), info, 0);
        if (folder >= 0)
            ::close(folder);
        return result;
    };
    for (const size_t length : {size_t(4080), size_t(4095), size_t(4096)}) {
        for (const bool createFails : {false, true}) {
            SCOPED_TRACE(testing::Message() << length << (createFails ? " bytes, creation fails" : " bytes"));
            EngineRig rig;
            rig.settings.keepOriginalFileModificationDate = true;
            const std::string rest = LongRelativePath(length - rig.path("dst/CARD/").size(), "clip.mov");
            // A source's walk takes no path longer than the kernel does: past it, the source lies in a
            // shorter folder than its copy.
            const std::string card = rig.path(length < PATH_MAX ? "src/CARD" : "s/CARD");
            const std::string source = card + "/" + rest;
            const std::string copy = rig.path("dst/CARD/") + rest;
            ASSERT_EQ(copy.size(), length);
            // Written under a short name and moved into its folder, whose own path the kernel takes.
            const std::string written = rig.path("written.tmp");
            FixtureGenerator(81).writeFile(written, kQvChunkSize + 5);
            std::filesystem::create_directories(source.substr(0, source.rfind('/')));
            ASSERT_TRUE(RunShell(inFolder(source) + "mv " + ShellQuoted(written) + " clip.mov").has_value());
            ASSERT_EQ(rig.addSource(card, {rig.path("dst")}), 0);
            if (createFails) {
                IOFault refused;
                refused.operation = IOOperation::kCreateDestination;
                refused.pattern = TemporaryCopyPattern(copy);
                refused.error = EIO;
                rig.io().addFault(refused);
            }
            EXPECT_EQ(rig.copy(), 0);
            EXPECT_TRUE(rig.io().openDescriptors().empty());
            const std::string folder = copy.substr(0, copy.rfind('/'));
            if (createFails) {
                EXPECT_EQ(rig.task(source)->fTaskError.get(), kQvTaskCannotOpen);
                const auto lines = rig.shell().loggedTexts();
                const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
                    return text.starts_with("(Job ID: TEST-JOB) Cannot create the copy '");
                });
                ASSERT_NE(line, lines.end());
                // The path is shortened in its middle: where it lies and what it is stay readable.
                EXPECT_TRUE(line->ends_with(".partial': Input/output error")) << *line;
                EXPECT_NE(line->find(rig.path("dst/")), std::string::npos) << *line;
                EXPECT_LE(line->size(), 600u) << *line;
                EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(folder)), "");
                continue;
            }
            EXPECT_EQ(rig.verify(), 0);
            EXPECT_TRUE(RunShell("(" + inFolder(source) + "cat clip.mov) | (" + inFolder(copy) + "cmp -s - clip.mov)")
                            .has_value());
            EXPECT_EQ(*RunShell("ls -A " + ShellQuoted(folder)), "clip.mov");
            struct stat original = {};
            struct stat copied = {};
            ASSERT_EQ(statInFolder(source, &original), 0);
            ASSERT_EQ(statInFolder(copy, &copied), 0);
            EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
            EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
        }
    }
}

} // namespace
} // namespace mavrel::test
