// Naming-conflict questions for the page tests, built by the task's own builder.

#include "ConflictQuestion.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "jobcenter/engine/JobTask.h"

namespace mavrel::test {

QvPlistValue MakeConflictQuestion(const std::string& current, const std::string& proposed)
{
    QvError error = kQvNoError;
    QvPacketRec* question = CreateConflictPacket(current, proposed, &error);
    if (question == nullptr)
        return {};
    QvPlistValue dictionary = QvPacketCreateNSDictionary(question, &error);
    QvPacketDestroyPacket(question);
    return error == kQvNoError ? dictionary : QvPlistValue();
}

} // namespace mavrel::test
