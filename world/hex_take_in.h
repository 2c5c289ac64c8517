// The frame's take-in of a hex block that the loader thread has read.
#pragma once

#include <cstdint>

#include "base/address_space.h"

// What the hex loader's completion callback stores (on the loader thread) before it raises the loaded flag.
struct LoadedHex {
  int32_t index;
  Addr buffer;
};
extern LoadedHex loadedHex;

// Registers the block's param blocks and hands each object record behind them to the controller script, then
// clears the loaded flag. Called by the frame once it has seen the flag raised.
void takeInHexBlock();
