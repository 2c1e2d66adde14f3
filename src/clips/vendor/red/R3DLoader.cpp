// The RED decoder's loader: finding, checking and starting the plug-in and its function tables.

#include "clips/vendor/red/R3DLoader.h"
#include "clips/vendor/red/R3DSDK.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace R3DSDK {
namespace {

// The version this side claims; it is published in the store and CheckVersion rejects a library
// whose minimum static version is above it.
constexpr uint32_t kStaticMajor = 8;
constexpr uint32_t kStaticMinor = 5;
constexpr uint32_t kStaticPatch = 1;
constexpr const char* kStaticRevision = "53601";
constexpr const char* kStaticBuildDate = "20240308";
constexpr const char* kBuildSuffix = " Mx64S";
constexpr const char* kIdentity = "R3DAPI 8.5.1-53601 (20240308 Mx64S)";
// Caps on folders searched (redirects included) and on libraries open at once.
constexpr size_t kMaximumFolders = 10;
constexpr size_t kMaximumLibraries = 20;
// Build names are cut to this size less one, leaving room for a terminator: at most 127
// characters.
constexpr size_t kBuildNameSize = 128;

// Log writes only at level 255; any other value, the default 0 included, silences it. The value is
// copied into the store at start, so later changes do not reach that copy.
std::atomic<uint32_t> gLogLevel{0};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Each message is flushed at once rather than left in the stdout buffer.
void Log(const char* format, ...)
{
    if (gLogLevel.load() != 255)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// The defaulted comparison orders by major, then minor, then patch: 8.4.9 < 8.5.0 < 8.5.1.
struct Version
{
    uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

void LogVersion(const char* label, const Version& version)
{
    Log("%s", label);
    Log("%u.%u.%u\n", version.major, version.minor, version.patch);
}

// One opened plug-in: identifier must equal the one its loader asked for, minimumStatic is the
// lowest static version it accepts, and initialize and finalize are required to load it at all.
struct Library
{
    void* handle = nullptr;
    std::string path;
    uint32_t identifier = 0;
    Version version, minimumStatic, staticInside;
    std::string buildName, staticBuildName;
    InitializeEntry initialize = nullptr;
    FinalizeEntry finalize = nullptr;
};

// One plug-in file found by the search: searchIndex is its folder's position in folders, status
// the result of loading and version checking, and only status 0 is tried later.
struct Candidate
{
    uint32_t searchIndex = 0;
    int status = 0;
    Version version;
    std::string path;
};

// A set of names that must all come from one library: options 0 means always needed, other bits
// mean loaded only when InitializeSdk was given one of them, and missingStatus is returned when no
// library has the whole set.
struct Group
{
    const char* name;
    uint32_t options;
    int missingStatus;
    std::vector<const char*> names;
};

const std::vector<Group>& Groups()
{
    // The order matters: tables are indexed by position here, and LoadedFunction reads ClipApi at
    // 1 and MetadataApi at 2.
    static const std::vector<Group> groups = {
        {"GlobalApi",
         0,
         ISRequiredSymbolMissing,
         {"R3D_HAA", "R3D_HAB", "R3D_HAC", "R3D_HAD", "R3D_HAE", "R3D_HAF", "R3D_HAG", "R3D_HAH", "R3D_HAI"}},
        {"ClipApi",
         0,
         ISRequiredSymbolMissing,
         {"R3D_CAA", "R3D_CAB", "R3D_CAC", "R3D_CAD", "R3D_CAE", "R3D_CAF", "R3D_CAG", "R3D_CAH", "R3D_CAI",
          "R3D_CAJ"}},
        {"MetadataApi", 0, ISRequiredSymbolMissing, {"R3D_MAA", "R3D_MAB"}},
        {"AsyncDecoderApi", 0, ISRequiredSymbolMissing, {"R3D_DAA"}},
        {"GpuDecoderApi", 0, ISRequiredSymbolMissing, {"R3D_GAA"}},
        {"RedRocketApi", 0, ISRequiredSymbolMissing, {"R3D_RAA"}},
        {"StreamApi", 0, ISRequiredSymbolMissing, {"R3D_SAA"}},
        {"R3DTrimApi", 0, ISRequiredSymbolMissing, {"R3D_TAA"}},
        {"R3DDecoderAPI", kOptionDecoder, ISDecoderSymbolMissing, {"f0a1b2c3d4e5f60718293a4b5c6d7e8f9"}},
        {"REDCLAPI", kOptionOpenCL, ISOpenCLSymbolMissing, {"f1b2c3d4e5f60718293a4b5c6d7e8f90a"}},
        {"REDCudaAPI", kOptionCuda, ISCudaSymbolMissing, {"f2c3d4e5f60718293a4b5c6d7e8f90a1b"}},
        {"REDMetalAPI", kOptionMetal, ISMetalSymbolMissing, {"f3d4e5f60718293a4b5c6d7e8f90a1b2c"}},
    };
    return groups;
}

// The state of one start, built by InitializeSdk and published through gStarted only after
// everything succeeded.
struct GlobalData
{
    KeyValueStore store;
    std::vector<std::string> folders;
    std::vector<Candidate> candidates;
    std::vector<std::unique_ptr<Library>> libraries; // in load order
    // Per group: its functions when loaded, and the version of the library that gave them.
    std::vector<std::vector<void*>> tables;
    // Index into candidates after sorting, -1 until one starts.
    int chosen = -1;
    uint32_t options = 0;
    int keptStatus = 0;

    // Only the first non-zero status sticks, so that one is reported if no candidate starts.
    void keep(int status)
    {
        if (keptStatus == 0)
            keptStatus = status;
    }
};

// gData owns the state during and after a start; LoadedFunction reads only gStarted, which is set
// last, so lookups see null while a start runs or after it failed.
GlobalData* gData = nullptr;
std::atomic<GlobalData*> gStarted{nullptr};

// Tables are cleared first so no function pointer outlives its library; libraries are then
// finalized and closed newest first, the reverse of load order.
void UnloadAll(GlobalData& data)
{
    data.tables.assign(Groups().size(), {});
    while (!data.libraries.empty()) {
        Library& library = *data.libraries.back();
        if (library.finalize != nullptr)
            library.finalize();
        ::dlclose(library.handle);
        data.libraries.pop_back();
    }
}

template <typename Function>
Function Entry(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

// Directories and missing paths count as absent.
bool FileExists(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Loads one library and runs its phase 0; 0 or a status.
int LoadLibrary(GlobalData& data, const std::string& path, uint32_t identifier, uint32_t options)
{
    if (data.libraries.size() >= kMaximumLibraries) {
        Log("[FAIL INT. ] loading too many libraries");
        return ISTooManyFolders;
    }
    Log("[LOAD LIB  ] %s\n", path.c_str());
    // RTLD_LOCAL keeps each plug-in's symbols out of the global namespace, so every lookup goes
    // through its handle with dlsym.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = ::dlerror();
        Log("[FAIL LOAD ] %s\n", message != nullptr ? message : "");
        Log("[FAIL LOAD ] %d -> %d - %s\n", 1, ISLibraryNotLoaded, path.c_str());
        return ISLibraryNotLoaded;
    }
    auto library = std::make_unique<Library>();
    library->handle = handle;
    library->path = path;
    const char* numbers[] = {"RED_LIB_ID",
                             "RED_LIB_MAJOR_VERSION",
                             "RED_LIB_MINOR_VERSION",
                             "RED_LIB_PATCH_VERSION",
                             "RED_MINIMUM_MAJOR_VERSION",
                             "RED_MINIMUM_MINOR_VERSION",
                             "RED_MINIMUM_PATCH_VERSION",
                             "RED_STATICLIB_MAJOR_VERSION",
                             "RED_STATICLIB_MINOR_VERSION",
                             "RED_STATICLIB_PATCH_VERSION"};
    NumberEntry values[10] = {};
    bool complete = true;
    // The lookup stands left of &&, so all ten symbols are fetched even after one is missing.
    for (int i = 0; i < 10; ++i)
        complete = (values[i] = Entry<NumberEntry>(handle, numbers[i])) != nullptr && complete;
    const auto buildName = Entry<TextEntry>(handle, "RED_LIB_BUILD_NAME");
    const auto staticBuildName = Entry<TextEntry>(handle, "RED_STATICLIB_BUILD_NAME");
    library->initialize = Entry<InitializeEntry>(handle, "RED_LIB_INITIALIZE");
    library->finalize = Entry<FinalizeEntry>(handle, "RED_LIB_FINALIZE");
    if (!complete || buildName == nullptr || staticBuildName == nullptr || library->initialize == nullptr ||
        library->finalize == nullptr) {
        Log("[FAIL SYM  ] API\n");
        ::dlclose(handle);
        return ISRequiredSymbolMissing;
    }
    Log("[INIT0     ]\n");
    // Phase 0 runs before any version number is read; if it fails, the library is closed without
    // finalize.
    const int phase0 = library->initialize(0, &data.store, nullptr, 0);
    if (phase0 != 0) {
        Log("[FAIL INIT0] %d\n", phase0);
        ::dlclose(handle);
        return phase0;
    }
    Log("[OK INIT0  ]\n");
    // The number entries are called only after phase 0 succeeded.
    library->identifier = values[0]();
    library->version = {values[1](), values[2](), values[3]()};
    library->minimumStatic = {values[4](), values[5](), values[6]()};
    library->staticInside = {values[7](), values[8](), values[9]()};
    const auto text = [](TextEntry entry) {
        const char* value = entry();
        return value == nullptr ? std::string() : std::string(value).substr(0, kBuildNameSize - 1);
    };
    library->buildName = text(buildName);
    library->staticBuildName = text(staticBuildName);
    Log("\tLibrary ID            : %08X\n", library->identifier);
    LogVersion("\tVersion               : ", library->version);
    LogVersion("\tMin static SDK version: ", library->minimumStatic);
    LogVersion("\tStatic lib in dyn ver : ", library->staticInside);
    Log("\tDynamic build name    : %s\n", library->buildName.c_str());
    Log("\tStatic lib in dyn name: %s\n", library->staticBuildName.c_str());
    // By now phase 0 has run, so a wrong identifier finalizes the library before closing it,
    // unlike the earlier failures.
    if (library->identifier != identifier) {
        Log("[FAIL ID   ] %08X\n", library->identifier);
        library->finalize();
        ::dlclose(handle);
        (void)options;
        return ISRequiredSymbolMissing;
    }
    Log("[OK LOAD   ]\n");
    // The library becomes owned by data only once every check has passed.
    data.libraries.push_back(std::move(library));
    return 0;
}

// The version window of a loaded library: 0 or 6.
int CheckVersion(const Library& library)
{
    // Example: dynamic 8.4.9 is refused; a minimum static of 8.6.0 is above 8.5.1 and refused;
    // 8.5.0 with minimum 8.5.1 passes.
    if (library.version < Version{8, 5, 0}) {
        Log("[FAIL VER  ] (%u) dynamic version below ", library.identifier);
        Log("%u.%u.%u\n", 8u, 5u, 0u);
        return ISLibraryTooOld;
    }
    if (library.minimumStatic > Version{kStaticMajor, kStaticMinor, kStaticPatch}) {
        Log("[FAIL VER  ] (%u) static version too old: ", library.identifier);
        Log("%u.%u.%u\n", kStaticMajor, kStaticMinor, kStaticPatch);
        return ISLibraryTooOld;
    }
    return 0;
}

// The folder is taken by value because a slash is appended; each folder adds at most one
// candidate, and a redirect adds another folder.
int SearchFolder(GlobalData& data, std::string folder)
{
    Log("[LOAD PATH ] %s\n", folder.c_str());
    // An empty folder becomes "/".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    if (data.folders.size() >= kMaximumFolders) {
        Log("[FAIL INT. ] too many paths\n");
        return ISTooManyFolders;
    }
    // The duplicate check runs after the slash is added, so "x" and "x/" count as one folder;
    // together with the cap it ends any redirect loop.
    const auto listed = std::find(data.folders.begin(), data.folders.end(), folder);
    if (listed != data.folders.end()) {
        Log("[FAIL INT. ] path '%s' already exists at index %u\n", folder.c_str(),
            static_cast<unsigned>(listed - data.folders.begin()));
        return ISTooManyFolders;
    }
    data.folders.push_back(folder);
    const auto searchIndex = static_cast<uint32_t>(data.folders.size() - 1);
    // Unloading before and after the probe means each candidate is checked alone and nothing stays
    // open between searches.
    UnloadAll(data);
    const std::string path = folder + kPluginFileName;
    if (!FileExists(path))
        return 0; // no candidate here; nothing is opened
    Candidate candidate;
    candidate.searchIndex = searchIndex;
    candidate.path = path;
    candidate.status = LoadLibrary(data, path, kMainLibraryId, 0);
    std::string redirect;
    if (candidate.status == 0) {
        const Library& library = *data.libraries.back();
        candidate.version = library.version;
        candidate.status = CheckVersion(library);
        // The redirect text is copied into a std::string here because the library is closed below.
        if (const auto entry = Entry<TextEntry>(library.handle, "RED_REDIRECT")) {
            if (const char* text = entry())
                redirect = text;
        }
    }
    // Failed candidates are recorded too, so InitializeSdk can keep their status later.
    data.candidates.push_back(candidate);
    UnloadAll(data);
    // Followed only after unloading; the recursion stops at a duplicate folder or the folder cap,
    // whose status the caller keeps.
    if (!redirect.empty())
        return SearchFolder(data, redirect);
    return 0;
}

// Collects the extra libraries the main plug-in names through its RED_IMPORTS entry; null names
// are dropped.
class ImportList final : public ILibraryImport
{
public:
    struct Import
    {
        std::string fileName;
        uint32_t identifier;
        uint32_t options;
    };
    void Add(const char* fileName, uint32_t identifier, uint32_t options) override
    {
        if (fileName != nullptr)
            fImports.push_back({fileName, identifier, options});
    }
    std::vector<Import> fImports;
};

// For each group, the first library in load order that has every name supplies the whole table; a
// partial match is dropped. Every provider must share one version unless the store's skip key is
// 1, and any failure empties all tables.
int LoadFunctionTables(GlobalData& data)
{
    data.tables.assign(Groups().size(), {});
    bool haveVersion = false;
    Version provider;
    for (size_t g = 0; g < Groups().size(); ++g) {
        const Group& group = Groups()[g];
        // Example: a group needing kOptionCuda is skipped when InitializeSdk was not given that
        // bit, and its table stays empty.
        if (group.options != 0 && (group.options & data.options) == 0) {
            Log("[SKIP SYM  ] %s\n", group.name);
            continue;
        }
        Log("[LOAD SYM  ] %s\n", group.name);
        const Library* found = nullptr;
        for (const auto& library : data.libraries) {
            std::vector<void*> functions;
            for (const char* name : group.names) {
                void* function = ::dlsym(library->handle, name);
                if (function == nullptr) {
                    Log("[NOT FOUND ] %s\n", name);
                    break;
                }
                functions.push_back(function);
            }
            if (functions.size() == group.names.size()) {
                data.tables[g] = std::move(functions);
                found = library.get();
                break;
            }
        }
        if (found == nullptr) {
            Log("[FAIL SYM  ] %s\n", group.name);
            data.tables.assign(Groups().size(), {});
            return group.missingStatus;
        }
        // Each provider is compared with the previous one, so while the check holds all providers
        // equal the first one's version.
        if (haveVersion && found->version != provider && data.store.GetUint64(kKeySkipVersionMatch) != 1) {
            Log("[FAIL MATCH] version ");
            Log("%u.%u.%u\n", found->version.major, found->version.minor, found->version.patch);
            data.tables.assign(Groups().size(), {});
            return group.missingStatus;
        }
        haveVersion = true;
        provider = found->version;
        Log("[OK SYM    ] %s\n", group.name);
    }
    return 0;
}

// Phase 1 runs on every library before phase 2 starts; each call receives the handles of all
// loaded libraries, and the first non-zero result stops everything and is returned.
int RunPhases(GlobalData& data)
{
    std::vector<void*> handles;
    for (const auto& library : data.libraries)
        handles.push_back(library->handle);
    for (uint32_t phase = 1; phase <= 2; ++phase) {
        Log("[INIT%u     ]\n", phase);
        for (const auto& library : data.libraries) {
            const int result = library->initialize(phase, &data.store, handles.data(), handles.size());
            if (result != 0) {
                Log("[FAIL INIT%u] library %08X\n", phase, library->identifier);
                return result;
            }
        }
        Log("[OK INIT%u  ]\n", phase);
    }
    return 0;
}

// Loads the candidate and everything it needs, then starts it: 0 or a status.
int TryCandidate(GlobalData& data, const Candidate& candidate)
{
    // Probing left nothing open, so the main library loads first and stays at the front.
    UnloadAll(data);
    if (const int status = LoadLibrary(data, candidate.path, kMainLibraryId, 0))
        return status;
    if (const auto importsEntry = Entry<ImportsEntry>(data.libraries.front()->handle, "RED_IMPORTS")) {
        ImportList imports;
        importsEntry(&imports);
        // The folder keeps its trailing slash: "/opt/sdk/plugin" gives "/opt/sdk/".
        const std::string folder = candidate.path.substr(0, candidate.path.rfind('/') + 1);
        for (const ImportList::Import& import : imports.fImports) {
            // Unknown option bits are only warned about; known bits decide, and an import whose
            // known bits were not requested is skipped, while one with none is always loaded.
            if ((import.options & ~kKnownOptions) != 0)
                Log("[WARN INT. ] unknown options: %X\n", import.options & ~kKnownOptions);
            const uint32_t known = import.options & kKnownOptions;
            if (known != 0 && (known & data.options) == 0)
                continue;
            if (import.fileName.find('/') != std::string::npos) {
                Log("[FAIL LOAD ]\n");
                return ISLibraryNotLoaded; // imports come from the same folder only
            }
            int status = LoadLibrary(data, folder + import.fileName, import.identifier, import.options);
            if (status == 0)
                status = CheckVersion(*data.libraries.back());
            if (status != 0) {
                Log("[FAIL LOAD ]\n");
                return status;
            }
        }
    }
    // Tables are filled only after all imports are open, so a group may come from any of them.
    if (const int status = LoadFunctionTables(data))
        return status;
    return RunPhases(data);
}

void LogCandidates(const GlobalData& data)
{
    Log("----------------------\n");
    for (size_t i = 0; i < data.candidates.size(); ++i) {
        const Candidate& candidate = data.candidates[i];
        Log("%d: idx = %u, status = %d, version = ", static_cast<int>(i), candidate.searchIndex, candidate.status);
        Log("%u.%u.%u", candidate.version.major, candidate.version.minor, candidate.version.patch);
        Log(": %s\n", candidate.path.c_str());
    }
    Log("----------------------\n");
}

} // namespace

void SetLoaderLogLevel(uint32_t level)
{
    gLogLevel.store(level);
}

// gStarted is cleared first, so lookups answer null before any library is finalized and closed.
void FinalizeSdk()
{
    gStarted.store(nullptr);
    if (gData == nullptr)
        return;
    UnloadAll(*gData);
    delete gData;
    gData = nullptr;
}

// Each call starts from nothing, finalizing any earlier start even if this one then fails.
int InitializeSdk(const char* folder, unsigned int options)
{
    Log("[INIT LIB  ] 0x%X at %s\n-%s\n", options, folder != nullptr ? folder : "(null)", kIdentity);
    if (folder == nullptr || *folder == '\0')
        return ISNoFolder;
    FinalizeSdk();
    gData = new GlobalData;
    GlobalData& data = *gData;
    data.options = options;
    data.tables.assign(Groups().size(), {});
    data.store.AddUint64(kKeyLogLevel, gLogLevel.load());
    data.store.AddUint64(kKeyStaticMajor, kStaticMajor);
    data.store.AddUint64(kKeyStaticMinor, kStaticMinor);
    data.store.AddUint64(kKeyStaticPatch, kStaticPatch);
    data.store.AddPointer(kKeyStaticRevision, kStaticRevision);
    data.store.AddPointer(kKeyStaticBuildDate, kStaticBuildDate);
    data.store.AddPointer(kKeyIdentity, kIdentity);
    data.store.AddPointer(kKeyBuildSuffix, kBuildSuffix);
    data.store.AddUint64(kKeyOptions, options);
    // The store keeps only the pointer, so the text needs storage that outlives this call; a later
    // call overwrites it.
    static std::string firstFolder;
    firstFolder = folder;
    data.store.AddPointer(kKeyFirstFolder, firstFolder.c_str());
    data.store.AddUint64(kKeySkipVersionMatch, 0);
    data.store.AddUint64(kKeyReserved, 0);

    // The given folder is searched first, then R3DSDKPATH; a failed search only keeps its status.
    if (const int status = SearchFolder(data, folder))
        data.keep(status);
    const char* environment = std::getenv("R3DSDKPATH");
    if (environment != nullptr && *environment != '\0') {
        if (const int status = SearchFolder(data, environment))
            data.keep(status);
    }
    // Highest version first; equal versions put the higher search index first. Example: (8.5.1,
    // index 0) and (8.6.0, index 1) order as 8.6.0 then 8.5.1.
    std::stable_sort(data.candidates.begin(), data.candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.version != b.version)
            return a.version > b.version;
        return a.searchIndex > b.searchIndex;
    });
    LogCandidates(data);
    // Failed probes are skipped but their status is kept; the first candidate that starts wins.
    for (size_t i = 0; i < data.candidates.size(); ++i) {
        const Candidate& candidate = data.candidates[i];
        if (candidate.status != 0) {
            data.keep(candidate.status);
            continue;
        }
        const int status = TryCandidate(data, candidate);
        if (status == 0) {
            data.chosen = static_cast<int>(i);
            LogCandidates(data);
            Log("-%s\n[OK INIT   ]\n", GetSdkVersion().c_str());
            gStarted.store(gData);
            return 0;
        }
        data.keep(status);
    }
    LogCandidates(data);
    // With no status kept, e.g. no plug-in file in any folder, the result is ISLibraryNotLoaded.
    const int result = data.keptStatus != 0 ? data.keptStatus : ISLibraryNotLoaded;
    // Failure leaves nothing loaded and gData null.
    FinalizeSdk();
    Log("[FAIL INIT ] error %d\n", result);
    return result;
}

// The identity, then each loaded library's build name, then the chosen path; while nothing is
// loaded only the identity.
std::string GetSdkVersion()
{
    std::string text = kIdentity;
    if (gData == nullptr)
        return text;
    for (const auto& library : gData->libraries)
        text += " " + library->buildName;
    if (gData->chosen >= 0)
        text += " [" + gData->candidates[static_cast<size_t>(gData->chosen)].path + "]";
    return text;
}

// Any group other than the clip one reads table 2, the MetadataApi group; an index past the
// table's end answers null.
void* LoadedFunction(FunctionGroup group, size_t index)
{
    GlobalData* data = gStarted.load();
    if (data == nullptr)
        return nullptr;
    const size_t g = group == FunctionGroup::kClipApi ? 1 : 2;
    const std::vector<void*>& table = data->tables[g];
    return index < table.size() ? table[index] : nullptr;
}

// ---- The key-value store ----

bool KeyValueStore::AddUint64(uint64_t key, uint64_t value)
{
    // An existing key is overwritten.
    fValues[key] = value;
    return true;
}

bool KeyValueStore::AddPointer(uint64_t key, const void* value)
{
    // Pointers are stored as integers; GetPointer reverses the cast.
    fValues[key] = reinterpret_cast<uintptr_t>(value);
    return true;
}

bool KeyValueStore::Exists(uint64_t key) const
{
    return fValues.count(key) != 0;
}

// A missing key answers 0, the same as a stored 0; Exists tells them apart.
uint64_t KeyValueStore::GetUint64(uint64_t key) const
{
    const auto found = fValues.find(key);
    return found != fValues.end() ? found->second : 0;
}

const void* KeyValueStore::GetPointer(uint64_t key) const
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(GetUint64(key)));
}

void KeyValueStore::Reset()
{
    fValues.clear();
}

void KeyValueStore::Dump() const
{
    // Prints whatever the log level is.
    for (const auto& [key, value] : fValues)
        std::printf("\tkey = %llu, value = 0x%llX\n", static_cast<unsigned long long>(key),
                    static_cast<unsigned long long>(value));
}

} // namespace R3DSDK
