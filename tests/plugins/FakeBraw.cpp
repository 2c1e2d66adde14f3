// A stand-in plug-in of the Blackmagic RAW interface for the loader tests: a factory whose codec
// cannot be made, and helpers that each answer a number of their own, so a test sees which one a
// forwarder reached. Variants leave one helper out.

#include "clips/vendor/braw/BlackmagicRawApi.h"

#include <atomic>

namespace {

std::atomic<int> gFactories{0};

class FakeFactory final : public IBlackmagicRawFactory
{
public:
    void Release() override { delete this; }
    BrawResult CreateCodec(IBlackmagicRaw** codec) override
    {
        *codec = nullptr;
        return kBrawFail;
    }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstance()
{
    gFactories.fetch_add(1);
    return new FakeFactory;
}

__attribute__((visibility("default"))) int FakeBrawFactoryCount()
{
    return gFactories.load();
}

__attribute__((visibility("default"))) BrawResult VariantInit(void*)
{
    return 101;
}

#ifndef FAKE_BRAW_WITHOUT_VARIANT_CLEAR
__attribute__((visibility("default"))) BrawResult VariantClear(void*)
{
    return 102;
}
#endif

#ifndef FAKE_BRAW_WITHOUT_SAFE_ARRAY_CREATE
__attribute__((visibility("default"))) void* SafeArrayCreate(int32_t, uint32_t, void*)
{
    static int array = 0;
    return &array;
}
#endif

__attribute__((visibility("default"))) BrawResult SafeArrayGetVartype(void*, int32_t*)
{
    return 104;
}

__attribute__((visibility("default"))) BrawResult SafeArrayGetLBound(void*, uint32_t, int32_t*)
{
    return 105;
}

__attribute__((visibility("default"))) BrawResult SafeArrayGetUBound(void*, uint32_t, int32_t*)
{
    return 106;
}

__attribute__((visibility("default"))) BrawResult SafeArrayAccessData(void*, void**)
{
    return 107;
}

__attribute__((visibility("default"))) BrawResult SafeArrayUnaccessData(void*)
{
    return 108;
}

__attribute__((visibility("default"))) BrawResult SafeArrayDestroy(void*)
{
    return 109;
}
}
