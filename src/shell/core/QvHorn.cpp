// The alert sounds of a job's end and of every dialog.

#include "shell/core/QvHorn.h"

#include "foundation/ShellServices.h"
#include "shell/core/QvSoundPlayer.h"

#include <atomic>
#include <memory>
#include <utility>

namespace {

// The fallback event: play() retries with it when the theme lacks the asked one, and skips that
// retry when the asked event already is this one.
constexpr const char* kUserAlertEvent = "bell";

std::atomic<bool> gUnavailableLogged{false};

void LogUnavailableOnce(const std::string& reason)
{
    // exchange returns the previous value, so only the first caller on any thread sees false and
    // logs; every later unavailable result stays silent for the rest of the run.
    if (!gUnavailableLogged.exchange(true))
        QvLog("Alert sounds are not available: %s", reason.c_str());
}

} // namespace

QvHorn::QvHorn(AllowQuery allowAlertSounds) : fAllowAlertSounds(std::move(allowAlertSounds)) {}

std::string QvHorn::getSound(QvSound sound, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    switch (sound) {
    case QvSound::kJobFinished:
        return "complete";
    case QvSound::kJobFailed:
        return "dialog-error";
    case QvSound::kUserAlert:
        return kUserAlertEvent;
    }
    // Reached only by a value outside the three enumerators, for example static_cast<QvSound>(7),
    // which falls out of the switch.
    QvErrorSet(error, kQvCancelledOrNotMade);
    return {};
}

QvError QvHorn::play(QvSound sound)
{
    QvError allowError = kQvNoError;
    // An empty query, or one that answers no, ends here with no error and no sound; allowError is
    // not read.
    if (!fAllowAlertSounds || !fAllowAlertSounds(&allowError))
        return kQvNoError;
    QvError error = kQvNoError;
    const std::string event = getSound(sound, &error);
    if (error != kQvNoError)
        return error;
    const std::shared_ptr<QvSoundPlayer> player = QvSoundPlayerShared();
    std::string reason;
    // One retry with "bell"; if the retry also finds no sound, nothing more is tried.
    QvSoundPlayer::Result result = player->play(event, &reason);
    // A theme without the event still gets the user's attention with the alert sound.
    if (result == QvSoundPlayer::Result::kNoSuchSound && event != kUserAlertEvent)
        result = player->play(kUserAlertEvent, &reason);
    // Only kUnavailable is logged, and every player result returns no error.
    if (result == QvSoundPlayer::Result::kUnavailable)
        LogUnavailableOnce(reason);
    return kQvNoError;
}
