#pragma once
// The layer that stands where the maker's MXF clip reader would. A random reader walks one clip
// and calls back the handlers it was given (SonyReaderHandlers.h): the header metadata to `model`,
// then edit unit by edit unit each element, offered to `wantsEssence` first. An extractor inside
// the reader asks the size calculator how many bytes of an X-OCN frame to pass on.
//
// The product reads the header with FFmpeg's MXF demuxer (SonyFfmpegHeader.h), through the
// buffered stream the clip task opens, and delivers no essence: developing the cameras' RAW
// pictures needs the maker's essence reading and acquisition-metadata parser, which are not part
// of this build. Tests install a scripted reader through SonySetClipReader.

#include "clips/vendor/sony/SonyAcquisitionMetadata.h"
#include "clips/vendor/sony/SonyReaderHandlers.h"

#include <cstdint>
#include <istream>
#include <memory>

class SonyRandomReader
{
public:
    virtual ~SonyRandomReader() = default;
    // The handlers, which outlive the reader; the size calculator serves the X-OCN extractor.
    virtual void setHandlers(SonyMetadataHandler* metadata, SonyEssenceHandler* essence,
                             SonyStructureHandler* structure, SonyBitstreamSizeCalculator* sizes) = 0;
    // -1: the whole-file pass (the header metadata, then every edit unit); n >= 0: the essence from
    // edit unit n on. Throws when the clip cannot be read; the handlers' exceptions pass through.
    virtual void read(int64_t from) = 0;
};

class SonyClipReader
{
public:
    virtual ~SonyClipReader() = default;
    // A reader over the stream, which it keeps. Throws when none can be made.
    virtual std::unique_ptr<SonyRandomReader> createSMDKRandomReader(std::shared_ptr<std::istream> stream,
                                                                     int validationMode) = 0;
    // The parser of the acquisition payload. Throws when there is none.
    virtual std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser() = 0;
    // Whether picture elements can be read from edit unit 0 on; the product answers false.
    virtual bool readsEssence() const = 0;
};

// The reader in use (the product unless a test installed one); safe from any thread while no
// test swaps it.
SonyClipReader& SonyCurrentClipReader();
// Installs a reader (null: the product again) and returns the one installed before.
SonyClipReader* SonySetClipReader(SonyClipReader* reader);

// Whether the file is a regular file that begins with the header partition pack key; reads at
// most 16 bytes and never waits (a FIFO is no clip).
bool SonyBeginsWithHeaderPartitionKey(const char* path);

// The card file as an input stream with a 16,384-byte buffer, or null when it is not a regular
// file that can be opened.
std::shared_ptr<std::istream> SonyOpenClipStream(const char* path);
