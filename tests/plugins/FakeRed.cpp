// A stand-in plug-in of the RED interface. Compile definitions make the variants the loader tests
// need (identifier, versions, a missing entry, a redirect, imports, a failing phase, optional
// groups); the environment scripts the clip it opens:
//   FAKE_RED_CLIP    "width=4096,height=2160,frames=240,rate=24,guide=1,camera=A,status=0,decode=0,timecode=T"
//   FAKE_RED_RECORD  a file each library appends its phases and its finalisation to ("<id> <event>")

#include "clips/vendor/red/R3DPluginInterface.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#ifndef FAKE_RED_ID
// The default library identifier, which a variant overrides with a compile definition. Record and
// RED_LIB_BUILD_NAME print it as eight hex digits.
#define FAKE_RED_ID 0x52334410
#endif
#ifndef FAKE_RED_VERSION
// The version is a comma list so that it can fill the braced array kVersion directly.
#define FAKE_RED_VERSION 8, 5, 1
#endif
#ifndef FAKE_RED_MINIMUM_STATIC
// Reported through the RED_MINIMUM_* entries and filled into kMinimumStatic the same way.
#define FAKE_RED_MINIMUM_STATIC 8, 5, 0
#endif
#ifndef FAKE_RED_PHASE_RESULT
// The value phase 1 of RED_LIB_INITIALIZE returns; a variant sets it non-zero to make that phase
// fail.
#define FAKE_RED_PHASE_RESULT 0
#endif

// C linkage and default visibility keep each entry under its plain name and visible outside the
// shared library.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// If a variant's macro gives fewer than three numbers, the language zero-fills the rest.
constexpr unsigned kVersion[3] = {FAKE_RED_VERSION};
constexpr unsigned kMinimumStatic[3] = {FAKE_RED_MINIMUM_STATIC};

// Appends one line, "<identifier as 8 hex digits> <event>", to the file named by FAKE_RED_RECORD.
// It does nothing when that variable is unset or empty or when the file will not open. Because the
// file is closed after each event, every line is flushed before another library writes its own.
void Record(const char* event)
{
    const char* path = std::getenv("FAKE_RED_RECORD");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%08X %s\n", static_cast<unsigned>(FAKE_RED_ID), event);
        std::fclose(file);
    }
}

// The folder this library was loaded from, with a trailing "/".
std::string OwnFolder()
{
    Dl_info info{};
    // dladdr on a function of this library reports the shared object that contains it; on failure
    // the folder is empty.
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    // With no '/' in the path, npos + 1 wraps to 0 and the result is empty. "/opt/x/libfake.so"
    // gives "/opt/x/".
    return path.substr(0, path.rfind('/') + 1);
}

// Starts from the defaults and overrides them with the comma-separated key=value items of
// FAKE_RED_CLIP. An item without '=' is ignored, an unknown key is added, and of two equal keys
// the later one wins. For example "width=10,frames" gives width "10" and leaves frames at "240".
std::map<std::string, std::string> Script()
{
    std::map<std::string, std::string> values = {{"width", "4096"}, {"height", "2160"}, {"frames", "240"},
                                                 {"rate", "24"},    {"guide", "1"},     {"camera", "Finch"},
                                                 {"status", "0"},   {"decode", "0"},    {"timecode", "01:00:00:00"}};
    const char* text = std::getenv("FAKE_RED_CLIP");
    std::string script = text != nullptr ? text : "";
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find(',', at);
        if (end == std::string::npos)
            end = script.size();
        const std::string item = script.substr(at, end - at);
        const size_t equals = item.find('=');
        if (equals != std::string::npos)
            values[item.substr(0, equals)] = item.substr(equals + 1);
        // Skipping past the comma; after the last item this passes the end and the loop stops.
        at = end + 1;
    }
    return values;
}

// A clip reads the script once, when it is made, so a later change to FAKE_RED_CLIP does not reach
// clips that are already open.
struct FakeClip
{
    std::map<std::string, std::string> script = Script();
    // Holds the text R3D_CAH returns, so that its pointer stays valid until the next call or until
    // the clip is deleted.
    std::string timecode;
    // atof turns a non-numeric value into 0. Every key the entries read has a default, so at()
    // always finds it.
    double number(const char* key) const { return std::atof(script.at(key).c_str()); }
};

} // namespace

EXPORT uint32_t RED_LIB_ID()
{
    return FAKE_RED_ID;
}
EXPORT uint32_t RED_LIB_MAJOR_VERSION()
{
    return kVersion[0];
}
EXPORT uint32_t RED_LIB_MINOR_VERSION()
{
    return kVersion[1];
}
EXPORT uint32_t RED_LIB_PATCH_VERSION()
{
    return kVersion[2];
}
EXPORT uint32_t RED_MINIMUM_MAJOR_VERSION()
{
    return kMinimumStatic[0];
}
EXPORT uint32_t RED_MINIMUM_MINOR_VERSION()
{
    return kMinimumStatic[1];
}
EXPORT uint32_t RED_MINIMUM_PATCH_VERSION()
{
    return kMinimumStatic[2];
}
// The static library version is fixed at 8.5.1 whatever FAKE_RED_VERSION says, and it matches what
// phase 0 expects in keys 10 to 12.
EXPORT uint32_t RED_STATICLIB_MAJOR_VERSION()
{
    return 8;
}
EXPORT uint32_t RED_STATICLIB_MINOR_VERSION()
{
    return 5;
}
EXPORT uint32_t RED_STATICLIB_PATCH_VERSION()
{
    return 1;
}
EXPORT const char* RED_LIB_BUILD_NAME()
{
    // The static buffer keeps the returned text alive after the call. "fake-" plus eight hex
    // digits and the terminator fit in 32 bytes.
    static char name[32];
    std::snprintf(name, sizeof name, "fake-%08X", static_cast<unsigned>(FAKE_RED_ID));
    return name;
}
EXPORT const char* RED_STATICLIB_BUILD_NAME()
{
    return "fake-static";
}

// Phase 0 only checks the key-value store the loader passes: it records "phase0", or
// "phase0-store-incomplete" and returns 77, when any expected key is missing or differs. Phase 1
// returns FAKE_RED_PHASE_RESULT, and every other phase records "phase2" and returns 0.
EXPORT int RED_LIB_INITIALIZE(uint32_t phase, R3DSDK::IKeyValueStore* store, void* const*, size_t)
{
    if (phase == 0) {
        // Every key the loader promises, with its value.
        const auto text = [&](uint64_t key, const char* expected) {
            // A text key passes only if it exists, its pointer is not null and its string is equal
            // to the expected one.
            const auto* value = static_cast<const char*>(store->GetPointer(key));
            return store->Exists(key) && value != nullptr && std::strcmp(value, expected) == 0;
        };
        // Keys 0, 30 and 1001 only have to exist, key 31 needs a non-null pointer, and key 1000
        // must exist and hold 0.
        const bool complete = store->Exists(0) && store->GetUint64(10) == 8 && store->GetUint64(11) == 5 &&
                              store->GetUint64(12) == 1 && text(13, "53601") && text(14, "20240308") &&
                              text(15, "R3DAPI 8.5.1-53601 (20240308 Mx64S)") && text(20, " Mx64S") &&
                              store->Exists(30) && store->GetPointer(31) != nullptr && store->Exists(1000) &&
                              store->GetUint64(1000) == 0 && store->Exists(1001);
        Record(complete ? "phase0" : "phase0-store-incomplete");
        return complete ? 0 : 77;
    }
    Record(phase == 1 ? "phase1" : "phase2");
    return phase == 1 ? FAKE_RED_PHASE_RESULT : 0;
}

#ifndef FAKE_RED_WITHOUT_FINALIZE
// A variant built without this entry lets the tests see how the loader copes with a missing
// finalisation.
EXPORT void RED_LIB_FINALIZE()
{
    Record("finalize");
}
#endif

#ifdef FAKE_RED_REDIRECT_CHILD
// Points the loader at the subfolder "r" next to this library: "/opt/x/" gives "/opt/x/r". The
// static string keeps the pointer valid.
EXPORT const char* RED_REDIRECT()
{
    static std::string folder = OwnFolder() + "r";
    return folder.c_str();
}
#elif defined(FAKE_RED_REDIRECT_SELF)
// Redirects to the folder this library itself was loaded from.
EXPORT const char* RED_REDIRECT()
{
    static std::string folder = OwnFolder();
    return folder.c_str();
}
#endif

#ifdef FAKE_RED_IMPORT
// Hands the loader one import whose name and identifier come from the compile definitions.
EXPORT void RED_IMPORTS(R3DSDK::ILibraryImport* imports)
{
    imports->Add(FAKE_RED_IMPORT, FAKE_RED_IMPORT_ID, 0x10);
}
#endif

// ---- The function groups: every group of options 0, the clip and metadata entries scripted ----

EXPORT void R3D_HAA() {}
EXPORT void R3D_HAB() {}
EXPORT void R3D_HAC() {}
EXPORT void R3D_HAD() {}
EXPORT void R3D_HAE() {}
EXPORT void R3D_HAF() {}
EXPORT void R3D_HAG() {}
EXPORT void R3D_HAH() {}
EXPORT void R3D_HAI() {}
EXPORT void R3D_DAA() {}
EXPORT void R3D_GAA() {}
EXPORT void R3D_RAA() {}
EXPORT void R3D_SAA() {}
EXPORT void R3D_TAA() {}
#ifdef FAKE_RED_OPTIONAL_GROUPS
// Exported only by variants built with FAKE_RED_OPTIONAL_GROUPS.
EXPORT void f0a1b2c3d4e5f60718293a4b5c6d7e8f9() {}
EXPORT void f1b2c3d4e5f60718293a4b5c6d7e8f90a() {}
EXPORT void f2c3d4e5f60718293a4b5c6d7e8f90a1b() {}
EXPORT void f3d4e5f60718293a4b5c6d7e8f90a1b2c() {}
#endif

#ifndef FAKE_RED_WITHOUT_CLIP_API
// Ignores the path and returns a new FakeClip as its 64-bit handle. R3D_CAB deletes it, and every
// other clip entry needs a handle from here that has not been deleted yet.
EXPORT uint64_t R3D_CAA(const char*)
{
    return reinterpret_cast<uint64_t>(new FakeClip);
}
EXPORT void R3D_CAB(uint64_t clip)
{
    delete reinterpret_cast<FakeClip*>(clip);
}
EXPORT int R3D_CAC(uint64_t clip)
{
    // The scripted status is truncated to an int, so "status=3" gives 3.
    return static_cast<int>(reinterpret_cast<FakeClip*>(clip)->number("status"));
}
EXPORT size_t R3D_CAD(uint64_t clip)
{
    return static_cast<size_t>(reinterpret_cast<FakeClip*>(clip)->number("width"));
}
EXPORT size_t R3D_CAE(uint64_t clip)
{
    return static_cast<size_t>(reinterpret_cast<FakeClip*>(clip)->number("height"));
}
EXPORT size_t R3D_CAF(uint64_t clip)
{
    return static_cast<size_t>(reinterpret_cast<FakeClip*>(clip)->number("frames"));
}
EXPORT float R3D_CAG(uint64_t clip)
{
    return static_cast<float>(reinterpret_cast<FakeClip*>(clip)->number("rate"));
}
// Copies the scripted timecode into the clip and returns a pointer into that copy. The scripted
// value "null" gives a null pointer, and the index is ignored.
EXPORT const char* R3D_CAH(uint64_t clip, size_t)
{
    auto* fake = reinterpret_cast<FakeClip*>(clip);
    fake->timecode = fake->script.at("timecode");
    return fake->timecode == "null" ? nullptr : fake->timecode.c_str();
}
// The settings must hold at least nine floats.
EXPORT void R3D_CAI(uint64_t, void* settings)
{
    // Defaults of our own: every float field 2.5, so the caller's changes show.
    std::fill_n(static_cast<float*>(settings), 9, 2.5f);
}
// Fills the three 16-bit planes: red 0x11xx, green 0x77xx, blue 0xEExx (high bytes 0x11, 0x77,
// 0xEE), each low byte the pixel's index.
EXPORT int R3D_CAJ(uint64_t clip, size_t, const void* decodeJob)
{
    const auto* fake = reinterpret_cast<FakeClip*>(clip);
    // A non-zero scripted "decode" is returned at once and leaves the buffer untouched.
    const int result = static_cast<int>(fake->number("decode"));
    if (result != 0)
        return result;
    const auto* words = static_cast<const uint8_t*>(decodeJob);
    void* buffer = nullptr;
    size_t size = 0;
    // The job holds the buffer pointer at byte 16 and its size at byte 32. memcpy reads both
    // without assuming alignment.
    std::memcpy(&buffer, words + 16, sizeof buffer);
    std::memcpy(&size, words + 32, sizeof size);
    auto* samples = static_cast<uint8_t*>(buffer);
    // Each plane gets a third of the buffer, and any remainder is left alone: 12 bytes give three
    // planes of 4 bytes, that is two samples each.
    const size_t plane = size / 3;
    const uint8_t high[3] = {0x11, 0x77, 0xEE};
    for (size_t p = 0; p < 3; ++p) {
        // The bound i + 1 < plane keeps both bytes of a sample inside its plane, so an odd plane
        // leaves its last byte unwritten. The low byte wraps at 256 samples because of the uint8_t
        // cast.
        for (size_t i = 0; i + 1 < plane; i += 2) {
            samples[p * plane + i] = static_cast<uint8_t>(i / 2);
            samples[p * plane + i + 1] = high[p];
        }
    }
    return 0;
}
#endif

// Only "camera_model" is answered. The scripted camera "null" counts as absent and gives false
// without storing anything.
EXPORT bool R3D_MAA(uint64_t clip, const char* key, R3DSDK::IStringTransfer* transfer)
{
    const auto* fake = reinterpret_cast<FakeClip*>(clip);
    if (std::strcmp(key, "camera_model") != 0)
        return false;
    const std::string& camera = fake->script.at("camera");
    if (camera == "null")
        return false;
    transfer->Store(camera.c_str());
    return true;
}

// Both frame-guide keys return the same scripted "guide" value, and any unknown key gives 0.
EXPORT float R3D_MAB(uint64_t clip, const char* key)
{
    const auto* fake = reinterpret_cast<FakeClip*>(clip);
    if (std::strcmp(key, "image_width") == 0)
        return static_cast<float>(fake->number("width"));
    if (std::strcmp(key, "image_height") == 0)
        return static_cast<float>(fake->number("height"));
    if (std::strcmp(key, "frame_guide_width") == 0 || std::strcmp(key, "frame_guide_height") == 0)
        return static_cast<float>(fake->number("guide"));
    return 0.0f;
}
