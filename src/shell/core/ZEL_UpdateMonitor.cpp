#include "shell/core/ZEL_UpdateMonitor.h"

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "platform/QvPlistCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kNewVersionDescriptionKey = "New Version Description";
constexpr const char* kUpdateDescriptionKey = "Update Description";
constexpr const char* kUpdateFeaturesKey = "Update Features";
constexpr const char* kUpgradeDescriptionKey = "Upgrade Description";
constexpr const char* kUpgradeFeaturesKey = "Upgrade Features";
constexpr const char* kReleaseNotesURLKey = "Release Notes URL";
constexpr const char* kReleaseNotesDescriptionKey = "Release Notes Description";
constexpr const char* kImageFileURLKey = "Image File URL";
constexpr const char* kImageFileDescriptionKey = "Image File Description";

constexpr double kRetryDelaySeconds = 3600;
constexpr double kUpdateLaterDelaySeconds = 259200;
constexpr double kReportSpacingSeconds = 0.25;
constexpr uint8_t kReleaseStage = 0x80;

bool isRetryable(int32_t error)
{
    return error == kUpdateErrorFailed || error == kUpdateErrorBadRoot || error == kUpdateErrorServerNotFound ||
           error == kUpdateErrorBadData;
}

bool isStringIfPresent(const QvPlistDictionary& entry, const char* key)
{
    const QvPlistValue* value = entry.find(key);
    return value == nullptr || value->isString();
}

bool isRequiredString(const QvPlistDictionary& entry, const char* key)
{
    const QvPlistValue* value = entry.find(key);
    return value != nullptr && value->isString();
}

bool isRequiredAddress(const QvPlistDictionary& entry, const char* key)
{
    const QvPlistValue* value = entry.find(key);
    return value != nullptr && (value->isString() || value->isArray());
}

bool isAsciiVersionText(const std::string& text)
{
    return text.size() <= 15 &&
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

struct ZEL_UpdateMonitor::Transfer
{
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> file; // downloads only
    bool bytesArrived = false;
    bool failedStatus = false;
    bool overLimit = false;
};

ZEL_UpdateMonitor::ZEL_UpdateMonitor()
    : fContext(std::make_unique<QObject>()), fDownloadDirectoryPathnamePtr(QDir::tempPath().toStdString()),
      fLastUpdateCheckTimeStampPtr(kUpdateReferenceDate)
{
}

ZEL_UpdateMonitor::~ZEL_UpdateMonitor()
{
    stopMonitor();
    tearDownTransfer(false);
}

double ZEL_UpdateMonitor::now() const
{
    if (fClock)
        return fClock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::string ZEL_UpdateLibraryKey(const char* text)
{
    std::string key = text != nullptr ? text : "";
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

std::string ZEL_LocalizedUpdateString(const char* text)
{
    const std::string key = ZEL_UpdateLibraryKey(text);
    const std::string localized = QvStringGetLocalizeNSString(key.c_str());
    return localized == key ? std::string(text != nullptr ? text : "") : localized;
}

QString ZEL_LocalizedUpdateText(const char* text)
{
    return QString::fromStdString(ZEL_LocalizedUpdateString(text));
}

// ---- Configuration ----

void ZEL_UpdateMonitor::setBundleIdentifier(const std::string& identifier)
{
    if (!identifier.empty())
        fBundleIdentifierPtr = identifier;
}

void ZEL_UpdateMonitor::setCurrentVersionFileURLArray(std::vector<std::string> addresses)
{
    fCurrentVersionFileURLArray = std::move(addresses);
}

void ZEL_UpdateMonitor::setUpdateCheckInterval(double seconds)
{
    const bool running = monitorRunning();
    stopMonitor();
    fUpdateCheckTimeInterval = seconds;
    if (running)
        startMonitor();
}

void ZEL_UpdateMonitor::setUpdateLaterTimeStamp(double date)
{
    const bool running = monitorRunning();
    stopMonitor();
    fUpdateLaterTimeStampPtr.reset();
    if (std::isfinite(date) && std::trunc(date - kUpdateReferenceDate) != 0)
        fUpdateLaterTimeStampPtr = date;
    if (running)
        startMonitor();
}

void ZEL_UpdateMonitor::setLastUpdateCheckTimeStamp(std::optional<double> date)
{
    const bool running = monitorRunning();
    stopMonitor();
    if (date && std::isfinite(*date))
        fLastUpdateCheckTimeStampPtr = *date;
    if (running)
        startMonitor();
}

void ZEL_UpdateMonitor::setDownloadCompletionTarget(ZEL_UpdateMonitorClient* client)
{
    if (client != nullptr && std::find(fCompletionObjectArrayPtr.begin(), fCompletionObjectArrayPtr.end(), client) ==
                                 fCompletionObjectArrayPtr.end())
        fCompletionObjectArrayPtr.push_back(client);
}

void ZEL_UpdateMonitor::removeDownloadCompletionTarget(ZEL_UpdateMonitorClient* client)
{
    std::erase(fCompletionObjectArrayPtr, client);
}

ZEL_UpdateMonitorClient* ZEL_UpdateMonitor::downloadCompletionTarget() const
{
    return fCompletionObjectArrayPtr.empty() ? nullptr : fCompletionObjectArrayPtr.back();
}

// ---- Scheduling ----

void ZEL_UpdateMonitor::startMonitor()
{
    const double current = now();
    stopMonitor();
    double next = 0;
    if (fRetryConnectionAfterDelay) {
        next = current + kRetryDelaySeconds;
    } else {
        // An interval below one second switches automatic checks off.
        if (std::trunc(fUpdateCheckTimeInterval) == 0 || !std::isfinite(fUpdateCheckTimeInterval))
            return;
        next = fUpdateLaterTimeStampPtr ? *fUpdateLaterTimeStampPtr + kUpdateLaterDelaySeconds
                                        : fLastUpdateCheckTimeStampPtr + fUpdateCheckTimeInterval;
    }
    if (next < current) {
        checkForUpdates();
        return;
    }
    fNextCheckTime = next;
    fCheckForUpdatesTimerPtr = std::make_unique<QTimer>();
    fCheckForUpdatesTimerPtr->setSingleShot(true);
    // QTimer counts in int milliseconds; a later check waits in steps of at most a day.
    const double wait = std::min(next - current, 86400.0);
    fCheckForUpdatesTimerPtr->setInterval(int(wait * 1000));
    QObject::connect(fCheckForUpdatesTimerPtr.get(), &QTimer::timeout, fContext.get(), [this] {
        if (fNextCheckTime && *fNextCheckTime > now() + 0.001) {
            const double wait = std::min(*fNextCheckTime - now(), 86400.0);
            fCheckForUpdatesTimerPtr->start(int(wait * 1000));
            return;
        }
        fInTimerProc = true;
        checkForUpdatesTimerProc();
        fInTimerProc = false;
    });
    fCheckForUpdatesTimerPtr->start();
}

void ZEL_UpdateMonitor::stopMonitor()
{
    if (fCheckForUpdatesTimerPtr) {
        fCheckForUpdatesTimerPtr->stop();
        // Inside its own slot the timer goes once the slot has returned.
        if (fInTimerProc)
            fCheckForUpdatesTimerPtr.release()->deleteLater();
        else
            fCheckForUpdatesTimerPtr.reset();
    }
    fNextCheckTime.reset();
}

bool ZEL_UpdateMonitor::monitorRunning() const
{
    return fCheckForUpdatesTimerPtr != nullptr;
}

void ZEL_UpdateMonitor::retryConnectionAfterDelay()
{
    fRetryConnectionAfterDelay = true;
    startMonitor();
}

void ZEL_UpdateMonitor::checkForUpdatesTimerProc()
{
    stopMonitor();
    checkForUpdates();
}

// ---- Operations ----

void ZEL_UpdateMonitor::checkForUpdates()
{
    // One operation at a time: a running one ends here, unreported, so no two bodies mix.
    tearDownTransfer(false);
    fState = kUpdateStateIdle;
    fTotalBytesReceived = fTotalBytesExpected = 0;
    initializeOperation(kUpdateOperationCheckForUpdates);
    setOperationState(kUpdateStateConnecting, kUpdateErrorNone);
    fRetryCount = 0;
    fURLArrayIndex = 0;
    if (fCurrentVersionFileURLArray.empty()) {
        setOperationState(kUpdateStateDone, kUpdateErrorFailed);
        return;
    }
    const std::string& address = fCurrentVersionFileURLArray.front();
    if (address.rfind("file://", 0) == 0) {
        if (readFileList(address))
            fetchFinished();
        else
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
        return;
    }
    if (!startURL_ConnectionWithString(address))
        setOperationState(kUpdateStateDone, kUpdateErrorFailed);
}

void ZEL_UpdateMonitor::startReleaseNotesDownloadWithType(int type)
{
    startDownload(kUpdateOperationReleaseNotesDownload, releaseNotesURL_WithType(type));
}

void ZEL_UpdateMonitor::startImageFileDownloadWithType(int type)
{
    startDownload(kUpdateOperationImageFileDownload, imageFileURL_WithType(type));
}

void ZEL_UpdateMonitor::startDownload(int32_t operation, std::optional<std::string> address)
{
    tearDownTransfer(false);
    fState = kUpdateStateIdle;
    initializeOperation(operation);
    setOperationState(kUpdateStateConnecting, kUpdateErrorNone);
    fTotalBytesReceived = fTotalBytesExpected = 0;
    fRetryCount = 0;
    fURLArrayIndex = 0;
    if (!address || !startURL_DownloadWithString(*address))
        setOperationState(kUpdateStateDone, kUpdateErrorFailed);
}

void ZEL_UpdateMonitor::cancelOperation()
{
    if (fState == kUpdateStateConnecting || fState == kUpdateStateReceiving) {
        setOperationState(kUpdateStateDone, kUpdateErrorCancelled);
        return;
    }
    fOperation = kUpdateOperationNone;
    fState = kUpdateStateIdle;
}

bool ZEL_UpdateMonitor::readFileList(const std::string& address)
{
    fConnectionDataPtr.clear();
    const QString path = QUrl(QString::fromStdString(address)).toLocalFile();
    QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kUpdateListMaximumBytes)
        return false;
    fConnectionDataPtr = file.readAll();
    return !fConnectionDataPtr.isEmpty();
}

QNetworkAccessManager* ZEL_UpdateMonitor::network()
{
    if (fNetwork == nullptr) {
        fNetwork = new QNetworkAccessManager(fContext.get());
        fNetwork->setCache(nullptr);
    }
    return fNetwork;
}

bool ZEL_UpdateMonitor::startURL_ConnectionWithString(const std::string& address)
{
    fConnectionDataPtr.clear();
    // Transfers need the event loop of the application object.
    if (QCoreApplication::instance() == nullptr)
        return false;
    const QUrl url(QUrl::fromPercentEncoding(QByteArray::fromStdString(address)));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https"))
        return false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(fTransferTimeoutMs);

    fTransfer = std::make_unique<Transfer>();
    Transfer* transfer = fTransfer.get();
    transfer->reply = network()->get(request);
    QNetworkReply* reply = transfer->reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, fContext.get(),
                     [this, transfer] { transferResponse(transfer); });
    QObject::connect(reply, &QNetworkReply::readyRead, fContext.get(), [this, transfer] { transferData(transfer); });
    QObject::connect(reply, &QNetworkReply::finished, fContext.get(), [this, transfer] { transferFinished(transfer); });
    return true;
}

std::optional<std::string> ZEL_UpdateMonitor::DownloadFilenameForAddress(const std::string& address)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(address));
    const qsizetype slash = decoded.lastIndexOf('/');
    const QByteArray name = slash < 0 ? decoded : decoded.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return std::nullopt;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
    }
    return name.toStdString();
}

bool ZEL_UpdateMonitor::startURL_DownloadWithString(const std::string& address)
{
    const std::optional<std::string> name = DownloadFilenameForAddress(address);
    if (!name || QCoreApplication::instance() == nullptr)
        return false;
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https"))
        return false;
    fDownloadFilenamePtr = *name;
    const QString destination =
        QDir(QString::fromStdString(fDownloadDirectoryPathnamePtr)).filePath(QString::fromStdString(*name));

    auto transfer = std::make_unique<Transfer>();
    // Written beside the destination and renamed over it when complete; removed on failure.
    transfer->file = std::make_unique<QSaveFile>(destination);
    if (!transfer->file->open(QIODevice::WriteOnly))
        return false;
    fDownloadedFilePath = destination.toStdString();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(fTransferTimeoutMs);
    fTransfer = std::move(transfer);
    Transfer* current = fTransfer.get();
    current->reply = network()->get(request);
    QNetworkReply* reply = current->reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, fContext.get(),
                     [this, current] { transferResponse(current); });
    QObject::connect(reply, &QNetworkReply::readyRead, fContext.get(), [this, current] { transferData(current); });
    QObject::connect(reply, &QNetworkReply::finished, fContext.get(), [this, current] { transferFinished(current); });
    return true;
}

void ZEL_UpdateMonitor::transferResponse(Transfer* transfer)
{
    if (transfer != fTransfer.get() || !transfer->reply)
        return;
    const QVariant status = transfer->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (code >= 300 && code < 400)
        return; // a redirect is followed; its body is not ours
    if (code >= 400) {
        // An error page is never taken for the list or saved as the file.
        transfer->failedStatus = true;
        setOperationState(kUpdateStateDone,
                          fOperation == kUpdateOperationCheckForUpdates ? kUpdateErrorBadData : kUpdateErrorFailed);
        return;
    }
    if (fTotalBytesExpected == 0) {
        const QVariant length = transfer->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > 0)
            fTotalBytesExpected = uint64_t(length.toLongLong());
    }
    setOperationState(kUpdateStateReceiving, kUpdateErrorNone);
}

void ZEL_UpdateMonitor::transferData(Transfer* transfer)
{
    if (transfer != fTransfer.get() || !transfer->reply || transfer->failedStatus)
        return;
    const QByteArray block = transfer->reply->readAll();
    if (block.isEmpty())
        return;
    transfer->bytesArrived = true;
    fTotalBytesReceived += uint64_t(block.size());
    if (transfer->file) {
        if (transfer->file->write(block) != block.size()) {
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
            return;
        }
    } else {
        if (fConnectionDataPtr.size() + block.size() > kUpdateListMaximumBytes) {
            setOperationState(kUpdateStateDone, kUpdateErrorBadData);
            return;
        }
        fConnectionDataPtr.append(block);
    }
    setOperationState(kUpdateStateReceiving, kUpdateErrorNone);
}

int32_t ZEL_UpdateMonitor::errorForFailedTransfer(const Transfer& transfer) const
{
    if (transfer.bytesArrived)
        return kUpdateErrorBrokeOff;
    switch (transfer.reply->error()) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // what the transfer time-out ends in
        return kUpdateErrorServerNotFound;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return kUpdateErrorNotConnected;
    default:
        break;
    }
    if (transfer.reply->errorString().contains(QStringLiteral("unreachable"), Qt::CaseInsensitive))
        return kUpdateErrorNotConnected;
    return kUpdateErrorFailed;
}

void ZEL_UpdateMonitor::transferFinished(Transfer* transfer)
{
    if (transfer != fTransfer.get() || !transfer->reply)
        return;
    // A block may still wait in the reply.
    if (transfer->reply->bytesAvailable() > 0)
        transferData(transfer);
    if (transfer != fTransfer.get())
        return;
    const QVariant status = transfer->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        transfer->failedStatus = true;
        setOperationState(kUpdateStateDone,
                          fOperation == kUpdateOperationCheckForUpdates ? kUpdateErrorBadData : kUpdateErrorFailed);
        return;
    }
    if (transfer->reply->error() != QNetworkReply::NoError) {
        setOperationState(kUpdateStateDone, errorForFailedTransfer(*transfer));
        return;
    }
    if (transfer->file) {
        if (!transfer->file->commit()) {
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
            return;
        }
        transfer->file.reset();
        setOperationState(kUpdateStateDone, kUpdateErrorNone);
        return;
    }
    fetchFinished();
}

void ZEL_UpdateMonitor::fetchFinished()
{
    if (fOperation != kUpdateOperationCheckForUpdates) {
        setOperationState(kUpdateStateDone, kUpdateErrorNone);
        return;
    }
    const QvPlistValue root = QvPlistRead(fConnectionDataPtr.constData(), size_t(fConnectionDataPtr.size()));
    if (root.isNone()) {
        setOperationState(kUpdateStateDone, kUpdateErrorBadData);
        return;
    }
    setOperationState(kUpdateStateDone, handleCurrentVersionsDictionary(root) ? kUpdateErrorNone : kUpdateErrorBadRoot);
}

void ZEL_UpdateMonitor::tearDownTransfer(bool keepFile)
{
    std::unique_ptr<Transfer> transfer = std::move(fTransfer);
    fConnectionDataPtr.clear();
    if (!transfer)
        return;
    if (transfer->file && !keepFile)
        transfer->file->cancelWriting();
    transfer->file.reset(); // an uncommitted save file removes its temporary file
    if (QNetworkReply* reply = transfer->reply.data()) {
        QObject::disconnect(reply, nullptr, fContext.get(), nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}

// ---- State reporting ----

void ZEL_UpdateMonitor::setOperationState(int32_t state, int32_t error)
{
    ZEL_UpdateMonitorClient* client = downloadCompletionTarget();
    uint32_t percent = 100;
    if (state == kUpdateStateDone) {
        if (fState == kUpdateStateConnecting || fState == kUpdateStateReceiving) {
            if (fOperation == kUpdateOperationCheckForUpdates) {
                fLastUpdateCheckTimeStampPtr = now();
                fUpdateLaterTimeStampPtr.reset();
            }
            tearDownTransfer(false);
        }
    } else {
        if (client == nullptr || state == kUpdateStateIdle) {
            fState = state;
            fError = error;
            return;
        }
        if (fTotalBytesExpected != 0)
            percent = uint32_t(std::min<uint64_t>(100, fTotalBytesReceived * 100 / fTotalBytesExpected));
    }

    const double current = now();
    const bool tell = client != nullptr && (state != fState || error != fError ||
                                            current - fLastCallToClientTimeStampPtr > kReportSpacingSeconds);
    const int32_t operation = fOperation;
    int32_t toldState = state;
    int32_t toldError = error == kUpdateErrorAllAddressesTried ? fError : error;

    if (state == kUpdateStateDone) {
        const bool retry = isRetryable(error);
        if (retry) {
            toldState = kUpdateStateRetrying;
            toldError = kUpdateErrorNone;
        }
        // Reset before telling: the client may start the next operation from its call-back.
        fOperation = kUpdateOperationNone;
        fState = kUpdateStateIdle;
        fTotalBytesReceived = fTotalBytesExpected = 0;
        if (error != kUpdateErrorAllAddressesTried)
            fError = error;
        if (tell) {
            fLastCallToClientTimeStampPtr = current;
            client->downloadCompleteWithOperation(operation, toldState, toldError, percent);
        }
        if (retry && fOperation == kUpdateOperationNone)
            startRetryForOperation(operation);
        return;
    }
    fState = state;
    fError = error;
    if (tell) {
        fLastCallToClientTimeStampPtr = current;
        client->downloadCompleteWithOperation(operation, toldState, toldError, percent);
    }
}

void ZEL_UpdateMonitor::startRetryForOperation(int32_t operation)
{
    initializeOperation(operation);
    if (operation != kUpdateOperationCheckForUpdates) {
        // A download gets no further attempt; its own error is reported.
        fState = kUpdateStateConnecting;
        setOperationState(kUpdateStateDone, kUpdateErrorAllAddressesTried);
        return;
    }
    while (true) {
        ++fURLArrayIndex;
        fRetryCount = 0;
        if (fURLArrayIndex >= fCurrentVersionFileURLArray.size()) {
            fState = kUpdateStateConnecting;
            setOperationState(kUpdateStateDone, kUpdateErrorAllAddressesTried);
            return;
        }
        const std::string& address = fCurrentVersionFileURLArray[fURLArrayIndex];
        if (address.empty())
            continue;
        setOperationState(kUpdateStateConnecting, kUpdateErrorNone);
        const bool started =
            address.rfind("file://", 0) == 0 ? readFileList(address) : startURL_ConnectionWithString(address);
        if (!started) {
            // Reported as a retry, which goes on with the next address.
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
            return;
        }
        if (address.rfind("file://", 0) == 0)
            fetchFinished();
        return;
    }
}

// ---- Selection ----

void ZEL_UpdateMonitor::releaseAllDictionaries()
{
    fUpdateDictionaryPtr = {};
    fUpgradeDictionaryPtr = {};
    fUpdateAvailable = false;
    fUpgradeAvailable = false;
}

bool ZEL_UpdateMonitor::validateNewVersionDictionary(const QvPlistValue& entry) const
{
    const QvPlistDictionary* dictionary = entry.dictionary();
    if (dictionary == nullptr)
        return false;
    for (const char* key : {"CFBundleIdentifier", kNewVersionDescriptionKey, kUpdateDescriptionKey, kUpdateFeaturesKey,
                            kReleaseNotesDescriptionKey, kImageFileDescriptionKey})
        if (!isRequiredString(*dictionary, key))
            return false;
    for (const char* key : {kUpgradeDescriptionKey, kUpgradeFeaturesKey, "CFBundleVersion"})
        if (!isStringIfPresent(*dictionary, key))
            return false;
    return isRequiredAddress(*dictionary, kReleaseNotesURLKey) && isRequiredAddress(*dictionary, kImageFileURLKey);
}

bool ZEL_UpdateMonitor::handleCurrentVersionsDictionary(const QvPlistValue& root)
{
    releaseAllDictionaries();
    std::vector<QvPlistValue> entries;
    if (root.isDictionary())
        entries.push_back(root);
    else if (const QvPlistArray* array = root.array())
        entries = array->items();
    else
        return false;

    NumVersion running;
    if (fRunningVersion)
        running = *fRunningVersion;
    else
        ConvertStringToNumVersion(QvStringGetRawBuildVersionString(), &running);

    const QString identifier = QString::fromStdString(fBundleIdentifierPtr);
    QvPlistValue update;
    QvPlistValue upgrade;
    for (const QvPlistValue& entry : entries) {
        if (!validateNewVersionDictionary(entry))
            continue;
        const QvPlistDictionary& dictionary = *entry.dictionary();
        const std::string* entryIdentifier = dictionary.find("CFBundleIdentifier")->string();
        if (QString::fromStdString(*entryIdentifier).compare(identifier, Qt::CaseInsensitive) != 0)
            continue;
        const QvPlistValue* versionText = dictionary.find("CFBundleVersion");
        if (versionText == nullptr || !isAsciiVersionText(*versionText->string()))
            continue;
        NumVersion version;
        if (!ConvertStringToNumVersion(versionText->string()->c_str(), &version))
            continue;
        const bool qualifies = version > running || (version == running && fAlwaysFindUpdateAvailable);
        if (!qualifies)
            continue;
        const bool release = version.stage() == kReleaseStage;
        if (release && version.majorRev() > running.majorRev())
            upgrade = entry;
        else if (fSuppressBetaTimeout || release)
            update = entry;
        else if (version.majorRev() == running.majorRev() && version.minorAndBugRev() == running.minorAndBugRev())
            update = entry;
    }
    if (update) {
        fUpdateDictionaryPtr = update;
        fUpdateAvailable = true;
    }
    if (upgrade) {
        fUpgradeDictionaryPtr = upgrade;
        fUpgradeAvailable = true;
    }
    return true;
}

// ---- Texts ----

QvPlistValue ZEL_UpdateMonitor::localizedDictionaryWithDictionary(const QvPlistValue& entry) const
{
    const QvPlistDictionary* dictionary = entry.dictionary();
    if (dictionary == nullptr)
        return {};
    const QStringList languages = fPreferredLanguages ? *fPreferredLanguages : QLocale::system().uiLanguages();
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    for (const QString& language : languages) {
        const QStringList parts = language.split(separators);
        const QString code = parts.size() == 3 ? parts[0] + u'-' + parts[1] : parts.value(0);
        if (code == QLatin1String("en"))
            return {};
        const QvPlistValue* value = dictionary->find(code.toStdString());
        if (value != nullptr)
            return *value;
    }
    return {};
}

const QvPlistValue& ZEL_UpdateMonitor::dictionaryWithType(int type) const
{
    static const QvPlistValue none;
    if (type == kUpdateTypeUpdate)
        return fUpdateDictionaryPtr;
    if (type == kUpdateTypeUpgrade)
        return fUpgradeDictionaryPtr;
    return none;
}

std::optional<std::string> ZEL_UpdateMonitor::stringWithKey(const std::string& key, int type) const
{
    const QvPlistValue& entry = dictionaryWithType(type);
    const QvPlistDictionary* dictionary = entry.dictionary();
    if (dictionary == nullptr)
        return std::nullopt;
    const QvPlistValue languageDictionary = localizedDictionaryWithDictionary(entry);
    if (const QvPlistDictionary* language = languageDictionary.dictionary())
        if (const QvPlistValue* value = language->find(key); value != nullptr && value->isString())
            return *value->string();
    if (const QvPlistValue* value = dictionary->find(key); value != nullptr && value->isString())
        return *value->string();
    return std::nullopt;
}

std::optional<std::string> ZEL_UpdateMonitor::titleStringWithType(int type) const
{
    if (type != kUpdateTypeUpdate && type != kUpdateTypeUpgrade)
        return std::nullopt;
    const std::string title = type == kUpdateTypeUpdate ? ZEL_LocalizedUpdateString("Update available:")
                                                        : ZEL_LocalizedUpdateString("New version available:");
    return title + " " + stringWithKey(kNewVersionDescriptionKey, type).value_or("");
}

std::optional<std::string> ZEL_UpdateMonitor::descriptionStringWithType(int type) const
{
    return stringWithKey(type == kUpdateTypeUpdate ? kUpdateDescriptionKey : kUpgradeDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::featuresStringWithType(int type) const
{
    return stringWithKey(type == kUpdateTypeUpdate ? kUpdateFeaturesKey : kUpgradeFeaturesKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::upgradeDescriptionStringWithType(int type) const
{
    return stringWithKey(kUpgradeDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::upgradeFeaturesStringWithType(int type) const
{
    return stringWithKey(kUpgradeFeaturesKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::releaseNotesDescriptionStringWithType(int type) const
{
    return stringWithKey(kReleaseNotesDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::imageFileDescriptionStringWithType(int type) const
{
    return stringWithKey(kImageFileDescriptionKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::urlWithKey(const char* key, int type) const
{
    const QvPlistDictionary* dictionary = dictionaryWithType(type).dictionary();
    if (dictionary == nullptr)
        return std::nullopt;
    const QvPlistValue* value = dictionary->find(key);
    if (value == nullptr || !value->isString())
        return std::nullopt;
    return *value->string();
}

std::optional<std::string> ZEL_UpdateMonitor::releaseNotesURL_WithType(int type) const
{
    return urlWithKey(kReleaseNotesURLKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::imageFileURL_WithType(int type) const
{
    return urlWithKey(kImageFileURLKey, type);
}

std::optional<std::string> ZEL_UpdateMonitor::releaseNotesFilenameWithType(int type) const
{
    const std::optional<std::string> address = releaseNotesURL_WithType(type);
    return address ? DownloadFilenameForAddress(*address) : std::nullopt;
}

std::optional<std::string> ZEL_UpdateMonitor::imageFilenameWithType(int type) const
{
    const std::optional<std::string> address = imageFileURL_WithType(type);
    return address ? DownloadFilenameForAddress(*address) : std::nullopt;
}
