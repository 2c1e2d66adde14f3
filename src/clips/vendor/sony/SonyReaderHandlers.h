#pragma once
// The call-backs the Sony clip reader makes while it walks a clip, reduced to those the clip task
// takes. Keys are the elements' 16-byte KLV keys; the bytes are valid during the call only.

#include "clips/vendor/sony/SonyMasterMetadata.h"

#include <cstdint>

class SonyMetadataHandler
{
public:
    virtual ~SonyMetadataHandler() = default;
    // The clip's header metadata, once per whole-file pass.
    virtual void model(const SonyMasterMetadata& metadata) = 0;
};

class SonyStructureHandler
{
public:
    virtual ~SonyStructureHandler() = default;
    virtual void startEditUnit() = 0;
    virtual void endEditUnit() = 0;
};

class SonyEssenceHandler
{
public:
    virtual ~SonyEssenceHandler() = default;
    // Whether the element should be delivered; only wanted elements reach the two calls below.
    virtual bool wantsEssence(const uint8_t key[16], uint64_t length) = 0;
    virtual void pictureElement(const uint8_t key[16], const uint8_t* bytes, uint64_t length) = 0;
    virtual void dataElement(const uint8_t key[16], const uint8_t* bytes, uint64_t length) = 0;
};

class SonyBitstreamSizeCalculator
{
public:
    virtual ~SonyBitstreamSizeCalculator() = default;
    // How many bytes of the X-OCN frame to pass on; `fallback` is the whole frame.
    virtual uint64_t getBitstreamLength(const uint8_t* data, uint64_t length, uint64_t fallback) = 0;
};
