#pragma once
// Reading the values of Sony clips' MXF elements: big-endian integers one byte at a time, MXF
// byte arrays, and the SMPTE 436M ANC frame that carries the acquisition metadata; a read-only
// stream over a byte vector; and the acquisition payload collected from an ANC frame's packets.
// Every failed check throws util::assertion_failure.

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

namespace util {

// A read-only stream buffer over a vector. Seeks succeed for a target from 0 up to and including
// the size and otherwise answer -1, leaving the position where it was; every seek over an empty
// vector answers -1.
class vector_streambuf : public std::streambuf
{
public:
    explicit vector_streambuf(const std::vector<unsigned char>& bytes);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    pos_type seekTo(off_type target);
    const std::vector<unsigned char>& fBytes;
};

class vector_istream : public std::istream
{
public:
    explicit vector_istream(const std::vector<unsigned char>& bytes);

private:
    vector_streambuf fBuffer;
};

} // namespace util

struct MXFANCPacket
{
    uint16_t lineNumber = 0;
    uint8_t wrappingType = 0;
    uint8_t payloadSampleCoding = 0;
    uint16_t payloadSampleCount = 0;
    std::vector<unsigned char> payload;
};

struct MXFANCFrameValue
{
    std::vector<MXFANCPacket> packets;
};

namespace mxfutil {

void internalize(std::istream& stream, unsigned char& value);
void internalize(std::istream& stream, unsigned short& value);
void internalize(std::istream& stream, unsigned int& value);
// An MXF array: element count, element length, then per element its first byte.
void internalize(std::istream& stream, std::vector<unsigned char>& value);
void internalize(std::istream& stream, MXFANCFrameValue& value);
// The whole vector is the value: bytes left after it fail "valid external length".
void internalize(const std::vector<unsigned char>& bytes, MXFANCFrameValue& value);

} // namespace mxfutil

// The acquisition-metadata bytes of an ANC frame: the payloads of its 8-bit packets with DID 0x43
// and SDID 0x05, numbered from 1 in order; empty when there are none.
std::vector<unsigned char> SonyCollectAcquisitionPayload(const MXFANCFrameValue& frame);

// Element keys compare on bytes 0 to 6 and 8 to 15 (byte 7, the label version, is ignored).
bool SonySameKey(const unsigned char a[16], const unsigned char b[16]);
