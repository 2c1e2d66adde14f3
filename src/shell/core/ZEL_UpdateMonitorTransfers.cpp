// The update monitor's HTTP transfers: the fetch of the update list (or the read of a local one)
// and what every transfer's reply reports, up to its end or its tear-down.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "shell/core/ZEL_UpdateMonitorTransfer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

// Reads a local update list named by a file URL into the same buffer a fetch fills; a non-file
// address, a missing or unreadable file, one over kUpdateListMaximumBytes, or an empty one returns
// false.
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
        // Made once, on first use, as a child of fContext so it goes with it; the cache is
        // switched off here as well as on each request.
        fNetwork = new QNetworkAccessManager(fContext.get());
        fNetwork->setCache(nullptr);
    }
    return fNetwork;
}

bool ZEL_UpdateMonitor::startURL_ConnectionWithString(const std::string& address)
{
    fConnectionDataPtr.clear();
    // The address is percent-decoded before it is parsed as a URL.
    const QUrl url(QUrl::fromPercentEncoding(QByteArray::fromStdString(address)));
    if (!CanTransfer(url))
        return false;
    startTransfer(url, std::make_unique<Transfer>());
    return true;
}

bool ZEL_UpdateMonitor::CanTransfer(const QUrl& url)
{
    // Refuses without an application object, and accepts only valid http or https addresses, with
    // the scheme compared case-insensitively.
    if (QCoreApplication::instance() == nullptr)
        return false;
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https");
}

void ZEL_UpdateMonitor::startTransfer(const QUrl& url, std::unique_ptr<Transfer> transfer)
{
    // Never answered from the cache nor kept in it.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(fTransferTimeoutMs);
    // Replacing fTransfer destroys any earlier Transfer; each handler below captures its own
    // Transfer and returns at once unless it is still fTransfer, so a stale reply's signals do
    // nothing.
    fTransfer = std::move(transfer);
    Transfer* current = fTransfer.get();
    current->reply = network()->get(request);
    QNetworkReply* reply = current->reply;
    // The connections use fContext as their context, so they end when it is destroyed.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, fContext.get(),
                     [this, current] { transferResponse(current); });
    QObject::connect(reply, &QNetworkReply::readyRead, fContext.get(), [this, current] { transferData(current); });
    QObject::connect(reply, &QNetworkReply::finished, fContext.get(), [this, current] { transferFinished(current); });
}

void ZEL_UpdateMonitor::transferResponse(Transfer* transfer)
{
    if (transfer != fTransfer.get() || !transfer->reply)
        return;
    const QVariant status = transfer->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status, as for a non-HTTP reply, is read as 0 and takes the success path.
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
    // Only the first positive Content-Length sets the expected total; a zero or missing length
    // leaves it at 0.
    if (fTotalBytesExpected == 0) {
        const QVariant length = transfer->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > 0)
            fTotalBytesExpected = uint64_t(length.toLongLong());
    }
    setOperationState(kUpdateStateReceiving, kUpdateErrorNone);
}

void ZEL_UpdateMonitor::transferData(Transfer* transfer)
{
    // failedStatus is checked so that nothing read after an error status is counted, stored or
    // written.
    if (transfer != fTransfer.get() || !transfer->reply || transfer->failedStatus)
        return;
    const QByteArray block = transfer->reply->readAll();
    if (block.isEmpty())
        return;
    transfer->bytesArrived = true;
    // The count grows before the block is stored, so it includes a block whose write fails or that
    // overflows the list.
    fTotalBytesReceived += uint64_t(block.size());
    if (transfer->file) {
        if (transfer->file->write(block) != block.size()) {
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
            return;
        }
    } else {
        // The list is capped: with a limit of 1000 bytes, 900 held plus a 200-byte block ends the
        // fetch with bad data instead of appending.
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
    // Once any bytes have arrived, a failure is reported as broken off, whatever the reply's
    // error.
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
    // An error string mentioning "unreachable" is read as no connection; anything else is a plain
    // failure.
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
    // transferData may report a state before returning, so the transfer is checked again before
    // the reply is used.
    if (transfer != fTransfer.get())
        return;
    const QVariant status = transfer->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is checked again here, so an error reply never reaches the commit or
    // fetchFinished.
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
    // A download is reported done only after its save file commits; a failed commit reports a
    // failure.
    if (transfer->file) {
        if (!transfer->file->commit()) {
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
            return;
        }
        transfer->file.reset();
        setOperationState(kUpdateStateDone, kUpdateErrorNone);
        return;
    }
    // A list fetch ends in fetchFinished, with the body held in fConnectionDataPtr.
    fetchFinished();
}

void ZEL_UpdateMonitor::tearDownTransfer(bool keepFile)
{
    // fTransfer is emptied first, so any handler still running for this transfer sees a mismatch
    // and returns.
    std::unique_ptr<Transfer> transfer = std::move(fTransfer);
    fConnectionDataPtr.clear();
    if (!transfer)
        return;
    // Unless keepFile is set, a download's writing is cancelled first.
    if (transfer->file && !keepFile)
        transfer->file->cancelWriting();
    transfer->file.reset(); // an uncommitted save file removes its temporary file
    if (QNetworkReply* reply = transfer->reply.data()) {
        // Disconnecting before the abort keeps the abort's signals from reaching the handlers.
        QObject::disconnect(reply, nullptr, fContext.get(), nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}
