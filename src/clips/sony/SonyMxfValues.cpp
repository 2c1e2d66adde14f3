// Reading Sony clips' MXF values: big-endian integers, byte arrays and the ANC frame's metadata payload.

#include "clips/sony/SonyMxfValues.h"

#include "clips/sony/SonyAssertion.h"

#include <cstring>

namespace util {

// The buffer keeps a reference to the vector rather than a copy, so the vector must outlive this
// buffer and any stream over it. The get area spans the whole vector, with the read position at
// its start.
vector_streambuf::vector_streambuf(const std::vector<unsigned char>& bytes) : fBytes(bytes)
{
    char* begin = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data()));
    setg(begin, begin, begin + bytes.size());
}

vector_streambuf::pos_type vector_streambuf::seekTo(off_type target)
{
    if (fBytes.empty() || target < 0 || static_cast<size_t>(target) > fBytes.size())
        return pos_type(off_type(-1));
    // Only the read position moves; the start and end of the get area stay as the constructor set
    // them. A target equal to the size puts the position at the end, so the next get reports end
    // of file.
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

vector_streambuf::pos_type vector_streambuf::seekoff(off_type offset, std::ios_base::seekdir way,
                                                     std::ios_base::openmode)
{
    // For cur, the base is the current read position counted from the start; for end, it is the
    // vector's size. With 10 bytes and the position at 4, seekoff(-2, cur) goes to 2, and
    // seekoff(-3, end) goes to 7.
    const off_type base = way == std::ios_base::beg   ? 0
                          : way == std::ios_base::cur ? static_cast<off_type>(gptr() - eback())
                                                      : static_cast<off_type>(fBytes.size());
    return seekTo(base + offset);
}

vector_streambuf::pos_type vector_streambuf::seekpos(pos_type position, std::ios_base::openmode)
{
    return seekTo(off_type(position));
}

// Base classes are built before members, so the istream starts with no buffer and fBuffer is
// attached once it exists. rdbuf also clears the bad state that the null buffer set.
vector_istream::vector_istream(const std::vector<unsigned char>& bytes) : std::istream(nullptr), fBuffer(bytes)
{
    rdbuf(&fBuffer);
}

} // namespace util

namespace mxfutil {
namespace {

unsigned Byte(std::istream& stream)
{
    // A stream at its end fails "successful get()" instead of giving a value. The mask keeps the
    // result in 0..255.
    const int value = stream.get();
    util::require(value != std::char_traits<char>::eof(), "successful get()");
    return static_cast<unsigned>(value) & 0xFF;
}

} // namespace

void internalize(std::istream& stream, unsigned char& value)
{
    value = static_cast<unsigned char>(Byte(stream));
}

void internalize(std::istream& stream, unsigned short& value)
{
    // The high byte is read into its own variable because the two operands of | are unsequenced,
    // which would leave the byte order unfixed. Bytes 0x12 0x34 give 0x1234.
    const unsigned high = Byte(stream);
    value = static_cast<unsigned short>(high << 8 | Byte(stream));
}

void internalize(std::istream& stream, unsigned int& value)
{
    unsigned result = 0;
    // Each step shifts the earlier bytes up eight bits, so bytes 00 00 01 02 give 0x0102, which is
    // 258.
    for (int i = 0; i < 4; ++i)
        result = result << 8 | Byte(stream);
    value = result;
}

void internalize(std::istream& stream, std::vector<unsigned char>& value)
{
    unsigned int count = 0, length = 0;
    internalize(stream, count);
    internalize(stream, length);
    value.clear();
    // With count 3 and length 2, the first byte of each element is kept and the seek skips the
    // other, giving 3 bytes. With count 0 the length is never checked; a length of 0 with any
    // element fails before the seek.
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char element = 0;
        internalize(stream, element);
        util::require(length >= 1, "valid vector external length");
        value.push_back(element);
        // A skip past the end of the vector makes seekTo answer -1, which sets failbit on the
        // stream and fails the check below.
        stream.seekg(static_cast<std::streamoff>(length - 1), std::ios_base::cur);
        util::require(!stream.fail(), "successful seekg()");
    }
}

void internalize(std::istream& stream, MXFANCFrameValue& value)
{
    // Clearing first means a reused value ends up holding only this frame's packets.
    value.packets.clear();
    unsigned short count = 0;
    internalize(stream, count);
    for (unsigned short i = 0; i < count; ++i) {
        MXFANCPacket packet;
        // The fields are read in a fixed order: 2-byte line number, 1-byte wrapping type, 1-byte
        // sample coding, 2-byte sample count, then the payload as an array.
        internalize(stream, packet.lineNumber);
        internalize(stream, packet.wrappingType);
        internalize(stream, packet.payloadSampleCoding);
        internalize(stream, packet.payloadSampleCount);
        internalize(stream, packet.payload);
        value.packets.push_back(std::move(packet));
    }
}

void internalize(const std::vector<unsigned char>& bytes, MXFANCFrameValue& value)
{
    value.packets.clear();
    // An empty vector gives a frame with no packets rather than a failed read of the packet count.
    if (bytes.empty())
        return;
    util::vector_istream stream(bytes);
    internalize(stream, value);
    // peek gives end of file only when every byte was consumed, so even one trailing byte fails.
    util::require(stream.peek() == std::char_traits<char>::eof(), "valid external length");
}

} // namespace mxfutil

// The sequence starts at 1 and advances only for packets that are taken. A packet with another DID
// or SDID, fewer than 5 bytes, or a data count of 0 is skipped without advancing it.
std::vector<unsigned char> SonyCollectAcquisitionPayload(const MXFANCFrameValue& frame)
{
    std::vector<unsigned char> payload;
    unsigned sequence = 1;
    for (const MXFANCPacket& packet : frame.packets) {
        const unsigned coding = packet.payloadSampleCoding;
        util::require(coding >= 4 && coding <= 12, "valid ANC payloadSampleCoding");
        if (coding >= 7 && coding <= 9)
            continue; // 10-bit samples
        const std::vector<unsigned char>& bytes = packet.payload;
        if (bytes.size() < 5 || bytes[0] != 0x43 || bytes[1] != 0x05 || bytes[2] == 0)
            continue;
        util::require(bytes[3] == sequence, "correct ANC acquisition meatadata packet sequence number");
        // Bytes 3 up to end - 1 are the dataCount bytes, the first being the sequence number. A
        // count of 5 gives end 8, and bytes 4 to 7, four bytes, are appended.
        const size_t end = size_t{bytes[2]} + 3;
        util::require(bytes.size() >= end, "correct ANC acquisition meatadata dataCount");
        payload.insert(payload.end(), bytes.begin() + 4, bytes.begin() + static_cast<long>(end));
        ++sequence;
    }
    return payload;
}

bool SonySameKey(const unsigned char a[16], const unsigned char b[16])
{
    return std::memcmp(a, b, 7) == 0 && std::memcmp(a + 8, b + 8, 8) == 0;
}
