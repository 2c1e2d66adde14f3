// Whole files to and from buffers: the status table, partial reads, replacing a file without ever
// losing the old one, and merging small files.

#include "foundation/CFUtilities.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Runs `body` without the super-user's right to ignore file modes (in a child that becomes
// "nobody" when the tests run as root) and gives its result.
int Unprivileged(const std::function<int()>& body)
{
    // When the tests do not run as root, file modes already bind the process, so the body runs in
    // place and its full int result comes back unchanged.
    if (geteuid() != 0)
        return body();
    // The identity change happens in a forked child, so the test process keeps its own user and
    // group for the tests that follow.
    const pid_t child = fork();
    if (child == 0) {
        // The group is dropped before the user because once the user is no longer root it may not
        // change its group; exit code 250 marks a failed drop.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(250);
        // Only the low eight bits of the result survive the exit status: for example, -54 & 0xFF
        // gives 202.
        _exit(body() & 0xFF);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The int8_t cast turns the eight exit bits back into a signed value, so 202 reads as -54
    // again; 251 means the child ended without a normal exit, for example by a signal.
    return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : 251;
}

// Reads a file through CreateBufferFromContentsOfFile and gives its status, or 99 when a failing
// call still handed back a buffer or a length.
int16_t ReadStatus(const std::string& path)
{
    // The pointer and the length start out non-null and nonzero, so a failing call that leaves
    // them untouched is caught by the check below.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    size_t length = 1;
    const int16_t status = CreateBufferFromContentsOfFile(path.c_str(), &buffer, &length);
    // Whatever buffer came back is released with delete[] on every return path.
    const std::unique_ptr<uint8_t[]> owner(buffer);
    if (status != 0 && (buffer != nullptr || length != 0))
        return 99; // a failure must hand nothing back
    return status;
}

// Names come back in readdir order, not sorted; the callers only compare against single-entry
// lists, so the order does not matter.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    return names;
}

} // namespace

TEST(BufferFiles, ReadStatusTable)
{
    ScopedTempDir folder;
    // The folder is made traversable for everyone so that the unprivileged child can reach the
    // locked file inside it.
    chmod(folder.path().c_str(), 0755);
    WriteFile(folder / "empty", "");
    WriteFile(folder / "ten", "0123456789");
    WriteFile(folder / "locked", "secret");
    // Mode 0 only stops a process that respects file modes, which is why this file is read through
    // Unprivileged below.
    chmod((folder / "locked").c_str(), 0);
    mkdir((folder / "folder").c_str(), 0755);
    {
        // Sparse: just over the limit without using the space.
        const int file = open((folder / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
        // One byte past kQvWholeFileMaximum, made with ftruncate so the file is large in size but
        // stores no data.
        ASSERT_EQ(ftruncate(file, static_cast<off_t>(kQvWholeFileMaximum + 1)), 0);
        close(file);
    }

    // Empty, folder, missing, oversized and device paths all give the same -43, so a caller cannot
    // tell these cases apart by status; only a refused permission gives a different code.
    EXPECT_EQ(ReadStatus(folder / "empty"), -43);
    EXPECT_EQ(ReadStatus(folder / "folder"), -43);
    EXPECT_EQ(ReadStatus(folder / "missing"), -43);
    EXPECT_EQ(ReadStatus(folder / "huge"), -43);
    EXPECT_EQ(ReadStatus("/dev/null"), -43);
    EXPECT_EQ(Unprivileged([&] { return ReadStatus(folder / "locked"); }), -54);

    uint8_t* buffer = nullptr;
    size_t length = 0;
    // On success the caller owns the returned buffer and frees it with delete[].
    ASSERT_EQ(CreateBufferFromContentsOfFile((folder / "ten").c_str(), &buffer, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "0123456789");
    delete[] buffer;
    // A null path is refused with -50 before any file is touched.
    EXPECT_EQ(CreateBufferFromContentsOfFile(nullptr, &buffer, &length), -50);
}

TEST(BufferFiles, PartialReads)
{
    ScopedTempDir folder;
    WriteFile(folder / "ten", "0123456789");
    // Turns the data value into a string, or into the marker "(none)" when no data came back.
    const auto read = [&](size_t maximum, bool fromStart) {
        const QvPlistValue data = CreateCFDataFromContentsOfFile((folder / "ten").c_str(), maximum, fromStart);
        return data.isData() ? std::string(data.data()->begin(), data.data()->end()) : std::string("(none)");
    };
    // With fromStart false the last maximum bytes are taken and with true the first; 0 means no
    // limit, and a maximum at or above the file size (10 or 50 here) gives the whole file.
    EXPECT_EQ(read(4, false), "6789");
    EXPECT_EQ(read(4, true), "0123");
    EXPECT_EQ(read(0, false), "0123456789");
    EXPECT_EQ(read(10, false), "0123456789");
    EXPECT_EQ(read(50, true), "0123456789");
    WriteFile(folder / "empty", "");
    // An empty file yields no value at all rather than empty data, the same result as a missing
    // file.
    EXPECT_TRUE(CreateCFDataFromContentsOfFile((folder / "empty").c_str(), 0, true).isNone());
    EXPECT_TRUE(CreateCFDataFromContentsOfFile((folder / "missing").c_str(), 0, true).isNone());
}

TEST(BufferFiles, WritingReplacesWholeAndLeavesNothingBehind)
{
    ScopedTempDir folder;
    const std::string path = folder / "Settings.plist";
    EXPECT_EQ(CreateFileFromContentsOfBuffer("first", 5, path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(CreateFileFromContentsOfBuffer("2nd", 3, path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "2nd");
    // After two replacements the folder holds only the target, so no temporary file is left
    // behind.
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"Settings.plist"});
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // umask can only be read by setting it, so it is set to 0 and then restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    // The new file gets 0664 filtered by the umask; for example, with umask 022 that gives 0644.
    EXPECT_EQ(status.st_mode & 0777, 0664 & ~mask);

    // A folder in the way is removed; a link is replaced, its target left alone.
    mkdir((folder / "was a folder").c_str(), 0755);
    WriteFile(folder / "was a folder/inside", "x");
    // A folder at the target path is replaced by the file, contents and all.
    EXPECT_EQ(CreateFileFromContentsOfBuffer("file", 4, (folder / "was a folder").c_str()), 0);
    EXPECT_EQ(ReadFile(folder / "was a folder"), "file");
    WriteFile(folder / "target", "target");
    ASSERT_EQ(symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
    // Writing to the link's path replaces the link itself; lstat below looks at the link, not its
    // target, and finds a regular file.
    EXPECT_EQ(CreateFileFromContentsOfBuffer("new", 3, (folder / "link").c_str()), 0);
    EXPECT_EQ(ReadFile(folder / "target"), "target");
    ASSERT_EQ(lstat((folder / "link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));

    // A missing parent folder gives -54, while a null path or a null buffer is refused with -50.
    EXPECT_EQ(CreateFileFromContentsOfBuffer("x", 1, (folder / "no folder/file").c_str()), -54);
    EXPECT_EQ(CreateFileFromContentsOfBuffer("x", 1, nullptr), -50);
    EXPECT_EQ(CreateFileFromContentsOfBuffer(nullptr, 1, path.c_str()), -50);
}

TEST(BufferFiles, ReadOnlyFolderKeepsThePreviousFile)
{
    ScopedTempDir folder;
    // The outer folder is kept traversable so the unprivileged child can reach the read-only
    // folder.
    chmod(folder.path().c_str(), 0755);
    mkdir((folder / "read-only").c_str(), 0755);
    const std::string path = folder / "read-only/Preferences.plist";
    WriteFile(path, "previous");
    // The file itself stays writable, so only the folder's 0555 mode stands in the way:
    // replacement needs a new entry in the folder and must fail without writing into the old file
    // in place.
    chmod(path.c_str(), 0666);
    chmod((folder / "read-only").c_str(), 0555);
    // The cast gives Unprivileged the int it expects; -54 crosses the child's exit status intact
    // through the int8_t conversion.
    EXPECT_EQ(Unprivileged([&] { return static_cast<int>(CreateFileFromContentsOfBuffer("new", 3, path.c_str())); }),
              -54);
    EXPECT_EQ(ReadFile(path), "previous");
    EXPECT_EQ(Entries(folder / "read-only"), std::vector<std::string>{"Preferences.plist"});
    // Write permission is restored so that ScopedTempDir can remove the folder afterwards.
    chmod((folder / "read-only").c_str(), 0755);
}

TEST(BufferFiles, MergeFilesUpTo4096Bytes)
{
    ScopedTempDir folder;
    WriteFile(folder / "a", std::string(3000, 'a'));
    WriteFile(folder / "b", std::string(96, 'b'));
    WriteFile(folder / "b97", std::string(97, 'b'));
    const std::string text(1000, 't');
    const std::string out = folder / "out";

    // 3000 + 1000 + 97 bytes is 4097, one over the limit, and is refused; with the 96-byte file
    // the total is exactly 4096 and is accepted.
    EXPECT_FALSE(MergeFiles((folder / "a").c_str(), text.c_str(), (folder / "b97").c_str(), out.c_str(), 0));
    ASSERT_TRUE(MergeFiles((folder / "a").c_str(), text.c_str(), (folder / "b").c_str(), out.c_str(), 0600));
    EXPECT_EQ(ReadFile(out), std::string(3000, 'a') + text + std::string(96, 'b'));
    struct stat status = {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    // The mode argument 0600 is applied to the merged file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Null file names are skipped, leaving the text alone as the output.
    ASSERT_TRUE(MergeFiles(nullptr, "only text", nullptr, out.c_str(), 0));
    EXPECT_EQ(ReadFile(out), "only text");
    // A missing input, or a folder passed as an input, makes the whole merge fail.
    EXPECT_FALSE(MergeFiles((folder / "missing").c_str(), "x", nullptr, out.c_str(), 0));
    EXPECT_FALSE(MergeFiles(folder.path().c_str(), "x", nullptr, out.c_str(), 0));
}

TEST(PlistFiles, DictionariesAndArraysThroughFiles)
{
    ScopedTempDir folder;
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->add("kFrameType", QvPlistValue::MakeArray());
    const std::string path = folder / "file.plist";
    // A dictionary written to the file reads back equal; reading the same file as an array gives
    // none, and a dictionary is refused as an array value.
    ASSERT_TRUE(SetContentsOfFileToCFDictionary(path.c_str(), dictionary));
    EXPECT_TRUE(CreateCFDictionaryWithContentsOfFile(path.c_str()) == dictionary);
    EXPECT_TRUE(CreateCFArrayWithContentsOfFile(path.c_str()).isNone());
    EXPECT_FALSE(SetContentsOfFileToCFArray(path.c_str(), dictionary));

    // A value that cannot be written leaves the file as it was.
    QvPlistValue bad = QvPlistValue::MakeDictionary();
    bad.dictionary()->add("text", QvPlistValue::MakeString("\x01"));
    // Writing a value that cannot be stored fails, and the earlier dictionary still reads back
    // unchanged.
    EXPECT_FALSE(SetContentsOfFileToCFDictionary(path.c_str(), bad));
    EXPECT_TRUE(CreateCFDictionaryWithContentsOfFile(path.c_str()) == dictionary);

    // Half a file does not read.
    const std::string text = ReadFile(path);
    // The file is cut at half its length, and a cut file yields no dictionary.
    WriteFile(path, text.substr(0, text.size() / 2));
    EXPECT_TRUE(CreateCFDictionaryWithContentsOfFile(path.c_str()).isNone());

    // Data values are written as their raw bytes, so the file holds exactly "ok"; empty data and
    // non-data values are refused.
    EXPECT_TRUE(SetContentsOfFileToCFData(path.c_str(), QvPlistValue::MakeData({'o', 'k'})));
    EXPECT_EQ(ReadFile(path), "ok");
    EXPECT_FALSE(SetContentsOfFileToCFData(path.c_str(), QvPlistValue::MakeData({})));
    EXPECT_FALSE(SetContentsOfFileToCFData(path.c_str(), QvPlistValue::MakeString("ok")));
}
