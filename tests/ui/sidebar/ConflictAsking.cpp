// A thread asking a naming-conflict question, and what the tests read of the question.

#include "ui/sidebar/ConflictAsking.h"

#include "foundation/QvPacket.h"
#include "jobcenter/engine/JobTask.h"
#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/FormStackOf.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/mainpane/TaskAndConflictRegistrations.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/sidebar/StoredPacketBridge.h"
#include "ui/sidebar/WarningsVC.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace mavrel::test {

namespace {

// Returns a default ReadAnswer (0 frames, empty path, action -1) for a null answer, so a thread
// let go without an answer reads as 0 frames. Any missing frame or payload leaves its field at its
// default.
ReadAnswer Read(QvPacketRec* answer)
{
    ReadAnswer read;
    if (answer == nullptr)
        return read;
    read.frames = QvPacketGetCount(answer);
    QvError code = 0;
    QvFrameRec* resolution = QvPacketGetFrameForKey(answer, kNamingResolutionFrameType, &code);
    QvPayloadRec* proposed =
        resolution != nullptr ? QvFrameGetPayloadForKey(resolution, kNamingConflictProposedPathKey, &code) : nullptr;
    // strnlen stops at the payload's length, so text without a closing NUL is not read past its
    // end. For example, "/d/A_1.mov" followed by a NUL, with length 11, gives 10 characters.
    if (const char* text = proposed != nullptr ? static_cast<const char*>(QvPayloadGetData(proposed, &code)) : nullptr)
        read.path.assign(text, strnlen(text, proposed->fDataLength));
    QvFrameRec* actionFrame = QvPacketGetFrameForKey(answer, kConflictActionFrameType, &code);
    QvPayloadRec* chosen =
        actionFrame != nullptr ? QvFrameGetPayloadForKey(actionFrame, kNamingConflictActionKey, &code) : nullptr;
    // The action is taken only from a payload of at least four bytes. memcpy copies it without
    // assuming how the bytes are aligned.
    if (const void* value = chosen != nullptr ? QvPayloadGetData(chosen, &code) : nullptr;
        value != nullptr && chosen->fDataLength >= sizeof(int32_t))
        std::memcpy(&read.action, value, sizeof(int32_t));
    return read;
}

} // namespace

void ConflictQuestionTest::SetUp()
{
    WarningsVC::resetActive();
}

void ConflictQuestionTest::TearDown()
{
    WarningsVC::resetActive();
}

AskingThread::AskingThread(Interface* bridge, const std::string& uuid, const std::string& current,
                           const std::string& proposed, bool withQuestion)
{
    QvError error = 0;
    // The question packet is made on the calling thread before the thread starts. Without it, the
    // thread asks the delegate directly with an empty value and records whether the answer was
    // none.
    QvPacketRec* question = withQuestion ? CreateConflictPacket(current, proposed, &error) : nullptr;
    // The lambda captures this, so the object must outlive the thread; the destructor joins it.
    fThread = std::thread([this, bridge, uuid, question] {
        QvError code = 0;
        QvPacketRec* answer = nullptr;
        if (question != nullptr) {
            answer = bridge->warnDuplicatesForJobWithUUID(uuid, question, &code);
        } else {
            // The delegate itself, handed no question.
            AppDelegate* delegate = AppDelegate::shared();
            const QvPlistValue none = delegate->warnDuplicatesForJobWith(uuid, QvPlistValue(), &code);
            fAnswerWasNone = none.isNone();
        }
        fRead = Read(answer);
        QvPacketDestroyPacket(answer);
        // fCode and fRead are written before the atomic store to fDone, so a reader that sees done
        // also sees both values.
        fCode = code;
        fDone = true;
    });
}

AskingThread::~AskingThread()
{
    // Releasing every waiting conflict first lets a thread still blocked in the bridge return when
    // a test failed before answering.
    if (JobList* list = JobList::shared())
        list->releaseAllWaitingConflicts();
    // qWaitFor runs events while it waits, which join alone would not. After a timeout, join still
    // runs and blocks until the thread ends.
    if (!QTest::qWaitFor([this] { return fDone.load(); }, kWaitMilliseconds))
        ADD_FAILURE() << "the asking thread did not return";
    fThread.join();
}

bool AskingThread::waitForAnswer()
{
    // False on timeout; the thread keeps running and the destructor still waits for it.
    return QTest::qWaitFor([this] { return fDone.load(); }, kWaitMilliseconds);
}

OpenConflictQuestion* Question(const std::string& uuid)
{
    return OpenConflictQuestions::find(QString::fromStdString(uuid));
}

bool Showing(const std::string& uuid, QvViewController* content)
{
    OpenConflictQuestion* question = Question(uuid);
    // True only when the question exists, its pop-over exists and is shown, and that pop-over
    // holds exactly this controller.
    return question != nullptr && question->fPopover && question->fPopover->isShown() &&
           question->fPopover->contentViewController() == content;
}

bool WarningsShown(const std::string& uuid)
{
    OpenConflictQuestion* question = Question(uuid);
    // The question is checked again here because its fWarningsVC is read before Showing runs.
    return question != nullptr && Showing(uuid, question->fWarningsVC);
}

bool PageShown(const std::string& uuid)
{
    OpenConflictQuestion* question = Question(uuid);
    return question != nullptr && Showing(uuid, question->fPage);
}

bool InsideItsRow(const QWidget* popover, const QWidget* row)
{
    // Both rectangles are in global coordinates, and the whole pop-over must lie within the row,
    // not just overlap it.
    const QRect rowFrame(row->mapToGlobal(QPoint(0, 0)), row->size());
    return popover->isVisible() && rowFrame.contains(QRect(popover->mapToGlobal(QPoint(0, 0)), popover->size()));
}

bool ShowThirtyCopyingRows(SidebarProgram& program, StoredPacketBridge& stored)
{
    QvRegisterTaskAndConflictFactories(QvShellRegistry::shared());
    // A real job is first run to its end, so that every stored row is built from a real packet.
    const std::string done =
        program.startJob("Done", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD")});
    if (!program.waitForEnd(done))
        return false;
    const QvPlistValue real = WithStatus(program.minimalPacket(done), kQvStatusCopying);
    // The result is 30 copies marked as copying, with uuids "row-0" through "row-29".
    for (int index = 0; index < 30; ++index)
        stored.fPackets.push_back(WithUUID(real, "row-" + std::to_string(index)));
    JobList* list = program.list();
    // The list now reads its rows from stored instead of the bridge, then lays them out and
    // scrolls to the top.
    list->setRequests(&stored);
    list->reloadData();
    list->layoutRows();
    list->ensureVisible(0, 0);
    return true;
}

void Answer(const std::string& uuid, int32_t action)
{
    // Expects the question for uuid to be open with its page made.
    NamingConflictVC* page = Question(uuid)->fPage;
    auto* choices = FormStackOf(page, "kConflictActionFrameType")->infoSet()->findChild<QvPopUpButton*>();
    ASSERT_NE(choices, nullptr);
    // The popup index is action + 1; for example, action 1 selects index 2. activated is emitted
    // by hand so that listeners for a chosen entry see it as well.
    choices->setCurrentIndex(action + 1);
    emit choices->activated(action + 1);
    QTest::mouseClick(static_cast<QPushButton*>(page->actionButtonTwo()), Qt::LeftButton);
}

} // namespace mavrel::test
