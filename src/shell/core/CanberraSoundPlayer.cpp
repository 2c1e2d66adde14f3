#include "platform/BuildInfo.h"
#include "shell/core/QvSoundPlayer.h"

#include <canberra.h>

#include <mutex>
#include <optional>
#include <utility>

namespace {

// One canberra context, opened at the first sound; canberra's contexts are not safe to share
// between threads, so every call holds the lock. Playing returns once the server has the request.
class CanberraSoundPlayer final : public QvSoundPlayer
{
public:
    ~CanberraSoundPlayer() override
    {
        if (fContext != nullptr)
            ca_context_destroy(fContext);
    }

    Result play(const std::string& eventId, std::string* reason) override
    {
        std::lock_guard lock(fMutex);
        if (const int opened = open(); opened != CA_SUCCESS) {
            if (reason != nullptr)
                *reason = ca_strerror(opened);
            return Result::kUnavailable;
        }
        const int played = ca_context_play(fContext, 0, CA_PROP_EVENT_ID, eventId.c_str(), nullptr);
        if (played == CA_SUCCESS)
            return Result::kPlaying;
        if (reason != nullptr)
            *reason = ca_strerror(played);
        return played == CA_ERROR_NOTFOUND ? Result::kNoSuchSound : Result::kUnavailable;
    }

private:
    int open()
    {
        if (fOpenResult)
            return *fOpenResult;
        int result = ca_context_create(&fContext);
        if (result == CA_SUCCESS)
            result = ca_context_change_props(fContext, CA_PROP_APPLICATION_NAME, "Mavrel", CA_PROP_APPLICATION_ID,
                                             QvApplicationIdentifier(), nullptr);
        if (result == CA_SUCCESS)
            result = ca_context_open(fContext);
        fOpenResult = result;
        return result;
    }

    std::mutex fMutex;
    ca_context* fContext = nullptr;
    std::optional<int> fOpenResult;
};

std::mutex gPlayerMutex;
std::shared_ptr<QvSoundPlayer> gInstalled;
std::shared_ptr<QvSoundPlayer> gCanberra;

} // namespace

std::shared_ptr<QvSoundPlayer> QvMakeCanberraSoundPlayer()
{
    return std::make_shared<CanberraSoundPlayer>();
}

std::shared_ptr<QvSoundPlayer> QvSoundPlayerShared()
{
    std::lock_guard lock(gPlayerMutex);
    if (gInstalled)
        return gInstalled;
    if (!gCanberra)
        gCanberra = QvMakeCanberraSoundPlayer();
    return gCanberra;
}

std::shared_ptr<QvSoundPlayer> QvSoundPlayerInstall(std::shared_ptr<QvSoundPlayer> player)
{
    std::lock_guard lock(gPlayerMutex);
    return std::exchange(gInstalled, std::move(player));
}
