// The update monitor's downloads of an entry's release notes or installer image into the download
// folder.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "shell/core/ZEL_UpdateMonitorTransfer.h"

#include <QDir>
#include <QUrl>

// The type selects the update or upgrade entry; if that entry has no address, startDownload fails
// at once.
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
    // Any running transfer is dropped unreported. fState is forced to idle so that the Connecting
    // state below counts as a change and is reported.
    tearDownTransfer(false);
    fState = kUpdateStateIdle;
    initializeOperation(operation);
    setOperationState(kUpdateStateConnecting, kUpdateErrorNone);
    fTotalBytesReceived = fTotalBytesExpected = 0;
    fRetryCount = 0;
    fURLArrayIndex = 0;
    // A missing address, an unusable name, a non-HTTP address or a file that cannot be opened ends
    // as Failed. Because Failed is retryable, the client first hears Retrying and then Done with
    // Failed.
    if (!address || !startURL_DownloadWithString(*address))
        setOperationState(kUpdateStateDone, kUpdateErrorFailed);
}

std::optional<std::string> ZEL_UpdateMonitor::DownloadFilenameForAddress(const std::string& address)
{
    // Decoding comes before the split, so "a%2Fb.dmg" becomes "a/b.dmg" and gives "b.dmg". An
    // address ending in "/" gives an empty name, which is refused.
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(address));
    const qsizetype slash = decoded.lastIndexOf('/');
    const QByteArray name = slash < 0 ? decoded : decoded.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return std::nullopt;
    // Bytes 0x00 to 0x1F and 0x7F are refused. Bytes of 0x80 and above, as in UTF-8 names, are
    // accepted.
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
    const QUrl url(QString::fromStdString(address));
    if (!name || !CanTransfer(url))
        return false;
    fDownloadFilenamePtr = *name;
    const QString destination =
        QDir(QString::fromStdString(fDownloadDirectoryPathnamePtr)).filePath(QString::fromStdString(*name));

    auto transfer = std::make_unique<Transfer>();
    // Written beside the destination and renamed over it when complete; removed on failure.
    transfer->file = std::make_unique<QSaveFile>(destination);
    if (!transfer->file->open(QIODevice::WriteOnly))
        return false;
    // The downloaded path is recorded only once the file has been opened for writing.
    fDownloadedFilePath = destination.toStdString();
    // From here the monitor owns the transfer and its open file.
    startTransfer(url, std::move(transfer));
    return true;
}
