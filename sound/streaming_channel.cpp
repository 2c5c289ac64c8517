#include "sound/streaming_channel.h"

#include <cstring>

#include "base/services.h"
#include "platform/dsound/sound_device.h"
#include "platform/win/win.h"
#include "sound/channels.h"
#include "sound/mixer.h"

StreamChannel streamChannels[kStreamChannelCount];

namespace {

SoundResult g_lastResult = kSoundOk;

int32_t indexOf(const StreamChannel* ch) { return static_cast<int32_t>(ch - streamChannels); }

// A channel still marked in use whose buffer went with the device of an earlier mixer run: mixerInit resets
// the highest index, so such a channel lies above it. Its buffer must not be touched again.
bool stale(const StreamChannel* ch) { return ch->inUse && indexOf(ch) > streamChannelHighest; }

// The channel can be used: the mixer is up and the channel belongs to this run of it.
bool usable(const StreamChannel* ch) { return ch && mixerIsInitialised() && !stale(ch); }

uint32_t toFrames(uint32_t bytes) {
  uint32_t frame = dsFrameBytes();
  return frame ? bytes - bytes % frame : bytes;
}

void lowerHighest() {
  while (streamChannelHighest >= 0 && !streamChannels[streamChannelHighest].inUse) --streamChannelHighest;
}

}  // namespace

StreamChannel* streamAlloc(uint32_t bytes) {
  if (!mixerIsInitialised()) return nullptr;
  StreamChannel* ch = nullptr;
  for (StreamChannel& c : streamChannels) {
    if (!c.inUse || stale(&c)) {
      ch = &c;
      break;
    }
  }
  if (!ch) {
    fatalMessage("QOB: Couldn't allocate simple channel");
    return nullptr;
  }
  std::memset(ch, 0, sizeof *ch);
  if (!dsStreamCreate(ch, bytes)) return nullptr;
  ch->size = bytes;
  ch->inUse = 1;
  if (indexOf(ch) > streamChannelHighest) streamChannelHighest = indexOf(ch);
  return ch;
}

int32_t streamWrite(StreamChannel* channel, uint32_t bytes, const void* data) {
  if (!usable(channel)) return -1;
  return dsStreamWrite(channel, bytes, data);
}

int32_t streamPosition(StreamChannel* channel) {
  if (!usable(channel)) return -1;
  return dsStreamPosition(channel);
}

void streamPlay(StreamChannel* channel) {
  if (usable(channel)) dsStreamPlay(channel);
}

void streamStop(StreamChannel* channel) {
  if (usable(channel)) dsStreamStop(channel);
}

void streamFree(StreamChannel* channel) {
  if (!channel) return;
  // While the mixer is down (or after it restarted) the device has already released the buffer with itself;
  // the slot is still given back, or no later movie could have sound.
  if (usable(channel)) dsStreamRelease(channel);
  channel->buffer = nullptr;
  channel->inUse = 0;
  lowerHighest();
}

bool dsStreamCreate(StreamChannel* channel, uint32_t bytes) {
  SoundDevice* device = dsDevice();
  if (!device) return false;
  const MixerConfig& c = mixerConfig();
  const uint32_t frame = dsFrameBytes();
  const uint32_t rate = static_cast<uint32_t>(c.sampleRate);
  SoundFormat format{kSoundFormatPcm, static_cast<uint16_t>(c.channelsPerSample), rate, frame * rate,
                     static_cast<uint16_t>(frame), static_cast<uint16_t>(c.bitsPerSample)};
  SoundBufferDesc desc{kSoundBufferCtrlAll | kSoundBufferAccuratePosition, bytes, &format};
  SoundResult r = soundCreateBuffer(device, &desc, &channel->buffer);
  g_lastResult = r;
  if (r != kSoundOk) {
    // Reported, not fatal: a movie whose sound channel cannot be had plays silently.
    channel->buffer = nullptr;
    mixerReportText(dsErrorText(r));
    return false;
  }
  return true;
}

int32_t dsStreamWrite(StreamChannel* ch, uint32_t bytes, const void* data) {
  uint32_t p = 0, p2 = 0, w = 0;
  g_lastResult = soundGetPosition(ch->buffer, &p, &w);
  g_lastResult = soundGetPosition(ch->buffer, &p2, &w);
  int64_t played = static_cast<int64_t>(p2) - ch->lastPlayCursor;
  if (played < 0) played += ch->size;
  ch->totalPlayed += static_cast<uint32_t>(played);
  ch->lastPlayCursor = p2;
  ch->lastTime = winTimeMs();

  // An equal play cursor and write offset mean the whole ring is free.
  int64_t free = static_cast<int64_t>(p) - ch->writeOffset;
  if (free <= 0) free += ch->size;
  uint32_t n = toFrames(static_cast<uint32_t>(free));
  if (toFrames(bytes) < n) n = toFrames(bytes);

  LockRequest request{ch->buffer, ch->writeOffset, n, nullptr, nullptr, 0, 0, 0};
  if (!dsLockBuffer(&request)) {
    g_lastResult = soundStop(ch->buffer);
    g_lastResult = soundSetPosition(ch->buffer, 0);
    mixerReportText("Failed to lock a DirectSound buffer during fill");
    return 0;
  }
  const uint8_t* from = static_cast<const uint8_t*>(data);
  if (request.length1) std::memcpy(request.region1, from, request.length1);
  if (request.length2) std::memcpy(request.region2, from + request.length1, request.length2);
  ch->writeOffset += n;
  if (ch->writeOffset >= ch->size) ch->writeOffset -= ch->size;
  g_lastResult = soundUnlock(ch->buffer, request.region1, request.length1, request.region2, request.length2);
  return static_cast<int32_t>(request.length1 + request.length2);
}

int32_t dsStreamPosition(StreamChannel* ch) {
  const MixerConfig& c = mixerConfig();
  // Wide arithmetic: at 44100 Hz stereo 16-bit, 32 bits would wrap after 24 s without a write.
  uint64_t elapsed = winTimeMs() - ch->lastTime;
  uint64_t since = elapsed * dsFrameBytes() * static_cast<uint32_t>(c.sampleRate) / 1000u;
  return static_cast<int32_t>(static_cast<uint32_t>(ch->totalPlayed + since));
}

void dsStreamPlay(StreamChannel* ch) {
  g_lastResult = soundPlay(ch->buffer);
  ch->lastTime = winTimeMs();
}

void dsStreamStop(StreamChannel* ch) { g_lastResult = soundStop(ch->buffer); }

void dsStreamRelease(StreamChannel* ch) {
  g_lastResult = soundStop(ch->buffer);
  g_lastResult = soundReleaseBuffer(ch->buffer);
  ch->buffer = nullptr;
}
