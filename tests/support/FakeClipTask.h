#pragma once
// The fake clip as a camera-clip task, so a card of fake clips is copied and verified like other
// files and the job can ask its clip for metadata and thumbnails. Header only: it sits on the clip
// library, which only the clip tests link.

#include "clips/JobTaskFileVideo.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "support/FakeClip.h"

#include <memory>
#include <new>
#include <string>

namespace mavrel::test {

class FakeClipTask : public JobTaskFileVideo
{
public:
    FakeClipTask(const std::string& path, JobEngineContext* job, QvError* error, FakeClipSettings settings = {})
        : JobTaskFileVideo(path, job, error), fClip(path, path, settings)
    {
    }

    FakeClip& clip() { return fClip; }

    bool canReadMetaData() override { return fClip.canReadMetaData(); }
    bool canCreateThumbnails() override { return fClip.canCreateThumbnails(); }
    QvError generateMetaDataAndThumbnails(const std::string& metadataFolder, const std::string& thumbnailFolder,
                                          const QvTemplateRec* templateRecord) override
    {
        return fClip.generateMetaDataAndThumbnails(metadataFolder, thumbnailFolder, FakeClipTemplateOf(templateRecord));
    }
    QvFrameRec* createQvFrameRec(QvError* error) override { return fClip.createQvFrameRec(error); }

    // A clip-format factory: a fake clip task for "*.mavrelfake", else no clip.
    static JobTaskFile* Create(const char* path, Job*, QvError* error)
    {
        if (path == nullptr || !FakeClip::IsFakeClipPath(path)) {
            QvErrorSet(error, kQvNoError);
            return nullptr;
        }
        QvError code = kQvNoError;
        auto* task = new (std::nothrow) FakeClipTask(path, nullptr, &code);
        if (task == nullptr)
            code = -1;
        else if (code != kQvNoError) {
            delete task;
            task = nullptr;
        }
        QvErrorSet(error, code);
        return task;
    }

private:
    FakeClip fClip;
};

// Installs the fake clips as the job center's only clip format for the scope.
class ScopedFakeClipFormat
{
public:
    ScopedFakeClipFormat()
    {
        QvCameraClipHook hook;
        hook.fCreateVideoFile = &FakeClipTask::Create;
        fPrevious = QvInstallCameraClipHook(hook);
    }
    ~ScopedFakeClipFormat() { QvInstallCameraClipHook(fPrevious); }
    ScopedFakeClipFormat(const ScopedFakeClipFormat&) = delete;
    ScopedFakeClipFormat& operator=(const ScopedFakeClipFormat&) = delete;

private:
    QvCameraClipHook fPrevious;
};

} // namespace mavrel::test
