#pragma once
// What the pages ask of the back end: one operation per request, named after it. `Interface`
// implements it over the controller; page tests install a scripted double in its place.
//
// Dictionaries are the interface form of packets (frame name to an array of payload dictionaries
// with "Key", "DataType", "Data" and where present "Description" and "List"). A request with an out
// error always writes the resulting code into it; a dictionary result is none on any error.

#include "foundation/NumVersion.h"
#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <cstdint>
#include <string>

class InterfaceRequests
{
public:
    virtual ~InterfaceRequests() = default;

    // ---- Jobs ----
    virtual QvPlistValue getNewJobTemplate(QvError* error) = 0;
    [[nodiscard]] virtual QvError createNewJob(const QvPlistValue& job) = 0;
    virtual uint32_t getNumberOfJobs() = 0;
    virtual QvPlistValue getMinimalJobDataForJobAt(uint32_t index, QvError* error) = 0;
    virtual QvPlistValue getAllJobData(const std::string& uuid, QvError* error) = 0;
    virtual uint32_t taskCountForJob(const std::string& uuid, QvError* error) = 0;
    virtual QvPlistValue getTaskAt(uint32_t index, const std::string& uuid, QvError* error) = 0;
    [[nodiscard]] virtual QvError deleteJobWith(const std::string& uuid) = 0;
    [[nodiscard]] virtual QvError cancelJobWithUUID(const std::string& uuid) = 0;
    virtual bool isJobActive(const std::string& uuid, QvError* error) = 0;
    virtual uint32_t getNumberOfActiveJobs() = 0;
    // The answer goes to the delegate's updateSourceStackDetailsWith; any failure ends it silently.
    virtual void getSizeAndCountForSourcePathsIn(const QvPlistValue& sources) = 0;
    [[nodiscard]] virtual QvError writeTemplateData(const QvPlistValue& templateData) = 0;
    virtual bool ignoringHiddenItems(QvError* error) = 0;

    // ---- Archives ----
    virtual uint32_t getArchiveCount() = 0;
    virtual QvPlistValue getArchiveDataAt(uint32_t index, QvError* error) = 0;
    [[nodiscard]] virtual QvError createReportForArchivedJobWith(const std::string& uuid,
                                                                 const std::string& folder) = 0;
    [[nodiscard]] virtual QvError deleteJobArchiveWith(const std::string& uuid) = 0;
    [[nodiscard]] virtual QvError deleteAllJobArchives() = 0;
    virtual void runArchiveCleanUp() = 0;

    // ---- Presets ----
    virtual QvPlistValue getPresetTemplate(QvError* error) = 0;
    [[nodiscard]] virtual QvError createNewPreset(const QvPlistValue& preset) = 0;
    virtual QvPlistValue presetPacketWithUUID(const std::string& uuid, QvError* error) = 0;
    [[nodiscard]] virtual QvError savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset) = 0;
    virtual QvPlistValue createActivePresetPacket(QvError* error) = 0;
    [[nodiscard]] virtual QvError deletePresetWith(const std::string& uuid) = 0;
    virtual uint32_t presetCount() = 0;
    virtual QvPlistValue minimalPresetPacketAtIndex(uint32_t index, QvError* error) = 0;
    // Always true: the toggle's outcome is only in `error`.
    virtual bool togglePresetActivationWithUUID(const std::string& uuid, QvError* error) = 0;
    [[nodiscard]] virtual QvError duplicatePresetWithUUID(const std::string& uuid) = 0;

    // ---- Settings and preferences ----
    virtual QvPlistValue readSettings() = 0;
    [[nodiscard]] virtual QvError updateSettings(const QvPlistValue& settings) = 0;
    virtual bool allowAlertSounds(QvError* error) = 0;
    virtual bool splashShowStatus(QvError* error) = 0;
    [[nodiscard]] virtual QvError setAlwaysShowSplashWindowTo(bool show) = 0;

    // ---- Volumes ----
    [[nodiscard]] virtual QvError addVolumeAt(const std::string& path) = 0;
    [[nodiscard]] virtual QvError initiateVolumeDataStreamFor(const std::string& path) = 0;

    // ---- Log ----
    virtual void log(const std::string& text) = 0;
    [[nodiscard]] virtual QvError startLoggerMonitor() = 0;
    [[nodiscard]] virtual QvError stopLoggerMonitor() = 0;
    [[nodiscard]] virtual QvError clearLogFile() = 0;

    // ---- Updates ----
    [[nodiscard]] virtual QvError initCheckForUpdates() = 0;
    virtual NumVersion versionAsNumVersionVariant() = 0;
};
