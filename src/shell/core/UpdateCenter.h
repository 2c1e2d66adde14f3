#pragma once
// The program's own update monitor: its address, identifier and schedule come from the program and
// the user preferences, it keeps the check time stamps in the preferences file and it brings up the
// update window when an automatic check finds something. Made by the back end's start-up, started
// when launching has finished. Main thread only.

#include "foundation/QvError.h"
#include "jobcenter/config/PreferencesHandler.h"
#include "platform/QvPlistValue.h"
#include "shell/core/ShellCoreErrors.h"
#include "shell/core/ZEL_UpdateMonitor.h"

#include <functional>
#include <memory>

class QEventLoop;

// The one format of the stored time stamps.
constexpr const char* kUpdateTimeStampFormat = "%Y-%m-%d %H:%M:%S";

// Held by shared pointers (the back end's top object and, while update windows use it, the
// application delegate), so letting it go at termination never frees it under a user.
class UpdateCenter : public ZEL_UpdateMonitor,
                     public ZEL_UpdateMonitorClient,
                     public std::enable_shared_from_this<UpdateCenter>
{
public:
    // Sets the monitor up from the program and the record; `error` receives the configuration's
    // code (105 without an address). An unreadable time stamp counts as none, with a log line.
    UpdateCenter(const QvPreferencesRec& preferences, QvError* error);
    ~UpdateCenter() override;

    [[nodiscard]] QvError finishMonitorConfiguration(const QvPreferencesRec& preferences);

    void downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error, uint32_t percentDone) override;

    [[nodiscard]] QvError saveUpdateLaterTimeStamp();
    [[nodiscard]] QvError saveLastCheckForUpdatesTimeStamp();
    [[nodiscard]] QvError resetUpdateLaterTimeStamp();

    // Nests an event loop until stopLoop; stopping when no loop runs does nothing.
    void runLoop();
    void stopLoop();

    // The preferences as a dictionary of frames.
    static QvPlistValue getUpdatePayloadFrom(const QvPlistValue& preferences, const char* key, QvError* error);
    [[nodiscard]] QvError saveCurrentTimeStampForPreferencesPacket(QvPlistValue& preferences, const char* key) const;
    [[nodiscard]] QvError saveCurrentTimeStampForUpdateFrame(const char* key);
    [[nodiscard]] QvError resetUpdateLaterTimeStampIn(QvPlistValue& preferences);

    // Seams: what opens the update window (TopMavrel's showUpdateWindowWithMonitor in the
    // program), and where the preferences are read and written (TopMavrel's).
    void setShowUpdateWindowHook(std::function<void(ZEL_UpdateMonitor*)> hook) { fShowUpdateWindow = std::move(hook); }
    void setPreferencesAccess(std::function<QvPlistValue(QvError*)> read,
                              std::function<QvError(const QvPlistValue&)> write);

private:
    std::function<void(ZEL_UpdateMonitor*)> fShowUpdateWindow;
    std::function<QvPlistValue(QvError*)> fReadPreferences;
    std::function<QvError(const QvPlistValue&)> fWritePreferences;
    QEventLoop* fLoop = nullptr;
};
