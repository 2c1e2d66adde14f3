#pragma once
// A disk service on a private system bus, as much of it as unmounting, mounting, renaming and
// ejecting use: the object manager's list, file systems with their mount points, block devices
// with their device numbers, and drives.

#include "support/PrivateDesktopBus.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {

struct FakeUDisks2Device
{
    std::string name; // the object is /org/freedesktop/UDisks2/block_devices/<name>
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string mountPoint; // empty: holds a file system that is not mounted
    bool removable = true;  // of its drive (/org/freedesktop/UDisks2/drives/<name>)
    bool canPowerOff = false;
};

// How the service answers a request that changes something.
enum class FakeUDisks2Answer
{
    kDone,
    kDeviceBusy,    // org.freedesktop.UDisks2.Error.DeviceBusy
    kNotAuthorized, // org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain
    kNotMounted,    // org.freedesktop.UDisks2.Error.NotMounted
    kNever,         // no reply at all
};

class FakeUDisks2
{
public:
    static constexpr char kBusyMessage[] = "Error unmounting: target is busy";
    static constexpr char kNotAuthorizedMessage[] = "Not authorized to perform operation";

    FakeUDisks2(const std::string& systemBusAddress, std::vector<FakeUDisks2Device> devices);

    static std::string blockPath(const std::string& name) { return "/org/freedesktop/UDisks2/block_devices/" + name; }
    static std::string drivePath(const std::string& name) { return "/org/freedesktop/UDisks2/drives/" + name; }

    void setAnswer(FakeUDisks2Answer answer);
    // Runs on the service's thread before each answer to a changing request.
    void setBeforeAnswer(std::function<void()> hook);

    bool ready() const { return fService.ready(); }
    const std::string& failure() const { return fService.failure(); }
    // "<object path> <member>" of every call, in order.
    std::vector<std::string> requests() const;
    const FakeBusService& service() const { return fService; }

private:
    std::optional<QDBusMessage> answer(const QDBusMessage& call);
    QDBusMessage managedObjects(const QDBusMessage& call) const;

    std::vector<FakeUDisks2Device> fDevices;
    mutable std::mutex fMutex;
    FakeUDisks2Answer fAnswer = FakeUDisks2Answer::kDone;
    std::function<void()> fBeforeAnswer;
    FakeBusService fService; // last: it calls back into the members above
};

} // namespace mavrel::test
