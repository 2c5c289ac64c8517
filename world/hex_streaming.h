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
// For the take-in: 1 when hex index's read into buffer is still wanted; 0 when the hex was unloaded (it left
// the window) while its block was read, or a later read of it took another buffer: that buffer is free again
// and the block is not to be used.
int32_t hexReadStillWanted(int32_t index, Addr buffer);
// A level going: every hex buffer is released and the window and its queue are emptied.
void resetHexStreaming();
// 1 while hexes are queued or the loader has a read pending, armed or not yet taken in.
int32_t hexLoadPending();
// The hex-window part of the game-state reset: the window names no hex and the queue is empty.
void resetHexWindow();

void registerHexNatives();
