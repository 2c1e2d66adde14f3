#pragma once
// Builds the packets the job center hands out (new-job form, job rows, job and task records): one
// frame at a time, each payload typed as the readers expect. The first failure sticks; later calls
// do nothing and the result is null with that code, nothing leaked.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JobFrameBuilder
{
public:
    explicit JobFrameBuilder(const char* key);
    ~JobFrameBuilder();
    JobFrameBuilder(const JobFrameBuilder&) = delete;
    JobFrameBuilder& operator=(const JobFrameBuilder&) = delete;

    // Text of type 2 (or 9 for a path, 14, 15); the description when not null.
    void addText(const char* key, const std::string& text, QvDataType type = kQvDataTypeString,
                 const char* description = nullptr);
    void addInteger(const char* key, int32_t value);
    void addBoolean(const char* key, bool value);
    // 64-bit count of type 12 (unsigned) or 11.
    void addCount(const char* key, uint64_t value, QvDataType type = kQvDataTypeULongLong);
    // Type 6 with a list of strings or of unsigned 64-bit values.
    void addTextList(const char* key, const std::vector<std::string>& texts);
    // A path or name from outside as its stored text (QvStoredText), with its bytes in base64 under
    // `rawBytesKey` when they differ (see RawBytesKeys.h).
    void addPath(const char* key, const char* rawBytesKey, const std::string& path,
                 QvDataType type = kQvDataTypeString);
    // The same for a list of paths: one list of stored texts, and beside it, when any path differs,
    // one of their bytes in base64 (empty elements for exact ones).
    void addPathList(const char* key, const char* rawBytesKey, const std::vector<std::string>& paths);
    void addSizeList(const char* key, const std::vector<uint64_t>& sizes);
    // A date as stored text ("%Y-%m-%d %H:%M:%S", local time).
    void addStoredDate(const char* key, double time);
    // Takes the payload over (null is an error).
    void addPayload(QvPayloadRec* payload);
    // Moves the frame's payloads over and destroys the frame.
    void mergeFrame(QvFrameRec* frame);
    // Records a failure from outside (the first one sticks).
    void fail(QvError code);

    QvError error() const { return fError; }
    uint32_t payloadCount() const { return QvFrameGetCount(fFrame); }
    // The frame (the caller's), or null with the first failure.
    QvFrameRec* release(QvError* error);
    // Appends the frame to the packet (growing it); the first failure otherwise.
    QvError appendTo(QvPacketRec* packet);

private:
    QvPayloadRec* newPayload(const char* key, QvDataType type);
    void add(QvPayloadRec* payload, QvError code);

    QvFrameRec* fFrame = nullptr;
    QvError fError = kQvNoError;
};
