#pragma once
// Owns a packet in a test and destroys it (with its frames and payloads) at scope end, so that an
// assertion that returns early leaks nothing.

#include "foundation/QvPacket.h"

#include <memory>

namespace mavrel::test {

struct PacketDestroyer
{
    void operator()(QvPacketRec* packet) const { QvPacketDestroyPacket(packet); }
};

using PacketOwner = std::unique_ptr<QvPacketRec, PacketDestroyer>;

} // namespace mavrel::test
