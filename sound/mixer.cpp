/*
 * Keeps a table of registered sounds and three pools of trackers, each tracker being one request
 * to hear a sound. A start call only fills a tracker; mixerUpdate then has channels allocated and
 * filled, measures how many bytes were played, moves the trackers' virtual play positions on by
 * that much and ends the trackers that are done. Sounds and trackers are named by their index in
 * fixed arrays. mixerInit has to succeed first: registering, starting and stopping fail without
 * it, and the update does nothing.
 */
#include "sound/mixer.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "sound/channels.h"
#include "sound/voices.h"

SoundRecord mixerSounds[kMaxSounds];
int32_t streamChannelHighest = -1;

namespace {

TrackerRecord g_priorityTrackers[kPriorityTrackers];
TrackerRecord g_normalTrackers[kNormalTrackers];
TrackerRecord g_loopedTrackers[kLoopedTrackers];

int32_t g_soundCount = 0;
int32_t g_soundHighest = -1;
MixerConfig g_config{};
ErrorCallback g_errorCallback = nullptr;
int32_t g_lastError = 0;
bool g_initialised = false;

struct ErrorRow {
  int32_t code;
  const char* text;
};

constexpr ErrorRow kQobErrorTable[] = {
    {0, "QOB: No error"},
    {-99, "QOB: Not initialized"},
    {-98, "QOB: Already initialized"},
    {-97, "QOB: Invalid channel count specified"},
    {-96, "QOB: Invalid channels per sound specified"},
    {-95, "QOB: Invalid bit depth specified"},
    {-94, "QOB: Invalid sample rate specified"},
    {-93, "QOB: Channel allocation failed"},
    {-92, "QOB: Max frame delta time too long"},
    {-91, "QOB: Channel deallocation failed"},
    {-89, "QOB: Sound object in use"},
    {-88, "QOB: Too many priority trackers requested"},
    {-87, "QOB: Too many normal trackers requested"},
    {-86, "QOB: Sound object undefined"},
    {-85, "QOB: Too many active typed channels"},
    {-84, "QOB: Unknown tracker state found"},
    {-83, "QOB: Too many looped trackers requested"},
    {-82, "QOB: Looped sound not found"},
};

const char* errorTextOf(int32_t code) {
  for (const ErrorRow& row : kQobErrorTable) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}

// A sound index that names a used record, else null (indexes outside the table name nothing).
SoundRecord* usedSound(int32_t index) {
  if (index < 0 || index >= kMaxSounds || mixerSounds[index].key == 0) return nullptr;
  return &mixerSounds[index];
}

void lowerHighest(TrackerPool& pool) {
  while (pool.highest >= 0 && !pool.trackers[pool.highest].sound) --pool.highest;
}

// The use count has to drop before the memset, which wipes the sound pointer and by that marks the
// record free. Only freeing the topmost tracker moves highest: with 0, 2 and 5 in use, freeing 5
// lowers it to 2, while freeing 2 leaves a hole for firstFreeTracker.
void freeTracker(TrackerPool& pool, TrackerRecord* t) {
  int32_t index = static_cast<int32_t>(t - pool.trackers);
  t->sound->useCount -= 1;
  std::memset(t, 0, sizeof *t);
  pool.count -= 1;
  if (index == pool.highest) lowerHighest(pool);
}

void endTracker(TrackerPool& pool, TrackerRecord* t) {
  if (t->endCallback) t->endCallback(t->userObject);
  freeTracker(pool, t);
}

void resetPool(TrackerPool& pool) {
  std::memset(pool.trackers, 0, sizeof(TrackerRecord) * static_cast<size_t>(pool.capacity));
  pool.count = 0;
  pool.highest = -1;
}

// Needs count below capacity, which the callers check first. With no hole up to highest, count
// equals highest + 1, so the index returned still lies inside the array.
int32_t firstFreeTracker(const TrackerPool& pool) {
  for (int32_t i = 0; i <= pool.highest; ++i) {
    if (!pool.trackers[i].sound) return i;
  }
  return pool.highest + 1;
}

// Fills the record but leaves the pool's counters to commitTracker, so the start and param
// callbacks can adjust the params in between.
TrackerRecord* newTracker(TrackerPool& pool, int32_t index, int32_t type, SoundRecord* sound,
                          EndCallback endCallback, void* userObject, ParamCallback paramCallback, int32_t volume,
                          int32_t pan, float rollOff, int32_t group) {
  TrackerRecord* t = &pool.trackers[index];
  std::memset(t, 0, sizeof *t);
  t->state = kTrackerActive;
  t->type = type;
  t->sound = sound;
  t->readPos = t->playPos = sound->dataStart;
  t->endCallback = endCallback;
  t->userObject = userObject;
  t->paramCallback = paramCallback;
  t->params = {0, volume, pan, 0, sound->baseVolume, rollOff};
  t->group = group;
  return t;
}

void commitTracker(TrackerPool& pool, int32_t index, SoundRecord* sound) {
  if (index > pool.highest) pool.highest = index;
  pool.count += 1;
  sound->useCount += 1;
}

// Returns the tracker's index, or -1 after reporting an error. No channel is chosen here; that
// waits for the next mixerUpdate.
int32_t startOneShot(TrackerPool& pool, int32_t type, int32_t fullCode, int32_t sound, EndCallback endCallback,
                     void* userObject, StartCallback startCallback, ParamCallback paramCallback, int32_t volume,
                     int32_t pan, float rollOff, int32_t group) {
  if (!g_initialised) {
    mixerReportError(kQobNotInitialized);
    return -1;
  }
  SoundRecord* s = usedSound(sound);
  if (!s) {
    mixerReportError(kQobSoundUndefined);
    return -1;
  }
  if (pool.count >= pool.capacity) {
    mixerReportError(fullCode);
    return -1;
  }
  int32_t index = firstFreeTracker(pool);
  TrackerRecord* t =
      newTracker(pool, index, type, s, endCallback, userObject, paramCallback, volume, pan, rollOff, group);
  if (startCallback) startCallback(g_config.context, userObject, &t->params);
  // A priority tracker keeps its start pan and volume: only normal ones hear the param callback.
  if (type == kTrackerNormal && paramCallback) paramCallback(g_config.context, userObject, &t->params);
  commitTracker(pool, index, s);
  return index;
}

// Looped trackers by state: marks one as asked to stop, with its channel.
void markStopped(TrackerRecord* t) {
  // The record is not freed here: advanceTrackers finds this state during an update, calls the end
  // callback and frees it.
  t->state = kTrackerStopRequested;
  if (t->channel) t->channel->state = kChannelStopRequested;
}

// One tracker's virtual advance; true when a one-shot tracker has finished.
bool advanceTracker(TrackerRecord* t, int32_t advanced, int32_t ms) {
  const SoundRecord* s = t->sound;
  // A delay counts down without moving the play position, and what it overshoots is not made up:
  // 50 ms with updates of 33 ms goes to 17, then -16, and the position first moves in the third
  // update.
  if (t->params.startDelay > 0) {
    t->params.startDelay -= ms;
  } else {
    t->playPos += advanced;
  }
  float fraction = 0.0f;
  if (t->type == kTrackerLooped) {
    if (t->params.startDelay <= 0) {
      // Wraps the position into the loop and rounds it down to a whole frame, so that reading does
      // not resume inside a sample: with 1000 bytes of data and 4-byte frames, an offset of 2302
      // becomes 302, then 300.
      int64_t length = s->dataEnd - s->dataStart;
      if (length > 0) {
        int64_t offset = (t->playPos - s->dataStart) % length;
        if (offset < 0) offset += length;
        offset -= offset % static_cast<int64_t>(dsFrameBytes());
        t->playPos = s->dataStart + offset;
      } else {
        t->playPos = s->dataStart;
      }
      if (!t->channel) t->readPos = t->playPos;
      if (t->state == kTrackerWaiting) t->state = kTrackerActive;
    }
  } else if (t->params.startDelay <= 0) {
    // The share played so far runs from 1/(length + 1) to just under 1. Past the end, a tracker
    // without a channel is finished, while one with a channel is held at the end until it has lost
    // the channel.
    if (t->playPos < s->dataEnd) {
      fraction = static_cast<float>(t->playPos - s->dataStart + 1) / static_cast<float>(s->dataEnd - s->dataStart + 1);
    } else if (!t->channel) {
      return true;
    } else {
      t->playPos = s->dataEnd;
    }
  }
  // Makes a one-shot rank lower as it plays out, by up to a tenth of its distance to -10000. With
  // g at -2000 and half the sound played, the sink is -8000 * 0.5 * 0.1 = -400 and the loudness
  // -2400. Looped and delayed trackers have fraction 0 and keep g.
  int32_t g = s->baseVolume + t->params.volume + t->params.attenuation;
  // The tenth is taken in double: single precision loses a whole unit just below an integer (-3301.9999).
  double sink = static_cast<double>(static_cast<float>(-10000 - g) * fraction) * 0.1;
  t->params.loudness = static_cast<int32_t>(static_cast<double>(g) + sink);
  return false;
}

// Freeing a tracker can lower highest inside these loops, which is why the bound is read again on
// each pass.
void advanceTrackers(int32_t advanced, int32_t ms) {
  for (TrackerPool* pool : {&priorityTrackerPool, &normalTrackerPool}) {
    for (int32_t i = 0; i <= pool->highest; ++i) {
      TrackerRecord* t = &pool->trackers[i];
      if (!t->sound) continue;
      if (t->state == kTrackerTookOver) t->state = kTrackerActive;
      // A one-shot whose delay is over but which holds no channel after this update's allocation
      // is ended, not queued; a delayed one may wait without a channel.
      if (!t->channel && t->params.startDelay <= 0) {
        endTracker(*pool, t);
      } else if (advanceTracker(t, advanced, ms)) {
        endTracker(*pool, t);
      }
    }
  }
  TrackerPool& looped = loopedTrackerPool;
  for (int32_t i = 0; i <= looped.highest; ++i) {
    TrackerRecord* t = &looped.trackers[i];
    if (!t->sound) continue;
    if (t->state == kTrackerActive || t->state == kTrackerWaiting) {
      advanceTracker(t, advanced, ms);
    } else if (t->state == kTrackerStopRequested) {
      endTracker(looped, t);
    } else {
      mixerReportError(kQobUnknownTrackerState);
    }
  }
}

// Frees every channel that plays this tracker.
void releaseChannelsOf(TrackerRecord* t) {
  // Goes by each channel's own tracker field instead of t->channel, so no channel in these pools
  // is left naming the record once it is cleared.
  for (auto [pool, count] : {std::pair{priorityChannelPool, g_config.priorityChannels},
                             std::pair{normalChannelPool, g_config.normalChannels},
                             std::pair{loopedChannelPool, g_config.loopedChannels}}) {
    for (int32_t i = 0; i < count; ++i) {
      if (pool[i].tracker == t) releaseChannel(&pool[i]);
    }
  }
  t->channel = nullptr;
}

// A sound in use is refused, because its trackers hold a pointer to this record and into its data.
// Clearing the record frees the index for a later mixerRegisterSound.
bool unregisterSound(int32_t index) {
  SoundRecord* s = usedSound(index);
  if (!s) {
    mixerReportError(kQobSoundUndefined);
    return false;
  }
  if (s->useCount != 0) {
    mixerReportError(kQobSoundInUse);
    return false;
  }
  std::memset(s, 0, sizeof *s);
  g_soundCount -= 1;
  if (index == g_soundHighest) {
    while (g_soundHighest >= 0 && mixerSounds[g_soundHighest].key == 0) --g_soundHighest;
  }
  return true;
}

}  // namespace

TrackerPool priorityTrackerPool{g_priorityTrackers, kPriorityTrackers, 0, -1};
TrackerPool normalTrackerPool{g_normalTrackers, kNormalTrackers, 0, -1};
TrackerPool loopedTrackerPool{g_loopedTrackers, kLoopedTrackers, 0, -1};

bool mixerIsInitialised() { return g_initialised; }
const MixerConfig& mixerConfig() { return g_config; }

void mixerReportError(int32_t code) {
  g_lastError = code;
  if (g_errorCallback) g_errorCallback(errorTextOf(code));
}

void mixerReportText(const char* text) {
  if (g_errorCallback) g_errorCallback(text);
}

// Checks the whole configuration, then opens the device, and only then clears the tables and sets
// g_initialised, so a failure leaves the mixer down with its old g_config. Just the error callback
// is taken over early, so that it hears of these failures.
bool mixerInit(MixerConfig config) {
  if (g_initialised) {
    mixerReportError(kQobAlreadyInitialized);
    return false;
  }
  if (config.errorCallback) g_errorCallback = config.errorCallback;
  // Counts are compared unsigned, so a negative one fails the upper limits.
  uint32_t priority = static_cast<uint32_t>(config.priorityChannels);
  uint32_t normal = static_cast<uint32_t>(config.normalChannels);
  uint32_t looped = static_cast<uint32_t>(config.loopedChannels);
  uint32_t rate = static_cast<uint32_t>(config.sampleRate);
  uint32_t bits = static_cast<uint32_t>(config.bitsPerSample);
  uint32_t perSample = static_cast<uint32_t>(config.channelsPerSample);
  uint32_t frameMs = static_cast<uint32_t>(config.maxFrameMs);
  int32_t failure = 0;
  // The sum in the next check can wrap: 2 priority, -1 normal and 2 looped channels add up to 3
  // and pass it. The separate limit on normal channels then catches the -1.
  if (priority > kMaxPriorityChannels || looped > kMaxLoopedChannels) {
    failure = kQobInvalidChannelCount;
  } else if (priority + normal + looped >= 32) {
    failure = kQobInvalidChannelCount;
  } else if (normal > kMaxNormalChannels) {
    // The allocation works on a list of at most 16 normal channels.
    failure = kQobInvalidChannelCount;
  } else if (static_cast<uint32_t>(config.channelLimit) > 32) {
    failure = kQobInvalidChannelCount;
  } else if (perSample != 1 && perSample != 2) {
    failure = kQobInvalidChannelsPerSound;
  } else if (bits != 8 && bits != 16) {
    failure = kQobInvalidBitDepth;
  } else if (rate != 11025 && rate != 22050 && rate != 44100) {
    failure = kQobInvalidSampleRate;
  } else if (frameMs > 1000) {
    failure = kQobFrameTooLong;
  }
  if (failure) {
    mixerReportError(failure);
    return false;
  }
  // Bytes of sound in the longest update span. The division comes before the scaling to bytes, so
  // the result holds whole sample frames: 33 ms at 22050 Hz gives 727, and 16-bit stereo makes
  // that 2908 bytes.
  config.ringUnit = static_cast<int32_t>((frameMs * rate / 1000) * (bits / 8) * perSample);
  streamChannelHighest = -1;
  if (!dsOpen(config, priorityChannelPool, normalChannelPool, loopedChannelPool, g_priorityTrackers,
              g_normalTrackers, g_loopedTrackers)) {
    mixerReportError(kQobChannelAllocFailed);
    return false;
  }
  std::memset(mixerSounds, 0, sizeof mixerSounds);
  g_soundCount = 0;
  g_soundHighest = -1;
  resetPool(priorityTrackerPool);
  resetPool(normalTrackerPool);
  resetPool(loopedTrackerPool);
  g_config = config;
  g_initialised = true;
  return true;
}

// The data is not copied, so it must stay in place while the sound is registered. A known key
// returns its index, even with a full table, and the other arguments are then ignored. The key
// must not be 0, which marks a free record.
int32_t mixerRegisterSound(uintptr_t key, int32_t baseVolume, const uint8_t* data, uint32_t length) {
  if (!g_initialised) {
    mixerReportError(kQobNotInitialized);
    return -1;
  }
  int32_t found = -1;
  for (int32_t i = 0; i <= g_soundHighest; ++i) {
    if (mixerSounds[i].key == key) found = i;
  }
  if (found >= 0) return found;
  if (g_soundCount >= kMaxSounds) {
    mixerReportError(kQobSoundTableFull);
    return -1;
  }
  int32_t index = g_soundHighest + 1;
  for (int32_t i = 0; i <= g_soundHighest; ++i) {
    if (mixerSounds[i].key == 0) {
      index = i;
      break;
    }
  }
  mixerSounds[index] = {key, data, data + length, 0, baseVolume};
  g_soundCount += 1;
  if (index > g_soundHighest) g_soundHighest = index;
  return index;
}

void mixerSetMasterVolume(int32_t volume) {
  if (g_initialised) dsSetMasterVolume(volume);
}

void mixerSetPanMultiplier(int32_t multiplier) {
  if (g_initialised) dsSetPanMultiplier(multiplier);
}

// The context is held twice, here for the callbacks made at a start and in the back end, so both
// have to change together.
void mixerSetListener(void* context) {
  g_config.context = context;
  dsSetContext(context);
}

// Channel numbers outside the pools are ignored rather than written past them.
void mixerSetPriorityChannelThreshold(int32_t n, int32_t volume) {
  if (n >= 0 && n < kMaxPriorityChannels) priorityChannelPool[n].threshold = volume;
}

void mixerSetNormalChannelThreshold(int32_t n, int32_t volume) {
  if (n >= 0 && n < kMaxNormalChannels) normalChannelPool[n].threshold = volume;
}

int32_t mixerStartPriority(int32_t sound, EndCallback endCallback, void* userObject, StartCallback startCallback,
                           ParamCallback paramCallback, int32_t volume, int32_t pan, float rollOff, int32_t group) {
  return startOneShot(priorityTrackerPool, kTrackerPriority, kQobTooManyPriority, sound, endCallback, userObject,
                      startCallback, paramCallback, volume, pan, rollOff, group);
}

int32_t mixerStartNormal(int32_t sound, EndCallback endCallback, void* userObject, StartCallback startCallback,
                         ParamCallback paramCallback, int32_t volume, int32_t pan, float rollOff, int32_t group) {
  return startOneShot(normalTrackerPool, kTrackerNormal, kQobTooManyNormal, sound, endCallback, userObject,
                      startCallback, paramCallback, volume, pan, rollOff, group);
}

// Asking again for a loop that already has a tracker returns its index and ignores the new
// callbacks and volume.
int32_t mixerStartLooped(int32_t sound, EndCallback endCallback, void* userObject, ParamCallback paramCallback,
                         int32_t volume, float rollOff, int32_t group, MatchCallback match) {
  if (!g_initialised) {
    mixerReportError(kQobNotInitialized);
    return -1;
  }
  SoundRecord* s = usedSound(sound);
  if (!s) {
    mixerReportError(kQobSoundUndefined);
    return -1;
  }
  TrackerPool& pool = loopedTrackerPool;
  if (pool.count >= pool.capacity) {
    mixerReportError(kQobTooManyLooped);
    return -1;
  }
  for (int32_t i = 0; i <= pool.highest; ++i) {
    TrackerRecord* t = &pool.trackers[i];
    if (t->sound == s && (!match || match(t->userObject, userObject))) return i;
  }
  int32_t index = firstFreeTracker(pool);
  TrackerRecord* t =
      newTracker(pool, index, kTrackerLooped, s, endCallback, userObject, paramCallback, volume, 0, rollOff, group);
  if (paramCallback) paramCallback(g_config.context, userObject, &t->params);
  commitTracker(pool, index, s);
  return index;
}

// The order matters: channels are allocated first and trackers advanced last, since the advance
// ends one-shots without a channel, and a newly started one would go before it had been offered
// any. The bytes measured in between drive that advance.
void mixerUpdate(int32_t ms) {
  if (!g_initialised) return;
  // Spans below zero write and advance nothing.
  if (ms < 0) ms = 0;
  const MixerConfig& c = g_config;
  for (int32_t i = 0; i < c.priorityChannels; ++i) priorityChannelPool[i].playedThisUpdate = 0;
  for (int32_t i = 0; i < c.normalChannels; ++i) normalChannelPool[i].playedThisUpdate = 0;
  for (int32_t i = 0; i < c.loopedChannels; ++i) loopedChannelPool[i].playedThisUpdate = 0;
  allocateAndFillChannels(priorityTrackerPool.highest, normalTrackerPool.highest, loopedTrackerPool.highest,
                          loopedTrackerPool.count, ms);
  int32_t advanced = measureChannelPlay(ms);
  applyChannelParams(normalTrackerPool.highest, loopedTrackerPool.highest);
  startStopChannels();
  advanceTrackers(advanced, ms);
}

bool mixerStopLooped(int32_t sound, void* userObject, MatchCallback match) {
  if (!g_initialised) {
    mixerReportError(kQobNotInitialized);
    return false;
  }
  SoundRecord* s = usedSound(sound);
  TrackerPool& pool = loopedTrackerPool;
  for (int32_t i = 0; s && i <= pool.highest; ++i) {
    TrackerRecord* t = &pool.trackers[i];
    // Without a match function every tracker of the sound matches, as when starting one.
    if (t->sound == s && (!match || match(t->userObject, userObject))) {
      markStopped(t);
      return true;
    }
  }
  // Set directly, not through mixerReportError: a loop that is not running shows in the result and
  // in mixerErrorText, and the error callback stays silent.
  g_lastError = kQobLoopedNotFound;
  return false;
}

bool mixerStopLoopedSound(int32_t sound) {
  if (!g_initialised) {
    mixerReportError(kQobNotInitialized);
    return false;
  }
  SoundRecord* s = usedSound(sound);
  bool any = false;
  TrackerPool& pool = loopedTrackerPool;
  for (int32_t i = 0; s && i <= pool.highest; ++i) {
    TrackerRecord* t = &pool.trackers[i];
    if (t->sound == s) {
      markStopped(t);
      any = true;
    }
  }
  if (!any) g_lastError = kQobLoopedNotFound;
  return any;
}

// Frees the trackers without their end callbacks. Sounds stay registered, but their use counts
// fall, so they can be unregistered right after.
void mixerStopAll() {
  if (!g_initialised) return;
  stopAllChannels();
  for (TrackerPool* pool : {&priorityTrackerPool, &normalTrackerPool, &loopedTrackerPool}) {
    for (int32_t i = 0; i <= pool->highest; ++i) {
      if (pool->trackers[i].sound) freeTracker(*pool, &pool->trackers[i]);
    }
  }
}

bool mixerUnregisterSound(int32_t index) {
  if (!g_initialised) {
    mixerReportError(kQobNotInitialized);
    return false;
  }
  return unregisterSound(index);
}

void mixerEndTrackersOf(void* userObject) {
  if (!g_initialised) return;
  for (TrackerPool* pool : {&priorityTrackerPool, &normalTrackerPool, &loopedTrackerPool}) {
    for (int32_t i = 0; i <= pool->highest; ++i) {
      TrackerRecord* t = &pool->trackers[i];
      if (!t->sound || t->userObject != userObject) continue;
      // Channels go first: a channel still naming this tracker would otherwise point at a cleared
      // record that the next start may reuse. The end callback receives the user object, so it has
      // to stay valid until this returns.
      releaseChannelsOf(t);
      endTracker(*pool, t);
    }
  }
}

const char* mixerErrorText() { return errorTextOf(g_lastError); }

void mixerShutdown() {
  if (!g_initialised) return;
  if (!dsClose()) g_lastError = kQobChannelDeallocFailed;
  for (int32_t i = 0; i <= g_soundHighest; ++i) {
    if (mixerSounds[i].key != 0) {
      // Trackers may still be running here, and unregisterSound would refuse their sounds. The
      // trackers themselves are neither ended nor told; the next mixerInit clears them.
      mixerSounds[i].useCount = 0;
      unregisterSound(i);
    }
  }
  g_initialised = false;
}
