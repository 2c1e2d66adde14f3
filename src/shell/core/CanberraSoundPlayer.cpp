// The sound player over libcanberra, and the machine's sound outputs.

#include "platform/BuildInfo.h"
#include "shell/core/QvSoundPlayer.h"

#include <canberra.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

namespace {

// One canberra context, opened at the first sound; canberra's contexts are not safe to share
// between threads, so every call holds the lock. Playing returns once the server has the request.
class CanberraSoundPlayer final : public QvSoundPlayer
{
public:
    explicit CanberraSoundPlayer(std::function<QvSoundOutputs()> outputs) : fOutputs(std::move(outputs)) {}

    ~CanberraSoundPlayer() override
    {
        if (fContext != nullptr)
            ca_context_destroy(fContext);
    }

    Result play(const std::string& eventId, std::string* reason) override
    {
        std::lock_guard lock(fMutex);
        // Asked every time: a headset plugged in or a sound server started later is used then.
        if (fOutputs && !QvSoundOutputExists(fOutputs(), reason))
            return Result::kUnavailable;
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

    const std::function<QvSoundOutputs()> fOutputs;
    std::mutex fMutex;
    ca_context* fContext = nullptr;
    std::optional<int> fOpenResult;
};

// A line of the kernel's card list that names a card: its number first (" 0 [PCH   ]: ...").
bool ListsACard(const std::string& cards)
{
    std::istringstream lines(cards);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])) != 0)
            return true;
    }
    return false;
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::mutex gPlayerMutex;
std::shared_ptr<QvSoundPlayer> gInstalled;
std::shared_ptr<QvSoundPlayer> gCanberra;

} // namespace

QvSoundOutputs QvSoundOutputs::ofThisMachine()
{
    QvSoundOutputs outputs;
    outputs.fPulseServer = Environment("PULSE_SERVER");
    outputs.fRuntimeFolder = Environment("XDG_RUNTIME_DIR");
    if (outputs.fRuntimeFolder.empty())
        outputs.fRuntimeFolder = "/run/user/" + std::to_string(getuid());
    return outputs;
}

bool QvSoundOutputExists(const QvSoundOutputs& outputs, std::string* reason)
{
    if (!outputs.fPulseServer.empty())
        return true;
    std::error_code ignored;
    // PulseAudio's socket, and PipeWire's own and the one it offers PulseAudio's clients.
    for (const char* socket : {"pulse/native", "pipewire-0"})
        if (!outputs.fRuntimeFolder.empty() &&
            std::filesystem::exists(std::filesystem::path(outputs.fRuntimeFolder) / socket, ignored))
            return true;
    std::ifstream file(outputs.fCardsFile);
    std::stringstream cards;
    cards << file.rdbuf();
    if (ListsACard(cards.str()))
        return true;
    if (reason != nullptr)
        *reason = "no sound card and no sound server";
    return false;
}

std::shared_ptr<QvSoundPlayer> QvMakeCanberraSoundPlayer(std::function<QvSoundOutputs()> outputs)
{
    return std::make_shared<CanberraSoundPlayer>(std::move(outputs));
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
