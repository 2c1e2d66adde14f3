// A scripted Sony clip reader and RAW developer for tests.

#include "clips/support/SonyDevelopmentFakes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sonytest {

const Key kF65RawKey = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00};
const Key kXocnKey = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00};
const Key kAncKey = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};
// A sound element of the generic container: never wanted.
const Key kSoundKey = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x00};

Element Picture(uint8_t name, const Key& key, size_t length)
{
    Bytes bytes(length, 0x5A);
    // length must be at least 1; every other byte is 0x5A.
    bytes[0] = name;
    return Element{key, bytes, true};
}

Element Anc(const Bytes& frame)
{
    // Delivered through dataElement, not as a picture.
    return Element{kAncKey, frame, false};
}

Bytes AncFrame(const std::vector<Bytes>& packets)
{
    // The count takes two bytes with a zero high byte, so a frame holds at most 255 packets.
    Bytes bytes = {0x00, static_cast<uint8_t>(packets.size())};
    for (const Bytes& packet : packets)
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    return bytes;
}

Bytes AncPacket(const Bytes& payload, uint8_t coding)
{
    // The payload's length is written twice, each time as two bytes with a zero high byte, so
    // payloads must stay under 256 bytes.
    Bytes bytes = {0x00, 0x09,
                   0x01, coding,
                   0x00, static_cast<uint8_t>(payload.size()),
                   0x00, 0x00,
                   0x00, static_cast<uint8_t>(payload.size()),
                   0x00, 0x00,
                   0x00, 0x01};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes AcquisitionPayload(uint8_t sequence, const Bytes& data)
{
    // The data count includes the sequence byte: three data bytes give 4.
    Bytes payload = {0x43, 0x05, static_cast<uint8_t>(data.size() + 1), sequence};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

uint16_t FakeSample(uint8_t name, int plane, size_t sample)
{
    // Name 3, plane 2, sample 5 gives 768 + 32 + 1 = 801.
    return static_cast<uint16_t>(name * 256 + plane * 16 + (sample & 1));
}

namespace {

class FakeRandomReader final : public SonyRandomReader
{
public:
    // Holds the script by reference, so the FakeClipReader must outlive this reader.
    explicit FakeRandomReader(FakeClipReader& script) : fScript(script) {}

    void setHandlers(SonyMetadataHandler* metadata, SonyEssenceHandler* essence, SonyStructureHandler* structure,
                     SonyBitstreamSizeCalculator* sizes) override
    {
        fMetadata = metadata;
        fEssence = essence;
        fStructure = structure;
        fSizes = sizes;
    }

    // setHandlers must come first, since the handlers are called without checks.
    void read(int64_t from) override
    {
        // A scripted failure fires before any handler is called.
        if (fScript.failingRead && *fScript.failingRead == from)
            throw std::runtime_error("scripted read failure");
        // A negative start is the whole-file pass: the header goes to model when present, then
        // every unit from the first; a start of n reads units n onward.
        if (from < 0 && fScript.header)
            fMetadata->model(*fScript.header);
        for (size_t unit = from < 0 ? 0 : static_cast<size_t>(from); unit < fScript.editUnits.size(); ++unit) {
            // Each unit is bracketed even when it holds no elements.
            fStructure->startEditUnit();
            for (const Element& element : fScript.editUnits[unit])
                offer(element);
            fStructure->endEditUnit();
        }
    }

private:
    void offer(const Element& element)
    {
        uint64_t length = element.bytes.size();
        // The X-OCN extractor, in front of the splitter, asks how much of the frame to pass on.
        if (element.key == kXocnKey)
            length = std::min(length, fSizes->getBitstreamLength(element.bytes.data(), length, length));
        // The cut above can only shorten an element; wantsEssence sees the cut length, and
        // unwanted elements go no further.
        if (!fEssence->wantsEssence(element.key.data(), length))
            return;
        if (!element.picture) {
            fEssence->dataElement(element.key.data(), element.bytes.data(), length);
            return;
        }
        // Only wanted pictures are recorded; data elements never are.
        fScript.deliveredPictures.push_back(length);
        fEssence->pictureElement(element.key.data(), element.bytes.data(), length);
    }

    FakeClipReader& fScript;
    SonyMetadataHandler* fMetadata = nullptr;
    SonyEssenceHandler* fEssence = nullptr;
    SonyStructureHandler* fStructure = nullptr;
    SonyBitstreamSizeCalculator* fSizes = nullptr;
};

class FakeParser final : public MXFAcquisitionMetadataModelParser
{
public:
    explicit FakeParser(FakeClipReader& script) : fScript(script) {}
    AcquisitionMetadataList parse(const SonyTaggedItem& item) override
    {
        // Every item is recorded before answering; without a parse function the answer is an empty
        // list.
        fScript.parsed.push_back(item);
        return fScript.parse ? fScript.parse(item) : AcquisitionMetadataList();
    }

private:
    FakeClipReader& fScript;
};

} // namespace

std::unique_ptr<SonyRandomReader> FakeClipReader::createSMDKRandomReader(std::shared_ptr<std::istream>, int)
{
    // The stream and validation mode are ignored; the script alone drives every read.
    return std::make_unique<FakeRandomReader>(*this);
}

std::shared_ptr<MXFAcquisitionMetadataModelParser> FakeClipReader::createMXFAcquisitionMetadataModelParser()
{
    return std::make_shared<FakeParser>(*this);
}

size_t FakeDeveloper::count(const std::string& call) const
{
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

bool FakeDeveloper::fails(const std::string& call)
{
    const auto found = failing.find(call);
    if (found == failing.end())
        return false;
    // A count n fails n calls and then the entry goes; 0 or less never runs out.
    // failing["develop"] = 2 fails the first two developments and lets the third past this check.
    if (found->second > 0 && --found->second == 0)
        failing.erase(found);
    return true;
}

sony_raw_dev::RawDevHandle FakeDeveloper::createSonyRawDev()
{
    calls.push_back("createSonyRawDev");
    // Each new handle starts uninitialised.
    fInitialized = false;
    // The fake itself serves as the handle; null when makesHandles is false.
    return makesHandles ? this : nullptr;
}

void FakeDeveloper::destroySonyRawDev(sony_raw_dev::RawDevHandle)
{
    calls.push_back("destroySonyRawDev");
}

int FakeDeveloper::setControl(sony_raw_dev::RawDevHandle, const sony_raw_dev::RawDevControl5& block)
{
    calls.push_back("setControl");
    // The block is kept even when the call fails.
    control = block;
    return fails("setControl") ? -1 : 0;
}

int FakeDeveloper::getAttribute(sony_raw_dev::RawDevHandle, sony_raw_dev::RawDevAttribute* attribute)
{
    calls.push_back("getAttribute");
    // On failure the attribute is left as the caller had it.
    if (fails("getAttribute"))
        return -1;
    *attribute = attributes;
    return 0;
}

int FakeDeveloper::initialize(sony_raw_dev::RawDevHandle)
{
    calls.push_back("initialize");
    // The state follows the outcome, so a failed initialize also clears an earlier success.
    fInitialized = !fails("initialize");
    return fInitialized ? 0 : -1;
}

bool FakeDeveloper::isInitialized(sony_raw_dev::RawDevHandle)
{
    calls.push_back("isInitialized");
    return fInitialized;
}

int FakeDeveloper::getBitstreamSize(sony_raw_dev::RawDevHandle, const void*, uint32_t length,
                                    sony_raw_dev::OUTPUT_RESOLUTION resolution, uint32_t mode, uint32_t* size)
{
    calls.push_back("getBitstreamSize");
    // The question is kept even when the call fails.
    sizeQuestion = {resolution, mode, length};
    if (fails("getBitstreamSize"))
        return -1;
    *size = bitstreamSize;
    return 0;
}

int FakeDeveloper::develop(sony_raw_dev::RawDevHandle, const void* data, uint32_t length,
                           sony_raw_dev::RawDevBuffer* buffer)
{
    calls.push_back("develop");
    // Needs an initialisation that succeeded and has not been forgotten since.
    if (!fInitialized || fails("develop"))
        return -1;
    // An empty frame is named 0.
    const uint8_t name = length != 0 ? *static_cast<const uint8_t*>(data) : 0;
    developedFrames.push_back(name);
    developedLengths.push_back(length);
    for (int p = 0; p < 3; ++p) {
        auto* plane = static_cast<uint8_t*>(buffer->planes[p]);
        // Each plane gets sizes[p] / 2 two-byte samples in native byte order; an odd last byte is
        // left alone.
        for (size_t i = 0; i < buffer->sizes[p] / 2; ++i) {
            const uint16_t sample = FakeSample(name, p, i);
            std::memcpy(plane + i * 2, &sample, 2);
        }
    }
    // Only successful developments count, and only while forgetting is on: with 2, the second and
    // fourth leave the library uninitialised, so the next develop fails until initialize runs
    // again.
    if (forgetsAfterDevelopments != 0 && ++fDevelopments % forgetsAfterDevelopments == 0)
        fInitialized = false;
    return 0;
}

void FakeDeveloper::getErrorText(sony_raw_dev::RawDevHandle, char* text, size_t capacity)
{
    calls.push_back("getErrorText");
    // Like a library that fills the buffer without a terminator when its text is longer.
    std::strncpy(text, errorText.c_str(), capacity);
}

SonyFakes::SonyFakes()
{
    // Both seams point at these members for as long as this object lives.
    SonySetClipReader(&reader);
    SonySetRawDevLibrary(&developer);
}

SonyFakes::~SonyFakes()
{
    // Null goes to both seams, in the reverse order of installing.
    SonySetRawDevLibrary(nullptr);
    SonySetClipReader(nullptr);
}

} // namespace sonytest
