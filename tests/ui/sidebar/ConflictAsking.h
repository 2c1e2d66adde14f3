#pragma once
// A thread in a job thread's role asking a naming-conflict question through the bridge, and what
// the tests read of the question beside the row.

#include "foundation/QvError.h"
#include "support/TestSupport.h"

#include <atomic>
#include <string>
#include <thread>

class QWidget;

class Interface;
class QvViewController;
struct OpenConflictQuestion;

namespace mavrel::test {

class SidebarProgram;
class StoredPacketBridge;

// A question's test: no conflict page is left active from another test.
class ConflictQuestionTest : public DataHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// What the task reads from the answer: the proposed path and the action.
struct ReadAnswer
{
    uint32_t frames = 0;
    std::string path;
    int32_t action = -1;
};

// A thread in the job thread's role: asks the bridge as a task does (the task's own question, a
// packet handed over) and keeps what it got.
class AskingThread
{
public:
    AskingThread(Interface* bridge, const std::string& uuid, const std::string& current, const std::string& proposed,
                 bool withQuestion = true);
    // A thread still waiting (a failed test) is let go first; the thread needs the main thread
    // on its way out, so it is waited for while events run.
    ~AskingThread();
    AskingThread(const AskingThread&) = delete;
    AskingThread& operator=(const AskingThread&) = delete;

    bool done() const { return fDone.load(); }
    bool waitForAnswer();
    QvError code() const { return fCode; }
    const ReadAnswer& answer() const { return fRead; }
    bool answerWasNone() const { return fAnswerWasNone; }

private:
    std::thread fThread;
    std::atomic<bool> fDone{false};
    QvError fCode = -1;
    ReadAnswer fRead;
    bool fAnswerWasNone = false;
};

OpenConflictQuestion* Question(const std::string& uuid);
// The job's question pop-over is open with this content.
bool Showing(const std::string& uuid, QvViewController* content);
bool WarningsShown(const std::string& uuid);
bool PageShown(const std::string& uuid);
// The pop-over lies inside the row on screen (the waiting button in the room its row keeps for it).
bool InsideItsRow(const QWidget* popover, const QWidget* row);
// The list shows thirty copying jobs, "row-0" to "row-29", read from `stored` (copies of a job run
// to its end first), so that it scrolls; scrolled to its top. False when that job did not end.
bool ShowThirtyCopyingRows(SidebarProgram& program, StoredPacketBridge& stored);
// Chooses the action on the shown page and presses "kContinue".
void Answer(const std::string& uuid, int32_t action);

} // namespace mavrel::test
