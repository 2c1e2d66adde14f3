// Bookmark files: naming, set / load / audit, access and the paths that must or must not count
// as another place.

#include "jobcenter/config/ConfigTestSupport.h"

#include "jobcenter/config/BookmarkPath.h"

#include "support/MountNamespace.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace mavrel::test;

// With a null name the bookmark makes up a 32-character name, and its file sits at
// Bookmarks/<name>.qvbookmark under the data folder; createBookmarkFilePath on a bookmark whose
// path is already made reports kQvBookmarkFilePathSet rather than an error.
TEST(BookmarkPath, NewNameFileLayoutAndRoundTrip)
{
    ScopedTempDir data;
    ScopedTempDir target;
    BookmarkPath bookmark(nullptr, data.path().c_str());
    ASSERT_EQ(bookmark.error(), kQvNoError);
    EXPECT_EQ(bookmark.name().size(), 32u);
    const std::string file = data.path() + "/Bookmarks/" + bookmark.name() + ".qvbookmark";
    EXPECT_EQ(bookmark.plistPath(), file);
    EXPECT_EQ(bookmark.createBookmarkFilePath(data.path().c_str()), kQvBookmarkFilePathSet);

    ASSERT_EQ(bookmark.set(target.path().c_str()), kQvNoError);
    EXPECT_TRUE(bookmark.isResolved());
    EXPECT_TRUE(bookmark.audit());
    // set writes well-formed XML, and Python's plistlib finds exactly one top-level key in it.
    EXPECT_TRUE(RunShell("xmllint --noout '" + file + "'"));
    EXPECT_EQ(RunShell("python3 -c 'import plistlib,sys; print(list(plistlib.load(open(sys.argv[1],\"rb\"))))' '" +
                       file + "'"),
              "['kBookmarkPathKey']");

    // A second object built from the same name and data folder reads the same file, and load with
    // the original target resolves back to that folder.
    BookmarkPath again(bookmark.name().c_str(), data.path().c_str());
    ASSERT_EQ(again.load(target.path().c_str()), kQvNoError);
    EXPECT_TRUE(again.isResolved());
    EXPECT_EQ(again.resolvedPath(), target.path());
}

// Between startBookmarkAccess and endBookmarkAccess, both set and load return kQvBookmarkAccess
// and change neither the file nor path(); once access ends, set works again.
TEST(BookmarkPath, SetWhileAccessingIsRefusedAndChangesNothing)
{
    ScopedTempDir data;
    ScopedTempDir first;
    ScopedTempDir second;
    BookmarkPath bookmark("mark", data.path().c_str());
    ASSERT_EQ(bookmark.set(first.path().c_str()), kQvNoError);
    ASSERT_EQ(bookmark.startBookmarkAccess(), kQvNoError);
    // The file bytes are saved here so the refused set can be shown to leave them as they were.
    const std::string before = ReadFile(bookmark.plistPath());
    EXPECT_EQ(bookmark.set(second.path().c_str()), kQvBookmarkAccess);
    EXPECT_EQ(bookmark.load(first.path().c_str()), kQvBookmarkAccess);
    EXPECT_EQ(ReadFile(bookmark.plistPath()), before);
    EXPECT_EQ(bookmark.path(), first.path());
    ASSERT_EQ(bookmark.endBookmarkAccess(), kQvNoError);
    EXPECT_EQ(bookmark.set(second.path().c_str()), kQvNoError);
}

TEST(BookmarkPath, RemovedReplacedMovedAndOtherPaths)
{
    ScopedTempDir data;
    ScopedTempDir root;
    const std::string folder = root / "Reports";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // link points at root, so root/link/Reports names the same folder as folder.
    ASSERT_EQ(symlink(root.path().c_str(), (root / "link").c_str()), 0);
    BookmarkPath made("mark", data.path().c_str());
    ASSERT_EQ(made.set(folder.c_str()), kQvNoError);

    // Each case builds a fresh bookmark from the saved file, so nothing carries over between
    // cases; resolved also decides what audit returns and whether it reports kQvBookmarkStale.
    const auto loaded = [&](const std::string& path, QvError expected, bool resolved) {
        BookmarkPath bookmark("mark", data.path().c_str());
        EXPECT_EQ(bookmark.load(path.c_str()), expected) << path;
        EXPECT_EQ(bookmark.isResolved(), resolved) << path;
        QvError error = 0;
        EXPECT_EQ(bookmark.audit(&error), resolved) << path;
        EXPECT_EQ(error, resolved ? kQvNoError : kQvBookmarkStale) << path;
    };
    // Same place written differently: no spurious 242.
    loaded(folder + "/", kQvNoError, true);
    // The same folder reached through the symlink still matches.
    loaded(root / "link/Reports", kQvNoError, true);
    // The parent folder is another place: load reports kQvBookmarkOtherPath, yet the bookmark
    // itself still resolves.
    loaded(root.path(), kQvBookmarkOtherPath, true);
    // Moved away: not followed. Then another folder of the same name: stale.
    ASSERT_EQ(rename(folder.c_str(), (root / "Moved").c_str()), 0);
    // After the rename, load returns no error, but the bookmark stays unresolved instead of
    // following the folder to Moved.
    loaded(folder, kQvNoError, false);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // A new folder made at the old path is not taken for the bookmarked one either.
    loaded(folder, kQvNoError, false);
}

TEST(BookmarkPath, RefusedNamesMissingTargetsAndDamagedFiles)
{
    ScopedTempDir data;
    // Dot names, a name containing a slash, and the empty name are all refused when the object is
    // built.
    for (const char* name : {"..", ".", "a/b", ""})
        EXPECT_EQ(BookmarkPath(name, data.path().c_str()).error(), kQvBookmarkBadName) << name;

    BookmarkPath bookmark("mark", data.path().c_str());
    // A missing target makes set fail with kQvBookmarkNotMade, and no bookmark file is written.
    EXPECT_EQ(bookmark.set((data / "missing").c_str()), kQvBookmarkNotMade);
    EXPECT_FALSE(access(bookmark.plistPath().c_str(), F_OK) == 0);

    // A property list without kBookmarkPathKey fails to load with kQvBookmarkNoFolderOrKey.
    WriteFile(bookmark.plistPath(), "<plist><dict><key>Other</key><true/></dict></plist>");
    EXPECT_EQ(bookmark.load(data.path().c_str()), kQvBookmarkNoFolderOrKey);
    // With the key present but holding data that does not resolve, load still succeeds; the
    // bookmark stays unresolved, audit fails, and access reports kQvBookmarkMissing.
    WriteFile(bookmark.plistPath(), "<plist><dict><key>kBookmarkPathKey</key><data>Ym9va21hcms=</data></dict></plist>");
    EXPECT_EQ(bookmark.load(data.path().c_str()), kQvNoError);
    EXPECT_FALSE(bookmark.isResolved());
    EXPECT_FALSE(bookmark.audit());
    EXPECT_EQ(bookmark.startBookmarkAccess(), kQvBookmarkMissing);

    // A bookmark built without a data folder cannot set, and createBookmarkFilePath fails for a
    // folder that does not exist.
    BookmarkPath noFolder("mark");
    EXPECT_EQ(noFolder.set(data.path().c_str()), kQvBookmarkNoFolderOrKey);
    EXPECT_EQ(noFolder.createBookmarkFilePath((data / "not-a-folder").c_str()), kQvBookmarkNoFolderOrKey);
}

// On a tmpfs remounted read-only, set succeeds and resolves, but startBookmarkAccess returns
// kQvBookmarkAccess and leaves isAccessing false.
TEST(BookmarkPathMount, ReadOnlyMountRefusesAccess)
{
    ScopedTempDir data;
    ScopedTempDir outside;
    const std::string card = outside / "card";
    ASSERT_EQ(mkdir(card.c_str(), 0755), 0);
    // body returns false with a message when setup fails or an outcome differs; an empty message
    // means the test passed.
    const auto body = [&](std::string& message) {
        if (mount("tmpfs", card.c_str(), "tmpfs", 0, "size=1m") != 0) {
            message = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        const std::string folder = card + "/Reports";
        // The folder is made before the remount, while the tmpfs is still writable.
        mkdir(folder.c_str(), 0755);
        if (mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            message = std::string("cannot remount read-only: ") + std::strerror(errno);
            return false;
        }
        BookmarkPath bookmark("mark", data.path().c_str());
        const QvError set = bookmark.set(folder.c_str());
        const QvError access = bookmark.startBookmarkAccess();
        // Any departure from the expected outcome records both codes in the message.
        if (set != kQvNoError || !bookmark.isResolved() || access != kQvBookmarkAccess || bookmark.isAccessing())
            message = "set " + std::to_string(set) + ", access " + std::to_string(access);
        return message.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}
