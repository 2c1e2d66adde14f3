#pragma once
// A scripted Sony clip reader and RAW developer of our own, installed through the layers' seams
// for as long as a SonyFakes lives. They test our control flow over the layers and claim nothing
// about the maker's libraries.
//
// The reader walks its script: the header metadata to `model` (whole-file pass only), then per
// edit unit its elements, each offered to `wantsEssence` first; an X-OCN picture is first cut to
// the bytes the size calculator asks for. The developer records every call by name, fills
// plane p of a development of frame bytes b with the sample b[0] * 256 + p * 16 (+ 1 for odd
// samples), and fails the calls it is told to.

#include "clips/vendor/sony/SonyClipReader.h"
#include "clips/vendor/sony/SonyRawDevLibrary.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sonytest {

typedef std::array<uint8_t, 16> Key;
typedef std::vector<unsigned char> Bytes;

extern const Key kF65RawKey;
extern const Key kXocnKey;
extern const Key kAncKey;
extern const Key kSoundKey;

struct Element
{
    Key key;
    Bytes bytes;
    bool picture = true; // else a data element
};

typedef std::vector<Element> EditUnit;

// A picture element whose first byte names it.
Element Picture(uint8_t name, const Key& key = kF65RawKey, size_t length = 256);
Element Anc(const Bytes& frame);

// An ANC frame as the clip carries it: a packet count, then the packets.
Bytes AncFrame(const std::vector<Bytes>& packets);
// One ANC packet of 8-bit samples (coding 4 unless given) whose payload is an MXF byte array.
Bytes AncPacket(const Bytes& payload, uint8_t coding = 4);
// An acquisition packet's payload: DID 0x43, SDID 0x05, data count, sequence number, data.
Bytes AcquisitionPayload(uint8_t sequence, const Bytes& data);

class FakeClipReader final : public SonyClipReader
{
public:
    std::optional<SonyMasterMetadata> header = SonyMasterMetadata{};
    std::vector<EditUnit> editUnits;
    // Throws at the read with that argument (-1: the whole-file pass, 0: a frame read).
    std::optional<int64_t> failingRead;
    // What the parser answers for each item, and what it was given.
    std::function<AcquisitionMetadataList(const SonyTaggedItem&)> parse;
    std::vector<SonyTaggedItem> parsed;
    // Bytes of each delivered picture element, in order.
    std::vector<uint64_t> deliveredPictures;

    std::unique_ptr<SonyRandomReader> createSMDKRandomReader(std::shared_ptr<std::istream> stream,
                                                             int validationMode) override;
    std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser() override;
    bool readsEssence() const override { return true; }
};

class FakeDeveloper final : public sony_raw_dev::SonyRawDevLibrary
{
public:
    sony_raw_dev::RawDevAttribute attributes{{{4, 2, 2}, {4, 2, 2}, {4, 2, 2}}};
    // Call names that fail, with how many times (0: every time).
    std::map<std::string, int> failing;
    std::string errorText = "scripted failure";
    bool makesHandles = true;
    // The library forgets its initialisation after this many developments (0: never).
    int forgetsAfterDevelopments = 0;
    uint32_t bitstreamSize = 200;

    std::vector<std::string> calls;
    sony_raw_dev::RawDevControl5 control{};
    std::vector<uint32_t> sizeQuestion;   // resolution, mode, length of the last size question
    std::vector<uint8_t> developedFrames; // first byte of each developed frame
    std::vector<uint32_t> developedLengths;

    size_t count(const std::string& call) const;

    bool isAvailable() const override { return true; }
    sony_raw_dev::RawDevHandle createSonyRawDev() override;
    void destroySonyRawDev(sony_raw_dev::RawDevHandle developer) override;
    int setControl(sony_raw_dev::RawDevHandle developer, const sony_raw_dev::RawDevControl5& block) override;
    int getAttribute(sony_raw_dev::RawDevHandle developer, sony_raw_dev::RawDevAttribute* attribute) override;
    int initialize(sony_raw_dev::RawDevHandle developer) override;
    bool isInitialized(sony_raw_dev::RawDevHandle developer) override;
    int getBitstreamSize(sony_raw_dev::RawDevHandle developer, const void* data, uint32_t length,
                         sony_raw_dev::OUTPUT_RESOLUTION resolution, uint32_t mode, uint32_t* size) override;
    int develop(sony_raw_dev::RawDevHandle developer, const void* data, uint32_t length,
                sony_raw_dev::RawDevBuffer* buffer) override;
    void getErrorText(sony_raw_dev::RawDevHandle developer, char* text, size_t capacity) override;

private:
    bool fails(const std::string& call);
    bool fInitialized = false;
    int fDevelopments = 0;
};

// Installs a reader and a developer of its own; the products again when it ends.
class SonyFakes
{
public:
    SonyFakes();
    ~SonyFakes();
    SonyFakes(const SonyFakes&) = delete;
    SonyFakes& operator=(const SonyFakes&) = delete;

    FakeClipReader reader;
    FakeDeveloper developer;
};

// The sample a fake development of a frame named `name` writes into plane p at sample i.
uint16_t FakeSample(uint8_t name, int plane, size_t sample);

} // namespace sonytest
