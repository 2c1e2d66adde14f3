// The job center's camera-clip door: the defaults before anything is installed, and that the
// installed operations are the ones called.

#include "jobcenter/engine/CameraClipHook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gCalls;

QvError RecordingInit()
{
    gCalls.push_back("init");
    return 71;
}

void RecordingClose()
{
    gCalls.push_back("close");
}

JobTaskFile* RecordingCreate(const char* path, Job*, QvError* error)
{
    gCalls.push_back(std::string("create ") + path);
    QvErrorSet(error, 33);
    return nullptr;
}

// Restores whatever was installed before the test.
class CameraClipHookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fPrevious = QvInstallCameraClipHook({});
        gCalls.clear();
    }
    void TearDown() override { QvInstallCameraClipHook(fPrevious); }

private:
    QvCameraClipHook fPrevious;
};

} // namespace

TEST_F(CameraClipHookTest, DefaultsStartNothingAndRecogniseNoClip)
{
    EXPECT_EQ(QvCameraClipInitCameraSupport(), 0);
    QvCameraClipCloseCameraSupport();
    QvError error = 99;
    EXPECT_EQ(QvCameraClipCreateVideoFile("/card/A001.braw", nullptr, &error), nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(QvCameraClipCreateVideoFile("/card/A001.braw", nullptr, nullptr), nullptr);
}

TEST_F(CameraClipHookTest, InstalledOperationsAreCalledAndReplacedOnesReturned)
{
    QvCameraClipHook hook;
    hook.fInitCameraSupport = RecordingInit;
    hook.fCloseCameraSupport = RecordingClose;
    hook.fCreateVideoFile = RecordingCreate;
    const QvCameraClipHook before = QvInstallCameraClipHook(hook);
    EXPECT_EQ(before.fInitCameraSupport, nullptr);

    EXPECT_EQ(QvCameraClipInitCameraSupport(), 71);
    QvError error = 0;
    EXPECT_EQ(QvCameraClipCreateVideoFile("/card/clip.mov", nullptr, &error), nullptr);
    EXPECT_EQ(error, 33);
    QvCameraClipCloseCameraSupport();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"init", "create /card/clip.mov", "close"}));

    const QvCameraClipHook replaced = QvInstallCameraClipHook({});
    EXPECT_EQ(replaced.fCreateVideoFile, RecordingCreate);
    EXPECT_EQ(QvCameraClipInitCameraSupport(), 0);
}
