// Path texts: name parts, parent folders, kinds by extension, normal forms and free names.

#include "foundation/QvPathNames.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace mavrel::test;

namespace {

// Takes over a malloc'ed result; "(null)" stands for none.
std::string Take(char* text)
{
    // A null result becomes the text "(null)" so that EXPECT_EQ can compare a missing result with
    // a string literal; in that case there is nothing to free.
    if (text == nullptr)
        return "(null)";
    // The copy is taken before the free, because the returned string must outlive the malloc'ed
    // buffer.
    std::string copy = text;
    free(text);
    return copy;
}

void Touch(const std::string& path)
{
    // O_EXCL makes the open fail if the name already exists, so a fixture created twice trips the
    // ASSERT; being a fatal assertion in a void helper, it ends only Touch, not the calling test.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(descriptor, 0) << path;
    close(descriptor);
}

// Output of a shell command (without the final newline); for the coreutils references.
std::string CommandOutput(const std::string& command)
{
    // pclose as the deleter closes the pipe and waits for the command on every return; if popen
    // fails the pointer is null, the loop never reads and the output stays empty.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    std::array<char, 4096> buffer;
    size_t count;
    // Reads in chunks of up to 4096 bytes until fread returns 0 at the end of the output or on an
    // error.
    while (pipe && (count = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), count);
    // Only one final newline is dropped, so realpath's "../c/f.txt\n" becomes "../c/f.txt".
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::string Quoted(const std::string& text)
{
    // Single quotes make the shell take blanks and newlines literally; each quote inside becomes
    // '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
    std::string quoted = "'";
    for (const char character : text)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

// The extension is what follows the last dot of the last component: ".profile" has extension
// "profile" and an empty basename, yet keeps its whole name without extension, and "trailing." has
// an empty extension.
TEST(PathNames, NamePartsOfTheLastComponent)
{
    const struct
    {
        const char* path;
        const char* extension;
        const char* basename;
        const char* withoutExtension;
    } cases[] = {
        {"/a/clip.mov", "mov", "clip", "clip"},
        {"/a/x.tar.gz", "gz", "x.tar", "x.tar"},
        {"/a.b/noext", "", "noext", "noext"},
        {"/a/.profile", "profile", "", ".profile"},
        {"relative.R3D", "R3D", "relative", "relative"},
        {"/a/trailing.", "", "trailing", "trailing"},
        {"/a/caf\xe9.mxf", "mxf", "caf\xe9", "caf\xe9"}, // not UTF-8: passed through
    };
    for (const auto& example : cases) {
        // The -99 start proves that each call writes 0 rather than leaving the code untouched.
        QvError error = -99;
        EXPECT_EQ(Take(CopyFileExtension(example.path, &error)), example.extension) << example.path;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Take(CopyBasename(example.path, &error)), example.basename) << example.path;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(BasenameWithoutExtension(example.path, &error), example.withoutExtension) << example.path;
        EXPECT_EQ(error, 0);
    }

    // Each refusal has its own code: a trailing slash or an empty path gives null with -2,
    // BasenameWithoutExtension gives an empty text with -1, and a null path gives 72.
    QvError error = 0;
    EXPECT_EQ(Take(CopyFileExtension("/a/b/", &error)), "(null)");
    EXPECT_EQ(error, -2);
    EXPECT_EQ(Take(CopyBasename("", &error)), "(null)");
    EXPECT_EQ(error, -2);
    EXPECT_EQ(BasenameWithoutExtension("/a/", &error), "");
    EXPECT_EQ(error, -1);
    EXPECT_EQ(Take(CopyFileExtension(nullptr, &error)), "(null)");
    EXPECT_EQ(error, 72);
}

// Expected parents follow dirname: a trailing slash is ignored ("/media/CARD/DCIM/" gives
// "/media/CARD"), a bare name or an empty text gives ".", and the root stays "/".
TEST(PathNames, ParentFolderIsWhatDirnamePrints)
{
    // What coreutils' dirname prints for each (a doubled "/" inside a path is kept as it is).
    const struct
    {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/Volumes/CARD/DCIM/IMG_0001.JPG", "/Volumes/CARD/DCIM"},
        {"/media/CARD/DCIM/", "/media/CARD"},
        {"/CARD", "/"},
        {"/", "/"},
        {"//", "/"},
        {"clip.mov", "."},
        {"CARD/clip.mov", "CARD"},
        {"", "."},
    };
    for (const auto& example : cases)
        EXPECT_EQ(QvPathParentFolder(example.path), example.parent) << example.path;
}

// Extensions are compared byte for byte against fixed lists: "mxf" counts but "MXF" does not, both
// "R3D" and "r3d" are listed, "jpeg" is an image but "jpg" is not, and a dot in a folder name
// makes no extension.
TEST(PathNames, FileKindsCompareExtensionsExactly)
{
    const struct
    {
        const char* path;
        bool image, audio, video;
    } cases[] = {
        {"/x/A001.MXF", false, false, false}, // only "mxf" in lower case is listed
        {"/x/A001.mxf", false, false, true},    {"/x/clip.R3D", false, false, true},
        {"/x/clip.r3d", false, false, true},    {"/x/frame.ari", false, false, true},
        {"/x/still.jpeg", true, false, false},  {"/x/still.jpg", false, false, false},
        {"/x/sound.aiff", false, true, false},  {"/x/mov", false, false, false},
        {"/x.mov/readme", false, false, false},
    };
    for (const auto& example : cases) {
        QvError error = -99;
        EXPECT_EQ(IsImageFile(example.path, &error), example.image) << example.path;
        EXPECT_EQ(IsAudioFile(example.path, &error), example.audio) << example.path;
        EXPECT_EQ(IsVideoFile(example.path, &error), example.video) << example.path;
        EXPECT_EQ(error, 0);
    }

    QvError error = 0;
    EXPECT_TRUE(DoesExtensionMatch("/x/a.mxf", "mxf", &error));
    // All 13 bytes, including the embedded NUL, are passed; such a path does not match "mov", the
    // text after the NUL.
    EXPECT_FALSE(DoesExtensionMatch(std::string("/x/a.mxf\0.mov", 13), std::string("mov"), &error));
    const char* const list[] = {"ari", "arx"};
    EXPECT_TRUE(DoesExtensionMatch("/x/f.arx", list, 2, &error));
    // A null entry in the list makes the whole call fail with -6, even though "ari", which comes
    // first, would match.
    const char* const withNull[] = {"ari", nullptr};
    EXPECT_FALSE(DoesExtensionMatch("/x/f.ari", withNull, 2, &error));
    EXPECT_EQ(error, -6);
}

TEST(PathNames, AbsoluteNormalisedForms)
{
    // getcwd with a null buffer allocates the text, so it is copied and freed; the relative cases
    // are built on this folder.
    char* folder = getcwd(nullptr, 0);
    const std::string workingFolder = folder;
    free(folder);

    // Normalising is textual: "." and empty components go, ".." removes one component and stops at
    // the root, and a trailing slash is dropped; names such as ".b", "..c" and "..." are kept, and
    // bytes that are not UTF-8 pass through.
    const struct
    {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/a/./b//c/../d/", "/a/b/d"},
        {"//a", "/a"},
        {"/..", "/"},
        {"/a/../..", "/"},
        {"/", "/"},
        {"x/y", workingFolder == "/" ? "/x/y" : workingFolder + "/x/y"},
        {".", workingFolder},
        {"/a b/\n/\xff", "/a b/\n/\xff"},
        {"/a/b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/.", "/a"},
        {"/a/b/..", "/a"},
        {"/a/.b/..c/...", "/a/.b/..c/..."},
    };
    for (const auto& example : cases) {
        QvError error = -99;
        // The same path through CreateURL and CreateFileSystemRepresentationPath must give the
        // same normal form.
        EXPECT_EQ(QvPathAbsoluteNormalised(example.path, &error), example.expected) << example.path;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(CreateURL(example.path, true, &error), example.expected);
        EXPECT_EQ(Take(CreateFileSystemRepresentationPath(example.path.c_str(), &error)), example.expected);
    }

    // An empty path, a path with an embedded NUL and a null pointer all give -22 and no text.
    QvError error = 0;
    EXPECT_EQ(CreateURL(std::string(""), false, &error), "");
    EXPECT_EQ(error, -22);
    EXPECT_EQ(CreateURL(std::string("/a\0b", 4), false, &error), "");
    EXPECT_EQ(error, -22);
    EXPECT_EQ(Take(CreateFileSystemRepresentationPath(nullptr, &error)), "(null)");
    EXPECT_EQ(error, -22);
}

// A taken name gets the first free "_N" before its last extension: "x.tar.gz" becomes
// "x.tar_1.gz", and "clip.mov" skips the taken "clip_1.mov" to "clip_2.mov".
TEST(PathNames, EvaluatePathFindsTheFirstFreeName)
{
    ScopedTempDir folder;
    const std::string a = folder.path();
    Touch(a + "/x.tar.gz");
    Touch(a + "/clip.mov");
    Touch(a + "/clip_1.mov");
    Touch(a + "/noext");
    ASSERT_EQ(mkdir((a + "/b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((a + "/b_1").c_str(), 0755), 0);
    // The link points nowhere, yet its name counts as taken, so "noext" has to go on to "noext_2".
    ASSERT_EQ(symlink("nowhere", (a + "/noext_1").c_str()), 0); // a dangling link is no free name

    const struct
    {
        std::string path;
        std::string expected;
    } cases[] = {
        {a + "/x.tar.gz", a + "/x.tar_1.gz"},
        {a + "/clip.mov", a + "/clip_2.mov"},
        {a + "/noext", a + "/noext_2"},
        {a + "/b", a + "/b_2"},
        {a + "/b/", a + "/b_2"}, // never "b/_1", inside the folder
        {a + "/free.mov", a + "/free.mov"},
    };
    for (const auto& example : cases) {
        QvError error = -99;
        // The char* and std::string overloads must agree.
        EXPECT_EQ(Take(EvaluatePath(example.path.c_str(), &error)), example.expected) << example.path;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(EvaluatePath(example.path, &error), example.expected) << example.path;
    }

    QvError error = 0;
    // Forced: even a free path gets a number, in the form the kind asks for.
    EXPECT_EQ(Take(EvaluatePath((a + "/new.mov").c_str(), &error, true, -1)), a + "/new_1.mov");
    EXPECT_EQ(Take(EvaluatePath((a + "/newdir").c_str(), &error, true, 1)), a + "/newdir_1");
    EXPECT_EQ(Take(EvaluatePath((a + "/new.mov").c_str(), &error, true, 0)), "(null)");
    EXPECT_EQ(error, -1);
    // A FIFO is neither a file nor a folder, so a taken FIFO name is refused with -1.
    ASSERT_EQ(mkfifo((a + "/pipe").c_str(), 0644), 0);
    EXPECT_EQ(Take(EvaluatePath((a + "/pipe").c_str(), &error)), "(null)");
    EXPECT_EQ(error, -1);
    // A null path gives 51, and an empty one gives 72.
    EXPECT_EQ(Take(EvaluatePath(nullptr, &error)), "(null)");
    EXPECT_EQ(error, 51);
    EXPECT_EQ(Take(EvaluatePath("", &error)), "(null)");
    EXPECT_EQ(error, 72);
}

// Numbers run up to 9999: with clip_1 to clip_9998 taken the answer is clip_9999.mov, and once
// that is taken too, both overloads give nothing with 51.
TEST(PathNames, EvaluatePathGivesUpAfterTheLastNumber)
{
    ScopedTempDir folder;
    const std::string clip = folder / "clip.mov";
    Touch(clip);
    // Creates clip_1.mov to clip_9998.mov, 9998 files beside clip.mov.
    for (int number = 1; number <= 9998; ++number)
        Touch(folder / ("clip_" + std::to_string(number) + ".mov"));

    QvError error = 0;
    EXPECT_EQ(Take(EvaluatePath(clip.c_str(), &error)), folder / "clip_9999.mov");
    Touch(folder / "clip_9999.mov");
    EXPECT_EQ(Take(EvaluatePath(clip.c_str(), &error)), "(null)");
    EXPECT_EQ(error, 51);
    EXPECT_EQ(EvaluatePath(clip, &error), "");
    EXPECT_EQ(error, 51);
}

// A free name in the form asked for, whatever holds the name now: a report beside a folder of its
// name keeps its extension, a folder beside a file of its name is numbered at its end.
TEST(PathNames, FreePathOfKindKeepsTheFormAskedFor)
{
    ScopedTempDir folder;
    ASSERT_EQ(mkdir((folder / "list.xxhash64").c_str(), 0755), 0);
    Touch(folder / "ChecksumFiles");
    ASSERT_EQ(mkdir((folder / "DAY1_Reports").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / "DAY1_Reports_1").c_str(), 0755), 0);
    struct Row
    {
        std::string path;
        QvFileSystemType kind;
        std::string free;
        QvError error;
    };
    // The kind asked for decides the form: a folder named "list.xxhash64" still yields the file
    // form "list_1.xxhash64", and "DAY1_Reports" skips the taken "_1" to "_2".
    const Row rows[] = {
        {folder / "list.xxhash64", kQvFileSystemTypeFile, folder / "list_1.xxhash64", 0},
        {folder / "ChecksumFiles", kQvFileSystemTypeDirectory, folder / "ChecksumFiles_1", 0},
        {folder / "DAY1_Reports", kQvFileSystemTypeDirectory, folder / "DAY1_Reports_2", 0},
        {folder / "free.mhl", kQvFileSystemTypeFile, folder / "free.mhl", 0},
        {"", kQvFileSystemTypeFile, "", 72},
    };
    for (const Row& row : rows) {
        // The start of -1 differs from every expected code, so each row proves that the call set
        // it.
        QvError error = -1;
        EXPECT_EQ(QvFreePathOfKind(row.path, row.kind, &error), row.free) << row.path;
        EXPECT_EQ(error, row.error) << row.path;
    }
}

TEST(PathNames, FindRelativePathAgreesWithCoreutils)
{
    ScopedTempDir folder;
    const std::string root = folder.path();
    for (const char* sub : {"/a", "/a/b", "/a/b/c", "/a/b/d", "/a/bc", "/e f", "/e f/g"})
        ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
    for (const char* file : {"/a/b/c/f.txt", "/a/b/d/base.txt", "/a/bc/x", "/e f/g/h i", "/top"})
        Touch(root + file);

    // The documented cases.
    QvError error = -99;
    // With the base given as a folder, a target below it comes back with a leading "./", a target
    // beside it with "../".
    EXPECT_EQ(Take(FindRelativePath((root + "/a/b/c/f.txt").c_str(), (root + "/a/b/d/").c_str(), &error)),
              "../c/f.txt");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Take(FindRelativePath((root + "/a/b/c/f.txt").c_str(), (root + "/a/b/").c_str(), &error)), "./c/f.txt");

    const struct
    {
        const char* target;
        const char* base;
    } cases[] = {
        {"/a/b/c/f.txt", "/a/b/d/base.txt"},
        {"/a/bc/x", "/a/b"},
        {"/a/b", "/a/bc/x"},
        {"/e f/g/h i", "/a/b/c"},
        {"/top", "/a/b/c/f.txt"},
        {"/a/b/c", "/a/b/d"},
        {"/a", "/a/b/c"},
        {"/a/b/c/f.txt", "/a/./b/../b/c"},
    };
    for (const auto& example : cases) {
        const std::string target = root + example.target;
        const std::string base = root + example.base;
        std::string ours = Take(FindRelativePath(target.c_str(), base.c_str(), &error));
        ASSERT_EQ(error, 0) << example.target << " from " << example.base;
        // The reference is relative to a folder: a file base stands for its parent.
        struct stat status;
        ASSERT_EQ(stat(base.c_str(), &status), 0);
        const std::string baseFolder = S_ISDIR(status.st_mode) ? base : base.substr(0, base.rfind('/'));
        const std::string reference =
            CommandOutput("realpath -m --relative-to=" + Quoted(baseFolder) + " " + Quoted(target));
        // realpath prints neither a leading "./" nor a trailing "/", so both are stripped from our
        // result; the size check keeps a one-character result intact.
        if (ours.starts_with("./"))
            ours.erase(0, 2);
        if (ours.size() > 1 && ours.back() == '/')
            ours.pop_back();
        EXPECT_EQ(ours, reference) << example.target << " from " << example.base;
    }

    // A missing target and a null base both give null with 135.
    EXPECT_EQ(Take(FindRelativePath((root + "/missing").c_str(), root.c_str(), &error)), "(null)");
    EXPECT_EQ(error, 135);
    EXPECT_EQ(Take(FindRelativePath(root.c_str(), nullptr, &error)), "(null)");
    EXPECT_EQ(error, 135);
}

} // namespace
