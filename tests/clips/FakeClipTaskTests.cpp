// A card of fake clips goes through the engine as clip tasks: recognised by the clip formats,
// copied and verified like any other file, and asked for metadata afterwards.

#include "support/FakeClipTask.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvPacket.h"
#include "jobcenter/engine/CopyEngine.h"
#include "jobcenter/engine/SourceItemTasks.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "support/PacketOwner.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace mavrel::test {
namespace {

// Two fake clips and one plain text file go through task creation, copying and verification, and
// only the clips are then asked for metadata, so the plain file checks that non-clips take the
// ordinary file path.
TEST(FakeClipTask, ACardOfFakeClipsCopiesAndVerifiesAsClipTasks)
{
    ScopedShellServices shell(std::make_shared<RecordingShellServices>());
    ScopedFakeClipFormat clips;
    ScopedTempDir temp;
    FixtureGenerator generator(91);
    const std::string card = temp / "src/CARD";
    const std::vector<std::string> names = {"A001C001.mavrelfake", "A001C002.mavrelfake", "notes.txt"};
    for (const std::string& name : names)
        generator.writeFile(card + "/" + name, 3000);

    QvError error = kQvNoError;
    VolumeMonitor monitor(&error);
    StandaloneEngineContext context("CLIPS", QvSettingsRec{}, QvTemplateRec{}, &monitor);
    // The array owns the tasks through JobTask::Delete, so they are released even when an ASSERT
    // below ends the test early.
    QvArray<JobTask*> tasks(&JobTask::Delete);
    for (const std::string& name : names) {
        // Rooting the tasks at "src" keeps "CARD/name" as the relative path, which is why the
        // copies are read back from "dst/CARD".
        JobTask* task = JobTask::createJobTask(card + "/" + name, temp / "src", &context, &error);
        ASSERT_NE(task, nullptr) << name;
        task->setSettingsRec(context.settingsRec());
        task->setTemplateRec(context.templateRec());
        ASSERT_EQ(task->addDestination(temp / "dst"), 0);
        tasks.add(task);
    }
    // The run makes the folders before copying; a task never makes them itself.
    ASSERT_EQ(CreateTaskDestinationFolders(context, std::vector<JobTask*>(tasks.begin(), tasks.end())), 0);
    // Verification reads the destinations, so it only makes sense after the copy has written them.
    ASSERT_EQ(CopyEngine::copy(context, tasks), 0);
    ASSERT_EQ(CopyEngine::verifyForType(context, tasks, kQvVerifyDestinations), 0);

    // The job makes these inside its archive folder.
    WriteFile(temp / "metadata/.keep", "");
    WriteFile(temp / "thumbnails/.keep", "");
    // The names are matched to the tasks by position, which holds because the tasks were added in
    // the order of the names.
    size_t index = 0;
    for (JobTask* task : tasks) {
        const std::string& name = names[index++];
        EXPECT_EQ(ReadFile(temp / ("dst/CARD/" + name)), ReadFile(card + "/" + name)) << name;
        // Every task, clip or not, must finish its sub-task after copying and verifying.
        EXPECT_EQ(task->fSubTaskState.get(), kQvSubTaskDone) << name;
        const bool isClip = name.find(".mavrelfake") != std::string::npos;
        EXPECT_EQ(task->isVideoFile(), isClip) << name;
        EXPECT_EQ(task->jobRef(), &context) << name;
        if (!isClip)
            continue;
        // The clip side of a task is reached through videoFile; the cast fails for anything that
        // is not a JobTaskFileVideo.
        auto* clip = dynamic_cast<JobTaskFileVideo*>(task->videoFile());
        ASSERT_NE(clip, nullptr) << name;
        ASSERT_TRUE(clip->canReadMetaData());
        EXPECT_EQ(clip->generateMetaDataAndThumbnails(temp / "metadata", temp / "thumbnails", context.templateRec()),
                  0);
        PacketOwner packet(QvPacketCreate(1, &error));
        QvFrameRec* frame = clip->createQvFrameRec(&error);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(QvPacketAppendFrame(packet.get(), frame), 0);
        // The frame is still read after it has been appended to the packet.
        EXPECT_NE(QvFrameGetPayloadForKey(frame, "kMetadataFilenameKey", &error), nullptr) << name;
    }
}

} // namespace
} // namespace mavrel::test
