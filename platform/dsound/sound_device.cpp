/*
 * Turns elapsed clock time into mixed sound. The operations that alter what is heard first bring
 * the device up to the present and only then change a setting, so the old setting holds for the
 * time already gone. Elapsed milliseconds become output frames, which are mixed in short blocks
 * from the rings of the playing buffers and passed to the output hook and the SDL queue. Device
 * and buffers point at each other, and a global list of living buffers decides whether a handle is
 * accepted. A cooperation level must be set before the first buffer is created.
 */
#include "platform/dsound/sound_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win/win.h"

// A primary buffer keeps data empty and ringFrames 0, so it has no samples to mix and serves as
// the handle for setting the output format. A secondary one gets its data at creation and never
// resizes it, which keeps the pointers from soundLock valid until the buffer is freed.
struct SoundBuffer {
  SoundDevice* device = nullptr;
  uint32_t flags = 0;
  SoundFormat format{};
  std::vector<uint8_t> data;
  uint32_t frameBytes = 1;
  uint32_t ringFrames = 0;
  uint64_t position = 0;  // play position in frames, 16.16 fixed point
  bool playing = false;
  bool locked = false;
  bool lost = false;
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequency = 0;
};

struct SoundDevice {
  int32_t cooperation = 0;
  SoundBuffer* primary = nullptr;
  std::vector<SoundBuffer*> buffers;
  uint32_t outputRate = 22050;
  uint32_t lastClock = 0;
  uint64_t elapsedMs = 0;      // since the output format was last set
  uint64_t framesDone = 0;     // output frames already played in that span
  bool audioSubsystem = false;
  SDL_AudioDeviceID output = 0;
};

namespace {

constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr uint32_t kMinRate = 100;
constexpr uint32_t kMaxRate = 100000;
// Sizes the two stack arrays in mixFrames, which therefore takes at most this many frames a call;
// catchUp splits longer spans.
constexpr uint32_t kMixChunk = 512;

// Holds the buffers of all devices. A handle is looked up here by address before it is
// dereferenced.
std::vector<SoundBuffer*> g_live;
uint32_t (*g_clock)() = nullptr;
void (*g_outputHook)(const int16_t*, uint32_t, void*) = nullptr;
void* g_outputUser = nullptr;
SoundResult g_failResult[kSoundOpCount];
int32_t g_failTimes[kSoundOpCount];
int32_t g_failAfter[kSoundOpCount];

uint32_t readClock() { return g_clock ? g_clock() : winTimeMs(); }

// While failures are pending, a call first uses up the passes in g_failAfter and then the failures
// in g_failTimes. With times 2 and after 1, the first call goes through, the second and third fail
// and the fourth goes through again. Calls refused by an earlier argument check do not count.
bool injected(SoundOperation op, SoundResult* result) {
  if (g_failTimes[op] <= 0) return false;
  if (g_failAfter[op] > 0) {
    --g_failAfter[op];
    return false;
  }
  --g_failTimes[op];
  *result = g_failResult[op];
  return true;
}

bool isLive(const SoundBuffer* b) { return b && std::find(g_live.begin(), g_live.end(), b) != g_live.end(); }

// The derived fields must agree with the basic ones: 16-bit stereo at 22050 needs blockAlign 4 and
// avgBytesPerSecond 88200. Ring sizes and sample addresses are later computed from blockAlign.
bool validFormat(const SoundFormat* f) {
  if (!f || f->formatTag != kSoundFormatPcm) return false;
  if (f->channels != 1 && f->channels != 2) return false;
  if (f->bitsPerSample != 8 && f->bitsPerSample != 16) return false;
  if (f->samplesPerSecond < kMinRate || f->samplesPerSecond > kMaxRate) return false;
  if (f->blockAlign != f->channels * f->bitsPerSample / 8) return false;
  return f->avgBytesPerSecond == f->samplesPerSecond * f->blockAlign;
}

// Gain of a level in 1/100 dB, in 1/32768 units; -10000 is silence.
int32_t gainQ15(int32_t hundredthsDb) {
  // Amplitude falls to a tenth for every 2000 units: -2000 gives 32768 x 0.1, rounded to 3277.
  // Results stay within 0 to 32768, so a 16-bit sample times a gain fits 32 bits.
  if (hundredthsDb <= kSoundVolumeMin) return 0;
  if (hundredthsDb >= 0) return 32768;
  return static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

// Ring frames to advance per output frame, in 16.16 fixed point: 11025 played into 22050 gives
// 32768, half a frame, so each ring frame is heard twice. The shift needs 64 bits, as a rate of
// 65536 or more would overflow 32.
uint64_t stepOf(const SoundBuffer* b) {
  return (static_cast<uint64_t>(b->frequency) << 16) / b->device->outputRate;
}

// Lands where the same number of single steps in mixFrames would, by taking the whole distance
// modulo the ring, so a skipped span and a mixed one join without a jump.
void skipFrames(SoundBuffer* b, uint64_t outputFrames) {
  uint64_t ring = static_cast<uint64_t>(b->ringFrames) << 16;
  if (ring == 0) return;
  b->position = (b->position + (stepOf(b) * outputFrames) % ring) % ring;
}

int32_t sampleAt(const SoundBuffer* b, uint32_t frame, int channel) {
  const uint8_t* p = b->data.data() + static_cast<size_t>(frame) * b->frameBytes;
  if (b->format.channels == 2) p += b->format.bitsPerSample / 8 * channel;
  // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512, on
  // the scale of the 16-bit samples.
  if (b->format.bitsPerSample == 8) return (static_cast<int32_t>(*p) - 128) * 256;
  int16_t s;
  std::memcpy(&s, p, 2);
  return s;
}

// Runs again when the rate changes, so an earlier output is closed first. When nothing can be
// opened, output stays 0 and the device carries on without it.
void openOutput(SoundDevice* d) {
  if (d->output) {
    SDL_CloseAudioDevice(d->output);
    d->output = 0;
  }
  if (!d->audioSubsystem) return;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::strcmp(driver, "dummy") == 0) return;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(d->outputRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  // With no changes to the wanted format allowed, SDL converts where the hardware differs, and the
  // queue takes 16-bit stereo at outputRate.
  d->output = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (!d->output) return;
  // A little silence ahead keeps the output fed between the pushes of successive frames.
  std::vector<int16_t> lead(d->outputRate / 16 * 2, 0);
  // At 22050 the lead is 1378 frames, about 62 ms.
  SDL_QueueAudio(d->output, lead.data(), static_cast<Uint32>(lead.size() * sizeof(int16_t)));
  SDL_PauseAudioDevice(d->output, 0);
}

void deliver(SoundDevice* d, const int16_t* frames, uint32_t count) {
  // The hook runs first, so it also receives the blocks that the queue below turns away.
  if (g_outputHook) g_outputHook(frames, count, g_outputUser);
  if (d->output) {
    // Past a quarter second of backlog the output has fallen behind the clock; drop rather than lag.
    if (SDL_GetQueuedAudioSize(d->output) < d->outputRate) {
      SDL_QueueAudio(d->output, frames, count * 4);
    }
  }
}

void mixFrames(SoundDevice* d, uint32_t count) {
  int32_t acc[kMixChunk * 2];
  int16_t out[kMixChunk * 2];
  std::fill(acc, acc + count * 2, 0);
  for (SoundBuffer* b : d->buffers) {
    if (b == d->primary || !b->playing || b->ringFrames == 0) continue;
    int32_t volume = gainQ15(b->volume);
    // Pan only lowers the far side: at 2000 the left gain is a tenth of the volume while the right
    // keeps all of it, and at 10000 the left is silent.
    int32_t left = static_cast<int32_t>((static_cast<int64_t>(volume) * gainQ15(b->pan > 0 ? -b->pan : 0)) >> 15);
    int32_t right = static_cast<int32_t>((static_cast<int64_t>(volume) * gainQ15(b->pan < 0 ? b->pan : 0)) >> 15);
    uint64_t step = stepOf(b);
    uint64_t ring = static_cast<uint64_t>(b->ringFrames) << 16;
    int rightChannel = b->format.channels == 2 ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
      // The whole part of the position picks the frame; the fraction is not used to interpolate,
      // only carried on to the next step.
      uint32_t frame = static_cast<uint32_t>(b->position >> 16);
      acc[2 * i] += (sampleAt(b, frame, 0) * left) >> 15;
      acc[2 * i + 1] += (sampleAt(b, frame, rightChannel) * right) >> 15;
      b->position += step;
      while (b->position >= ring) b->position -= ring;
    }
  }
  // Clipped once all buffers are summed, so that loud samples of opposite sign can cancel first.
  for (uint32_t i = 0; i < count * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
  deliver(d, out, count);
}

// Moves every playing buffer of the device on to the clock's present.
void catchUp(SoundDevice* d) {
  uint32_t now = readClock();
  // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The new
  // reading is stored even when the clock went back, so the next call measures from there.
  uint32_t delta = now - d->lastClock;
  d->lastClock = now;
  if (delta >= 0x80000000u) return;  // a clock that went back: nothing played
  d->elapsedMs += delta;
  // Counted from the start of the span, not from the last call, so fractions are not lost: at
  // 22050, twenty calls 1 ms apart yield 441 frames, where rounding each one down would yield 440.
  uint64_t target = d->elapsedMs * d->outputRate / 1000;
  uint64_t frames = target - d->framesDone;
  d->framesDone = target;
  if (frames == 0) return;
  bool heard = g_outputHook || d->output;
  // Beyond one second (a stalled caller) the older part is not worth mixing: the rings only move on.
  uint64_t mixed = heard ? std::min<uint64_t>(frames, d->outputRate) : 0;
  // The skipped frames are the older ones, so positions move before the rest is mixed. With no
  // listener mixed is 0 and the whole span is skipped.
  if (frames > mixed) {
    for (SoundBuffer* b : d->buffers) {
      if (b != d->primary && b->playing) skipFrames(b, frames - mixed);
    }
  }
  while (mixed > 0) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(mixed, kMixChunk));
    mixFrames(d, n);
    mixed -= n;
  }
}

// Unlinks the buffer from both lists before the delete; clearing primary lets a new primary buffer
// be created.
void freeBuffer(SoundBuffer* b) {
  g_live.erase(std::remove(g_live.begin(), g_live.end(), b), g_live.end());
  SoundDevice* d = b->device;
  d->buffers.erase(std::remove(d->buffers.begin(), d->buffers.end(), b), d->buffers.end());
  if (d->primary == b) d->primary = nullptr;
  delete b;
}

}  // namespace

SoundResult soundCreateDevice(const void* deviceId, SoundDevice** out) {
  if (!out) return kSoundInvalidParam;
  *out = nullptr;
  SoundResult r;
  if (injected(kSoundOpCreateDevice, &r)) return r;
  if (deviceId) return kSoundInvalidParam;
  auto* d = new SoundDevice;
  // Without this the first catchUp would count all the time since the clock's zero.
  d->lastClock = readClock();
  // Remembered so that release gives back only a subsystem that did start. A failure here does not
  // fail the creation. openOutput reads the flag, so it comes after.
  d->audioSubsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  openOutput(d);
  *out = d;
  return kSoundOk;
}

SoundResult soundSetCooperation(SoundDevice* device, void*, int32_t level) {
  if (!device) return kSoundInvalidParam;
  SoundResult r;
  if (injected(kSoundOpSetCooperation, &r)) return r;
  if (level != kSoundCoopNormal && level != kSoundCoopPriority) return kSoundInvalidParam;
  device->cooperation = level;
  return kSoundOk;
}

SoundResult soundCreateBuffer(SoundDevice* device, const SoundBufferDesc* desc, SoundBuffer** out) {
  if (!out) return kSoundInvalidParam;
  *out = nullptr;
  if (!device || !desc) return kSoundInvalidParam;
  SoundResult r;
  if (injected(kSoundOpCreateBuffer, &r)) return r;
  // The level starts at 0 and soundSetCooperation refuses 0, so buffers have to wait for a
  // successful call there.
  if (device->cooperation == 0) return kSoundUninitialised;
  auto* b = new SoundBuffer;
  b->device = device;
  b->flags = desc->flags;
  if (desc->flags & kSoundBufferPrimary) {
    if (desc->bytes != 0 || desc->format) {
      delete b;
      return kSoundInvalidParam;
    }
    if (device->primary) {
      delete b;
      return kSoundAllocated;
    }
    b->format = {kSoundFormatPcm, 2, device->outputRate, device->outputRate * 2, 2, 8};
    device->primary = b;
  } else {
    // The largest accepted frame, 16-bit stereo, takes 4 bytes, so this minimum guarantees a ring
    // of at least one frame.
    if (!desc->format || desc->bytes < 4 || desc->bytes > kMaxBufferBytes) {
      delete b;
      return kSoundInvalidParam;
    }
    if (!validFormat(desc->format)) {
      delete b;
      return kSoundBadFormat;
    }
    b->format = *desc->format;
    b->frameBytes = b->format.blockAlign;
    // Silence is 128 in unsigned 8-bit samples and 0 in 16-bit ones.
    b->data.assign(desc->bytes, b->format.bitsPerSample == 8 ? 128 : 0);
    b->ringFrames = desc->bytes / b->frameBytes;
    b->frequency = b->format.samplesPerSecond;
  }
  device->buffers.push_back(b);
  g_live.push_back(b);
  *out = b;
  return kSoundOk;
}

SoundResult soundReleaseDevice(SoundDevice* device) {
  if (!device) return kSoundInvalidParam;
  SoundResult r;
  // An injected failure leaves the device and its buffers whole, so the release can be tried
  // again.
  if (injected(kSoundOpReleaseDevice, &r)) return r;
  while (!device->buffers.empty()) freeBuffer(device->buffers.back());
  if (device->output) SDL_CloseAudioDevice(device->output);
  if (device->audioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete device;
  return kSoundOk;
}

SoundResult soundSetFormat(SoundBuffer* buffer, const SoundFormat* format) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  SoundResult r;
  if (injected(kSoundOpSetFormat, &r)) return r;
  if (!(buffer->flags & kSoundBufferPrimary)) return kSoundInvalidParam;
  SoundDevice* d = buffer->device;
  if (d->cooperation != kSoundCoopPriority) return kSoundPriorityNeeded;
  if (!validFormat(format)) return kSoundBadFormat;
  // The time up to now must be turned into frames at the old rate.
  catchUp(d);
  buffer->format = *format;
  if (format->samplesPerSecond != d->outputRate) {
    d->outputRate = format->samplesPerSecond;
    // Both counters restart because framesDone counts frames of the old rate. After one second at
    // 44100, a change to 22050 would set a target near 22050 against 44100 done, and the unsigned
    // difference in catchUp would wrap to a huge span.
    d->elapsedMs = 0;
    d->framesDone = 0;
    openOutput(d);
  }
  return kSoundOk;
}

SoundResult soundGetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
  if (!isLive(buffer) || (buffer->flags & kSoundBufferPrimary)) return kSoundInvalidParam;
  catchUp(buffer->device);
  // The fraction is dropped first, so the offset is a frame's first byte: position 10.5 with
  // 4-byte frames gives 40.
  uint32_t offset = static_cast<uint32_t>(buffer->position >> 16) * buffer->frameBytes;
  if (play) *play = offset;
  if (write) *write = offset;
  return kSoundOk;
}

SoundResult soundLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1,
                      void** region2, uint32_t* length2, uint32_t flags) {
  if (!isLive(buffer) || (buffer->flags & kSoundBufferPrimary) || !region1 || !length1) return kSoundInvalidParam;
  SoundResult r;
  if (injected(kSoundOpLock, &r)) return r;
  if (buffer->lost) return kSoundBufferLost;
  uint32_t size = static_cast<uint32_t>(buffer->data.size());
  if (flags != 0 || offset >= size || bytes > size || buffer->locked) return kSoundInvalidParam;
  // Mixes the elapsed time from the old bytes before the caller overwrites them.
  catchUp(buffer->device);
  // In a ring of 1000 bytes, 300 bytes at offset 900 split into 100 at the end and 200 at the
  // start.
  uint32_t first = std::min(bytes, size - offset);
  *region1 = buffer->data.data() + offset;
  *length1 = first;
  if (region2) *region2 = bytes > first ? buffer->data.data() : nullptr;
  if (length2) *length2 = bytes - first;
  // A wrapping range needs somewhere to put its second part. The refusal comes before locked is
  // set, so no unlock is due.
  if (bytes > first && !region2) return kSoundInvalidParam;
  buffer->locked = true;
  return kSoundOk;
}

// The caller wrote straight into the ring, so nothing is copied here; the regions are only checked
// to lie inside it. A refused unlock leaves the buffer locked.
SoundResult soundUnlock(SoundBuffer* buffer, void* region1, uint32_t length1, void* region2, uint32_t length2) {
  if (!isLive(buffer) || !buffer->locked) return kSoundInvalidParam;
  SoundResult r;
  if (injected(kSoundOpUnlock, &r)) return r;
  uint8_t* base = buffer->data.data();
  uint32_t size = static_cast<uint32_t>(buffer->data.size());
  uint8_t* p1 = static_cast<uint8_t*>(region1);
  if (p1 < base || p1 > base + size || length1 > static_cast<uint32_t>(base + size - p1)) return kSoundInvalidParam;
  if (length2 && (region2 != base || length2 > size)) return kSoundInvalidParam;
  buffer->locked = false;
  return kSoundOk;
}

SoundResult soundRestore(SoundBuffer* buffer) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  SoundResult r;
  if (injected(kSoundOpRestore, &r)) return r;
  buffer->lost = false;
  return kSoundOk;
}

SoundResult soundPlay(SoundBuffer* buffer) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  if (buffer->lost) return kSoundBufferLost;
  // Comes before playing is set, so the time this buffer spent stopped does not move it.
  catchUp(buffer->device);
  buffer->playing = true;
  return kSoundOk;
}

SoundResult soundStop(SoundBuffer* buffer) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  // The position stays where this leaves it, and a later soundPlay resumes from there.
  catchUp(buffer->device);
  buffer->playing = false;
  return kSoundOk;
}

SoundResult soundSetPosition(SoundBuffer* buffer, uint32_t offset) {
  if (!isLive(buffer) || (buffer->flags & kSoundBufferPrimary) || offset >= buffer->data.size()) {
    return kSoundInvalidParam;
  }
  catchUp(buffer->device);
  buffer->position = static_cast<uint64_t>(offset / buffer->frameBytes) << 16;
  return kSoundOk;
}

SoundResult soundSetVolume(SoundBuffer* buffer, int32_t volume) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  if (!(buffer->flags & kSoundBufferCtrlVolume)) return kSoundControlUnavailable;
  if (volume < kSoundVolumeMin || volume > 0) return kSoundInvalidParam;
  catchUp(buffer->device);
  buffer->volume = volume;
  return kSoundOk;
}

SoundResult soundSetPan(SoundBuffer* buffer, int32_t pan) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  if (!(buffer->flags & kSoundBufferCtrlPan)) return kSoundControlUnavailable;
  if (pan < kSoundPanLeft || pan > kSoundPanRight) return kSoundInvalidParam;
  catchUp(buffer->device);
  buffer->pan = pan;
  return kSoundOk;
}

SoundResult soundSetFrequency(SoundBuffer* buffer, uint32_t frequency) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  if (!(buffer->flags & kSoundBufferCtrlFrequency) || (buffer->flags & kSoundBufferPrimary)) {
    return kSoundControlUnavailable;
  }
  if (frequency == 0) frequency = buffer->format.samplesPerSecond;  // 0 restores the format's own rate
  // Even the lowest rate into the highest output rate gives a step of 65, so a playing buffer
  // keeps moving.
  if (frequency < kMinRate || frequency > kMaxRate) return kSoundInvalidParam;
  catchUp(buffer->device);
  buffer->frequency = frequency;
  return kSoundOk;
}

SoundResult soundGetVolume(SoundBuffer* buffer, int32_t* volume) {
  if (!isLive(buffer) || !volume) return kSoundInvalidParam;
  *volume = buffer->volume;
  return kSoundOk;
}

SoundResult soundGetPan(SoundBuffer* buffer, int32_t* pan) {
  if (!isLive(buffer) || !pan) return kSoundInvalidParam;
  *pan = buffer->pan;
  return kSoundOk;
}

bool soundIsPlaying(SoundBuffer* buffer) { return isLive(buffer) && buffer->playing; }

SoundResult soundReleaseBuffer(SoundBuffer* buffer) {
  if (!isLive(buffer)) return kSoundInvalidParam;
  // Lets the buffer's last frames into the mix before it goes.
  catchUp(buffer->device);
  freeBuffer(buffer);
  return kSoundOk;
}

int32_t soundLiveBufferCount() { return static_cast<int32_t>(g_live.size()); }

// A living device keeps its last reading of the former clock, and its next catchUp measures from
// that, so a new clock belongs before the device's creation.
void soundSetClock(uint32_t (*clock)()) { g_clock = clock; }

// With a hook set, catchUp mixes even when no SDL output is open.
void soundSetOutputHook(void (*hook)(const int16_t*, uint32_t, void*), void* user) {
  g_outputHook = hook;
  g_outputUser = user;
}

// Replaces whatever was pending for the operation; times 0 cancels it.
void soundInjectFailure(SoundOperation op, SoundResult result, int32_t times, int32_t after) {
  if (op < 0 || op >= kSoundOpCount) return;
  g_failResult[op] = result;
  g_failTimes[op] = times;
  g_failAfter[op] = after;
}

// Only soundLock and soundPlay look at the flag; a buffer already playing plays on.
void soundMarkLost(SoundBuffer* buffer) {
  if (isLive(buffer)) buffer->lost = true;
}
