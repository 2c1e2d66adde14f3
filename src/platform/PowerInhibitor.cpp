// The desktop power inhibitor: the screen saver's and logind's blocks while jobs run.

#include "platform/PowerInhibitor.h"

#include "platform/DesktopBus.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <new>

// The base holds no state; because this destructor is virtual, destroying a DesktopPowerInhibitor
// through a PowerInhibitor pointer runs the derived destructor, which releases.
PowerInhibitor::~PowerInhibitor() = default;

namespace {

// Passed to every bus wait here: both owner checks, both Inhibit calls and the UnInhibit call, so
// a stalled service delays hold() or release() only by this bound per wait.
constexpr int kReplyTimeout = 5000; // milliseconds; an inhibition is never worth a longer wait

constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
constexpr char kLoginService[] = "org.freedesktop.login1";

// The answer, or the reason in `reason`.
bool callService(QvDesktopBus& bus, const QDBusMessage& message, QDBusMessage& reply, std::string& reason)
{
    reply = bus.connection().call(message, QDBus::Block, kReplyTimeout);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return true;
    reason = message.service().toStdString() + ": " +
             (reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString()
                                                         : std::string("an answer of the wrong form"));
    return false;
}

// Holds at most one inhibition of each kind: the screen saver's lasts while fScreenSaverBus stays
// open, logind's while fLoginDescriptor stays open. fMutex serialises hold() and release(),
// including the release from the destructor.
class DesktopPowerInhibitor : public PowerInhibitor
{
public:
    ~DesktopPowerInhibitor() override { release(); }

    bool hold(std::string* reason) override
    {
        try {
            std::lock_guard lock(fMutex);
            // Either inhibition counts as held, so a second hold() returns true without retrying
            // whichever one failed before.
            if (fScreenSaverBus || fLoginDescriptor >= 0)
                return true;
            std::string screenSaverReason;
            std::string loginReason;
            // Both are tried even when the first succeeds, so each one the desktop offers is
            // taken; success of either is enough.
            const bool screenSaver = holdScreenSaver(screenSaverReason);
            const bool login = holdLogin(loginReason);
            if (screenSaver || login)
                return true;
            if (reason != nullptr)
                *reason = screenSaverReason + "; " + loginReason;
            return false;
        } catch (const std::bad_alloc&) {
            if (reason != nullptr)
                *reason = "out of memory";
            return false;
        }
    }

    void release() override
    {
        std::lock_guard lock(fMutex);
        // fCookie is the number Inhibit returned; UnInhibit needs it to name this inhibition.
        if (fScreenSaverBus) {
            QDBusMessage message = QDBusMessage::createMethodCall(kScreenSaverService, "/org/freedesktop/ScreenSaver",
                                                                  kScreenSaverService, "UnInhibit");
            message.setArguments({fCookie});
            // Closing the connection ends the inhibition too, should the call fail.
            (void)fScreenSaverBus->connection().call(message, QDBus::Block, kReplyTimeout);
            fScreenSaverBus.reset();
        }
        if (fLoginDescriptor >= 0) {
            close(fLoginDescriptor);
            // -1 marks nothing held, so a later release() or the destructor does nothing more.
            fLoginDescriptor = -1;
        }
    }

private:
    bool holdScreenSaver(std::string& reason)
    {
        // A fresh session connection on the heap, so it can be kept in fScreenSaverBus after
        // success; on every early return the unique_ptr closes it.
        auto bus = std::make_unique<QvDesktopBus>(QvDesktopBus::kSession);
        if (!bus->hasOwner(kScreenSaverService, kReplyTimeout, &reason))
            return false;
        QDBusMessage message = QDBusMessage::createMethodCall(kScreenSaverService, "/org/freedesktop/ScreenSaver",
                                                              kScreenSaverService, "Inhibit");
        message.setArguments(
            {QString::fromLatin1(kQvPowerInhibitApplication), QString::fromLatin1(kQvPowerInhibitReason)});
        QDBusMessage reply;
        if (!callService(*bus, message, reply, reason))
            return false;
        bool isNumber = false;
        // A first argument that does not convert to an unsigned number fails here even though
        // callService accepted the reply.
        fCookie = reply.arguments().front().toUInt(&isNumber);
        if (!isNumber) {
            reason = "org.freedesktop.ScreenSaver: an answer of the wrong form";
            return false;
        }
        // The service ties the inhibition to this connection: it stays open until release().
        fScreenSaverBus = std::move(bus);
        return true;
    }

    bool holdLogin(std::string& reason)
    {
        // A local connection is enough: logind ties the block to the returned descriptor, not to
        // this connection, so the bus may close when this returns.
        QvDesktopBus bus(QvDesktopBus::kSystem);
        if (!bus.hasOwner(kLoginService, kReplyTimeout, &reason))
            return false;
        QDBusMessage message = QDBusMessage::createMethodCall(kLoginService, "/org/freedesktop/login1",
                                                              "org.freedesktop.login1.Manager", "Inhibit");
        // What to block ("idle"), who and why (shown by the desktop), and the mode "block".
        message.setArguments({QStringLiteral("idle"), QString::fromLatin1(kQvPowerInhibitApplication),
                              QString::fromLatin1(kQvPowerInhibitReason), QStringLiteral("block")});
        QDBusMessage reply;
        if (!callService(bus, message, reply, reason))
            return false;
        const QVariant value = reply.arguments().front();
        if (!value.canConvert<QDBusUnixFileDescriptor>() || !value.value<QDBusUnixFileDescriptor>().isValid()) {
            reason = "org.freedesktop.login1: no descriptor in the answer (descriptor passing unavailable?)";
            return false;
        }
        // The message's descriptor closes with the message: keep a duplicate of our own.
        fLoginDescriptor = fcntl(value.value<QDBusUnixFileDescriptor>().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fLoginDescriptor < 0) {
            reason = "org.freedesktop.login1: the descriptor could not be kept";
            return false;
        }
        return true;
    }

    std::mutex fMutex;
    std::unique_ptr<QvDesktopBus> fScreenSaverBus;
    // Meaningful only while fScreenSaverBus is set.
    uint32_t fCookie = 0;
    int fLoginDescriptor = -1;
};

} // namespace

// Callers must check for null: allocation failure yields nullptr, not an exception.
std::unique_ptr<PowerInhibitor> CreateDesktopPowerInhibitor()
{
    try {
        return std::make_unique<DesktopPowerInhibitor>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
