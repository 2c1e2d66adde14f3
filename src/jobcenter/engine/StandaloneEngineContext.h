#pragma once
// A complete engine context that is no job: for running the engine on plain folders (tests, the
// benchmark harness). It logs through QvLog and asks naming conflicts through the shell's entry
// point like a job, and keeps its own counters, names and flags.

#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/JobEngineContext.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class StandaloneEngineContext : public JobEngineContext
{
public:
    // The monitor and the layer are not owned; null layer means POSIX.
    StandaloneEngineContext(std::string jobID, QvSettingsRec settings, QvTemplateRec templateRecord,
                            VolumeMonitor* monitor, QvFileIO* io = nullptr);

    std::string jobID() const override { return fJobID; }
    std::string jobUUID() const override { return fUUID; }
    void log(const std::string& text) override;
    bool jobCancelled() const override { return fCancelled.load(); }
    void cancelJob() override { fCancelled.store(true); }
    const QvSettingsRec* settingsRec() const override { return &fSettings; }
    const QvTemplateRec* templateRec() const override { return &fTemplate; }
    void addBytesRead(unsigned long long bytes) override { fBytesRead += bytes; }
    void addBytesWritten(unsigned long long bytes) override { fBytesWritten += bytes; }
    void addBytesVerified(unsigned long long bytes) override { fBytesVerified += bytes; }
    QvProgressor* progressor() override { return fProgressor.load(); }
    VolumeMonitor* volumeMonitor() override { return fMonitor; }
    QvPacketRec* warnDuplicateDestinationFiles(QvPacketRec* conflicts, QvError* error) override;
    QvError recordResolvedNamingConflict(const std::string& path) override;
    bool wasNamingConflictAlreadyResolved(const std::string& path, QvError* error) override;
    bool renameAll() const override { return fRenameAll.load(); }
    void setRenameAll(bool renameAll) override { fRenameAll.store(renameAll); }
    QvFileIO& fileIO() override { return *fIO; }
    double currentTime() override;
    bool copiesNamedOnceVerified() const override { return fNamedOnceVerified.load(); }
    // The run will verify the copies by reading them back (copiesNamedOnceVerified).
    void setCopiesNamedOnceVerified(bool named) { fNamedOnceVerified.store(named); }

    // The phase's progress object (not owned), or null.
    void setProgressor(QvProgressor* progressor) { fProgressor.store(progressor); }
    unsigned long long bytesRead() const { return fBytesRead.load(); }
    unsigned long long bytesWritten() const { return fBytesWritten.load(); }
    unsigned long long bytesVerified() const { return fBytesVerified.load(); }
    std::vector<std::string> resolvedNames() const;

private:
    std::string fJobID;
    std::string fUUID;
    QvSettingsRec fSettings;
    QvTemplateRec fTemplate;
    VolumeMonitor* fMonitor;
    QvFileIO* fIO;
    std::atomic<QvProgressor*> fProgressor{nullptr};
    std::atomic<bool> fCancelled{false};
    std::atomic<bool> fRenameAll{false};
    std::atomic<bool> fNamedOnceVerified{false};
    std::atomic<unsigned long long> fBytesRead{0};
    std::atomic<unsigned long long> fBytesWritten{0};
    std::atomic<unsigned long long> fBytesVerified{0};
    mutable std::mutex fNamesMutex;
    std::vector<std::string> fResolvedNames;
};
