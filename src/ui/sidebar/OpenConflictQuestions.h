#pragma once
// The naming-conflict questions open now, one per waiting job, by job UUID: the job's row (pinned:
// the job list shows this very row for the job while the question is open), the warnings view and
// the conflict page with their pop-over, and the wait the job's thread sleeps on. The table the
// job list reads is this one. Main thread only; the job's thread reaches it inside synchronous
// hops.

#include "foundation/QvError.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class JobCell;
class NamingConflictVC;
class QvConflictAnswerWait;
class QvPopover;
class WarningsVC;

struct OpenConflictQuestion
{
    QPointer<JobCell> fJobCell;
    QPointer<WarningsVC> fWarningsVC;
    QPointer<NamingConflictVC> fPage;
    QPointer<QvPopover> fPopover;
    std::shared_ptr<QvConflictAnswerWait> fWait;
};

class OpenConflictQuestions
{
public:
    // The question of the job, or null.
    static OpenConflictQuestion* find(const QString& uuid);
    // The job's pinned row, or null.
    static JobCell* pinnedCell(const QString& uuid);
    static void pin(const QString& uuid, OpenConflictQuestion question);
    // Forgets the job's question (the objects are the caller's to close).
    static void unpin(const QString& uuid);
    static size_t count();
    // How many questions were pinned since the program started (each question once).
    static uint64_t askedCount();
    static std::vector<QString> jobs();
    // Ends the job's wait without an answer; false when it has no open question.
    static bool release(const QString& uuid, QvError code);
};
