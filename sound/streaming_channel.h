// The streaming channel: one looping sound buffer in the mixer's format, outside the mixer's channel pools,
// into which a caller writes PCM as it becomes available and whose play position it can ask for (movie
// sound). Voice allocation and mixerUpdate never touch it; it shares only the mixer's initialised flag.
#pragma once

#include <cstdint>

struct SoundBuffer;

struct StreamChannel {
  SoundBuffer* buffer;
  uint32_t writeOffset;     // ring offset of the next byte to write
  int32_t inUse;            // 1 while allocated
  uint32_t size;            // ring bytes, as asked for at allocation
  uint32_t totalPlayed;     // bytes the play cursor has passed since allocation, as measured at writes
  uint32_t lastPlayCursor;  // play cursor at the last write
  uint32_t lastTime;        // clock (ms) of the last write or play
};

constexpr int32_t kStreamChannelCount = 1;
extern StreamChannel streamChannels[kStreamChannelCount];

// Null while the mixer is down, when every channel is taken (with a "Game Error" box) or when the buffer
// cannot be made (its text goes to the mixer's error callback).
StreamChannel* streamAlloc(uint32_t bytes);
// Bytes copied (whole frames, at most the free part of the ring), or -1 while the mixer is down.
int32_t streamWrite(StreamChannel* channel, uint32_t bytes, const void* data);
// Bytes played since allocation: the last measurement plus what the time since then represents; -1 while
// the mixer is down.
int32_t streamPosition(StreamChannel* channel);
void streamPlay(StreamChannel* channel);
void streamStop(StreamChannel* channel);
void streamFree(StreamChannel* channel);

// The channel's side of the sound device.
bool dsStreamCreate(StreamChannel* channel, uint32_t bytes);
int32_t dsStreamWrite(StreamChannel* channel, uint32_t bytes, const void* data);
int32_t dsStreamPosition(StreamChannel* channel);
void dsStreamPlay(StreamChannel* channel);
void dsStreamStop(StreamChannel* channel);
void dsStreamRelease(StreamChannel* channel);
