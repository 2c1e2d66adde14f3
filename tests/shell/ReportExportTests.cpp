// Exporting an archived job's reports into a folder the user picks: the panel, the background
// export through the bridge and the dialog that tells the outcome.

#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "shell/DelegateRig.h"
#include "support/qt/RecordingFilePanel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

using mavrel::test::PresentedDialog;
using mavrel::test::RecordingFilePanel;
using mavrel::test::RunShell;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

namespace {

// The machine's facts, but the report folder's free space as the test says.
class ReportSpace : public QvReportEnvironment
{
public:
    double now() override { return fSystem->now(); }
    QvError hostFacts(QvReportHostFacts* facts) override { return fSystem->hostFacts(facts); }
    uint64_t availableBytes(const std::string&, QvError* error) override
    {
        *error = 0;
        return fBytes.load();
    }

    std::atomic<uint64_t> fBytes{uint64_t(1) << 40};

private:
    std::shared_ptr<QvReportEnvironment> fSystem = QvReportEnvironmentMakeSystem();
};

TEST(ReportExportOutcome, EachResultHasItsDialog)
{
    struct Case
    {
        QvError result;
        QvAlertType type;
    };
    for (const Case& test : std::vector<Case>{{0, 100}, {-2, 5}, {172, -1}, {2110, -1}, {-1, -1}}) {
        SCOPED_TRACE(test.result);
        EXPECT_EQ(AppDelegate::reportResultAlertType(test.result), test.type);
    }
}

class ReportExport : public mavrel::test::DelegateRig
{
protected:
    void SetUp() override
    {
        DelegateRig::SetUp();
        fPreviousEnvironment = QvReportEnvironmentInstall(fSpace);
        WriteFile(fWork / "CARD/A001.mov", std::string(3000, 'a'));
        WriteFile(fWork / "CARD/CLIPS/A002 50% \"x\".mov", std::string(700, 'b'));
        std::filesystem::create_directories(fWork / "SSD");
        fJob = startJob("Day 3 Über", {fWork / "CARD"}, {fWork / "SSD"});
        ASSERT_FALSE(fJob.empty());
        ASSERT_TRUE(waitForJobEnd(fJob));
        fDialogsBefore = fPresenter.count();
    }
    void TearDown() override
    {
        DelegateRig::TearDown();
        QvReportEnvironmentInstall(fPreviousEnvironment);
    }

    // Exports into what the panel answers and waits for the dialogs that follow.
    std::vector<PresentedDialog> exportWith(RecordingFilePanel& panel, size_t dialogs)
    {
        EXPECT_EQ(delegate().createReport(fJob), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fPresenter.count() >= fDialogsBefore + dialogs; }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([] { return QvGlobalQueues::shared().running() == 0; }, 60000));
        EXPECT_EQ(panel.requests().size(), 1u);
        return {fPresenter.dialogs().begin() + static_cast<long>(fDialogsBefore), fPresenter.dialogs().end()};
    }

    static std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                names.push_back(entry.path().string());
        return names;
    }

    std::shared_ptr<ReportSpace> fSpace = std::make_shared<ReportSpace>();
    std::shared_ptr<QvReportEnvironment> fPreviousEnvironment;
    ScopedTempDir fWork;
    ScopedTempDir fChosen;
    std::string fJob;
    size_t fDialogsBefore = 0;
};

TEST_F(ReportExport, TheChosenFolderReceivesTheReports)
{
    RecordingFilePanel panel;
    panel.queueAnswer({fChosen.path()});
    const std::vector<PresentedDialog> dialogs = exportWith(panel, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].request.fType, 100);
    EXPECT_EQ(dialogs[0].request.fCode, 0);
    // The panel asked for one existing folder.
    const QvFilePanelRequest& request = panel.requests()[0];
    EXPECT_FALSE(request.fCanChooseFiles);
    EXPECT_FALSE(request.fAllowMultiplePaths);
    EXPECT_FALSE(request.fAllowCreatingDirectories);

    std::vector<std::string> pdfs;
    for (const std::string& file : FilesIn(fChosen.path()))
        if (file.ends_with(".pdf"))
            pdfs.push_back(file);
    ASSERT_EQ(pdfs.size(), 1u);
    const std::optional<std::string> text = RunShell("pdftotext '" + pdfs[0] + "' -");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Day 3 Über"), std::string::npos);
    // Every source's checksum as an independent tool computes it.
    for (const std::string& source : {fWork / "CARD/A001.mov", fWork / "CARD/CLIPS/A002 50% \"x\".mov"}) {
        const std::optional<std::string> line = RunShell("xxhsum -H1 '" + source + "'");
        ASSERT_TRUE(line.has_value());
        const std::string hash = line->substr(0, line->find(' '));
        ASSERT_EQ(hash.size(), 16u) << *line;
        EXPECT_NE(text->find(hash), std::string::npos) << source;
    }
}

TEST_F(ReportExport, AFolderWithTooLittleSpaceGetsTheSpaceAlertThenTheCode)
{
    fSpace->fBytes = uint64_t(2) << 30;
    RecordingFilePanel panel;
    panel.queueAnswer({fChosen.path()});
    const std::vector<PresentedDialog> dialogs = exportWith(panel, 2);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].request.fType, 29);
    EXPECT_EQ(dialogs[1].request.fType, -1);
    EXPECT_EQ(dialogs[1].request.fCode, 172);
    EXPECT_TRUE(FilesIn(fChosen.path()).empty());
}

// A job's alert and the outcome of Make Reports Again come at once: the outcome waits its turn and
// is shown once the job's alert has closed, never over it. The job's alert names the job.
TEST_F(ReportExport, AJobsAlertAndAReportMadeAgainAreShownOneAfterTheOther)
{
    // A link to itself where the job's report folder goes: the job passes with a warning.
    std::filesystem::create_directories(fWork / "Warned drive");
    ASSERT_EQ(::symlink("Warned_Reports", (fWork / "Warned drive/Warned_Reports").c_str()), 0);
    RecordingFilePanel panel;
    panel.queueAnswer({fChosen.path()});
    bool exported = false;
    fPresenter.setWhileOpen([&](const PresentedDialog& dialog) {
        if (dialog.request.fType == 10 && !exported) {
            exported = true;
            EXPECT_EQ(delegate().createReport(fJob), 0);
        }
    });
    // The job's alert stays open until the outcome's alert waits behind it.
    fPresenter.holdFirstUntil([] { return TopMavrel::sharedInstance()->alertsWaiting() > 0; });
    ASSERT_EQ(fPresenter.count(), 0u) << "the first dialog is the one held";
    fDialogsBefore = 0;
    ASSERT_FALSE(startJob("Warned", {fWork / "CARD"}, {fWork / "Warned drive"}).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fPresenter.count() >= fDialogsBefore + 2; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QvGlobalQueues::shared().running() == 0; }, 60000));

    const std::vector<PresentedDialog> dialogs(fPresenter.dialogs().begin() + static_cast<long>(fDialogsBefore),
                                               fPresenter.dialogs().end());
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].request.fType, 10);
    EXPECT_TRUE(dialogs[0].request.fPrompt.value_or("").starts_with("Job 'Warned': Passed, but "))
        << dialogs[0].request.fPrompt.value_or("");
    EXPECT_EQ(dialogs[1].request.fType, 100);
    for (const PresentedDialog& dialog : dialogs)
        EXPECT_EQ(dialog.depth, 1) << "type " << dialog.request.fType << " opened over another dialog";
    EXPECT_FALSE(FilesIn(fChosen.path()).empty());
}

TEST_F(ReportExport, PanelAnswersThatAreNotOneFolder)
{
    struct Case
    {
        const char* name;
        std::optional<std::vector<std::string>> answer;
        std::optional<QvError> code; // of the standard alert; none: no dialog
    };
    const std::string removed = fWork / "removed after choosing";
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, std::nullopt},
        {"two folders", std::vector<std::string>{fChosen.path(), fWork.path()}, 2110},
        {"an empty path", std::vector<std::string>{""}, 2027},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingFilePanel panel;
        if (test.answer)
            panel.queueAnswer(*test.answer);
        else
            panel.queueCancel();
        fDialogsBefore = fPresenter.count();
        const std::vector<PresentedDialog> dialogs = exportWith(panel, test.code ? 1 : 0);
        ASSERT_EQ(dialogs.size(), test.code ? 1u : 0u);
        if (test.code) {
            EXPECT_EQ(dialogs[0].request.fType, -1);
            EXPECT_EQ(dialogs[0].request.fCode, *test.code);
        }
    }
    EXPECT_TRUE(FilesIn(fChosen.path()).empty());

    // A folder removed after it was chosen is made again by the back end and receives the reports.
    RecordingFilePanel again;
    again.queueAnswer({removed});
    fDialogsBefore = fPresenter.count();
    std::vector<PresentedDialog> dialogs = exportWith(again, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].request.fType, 100);
    EXPECT_FALSE(FilesIn(removed).empty());

    // A folder that cannot be made (a file took its parent's place): the back end's own code.
    RecordingFilePanel blocked;
    blocked.queueAnswer({fWork / "CARD/A001.mov/Reports"});
    fDialogsBefore = fPresenter.count();
    dialogs = exportWith(blocked, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].request.fType, -1);
    EXPECT_NE(dialogs[0].request.fCode, 0);
}

} // namespace
