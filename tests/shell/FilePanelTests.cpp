// The file panel: what the program's panel allows for each request, what it accepts, and the
// delegate's question through the panel seam.

#include "foundation/QvLocalisation.h"
#include "platform/MountTable.h"
#include "shell/DelegateRig.h"
#include "shell/FilePanel.h"
#include "support/TestSupport.h"
#include "support/qt/RecordingFilePanel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using mavrel::test::RecordingFilePanel;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

namespace {

struct PanelCase
{
    const char* name;
    QvFilePanelRequest request;
    QFileDialog::FileMode mode;
    bool readOnly;      // no folder creation
    bool desktopsPanel; // the desktop's own chooser where it has one
};

// Each case builds a panel from its request and checks the title, file mode and options. It
// expects symlinks to be left unresolved, files to stay listed, hidden entries to be filtered out
// and the dialog to be in open mode. Qt's own widget dialog is forced whenever files may be
// chosen.
TEST(FilePanel, EachRequestGivesItsPanel)
{
    // Files and folders in one panel take Qt's; the desktop's choosers offer one or the other.
    const std::vector<PanelCase> cases = {
        {"one folder", {"T", false, false, false}, QFileDialog::Directory, true, true},
        {"one folder, creating allowed", {"T", false, false, true}, QFileDialog::Directory, false, true},
        {"one file or folder", {"T", true, false, false}, QFileDialog::ExistingFile, true, false},
        {"several files or folders", {"T", true, true, true}, QFileDialog::ExistingFiles, false, false},
    };
    for (const PanelCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The dialog has no parent and is owned by the unique_ptr, so it is deleted at the end of
        // each iteration.
        std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(test.request, nullptr));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("T"));
        EXPECT_EQ(dialog->fileMode(), test.mode);
        // ReadOnly is the inverse of folder creation: only the two requests that allow creating
        // folders leave it off.
        EXPECT_EQ(dialog->testOption(QFileDialog::ReadOnly), test.readOnly);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontResolveSymlinks));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ShowDirsOnly)) << "files stay visible for orientation";
        // QDir::Hidden is absent from the filter, so hidden entries are not offered.
        EXPECT_FALSE(dialog->filter().testFlag(QDir::Hidden));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // Only the folder-only requests may use the native chooser; the two file-accepting
        // requests set DontUseNativeDialog.
        EXPECT_EQ(dialog->testOption(QFileDialog::DontUseNativeDialog), !test.desktopsPanel);
    }
}

// What the panel answers when the user picks an entry and presses the accept button.
std::optional<std::vector<std::string>> ChooseIn(const QvFilePanelRequest& request, const std::string& folder,
                                                 const std::string& entry)
{
    std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(request, nullptr));
    dialog->setDirectory(QString::fromStdString(folder));
    dialog->show();
    dialog->selectFile(QString::fromStdString(entry));
    // The accept slot is called by name, as the accept button would call it. Whether the dialog
    // took the selection is read afterwards from result().
    QMetaObject::invokeMethod(dialog.get(), "accept");
    // A selection the panel refuses leaves the dialog unaccepted, and that case gives nullopt
    // rather than an empty list. Examples are a file in a folders-only panel and a name that does
    // not exist.
    if (dialog->result() != QDialog::Accepted)
        return std::nullopt;
    return QvFilePanelChosenPaths(*dialog);
}

// A folder is accepted whether or not files may be chosen. A file is accepted only when the
// request allows files, and a missing name never is.
TEST(FilePanel, FoldersAreAlwaysChosenFilesOnlyWhenAllowed)
{
    ScopedTempDir folder;
    std::filesystem::create_directory(folder / "Card A");
    WriteFile(folder / "clip.mov", "x");
    struct Case
    {
        const char* entry;
        bool canChooseFiles;
        bool accepted;
    };
    for (const Case& test : std::vector<Case>{{"Card A", false, true},
                                              {"Card A", true, true},
                                              {"clip.mov", true, true},
                                              {"clip.mov", false, false},
                                              {"missing", true, false}}) {
        SCOPED_TRACE(std::string(test.entry) + (test.canChooseFiles ? " with files" : " folders only"));
        // The request keeps one path and no folder creation; only the files flag varies per case.
        const auto chosen = ChooseIn({"T", test.canChooseFiles, false, false}, folder.path(), test.entry);
        ASSERT_EQ(chosen.has_value(), test.accepted);
        if (chosen) {
            // The answer is exactly one path, the temporary folder joined with the entry.
            EXPECT_EQ(*chosen, std::vector<std::string>{folder / test.entry});
        }
    }
}

// Answers the panel that runs modally next, as a user would: picks the entry and accepts, or
// cancels when there is none.
void AnswerNextPanel(const std::optional<std::string>& entry)
{
    // The zero-delay timer runs only once the event loop spins, which happens inside the modal
    // panel the caller opens next. So this must be called before the panel is shown.
    QTimer::singleShot(0, [entry] {
        // The panel is found as the active modal widget; the test fails if nothing modal is up or
        // it is not a QFileDialog.
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        if (!entry) {
            panel->reject();
            return;
        }
        // Callers pass a full path here, not a name relative to the panel's folder.
        panel->selectFile(QString::fromStdString(*entry));
        QMetaObject::invokeMethod(panel, "accept");
    });
}

TEST(FilePanel, OpensWhereTheLastAnswerWasElseAtHome)
{
    ScopedTempDir folder;
    std::filesystem::create_directories(folder / "Cards/A001");
    const QvFilePanelRequest folders{"T", false, false, false};
    const QvFilePanelRequest sources{"T", true, true, false};

    // The answer is queued first because the presenter call blocks in the modal panel until the
    // timer's lambda answers it.
    AnswerNextPanel(folder / "Cards/A001");
    EXPECT_EQ(QvDefaultFilePanelPresenter(folders), std::vector<std::string>{folder / "Cards/A001"});
    AnswerNextPanel(std::nullopt);
    EXPECT_FALSE(QvDefaultFilePanelPresenter(sources).has_value()) << "a cancelled panel answers none";
    // Every kind of panel opens where the last answer was; a cancelled one changes nothing.
    for (const QvFilePanelRequest& request : {folders, sources}) {
        std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(request, nullptr));
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder / "Cards");
    }
    // That folder gone (its card taken out): home, as in a new run.
    std::filesystem::remove_all(folder / "Cards");
    std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(sources, nullptr));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
    // This ties the home fallback to the HOME environment variable the test runs under.
    EXPECT_EQ(QDir::homePath().toStdString(), std::getenv("HOME"));
}

TEST(FilePanel, ListsTheMountedCardsAndDrivesAmongItsPlaces)
{
    ScopedTempDir folder;
    for (const char* name : {"CARD", "RAID", "memory"})
        std::filesystem::create_directory(folder / name);
    // The lines follow the mount-info layout: ids, device numbers, root, mount point, options,
    // then file-system type and source. The mounts are root on ext4, CARD on exfat, memory on
    // tmpfs and RAID on ext4.
    const auto table = std::make_shared<QvFixtureMountTableProvider>("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                                     "2 1 8:17 / " +
                                                                     (folder / "CARD") +
                                                                     " rw - exfat /dev/sdb1 rw\n"
                                                                     "3 1 0:40 / " +
                                                                     (folder / "memory") +
                                                                     " rw - tmpfs tmpfs rw\n"
                                                                     "4 1 8:33 / " +
                                                                     (folder / "RAID") + " rw - ext4 /dev/sdc1 rw\n");
    const std::shared_ptr<QvMountTableProvider> previous = QvMountTableProviderInstall(table);
    // The expected places are the empty file: URL, home, and the CARD and RAID mounts. The tmpfs
    // mount and the root mount are not listed as their own places.
    const QList<QUrl> places = {QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath()),
                                QUrl::fromLocalFile(QString::fromStdString(folder / "CARD")),
                                QUrl::fromLocalFile(QString::fromStdString(folder / "RAID"))};
    for (const QvFilePanelRequest& request :
         {QvFilePanelRequest{"T", false, false, false}, QvFilePanelRequest{"T", true, true, false}}) {
        SCOPED_TRACE(request.fCanChooseFiles ? "files and folders" : "folders");
        std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(request, nullptr));
        EXPECT_EQ(dialog->sidebarUrls(), places);
    }
    // The table read now: a card taken out leaves the places of the next panel.
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog({"T", true, true, false}, nullptr));
    EXPECT_EQ(dialog->sidebarUrls(), places.mid(0, 2));
    // The provider that was in place before the test is put back, so later tests see their own
    // table.
    QvMountTableProviderInstall(previous);
}

using FilePanelQuestion = mavrel::test::DelegateRig;

TEST_F(FilePanelQuestion, TheDelegateAsksWithItsTitleAndFlagsAndPassesTheAnswerOn)
{
    RecordingFilePanel panel;
    // Only one answer is queued; the second question at 183 finds none and is answered as
    // cancelled.
    panel.queueAnswer({"/a", "/b c"});
    // The three flags map, in order, to choosing files, allowing several paths and allowing folder
    // creation, as the checks on the recorded requests show.
    const auto answer = delegate().askUserForPath(true, true, false);
    EXPECT_EQ(answer, (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_FALSE(delegate().askUserForPath(false, false, true).has_value()) << "a cancelled panel answers none";
    ASSERT_EQ(panel.requests().size(), 2u);
    const QvFilePanelRequest& first = panel.requests()[0];
    EXPECT_EQ(first.fTitle, QStringLiteral("Choose Files or Folders"));
    EXPECT_TRUE(first.fCanChooseFiles);
    EXPECT_TRUE(first.fAllowMultiplePaths);
    EXPECT_FALSE(first.fAllowCreatingDirectories);
    const QvFilePanelRequest& second = panel.requests()[1];
    EXPECT_FALSE(second.fCanChooseFiles);
    EXPECT_FALSE(second.fAllowMultiplePaths);
    EXPECT_TRUE(second.fAllowCreatingDirectories);
}

TEST_F(FilePanelQuestion, AnUntranslatedTitleLeavesThePanelUntitled)
{
    QvScopedLocalisationOverride override;
    // The request below is folder-only, yet hiding this one key empties the title. The test
    // expects an empty title then, not the raw key.
    override.hide("kChooseFilesOrFolders");
    RecordingFilePanel panel;
    delegate().askUserForPath(false, false, false);
    ASSERT_EQ(panel.requests().size(), 1u);
    EXPECT_TRUE(panel.requests()[0].fTitle.isEmpty());
}

} // namespace
