#pragma once
// The layer that stands where the maker's MXF clip reader would. Its product reads the header of
// the clip with FFmpeg's MXF demuxer, through the buffered stream the clip task opens; it delivers
// no essence, since developing the cameras' RAW pictures needs the maker's libraries, which are
// not part of this build. Tests install a scripted reader through SonySetClipReader.

#include "clips/vendor/sony/SonyMasterMetadata.h"

#include <istream>
#include <memory>

class SonyClipReader
{
public:
    virtual ~SonyClipReader() = default;
    // The header facts of the clip in the stream. Throws when the stream holds no MXF clip with a
    // picture track.
    virtual SonyMasterMetadata readHeader(std::istream& stream) = 0;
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
