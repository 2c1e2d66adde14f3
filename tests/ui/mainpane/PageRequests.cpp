// The bridge's requests for the task page tests, answered by the test where it gives an answer.

#include "PageRequests.h"

namespace mavrel::test {

// With no scripted packet the real bridge answers and sets the error itself. With one, the error
// (if asked for) is cleared, and each call returns fJob->deepCopy().
QvPlistValue PageRequests::getAllJobData(const std::string& uuid, QvError* error)
{
    if (!fJob)
        return fReal.getAllJobData(uuid, error);
    if (error != nullptr)
        *error = kQvNoError;
    return fJob->deepCopy();
}

uint32_t PageRequests::taskCountForJob(const std::string& uuid, QvError* error)
{
    if (!fTaskCount)
        return fReal.taskCountForJob(uuid, error);
    if (error != nullptr)
        *error = kQvNoError;
    return *fTaskCount;
}

QvPlistValue PageRequests::getTaskAt(uint32_t index, const std::string& uuid, QvError* error)
{
    // Counted before the check, so fetches the real bridge answers count too.
    ++fTaskFetches;
    if (!fTask)
        return fReal.getTaskAt(index, uuid, error);
    if (error != nullptr)
        *error = kQvNoError;
    return fTask->deepCopy();
}

QvError PageRequests::deleteJobWith(const std::string& uuid)
{
    if (fEvents != nullptr)
        fEvents->push_back("deleteJob");
    // The event is noted before either the scripted code or the real deletion, so a test's event
    // list shows when the page asked.
    return fDeleteCode ? *fDeleteCode : fReal.deleteJobWith(uuid);
}

} // namespace mavrel::test
