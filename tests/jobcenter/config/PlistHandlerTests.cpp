// Whole-file reads and atomic writes of the configuration handlers.

#include "jobcenter/config/ConfigTestSupport.h"

#include "foundation/AtomicFileWrite.h"
#include "foundation/PacketPlistTestSupport.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "jobcenter/config/ConfigHandler.h"
#include "jobcenter/config/PlistHandler.h"
#include "support/MountNamespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

using namespace mavrel::test;

namespace {

// Returns every name except . and .., in readdir order; an empty list when the folder cannot be
// opened.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

QvPlistValue Dictionary(const std::string& key, QvPlistValue value)
{
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set(key, std::move(value));
    return dictionary;
}

// Sets the process umask for its scope and restores the old mask when destroyed; the mask is
// process-wide, so every thread sees it.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : fOld(umask(mask)) {}
    ~ScopedUmask() { umask(fOld); }

private:
    mode_t fOld;
};

} // namespace

TEST(PlistHandler, WritesXmlAtomicallyWithMode0664AndReadsBinary)
{
    ScopedTempDir folder;
    // A mask of 002 leaves the 0664 mode unchanged, so stat prints 664 only if the file is created
    // with that mode.
    ScopedUmask mask(002);
    PlistHandler handler;
    const std::string path = folder / "file.plist";
    handler.setPListPath(path.c_str());
    const QvPlistValue written = Dictionary("k", QvPlistValue::MakeString("v\xC3\xA9"));
    ASSERT_EQ(handler.setInfo(written), kQvNoError);
    EXPECT_EQ(RunShell("stat -c %a '" + path + "'"), "664");
    EXPECT_TRUE(RunShell("xmllint --noout '" + path + "'"));
    // Only the target file remains, so the atomic write left no temporary behind.
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"file.plist"});

    // A binary property list (made by an independent tool) reads to the same value.
    const std::string binary = folder / "binary.plist";
    ASSERT_TRUE(RunShell("plistutil -i '" + path + "' -o '" + binary + "' -f bin"));
    // Starting from -999 proves that getInfo itself writes kQvNoError on success.
    QvError error = -999;
    EXPECT_EQ(handler.getInfo(binary.c_str(), &error), written);
    EXPECT_EQ(error, kQvNoError);
}

TEST(PlistHandler, ReadFailures)
{
    ScopedTempDir folder;
    PlistHandler handler;
    const std::string path = folder / "file.plist";
    handler.setPListPath(path.c_str());
    // A 200-character value makes the file long enough that cutting it in half breaks the XML
    // partway through.
    ASSERT_EQ(handler.setInfo(Dictionary("key", QvPlistValue::MakeString(std::string(200, 'x')))), kQvNoError);
    const std::string whole = ReadFile(path);
    WriteFile(folder / "half.plist", whole.substr(0, whole.size() / 2));
    WriteFile(folder / "array.plist", "<plist><array/></plist>");

    struct Case
    {
        std::string name;
        QvError expected;
    };
    for (const Case& item :
         {Case{"missing.plist", kQvPlistHandlerOpenFailed}, Case{"half.plist", kQvPlistHandlerParseFailed},
          Case{"array.plist", kQvPlistHandlerParseFailed}}) {
        QvError error = 0;
        EXPECT_FALSE(handler.getInfo((folder / item.name).c_str(), &error)) << item.name;
        EXPECT_EQ(error, item.expected) << item.name;
    }
}

TEST(PlistHandler, FailedWritesLeaveTheOldFileAndNoTemporary)
{
    ScopedTempDir folder;
    PlistHandler handler;
    const std::string path = folder / "file.plist";
    handler.setPListPath(path.c_str());
    ASSERT_EQ(handler.setInfo(Dictionary("old", QvPlistValue::MakeBoolean(true))), kQvNoError);
    const std::string old = ReadFile(path);

    // Not serialisable (text that is not UTF-8): 161, file untouched.
    EXPECT_EQ(handler.setInfo(Dictionary("bad", QvPlistValue::MakeString("\xFF"))), kQvPlistHandlerSerialiseFailed);
    EXPECT_EQ(ReadFile(path), old);

    // A folder standing at the path is never replaced.
    ASSERT_EQ(mkdir((folder / "dir.plist").c_str(), 0755), 0);
    // This overload writes to the given path rather than the stored one; a folder there gives
    // kQvAtomicWriteNotCreated and is left in place.
    EXPECT_EQ(handler.setInfo((folder / "dir.plist").c_str(), Dictionary("a", QvPlistValue::MakeBoolean(true))),
              kQvAtomicWriteNotCreated);
    EXPECT_TRUE(IsDirectory(folder / "dir.plist"));

    // A read-only folder refuses the temporary file (root ignores the mode, so only as a user).
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
        EXPECT_EQ(handler.setInfo(Dictionary("new", QvPlistValue::MakeBoolean(true))), kQvAtomicWriteNotCreated);
        // The mode is restored before the file is read and before the temporary folder is cleaned
        // up.
        chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(ReadFile(path), old);
    }
    // Only file.plist and dir.plist remain, so none of the failed writes left a temporary.
    EXPECT_EQ(Entries(folder.path()).size(), 2u);
}

TEST(PlistHandler, PacketWritesTheDictionaryFormAndFailuresKeepTheOldFile)
{
    ScopedTempDir folder;
    PlistHandler handler;
    // Each frame carries one string payload under kSourcePathKey.
    const auto frame = [](const char* key, const char* text) {
        QvPayloadRec* payload = NewPayload(kQvDataTypeString, "kSourcePathKey");
        QvPayloadSetStringData(payload, text);
        return NewFrame(key, {payload});
    };
    PacketOwner packet = NewPacket({frame("kTaskFrameType_0", "/card/a & <b>"), frame("kTaskFrameType_1", "c")});
    const std::string path = folder / "Task.plist", reference = folder / "reference.plist";
    ASSERT_EQ(handler.writePacket(path.c_str(), packet.get()), kQvNoError);
    // The reference is written from the packet's dictionary form through setInfo, and writePacket
    // must produce the same bytes.
    ASSERT_EQ(handler.setInfo(reference.c_str(), QvPacketCreateCFDictionaryRef(packet.get(), nullptr)), kQvNoError);
    EXPECT_EQ(ReadFile(path), ReadFile(reference));
    const std::string old = ReadFile(path);

    struct Case
    {
        const char* name;
        PacketOwner packet;
        QvError expected;
    };
    // The \x01 control character cannot appear in XML text; the second case is built valid and has
    // its frame key blanked below.
    Case cases[] = {
        {"text XML cannot carry", NewPacket({frame("kTaskFrameType_0", "ok"), frame("kTaskFrameType_1", "\x01")}),
         kQvPlistHandlerSerialiseFailed},
        {"empty frame key", NewPacket({frame("kTaskFrameType_0", "ok"), frame("kTaskFrameType_1", "x")}),
         kQvPacketPlistErrorEmptyKey},
        {"no packet", PacketOwner(), kQvPacketErrorNullData},
    };
    // The packet calls refuse an empty frame key; a record damaged in memory can still have one.
    QvPacketGetFrameAtIndex(cases[1].packet.get(), 1, nullptr)->fKey[0] = '\0';
    // Every failing case must leave the file byte for byte as it was.
    for (Case& item : cases) {
        EXPECT_EQ(handler.writePacket(path.c_str(), item.packet.get()), item.expected) << item.name;
        EXPECT_EQ(ReadFile(path), old) << item.name;
    }
    // Only Task.plist and reference.plist remain after the failures.
    EXPECT_EQ(Entries(folder.path()).size(), 2u);
}

// Frames made one at a time and freed once written: the bytes of the packet holding them all; a
// frame that cannot be made stops the write with its own code and keeps the old file.
TEST(PlistHandler, FramesMadeOneAtATimeWriteThePacketsBytes)
{
    ScopedTempDir folder;
    PlistHandler handler;
    // frame(index) gives the frame the same key and text as the packet built next, so frames made
    // one at a time can match the packet's bytes.
    const auto frame = [](uint32_t index) {
        QvPayloadRec* payload = NewPayload(kQvDataTypeString, "kSourcePathKey");
        QvPayloadSetStringData(payload, ("/card/" + std::to_string(index) + " & <b>").c_str());
        return NewFrame(("kTaskFrameType_" + std::to_string(index)).c_str(), {payload});
    };
    PacketOwner packet = NewPacket({frame(0), frame(1), frame(2)});
    const std::string path = folder / "Task.plist", reference = folder / "reference.plist";
    ASSERT_EQ(handler.writePacket(reference.c_str(), packet.get()), kQvNoError);

    struct Case
    {
        const char* name;
        uint32_t missing; // the index of the frame that cannot be made (none when past the count)
        QvError expected;
    };
    // A missing index of 3 is past the count of 3, so every frame is made.
    const Case cases[] = {
        {"every frame made", 3, kQvNoError},
        {"first frame not made", 0, kQvPacketErrorFrame},
        {"last frame not made", 2, kQvPacketErrorNullData},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The file is reset to "old" before each case, so a failing case must leave exactly that
        // text.
        WriteFile(path, "old");
        uint32_t asked = 0;
        const QvError code =
            handler.writeFrames(path.c_str(), 3, [&](uint32_t index, QvFrameOwner& made, QvError* error) {
                EXPECT_EQ(index, asked++);
                if (index == item.missing) {
                    QvErrorSet(error, item.expected);
                    return static_cast<QvFrameRec*>(nullptr);
                }
                made.reset(frame(index));
                return made.get();
            });
        EXPECT_EQ(code, item.expected);
        EXPECT_EQ(ReadFile(path), item.expected == kQvNoError ? ReadFile(reference) : std::string("old"));
    }
}

// What a killed writer left goes with the next write; a file another writer of the same name is
// still writing (it holds it, or has only just made it) stays, so two programs writing one file at
// once both succeed.
TEST(PlistHandler, LeftoverTemporariesOfTheFileAreRemovedByTheNextWrite)
{
    ScopedTempDir folder;
    const std::string path = folder / "file.plist";
    const auto makeOld = [&](const std::string& name, const char* text) {
        WriteFile(folder / name, text);
        // Backdating by an hour makes these files old leftovers; the f00d file keeps its fresh
        // time, like a temporary another writer has only just made.
        const struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimes((folder / name).c_str(), hourAgo), 0);
    };
    // Matches this file's temporary pattern, is old and not locked, so it is the only entry
    // expected to go.
    makeOld(".file.plist.0123abcd.tmp", "half");
    makeOld(".other.plist.0123abcd.tmp", "not ours");
    makeOld(".file.plist.keep.tmp", "not our pattern");
    makeOld(".file.plist.0000beef.tmp", "another writer's, held");
    WriteFile(folder / ".file.plist.0000f00d.tmp", "another writer's, just made");
    // The exclusive flock on the beef file is held until close below; the write must leave a
    // locked temporary alone.
    const int held = open((folder / ".file.plist.0000beef.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(QvAtomicWriteFile(path, "x", 1), kQvNoError);
    auto names = Entries(folder.path());
    std::sort(names.begin(), names.end());
    // Everything except .file.plist.0123abcd.tmp survives the clean-up.
    EXPECT_EQ(names, (std::vector<std::string>{".file.plist.0000beef.tmp", ".file.plist.0000f00d.tmp",
                                               ".file.plist.keep.tmp", ".other.plist.0123abcd.tmp", "file.plist"}));
    close(held);

    // Two writers of one file at once: neither loses its write to the other's clean-up.
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int writer = 0; writer < 8; ++writer)
        writers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                failures += QvAtomicWriteFile(path, "y", 1) != kQvNoError;
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
}

// A child rewrites the file with two large versions in turn and is killed at random moments: the
// file must always parse to one of the two.
TEST(PlistHandler, KilledWriterLeavesOldOrNewVersion)
{
    ScopedTempDir folder;
    const std::string path = folder / "file.plist";
    // 3 << 20 and 2 << 20 are values of 3 MiB and 2 MiB, large enough that a kill often lands in
    // the middle of a write.
    const QvPlistValue first = Dictionary("v", QvPlistValue::MakeString(std::string(3 << 20, 'a')));
    const QvPlistValue second = Dictionary("v", QvPlistValue::MakeString(std::string(2 << 20, 'b')));
    PlistHandler handler;
    handler.setPListPath(path.c_str());
    ASSERT_EQ(handler.setInfo(first), kQvNoError);

    // The fixed seed makes the kill delays the same on every run.
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child alternates between the two versions forever and never returns into the test;
        // only the kill ends it.
        if (child == 0) {
            PlistHandler writer;
            writer.setPListPath(path.c_str());
            for (unsigned turn = 0;; ++turn)
                writer.setInfo(turn % 2 == 0 ? second : first);
        }
        // Waits 2000 plus 0 to 39999 microseconds, so between 2 and about 42 ms.
        usleep(2000 + random() % 40000);
        kill(child, SIGKILL);
        // The child is reaped before the file is read, so no write is still in progress.
        waitpid(child, nullptr, 0);
        QvError error = 0;
        const QvPlistValue read = handler.getInfo(&error);
        // The file must parse after every kill, not merely match one version.
        ASSERT_EQ(error, kQvNoError) << "round " << round;
        EXPECT_TRUE(read == first || read == second) << "round " << round;
    }
}

TEST(PlistHandlerMount, FullDiskAndReadOnlyMountKeepTheOldFile)
{
    ScopedTempDir outside;
    const std::string card = outside / "tmpfs";
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        if (mkdir(card.c_str(), 0755) != 0 || mount("tmpfs", card.c_str(), "tmpfs", 0, "size=1m") != 0) {
            message = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        PlistHandler handler;
        const std::string path = card + "/settings.plist";
        handler.setPListPath(path.c_str());
        // A 300 KiB file on a 1 MiB tmpfs leaves room to fill the rest.
        const QvPlistValue old = Dictionary("v", QvPlistValue::MakeString(std::string(300 * 1024, 'o')));
        if (handler.setInfo(old) != kQvNoError) {
            message = "the old file could not be written";
            return false;
        }
        // Fill the disk to its last block.
        const std::string filler = card + "/filler";
        // The filler grows 4096 bytes at a time, flushed after each block, until a write or flush
        // fails because the disk is full; if fopen fails, the loop does nothing.
        FILE* file = fopen(filler.c_str(), "w");
        std::string block(4096, 'f');
        while (file != nullptr && fwrite(block.data(), 1, block.size(), file) == block.size() && fflush(file) == 0) {
        }
        if (file != nullptr)
            fclose(file);
        // The new 600 KiB version cannot fit, so either the temporary cannot be made or writing it
        // fails; both codes are accepted.
        const QvError full = handler.setInfo(Dictionary("v", QvPlistValue::MakeString(std::string(600 * 1024, 'n'))));
        QvError error = 0;
        if (full != kQvAtomicWriteFailed && full != kQvAtomicWriteNotCreated)
            message = "a full disk gave " + std::to_string(full);
        else if (!(handler.getInfo(&error) == old))
            message = "the old file changed on a full disk";
        else if (Entries(card).size() != 2)
            message = "a temporary file was left on a full disk";
        if (!message.empty())
            return false;
        unlink(filler.c_str());
        if (mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            message = std::string("cannot remount read-only: ") + std::strerror(errno);
            return false;
        }
        // On a read-only mount the temporary cannot be created at all, so only
        // kQvAtomicWriteNotCreated is accepted.
        const QvError readOnly = handler.setInfo(Dictionary("v", QvPlistValue::MakeBoolean(true)));
        if (readOnly != kQvAtomicWriteNotCreated)
            message = "a read-only mount gave " + std::to_string(readOnly);
        else if (!(handler.getInfo(&error) == old))
            message = "the old file changed on a read-only mount";
        return message.empty();
    });
}

TEST(ConfigHandler, SeedsOnlyAMissingFileAndNeedsTheDefault)
{
    ScopedTempDir folder;
    ConfigHandler handler;
    // setPath looks up the default file by name in the resources folder; the case at the end shows
    // it failing when that folder is empty.
    ASSERT_EQ(handler.setPath("DefaultSettings.plist"), kQvNoError);
    const std::string path = folder / "deep/er/user.plist";
    handler.setPListPath(path.c_str());

    bool seeded = false;
    // The missing file is seeded with a copy of the default, even though its parent folders
    // deep/er do not exist yet.
    ASSERT_EQ(handler.checkConfig(&seeded), kQvNoError);
    EXPECT_TRUE(seeded);
    EXPECT_EQ(ReadFile(path), ReadFile(handler.defaultPath()));

    // An existing file is left as it is, even one that is not a property list, and seeded comes
    // back false.
    WriteFile(path, "mine");
    ASSERT_EQ(handler.checkConfig(&seeded), kQvNoError);
    EXPECT_FALSE(seeded);
    EXPECT_EQ(ReadFile(path), "mine");

    ScopedTempDir emptyResources;
    // The override applies to every handler built after it, so it is cleared again at the end of
    // the test.
    ConfigHandler::SetResourcesFolderOverride(emptyResources.path().c_str());
    ConfigHandler broken;
    EXPECT_EQ(broken.setPath("DefaultSettings.plist"), kQvConfigNoDefaultFile);
    ConfigHandler::SetResourcesFolderOverride(nullptr);
}
