#pragma once
// The alert sounds: a job finished, a job failed or was cancelled, and the user's alert sound that
// every dialog sounds. Each is an event of the desktop's sound theme, played through the installed
// sound player only while the settings allow alert sounds. Playing never waits for the sound, and a
// machine without sound is not an error: it is logged once per run.

#include "foundation/QvError.h"
#include "shell/core/ShellCoreErrors.h"

#include <functional>
#include <string>

class QvHorn
{
public:
    enum class QvSound : int
    {
        kJobFinished = 0, // "complete"
        kJobFailed = 1,   // "dialog-error" (failed or cancelled)
        kUserAlert = 2,   // "bell", also what plays when the theme lacks an event
    };

    // Whether the settings allow alert sounds (the bridge's allowAlertSounds); any thread.
    using AllowQuery = std::function<bool(QvError* error)>;

    explicit QvHorn(AllowQuery allowAlertSounds);

    // 0 also when nothing plays (switched off, no sound device); 2037 for a sound without event.
    [[nodiscard]] QvError play(QvSound sound);
    // The theme's event of the sound; "" with 2037 for a value that names none.
    static std::string getSound(QvSound sound, QvError* error);

private:
    AllowQuery fAllowAlertSounds;
};
