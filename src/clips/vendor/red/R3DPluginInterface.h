#pragma once
// The plug-in interface of RED clips: our own, implemented by a plug-in ("libmavrel-r3d.so") that
// the loader (R3DSDK.h) finds at run time. No plug-in ships with the program. A plug-in exports
// the required entries below, may export "RED_REDIRECT" and "RED_IMPORTS", and provides function
// groups by exported name; the loader checks its identity and version before anything is called.

#include <cstddef>
#include <cstdint>

namespace R3DSDK {

constexpr const char* kPluginFileName = "libmavrel-r3d.so";
constexpr uint32_t kMainLibraryId = 0x52334410;

// The store of numbers and pointers the loader hands to every library at each initialisation.
class IKeyValueStore
{
public:
    virtual bool AddUint64(uint64_t key, uint64_t value) = 0;
    virtual bool AddPointer(uint64_t key, const void* value) = 0;
    virtual bool Exists(uint64_t key) const = 0;
    virtual uint64_t GetUint64(uint64_t key) const = 0;
    virtual const void* GetPointer(uint64_t key) const = 0;
    virtual void Reset() = 0;
    virtual void Dump() const = 0;

protected:
    virtual ~IKeyValueStore() = default;
};

// Keys the loader writes before phase 0.
enum KeyValueStoreKey : uint64_t
{
    kKeyLogLevel = 0,
    kKeyStaticMajor = 10,
    kKeyStaticMinor = 11,
    kKeyStaticPatch = 12,
    kKeyStaticRevision = 13,  // pointer to text
    kKeyStaticBuildDate = 14, // pointer to text
    kKeyIdentity = 15,        // pointer to text
    kKeyBuildSuffix = 20,     // pointer to text
    kKeyOptions = 30,
    kKeyFirstFolder = 31, // pointer to text
    kKeySkipVersionMatch = 1000,
    kKeyReserved = 1001,
};

// The further libraries a library needs ("RED_IMPORTS" fills it).
class ILibraryImport
{
public:
    virtual void Add(const char* fileName, uint32_t identifier, uint32_t options) = 0;

protected:
    virtual ~ILibraryImport() = default;
};

// Carries a text back from the plug-in: Store copies it.
class IStringTransfer
{
public:
    virtual void Store(const char* text) = 0;

protected:
    virtual ~IStringTransfer() = default;
};

// Options of InitializeSdk and of the optional function groups.
enum Options : uint32_t
{
    kOptionCuda = 1,
    kOptionOpenCL = 2,
    kOptionDecoder = 4,
    kOptionMetal = 8,
    kKnownOptions = 15,
};

extern "C" {
typedef uint32_t (*NumberEntry)();
typedef const char* (*TextEntry)();
// Phase 0, 1 or 2; the handles of the loaded libraries (for phases 1 and 2).
typedef int (*InitializeEntry)(uint32_t phase, IKeyValueStore* store, void* const* handles, size_t handleCount);
typedef void (*FinalizeEntry)();
typedef void (*ImportsEntry)(ILibraryImport* imports);

// The entries behind the clip and metadata calls the clip task makes.
typedef uint64_t (*ClipOpenFunction)(const char* path);                                // R3D_CAA
typedef void (*ClipCloseFunction)(uint64_t clip);                                      // R3D_CAB
typedef int (*ClipStatusFunction)(uint64_t clip);                                      // R3D_CAC
typedef size_t (*ClipSizeFunction)(uint64_t clip);                                     // R3D_CAD width, R3D_CAE height
typedef size_t (*ClipFrameCountFunction)(uint64_t clip);                               // R3D_CAF
typedef float (*ClipFramerateFunction)(uint64_t clip);                                 // R3D_CAG
typedef const char* (*ClipTimecodeFunction)(uint64_t clip, size_t frame);              // R3D_CAH
typedef void (*ClipDefaultSettingsFunction)(uint64_t clip, void* settings);            // R3D_CAI
typedef int (*ClipDecodeFunction)(uint64_t clip, size_t frame, const void* decodeJob); // R3D_CAJ
typedef bool (*MetadataStringFunction)(uint64_t clip, const char* key, IStringTransfer* transfer); // R3D_MAA
typedef float (*MetadataFloatFunction)(uint64_t clip, const char* key);                            // R3D_MAB
}

} // namespace R3DSDK
