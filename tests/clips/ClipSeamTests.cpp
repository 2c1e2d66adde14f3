// The camera-clip seam: what the program installs takes QuickTime and MPEG-4 movies by their four
// extensions and no other path, the vendors' supports start and close in their fixed order with
// the first failure stopping the walk, and the formats are tried in their fixed order (test
// supports and test formats are put into the slots).

#include "clips/CameraSupports.h"
#include "clips/JobTaskFileVideo.h"
#include "clips/VideoFormats.h"
#include "clips/quicktime/JobTaskFileVideoSV.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gCalls;
std::array<QvError, kQvCameraSupportCount> gStartCodes{};

template <size_t Index>
QvError StartSupport()
{
    gCalls.push_back("start " + std::to_string(Index));
    return gStartCodes[Index];
}

template <size_t Index>
void CloseSupport()
{
    gCalls.push_back("close " + std::to_string(Index));
}

// What every test format answers, by slot: "take" makes a task, "pass" answers null with 0, a
// number fails with that code.
std::array<std::string, kQvVideoFormatCount> gFormatAnswers;
int gTaskStandIn = 0;

template <size_t Index>
JobTaskFile* TestFormat(const char* path, JobEngineContext*, QvError* error)
{
    gCalls.push_back("format " + std::to_string(Index) + " " + path);
    const std::string& answer = gFormatAnswers[Index];
    if (answer == "take")
        return reinterpret_cast<JobTaskFile*>(&gTaskStandIn);
    if (answer != "pass")
        QvErrorSet(error, std::stoi(answer));
    return nullptr;
}

class ClipSeamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        gStartCodes.fill(0);
        gFormatAnswers.fill("pass");
        fPreviousHook = QvInstallCameraClipHook({});
        QvInstallCameraClipFormats();
    }
    void TearDown() override
    {
        JobTaskFileVideo::closeCameraSupport();
        for (size_t index = 0; index < kQvCameraSupportCount; ++index)
            QvSetCameraSupportOperations(static_cast<QvCameraSupport>(index), {});
        for (size_t index = 0; index < kQvVideoFormatCount; ++index)
            QvSetVideoFormatFactory(static_cast<QvVideoFormat>(index), nullptr);
        QvInstallCameraClipHook(fPreviousHook);
    }

    static void InstallTestSupports()
    {
        QvSetCameraSupportOperations(QvCameraSupport::kRed, {StartSupport<0>, CloseSupport<0>});
        QvSetCameraSupportOperations(QvCameraSupport::kBlackmagicRaw, {StartSupport<1>, CloseSupport<1>});
        QvSetCameraSupportOperations(QvCameraSupport::kArri, {StartSupport<2>, CloseSupport<2>});
        QvSetCameraSupportOperations(QvCameraSupport::kCanon, {StartSupport<3>, CloseSupport<3>});
    }

    static void InstallTestFormats()
    {
        QvSetVideoFormatFactory(QvVideoFormat::kBlackmagicRaw, TestFormat<0>);
        QvSetVideoFormatFactory(QvVideoFormat::kRed, TestFormat<1>);
        QvSetVideoFormatFactory(QvVideoFormat::kArri, TestFormat<2>);
        QvSetVideoFormatFactory(QvVideoFormat::kQuickTime, TestFormat<3>);
        QvSetVideoFormatFactory(QvVideoFormat::kCanon, TestFormat<4>);
        QvSetVideoFormatFactory(QvVideoFormat::kSony, TestFormat<5>);
    }

private:
    QvCameraClipHook fPreviousHook;
};

} // namespace

TEST_F(ClipSeamTest, InstalledSeamStartsWithoutVendorsAndFindsMoviesAndMakerClips)
{
    EXPECT_EQ(QvCameraClipInitCameraSupport(), 0);
    mavrel::test::ScopedTempDir card;
    for (const char* name :
         {"A001.braw", "A001.R3D", "a001.r3d", "A001C001.ari", "A001C001.arx", "A001C001.mxf", "C0001.MOV", "c.mov",
          "c.mp4", "C.MP4", "clip.Mov", "c.m4v", "A001.CRM", "A001.RMF", "C0001.MXF", "notes.txt", "README"}) {
        const std::string path = card / name;
        mavrel::test::WriteFile(path, "bytes");
        const std::string extension = path.substr(path.rfind('.') + 1);
        const bool movie = extension == "MOV" || extension == "mov" || extension == "mp4" || extension == "MP4";
        // ARRI frame files are known by their names; the extension-tested maker formats make their
        // tasks without their libraries.
        const bool makerClip = extension == "ari" || extension == "arx" || extension == "braw" || extension == "R3D" ||
                               extension == "r3d" || extension == "CRM" || extension == "RMF";
        QvError error = 99;
        std::unique_ptr<JobTaskFile> task(QvCameraClipCreateVideoFile(path.c_str(), nullptr, &error));
        EXPECT_EQ(error, 0) << path;
        EXPECT_EQ(dynamic_cast<JobTaskFileVideoSV*>(task.get()) != nullptr, movie) << path;
        EXPECT_EQ(task != nullptr, movie || makerClip) << path;
        // What a check before the job counts as clips by their names: every name a format takes, and
        // the MXF files of the formats that read the content (ARRI's and Sony's).
        const bool mxf = extension == "mxf" || extension == "MXF";
        EXPECT_EQ(QvCameraClipMayBeVideoFile(path.c_str()), movie || makerClip || mxf) << path;
    }
    QvCameraClipCloseCameraSupport();
}

TEST_F(ClipSeamTest, SupportsStartAndCloseInOrder)
{
    InstallTestSupports();
    EXPECT_EQ(QvCameraClipInitCameraSupport(), 0);
    QvCameraClipCloseCameraSupport();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"start 0", "start 1", "start 2", "start 3", "close 0", "close 1",
                                                "close 2", "close 3"}));
}

// The first failure stops the walk; only what started is closed, so a vendor library whose start
// failed or never ran is not asked to close.
TEST_F(ClipSeamTest, FailingSupportStopsTheWalk)
{
    InstallTestSupports();
    gStartCodes[1] = 42;
    EXPECT_EQ(JobTaskFileVideo::initCameraSupport(), 42);
    JobTaskFileVideo::closeCameraSupport();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"start 0", "start 1", "close 0"}));
}

TEST_F(ClipSeamTest, FormatsAreTriedInOrderAndTheFirstAnswerDecides)
{
    InstallTestFormats();
    struct Case
    {
        const char* path;
        std::array<const char*, kQvVideoFormatCount> answers;
        std::vector<std::string> asked; // slot numbers in the order asked
        bool task;
        QvError error;
    };
    const Case cases[] = {
        // Only the text after the last "." counts, and "braw" is tried first.
        {"/c/A001.R3D.braw", {"take", "take", "take", "take", "take", "take"}, {"0"}, true, 0},
        {"/c/A001.r3d", {"pass", "take", "pass", "pass", "pass", "pass"}, {"1"}, true, 0},
        // An extension decides alone, even without a task; content formats pass the path on.
        {"/c/A001.R3D", {"pass", "pass", "take", "pass", "pass", "pass"}, {"1"}, false, 0},
        {"/c/C0001.mov", {"pass", "pass", "pass", "take", "pass", "pass"}, {"2", "3"}, true, 0},
        {"/c/C0001.MP4", {"pass", "pass", "pass", "take", "pass", "pass"}, {"2", "3"}, true, 0},
        // Extensions are compared exactly.
        {"/c/clip.Mov", {"take", "take", "pass", "take", "take", "pass"}, {"2", "5"}, false, 0},
        {"/c/A001.RMF", {"pass", "pass", "pass", "pass", "take", "pass"}, {"2", "4"}, true, 0},
        {"/c/M4ROOT.XML", {"pass", "pass", "pass", "pass", "pass", "take"}, {"2", "5"}, true, 0},
        // An error ends the walk with null and the code.
        {"/c/A001C001.mxf", {"pass", "pass", "57", "pass", "pass", "take"}, {"2"}, false, 57},
        {"/c/A001.braw", {"58", "take", "take", "take", "take", "take"}, {"0"}, false, 58},
    };
    for (const Case& test : cases) {
        gCalls.clear();
        for (size_t index = 0; index < kQvVideoFormatCount; ++index)
            gFormatAnswers[index] = test.answers[index];
        QvError error = 99;
        JobTaskFile* task = JobTaskFileVideo::createVideoFile(test.path, nullptr, &error);
        EXPECT_EQ(task != nullptr, test.task) << test.path;
        EXPECT_EQ(error, test.error) << test.path;
        std::vector<std::string> expected;
        for (const std::string& slot : test.asked)
            expected.push_back("format " + slot + " " + test.path);
        EXPECT_EQ(gCalls, expected) << test.path;
    }
}
