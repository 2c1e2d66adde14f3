// The file-manager operations: copies and moves that never overwrite, and failures that leave nothing.

#include "foundation/FileManagerOperations.h"

#include "foundation/QvFileSystem.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace mavrel::test;

namespace {

std::string LinkText(const std::string& path)
{
    char buffer[4096];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

// Expects traverseItems to walk the list in order, handing each plain file to the callback. It
// stops at the first folder or missing path and returns -2. A nonzero result from the callback
// comes back unchanged. Expects doesPathExist to accept a folder only when its second argument is
// true, and a file either way.
TEST(FileManagerOperations, TraverseStopsAtTheFirstFolderOrFailure)
{
    ScopedTempDir folder;
    WriteFile(folder / "a", "1");
    WriteFile(folder / "b", "2");
    ASSERT_EQ(mkdir((folder / "dir").c_str(), 0755), 0);

    std::vector<std::string> handled;
    // The recorder notes every path it is given and returns 0, so only traverseItems itself can
    // end the walk early.
    const auto record = [&](const std::string& path) {
        handled.push_back(path);
        return QvError(0);
    };
    // "a" is handled, "dir" stops the walk with -2, and "b" is never reached, so exactly one path
    // is recorded.
    EXPECT_EQ(traverseItems({folder / "a", folder / "dir", folder / "b"}, record), -2);
    EXPECT_EQ(handled, std::vector<std::string>{folder / "a"});
    handled.clear();
    // The missing path comes first, so the walk fails before the callback ever runs, even though
    // "a" exists.
    EXPECT_EQ(traverseItems({folder / "missing", folder / "a"}, record), -2);
    EXPECT_TRUE(handled.empty());
    // The callback fails on the first file with 42, and that code is the walk's result.
    EXPECT_EQ(traverseItems({folder / "a", folder / "b"}, [](const std::string&) { return QvError(42); }), 42);

    EXPECT_TRUE(doesPathExist(folder / "dir", true));
    EXPECT_FALSE(doesPathExist(folder / "dir", false));
    EXPECT_TRUE(doesPathExist(folder / "a", false));
    EXPECT_FALSE(doesPathExist(folder / "missing", false));
}

// A copy keeps content, permission bits and the modification time down to the nanosecond. A link
// is copied as a link with the same text, and a name that begins with '-' is copied like any
// other. Copying onto an existing target, into a missing folder or to an empty destination fails
// and changes nothing.
TEST(FileManagerOperations, CopiesNeverOverwrite)
{
    ScopedTempDir folder;
    FixtureGenerator generator(3);
    // 3 << 20 is a 3 MiB file. writeFile returns the bytes it wrote, so the copy can be compared
    // byte for byte.
    const std::string content = generator.writeFile(folder / "src/clip.mov", 3 << 20);
    ASSERT_EQ(chmod((folder / "src/clip.mov").c_str(), 0640), 0);
    ASSERT_EQ(symlink("clip.mov", (folder / "src/link.mov").c_str()), 0);
    WriteFile(folder / "src/-dash", "option-like");
    ASSERT_EQ(mkdir((folder / "dst").c_str(), 0755), 0);

    EXPECT_EQ(copyItems({folder / "src/clip.mov", folder / "src/link.mov", folder / "src/-dash"}, folder / "dst"), 0);
    EXPECT_EQ(ReadFile(folder / "dst/clip.mov"), content);
    struct stat source, copy;
    ASSERT_EQ(stat((folder / "src/clip.mov").c_str(), &source), 0);
    ASSERT_EQ(stat((folder / "dst/clip.mov").c_str(), &copy), 0);
    // The 07777 mask drops the file-type bits of st_mode and keeps the permission, setuid, setgid
    // and sticky bits, so 0640 must come through exactly.
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    EXPECT_TRUE(IsSymbolicLink(folder / "dst/link.mov")); // a link is copied as a link
    EXPECT_EQ(LinkText(folder / "dst/link.mov"), "clip.mov");
    EXPECT_EQ(ReadFile(folder / "dst/-dash"), "option-like");

    // The target exists now: refused, and the target keeps its content.
    WriteFile(folder / "dst/clip.mov", "newer work");
    EXPECT_EQ(copyItems({folder / "src/clip.mov"}, folder / "dst"), -13);
    EXPECT_EQ(ReadFile(folder / "dst/clip.mov"), "newer work");
    // A destination folder that does not exist is refused rather than created. PathExists below
    // confirms nothing was made.
    EXPECT_EQ(copyItems({folder / "src/clip.mov"}, folder / "missing"), -13);
    EXPECT_FALSE(PathExists(folder / "missing"));
    // An empty destination string is a separate failure, -8, rather than -13.
    EXPECT_EQ(copyItems({folder / "src/clip.mov"}, ""), -8);
}

// What find(1) reports about a tree: type, mode and modification time of everything but links,
// and each link's own text.
std::string TreeListing(const std::string& root)
{
    // For everything but links, prints type (%y), octal mode (%m), modification time with fraction
    // (%T@), size (%s) and relative path (%P). It then prints each link's relative path and text.
    // Both parts are sorted, so two trees compare equal whatever order find walks them in. The
    // result is "find failed" when the shell command fails.
    return RunShell("cd '" + root + "' && find . ! -type l -printf '%y %m %T@ %s %P\\n' | sort && " +
                    "find . -type l -printf '%P -> %l\\n' | sort")
        .value_or("find failed");
}

// Looks one level deep for entries named ".mavrel-copy-*". A failed shell command yields "", which
// is not "0", so it counts as leftovers.
bool NoPartialCopies(const std::string& folder)
{
    return RunShell("find '" + folder + "' -maxdepth 1 -name '.mavrel-copy-*' | wc -l").value_or("") == "0";
}

// Copies a whole folder holding hidden and "._" names, a name with a newline and a 0xff byte, an
// empty folder, a read-only folder, and absolute, relative and dangling links. A link given on its
// own is copied too. The copy must match the source in listing and in a diff that does not follow
// links.
TEST(FileManagerOperations, CopiesFoldersWholeWithLinksAsLinks)
{
    ScopedTempDir folder;
    FixtureGenerator generator(11);
    generator.writeFile(folder / "outside/precious.mov", 4096);
    generator.writeFile(folder / "CARD/DCIM/A001/clip 1.mov", 2 << 20);
    generator.writeFile(folder / "CARD/DCIM/A001/.hidden", 10);
    generator.writeFile(folder / "CARD/._clip", 10);
    generator.writeFile(folder / "CARD/line\nbreak \xff", 10);
    ASSERT_EQ(mkdir((folder / "CARD/empty").c_str(), 0750), 0);
    ASSERT_EQ(symlink((folder / "outside").c_str(), (folder / "CARD/to-outside").c_str()), 0);
    ASSERT_EQ(symlink("DCIM/A001/clip 1.mov", (folder / "CARD/to-clip").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (folder / "CARD/dangling").c_str()), 0);
    // These folders get their write permission back at the end. Without write permission on a
    // folder, its entries could not be deleted afterwards.
    ASSERT_EQ(chmod((folder / "CARD/DCIM/A001").c_str(), 0555), 0); // read-only folders copy too
    // A fixed past time on DCIM shows that folder times are kept. Writing entries into a folder
    // changes its time, so a copy can only match if it sets the time after filling the folder.
    ASSERT_EQ(RunShell("touch -d '2001-02-03 04:05:06' '" + (folder / "CARD/DCIM") + "'").has_value(), true);
    ASSERT_EQ(mkdir((folder / "dst").c_str(), 0755), 0);

    EXPECT_EQ(copyItems({folder / "CARD", folder / "CARD/to-outside"}, folder / "dst"), 0);
    const std::string listing = TreeListing(folder / "CARD");
    // These asserts make sure the listing really holds the read-only folder and the absolute link.
    // Otherwise the equality check below could pass on a listing that shows neither.
    ASSERT_NE(listing.find("d 555 "), std::string::npos) << listing;
    ASSERT_NE(listing.find("to-outside -> " + (folder / "outside")), std::string::npos) << listing;
    EXPECT_EQ(TreeListing(folder / "dst/CARD"), listing);
    EXPECT_TRUE(RunShell("diff -r --no-dereference '" + (folder / "CARD") + "' '" + (folder / "dst/CARD") + "'"));
    // The link given on its own lands in "dst" with its absolute text unchanged.
    EXPECT_EQ(LinkText(folder / "dst/to-outside"), folder / "outside");
    EXPECT_TRUE(NoPartialCopies(folder / "dst"));
    // The outside folder was never reached through the link.
    EXPECT_EQ(RunShell("find '" + (folder / "outside") + "' | wc -l"), "2");

    // A target that exists, even an empty folder, is left as it was.
    const std::string before = TreeListing(folder / "dst");
    // dst/CARD now exists, so a second copy is refused with -13. The listing, times included, must
    // stay exactly as before.
    EXPECT_EQ(copyItems({folder / "CARD"}, folder / "dst"), -13);
    EXPECT_EQ(TreeListing(folder / "dst"), before);
    ASSERT_EQ(mkdir((folder / "other").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / "other/CARD").c_str(), 0755), 0);
    // An existing empty other/CARD is not merged into. find must still list only "other" and
    // "other/CARD", two lines.
    EXPECT_EQ(copyItems({folder / "CARD"}, folder / "other"), -13);
    EXPECT_EQ(RunShell("find '" + (folder / "other") + "' | wc -l"), "2");

    // Into itself: refused instead of copying without end.
    EXPECT_EQ(copyItems({folder / "CARD"}, folder / "CARD"), -13);
    // CARD/empty lies inside CARD, so copying CARD there would contain itself. It is refused, as
    // copying into CARD directly is.
    EXPECT_EQ(copyItems({folder / "CARD"}, folder / "CARD/empty"), -13);
    EXPECT_FALSE(PathExists(folder / "CARD/CARD"));
    EXPECT_TRUE(NoPartialCopies(folder / "CARD"));
    ASSERT_EQ(chmod((folder / "CARD/DCIM/A001").c_str(), 0755), 0);
    ASSERT_EQ(chmod((folder / "dst/CARD/DCIM/A001").c_str(), 0755), 0);
}

// A folder copy that meets a FIFO fails, and whatever it had already copied is removed again. A is
// read-only and modes are kept, so its copy is read-only too, and the cleanup must still get rid
// of it.
TEST(FileManagerOperations, AFailedFolderCopyLeavesNothing)
{
    ScopedTempDir folder;
    FixtureGenerator generator(12);
    generator.writeFile(folder / "CARD/A/first.mov", 1 << 20);
    generator.writeFile(folder / "CARD/B/last.mov", 1 << 20);
    ASSERT_EQ(chmod((folder / "CARD/A").c_str(), 0555), 0);
    // A FIFO would block a reader forever: the copy fails instead of leaving it out unsaid.
    ASSERT_EQ(mkfifo((folder / "CARD/B/pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((folder / "dst").c_str(), 0755), 0);

    EXPECT_EQ(copyItems({folder / "CARD"}, folder / "dst"), -13);
    // find prints only "dst" itself, so nothing of the failed copy, finished or temporary,
    // remains.
    EXPECT_EQ(RunShell("find '" + (folder / "dst") + "' | wc -l"), "1");
    // A FIFO given directly is refused the same way as one found inside a folder.
    EXPECT_EQ(copyItems({folder / "CARD/B/pipe"}, folder / "dst"), -13);
    // A missing source gives -2 and leaves "dst" untouched.
    EXPECT_EQ(copyItems({folder / "CARD/missing"}, folder / "dst"), -2);
    EXPECT_EQ(RunShell("find '" + (folder / "dst") + "' | wc -l"), "1");
    ASSERT_EQ(chmod((folder / "CARD/A").c_str(), 0755), 0);
}

// Moves go item by item. a.mov is moved, while b.mov meets an existing target, so the call returns
// -7. The move of a.mov is not undone. Source and target of b.mov both keep their content.
TEST(FileManagerOperations, MovesNeverOverwrite)
{
    ScopedTempDir folder;
    WriteFile(folder / "src/a.mov", "a");
    WriteFile(folder / "src/b.mov", "b");
    WriteFile(folder / "dst/b.mov", "already there");

    EXPECT_EQ(moveItems({folder / "src/a.mov", folder / "src/b.mov"}, folder / "dst"), -7);
    EXPECT_EQ(ReadFile(folder / "dst/a.mov"), "a");
    EXPECT_FALSE(PathExists(folder / "src/a.mov"));
    EXPECT_EQ(ReadFile(folder / "src/b.mov"), "b");
    EXPECT_EQ(ReadFile(folder / "dst/b.mov"), "already there");
}

// removeAllPathsFrom deletes a tree without following its link to "outside", and treats a missing
// path as done. With an empty path in the list it returns 2029, yet still removes the other path.
// A path ending in ".." gives -8. createDirectory makes missing parents, succeeds again on an
// existing folder, and gives -2 for a file in the way or an empty path.
TEST(FileManagerOperations, RemovingAndCreatingFolders)
{
    ScopedTempDir folder;
    WriteFile(folder / "outside/keep.mov", "keep");
    WriteFile(folder / "tree/file", "x");
    ASSERT_EQ(symlink((folder / "outside").c_str(), (folder / "tree/link").c_str()), 0);

    EXPECT_EQ(removeAllPathsFrom({folder / "tree", folder / "missing"}), 0);
    EXPECT_FALSE(PathExists(folder / "tree"));
    EXPECT_EQ(ReadFile(folder / "outside/keep.mov"), "keep");
    EXPECT_EQ(removeAllPathsFrom({folder / "outside/keep.mov", ""}), 2029);
    EXPECT_FALSE(PathExists(folder / "outside/keep.mov"));
    EXPECT_EQ(removeAllPathsFrom({folder / "outside/.."}), -8);

    EXPECT_EQ(createDirectory(folder / "new/deeper"), 0);
    EXPECT_EQ(createDirectory(folder / "new/deeper"), 0);
    WriteFile(folder / "file", "");
    EXPECT_EQ(createDirectory(folder / "file"), -2);
    EXPECT_EQ(createDirectory(""), -2);

    // Starting from -99 shows that isWithinURL writes 0 on success rather than leaving the error
    // alone.
    QvError error = -99;
    // The first argument is the container: "/Volumes/A/B" lies within "/Volumes/A", but not the
    // other way round.
    EXPECT_TRUE(isWithinURL("/Volumes/A", "/Volumes/A/B", &error));
    EXPECT_FALSE(isWithinURL("/Volumes/A/B", "/Volumes/A", &error));
    EXPECT_EQ(error, 0);
}

// rename(2) cannot cross file systems, so a move onto another mount must copy and then remove the
// source. A tmpfs mounted inside its own mount namespace supplies that second file system without
// changing the host's mounts. The lambda reports failure by returning false with a message instead
// of using gtest assertions.
TEST(FileManagerOperationsMount, MoveAcrossFileSystemsCopiesBeforeRemoving)
{
    ScopedTempDir folder;
    FixtureGenerator generator(5);
    const std::string content = generator.writeFile(folder / "src/clip.mov", 1 << 20);
    WriteFile(folder / "src/taken.mov", "source");
    const std::string base = folder.path();
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string card = base + "/card";
        // The mkdir result is not checked; if the folder cannot be made, the mount below fails and
        // says why.
        mkdir(card.c_str(), 0755);
        if (mount("tmpfs", card.c_str(), "tmpfs", 0, "size=8m") != 0) {
            message = std::string("mount: ") + strerror(errno);
            return false;
        }
        WriteFile(card + "/taken.mov", "on the card");
        // Success means three things: a 0 result, identical bytes on the card, and no file left at
        // the source.
        if (moveItems({base + "/src/clip.mov"}, card) != 0 || ReadFile(card + "/clip.mov") != content ||
            PathExists(base + "/src/clip.mov")) {
            message = "the file was not moved across file systems";
            return false;
        }
        // taken.mov already exists on the card, so the move fails with -7. Both copies must keep
        // their own content.
        if (moveItems({base + "/src/taken.mov"}, card) != -7 || ReadFile(card + "/taken.mov") != "on the card" ||
            ReadFile(base + "/src/taken.mov") != "source") {
            message = "an existing target was touched";
            return false;
        }
        return true;
    });
}

} // namespace
