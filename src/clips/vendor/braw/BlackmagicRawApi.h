#pragma once
// The interface through which Blackmagic RAW clips are read: our own declaration of the calls the
// clip task makes, implemented by a plug-in ("libmavrel-braw.so") that the loader finds at run
// time. No plug-in ships with the program. Every call answers 0 for success; objects are released
// by their owner with Release().

#include <cstdint>

typedef int32_t BrawResult;
constexpr BrawResult kBrawOk = 0;
constexpr BrawResult kBrawFail = static_cast<BrawResult>(0x80004005);
// What a helper of an API that is not loaded (or lacks it) answers.
constexpr BrawResult kBrawNotLoaded = static_cast<BrawResult>(0x80000008);

// The pixel format asked of a decoded frame: 8-bit red, green, blue, alpha.
constexpr uint32_t kBrawResourceFormatRGBAU8 = 0x72676261; // 'rgba'

class IBrawObject
{
public:
    virtual void Release() = 0;

protected:
    virtual ~IBrawObject() = default;
};

class IBlackmagicRawJob : public IBrawObject
{
public:
    virtual BrawResult Submit() = 0;
};

class IBlackmagicRawProcessedImage : public IBrawObject
{
public:
    virtual BrawResult GetWidth(uint32_t* width) = 0;
    virtual BrawResult GetHeight(uint32_t* height) = 0;
    virtual BrawResult GetResourceSizeBytes(uint32_t* size) = 0;
    // The pixel memory, valid while the image lives.
    virtual BrawResult GetResource(const void** pixels) = 0;
};

class IBlackmagicRawFrame : public IBrawObject
{
public:
    virtual BrawResult SetResourceFormat(uint32_t format) = 0;
    // Null attributes: the clip's own settings.
    virtual BrawResult CreateJobDecodeAndProcessFrame(void* clipAttributes, void* frameAttributes,
                                                      IBlackmagicRawJob** job) = 0;
};

// Called on the API's own threads; the objects handed in are the callee's to release as stated.
class IBlackmagicRawCallback
{
public:
    // The read job is the callee's to release; the frame is the API's.
    virtual void ReadComplete(IBlackmagicRawJob* job, BrawResult result, IBlackmagicRawFrame* frame) = 0;
    // The process job is the callee's to release; the image is the API's and lives until the job
    // is released.
    virtual void ProcessComplete(IBlackmagicRawJob* job, BrawResult result, IBlackmagicRawProcessedImage* image) = 0;

protected:
    virtual ~IBlackmagicRawCallback() = default;
};

class IBlackmagicRawClip : public IBrawObject
{
public:
    virtual BrawResult GetWidth(uint32_t* width) = 0;
    virtual BrawResult GetHeight(uint32_t* height) = 0;
    virtual BrawResult GetFrameRate(float* rate) = 0;
    virtual BrawResult GetFrameCount(uint64_t* count) = 0;
    // Texts stay valid while the clip lives; null when there is none.
    virtual BrawResult GetTimecodeForFrame(uint64_t frame, const char** timecode) = 0;
    virtual BrawResult GetCameraType(const char** camera) = 0;
    virtual BrawResult CreateJobReadFrame(uint64_t frame, IBlackmagicRawJob** job) = 0;
};

class IBlackmagicRaw : public IBrawObject
{
public:
    // The path is UTF-8.
    virtual BrawResult OpenClip(const char* path, IBlackmagicRawClip** clip) = 0;
    virtual BrawResult SetCallback(IBlackmagicRawCallback* callback) = 0;
    // Returns once every submitted job and its call-backs have run.
    virtual BrawResult FlushJobs() = 0;
};

class IBlackmagicRawFactory : public IBrawObject
{
public:
    virtual BrawResult CreateCodec(IBlackmagicRaw** codec) = 0;
};

// The plug-in's entry points, by these names.
extern "C" {
typedef IBlackmagicRawFactory* (*BrawCreateFactoryFunction)();
typedef BrawResult (*BrawVariantInitFunction)(void* variant);
typedef BrawResult (*BrawVariantClearFunction)(void* variant);
typedef void* (*BrawSafeArrayCreateFunction)(int32_t type, uint32_t dimensions, void* bounds);
typedef BrawResult (*BrawSafeArrayGetVartypeFunction)(void* array, int32_t* type);
typedef BrawResult (*BrawSafeArrayGetLBoundFunction)(void* array, uint32_t dimension, int32_t* bound);
typedef BrawResult (*BrawSafeArrayGetUBoundFunction)(void* array, uint32_t dimension, int32_t* bound);
typedef BrawResult (*BrawSafeArrayAccessDataFunction)(void* array, void** data);
typedef BrawResult (*BrawSafeArrayUnaccessDataFunction)(void* array);
typedef BrawResult (*BrawSafeArrayDestroyFunction)(void* array);
}

constexpr const char* kBrawPluginFileName = "libmavrel-braw.so";
