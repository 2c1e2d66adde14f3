// A double of the bridge's requests that records them and answers from a script.

#include "support/ScriptedInterface.h"

namespace mavrel::test {

// Replaces any answer scripted earlier for the same name. An answer is never used up: every later
// request of that name gets the same one until it is scripted again.
void ScriptedInterface::script(const std::string& request, ScriptedAnswer answer)
{
    std::lock_guard lock(fMutex);
    fAnswers[request] = std::move(answer);
}

// Returns a copy taken under the lock, so a test can read it while other threads keep recording.
std::vector<ScriptedRequest> ScriptedInterface::requests() const
{
    std::lock_guard lock(fMutex);
    return fRequests;
}

// Matches by name only; arguments are not compared, so two getTaskAt calls with different indexes
// count as 2.
size_t ScriptedInterface::countOf(const std::string& request) const
{
    size_t count = 0;
    std::lock_guard lock(fMutex);
    for (const ScriptedRequest& recorded : fRequests)
        count += recorded.name == request ? 1 : 0;
    return count;
}

// The lookup must happen before the request is moved into fRequests, because the moved-from name
// is no longer usable after that. Recording and lookup share one lock, so the recorded order
// matches the order in which answers were handed out. A name that was never scripted gets an empty
// dictionary, count 0 and code 0.
ScriptedAnswer ScriptedInterface::take(ScriptedRequest request)
{
    std::lock_guard lock(fMutex);
    const auto found = fAnswers.find(request.name);
    fRequests.push_back(std::move(request));
    return found != fAnswers.end() ? found->second : ScriptedAnswer{};
}

// The code is written out first. The dictionary is given only when the code is 0. For example,
// scripting {dictionary, 0, 5} writes 5 into error and returns an empty QvPlistValue.
QvPlistValue ScriptedInterface::dictionaryAnswer(ScriptedRequest request, QvError* error)
{
    const ScriptedAnswer answer = take(std::move(request));
    QvErrorSet(error, answer.code);
    return answer.code == 0 ? answer.dictionary : QvPlistValue();
}

QvPlistValue ScriptedInterface::getNewJobTemplate(QvError* error)
{
    // Requests without arguments record "" as the argument and 0 as the index, so a test can tell
    // them only by name.
    return dictionaryAnswer(ScriptedRequest{"getNewJobTemplate", std::string(), 0, QvPlistValue()}, error);
}

QvError ScriptedInterface::createNewJob(const QvPlistValue& job)
{
    return take(ScriptedRequest{"createNewJob", std::string(), 0, job}).code;
}

uint32_t ScriptedInterface::getNumberOfJobs()
{
    const ScriptedAnswer answer = take(ScriptedRequest{"getNumberOfJobs", std::string(), 0, QvPlistValue()});
    // The 64-bit count is narrowed to uint32_t, so a scripted count of 2^32 + 3 arrives as 3.
    return static_cast<uint32_t>(answer.count);
}

QvPlistValue ScriptedInterface::getMinimalJobDataForJobAt(uint32_t index, QvError* error)
{
    // The index goes into the request's index field and the argument stays empty.
    return dictionaryAnswer(ScriptedRequest{"getMinimalJobDataForJobAt", std::string(), index, QvPlistValue()}, error);
}

QvPlistValue ScriptedInterface::getAllJobData(const std::string& uuid, QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"getAllJobData", uuid, 0, QvPlistValue()}, error);
}

uint32_t ScriptedInterface::taskCountForJob(const std::string& uuid, QvError* error)
{
    // Unlike dictionaryAnswer, the count is returned even when the scripted code is non-zero, so a
    // test can script both a failure and a count.
    const ScriptedAnswer answer = take(ScriptedRequest{"taskCountForJob", uuid, 0, QvPlistValue()});
    QvErrorSet(error, answer.code);
    return static_cast<uint32_t>(answer.count);
}

// Both the job's UUID and the task index are recorded, so a test can check which task of which job
// was asked for.
QvPlistValue ScriptedInterface::getTaskAt(uint32_t index, const std::string& uuid, QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"getTaskAt", uuid, index, QvPlistValue()}, error);
}

QvError ScriptedInterface::deleteJobWith(const std::string& uuid)
{
    return take(ScriptedRequest{"deleteJobWith", uuid, 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::cancelJobWithUUID(const std::string& uuid)
{
    return take(ScriptedRequest{"cancelJobWithUUID", uuid, 0, QvPlistValue()}).code;
}

bool ScriptedInterface::isJobActive(const std::string& uuid, QvError* error)
{
    const ScriptedAnswer answer = take(ScriptedRequest{"isJobActive", uuid, 0, QvPlistValue()});
    QvErrorSet(error, answer.code);
    // Boolean answers read the count, where non-zero means true. The code is written out as well
    // and does not change the returned value.
    return answer.count != 0;
}

uint32_t ScriptedInterface::getNumberOfActiveJobs()
{
    const ScriptedAnswer answer = take(ScriptedRequest{"getNumberOfActiveJobs", std::string(), 0, QvPlistValue()});
    return static_cast<uint32_t>(answer.count);
}

void ScriptedInterface::getSizeAndCountForSourcePathsIn(const QvPlistValue& sources)
{
    // Nothing is returned, but the call is still recorded with its dictionary so the test can
    // inspect it.
    take(ScriptedRequest{"getSizeAndCountForSourcePathsIn", std::string(), 0, sources});
}

QvError ScriptedInterface::writeTemplateData(const QvPlistValue& templateData)
{
    return take(ScriptedRequest{"writeTemplateData", std::string(), 0, templateData}).code;
}

bool ScriptedInterface::ignoringHiddenItems(QvError* error)
{
    const ScriptedAnswer answer = take(ScriptedRequest{"ignoringHiddenItems", std::string(), 0, QvPlistValue()});
    QvErrorSet(error, answer.code);
    return answer.count != 0;
}

uint32_t ScriptedInterface::getArchiveCount()
{
    const ScriptedAnswer answer = take(ScriptedRequest{"getArchiveCount", std::string(), 0, QvPlistValue()});
    return static_cast<uint32_t>(answer.count);
}

QvPlistValue ScriptedInterface::getArchiveDataAt(uint32_t index, QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"getArchiveDataAt", std::string(), index, QvPlistValue()}, error);
}

QvError ScriptedInterface::createReportForArchivedJobWith(const std::string& uuid, const std::string& folder)
{
    // The two strings are joined with a single space into one argument, so a test matches "uuid
    // folder". A UUID that contains a space cannot be split back apart.
    return take(ScriptedRequest{"createReportForArchivedJobWith", uuid + " " + folder, 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::deleteJobArchiveWith(const std::string& uuid)
{
    return take(ScriptedRequest{"deleteJobArchiveWith", uuid, 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::deleteAllJobArchives()
{
    return take(ScriptedRequest{"deleteAllJobArchives", std::string(), 0, QvPlistValue()}).code;
}

void ScriptedInterface::runArchiveCleanUp()
{
    take(ScriptedRequest{"runArchiveCleanUp", std::string(), 0, QvPlistValue()});
}

QvPlistValue ScriptedInterface::getPresetTemplate(QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"getPresetTemplate", std::string(), 0, QvPlistValue()}, error);
}

QvError ScriptedInterface::createNewPreset(const QvPlistValue& preset)
{
    return take(ScriptedRequest{"createNewPreset", std::string(), 0, preset}).code;
}

QvPlistValue ScriptedInterface::presetPacketWithUUID(const std::string& uuid, QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"presetPacketWithUUID", uuid, 0, QvPlistValue()}, error);
}

QvError ScriptedInterface::savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset)
{
    return take(ScriptedRequest{"savePresetDataWithUUID", uuid, 0, preset}).code;
}

QvPlistValue ScriptedInterface::createActivePresetPacket(QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"createActivePresetPacket", std::string(), 0, QvPlistValue()}, error);
}

QvError ScriptedInterface::deletePresetWith(const std::string& uuid)
{
    return take(ScriptedRequest{"deletePresetWith", uuid, 0, QvPlistValue()}).code;
}

uint32_t ScriptedInterface::presetCount()
{
    const ScriptedAnswer answer = take(ScriptedRequest{"presetCount", std::string(), 0, QvPlistValue()});
    return static_cast<uint32_t>(answer.count);
}

QvPlistValue ScriptedInterface::minimalPresetPacketAtIndex(uint32_t index, QvError* error)
{
    return dictionaryAnswer(ScriptedRequest{"minimalPresetPacketAtIndex", std::string(), index, QvPlistValue()}, error);
}

bool ScriptedInterface::togglePresetActivationWithUUID(const std::string& uuid, QvError* error)
{
    const ScriptedAnswer answer = take(ScriptedRequest{"togglePresetActivationWithUUID", uuid, 0, QvPlistValue()});
    QvErrorSet(error, answer.code);
    return answer.count != 0;
}

QvError ScriptedInterface::duplicatePresetWithUUID(const std::string& uuid)
{
    return take(ScriptedRequest{"duplicatePresetWithUUID", uuid, 0, QvPlistValue()}).code;
}

QvPlistValue ScriptedInterface::readSettings()
{
    // There is no error parameter here, so a non-zero scripted code shows up only as an empty
    // dictionary.
    return dictionaryAnswer(ScriptedRequest{"readSettings", std::string(), 0, QvPlistValue()}, nullptr);
}

QvError ScriptedInterface::updateSettings(const QvPlistValue& settings)
{
    return take(ScriptedRequest{"updateSettings", std::string(), 0, settings}).code;
}

bool ScriptedInterface::allowAlertSounds(QvError* error)
{
    const ScriptedAnswer answer = take(ScriptedRequest{"allowAlertSounds", std::string(), 0, QvPlistValue()});
    QvErrorSet(error, answer.code);
    return answer.count != 0;
}

bool ScriptedInterface::splashShowStatus(QvError* error)
{
    const ScriptedAnswer answer = take(ScriptedRequest{"splashShowStatus", std::string(), 0, QvPlistValue()});
    QvErrorSet(error, answer.code);
    return answer.count != 0;
}

QvError ScriptedInterface::setAlwaysShowSplashWindowTo(bool show)
{
    // The Boolean is recorded in the index field, as 1 or 0.
    return take(ScriptedRequest{"setAlwaysShowSplashWindowTo", std::string(), show, QvPlistValue()}).code;
}

QvError ScriptedInterface::addVolumeAt(const std::string& path)
{
    return take(ScriptedRequest{"addVolumeAt", path, 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::initiateVolumeDataStreamFor(const std::string& path)
{
    return take(ScriptedRequest{"initiateVolumeDataStreamFor", path, 0, QvPlistValue()}).code;
}

void ScriptedInterface::log(const std::string& text)
{
    // Log text is recorded like any other request, with the text as the argument and an empty
    // scripted answer.
    take(ScriptedRequest{"log", text, 0, QvPlistValue()});
}

QvError ScriptedInterface::startLoggerMonitor()
{
    return take(ScriptedRequest{"startLoggerMonitor", std::string(), 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::stopLoggerMonitor()
{
    return take(ScriptedRequest{"stopLoggerMonitor", std::string(), 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::clearLogFile()
{
    return take(ScriptedRequest{"clearLogFile", std::string(), 0, QvPlistValue()}).code;
}

QvError ScriptedInterface::initCheckForUpdates()
{
    return take(ScriptedRequest{"initCheckForUpdates", std::string(), 0, QvPlistValue()}).code;
}

NumVersion ScriptedInterface::versionAsNumVersionVariant()
{
    // The version is built from the scripted count narrowed to 32 bits. An unscripted request
    // gives NumVersion(0).
    return NumVersion(static_cast<uint32_t>(
        take(ScriptedRequest{"versionAsNumVersionVariant", std::string(), 0, QvPlistValue()}).count));
}

} // namespace mavrel::test
