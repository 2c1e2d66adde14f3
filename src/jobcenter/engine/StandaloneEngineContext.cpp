// An engine context that is no job, for running the engine on plain folders.

#include "jobcenter/engine/StandaloneEngineContext.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "platform/FileIO.h"

#include <chrono>
#include <cstdlib>
#include <memory>

StandaloneEngineContext::StandaloneEngineContext(std::string jobID, QvSettingsRec settings,
                                                 QvTemplateRec templateRecord, VolumeMonitor* monitor, QvFileIO* io)
    : fJobID(std::move(jobID)), fSettings(std::move(settings)), fTemplate(std::move(templateRecord)), fMonitor(monitor),
      fIO(io != nullptr ? io : &QvFileIODefault())
{
    QvError error = kQvNoError;
    // The UUID text is malloc'ed and freed by the unique_ptr once it has been copied. When it
    // cannot be made, fUUID stays empty and the error is dropped.
    std::unique_ptr<char, decltype(&free)> uuid(QvStringCreateUUID(&error), &free);
    if (uuid != nullptr)
        fUUID = uuid.get();
}

void StandaloneEngineContext::log(const std::string& text)
{
    // Every line is prefixed with this context's job ID.
    QvLog("(Job ID: %s) %s", fJobID.c_str(), text.c_str());
}

QvPacketRec* StandaloneEngineContext::warnDuplicateDestinationFiles(QvPacketRec* conflicts, QvError* error)
{
    // Conflicts are reported under this context's UUID.
    return WarnDuplicatesForJobWithUUID(fUUID.c_str(), conflicts, error);
}

QvError StandaloneEngineContext::recordResolvedNamingConflict(const std::string& path)
{
    std::lock_guard<std::mutex> guard(fNamesMutex);
    // Duplicates are kept, and recording always returns kQvNoError.
    fResolvedNames.push_back(path);
    return kQvNoError;
}

bool StandaloneEngineContext::wasNamingConflictAlreadyResolved(const std::string& path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    std::lock_guard<std::mutex> guard(fNamesMutex);
    // A linear scan under the same mutex, so a check sees every name recorded before it.
    for (const std::string& name : fResolvedNames)
        if (name == path)
            return true;
    return false;
}

std::vector<std::string> StandaloneEngineContext::resolvedNames() const
{
    std::lock_guard<std::mutex> guard(fNamesMutex);
    // Returns a copy taken under the lock, so the caller can read it while workers keep recording.
    return fResolvedNames;
}

double StandaloneEngineContext::currentTime()
{
    // Sub-second stamps: a copy's start and end often fall within one second.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
