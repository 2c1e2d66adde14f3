#pragma once
// A sound player for tests: records every event it is asked to play and answers from a table
// (events the "theme" lacks, or no sound device at all). Any thread. Header only: the support
// library does not link the shell's core, the suites that use it do.

#include "shell/core/QvSoundPlayer.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mavrel::test {

class RecordingSoundPlayer : public QvSoundPlayer
{
public:
    Result play(const std::string& eventId, std::string* reason) override
    {
        std::lock_guard lock(fMutex);
        if (fUnavailable) {
            if (reason != nullptr)
                *reason = "no sound device";
            return Result::kUnavailable;
        }
        if (fMissing.count(eventId) != 0) {
            if (reason != nullptr)
                *reason = "no such sound";
            return Result::kNoSuchSound;
        }
        fPlayed.push_back(eventId);
        return Result::kPlaying;
    }

    void setMissingEvents(std::set<std::string> events)
    {
        std::lock_guard lock(fMutex);
        fMissing = std::move(events);
    }
    void setUnavailable(bool unavailable)
    {
        std::lock_guard lock(fMutex);
        fUnavailable = unavailable;
    }
    std::vector<std::string> played() const
    {
        std::lock_guard lock(fMutex);
        return fPlayed;
    }

private:
    mutable std::mutex fMutex;
    std::vector<std::string> fPlayed;
    std::set<std::string> fMissing;
    bool fUnavailable = false;
};

// Installs a new recording player for the scope and gives the previous one back at its end.
class ScopedRecordingSoundPlayer
{
public:
    ScopedRecordingSoundPlayer() : fPrevious(QvSoundPlayerInstall(fPlayer)) {}
    ~ScopedRecordingSoundPlayer() { QvSoundPlayerInstall(fPrevious); }
    ScopedRecordingSoundPlayer(const ScopedRecordingSoundPlayer&) = delete;
    ScopedRecordingSoundPlayer& operator=(const ScopedRecordingSoundPlayer&) = delete;
    RecordingSoundPlayer& operator*() const { return *fPlayer; }
    RecordingSoundPlayer* operator->() const { return fPlayer.get(); }

private:
    std::shared_ptr<RecordingSoundPlayer> fPlayer = std::make_shared<RecordingSoundPlayer>();
    std::shared_ptr<QvSoundPlayer> fPrevious;
};

} // namespace mavrel::test
