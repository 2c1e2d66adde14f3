#pragma once
// The fake clip as a clip format on the real clip task base: it answers the video operations from
// its settings (and the failures a test scripts), and decodes solid frames whose colour tells the
// frame's index, so the base's metadata file, frame choice and thumbnails are the product's own.
// Header only: it sits on the clip library, which only the clip tests link.

#include "clips/JobTaskFileVideo.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "support/FakeClip.h"
#include "support/ReadGate.h"

#include <QColor>
#include <QImage>

#include <cstdint>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace mavrel::test {

// Failures of the fake's format beyond those of FakeClipSettings.
struct FakeClipScript
{
    QvError cameraError = 0;                // the camera text fails with this code
    bool nullImage = false;                 // every decoded frame comes back null, without a code
    uint64_t nullImageAtFrame = UINT64_MAX; // this frame comes back null, without a code
    ReadGate* frameGate = nullptr;          // every frame read waits here until the test opens it
};

// The colour of frame n of the fake clips (and of the colour-coded test movies).
inline QColor FakeClipFrameColour(uint64_t frame)
{
    return QColor(static_cast<int>(frame * 7 % 256), static_cast<int>(frame * 13 % 256),
                  static_cast<int>(frame * 29 % 256));
}

class FakeClipTask : public JobTaskFileVideo
{
public:
    FakeClipTask(const std::string& path, JobEngineContext* job, QvError* error, FakeClipSettings settings = {},
                 FakeClipScript script = {})
        : JobTaskFileVideo(path, job, error), fSettings(std::move(settings)), fScript(script)
    {
    }

    bool canReadMetaData() override { return true; }
    bool canCreateThumbnails() override { return true; }

    QvError loadVideo() override
    {
        std::lock_guard<std::mutex> lock(fMutex);
        ++fLoads;
        return fSettings.openError;
    }
    void unloadVideo() override
    {
        std::lock_guard<std::mutex> lock(fMutex);
        ++fUnloads;
    }
    uint64_t frameCount(QvError* error) override
    {
        QvErrorSet(error, kQvNoError);
        return fSettings.frameCount;
    }
    float frameRate(QvError* error) override
    {
        QvErrorSet(error, kQvNoError);
        return fSettings.frameRate;
    }
    float duration(QvError* error) override
    {
        QvErrorSet(error, kQvNoError);
        return fSettings.frameRate > 0.0f ? static_cast<float>(fSettings.frameCount) / fSettings.frameRate : 0.0f;
    }
    QvError dimensions(uint32_t* width, uint32_t* height) override
    {
        *width = fSettings.width;
        *height = fSettings.height;
        return kQvNoError;
    }
    char* codec(QvError* error) override { return Text(fSettings.codec, error); }
    char* camera(QvError* error) override
    {
        if (fScript.cameraError != kQvNoError) {
            QvErrorSet(error, fScript.cameraError);
            return nullptr;
        }
        return Text(fSettings.camera, error);
    }
    char* timecode(uint64_t, QvError* error) override
    {
        if (fSettings.timecodeUnreadable) {
            QvErrorSet(error, 232);
            return nullptr;
        }
        return Text(fSettings.timecode, error);
    }
    QImage createImageDataAtFrameIndex(uint64_t frame, QvError* error) override
    {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fFramesAsked.push_back(frame);
        }
        if (fScript.frameGate != nullptr)
            fScript.frameGate->wait();
        QvErrorSet(error, kQvNoError);
        if (fScript.nullImage || frame == fScript.nullImageAtFrame)
            return {};
        QImage image(static_cast<int>(fSettings.width), static_cast<int>(fSettings.height), QImage::Format_RGB32);
        image.fill(FakeClipFrameColour(frame));
        return image;
    }

    // What the base asked of the format so far.
    std::vector<uint64_t> framesAsked() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fFramesAsked;
    }
    int loads() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fLoads;
    }
    int unloads() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fUnloads;
    }

    // A clip-format factory: a fake clip task for "*.mavrelfake", else no clip.
    static JobTaskFile* Create(const char* path, JobEngineContext* job, QvError* error)
    {
        if (path == nullptr || !FakeClip::IsFakeClipPath(path)) {
            QvErrorSet(error, kQvNoError);
            return nullptr;
        }
        QvError code = kQvNoError;
        auto* task = new (std::nothrow) FakeClipTask(path, job, &code);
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
    // A malloc'ed copy; an empty setting is a value the clip does not have.
    static char* Text(const std::string& text, QvError* error)
    {
        QvErrorSet(error, kQvNoError);
        return strdup(text.empty() ? "N/A" : text.c_str());
    }

    FakeClipSettings fSettings;
    FakeClipScript fScript;
    mutable std::mutex fMutex;
    std::vector<uint64_t> fFramesAsked;
    int fLoads = 0;
    int fUnloads = 0;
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
