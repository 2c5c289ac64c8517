// The sound device the mixer plays through: one device with a primary buffer that sets the output format and
// any number of secondary buffers, each a ring of PCM bytes that plays looping from its play position, with
// lock and unlock for writing, volume (1/100 dB), pan (1/100 dB) and frequency.
//
// Play positions advance with the clock (the millisecond clock of the host, or one a test injects), whether
// or not sound reaches a speaker: whenever any operation touches the device, every playing buffer is moved on
// by the output frames the elapsed time represents, and those frames are mixed. The mix goes to the SDL audio
// output; with SDL_AUDIODRIVER=dummy or no audio device it is discarded (a test can still receive it through
// the output hook). Everything runs on the caller's thread.
#pragma once

#include <cstdint>

struct SoundDevice;
struct SoundBuffer;

// Results: 0 is success, every other value a failure.
enum SoundResult : int32_t {
  kSoundOk = 0,
  kSoundAllocated = -1,
  kSoundControlUnavailable = -2,
  kSoundInvalidParam = -3,
  kSoundPriorityNeeded = -4,
  kSoundOutOfMemory = -5,
  kSoundBadFormat = -6,
  kSoundUnsupported = -7,
  kSoundUninitialised = -8,
  kSoundNoAggregation = -9,
  kSoundGeneric = -10,
  kSoundBufferLost = -11,
};

constexpr uint16_t kSoundFormatPcm = 1;

struct SoundFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSecond;
  uint32_t avgBytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
};

enum SoundBufferFlags : uint32_t {
  kSoundBufferPrimary = 0x1,
  kSoundBufferCtrlFrequency = 0x2,
  kSoundBufferCtrlPan = 0x4,
  kSoundBufferCtrlVolume = 0x8,
  kSoundBufferCtrlAll = kSoundBufferCtrlFrequency | kSoundBufferCtrlPan | kSoundBufferCtrlVolume,
  kSoundBufferAccuratePosition = 0x10,
};

// A primary buffer takes bytes 0 and no format; a secondary one needs both.
struct SoundBufferDesc {
  uint32_t flags;
  uint32_t bytes;
  const SoundFormat* format;
};

enum SoundCooperation : int32_t { kSoundCoopNormal = 1, kSoundCoopPriority = 2 };

constexpr int32_t kSoundVolumeMin = -10000;  // silent
constexpr int32_t kSoundPanLeft = -10000;
constexpr int32_t kSoundPanRight = 10000;

// deviceId null is the default (and only) device.
SoundResult soundCreateDevice(const void* deviceId, SoundDevice** out);
SoundResult soundSetCooperation(SoundDevice* device, void* window, int32_t level);
SoundResult soundCreateBuffer(SoundDevice* device, const SoundBufferDesc* desc, SoundBuffer** out);
// Releases the device and every buffer it still has.
SoundResult soundReleaseDevice(SoundDevice* device);

// Primary buffer only; needs priority cooperation.
SoundResult soundSetFormat(SoundBuffer* buffer, const SoundFormat* format);
// Byte offsets in the ring. The write position is where writing is safe from; here it is the play position,
// because nothing ahead of the play position has been mixed yet.
SoundResult soundGetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write);
// bytes at offset, as region 1 up to the ring's end and region 2 from its start (null and 0 when the range
// does not wrap). flags must be 0. A lost buffer refuses until it is restored.
SoundResult soundLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1,
                      void** region2, uint32_t* length2, uint32_t flags);
SoundResult soundUnlock(SoundBuffer* buffer, void* region1, uint32_t length1, void* region2, uint32_t length2);
SoundResult soundRestore(SoundBuffer* buffer);
// Plays looping from the play position.
SoundResult soundPlay(SoundBuffer* buffer);
SoundResult soundStop(SoundBuffer* buffer);
SoundResult soundSetPosition(SoundBuffer* buffer, uint32_t offset);
SoundResult soundSetVolume(SoundBuffer* buffer, int32_t volume);
SoundResult soundSetPan(SoundBuffer* buffer, int32_t pan);
SoundResult soundSetFrequency(SoundBuffer* buffer, uint32_t frequency);
SoundResult soundGetVolume(SoundBuffer* buffer, int32_t* volume);
SoundResult soundGetPan(SoundBuffer* buffer, int32_t* pan);
bool soundIsPlaying(SoundBuffer* buffer);
SoundResult soundReleaseBuffer(SoundBuffer* buffer);

// Buffers alive over all devices (primary buffers included).
int32_t soundLiveBufferCount();

// Tests: the clock (null restores the host's millisecond clock); a receiver of every mixed block of
// interleaved 16-bit stereo frames (null removes it); after `after` more calls, the next `times` calls of an
// operation fail with `result`; a buffer that loses its memory as if another program took the device.
enum SoundOperation : int32_t {
  kSoundOpCreateDevice,
  kSoundOpSetCooperation,
  kSoundOpCreateBuffer,
  kSoundOpSetFormat,
  kSoundOpLock,
  kSoundOpUnlock,
  kSoundOpRestore,
  kSoundOpReleaseDevice,
  kSoundOpCount
};
void soundSetClock(uint32_t (*clock)());
void soundSetOutputHook(void (*hook)(const int16_t* frames, uint32_t count, void* user), void* user);
void soundInjectFailure(SoundOperation op, SoundResult result, int32_t times, int32_t after = 0);
void soundMarkLost(SoundBuffer* buffer);
