// Property-list bytes read one top-level entry at a time, fed in pieces of a size the input picks,
// against the whole read: a dictionary the whole read accepts must come out entry for entry, in its
// order; anything else must be refused. Each entry that makes a frame is packed and made again:
// the frame made again equals it, and every cut-short packed form (in a block of its own size) is
// refused without a read outside it.

#include "foundation/QvCompactFrame.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckPacking(const std::string& key, const QvPlistValue& value)
{
    QvError code = 0;
    const QvFrameOwner frame(QvFrameCreate(value, key.c_str(), &code));
    if (!frame)
        return;
    QvCompactFrameKeys keys;
    std::string packed;
    Require(QvFramePack(frame.get(), keys, packed) == 0);
    const QvFrameOwner again(QvFrameUnpack(packed, keys, &code));
    Require(again != nullptr && std::string(again->fKey) == frame->fKey);
    Require(QvFrameCreateCFArrayRef(again.get(), &code) == QvFrameCreateCFArrayRef(frame.get(), &code));
    for (size_t length = 0; length < packed.size(); ++length) {
        const std::unique_ptr<char[]> cut(new char[length == 0 ? 1 : length]);
        std::copy_n(packed.data(), length, cut.get());
        Require(QvFrameUnpack(std::string_view(cut.get(), length), keys, &code) == nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QvPlistValue whole = QvPlistRead(data, size);
    // The first byte picks the piece size, so the pieces fall anywhere in the input.
    const size_t piece = size > 0 ? size_t(data[0]) % 64 + 1 : 1;
    QvPlistValue streamed = QvPlistValue::MakeDictionary();
    QvPlistDictionaryEntryReader reader([&](std::string& key, QvPlistValue& value) {
        Require(streamed.dictionary()->add(key, value)); // never a key twice
        return true;
    });
    bool fed = true;
    for (size_t offset = 0; fed && offset < size; offset += piece)
        fed = reader.feed(data + offset, std::min(piece, size - offset));
    const bool read = fed && reader.finish();
    Require(read == whole.isDictionary());
    if (!read)
        return 0;
    Require(streamed == whole);
    for (const auto& [key, value] : *whole.dictionary())
        CheckPacking(key, value);
    return 0;
}
