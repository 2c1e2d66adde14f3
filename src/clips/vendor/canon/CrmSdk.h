#pragma once
// The layer that stands where the maker's Cinema RAW Light library would: the calls the Canon
// clip tasks make, with their arguments in the order the tasks pass them. The product
// implementation has no library behind it (it is not part of this build): it reports itself
// unavailable and every call fails. Tests install a scripted library through CanonSetLibrary.
// Every call answers 0 for success.

#include <cstdint>

// One item of a header pack: its kind, bytes and size.
struct CrmHeaderItem
{
    uint32_t kind;
    const void* data;
    uint32_t size;
};

class CrmLibrary
{
public:
    virtual ~CrmLibrary() = default;

    // False when no library stands behind the calls.
    virtual bool isAvailable() const = 0;
    virtual int CrmInitializeSDK() = 0;
    virtual void CrmTerminateSDK() = 0;
    // Memory of the library; kind 1.
    virtual int CrmAllocate(void** buffer, uint32_t size, int kind) = 0;
    virtual int CrmDeallocate(void* buffer, int kind) = 0;
    virtual int CrmCreateHeaderPack(const CrmHeaderItem* items, int count, void* buffer, uint32_t capacity,
                                    int32_t* size) = 0;
    virtual int CrmGetFormatId(const void* header, int32_t size, uint32_t* formatId) = 0;
    // Writes the value of the information identifier into `output` (its size is the caller's
    // promise: 2 bytes for 0x10005, 4 for 1 and 2, 72 for 0x30001).
    virtual int CrmGetImageInfo(uint32_t formatId, const void* header, int32_t size, uint32_t information,
                                void* output) = 0;
    virtual int CrmCreateProcessRef(void** reference, uint32_t formatId, int first, int second, int output,
                                    int fourth) = 0;
    virtual int CrmGetOutImageSize(const uint32_t* outputRecord, uint32_t* width, uint32_t* height, int first,
                                   int second) = 0;
    virtual int CrmGetImage(void* reference, void* output, uint32_t outputSize, uint32_t* written, int bits,
                            int channels, uint32_t rowSize, int kind, const void* frame, uint32_t frameSize,
                            const uint32_t* developRecord, const uint32_t* outputRecord, const void* header,
                            int32_t headerSize) = 0;
    virtual int CrmReleaseProcessRef(void* reference) = 0;
};

// The library in use: the product unless a test installed one.
CrmLibrary& CanonCurrentLibrary();
// Installs a library (null: the product again) and returns the one installed before.
CrmLibrary* CanonSetLibrary(CrmLibrary* library);

// The information identifiers the tasks ask.
enum CrmInformation : uint32_t
{
    kCrmInfoWidth = 1,
    kCrmInfoHeight = 2,
    kCrmInfoHeaderSize = 5,
    kCrmInfoFrameRateRmf = 0x10003,
    kCrmInfoFrameRate = 0x10005,
    kCrmInfoCamera = 0x30001,
};

// The header-pack item kinds.
enum CrmItemKind : uint32_t
{
    kCrmItemMetadataBox = 1,
    kCrmItemRawEntry = 2,
    kCrmItemTimedMetadata = 0x10001,
};

constexpr uint32_t kCrmCameraTextSize = 72;
