// A fake disk service on a private system bus.

#include "support/FakeUDisks2.h"

#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <sys/sysmacros.h>

namespace mavrel::test {

namespace {

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

// Registers the nested map types and the byte-array list with Qt's D-Bus type system, so that
// managedObjects and the Filesystem properties can be marshalled into a reply.
void registerTypes()
{
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    qDBusRegisterMetaType<QList<QByteArray>>();
}

} // namespace

// The comma expression in fDevices' initializer runs registerTypes before the devices are moved
// in. fService is initialized last, after fDevices, so the types are registered and the device
// list is in place before the service can call answer.
FakeUDisks2::FakeUDisks2(const std::string& systemBusAddress, std::vector<FakeUDisks2Device> devices)
    : fDevices((registerTypes(), std::move(devices))),
      fService(systemBusAddress, "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2",
               [this](const QDBusMessage& call) { return answer(call); })
{
}

void FakeUDisks2::setAnswer(FakeUDisks2Answer answer)
{
    // Locked because answer reads fAnswer on the service's thread while a test may change it from
    // its own.
    std::lock_guard lock(fMutex);
    fAnswer = answer;
}

void FakeUDisks2::setBeforeAnswer(std::function<void()> hook)
{
    std::lock_guard lock(fMutex);
    fBeforeAnswer = std::move(hook);
}

// Each recorded call becomes "<object path> <member>", for example
// "/org/freedesktop/UDisks2/block_devices/sdb1 Unmount".
std::vector<std::string> FakeUDisks2::requests() const
{
    std::vector<std::string> requests;
    for (const QDBusMessage& call : fService.calls())
        requests.push_back(call.path().toStdString() + " " + call.member().toStdString());
    return requests;
}

// Each device yields two objects. A block object under blockPath carries the Block and Filesystem
// interfaces, and a drive object under drivePath carries Drive. Block's Drive property names that
// drive object, so a client can go from a block device to its drive.
QDBusMessage FakeUDisks2::managedObjects(const QDBusMessage& call) const
{
    ManagedObjects objects;
    for (const FakeUDisks2Device& device : fDevices) {
        InterfaceProperties block;
        QList<QByteArray> mountPoints;
        if (!device.mountPoint.empty())
            mountPoints.append(QByteArray(device.mountPoint.c_str(), qsizetype(device.mountPoint.size() + 1)));
        block["org.freedesktop.UDisks2.Block"] = QVariantMap{
            {"DeviceNumber", QVariant::fromValue(qulonglong(makedev(device.major, device.minor)))},
            {"Drive", QVariant::fromValue(QDBusObjectPath(QString::fromStdString(drivePath(device.name))))},
        };
        block["org.freedesktop.UDisks2.Filesystem"] = QVariantMap{{"MountPoints", QVariant::fromValue(mountPoints)}};
        objects[QDBusObjectPath(QString::fromStdString(blockPath(device.name)))] = block;
        InterfaceProperties drive;
        drive["org.freedesktop.UDisks2.Drive"] =
            QVariantMap{{"MediaRemovable", device.removable}, {"CanPowerOff", device.canPowerOff}};
        objects[QDBusObjectPath(QString::fromStdString(drivePath(device.name)))] = drive;
    }
    return call.createReply(QVariant::fromValue(objects));
}

// Reads (the object list and a drive property Get) are always answered from fDevices, whatever
// setAnswer chose. Every other call counts as a changing request and is answered by fAnswer after
// the hook.
std::optional<QDBusMessage> FakeUDisks2::answer(const QDBusMessage& call)
{
    const QString member = call.member();
    if (member == "GetManagedObjects")
        return managedObjects(call);
    // Any property name other than MediaRemovable is answered with canPowerOff. A path that names
    // no device's drive gets an UnknownObject error.
    if (member == "Get" && call.arguments().size() == 2) {
        for (const FakeUDisks2Device& device : fDevices)
            if (call.path().toStdString() == drivePath(device.name)) {
                const QString property = call.arguments()[1].toString();
                const bool value = property == "MediaRemovable" ? device.removable : device.canPowerOff;
                return call.createReply(QVariant::fromValue(QDBusVariant(value)));
            }
        return call.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", "no such object");
    }
    // Both values are copied under the lock and the hook runs after it is released, so a hook may
    // call setAnswer or setBeforeAnswer without locking fMutex twice.
    FakeUDisks2Answer answer;
    std::function<void()> hook;
    {
        std::lock_guard lock(fMutex);
        answer = fAnswer;
        hook = fBeforeAnswer;
    }
    if (hook)
        hook();
    switch (answer) {
    case FakeUDisks2Answer::kDone:
        // Only Mount carries a value, a fixed mount path; every other successful request gets an
        // empty reply.
        if (member == "Mount")
            return call.createReply(QStringLiteral("/media/fake/CARD"));
        return call.createReply();
    case FakeUDisks2Answer::kDeviceBusy:
        return call.createErrorReply("org.freedesktop.UDisks2.Error.DeviceBusy", kBusyMessage);
    case FakeUDisks2Answer::kNotAuthorized:
        return call.createErrorReply("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", kNotAuthorizedMessage);
    case FakeUDisks2Answer::kNotMounted:
        return call.createErrorReply("org.freedesktop.UDisks2.Error.NotMounted", "not mounted");
    // Falls through to std::nullopt, which the enum describes as no reply at all.
    case FakeUDisks2Answer::kNever:
        break;
    }
    return std::nullopt;
}

} // namespace mavrel::test
