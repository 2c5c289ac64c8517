// Hex streaming: the three-hex window around the player, its load queue, the three hex buffers, and loading
// and unloading hexes through the background loader.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct LoadRequest;

constexpr int kHexBufferCount = 3;
constexpr int32_t kHexBufferBytes = 158720;

// A buffer in use holds its byte size; a free one holds it negated. No data: size 0.
struct HexBuffer {
  int32_t size;
  Addr data;
};
extern HexBuffer hexBuffers[kHexBufferCount];

struct HexWindow {
  int32_t resident[3];       // the current window, -1 for none
  int32_t loadQueue[4];      // also holds the candidates while a window is chosen
  int32_t queueCount;
  float currentPos[3];
  float lastDecisionPos[3];
  int32_t windowStarted;
};
extern HexWindow hexWindow;

// Chooses the three hexes around the player (h: the hex the player is reported in), unloads those that left,
// queues those that entered; the number queued, 0 when the window was kept.
int32_t updateHexWindow(int32_t h);
// Starts the next queued hex when the loader is neither pending nor armed.
void loadNextHex();
// Starts the background read of hex h's block into a hex buffer.
void loadHexAsync(int32_t h);
// The loader thread's completion callback: hands the hex index and buffer to the frame's take-in.
void onHexLoaded(LoadRequest* request);
void unloadHex(int32_t h);
// Unloads every hex but hex 0 and releases the three buffers.
void unloadAllHexes();
// 1 while hexes are queued or the loader has a read pending, armed or not yet taken in.
int32_t hexLoadPending();
// The hex-window part of the game-state reset: the window and the queue entries become 0.
void resetHexWindow();

void registerHexNatives();
