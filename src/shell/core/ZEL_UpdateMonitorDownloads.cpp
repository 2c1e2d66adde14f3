// The update monitor's downloads of an entry's release notes or installer image into the download
// folder.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "shell/core/ZEL_UpdateMonitorTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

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
