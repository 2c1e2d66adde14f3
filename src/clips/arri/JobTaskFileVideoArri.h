#pragma once
// The base of the three ARRI clip tasks (MXF clip, frame file, sequence): the ARRI support of the
// process, the type test and factory of the ARRI format slot, the hold on the image library, and
// one decoded frame as an image through the clip's track description and sample.

#include "clips/JobTaskFileVideo.h"
#include "clips/arri/ArriFrameDecoding.h"

class JobTaskFileVideoArri : public JobTaskFileVideo, public QvArriFrameSource
{
public:
    // A clip task of a path; takes a hold on the image library. A library that cannot be held is no
    // error of the task (it is copied and described all the same; its frames give no image).
    JobTaskFileVideoArri(const std::string& path, JobEngineContext* job, QvError* error);
    // No path and no hold: the sequence, which never decodes by itself.
    explicit JobTaskFileVideoArri(QvError* error);
    ~JobTaskFileVideoArri() override;

    // The decoded frame through a temporary TIFF (ArriFrameDecoding.h), of the clip's dimensions.
    QImage createImageDataAtFrameIndex(uint64_t frameIndex, QvError* error) override;

    // ---- The ARRI support of the process ----
    // 253 when already started; the sequence support's and the MXF library's codes.
    static QvError initARRISupport();
    static void closeARRISupport();
    // A frame file by extension ("ari", "arx"), else an ARRI MXF clip by content.
    static bool isType(const char* path, QvError* error);
    // The MXF test first, then the frame-file test; null with the code of the frame-file test.
    static JobTaskFile* createFile(const char* path, JobEngineContext* job, QvError* error);
    // The factory of the ARRI format slot: isType, and on true createFile; null with 0 otherwise.
    static JobTaskFile* formatFactory(const char* path, JobEngineContext* job, QvError* error);

private:
    bool fHoldsLibrary = false;
};
