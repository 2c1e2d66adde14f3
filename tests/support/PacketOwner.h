#pragma once
// Owns a packet in a test and destroys it (with its frames and payloads) at scope end, so that an
// assertion that returns early leaks nothing.

#include "foundation/QvPacket.h"

namespace mavrel::test {

using PacketOwner = QvPacketOwner;

} // namespace mavrel::test
