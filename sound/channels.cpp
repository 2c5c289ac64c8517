/*
 * Streams sound into DirectSound buffers used as rings, one buffer for each channel. dsOpen makes
 * the device and the buffers of three channel pools and has to come before any fill; dsClose gives
 * them back. A fill reads the play cursor, works out the room ahead of the channel's writeOffset,
 * locks that run, copies sound or silence into it, fades it if asked, unlocks it and moves
 * writeOffset on. One-shot fills report a negative byte count once the sound has run out or there
 * is none. The device, the settings and the pool pointers are shared through one record, g.
 */
#include "sound/channels.h"

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/win/win.h"

namespace {

// The channel and tracker arrays belong to the caller of dsOpen; only the device and the buffers
// hung into the channel records are made here.
struct Backend {
  SoundDevice* device = nullptr;
  SoundBuffer* primary = nullptr;
  ChannelRecord* priorityChannels = nullptr;
  ChannelRecord* normalChannels = nullptr;
  ChannelRecord* loopedChannels = nullptr;
  TrackerRecord* priorityTrackers = nullptr;
  TrackerRecord* normalTrackers = nullptr;
  TrackerRecord* loopedTrackers = nullptr;
  MixerConfig config{};
  // Starts at 1 so that toFrames has a nonzero divisor before dsOpen sets the real size.
  uint32_t frameBytes = 1;
  uint8_t silence = 0;
  int32_t masterVolume = 0;
  int32_t panMultiplier = 1;
  void* context = nullptr;
  SoundResult lastResult = kSoundOk;
};

Backend g;

uint32_t ringSize() { return 4u * static_cast<uint32_t>(g.config.ringUnit); }

// Rounds down to whole frames: with 4-byte frames 1003 becomes 1000. A partial frame would shift
// the samples that follow it.
uint32_t toFrames(uint32_t bytes) { return bytes - bytes % g.frameBytes; }

// Distance from a to b around the ring, given as b - a.
uint32_t ringDistance(int64_t difference) {
  // In a ring of 1000 bytes, from 900 to 100 is -800, hence 200. Adding one ring is enough as long
  // as both offsets lie below the ring size.
  if (difference < 0) difference += ringSize();
  return static_cast<uint32_t>(difference);
}

// Bytes that may be written at write without reaching the unplayed sound from play on. One frame is always
// kept free, so a write offset equal to the play cursor means an empty ring and 0 a full one: with the play
// cursor standing still (paused frames hand the mixer 100 ms every pass) the ring fills once and no more.
uint32_t ringFree(uint32_t play, uint32_t write) {
  const int64_t ring = ringSize();
  if (ring == 0) return 0;
  // With a ring of 1000, 4-byte frames, play at 100 and write at 900, the sum is -804, hence 196:
  // the 200 bytes up to the play cursor less the one kept free. With write equal to play it gives
  // 996.
  int64_t free = (static_cast<int64_t>(play) - write - g.frameBytes) % ring;
  if (free < 0) free += ring;
  return static_cast<uint32_t>(free);
}

uint32_t playCursor(ChannelRecord* ch, uint32_t* write = nullptr) {
  uint32_t p = 0, w = 0;
  // The device reports two cursors: play is where sound is heard, and write, a little ahead of it,
  // is the first place where new data may still be put.
  g.lastResult = soundGetPosition(ch->buffer, &p, &w);
  if (write) *write = w;
  return p;
}

void advanceWriteOffset(ChannelRecord* ch, uint32_t n) {
  ch->writeOffset += n;
  // One subtraction is enough: n comes from ringFree and is therefore smaller than the ring.
  if (ch->writeOffset >= ringSize()) ch->writeOffset -= ringSize();
}

bool lockRun(ChannelRecord* ch, uint32_t n, LockRequest* request) {
  *request = {ch->buffer, ch->writeOffset, n, nullptr, nullptr, 0, 0, 0};
  return dsLockBuffer(request);
}

void unlockRun(LockRequest* request) {
  g.lastResult = soundUnlock(request->buffer, request->region1, request->length1, request->region2, request->length2);
}

// The locked run seen as one sequence of bytes.
struct Run {
  LockRequest* r;
  // A run that passes the end of the ring is locked as two regions, the second at the ring's
  // start. With length1 300, index 310 is byte 10 of region2.
  uint8_t& at(uint32_t i) const { return i < r->length1 ? r->region1[i] : r->region2[i - r->length1]; }
  uint32_t size() const { return r->length1 + r->length2; }
  void copy(uint32_t at, const uint8_t* from, uint32_t n) const {
    // An empty run may have null regions, which must not reach memcpy.
    if (n == 0) return;
    if (at < r->length1) {
      // With length1 300, 80 bytes copied to 250 split into 50 at the end of region1 and 30 at the
      // start of region2.
      uint32_t first = std::min(n, r->length1 - at);
      std::memcpy(r->region1 + at, from, first);
      if (n > first) std::memcpy(r->region2, from + first, n - first);
    } else {
      std::memcpy(r->region2 + (at - r->length1), from, n);
    }
  }
  void fill(uint32_t at, uint8_t value, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) this->at(at + i) = value;
  }
};

void applyFade(LockRequest* request, FillFade fade) {
  if (fade == kFadeIn) fadeInRegion(request);
  if (fade == kFadeOut) fadeOutRegion(request);
}

// Steps 3 to 6 of a one-shot fill: n ring bytes at writeOffset from T's readPos, silence after the data's end.
int32_t writeSoundRun(ChannelRecord* ch, TrackerRecord* t, uint32_t n, FillFade fade) {
  const SoundRecord* s = t->sound;
  // A read position past the data's end counts as nothing left instead of wrapping to a huge
  // unsigned size.
  uint32_t rest = static_cast<uint32_t>(std::max<int64_t>(s->dataEnd - t->readPos, 0));
  n = toFrames(n);
  rest = toFrames(rest);
  LockRequest request;
  if (!lockRun(ch, n, &request)) {
    // Callers that go on using the channel recognise this failure by its state having become
    // kChannelFree.
    releaseChannel(ch);
    mixerReportText("Failed to lock a DirectSound buffer during fill");
    return 0;
  }
  Run run{&request};
  int32_t result;
  // With a run of 1000 bytes, 600 left are followed by 400 of silence and give -600; 1500 left
  // give 1000. Exactly 1000 left also count as the end and give -1000.
  if (rest <= run.size()) {
    run.copy(0, t->readPos, rest);
    run.fill(rest, g.silence, run.size() - rest);
    // Set to the end itself, since rest may have been rounded down and adding it could stop short.
    t->readPos = s->dataEnd;
    t->state = kTrackerWritten;
    result = -static_cast<int32_t>(rest);
  } else {
    run.copy(0, t->readPos, run.size());
    t->readPos += run.size();
    result = static_cast<int32_t>(run.size());
  }
  // Has to happen before the unlock, because the region pointers are valid only while the run is
  // locked.
  applyFade(&request, fade);
  unlockRun(&request);
  advanceWriteOffset(ch, n);
  return result;
}

void closeChannels(ChannelRecord* pool, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Records without a buffer are skipped and closed ones are set to null, so this works after a
    // partial opening and a second call does nothing.
    if (!pool[i].buffer) continue;
    soundStop(pool[i].buffer);
    soundReleaseBuffer(pool[i].buffer);
    pool[i].buffer = nullptr;
  }
}

// A failed opening gives back what it made, so that a later attempt starts clean.
bool failOpen(const char* text) {
  // A null text means that the step that failed has already reported it.
  if (text) mixerReportText(text);
  closeChannels(g.loopedChannels, g.config.loopedChannels);
  closeChannels(g.normalChannels, g.config.normalChannels);
  closeChannels(g.priorityChannels, g.config.priorityChannels);
  if (g.device) soundReleaseDevice(g.device);
  g.device = nullptr;
  g.primary = nullptr;
  return false;
}

bool createOneShotChannels(ChannelRecord* pool, int32_t count, const SoundBufferDesc& desc) {
  for (int32_t i = 0; i < count; ++i) {
    ChannelRecord* ch = &pool[i];
    // Clears the whole record, so the channel starts without a tracker and with its offsets and
    // counters at 0.
    std::memset(ch, 0, sizeof *ch);
    SoundResult r = soundCreateBuffer(g.device, &desc, &ch->buffer);
    if (r != kSoundOk) return failOpen(dsErrorText(r));
    ch->threshold = -10000;
    if (!dsClearBuffer(ch->buffer)) return failOpen(nullptr);
  }
  return true;
}

}  // namespace

bool dsOpen(const MixerConfig& config, ChannelRecord* priorityChannels, ChannelRecord* normalChannels,
            ChannelRecord* loopedChannels, TrackerRecord* priorityTrackers, TrackerRecord* normalTrackers,
            TrackerRecord* loopedTrackers) {
  // Stored before anything can fail, because failOpen takes the pool sizes from g.
  g.config = config;
  g.priorityChannels = priorityChannels;
  g.normalChannels = normalChannels;
  g.loopedChannels = loopedChannels;
  g.priorityTrackers = priorityTrackers;
  g.normalTrackers = normalTrackers;
  g.loopedTrackers = loopedTrackers;
  g.frameBytes = static_cast<uint32_t>(config.channelsPerSample * config.bitsPerSample / 8);
  // 8-bit PCM samples are unsigned with their middle at 128; 16-bit ones are signed, so their
  // silence is 0.
  g.silence = config.bitsPerSample == 8 ? 128 : 0;
  g.context = config.context;
  g.device = nullptr;
  g.primary = nullptr;
  // The pointers of all three pools are nulled before the first step that can fail: failOpen walks
  // every pool and would otherwise release whatever the caller's records held.
  for (int32_t i = 0; i < config.priorityChannels; ++i) priorityChannels[i].buffer = nullptr;
  for (int32_t i = 0; i < config.normalChannels; ++i) normalChannels[i].buffer = nullptr;
  for (int32_t i = 0; i < config.loopedChannels; ++i) loopedChannels[i].buffer = nullptr;

  winDebugOutput("Aureal A3D was code-disabled. Using original code for DirectSound in stereo-mode.\n");
  if (soundCreateDevice(config.device, &g.device) != kSoundOk) {
    g.device = nullptr;
    return failOpen("_SOUND: Failed to create DirectSound object");
  }
  // DirectSound lets a program change the primary buffer's format only at priority level or above,
  // so this precedes soundSetFormat.
  if (soundSetCooperation(g.device, config.window, kSoundCoopPriority) != kSoundOk) {
    return failOpen("_SOUND: Failed to set DirectSound cooperative level");
  }
  // DirectSound wants a primary buffer created with size 0 and no format; the format is set in a
  // separate call below.
  SoundBufferDesc primaryDesc{kSoundBufferPrimary, 0, nullptr};
  SoundResult r = soundCreateBuffer(g.device, &primaryDesc, &g.primary);
  if (r != kSoundOk) return failOpen(dsErrorText(r));
  // The primary buffer is always stereo, whatever the channels' data is.
  uint16_t bits = static_cast<uint16_t>(config.bitsPerSample);
  // 16 bits give 4 bytes per stereo frame, so 22050 Hz comes to 88200 bytes per second.
  uint16_t stereoAlign = static_cast<uint16_t>(2 * bits / 8);
  uint32_t rate = static_cast<uint32_t>(config.sampleRate);
  SoundFormat primaryFormat{kSoundFormatPcm, 2, rate, rate * stereoAlign, stereoAlign, bits};
  r = soundSetFormat(g.primary, &primaryFormat);
  if (r != kSoundOk) return failOpen(dsErrorText(r));

  SoundFormat format{kSoundFormatPcm, static_cast<uint16_t>(config.channelsPerSample), rate, g.frameBytes * rate,
                     static_cast<uint16_t>(g.frameBytes), bits};
  SoundBufferDesc desc{kSoundBufferCtrlAll | kSoundBufferAccuratePosition, ringSize(), &format};

  bool cleared = true;
  for (int32_t i = 0; i < config.loopedChannels; ++i) {
    ChannelRecord* ch = &loopedChannels[i];
    std::memset(ch, 0, sizeof *ch);
    if (soundCreateBuffer(g.device, &desc, &ch->buffer) != kSoundOk) {
      ch->buffer = nullptr;
      return failOpen("_SOUND: Failed to allocate looped sound buffer");
    }
    cleared = dsClearBuffer(ch->buffer);
  }
  if (!cleared) return failOpen(nullptr);
  // createOneShotChannels has already cleaned up through failOpen when it returns false.
  if (!createOneShotChannels(normalChannels, config.normalChannels, desc)) return false;
  if (!createOneShotChannels(priorityChannels, config.priorityChannels, desc)) return false;
  return true;
}

bool dsClose() {
  closeChannels(g.priorityChannels, g.config.priorityChannels);
  closeChannels(g.normalChannels, g.config.normalChannels);
  closeChannels(g.loopedChannels, g.config.loopedChannels);
  SoundResult r = g.device ? soundReleaseDevice(g.device) : kSoundOk;
  // The device pointer is kept here, so a later dsClose tries the release again; the channel
  // buffers are already gone and are skipped.
  if (r != kSoundOk) {
    mixerReportText("_SOUND: Failed to release DirectSound object");
    return false;
  }
  g.device = nullptr;
  g.primary = nullptr;
  return true;
}

void stopAllChannels() {
  for (auto [pool, count] : {std::pair{g.priorityChannels, g.config.priorityChannels},
                             std::pair{g.normalChannels, g.config.normalChannels},
                             std::pair{g.loopedChannels, g.config.loopedChannels}}) {
    // The pool pointers are null until dsOpen has run, and the loop then does nothing.
    for (int32_t i = 0; pool && i < count; ++i) {
      ChannelRecord* ch = &pool[i];
      if (!ch->buffer || !ch->tracker) continue;
      // The tracker's link is cut as well, so that it does not go on pointing at a channel that
      // may be given to another sound.
      ch->tracker->channel = nullptr;
      releaseChannel(ch);
    }
  }
}

void dsSetMasterVolume(int32_t volume) { g.masterVolume = volume; }
void dsSetPanMultiplier(int32_t multiplier) { g.panMultiplier = multiplier; }
void dsSetContext(void* context) { g.context = context; }
int32_t dsMasterVolume() { return g.masterVolume; }
int32_t dsPanMultiplier() { return g.panMultiplier; }
void* dsContext() { return g.context; }
SoundDevice* dsDevice() { return g.device; }
uint32_t dsRingSize() { return ringSize(); }
uint32_t dsFrameBytes() { return g.frameBytes; }
uint8_t dsSilenceByte() { return g.silence; }

uint32_t dsBytesForMs(int32_t ms) {
  if (ms <= 0) return 0;
  // Rounded down to whole frames: 100 ms at 22050 Hz are 2205 frames, or 8820 bytes in 16-bit
  // stereo. The 64-bit product cannot overflow, and the result is capped so that it still fits the
  // signed counts used by callers.
  uint64_t frames = static_cast<uint64_t>(ms) * static_cast<uint32_t>(g.config.sampleRate) / 1000;
  uint64_t bytes = frames * static_cast<uint32_t>(g.config.bitsPerSample) / 8 *
                   static_cast<uint32_t>(g.config.channelsPerSample);
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0x7fffffff));
}

bool dsClearBuffer(SoundBuffer* buffer) {
  LockRequest request{buffer, 0, ringSize(), nullptr, nullptr, 0, 0, 0};
  if (!dsLockBuffer(&request)) {
    mixerReportText("_SOUND: Couldn't lock buffer for clearing");
    return false;
  }
  Run{&request}.fill(0, g.silence, request.length1 + request.length2);
  if (soundUnlock(buffer, request.region1, request.length1, request.region2, request.length2) != kSoundOk) {
    mixerReportText("_SOUND: Couldn't unlock buffer after clearing");
    return false;
  }
  // Puts the play cursor at 0, which matches the writeOffset of 0 in a freshly cleared channel
  // record.
  g.lastResult = soundSetPosition(buffer, 0);
  return true;
}

bool dsLockBuffer(LockRequest* request) {
  auto lock = [request] {
    void* r1 = nullptr;
    void* r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    SoundResult r = soundLock(request->buffer, request->offset, request->bytes, &r1, &n1, &r2, &n2, request->flags);
    request->region1 = static_cast<uint8_t*>(r1);
    request->region2 = static_cast<uint8_t*>(r2);
    request->length1 = n1;
    request->length2 = n2;
    g.lastResult = r;
    return r == kSoundOk;
  };
  if (lock()) return true;
  // DirectSound can take a buffer's memory away, for instance when another program gets priority;
  // the buffer must then be restored before it can be locked. The lock is tried once more, not in
  // a loop.
  if (soundRestore(request->buffer) != kSoundOk) return false;
  return lock();
}

int32_t measureChannel(ChannelRecord* ch) {
  uint32_t p = playCursor(ch);
  // In a ring of 1000, a cursor that went from 900 to 100 has played 200 bytes; with writeOffset
  // at 400, 300 are still to be heard, and that is the result. A full lap between two calls cannot
  // be seen, so calls must come more often than the ring plays through.
  uint32_t d = ringDistance(static_cast<int64_t>(p) - ch->lastPlayCursor);
  ch->lastPlayCursor = p;
  ch->playedThisUpdate += static_cast<int32_t>(d);
  ch->playedOfSound += static_cast<int32_t>(d);
  return static_cast<int32_t>(ringDistance(static_cast<int64_t>(ch->writeOffset) - p));
}

// Writes up to W milliseconds into a one-shot channel by one of three ways: taking over for a
// replacement sound, resuming in mid-sound with a fade, or plain writing. The bytes already ahead
// are added to the size of the result while its sign is kept.
int32_t fillOneShotChannel(ChannelRecord* ch, int32_t W, int32_t ahead) {
  TrackerRecord* t = ch->tracker;
  int32_t r;
  if (t && t->state == kTrackerHandingOver) {
    r = handOverChannel(ch, W);
  } else if (ch->state == kChannelAssigned && t && t->sound && t->readPos != t->sound->dataStart) {
    // Resuming mid-way: a short fade-in keeps the entry from clicking.
    int32_t r1 = writeSoundData(ch, 4, kFadeIn);
    // A failed lock has released the channel, so it must not be written to again.
    if (ch->state == kChannelFree) return 0;
    // The sound ended within the 4 ms of the fade; only silence is left to write.
    if (r1 < 0) {
      writeSilence(ch, W);
      return r1 - ahead;
    }
    if (W <= 4) return 0;
    int32_t r2 = writeSoundData(ch, W - 4, kNoFade);
    if (ch->state == kChannelFree) return 0;
    // Both parts count towards the size: 80 bytes, then -600 for the end, with 300 ahead give
    // -980.
    return r2 < 0 ? r2 - r1 - ahead : r1 + r2 + ahead;
  } else {
    r = writeSoundData(ch, W, kNoFade);
  }
  // With 300 bytes ahead, 1000 becomes 1300 and -600 becomes -900.
  return r < 0 ? r - ahead : r + ahead;
}

int32_t writeSoundData(ChannelRecord* ch, int32_t ms, FillFade fade) {
  TrackerRecord* t = ch->tracker;
  uint32_t budget = dsBytesForMs(ms);
  uint32_t p = playCursor(ch);
  uint32_t free = ringFree(p, ch->writeOffset);
  // Limited both by the room in the ring and by the time asked for, so unplayed sound is not
  // overwritten.
  uint32_t n = std::min(free, budget);
  if (!t || !t->sound) {
    writeSilence(ch, ms);
    // Gives the room found before the silence was written, negated to mean that no sound is left.
    return -static_cast<int32_t>(free);
  }
  return writeSoundRun(ch, t, n, fade);
}

// Switches a playing channel to its tracker's replacement without waiting for the sound already in
// the ring. It picks a cut at or after the device's write cursor, at a quiet sample if one is near
// enough, and writes the new sound over the old from there.
int32_t handOverChannel(ChannelRecord* ch, int32_t W) {
  TrackerRecord* old = ch->tracker;
  TrackerRecord* next = old->replacement;
  uint32_t budget = dsBytesForMs(W);
  uint32_t w = 0;
  uint32_t p = playCursor(ch, &w);
  uint32_t d = ringDistance(static_cast<int64_t>(w) - ch->lastPlayCursor);
  // Where in the old sound the write cursor stands. With 5000 bytes played up to lastPlayCursor
  // 200 and the write cursor at 500, this is 5300.
  int64_t k = static_cast<int64_t>(d) + ch->playedOfSound;
  uint32_t cut = w;
  const SoundRecord* s = old->sound;
  if (s && k >= 0 && k < s->dataEnd - s->dataStart) {
    uint32_t quiet = findQuietSample(ch, static_cast<uint32_t>(k));
    // Only the part already written ahead of the write cursor holds the old sound; a quiet sample beyond
    // it would leave older ring contents before the cut, so the cut then falls on the write cursor.
    uint32_t written = ringDistance(static_cast<int64_t>(ch->writeOffset) - w);
    if (quiet <= written) cut = w + quiet;
  }
  // The write cursor plus the way to the quiet sample may pass the end of the ring.
  cut %= ringSize();
  // Moves the offset back over the old sound's unplayed rest, so that the write below replaces it.
  ch->writeOffset = cut;
  old->channel = nullptr;
  ch->tracker = next;
  // The links change on both sides before anything is written, since a failed lock releases the
  // channel with the tracker it then has.
  if (next) next->channel = ch;
  // Negative until the play cursor reaches the cut, where the new sound begins.
  ch->playedOfSound = -static_cast<int32_t>(ringDistance(static_cast<int64_t>(cut) - ch->lastPlayCursor));
  uint32_t free = ringFree(p, cut);
  uint32_t n = std::min(free, budget);
  if (!next || !next->sound) {
    writeSilence(ch, W);
    return -static_cast<int32_t>(free);
  }
  return writeSoundRun(ch, next, n, kNoFade);
}

// Gives the distance in bytes from offset to the first quiet sample. 0 means either that the
// sample at offset is quiet or that none was found; the cut falls on the write cursor in both
// cases.
uint32_t findQuietSample(ChannelRecord* ch, uint32_t offset) {
  const SoundRecord* s = ch->tracker ? ch->tracker->sound : nullptr;
  if (!s) return 0;
  const uint8_t* from = s->dataStart + offset;
  int64_t length = s->dataEnd - s->dataStart;
  uint32_t sampleBytes = static_cast<uint32_t>(g.config.bitsPerSample / 8);
  // Steps by whole frames and tests only the first sample of each, so with stereo data the second
  // side is not looked at.
  for (int64_t at = offset; at + sampleBytes <= length; at += g.frameBytes) {
    const uint8_t* sample = s->dataStart + at;
    bool quiet;
    if (sampleBytes == 1) {
      int32_t b = *sample;
      // A quarter of full scale, 32 of 128, just as 8192 of 32768 is for 16-bit data.
      quiet = std::abs(b - g.silence) < 32;
    } else {
      int16_t v;
      // Copied bytewise because the sound data need not be aligned for a 16-bit read.
      std::memcpy(&v, sample, 2);
      quiet = std::abs(static_cast<int32_t>(v)) < 8192;
    }
    if (quiet) return static_cast<uint32_t>(sample - from);
  }
  return 0;
}

// Keeps the ring filled from a sound that repeats without end. It does its own play cursor
// accounting, so it does not need measureChannel first, and returns 0, or -1 when the lock failed
// and the channel was released.
int32_t fillLoopedChannel(ChannelRecord* ch, int32_t ms, FillFade fade) {
  TrackerRecord* t = ch->tracker;
  uint32_t budget = dsBytesForMs(ms);
  uint32_t p = playCursor(ch);
  ch->playedThisUpdate += static_cast<int32_t>(ringDistance(static_cast<int64_t>(p) - ch->lastPlayCursor));
  ch->lastPlayCursor = p;
  uint32_t free = ringFree(p, ch->writeOffset);
  uint32_t n = toFrames(std::min(free, budget));
  LockRequest request;
  if (!lockRun(ch, n, &request)) {
    releaseChannel(ch);
    // A looped tracker keeps its channel link until the channel is freed: this one is freed now.
    if (t && t->channel == ch) t->channel = nullptr;
    mixerReportText("Failed to lock a DirectSound buffer during fill");
    return -1;
  }
  Run run{&request};
  const SoundRecord* s = t ? t->sound : nullptr;
  // A loop length in whole frames keeps samples aligned across each repeat; leftover bytes at the
  // data's end are not played.
  uint32_t length = s ? toFrames(static_cast<uint32_t>(s->dataEnd - s->dataStart)) : 0;
  if (length == 0) {
    // Nothing to repeat: an empty looped sound plays silence.
    run.fill(0, g.silence, run.size());
  } else {
    uint32_t offset = static_cast<uint32_t>(std::max<int64_t>(t->readPos - s->dataStart, 0));
    uint32_t at = 0;
    // A sound shorter than the run is copied several times. With length 300, offset 250 and a run
    // of 700, the chunks are 50, 300, 300 and 50, and the next fill starts at 50.
    while (at < run.size()) {
      if (offset >= length) offset = 0;
      uint32_t chunk = std::min(length - offset, run.size() - at);
      run.copy(at, s->dataStart + offset, chunk);
      at += chunk;
      offset += chunk;
    }
    // May point just past the last whole frame; the next fill then wraps to the start before
    // copying.
    t->readPos = s->dataStart + offset;
  }
  applyFade(&request, fade);
  unlockRun(&request);
  advanceWriteOffset(ch, n);
  return 0;
}

void writeSilence(ChannelRecord* ch, int32_t ms) {
  uint32_t budget = toFrames(dsBytesForMs(ms));
  uint32_t p = playCursor(ch);
  // Moves the mark without adding to the played counters, so bytes played since the last
  // measurement go uncounted here.
  ch->lastPlayCursor = p;
  uint32_t free = toFrames(ringFree(p, ch->writeOffset));
  uint32_t n = std::min(free, budget);
  LockRequest request;
  if (!lockRun(ch, n, &request)) {
    releaseChannel(ch);
    return;
  }
  Run{&request}.fill(0, g.silence, n);
  unlockRun(&request);
  advanceWriteOffset(ch, n);
}

// Fades shift sample i of an n-byte run by i / s (out) or by the rest of the full shift (in), so the run's
// end (out) or start (in) reaches silence.
void fadeOutRegion(LockRequest* request) {
  Run run{request};
  uint32_t n = run.size();
  if (g.config.bitsPerSample == 16) {
    // 1600 bytes give steps of 100 bytes: the first is left as it is and the last is shifted by
    // 15. The minimum of 1 avoids dividing by zero for very short runs.
    uint32_t s = n >= 16 ? n / 16 : 1;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      // Put together from single bytes, low byte first, so that the two regions can be reached
      // through at().
      int16_t v = static_cast<int16_t>(run.at(i) | (run.at(i + 1) << 8));
      // The cap keeps the shift below the width of int; from 15 on, a 16-bit value is already down
      // to 0 or -1.
      v = static_cast<int16_t>(v >> std::min<uint32_t>(i / s, 31));
      run.at(i) = static_cast<uint8_t>(v & 0xff);
      run.at(i + 1) = static_cast<uint8_t>((v >> 8) & 0xff);
    }
  } else {
    uint32_t s = n >= 8 ? n / 8 : 1;
    for (uint32_t i = 0; i < n; ++i) {
      // Centred on zero before the shift, since shifting the unsigned byte would pull it towards 0
      // instead of the silent 128.
      int32_t b = run.at(i) - 128;
      run.at(i) = static_cast<uint8_t>((b >> std::min<uint32_t>(i / s, 31)) + 128);
    }
  }
}

void fadeInRegion(LockRequest* request) {
  Run run{request};
  uint32_t n = run.size();
  if (g.config.bitsPerSample == 16) {
    uint32_t s = n >= 16 ? n / 16 : 1;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      int16_t v = static_cast<int16_t>(run.at(i) | (run.at(i + 1) << 8));
      uint32_t step = i / s;
      // Starts with a shift of 16, which leaves only 0 or -1, and falls by one per step. Bytes
      // left over when the length does not divide evenly reach step 16 or more and stay unshifted.
      v = static_cast<int16_t>(v >> (step >= 16 ? 0 : 16 - step));
      run.at(i) = static_cast<uint8_t>(v & 0xff);
      run.at(i + 1) = static_cast<uint8_t>((v >> 8) & 0xff);
    }
  } else {
    uint32_t s = n >= 8 ? n / 8 : 1;
    for (uint32_t i = 0; i < n; ++i) {
      int32_t b = run.at(i) - 128;
      // For 800 bytes each step is 100 bytes long, so the shift goes from 8 at the start down to 1
      // in the last step.
      uint32_t step = i / s;
      run.at(i) = static_cast<uint8_t>((b >> (step >= 8 ? 0 : 8 - step)) + 128);
    }
  }
}

// The texts are literals, so callers may keep the pointer and must not free it; an unlisted code
// gives the text for unhandled errors.
const char* dsErrorText(SoundResult result) {
  switch (result) {
    case kSoundAllocated: return "DSERR: Allocated";
    case kSoundControlUnavailable: return "DSERR: Control unavailable";
    case kSoundInvalidParam: return "DSERR: Invalid parameter";
    case kSoundPriorityNeeded: return "DSERR: Priority Level Needed";
    case kSoundOutOfMemory: return "DSERR: Out of memory";
    case kSoundBadFormat: return "DSERR: Bad format";
    case kSoundUnsupported: return "DSERR: Unsupported";
    case kSoundUninitialised: return "DSERR: Uninitialized";
    case kSoundNoAggregation: return "DSERR: No aggregation";
    case kSoundGeneric: return "DSERR: Generic";
    default: return "DSERR: Unhandled";
  }
}
