/*
 * Provides helpers for building packets by hand and for comparing two packets field by field.
 * NewPayload, NewStringList and NewNumberList make the parts. NewFrame and NewPacket put them
 * together, each container taking over what is appended to it, so a test frees only the
 * PacketOwner at the top. ExpectSamePackets then checks a packet that came back from its stored
 * form against the one that went in. It compares frames and payloads by slot, so the order is part
 * of the check.
 */
#pragma once
// Building and comparing packets in the tests of the stored packet form.

#include "foundation/QvPacket.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mavrel::test {

// The new payload belongs to the caller until it is appended to a frame. A null description leaves
// the payload's description unset rather than setting it to an empty text.
inline QvPayloadRec* NewPayload(QvDataType type, const char* key, const char* description = nullptr)
{
    QvPayloadRec* payload = QvPayloadCreate(type, nullptr);
    QvPayloadSetKey(payload, key);
    if (description != nullptr)
        QvPayloadSetDescription(payload, description);
    return payload;
}

// One more slot than there are texts is allocated, and calloc leaves that last slot null. Each
// text is a strdup copy, and passing std::free lets the list free those copies itself.
inline QvListRec* NewStringList(const std::vector<std::string>& texts)
{
    auto** elements = static_cast<void**>(std::calloc(texts.size() + 1, sizeof(void*)));
    for (size_t i = 0; i < texts.size(); ++i)
        elements[i] = strdup(texts[i].c_str());
    return QvListCreate(kQvDataTypeString, elements, static_cast<uint32_t>(texts.size()), std::free, nullptr);
}

// Each number is stored in the pointer slot itself, not in memory the slot points to. No free
// function is given, because nothing was allocated. ExpectSamePackets compares these lists by slot
// value for the same reason.
inline QvListRec* NewNumberList(const std::vector<uint64_t>& values)
{
    auto** elements = static_cast<void**>(std::calloc(values.size() + 1, sizeof(void*)));
    for (size_t i = 0; i < values.size(); ++i)
        elements[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(values[i]));
    return QvListCreate(kQvDataTypeULongLong, elements, static_cast<uint32_t>(values.size()), nullptr, nullptr);
}

// Gives prefix followed by 0, 1, 2 and so on. For example, count 3 and prefix "tag " give "tag 0",
// "tag 1" and "tag 2".
inline std::vector<std::string> NumberedTexts(size_t count, const std::string& prefix)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i)
        texts.push_back(prefix + std::to_string(i));
    return texts;
}

// A frame holding the payloads (taken over), with room for exactly them.
inline QvFrameRec* NewFrame(const char* key, const std::vector<QvPayloadRec*>& payloads)
{
    // The capacity equals the number of payloads, so every append must succeed without room to
    // spare.
    QvFrameRec* frame = QvFrameCreate(static_cast<unsigned>(payloads.size()), nullptr);
    QvFrameSetKey(frame, key);
    for (QvPayloadRec* payload : payloads)
        EXPECT_EQ(QvFrameAppendPayload(frame, payload), kQvNoError);
    return frame;
}

// Each frame is owned by the packet once its append succeeds, and PacketOwner frees the whole
// tree.
inline PacketOwner NewPacket(const std::vector<QvFrameRec*>& frames)
{
    PacketOwner packet(QvPacketCreate(static_cast<unsigned>(frames.size()), nullptr));
    for (QvFrameRec* frame : frames)
        EXPECT_EQ(QvPacketAppendFrame(packet.get(), frame), kQvNoError);
    return packet;
}

// Every field of two packets, frame by frame and payload by payload, in slot order.
inline void ExpectSamePackets(QvPacketRec* expected, QvPacketRec* actual)
{
    // ASSERT stops the comparison here, because every later line reads through `actual`.
    ASSERT_NE(actual, nullptr);
    ASSERT_EQ(QvPacketGetCount(actual), QvPacketGetCount(expected));
    for (uint32_t f = 0; f < QvPacketGetCount(expected); ++f) {
        QvFrameRec* a = QvPacketGetFrameAtIndex(expected, f, nullptr);
        QvFrameRec* b = QvPacketGetFrameAtIndex(actual, f, nullptr);
        ASSERT_STREQ(b->fKey, a->fKey);
        ASSERT_EQ(QvFrameGetCount(b), QvFrameGetCount(a)) << a->fKey;
        for (uint32_t p = 0; p < QvFrameGetCount(a); ++p) {
            QvPayloadRec* x = QvFrameGetPayloadAtIndex(a, p, nullptr);
            QvPayloadRec* y = QvFrameGetPayloadAtIndex(b, p, nullptr);
            SCOPED_TRACE(std::string(a->fKey) + "/" + x->fKey);
            EXPECT_STREQ(y->fKey, x->fKey);
            EXPECT_EQ(y->fDataType, x->fDataType);
            EXPECT_EQ(y->fDescription, x->fDescription);
            ASSERT_EQ(y->fDataLength, x->fDataLength);
            // The data is compared byte by byte over the length already asserted equal, which
            // covers text, numbers and booleans alike.
            EXPECT_EQ(std::memcmp(QvPayloadGetData(y, nullptr), QvPayloadGetData(x, nullptr), x->fDataLength), 0);
            // Either both payloads have a list or neither does. Only then are the list kinds and
            // elements compared.
            ASSERT_EQ(y->fList == nullptr, x->fList == nullptr);
            if (x->fList == nullptr)
                continue;
            EXPECT_EQ(y->fList->fKind, x->fList->fKind);
            ASSERT_EQ(y->fList->fCount, x->fList->fCount);
            for (uint32_t i = 0; i < x->fList->fCount; ++i) {
                // String lists hold pointers to separate copies, so they are compared by text.
                // Number lists hold their values in the slots, so they are compared directly.
                if (x->fList->fKind == kQvDataTypeString) {
                    EXPECT_STREQ(static_cast<const char*>(y->fList->fElements[i]),
                                 static_cast<const char*>(x->fList->fElements[i]));
                } else {
                    EXPECT_EQ(y->fList->fElements[i], x->fList->fElements[i]);
                }
            }
        }
    }
}

} // namespace mavrel::test
