// Finding and loading the Blackmagic RAW plug-in and making its factory.

#include "clips/vendor/braw/BlackmagicRawApiLoader.h"

#include "foundation/BundleFolders.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Serialises every load attempt and every factory creation, so two threads never dlopen the
// plug-in or write the pointers at once.
std::mutex gBlackmagicRawMutex;

// Written once each under the mutex while the factory entry is still null; the factory entry is
// written last, so whoever sees it sees the helpers of the same plug-in.
std::atomic<BrawCreateFactoryFunction> gCreateBlackmagicRawFactoryInstance{nullptr};
std::atomic<BrawVariantInitFunction> gVariantInit{nullptr};
std::atomic<BrawVariantClearFunction> gVariantClear{nullptr};
std::atomic<BrawSafeArrayCreateFunction> gSafeArrayCreate{nullptr};
std::atomic<BrawSafeArrayGetVartypeFunction> gSafeArrayGetVartype{nullptr};
std::atomic<BrawSafeArrayGetLBoundFunction> gSafeArrayGetLBound{nullptr};
std::atomic<BrawSafeArrayGetUBoundFunction> gSafeArrayGetUBound{nullptr};
std::atomic<BrawSafeArrayAccessDataFunction> gSafeArrayAccessData{nullptr};
std::atomic<BrawSafeArrayUnaccessDataFunction> gSafeArrayUnaccessData{nullptr};
std::atomic<BrawSafeArrayDestroyFunction> gSafeArrayDestroy{nullptr};

template <typename Function>
void Resolve(void* library, const char* name, std::atomic<Function>& pointer)
{
    // dlsym answers null for a missing name, so a plug-in lacking a helper leaves that helper null
    // and its wrapper answers kBrawNotLoaded.
    pointer.store(reinterpret_cast<Function>(::dlsym(library, name)), std::memory_order_release);
}

// With the mutex held and no factory entry yet: loads the plug-in of the folder (never unloaded).
void TryLoadBlackmagicRawAPI(const std::string& folder)
{
    // An empty folder or a plug-in already loaded ends the attempt, so a second folder never
    // replaces the first plug-in.
    if (folder.empty() || gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) != nullptr)
        return;
    // Adds a slash only when the folder lacks one: "/opt/x" and "/opt/x/" both give
    // "/opt/x/libmavrel-braw.so".
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + kBrawPluginFileName;
    // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace; the handle is never
    // closed, so resolved pointers stay valid for the process.
    void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // A plug-in that cannot be opened leaves every pointer null, so a later call may try another
    // folder.
    if (library == nullptr)
        return;
    Resolve(library, "VariantInit", gVariantInit);
    Resolve(library, "VariantClear", gVariantClear);
    Resolve(library, "SafeArrayCreate", gSafeArrayCreate);
    Resolve(library, "SafeArrayGetVartype", gSafeArrayGetVartype);
    Resolve(library, "SafeArrayGetLBound", gSafeArrayGetLBound);
    Resolve(library, "SafeArrayGetUBound", gSafeArrayGetUBound);
    Resolve(library, "SafeArrayAccessData", gSafeArrayAccessData);
    Resolve(library, "SafeArrayUnaccessData", gSafeArrayUnaccessData);
    Resolve(library, "SafeArrayDestroy", gSafeArrayDestroy);
    // Resolved after the helpers, so a reader that acquires a non-null factory entry sees the
    // helpers of this same plug-in; a library without this symbol counts as not loaded.
    Resolve(library, "CreateBlackmagicRawFactoryInstance", gCreateBlackmagicRawFactoryInstance);
}

// With the mutex held.
IBlackmagicRawFactory* CreateIfKnown()
{
    const BrawCreateFactoryFunction create = gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire);
    // Calls the entry point afresh on each call; null when no plug-in was loaded.
    return create != nullptr ? create() : nullptr;
}

IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstanceFromBundle()
{
    std::lock_guard<std::mutex> lock(gBlackmagicRawMutex);
    if (gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) == nullptr) {
        QvError error = 0;
        // The string from CopyFrameworkPath is freed with std::free after the attempt, and a null
        // one is simply skipped.
        char* folder = CopyFrameworkPath(&error);
        if (folder != nullptr)
            TryLoadBlackmagicRawAPI(folder);
        std::free(folder);
    }
    return CreateIfKnown();
}

// The folder of the running executable, "" when it cannot be found.
std::string ExecutableFolder()
{
    // Resolves the /proc/self/exe link to the executable's real path; realpath allocates the
    // result, freed below.
    char* resolved = ::realpath("/proc/self/exe", nullptr);
    if (resolved == nullptr)
        return {};
    std::string path(resolved);
    std::free(resolved);
    const size_t slash = path.rfind('/');
    // The part before the last slash: "/usr/bin/app" gives "/usr/bin", and an executable at "/app"
    // gives "/" rather than an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstanceFromExeRelativePath(const char* relativePath)
{
    std::lock_guard<std::mutex> lock(gBlackmagicRawMutex);
    if (gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) == nullptr) {
        std::string folder = ExecutableFolder();
        // Without an executable folder no attempt is made and null is returned.
        if (folder.empty())
            return nullptr;
        // A null or empty relative path loads from the executable's own folder; "plugins" makes
        // "/usr/bin/plugins".
        if (relativePath != nullptr && *relativePath != '\0')
            folder += std::string("/") + relativePath;
        TryLoadBlackmagicRawAPI(folder);
    }
    return CreateIfKnown();
}

IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstanceFromPath(const char* folder)
{
    std::lock_guard<std::mutex> lock(gBlackmagicRawMutex);
    // A null folder only asks for a factory from a plug-in loaded earlier.
    if (folder != nullptr && gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) == nullptr)
        TryLoadBlackmagicRawAPI(folder);
    return CreateIfKnown();
}

IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstance()
{
    // Tries the bundle's framework folder first, then the executable's folder; this check without
    // the lock only skips the searches, and each search rechecks under the lock.
    if (gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) == nullptr) {
        if (IBlackmagicRawFactory* factory = CreateBlackmagicRawFactoryInstanceFromBundle())
            return factory;
        // If the bundle's plug-in did load but its entry answered null, the executable folder is
        // not tried.
        if (gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) == nullptr)
            return CreateBlackmagicRawFactoryInstanceFromExeRelativePath(nullptr);
    }
    // With a plug-in already loaded, the factory is made under the mutex.
    std::lock_guard<std::mutex> lock(gBlackmagicRawMutex);
    return CreateIfKnown();
}

namespace {

// A helper of the loaded plug-in, or null while none is loaded.
template <typename Function>
Function Helper(const std::atomic<Function>& pointer)
{
    // Checks the factory entry first, so helpers are read only once a whole plug-in has been
    // published.
    if (gCreateBlackmagicRawFactoryInstance.load(std::memory_order_acquire) == nullptr)
        return nullptr;
    return pointer.load(std::memory_order_acquire);
}

} // namespace

BrawResult VariantInit(void* variant)
{
    const auto function = Helper(gVariantInit);
    return function != nullptr ? function(variant) : kBrawNotLoaded;
}

BrawResult VariantClear(void* variant)
{
    const auto function = Helper(gVariantClear);
    return function != nullptr ? function(variant) : kBrawNotLoaded;
}

void* SafeArrayCreate(int32_t type, uint32_t dimensions, void* bounds)
{
    const auto function = Helper(gSafeArrayCreate);
    // Answers null rather than a result code when no plug-in is loaded.
    return function != nullptr ? function(type, dimensions, bounds) : nullptr;
}

BrawResult SafeArrayGetVartype(void* array, int32_t* type)
{
    const auto function = Helper(gSafeArrayGetVartype);
    return function != nullptr ? function(array, type) : kBrawNotLoaded;
}

BrawResult SafeArrayGetLBound(void* array, uint32_t dimension, int32_t* bound)
{
    const auto function = Helper(gSafeArrayGetLBound);
    return function != nullptr ? function(array, dimension, bound) : kBrawNotLoaded;
}

BrawResult SafeArrayGetUBound(void* array, uint32_t dimension, int32_t* bound)
{
    const auto function = Helper(gSafeArrayGetUBound);
    return function != nullptr ? function(array, dimension, bound) : kBrawNotLoaded;
}

BrawResult SafeArrayAccessData(void* array, void** data)
{
    const auto function = Helper(gSafeArrayAccessData);
    return function != nullptr ? function(array, data) : kBrawNotLoaded;
}

BrawResult SafeArrayUnaccessData(void* array)
{
    const auto function = Helper(gSafeArrayUnaccessData);
    return function != nullptr ? function(array) : kBrawNotLoaded;
}

BrawResult SafeArrayDestroy(void* array)
{
    const auto function = Helper(gSafeArrayDestroy);
    return function != nullptr ? function(array) : kBrawNotLoaded;
}

namespace {

// A replacement factory maker; null means the loaded plug-in is used.
std::atomic<BrawFactoryMaker> gFactoryMaker{nullptr};

} // namespace

BrawFactoryMaker BrawSetFactoryMaker(BrawFactoryMaker maker)
{
    // Returns the maker it replaced, so a caller can put it back; passing null restores the
    // plug-in path.
    return gFactoryMaker.exchange(maker);
}

IBlackmagicRawFactory* BrawCreateFactory()
{
    const BrawFactoryMaker maker = gFactoryMaker.load();
    // An installed maker takes precedence over any plug-in, and its null answer is returned
    // without falling back.
    return maker != nullptr ? maker() : CreateBlackmagicRawFactoryInstance();
}
