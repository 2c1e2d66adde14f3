// The update monitor's operations as a state machine: starting a check, the end of a fetch,
// cancelling, reporting each state to the client, and the retries over the list's addresses.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "platform/QvPlistCodec.h"

#include <algorithm>

namespace {

// Reports that change neither state nor error are spaced more than this many seconds apart, which
// throttles progress calls.
constexpr double kReportSpacingSeconds = 0.25;

// These errors are reported as Retrying and lead to the next address. Cancelled, NotConnected,
// BrokeOff and AllAddressesTried end the operation.
bool isRetryable(int32_t error)
{
    return error == kUpdateErrorFailed || error == kUpdateErrorBadRoot || error == kUpdateErrorServerNotFound ||
           error == kUpdateErrorBadData;
}

} // namespace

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
    // With no addresses, Failed leads to a retry; the index then becomes 1, which is at least the
    // size 0, so the client gets Done with Failed.
    if (fCurrentVersionFileURLArray.empty()) {
        setOperationState(kUpdateStateDone, kUpdateErrorFailed);
        return;
    }
    const std::string& address = fCurrentVersionFileURLArray.front();
    // A file address is read synchronously and parsed immediately; other addresses finish later,
    // outside this call.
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

// While connecting or receiving, cancellation is reported as Done with Cancelled. Otherwise the
// reset is silent and fError keeps its value.
void ZEL_UpdateMonitor::cancelOperation()
{
    if (fState == kUpdateStateConnecting || fState == kUpdateStateReceiving) {
        setOperationState(kUpdateStateDone, kUpdateErrorCancelled);
        return;
    }
    fOperation = kUpdateOperationNone;
    fState = kUpdateStateIdle;
}

// Downloads end without error here. A check's body must parse as a property list: an unreadable
// body gives BadData and a rejected root gives BadRoot, and both move on to the next address.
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

// ---- State reporting ----

void ZEL_UpdateMonitor::setOperationState(int32_t state, int32_t error)
{
    ZEL_UpdateMonitorClient* client = downloadCompletionTarget();
    uint32_t percent = 100;
    // Only a Done that follows Connecting or Receiving stamps a check's time, clears update-later
    // and drops the transfer.
    if (state == kUpdateStateDone) {
        if (fState == kUpdateStateConnecting || fState == kUpdateStateReceiving) {
            if (fOperation == kUpdateOperationCheckForUpdates) {
                fLastUpdateCheckTimeStampPtr = now();
                fUpdateLaterTimeStampPtr.reset();
            }
            tearDownTransfer(false);
        }
    } else {
        // Without a client, or for Idle, the state is stored without any report.
        if (client == nullptr || state == kUpdateStateIdle) {
            fState = state;
            fError = error;
            return;
        }
        // For example, 300 of 1200 bytes reports 25. The value is capped at 100, and an unknown
        // total reports 100, as does Done.
        if (fTotalBytesExpected != 0)
            percent = uint32_t(std::min<uint64_t>(100, fTotalBytesReceived * 100 / fTotalBytesExpected));
    }

    const double current = now();
    const bool tell = client != nullptr && (state != fState || error != fError ||
                                            current - fLastCallToClientTimeStampPtr > kReportSpacingSeconds);
    const int32_t operation = fOperation;
    int32_t toldState = state;
    // AllAddressesTried itself is never reported; the error stored from the last attempt is
    // reported instead.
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
        // fError keeps the last real error through AllAddressesTried so that the final report can
        // repeat it.
        if (error != kUpdateErrorAllAddressesTried)
            fError = error;
        if (tell) {
            fLastCallToClientTimeStampPtr = current;
            client->downloadCompleteWithOperation(operation, toldState, toldError, percent);
        }
        // Retries only if the client did not start another operation during its call-back.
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

// Example for a download that fails to start: Done with Failed reports Retrying, and this call
// then sets Connecting and ends with AllAddressesTried, so the client receives Done with Failed.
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
        // fState is set to Connecting so that the Done branch stamps the check and drops the
        // transfer. For example, with two addresses that both fail, index 2 ends here with the
        // second failure's error.
        if (fURLArrayIndex >= fCurrentVersionFileURLArray.size()) {
            fState = kUpdateStateConnecting;
            setOperationState(kUpdateStateDone, kUpdateErrorAllAddressesTried);
            return;
        }
        const std::string& address = fCurrentVersionFileURLArray[fURLArrayIndex];
        // Empty addresses are skipped without any report.
        if (address.empty())
            continue;
        setOperationState(kUpdateStateConnecting, kUpdateErrorNone);
        const bool started =
            address.rfind("file://", 0) == 0 ? readFileList(address) : startURL_ConnectionWithString(address);
        // The Failed report calls back into this method, which advances the index again, so each
        // address that fails to start adds one level of nesting.
        if (!started) {
            // Reported as a retry, which goes on with the next address.
            setOperationState(kUpdateStateDone, kUpdateErrorFailed);
            return;
        }
        // Only a file address is complete at this point; an HTTP fetch ends later.
        if (address.rfind("file://", 0) == 0)
            fetchFinished();
        return;
    }
}
