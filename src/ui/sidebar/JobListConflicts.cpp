// The job list's side of a naming conflict: finding the job's row for the job's thread, and ending
// open questions without an answer.

#include "ui/sidebar/JobList.h"

#include "ui/sidebar/JobCell.h"

JobCell* JobList::pinnedCell(const QString& /*uuid*/) const
{
    return nullptr;
}

bool JobList::releaseWaitingConflict(const QString& /*uuid*/)
{
    return false;
}

QvPlistValue JobList::warnDuplicateFiles(const QString& /*jobUUID*/, const QvPlistValue& /*conflicts*/, QvError* error)
{
    QvErrorSet(error, kQvJobListNoJobCell);
    return {};
}

void JobList::releaseAllWaitingConflicts() {}
