// The self-pipe that brings SIGINT, SIGTERM and SIGHUP to the event loop.

#include "app/SignalPipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The signals whose handlers the constructor installs and the destructor puts back to the default;
// both walk this same set.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's write end, shared with the handler. It is -1 while no object holds the pipe, which is
// also how the constructor refuses a second object. sig_atomic_t keeps the handler's read of it
// whole.
volatile sig_atomic_t gWriteEnd = -1;

void WriteSignal(int signalNumber)
{
    // errno is saved and restored because the handler can run between a failing call and that
    // code's reading of errno, and write may change it.
    const int savedErrno = errno;
    // The signal number travels as one byte; each of the handled numbers fits in it.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (gWriteEnd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(gWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

QvSignalPipe::QvSignalPipe(QObject* parent) : QObject(parent)
{
    int ends[2] = {-1, -1};
    // When a pipe is already held, or pipe2 fails, the object stays uninstalled with fNotifier
    // null, and isInstalled reports false. O_NONBLOCK keeps a full pipe from blocking the handler,
    // and lets readSignals stop at an empty pipe.
    if (gWriteEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    fReadEnd = ends[0];
    gWriteEnd = ends[1];
    fNotifier = new QSocketNotifier(fReadEnd, QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &QvSignalPipe::readSignals);

    struct sigaction action = {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by one of these signals resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kHandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

QvSignalPipe::~QvSignalPipe()
{
    // An object that never installed the handlers owns no pipe and must not reset the handlers of
    // the object that does.
    if (fNotifier == nullptr)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kHandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    // The handlers go back to the default before the write end is cleared and closed, so a later
    // signal no longer reaches WriteSignal with a descriptor about to be closed.
    const int writeEnd = gWriteEnd;
    gWriteEnd = -1;
    ::close(writeEnd);
    ::close(fReadEnd);
}

void QvSignalPipe::readSignals()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    // Reads in chunks of up to 16 bytes until read returns 0 or -1 (EAGAIN once the non-blocking
    // pipe is empty), emitting one signalReceived per byte in arrival order, so signals that came
    // together are each reported.
    while ((count = ::read(fReadEnd, bytes, sizeof bytes)) > 0)
        for (ssize_t index = 0; index < count; ++index)
            emit signalReceived(bytes[index]);
}
