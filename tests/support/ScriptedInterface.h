#pragma once
// A double of the bridge's requests for page tests: every request is recorded by name with its
// text argument, and answers what the test scripted for that name (a dictionary, a count and a
// code), else none, 0 and 0. Qt-free; safe from any thread.

#include "shell/core/InterfaceRequests.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {

struct ScriptedAnswer
{
    QvPlistValue dictionary;
    uint64_t count = 0; // counts and Booleans (non-zero is true)
    QvError code = 0;
};

struct ScriptedRequest
{
    std::string name;        // the request's name ("getTaskAt", "createNewJob", ...)
    std::string argument;    // the UUID, path or text argument, "" for none
    uint64_t index = 0;      // the index argument, or the Boolean
    QvPlistValue dictionary; // the dictionary argument
};

class ScriptedInterface : public InterfaceRequests
{
public:
    void script(const std::string& request, ScriptedAnswer answer);
    std::vector<ScriptedRequest> requests() const;
    size_t countOf(const std::string& request) const;

    QvPlistValue getNewJobTemplate(QvError* error) override;
    QvError createNewJob(const QvPlistValue& job) override;
    uint32_t getNumberOfJobs() override;
    QvPlistValue getMinimalJobDataForJobAt(uint32_t index, QvError* error) override;
    QvPlistValue getAllJobData(const std::string& uuid, QvError* error) override;
    uint32_t taskCountForJob(const std::string& uuid, QvError* error) override;
    QvPlistValue getTaskAt(uint32_t index, const std::string& uuid, QvError* error) override;
    QvError deleteJobWith(const std::string& uuid) override;
    QvError cancelJobWithUUID(const std::string& uuid) override;
    bool isJobActive(const std::string& uuid, QvError* error) override;
    uint32_t getNumberOfActiveJobs() override;
    void getSizeAndCountForSourcePathsIn(const QvPlistValue& sources) override;
    QvError writeTemplateData(const QvPlistValue& templateData) override;
    bool ignoringHiddenItems(QvError* error) override;
    uint32_t getArchiveCount() override;
    QvPlistValue getArchiveDataAt(uint32_t index, QvError* error) override;
    QvError createReportForArchivedJobWith(const std::string& uuid, const std::string& folder) override;
    QvError deleteJobArchiveWith(const std::string& uuid) override;
    QvError deleteAllJobArchives() override;
    void runArchiveCleanUp() override;
    QvPlistValue getPresetTemplate(QvError* error) override;
    QvError createNewPreset(const QvPlistValue& preset) override;
    QvPlistValue presetPacketWithUUID(const std::string& uuid, QvError* error) override;
    QvError savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset) override;
    QvPlistValue createActivePresetPacket(QvError* error) override;
    QvError deletePresetWith(const std::string& uuid) override;
    uint32_t presetCount() override;
    QvPlistValue minimalPresetPacketAtIndex(uint32_t index, QvError* error) override;
    bool togglePresetActivationWithUUID(const std::string& uuid, QvError* error) override;
    QvError duplicatePresetWithUUID(const std::string& uuid) override;
    QvPlistValue readSettings() override;
    QvError updateSettings(const QvPlistValue& settings) override;
    bool allowAlertSounds(QvError* error) override;
    bool splashShowStatus(QvError* error) override;
    QvError setAlwaysShowSplashWindowTo(bool show) override;
    QvError addVolumeAt(const std::string& path) override;
    QvError initiateVolumeDataStreamFor(const std::string& path) override;
    void log(const std::string& text) override;
    QvError startLoggerMonitor() override;
    QvError stopLoggerMonitor() override;
    QvError clearLogFile() override;
    QvError initCheckForUpdates() override;
    NumVersion versionAsNumVersionVariant() override;

private:
    // Records the request and gives its scripted answer.
    ScriptedAnswer take(ScriptedRequest request);
    // The same, writing the code into `error` and giving the dictionary.
    QvPlistValue dictionaryAnswer(ScriptedRequest request, QvError* error);

    mutable std::mutex fMutex;
    std::map<std::string, ScriptedAnswer> fAnswers;
    std::vector<ScriptedRequest> fRequests;
};

} // namespace mavrel::test
