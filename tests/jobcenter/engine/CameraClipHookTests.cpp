// The job center's camera-clip door: the defaults before anything is installed, and that the
// installed operations are the ones called.

#include "jobcenter/engine/CameraClipHook.h"

#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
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

JobEngineContext* gContextSeen = nullptr;

JobTaskFile* RecordingCreate(const char* path, JobEngineContext* job, QvError* error)
{
    gCalls.push_back(std::string("create ") + path);
    gContextSeen = job;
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

// The clip factory gets the engine context of the task being made, so a clip knows its job even
// where the context is no job (tests, benchmarks).
TEST_F(CameraClipHookTest, FactoryGetsTheEngineContext)
{
    QvCameraClipHook hook;
    hook.fCreateVideoFile = RecordingCreate;
    QvInstallCameraClipHook(hook);
    mavrel::test::ScopedTempDir folder;
    mavrel::test::WriteFile(folder / "clip.mov", "bytes");
    QvError error = kQvNoError;
    VolumeMonitor monitor(&error);
    StandaloneEngineContext context("HOOK", QvSettingsRec{}, QvTemplateRec{}, &monitor);
    gContextSeen = nullptr;
    std::unique_ptr<JobTaskFile> task(JobTaskFile::createJobTaskFile(folder / "clip.mov", &context, &error));
    EXPECT_EQ(gContextSeen, &context);
    // Recognition failed (33): the file is still a plain file task.
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(task->isVideoFile());
}
