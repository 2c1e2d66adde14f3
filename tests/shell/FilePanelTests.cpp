// The file panel: what the program's panel allows for each request, what it accepts, and the
// delegate's question through the panel seam.

#include "foundation/QvLocalisation.h"
#include "shell/AppDelegate.h"
#include "shell/FilePanel.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"
#include "support/qt/RecordingFilePanel.h"

#include <QDialog>
#include <QFileDialog>

#include <gtest/gtest.h>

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
    bool readOnly; // no folder creation
};

TEST(FilePanel, EachRequestGivesItsPanel)
{
    const std::vector<PanelCase> cases = {
        {"one folder", {"T", false, false, false}, QFileDialog::Directory, true},
        {"one folder, creating allowed", {"T", false, false, true}, QFileDialog::Directory, false},
        {"one file or folder", {"T", true, false, false}, QFileDialog::ExistingFile, true},
        {"several files or folders", {"T", true, true, true}, QFileDialog::ExistingFiles, false},
    };
    for (const PanelCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<QFileDialog> dialog(QvMakeFilePanelDialog(test.request, nullptr));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("T"));
        EXPECT_EQ(dialog->fileMode(), test.mode);
        EXPECT_EQ(dialog->testOption(QFileDialog::ReadOnly), test.readOnly);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontResolveSymlinks));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ShowDirsOnly)) << "files stay visible for orientation";
        EXPECT_FALSE(dialog->filter().testFlag(QDir::Hidden));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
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
    QMetaObject::invokeMethod(dialog.get(), "accept");
    if (dialog->result() != QDialog::Accepted)
        return std::nullopt;
    return QvFilePanelChosenPaths(*dialog);
}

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
        const auto chosen = ChooseIn({"T", test.canChooseFiles, false, false}, folder.path(), test.entry);
        ASSERT_EQ(chosen.has_value(), test.accepted);
        if (chosen) {
            EXPECT_EQ(*chosen, std::vector<std::string>{folder / test.entry});
        }
    }
}

class FilePanelQuestion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
        QvShellStateShared().reset();
        fDelegate = std::make_unique<AppDelegate>();
    }
    void TearDown() override
    {
        fDelegate.reset();
        fDispatcher->stop();
        QvMainThreadDispatcherInstall(fPrevious);
    }

    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<AppDelegate> fDelegate;
};

TEST_F(FilePanelQuestion, TheDelegateAsksWithItsTitleAndFlagsAndPassesTheAnswerOn)
{
    RecordingFilePanel panel;
    panel.queueAnswer({"/a", "/b c"});
    const auto answer = fDelegate->askUserForPath(true, true, false);
    EXPECT_EQ(answer, (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_FALSE(fDelegate->askUserForPath(false, false, true).has_value()) << "a cancelled panel answers none";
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
    override.hide("kChooseFilesOrFolders");
    RecordingFilePanel panel;
    fDelegate->askUserForPath(false, false, false);
    ASSERT_EQ(panel.requests().size(), 1u);
    EXPECT_TRUE(panel.requests()[0].fTitle.isEmpty());
}

} // namespace
