#pragma once
// What plays the program's alert sounds: an event of the desktop's sound theme by its name
// ("complete", "dialog-error", "bell"). The program's player is libcanberra's; tests install one
// that records. Any thread; the player does not wait for the sound to end.

#include <functional>
#include <memory>
#include <string>

class QvSoundPlayer
{
public:
    enum class Result
    {
        kPlaying,     // handed to the sound server
        kNoSuchSound, // the theme has no sound for the event
        kUnavailable, // no sound device or server; the reason says why
    };

    virtual ~QvSoundPlayer() = default;
    virtual Result play(const std::string& eventId, std::string* reason) = 0;
};

// Where a sound could go: a sound card the kernel lists, or a sound server's socket. Without
// either the sound library would only print its failures on standard error at every attempt.
struct QvSoundOutputs
{
    std::string fCardsFile = "/proc/asound/cards";
    std::string fPulseServer;   // PULSE_SERVER: a server named outright
    std::string fRuntimeFolder; // XDG_RUNTIME_DIR, where the servers' sockets lie
    // The places of this machine and session.
    static QvSoundOutputs ofThisMachine();
};

// Whether a sound card or a sound server is there; when neither is, the reason says so.
bool QvSoundOutputExists(const QvSoundOutputs& outputs, std::string* reason);

// The player in use: the installed one, else the process's canberra player (made at first use).
std::shared_ptr<QvSoundPlayer> QvSoundPlayerShared();
// Installs a player and returns the previous one; null goes back to canberra.
std::shared_ptr<QvSoundPlayer> QvSoundPlayerInstall(std::shared_ptr<QvSoundPlayer> player);
// A new canberra player with its own context. It asks the outputs before every sound and hands
// the sound library nothing while there is none (unavailable).
std::shared_ptr<QvSoundPlayer>
QvMakeCanberraSoundPlayer(std::function<QvSoundOutputs()> outputs = &QvSoundOutputs::ofThisMachine);
