#pragma once
// The desktop's disk service (udisks2) on the system bus: mounting, unmounting, renaming and
// ejecting as the logged-in user may, without root. Every call waits for its own reply for at most
// the client's time-out, so a service that never answers cannot hold a thread for ever; none may
// run on the main thread.
//
// QtDBus and the application object: calls work in a process without a QCoreApplication too
// (QtDBus runs its connections on a thread of its own), but the program always has one and tests
// that reach a bus make one, as QtDBus documents. Each call opens its own bus connection (so the
// bus address is read from the environment at that moment) and closes it afterwards.
//
// Results carry the service's reason as text; this layer has no log.

#include <atomic>
#include <cstdint>
#include <string>

// How a call ended.
enum class QvUDisks2Outcome
{
    kDone,        // the service did it
    kRefused,     // the service answered with an error (busy, not authorised, failed)
    kNotMounted,  // the service says the file system is not mounted (any more)
    kNoAnswer,    // no reply within the time-out
    kNotFound,    // the service has no object for that mount path or device
    kUnavailable, // no system bus, or nobody owns the service on it
};

struct QvUDisks2Result
{
    QvUDisks2Outcome fOutcome = QvUDisks2Outcome::kUnavailable;
    std::string fErrorName; // the D-Bus error name, e.g. "org.freedesktop.UDisks2.Error.DeviceBusy"
    std::string fReason;    // the service's message, or why the service could not be asked
    bool done() const { return fOutcome == QvUDisks2Outcome::kDone; }
};

inline constexpr char kQvUDisks2Service[] = "org.freedesktop.UDisks2";
inline constexpr int kQvUDisks2DefaultTimeout = 10000; // milliseconds

// The reply time-out new clients take (milliseconds); tests shorten it.
void QvUDisks2SetDefaultTimeout(int milliseconds);
int QvUDisks2DefaultTimeout();

class QvUDisks2Client
{
public:
    explicit QvUDisks2Client(int timeoutMilliseconds = QvUDisks2DefaultTimeout());

    int timeout() const { return fTimeout; }

    // The service has an owner on the system bus; otherwise false with the reason.
    bool serviceAvailable(std::string* reason) const;

    // The object path of the file system whose "MountPoints" holds the mount path (kDone), else
    // kNotFound or why the service could not be asked.
    QvUDisks2Result findFilesystemForMountPath(const std::string& mountPath, std::string* objectPath) const;
    // The object path of the block device with that device number.
    QvUDisks2Result findBlockForDevice(uint32_t major, uint32_t minor, std::string* objectPath) const;

    // Filesystem.Unmount with no options (never the service's "force", which is a lazy detach) of
    // the file system mounted at the path.
    QvUDisks2Result unmountMountPath(const std::string& mountPath) const;
    // Filesystem.Unmount of the block device's file system.
    QvUDisks2Result unmountDevice(uint32_t major, uint32_t minor) const;
    // Filesystem.Mount of the block device; the mount path the service chose in `mountPath`.
    QvUDisks2Result mountDevice(uint32_t major, uint32_t minor, std::string* mountPath) const;
    // Filesystem.SetLabel of the block device.
    QvUDisks2Result setLabel(uint32_t major, uint32_t minor, const std::string& label) const;
    // The drive of the block device: Drive.Eject when its media is removable, else Drive.PowerOff
    // when the drive allows it (kRefused when it allows neither).
    QvUDisks2Result ejectDrive(uint32_t major, uint32_t minor) const;

private:
    int fTimeout;
};
