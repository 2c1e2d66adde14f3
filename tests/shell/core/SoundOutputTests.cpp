// Where alert sounds can go, and the canberra player's quiet refusal where they cannot: no line of
// the sound library on standard error, one line in the log. The places are the test's own, so
// nothing here depends on the machine's sound cards or servers.

#include "foundation/ShellServices.h"
#include "shell/core/QvHorn.h"
#include "shell/core/QvSoundPlayer.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using mavrel::test::RecordingShellServices;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

namespace {

constexpr const char* kNoOutput = "no sound card and no sound server";

TEST(SoundOutputs, ACardOrAServerIsEnough)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> cards; // the kernel's card list; none when it has no such file
        std::vector<std::string> sockets; // under the runtime folder
        std::string pulseServer;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"nothing at all", std::nullopt, {}, "", false},
        {"the kernel lists no card", "--- no soundcards ---\n", {}, "", false},
        {"a card",
         " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000\n",
         {},
         "",
         true},
        {"PulseAudio's socket", std::nullopt, {"pulse/native"}, "", true},
        {"PipeWire's socket", "--- no soundcards ---\n", {"pipewire-0"}, "", true},
        {"a server named outright", std::nullopt, {}, "tcp:studio:4713", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedTempDir folder;
        QvSoundOutputs outputs;
        outputs.fCardsFile = folder / "cards";
        outputs.fRuntimeFolder = folder / "run";
        outputs.fPulseServer = test.pulseServer;
        if (test.cards)
            WriteFile(outputs.fCardsFile, *test.cards);
        for (const std::string& socket : test.sockets) {
            std::filesystem::create_directories((std::filesystem::path(outputs.fRuntimeFolder) / socket).parent_path());
            WriteFile(outputs.fRuntimeFolder + "/" + socket, "");
        }
        std::string reason;
        EXPECT_EQ(QvSoundOutputExists(outputs, &reason), test.exists);
        EXPECT_EQ(reason, test.exists ? "" : kNoOutput);
    }
}

TEST(SoundOutputs, WithoutOneTheCanberraPlayerStaysQuietAndTheHornLogsItOnce)
{
    ScopedTempDir folder;
    QvSoundOutputs none;
    none.fCardsFile = folder / "cards";
    none.fRuntimeFolder = folder / "run";
    int asked = 0;
    const std::shared_ptr<QvSoundPlayer> player = QvMakeCanberraSoundPlayer([&] {
        ++asked;
        return none;
    });
    auto services = std::make_shared<RecordingShellServices>();
    const std::shared_ptr<QvShellServices> previousServices = QvShellServicesInstall(services);
    const std::shared_ptr<QvSoundPlayer> previousPlayer = QvSoundPlayerInstall(player);

    testing::internal::CaptureStderr();
    std::string reason;
    EXPECT_EQ(player->play("bell", &reason), QvSoundPlayer::Result::kUnavailable);
    QvHorn horn([](QvError*) { return true; });
    for (const QvHorn::QvSound sound :
         {QvHorn::QvSound::kJobFinished, QvHorn::QvSound::kJobFailed, QvHorn::QvSound::kUserAlert})
        EXPECT_EQ(horn.play(sound), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reason, kNoOutput);
    EXPECT_EQ(asked, 4) << "asked before every sound, so a device that comes later is used";
    // Once per run: an earlier test of this process may have written the line already.
    const std::vector<std::string> lines = services->loggedTexts();
    EXPECT_LE(lines.size(), 1u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, std::string("Alert sounds are not available: ") + kNoOutput);

    QvSoundPlayerInstall(previousPlayer);
    QvShellServicesInstall(previousServices);
}

} // namespace
