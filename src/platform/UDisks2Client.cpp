// The client of the desktop's disk service (udisks2): mount, unmount, rename and eject.

#include "platform/UDisks2Client.h"

#include "platform/DesktopBus.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <sys/sysmacros.h>

#include <functional>
#include <new>

namespace {

// Process-wide default used by clients made without their own timeout. It is atomic, so any thread
// may set or read it.
std::atomic<int> gDefaultTimeout{kQvUDisks2DefaultTimeout};

constexpr char kRootPath[] = "/org/freedesktop/UDisks2";
constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kBlockInterface[] = "org.freedesktop.UDisks2.Block";
constexpr char kFilesystemInterface[] = "org.freedesktop.UDisks2.Filesystem";
constexpr char kDriveInterface[] = "org.freedesktop.UDisks2.Drive";
constexpr char kNotMountedError[] = "org.freedesktop.UDisks2.Error.NotMounted";

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

// Registers the marshalling of the nested map types and the byte-string list once per process.
// Static local initialisation makes the first call thread-safe, and later calls do nothing.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceProperties>();
        qDBusRegisterMetaType<ManagedObjects>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        return true;
    }();
    (void)registered;
}

QvUDisks2Result resultWith(QvUDisks2Outcome outcome, std::string reason, std::string errorName = {})
{
    QvUDisks2Result result;
    result.fOutcome = outcome;
    result.fReason = std::move(reason);
    result.fErrorName = std::move(errorName);
    return result;
}

// A value inside a variant arrives still marshalled when QtDBus had no type for it.
template <typename T>
T unpack(const QVariant& value)
{
    // A nested value such as MountPoints ("aay") reaches us as a QDBusArgument. It must be
    // demarshalled with qdbus_cast; a plain value() on it would fail.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

// Byte-string paths from the service end with a NUL.
std::string pathFromBytes(QByteArray bytes)
{
    // Removes every trailing NUL, so "/media/x\0" compares equal to "/media/x".
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return bytes.toStdString();
}

// One connection to the system bus plus a timeout in milliseconds. Each client method builds a new
// Session through inSession, and ready() is checked before any call is made.
class Session
{
public:
    explicit Session(int timeout) : fBus(QvDesktopBus::kSystem), fTimeout(timeout) { registerTypes(); }

    // The connection, or why there is none / nobody serves the disk service.
    bool ready(QvUDisks2Result& failure)
    {
        std::string reason;
        // First the bus itself, then whether any process owns the disk service name. Either
        // failure becomes kUnavailable with the reason the bus gave.
        if (!fBus.connected(&reason)) {
            failure = resultWith(QvUDisks2Outcome::kUnavailable, reason);
            return false;
        }
        if (!fBus.hasOwner(kQvUDisks2Service, fTimeout, &reason)) {
            failure = resultWith(QvUDisks2Outcome::kUnavailable, reason);
            return false;
        }
        return true;
    }

    // Calls and sorts the answer: kDone with the reply, or why not.
    QvUDisks2Result call(const QString& path, const char* interface, const char* method, const QVariantList& arguments,
                         QDBusMessage* reply)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kQvUDisks2Service, path, interface, method);
        message.setArguments(arguments);
        // Blocks the calling thread for up to fTimeout milliseconds.
        const QDBusMessage answer = fBus.connection().call(message, QDBus::Block, fTimeout);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            if (reply != nullptr)
                *reply = answer;
            return resultWith(QvUDisks2Outcome::kDone, {});
        }
        // The error name decides the outcome. Timeouts become kNoAnswer, NotMounted becomes
        // kNotMounted, and a missing or disconnected service becomes kUnavailable. Every other
        // error becomes kRefused. An empty error message falls back to the error name.
        const std::string name = answer.errorName().toStdString();
        std::string reason = answer.errorMessage().toStdString();
        if (reason.empty())
            reason = name;
        if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
            name == "org.freedesktop.DBus.Error.TimedOut")
            return resultWith(QvUDisks2Outcome::kNoAnswer, "no answer from the disk service: " + reason, name);
        if (name == kNotMountedError)
            return resultWith(QvUDisks2Outcome::kNotMounted, reason, name);
        if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
            name == "org.freedesktop.DBus.Error.NameHasNoOwner" || name == "org.freedesktop.DBus.Error.Disconnected")
            return resultWith(QvUDisks2Outcome::kUnavailable, reason, name);
        return resultWith(QvUDisks2Outcome::kRefused, reason, name);
    }

    QvUDisks2Result managedObjects(ManagedObjects& objects)
    {
        QDBusMessage reply;
        QvUDisks2Result result = call(kRootPath, kObjectManager, "GetManagedObjects", {}, &reply);
        if (!result.done())
            return result;
        // The signature check ensures the reply maps object paths to interfaces to properties
        // before it is cast. Any other shape is reported as kRefused.
        if (reply.arguments().size() != 1 || !reply.arguments().front().canConvert<QDBusArgument>() ||
            reply.signature() != "a{oa{sa{sv}}}")
            return resultWith(QvUDisks2Outcome::kRefused, "the disk service gave an answer of the wrong form");
        objects = qdbus_cast<ManagedObjects>(reply.arguments().front().value<QDBusArgument>());
        return result;
    }

    QvUDisks2Result property(const QString& path, const char* interface, const char* name, QVariant& value)
    {
        QDBusMessage reply;
        QvUDisks2Result result =
            call(path, kProperties, "Get", {QString::fromLatin1(interface), QString::fromLatin1(name)}, &reply);
        if (!result.done())
            return result;
        if (reply.arguments().size() != 1)
            return resultWith(QvUDisks2Outcome::kRefused, "the disk service gave an answer of the wrong form");
        value = reply.arguments().front();
        // Properties.Get wraps the value in a variant; one level is unwrapped here.
        if (value.canConvert<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        return result;
    }

    QvUDisks2Result blockForDevice(uint32_t major, uint32_t minor, QString& objectPath, InterfaceProperties* interfaces)
    {
        ManagedObjects objects;
        QvUDisks2Result result = managedObjects(objects);
        if (!result.done())
            return result;
        // DeviceNumber is compared with the same makedev encoding. With glibc, 8:1 gives 2049. The
        // first object that matches, in object path order, wins.
        const qulonglong wanted = makedev(major, minor);
        for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
            const auto block = object.value().constFind(kBlockInterface);
            if (block == object.value().cend())
                continue;
            if (block.value().value("DeviceNumber").toULongLong() == wanted) {
                objectPath = object.key().path();
                if (interfaces != nullptr)
                    *interfaces = object.value();
                return result;
            }
        }
        return resultWith(QvUDisks2Outcome::kNotFound,
                          "the disk service knows no device " + std::to_string(major) + ":" + std::to_string(minor));
    }

private:
    QvDesktopBus fBus;
    int fTimeout;
};

// Opens a session and does the work in it; no service, or no memory, is the result.
QvUDisks2Result inSession(int timeout, const std::function<QvUDisks2Result(Session&)>& work)
{
    // Only std::bad_alloc is caught. If the service is unavailable, the failure from ready() is
    // returned and work never runs.
    try {
        Session session(timeout);
        QvUDisks2Result result;
        return session.ready(result) ? work(session) : result;
    } catch (const std::bad_alloc&) {
        return resultWith(QvUDisks2Outcome::kRefused, "out of memory");
    }
}

using BlockWork = std::function<QvUDisks2Result(Session&, const QString& blockPath, const InterfaceProperties&)>;

// Finds the block device's object and does the work on it.
QvUDisks2Result onBlock(int timeout, uint32_t major, uint32_t minor, const BlockWork& work)
{
    // Capturing by reference is sound here because the work runs synchronously inside this call.
    return inSession(timeout, [&](Session& session) {
        QString path;
        InterfaceProperties interfaces;
        QvUDisks2Result result = session.blockForDevice(major, minor, path, &interfaces);
        return result.done() ? work(session, path, interfaces) : result;
    });
}

// The object of the file system mounted at the path.
QvUDisks2Result filesystemAt(Session& session, const std::string& mountPath, QString& objectPath)
{
    ManagedObjects objects;
    QvUDisks2Result result = session.managedObjects(objects);
    if (!result.done())
        return result;
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        const auto filesystem = object.value().constFind(kFilesystemInterface);
        if (filesystem == object.value().cend())
            continue;
        // A file system can have several mount points. A match on any of them selects that object.
        for (const QByteArray& point : unpack<QList<QByteArray>>(filesystem.value().value("MountPoints")))
            if (pathFromBytes(point) == mountPath) {
                objectPath = object.key().path();
                return result;
            }
    }
    return resultWith(QvUDisks2Outcome::kNotFound, "the disk service knows no file system mounted at " + mountPath);
}

QVariantList noOptions()
{
    return {QVariant::fromValue(QVariantMap())};
}

} // namespace

void QvUDisks2SetDefaultTimeout(int milliseconds)
{
    // Zero or a negative value restores the built-in default.
    gDefaultTimeout.store(milliseconds > 0 ? milliseconds : kQvUDisks2DefaultTimeout);
}

int QvUDisks2DefaultTimeout()
{
    return gDefaultTimeout.load();
}

QvUDisks2Client::QvUDisks2Client(int timeoutMilliseconds)
    : fTimeout(timeoutMilliseconds > 0 ? timeoutMilliseconds : QvUDisks2DefaultTimeout())
{
}

bool QvUDisks2Client::serviceAvailable(std::string* reason) const
{
    // Success means only that the bus is reachable and the service has an owner. No method of the
    // service is called.
    const QvUDisks2Result result =
        inSession(fTimeout, [](Session&) { return resultWith(QvUDisks2Outcome::kDone, {}); });
    if (!result.done() && reason != nullptr)
        *reason = result.fReason;
    return result.done();
}

QvUDisks2Result QvUDisks2Client::findFilesystemForMountPath(const std::string& mountPath, std::string* objectPath) const
{
    return inSession(fTimeout, [&](Session& session) {
        QString path;
        QvUDisks2Result result = filesystemAt(session, mountPath, path);
        if (result.done() && objectPath != nullptr)
            *objectPath = path.toStdString();
        return result;
    });
}

QvUDisks2Result QvUDisks2Client::findBlockForDevice(uint32_t major, uint32_t minor, std::string* objectPath) const
{
    return onBlock(fTimeout, major, minor, [objectPath](Session&, const QString& path, const InterfaceProperties&) {
        if (objectPath != nullptr)
            *objectPath = path.toStdString();
        return resultWith(QvUDisks2Outcome::kDone, {});
    });
}

QvUDisks2Result QvUDisks2Client::unmountMountPath(const std::string& mountPath) const
{
    return inSession(fTimeout, [&](Session& session) {
        QString path;
        QvUDisks2Result result = filesystemAt(session, mountPath, path);
        return result.done() ? session.call(path, kFilesystemInterface, "Unmount", noOptions(), nullptr) : result;
    });
}

QvUDisks2Result QvUDisks2Client::unmountDevice(uint32_t major, uint32_t minor) const
{
    return onBlock(fTimeout, major, minor,
                   [](Session& session, const QString& path, const InterfaceProperties& interfaces) {
                       // A block without a Filesystem interface is reported as not mounted, and no
                       // call is sent.
                       if (!interfaces.contains(kFilesystemInterface))
                           return resultWith(QvUDisks2Outcome::kNotMounted, "the device holds no file system");
                       return session.call(path, kFilesystemInterface, "Unmount", noOptions(), nullptr);
                   });
}

QvUDisks2Result QvUDisks2Client::mountDevice(uint32_t major, uint32_t minor, std::string* mountPath) const
{
    return onBlock(fTimeout, major, minor,
                   [mountPath](Session& session, const QString& path, const InterfaceProperties&) {
                       QDBusMessage reply;
                       QvUDisks2Result result = session.call(path, kFilesystemInterface, "Mount", noOptions(), &reply);
                       // The first reply argument of Mount is taken as the mount path. An empty
                       // reply leaves *mountPath unchanged.
                       if (result.done() && mountPath != nullptr && !reply.arguments().isEmpty())
                           *mountPath = reply.arguments().front().toString().toStdString();
                       return result;
                   });
}

QvUDisks2Result QvUDisks2Client::setLabel(uint32_t major, uint32_t minor, const std::string& label) const
{
    return onBlock(fTimeout, major, minor, [&label](Session& session, const QString& path, const InterfaceProperties&) {
        // SetLabel takes the new label and an empty options dictionary.
        return session.call(path, kFilesystemInterface, "SetLabel",
                            {QString::fromStdString(label), QVariant::fromValue(QVariantMap())}, nullptr);
    });
}

QvUDisks2Result QvUDisks2Client::ejectDrive(uint32_t major, uint32_t minor) const
{
    return onBlock(fTimeout, major, minor, [](Session& session, const QString&, const InterfaceProperties& interfaces) {
        const QString drive = interfaces.value(kBlockInterface).value("Drive").value<QDBusObjectPath>().path();
        // A block with no drive reports "/" as its Drive path.
        if (drive.isEmpty() || drive == "/")
            return resultWith(QvUDisks2Outcome::kNotFound, "the device belongs to no drive");
        QVariant removable;
        QvUDisks2Result result = session.property(drive, kDriveInterface, "MediaRemovable", removable);
        if (!result.done())
            return result;
        // Removable media is ejected. Otherwise the drive is powered off, but only when it reports
        // CanPowerOff. Each property read can fail on its own, and its failure is returned as it
        // stands.
        if (removable.toBool())
            return session.call(drive, kDriveInterface, "Eject", noOptions(), nullptr);
        QVariant canPowerOff;
        result = session.property(drive, kDriveInterface, "CanPowerOff", canPowerOff);
        if (!result.done())
            return result;
        if (!canPowerOff.toBool())
            return resultWith(QvUDisks2Outcome::kRefused, "the drive can neither eject nor power off");
        return session.call(drive, kDriveInterface, "PowerOff", noOptions(), nullptr);
    });
}
