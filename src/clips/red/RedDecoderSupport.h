#pragma once
// The RED decoder shared by every RED clip task of the process: started by the first task that
// holds it, ended when the last holder lets go, under one mutex with a 64-bit count of holders (a
// card of multi-part clips can keep hundreds of tasks alive at once).

#include "foundation/QvError.h"

#include <cstdint>

constexpr QvError kQvRedUnavailable = 237; // RED support not set up, set up twice, or no decoder

// Sets the support up (the job center's start); 237 when it is already set up or still held.
QvError initRDSupport();
// Tears it down (the job center's end).
void closeRDSupport();

// Holds the decoder for one task, starting it from the program's libraries folder (and the
// folder named by "R3DSDKPATH") when nobody holds it: 0, 237 when it cannot be had, or the
// libraries folder's own code. Only a holder calls the decoder and releases it.
QvError RedHoldDecoder();
// Lets go of the decoder; the last holder ends it.
void RedReleaseDecoder();
// The number of holders (for tests and diagnostics).
uint64_t RedDecoderHolderCount();
