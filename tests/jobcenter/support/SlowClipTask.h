#pragma once
// The fake clip as a plain job-center task, for job tests that must catch a job while its clip's
// metadata and thumbnail work is still running: that work waits until the test lets it go (so no
// timing decides where the job stands), and counters show whether it is running or done. Needs no
// clip library.

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/support/JobCenterRig.h"
#include "support/FakeClip.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

namespace mavrel::test {

struct SlowClipCounters
{
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
};

class SlowClipTask : public JobTaskFile
{
public:
    SlowClipTask(const std::string& path, QvError* error, Gate& release, SlowClipCounters& counters)
        : JobTaskFile(path, nullptr, error), fClip(path, path, FakeClipSettings{}), fRelease(release),
          fCounters(counters)
    {
    }

    bool isVideoFile() const override { return true; }
    bool canReadMetaData() override { return fClip.canReadMetaData(); }
    bool canCreateThumbnails() override { return fClip.canCreateThumbnails(); }
    QvError generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                          const QvTemplateRec* templateRecord) override
    {
        ++fCounters.running;
        fRelease.wait();
        const QvError code =
            fClip.generateMetaDataAndThumbnails(metadataFolder, thumbnailFolder, FakeClipTemplateOf(templateRecord));
        --fCounters.running;
        ++fCounters.finished;
        return code;
    }
    QvFrameRec* createQvFrameRec(QvError* error) override { return fClip.createQvFrameRec(error); }

private:
    FakeClip fClip;
    Gate& fRelease;
    SlowClipCounters& fCounters;
};

// Installs the slow fake clips as the only clip format for the scope (one scope at a time); their
// work waits until release() (or the gate's own limit). Keep it until the jobs that use it have ended.
class ScopedSlowClipFormat
{
public:
    ScopedSlowClipFormat()
    {
        Current() = &fRelease;
        Counters().running = 0;
        Counters().finished = 0;
        QvCameraClipHook hook;
        hook.fCreateVideoFile = &Create;
        fPrevious = QvInstallCameraClipHook(hook);
    }
    ~ScopedSlowClipFormat()
    {
        release();
        QvInstallCameraClipHook(fPrevious);
        Current() = nullptr;
    }
    ScopedSlowClipFormat(const ScopedSlowClipFormat&) = delete;
    ScopedSlowClipFormat& operator=(const ScopedSlowClipFormat&) = delete;

    void release() { fRelease.open(); }

    static SlowClipCounters& Counters()
    {
        static SlowClipCounters counters;
        return counters;
    }

private:
    static Gate*& Current()
    {
        static Gate* gate = nullptr;
        return gate;
    }

    static JobTaskFile* Create(const char* path, JobEngineContext*, QvError* error)
    {
        if (path == nullptr || !FakeClip::IsFakeClipPath(path) || Current() == nullptr) {
            QvErrorSet(error, kQvNoError);
            return nullptr;
        }
        QvError code = kQvNoError;
        std::unique_ptr<SlowClipTask> task(new (std::nothrow) SlowClipTask(path, &code, *Current(), Counters()));
        QvErrorSet(error, task == nullptr ? -1 : code);
        return code == kQvNoError ? task.release() : nullptr;
    }

    Gate fRelease;
    QvCameraClipHook fPrevious;
};

} // namespace mavrel::test
