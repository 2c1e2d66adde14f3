// A naming conflict of a real job answered on the conflict page: the job's thread waits on the
// page's wait object, and the task reads the action chosen on the page and the proposed path the
// task itself made from the answer, as the bridge hands it down.

#include "ConflictPageRig.h"
#include "TaskPageRig.h"

#include "shell/ShellLinks.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/FormStackOf.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include "ui/toolkit/QvPopUpButton.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace mavrel::test;

namespace {

// The job list's hand-shake, reduced: the question shown on a conflict page beside a row, the job's
// thread waiting on the page until it answers.
class AskingJobList : public FakeJobList
{
public:
    QvPlistValue warnDuplicateFiles(const QString& jobUUID, const QvPlistValue& conflicts, QvError* error) override
    {
        std::shared_ptr<QvConflictAnswerWait> wait;
        PerformOnMain(false, false, [&] {
            fConflictJobs.push_back(jobUUID.toStdString());
            fCell = std::make_unique<TestJobCell>(QStringLiteral("Twice"));
            fCell->show();
            fWarnings = new TestWarningsView();
            fWarnings->setParent(fCell.get());
            fPopover = new QvPopover(fCell.get(), QvPopover::Behavior::kApplicationDefined);
            auto* page = QvLoadViewController<NamingConflictVC>();
            page->setData(conflicts);
            page->setHosts(fCell.get(), fWarnings, fPopover);
            fPopover->setContentViewController(page);
            fPopover->showRelativeTo(fCell->rect(), fCell.get(), 2);
            fPage = page;
            wait = page->answerWait();
        });
        QvError code = kQvNoError;
        QvPlistValue answer = wait->wait(&code);
        PerformOnMain(false, false, [&] {
            fPopover->closePopover();
            fCell.reset();
        });
        if (error != nullptr)
            *error = code;
        return answer;
    }

    std::unique_ptr<TestJobCell> fCell;
    TestWarningsView* fWarnings = nullptr;
    QvPopover* fPopover = nullptr;
    QPointer<NamingConflictVC> fPage;
};

class ConflictAnswerInJob : public TaskPageRig
{
};

TEST_F(ConflictAnswerInJob, TheTaskReadsTheChosenActionAndTheProposedPath)
{
    fJobList.reset();
    AskingJobList jobList;
    // The user is asked (by default the back end renames by itself).
    QvPlistValue settings = bridge().readSettings().deepCopy();
    const QvPlistValue* avoidance = settings.dictionary()->find("kErrorAvoidanceFrameType");
    ASSERT_NE(avoidance, nullptr);
    bool found = false;
    for (size_t index = 0; index < avoidance->array()->size(); ++index) {
        QvPlistDictionary* payload = avoidance->array()->at(index).dictionary();
        if (const std::string* key = payload->get("Key").string();
            key != nullptr && *key == "kResolveNamingConflictsKey") {
            payload->set("Data", QvPlistValue::MakeBoolean(false));
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_EQ(bridge().updateSettings(settings), kQvNoError);
    const std::string card = makeFolder("CARD", {{"A001.mov", 2048}});
    const std::string ssd = makeFolder("SSD", {});
    // The first offload puts the file there; the same offload again finds its name taken.
    const std::string first = startJob("Twice", {card}, {ssd});
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(waitForEnd(first));
    ASSERT_EQ(statusOf(first), 1);

    struct Case
    {
        const char* name;
        int action; // 0 rename this item, 2 cancel the offload
        int32_t status;
    };
    for (const Case& test : {Case{"renamed", 0, 1}, Case{"cancelled", 2, 15}}) {
        SCOPED_TRACE(test.name);
        const std::string again = startJob("Twice", {card}, {ssd});
        ASSERT_FALSE(again.empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !jobList.fPage.isNull() && jobList.fPopover->isShown(); }, 60000));
        NamingConflictVC* page = jobList.fPage;
        // The proposed path is the task's own, shown as it came.
        const QvPlistValue proposedPayload = FormStackOf(page, "kNamingResolutionFrameType")
                                                 ->infoSet()
                                                 ->information()
                                                 .array()
                                                 ->at(0)
                                                 .dictionary()
                                                 ->get("Data");
        ASSERT_NE(proposedPayload.string(), nullptr);
        const std::string proposed = *proposedPayload.string();
        EXPECT_FALSE(std::filesystem::exists(proposed));
        QComboBox* choices = FormStackOf(page, "kConflictActionFrameType")->infoSet()->existingRowView(0)->choices();
        ASSERT_NE(choices, nullptr);
        choices->setFocus();
        for (int step = 0; step < test.action; ++step)
            QTest::keyClick(choices, Qt::Key_Down);
        QTest::mouseClick(static_cast<QPushButton*>(page->actionButtonTwo()), Qt::LeftButton);

        ASSERT_TRUE(waitForEnd(again));
        EXPECT_EQ(statusOf(again), test.status);
        // The card's folder was the taken name: with "rename" its copy is in the proposed folder.
        const std::string copied = proposed + "/A001.mov";
        if (test.action == 0) {
            EXPECT_TRUE(std::filesystem::is_regular_file(copied)) << copied;
            EXPECT_EQ(std::filesystem::file_size(copied), 2048u);
        } else {
            EXPECT_FALSE(std::filesystem::exists(copied)) << copied;
        }
        // The folder that was there keeps its one copy.
        EXPECT_TRUE(std::filesystem::is_regular_file(ssd + "/CARD/A001.mov"));
        QTRY_VERIFY_WITH_TIMEOUT(jobList.fPage.isNull() || !jobList.fCell, 10000);
    }
    EXPECT_EQ(jobList.fConflictJobs.size(), 2u);
}

} // namespace
