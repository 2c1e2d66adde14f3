// The naming-conflict questions open now, one per waiting job, with their pinned rows.

#include "ui/sidebar/OpenConflictQuestions.h"

#include "shell/core/ConflictAnswerWait.h"
#include "ui/sidebar/JobCell.h"

namespace {

std::map<QString, OpenConflictQuestion>& Table()
{
    // Allocated once and never freed, so the table stays usable even while other statics are
    // destroyed at exit.
    static auto* table = new std::map<QString, OpenConflictQuestion>;
    return *table;
}

// Counts every pin, including a second pin for a job already in the table; unpin never lowers it.
uint64_t gAsked = 0;

} // namespace

OpenConflictQuestion* OpenConflictQuestions::find(const QString& uuid)
{
    const auto entry = Table().find(uuid);
    return entry != Table().end() ? &entry->second : nullptr;
}

JobCell* OpenConflictQuestions::pinnedCell(const QString& uuid)
{
    const OpenConflictQuestion* question = find(uuid);
    return question != nullptr ? question->fJobCell.data() : nullptr;
}

void OpenConflictQuestions::pin(const QString& uuid, OpenConflictQuestion question)
{
    // A pin for a UUID already present replaces the earlier question without closing its objects.
    Table()[uuid] = std::move(question);
    ++gAsked;
}

uint64_t OpenConflictQuestions::askedCount()
{
    return gAsked;
}

void OpenConflictQuestions::unpin(const QString& uuid)
{
    Table().erase(uuid);
}

size_t OpenConflictQuestions::count()
{
    return Table().size();
}

std::vector<QString> OpenConflictQuestions::jobs()
{
    std::vector<QString> uuids;
    // std::map order: UUIDs come out sorted by QString comparison, not in the order they were
    // pinned.
    for (const auto& [uuid, question] : Table())
        uuids.push_back(uuid);
    return uuids;
}

bool OpenConflictQuestions::release(const QString& uuid, QvError code)
{
    OpenConflictQuestion* question = find(uuid);
    // A question pinned without a wait counts as not open here.
    if (question == nullptr || !question->fWait)
        return false;
    question->fWait->release(code);
    return true;
}
