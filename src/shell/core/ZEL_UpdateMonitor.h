#pragma once
// The in-house update monitor: fetches the update list from the first address that answers,
// chooses an update (a later build of the running major version) and an upgrade (a release of a
// higher major version), downloads their files on request and reports every step to one client.
// Main thread only; transfers progress while the Qt event loop runs.
//
// Its work is kept in one file per concern: ZEL_UpdateMonitor.cpp (making, configuration, clients)
// and ZEL_UpdateMonitor<concern>.cpp for Scheduling, Operations (the state machine and its
// reports), Transfers (HTTP), Downloads, Selection (choosing the entries) and Texts (the entries'
// localised texts).

#include "foundation/NumVersion.h"
#include "platform/QvPlistValue.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QObject;
class QTimer;
class QUrl;

enum UpdateOperation : int32_t
{
    kUpdateOperationNone = 0,
    kUpdateOperationCheckForUpdates = 1,
    kUpdateOperationReleaseNotesDownload = 2,
    kUpdateOperationImageFileDownload = 3,
};

enum UpdateOperationState : int32_t
{
    kUpdateStateIdle = 0,
    kUpdateStateConnecting = 1,
    kUpdateStateReceiving = 2,
    kUpdateStateRetrying = 3,
    kUpdateStateDone = 4,
};

enum UpdateOperationError : int32_t
{
    kUpdateErrorNone = 0,
    kUpdateErrorFailed = 1,
    kUpdateErrorBadRoot = 2,
    kUpdateErrorCancelled = 3,
    kUpdateErrorNotConnected = 4,
    kUpdateErrorServerNotFound = 5,
    kUpdateErrorBadData = 6,
    kUpdateErrorAllAddressesTried = 7,
    kUpdateErrorBrokeOff = 8,
};

// Entry types of the chosen entries.
constexpr int kUpdateTypeUpdate = 1;
constexpr int kUpdateTypeUpgrade = 2;

// The update list is outside data: a longer body ends the check as bad data.
constexpr qint64 kUpdateListMaximumBytes = qint64(16) << 20;

// The update library's fixed texts ("Update Later", "Files to download:", ...) are looked up under
// the text itself with each blank written as "_", since the table's keys hold no blanks: "Update
// Later" is the key "Update_Later". Without a translation the text shows as written.
std::string ZEL_UpdateLibraryKey(const char* text);
std::string ZEL_LocalizedUpdateString(const char* text);
// The same as a QString, for the update windows.
QString ZEL_LocalizedUpdateText(const char* text);

class ZEL_UpdateMonitorClient
{
public:
    virtual ~ZEL_UpdateMonitorClient() = default;
    virtual void downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error,
                                               uint32_t percentDone) = 0;
};

class ZEL_UpdateMonitor
{
public:
    ZEL_UpdateMonitor();
    virtual ~ZEL_UpdateMonitor();
    ZEL_UpdateMonitor(const ZEL_UpdateMonitor&) = delete;
    ZEL_UpdateMonitor& operator=(const ZEL_UpdateMonitor&) = delete;

    // ---- Configuration ----
    void setBundleIdentifier(const std::string& identifier);
    void setCurrentVersionFileURLArray(std::vector<std::string> addresses);
    const std::vector<std::string>& currentVersionFileURLArray() const { return fCurrentVersionFileURLArray; }
    void setUpdateCheckInterval(double seconds);
    double updateCheckInterval() const { return fUpdateCheckTimeInterval; }
    // Seconds since 1970; the reference date (2001-01-01 00:00:00 UTC) means none.
    void setUpdateLaterTimeStamp(double date);
    void setLastUpdateCheckTimeStamp(std::optional<double> date);
    std::optional<double> updateLaterTimeStamp() const { return fUpdateLaterTimeStampPtr; }
    double lastUpdateCheckTimeStamp() const { return fLastUpdateCheckTimeStampPtr; }
    void setAlwaysFindUpdate() { fAlwaysFindUpdateAvailable = true; }
    void setSuppressBetaTimeout(bool suppress) { fSuppressBetaTimeout = suppress; }
    void setDownloadDirectoryPathname(const std::string& folder) { fDownloadDirectoryPathnamePtr = folder; }
    const std::string& downloadDirectoryPathname() const { return fDownloadDirectoryPathnamePtr; }

    void setDownloadCompletionTarget(ZEL_UpdateMonitorClient* client);
    void removeDownloadCompletionTarget(ZEL_UpdateMonitorClient* client);
    ZEL_UpdateMonitorClient* downloadCompletionTarget() const;

    // Seams: the clock (seconds since 1970), the transfer time-out, the running version and the
    // user's preferred languages. Defaults: the system clock, 15 s, the program's version,
    // QLocale::uiLanguages().
    void setClock(std::function<double()> clock) { fClock = std::move(clock); }
    void setTransferTimeout(int milliseconds) { fTransferTimeoutMs = milliseconds; }
    void setRunningVersion(NumVersion version) { fRunningVersion = version; }
    void setPreferredLanguages(QStringList languages) { fPreferredLanguages = std::move(languages); }
    double now() const;

    // ---- Scheduling ----
    void startMonitor();
    void stopMonitor();
    bool monitorRunning() const;
    void retryConnectionAfterDelay();
    // When the scheduled check is due (seconds since 1970); none while no timer runs.
    std::optional<double> nextCheckTime() const { return fNextCheckTime; }

    // ---- Operations ----
    virtual void checkForUpdates();
    void startReleaseNotesDownloadWithType(int type);
    void startImageFileDownloadWithType(int type);
    void cancelOperation();

    int32_t operation() const { return fOperation; }
    int32_t state() const { return fState; }
    int32_t error() const { return fError; }

    // ---- Results ----
    bool updateAvailable() const { return fUpdateAvailable; }
    bool upgradeAvailable() const { return fUpgradeAvailable; }
    void releaseAllDictionaries();
    const QvPlistValue& updateDictionary() const { return fUpdateDictionaryPtr; }
    const QvPlistValue& upgradeDictionary() const { return fUpgradeDictionaryPtr; }

    std::optional<std::string> stringWithKey(const std::string& key, int type) const;
    std::optional<std::string> titleStringWithType(int type) const;
    std::optional<std::string> descriptionStringWithType(int type) const;
    std::optional<std::string> featuresStringWithType(int type) const;
    std::optional<std::string> upgradeDescriptionStringWithType(int type) const;
    std::optional<std::string> upgradeFeaturesStringWithType(int type) const;
    std::optional<std::string> releaseNotesDescriptionStringWithType(int type) const;
    std::optional<std::string> imageFileDescriptionStringWithType(int type) const;
    // The address text, or none (also for an array under the key).
    std::optional<std::string> releaseNotesURL_WithType(int type) const;
    std::optional<std::string> imageFileURL_WithType(int type) const;
    std::optional<std::string> releaseNotesFilenameWithType(int type) const;
    std::optional<std::string> imageFilenameWithType(int type) const;
    const std::string& downloadFilename() const { return fDownloadFilenamePtr; }
    const std::string& downloadedFilePathname() const { return fDownloadedFilePath; }

    // ---- Steps a subclass may extend ----
    virtual bool handleCurrentVersionsDictionary(const QvPlistValue& root);
    virtual bool validateNewVersionDictionary(const QvPlistValue& entry) const;
    QvPlistValue localizedDictionaryWithDictionary(const QvPlistValue& entry) const;

    // The file name a download of the address is saved under: the last path component of the
    // percent-decoded address; none when that is empty, "." or "..", or holds a control character.
    static std::optional<std::string> DownloadFilenameForAddress(const std::string& address);

protected:
    void initializeOperation(int32_t operation) { fOperation = operation; }
    void setOperationState(int32_t state, int32_t error);
    virtual bool startURL_ConnectionWithString(const std::string& address);
    virtual bool startURL_DownloadWithString(const std::string& address);
    void startRetryForOperation(int32_t operation);
    // The object that timers, transfers and queued calls are attached to.
    QObject* context() const { return fContext.get(); }

private:
    struct Transfer;

    void checkForUpdatesTimerProc();
    void startDownload(int32_t operation, std::optional<std::string> address);
    bool readFileList(const std::string& address);
    void fetchFinished();
    // Transfers need the event loop of the application object, and go over HTTP or HTTPS only.
    static bool CanTransfer(const QUrl& url);
    // Sends the request of a transfer, which the monitor owns from then on.
    void startTransfer(const QUrl& url, std::unique_ptr<Transfer> transfer);
    void transferResponse(Transfer* transfer);
    void transferData(Transfer* transfer);
    void transferFinished(Transfer* transfer);
    int32_t errorForFailedTransfer(const Transfer& transfer) const;
    // Drops the running transfer; `keepFile` commits a finished download.
    void tearDownTransfer(bool keepFile);
    QNetworkAccessManager* network();
    std::optional<std::string> urlWithKey(const char* key, int type) const;
    const QvPlistValue& dictionaryWithType(int type) const;

    std::unique_ptr<QObject> fContext;
    std::unique_ptr<QTimer> fCheckForUpdatesTimerPtr;
    QNetworkAccessManager* fNetwork = nullptr; // owned by fContext
    std::unique_ptr<Transfer> fTransfer;

    std::string fBundleIdentifierPtr;
    std::vector<std::string> fCurrentVersionFileURLArray;
    bool fAlwaysFindUpdateAvailable = false;
    bool fUpdateAvailable = false;
    bool fUpgradeAvailable = false;
    bool fSuppressBetaTimeout = false;
    QvPlistValue fUpdateDictionaryPtr;
    QvPlistValue fUpgradeDictionaryPtr;
    std::string fDownloadDirectoryPathnamePtr;
    std::string fDownloadFilenamePtr;
    std::string fDownloadedFilePath;
    int32_t fOperation = kUpdateOperationNone;
    int32_t fState = kUpdateStateIdle;
    int32_t fError = kUpdateErrorNone;
    uint64_t fTotalBytesReceived = 0;
    uint64_t fTotalBytesExpected = 0;
    uint32_t fRetryCount = 0;
    uint32_t fURLArrayIndex = 0;
    QByteArray fConnectionDataPtr;
    bool fRetryConnectionAfterDelay = false;
    double fLastCallToClientTimeStampPtr = 0;
    std::optional<double> fUpdateLaterTimeStampPtr;
    double fLastUpdateCheckTimeStampPtr;
    double fUpdateCheckTimeInterval = 604800;
    std::vector<ZEL_UpdateMonitorClient*> fCompletionObjectArrayPtr;

    std::function<double()> fClock;
    int fTransferTimeoutMs = 15000;
    std::optional<NumVersion> fRunningVersion;
    std::optional<QStringList> fPreferredLanguages;
    std::optional<double> fNextCheckTime;
    bool fInTimerProc = false;
};

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kUpdateReferenceDate = 978307200.0;
