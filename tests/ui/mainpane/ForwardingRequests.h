/*
 * Wraps another InterfaceRequests object: each override appends its own name to a list under a
 * mutex and then returns whatever the wrapped object answers, error out-parameters included.
 * writeTemplateData is the one exception: it also keeps a deep copy of the dictionary it was
 * handed, and while fWriteTemplateFailure is non-zero it returns that code without calling the
 * wrapped object. Tests install the wrapper, drive the page, and then read names, countOf or
 * templateWrites. Each of those takes the same mutex and returns a copy. The wrapped object is
 * held by reference, so it must outlive the wrapper.
 */
#pragma once
// The bridge's requests passed to the real bridge and recorded by name, for the pages' tests that
// run the whole back end but must count a request (template writes, for instance) or make one fail.
// Safe from any thread.

#include "shell/core/InterfaceRequests.h"

#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {

// Every override records the request before forwarding it. A request that fails or blocks in the
// wrapped object is therefore still counted.
class ForwardingRequests : public InterfaceRequests
{
public:
    // Only the reference is stored; nothing is read from the wrapped object until a request
    // arrives.
    explicit ForwardingRequests(InterfaceRequests& inner) : fInner(inner) {}

    // The requests made, by name, in order.
    std::vector<std::string> names() const
    {
        // The lock is held for the whole copy, so a note from another thread cannot grow the
        // vector while it is being read.
        std::lock_guard lock(fMutex);
        // Returned by value, so the caller iterates a snapshot after the lock is released.
        return fNames;
    }
    // A linear scan with an exact string match. A name never requested, or misspelled, gives 0.
    // After getNumberOfJobs, getAllJobData and getNumberOfJobs, countOf("getNumberOfJobs") is 2.
    size_t countOf(const std::string& name) const
    {
        std::lock_guard lock(fMutex);
        // Counting happens under the lock, so the total matches one consistent state of the list.
        size_t count = 0;
        for (const std::string& recorded : fNames)
            count += recorded == name ? 1 : 0;
        return count;
    }
    // The dictionaries handed to writeTemplateData, in order.
    std::vector<QvPlistValue> templateWrites() const
    {
        std::lock_guard lock(fMutex);
        // The entries are copies taken when the write arrived, so later edits to the caller's
        // dictionary do not change what is returned here.
        return fTemplateWrites;
    }
    // From now on writeTemplateData answers this code without writing (0: it writes again).
    QvError fWriteTemplateFailure = 0;

    // The overrides from here on share one pattern: note the name, then hand the arguments through
    // unchanged and return the wrapped object's answer as it is.
    QvPlistValue getNewJobTemplate(QvError* error) override
    {
        note("getNewJobTemplate");
        return fInner.getNewJobTemplate(error);
    }

    QvError createNewJob(const QvPlistValue& job) override
    {
        note("createNewJob");
        return fInner.createNewJob(job);
    }

    uint32_t getNumberOfJobs() override
    {
        note("getNumberOfJobs");
        return fInner.getNumberOfJobs();
    }

    QvPlistValue getMinimalJobDataForJobAt(uint32_t index, QvError* error) override
    {
        note("getMinimalJobDataForJobAt");
        return fInner.getMinimalJobDataForJobAt(index, error);
    }

    QvPlistValue getAllJobData(const std::string& uuid, QvError* error) override
    {
        note("getAllJobData");
        return fInner.getAllJobData(uuid, error);
    }

    uint32_t taskCountForJob(const std::string& uuid, QvError* error) override
    {
        note("taskCountForJob");
        return fInner.taskCountForJob(uuid, error);
    }

    QvPlistValue getTaskAt(uint32_t index, const std::string& uuid, QvError* error) override
    {
        note("getTaskAt");
        return fInner.getTaskAt(index, uuid, error);
    }

    QvError deleteJobWith(const std::string& uuid) override
    {
        note("deleteJobWith");
        return fInner.deleteJobWith(uuid);
    }

    QvError cancelJobWithUUID(const std::string& uuid) override
    {
        note("cancelJobWithUUID");
        return fInner.cancelJobWithUUID(uuid);
    }

    bool isJobActive(const std::string& uuid, QvError* error) override
    {
        note("isJobActive");
        return fInner.isJobActive(uuid, error);
    }

    uint32_t getNumberOfActiveJobs() override
    {
        note("getNumberOfActiveJobs");
        return fInner.getNumberOfActiveJobs();
    }

    void getSizeAndCountForSourcePathsIn(const QvPlistValue& sources) override
    {
        note("getSizeAndCountForSourcePathsIn");
        return fInner.getSizeAndCountForSourcePathsIn(sources);
    }

    // Recording comes before the failure check, so a refused write is still counted and its
    // dictionary kept. With fWriteTemplateFailure set to 5, countOf("writeTemplateData") goes up
    // by one, 5 is returned and the wrapped object's template is untouched.
    QvError writeTemplateData(const QvPlistValue& templateData) override
    {
        note("writeTemplateData", templateData);
        // Zero means no failure is forced; any other value short-circuits the call.
        if (fWriteTemplateFailure != 0)
            return fWriteTemplateFailure;
        return fInner.writeTemplateData(templateData);
    }

    bool ignoringHiddenItems(QvError* error) override
    {
        note("ignoringHiddenItems");
        return fInner.ignoringHiddenItems(error);
    }

    uint32_t getArchiveCount() override
    {
        note("getArchiveCount");
        return fInner.getArchiveCount();
    }

    QvPlistValue getArchiveDataAt(uint32_t index, QvError* error) override
    {
        note("getArchiveDataAt");
        return fInner.getArchiveDataAt(index, error);
    }

    QvError createReportForArchivedJobWith(const std::string& uuid, const std::string& folder) override
    {
        note("createReportForArchivedJobWith");
        return fInner.createReportForArchivedJobWith(uuid, folder);
    }

    QvError deleteJobArchiveWith(const std::string& uuid) override
    {
        note("deleteJobArchiveWith");
        return fInner.deleteJobArchiveWith(uuid);
    }

    QvError deleteAllJobArchives() override
    {
        note("deleteAllJobArchives");
        return fInner.deleteAllJobArchives();
    }

    void runArchiveCleanUp() override
    {
        note("runArchiveCleanUp");
        return fInner.runArchiveCleanUp();
    }

    QvPlistValue getPresetTemplate(QvError* error) override
    {
        note("getPresetTemplate");
        return fInner.getPresetTemplate(error);
    }

    QvError createNewPreset(const QvPlistValue& preset) override
    {
        note("createNewPreset");
        return fInner.createNewPreset(preset);
    }

    QvPlistValue presetPacketWithUUID(const std::string& uuid, QvError* error) override
    {
        note("presetPacketWithUUID");
        return fInner.presetPacketWithUUID(uuid, error);
    }

    QvError savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset) override
    {
        note("savePresetDataWithUUID");
        return fInner.savePresetDataWithUUID(uuid, preset);
    }

    QvPlistValue createActivePresetPacket(QvError* error) override
    {
        note("createActivePresetPacket");
        return fInner.createActivePresetPacket(error);
    }

    QvError deletePresetWith(const std::string& uuid) override
    {
        note("deletePresetWith");
        return fInner.deletePresetWith(uuid);
    }

    uint32_t presetCount() override
    {
        note("presetCount");
        return fInner.presetCount();
    }

    QvPlistValue minimalPresetPacketAtIndex(uint32_t index, QvError* error) override
    {
        note("minimalPresetPacketAtIndex");
        return fInner.minimalPresetPacketAtIndex(index, error);
    }

    bool togglePresetActivationWithUUID(const std::string& uuid, QvError* error) override
    {
        note("togglePresetActivationWithUUID");
        return fInner.togglePresetActivationWithUUID(uuid, error);
    }

    QvError duplicatePresetWithUUID(const std::string& uuid) override
    {
        note("duplicatePresetWithUUID");
        return fInner.duplicatePresetWithUUID(uuid);
    }

    QvPlistValue readSettings() override
    {
        note("readSettings");
        return fInner.readSettings();
    }

    QvError updateSettings(const QvPlistValue& settings) override
    {
        note("updateSettings");
        return fInner.updateSettings(settings);
    }

    bool allowAlertSounds(QvError* error) override
    {
        note("allowAlertSounds");
        return fInner.allowAlertSounds(error);
    }

    bool splashShowStatus(QvError* error) override
    {
        note("splashShowStatus");
        return fInner.splashShowStatus(error);
    }

    QvError setAlwaysShowSplashWindowTo(bool show) override
    {
        note("setAlwaysShowSplashWindowTo");
        return fInner.setAlwaysShowSplashWindowTo(show);
    }

    QvError addVolumeAt(const std::string& path) override
    {
        note("addVolumeAt");
        return fInner.addVolumeAt(path);
    }

    QvError initiateVolumeDataStreamFor(const std::string& path) override
    {
        note("initiateVolumeDataStreamFor");
        return fInner.initiateVolumeDataStreamFor(path);
    }

    void log(const std::string& text) override
    {
        note("log");
        return fInner.log(text);
    }

    QvError startLoggerMonitor() override
    {
        note("startLoggerMonitor");
        return fInner.startLoggerMonitor();
    }

    QvError stopLoggerMonitor() override
    {
        note("stopLoggerMonitor");
        return fInner.stopLoggerMonitor();
    }

    QvError clearLogFile() override
    {
        note("clearLogFile");
        return fInner.clearLogFile();
    }

    QvError initCheckForUpdates() override
    {
        note("initCheckForUpdates");
        return fInner.initCheckForUpdates();
    }

    NumVersion versionAsNumVersionVariant() override
    {
        note("versionAsNumVersionVariant");
        return fInner.versionAsNumVersionVariant();
    }

private:
    // Only writeTemplateData passes a dictionary; every other caller takes the default none value,
    // which records the name alone.
    void note(const char* name, const QvPlistValue& written = QvPlistValue())
    {
        std::lock_guard lock(fMutex);
        fNames.emplace_back(name);
        // A write whose value is none adds a name but no dictionary. templateWrites can then be
        // shorter than countOf("writeTemplateData").
        if (!written.isNone())
            fTemplateWrites.push_back(written.deepCopy());
    }

    // Not owned; every forwarded request goes to this object.
    InterfaceRequests& fInner;
    // Mutable so the const readers can lock it; it guards both vectors below.
    mutable std::mutex fMutex;
    // Grows by one entry per request, in arrival order, and is never cleared.
    std::vector<std::string> fNames;
    // One deep copy per non-none writeTemplateData argument, in call order.
    std::vector<QvPlistValue> fTemplateWrites;
};

} // namespace mavrel::test
