#pragma once
// What plays the program's alert sounds: an event of the desktop's sound theme by its name
// ("complete", "dialog-error", "bell"). The program's player is libcanberra's; tests install one
// that records. Any thread; the player does not wait for the sound to end.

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

// The player in use: the installed one, else the process's canberra player (made at first use).
std::shared_ptr<QvSoundPlayer> QvSoundPlayerShared();
// Installs a player and returns the previous one; null goes back to canberra.
std::shared_ptr<QvSoundPlayer> QvSoundPlayerInstall(std::shared_ptr<QvSoundPlayer> player);
// A new canberra player with its own context (the smoke test).
std::shared_ptr<QvSoundPlayer> QvMakeCanberraSoundPlayer();
