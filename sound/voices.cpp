/*
 * Gives the loudest trackers the channels of the priority, normal and looped pools and keeps the
 * rings of those channels filled. allocateAndFillChannels binds trackers to channels and writes
 * their data, and startStopChannels then starts the buffers that were newly bound.
 * measureChannelPlay counts down the tail of ended sounds and frees their channels, while
 * applyChannelParams passes pan and volume to the buffers. The channel state carries the work
 * between these steps: free, assigned, playing, draining and free again. Tracker and channel point
 * at each other, so a change to one link has to be matched in the other.
 */
#include "sound/voices.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/services.h"
#include "sound/channels.h"

ChannelRecord priorityChannelPool[kMaxPriorityChannels];
ChannelRecord normalChannelPool[kMaxNormalChannels];
ChannelRecord loopedChannelPool[kMaxLoopedChannels];

namespace {

// Priority candidates share this limit; the collecting loop stops adding at it, so the array on
// the stack cannot overrun.
constexpr int32_t kMaxCandidates = kNormalTrackers;

// Puts the m loudest of n candidates first, loudest first; equal loudness never swaps.
void rankCandidates(TrackerRecord** candidates, int32_t n, int32_t m) {
  // A selection sort that stops after m places: loudness -300, -100, -200 with m = 1 becomes -100,
  // -300, -200. The entries from m on are in no particular order, so callers look at the first m
  // alone.
  for (int32_t k = 0; k < m; ++k) {
    for (int32_t j = k + 1; j < n; ++j) {
      if (candidates[k]->params.loudness < candidates[j]->params.loudness) std::swap(candidates[k], candidates[j]);
    }
  }
}

// Channels whose tracker is among the first m candidates keep it; both leave the lists.
int32_t keepPlayingChannels(ChannelRecord** channels, int32_t channelCount, TrackerRecord** candidates, int32_t m,
                            bool relink) {
  // The count goes into the caller's total, which limits how many more channels it hands out. A
  // null entry in either list means "already dealt with", and the later passes skip it.
  int32_t assigned = 0;
  for (int32_t c = 0; c < channelCount; ++c) {
    ChannelRecord* ch = channels[c];
    if (!ch || ch->state != kChannelPlaying) continue;
    for (int32_t k = 0; k < m; ++k) {
      if (candidates[k] && candidates[k] == ch->tracker) {
        // One-shot allocation has just cleared the tracker links and needs them restored; looped
        // trackers keep theirs, so that caller passes false.
        if (relink) ch->tracker->channel = ch;
        candidates[k] = nullptr;
        channels[c] = nullptr;
        ++assigned;
        break;
      }
    }
  }
  return assigned;
}

// Expects a channel that releaseChannel has reset, since the write offset is not touched here. The
// assigned state lasts until startStopChannels starts the buffer.
void assignFreeChannel(ChannelRecord* ch, TrackerRecord* t) {
  if (t->replacement) fatalMessage("Can't replace a STOPPED channel");
  ch->tracker = t;
  ch->state = kChannelAssigned;
  ch->drain = 0;
  ch->playedThisUpdate = 0;
  ch->lastPlayCursor = 0;
  // The take-over rule and the hand-over's cut count the bytes of the channel's current sound.
  ch->playedOfSound = 0;
  t->channel = ch;
}

bool takeOverQualifies(const ChannelRecord* ch, const TrackerRecord* candidate) {
  if (ch->state != kChannelDraining && ch->state != kChannelPlaying) return false;
  // A negative count means that an earlier take-over is not audible yet, so the channel cannot be
  // taken again. The candidate's base volume must also reach the channel's threshold.
  if (ch->playedOfSound < 0 || ch->threshold > candidate->sound->baseVolume) return false;
  const TrackerRecord* old = ch->tracker;
  if (!old || !old->sound) return false;
  // Negative group numbers mean no group, so two sounds that both have -1 are not related by it.
  bool related = old->sound == candidate->sound || (old->group >= 0 && candidate->group >= 0 && old->group == candidate->group);
  if (!related) return false;
  // Strictly less: a candidate at offset 0 may replace a sound at offset 8820, but not one that is
  // also at 0.
  return (candidate->readPos - candidate->sound->dataStart) < (old->readPos - old->sound->dataStart);
}

void fillOneShotPool(ChannelRecord* pool, int32_t count, int32_t W) {
  for (int32_t i = 0; i < count; ++i) {
    ChannelRecord* ch = &pool[i];
    // Allocation cleared the links of this pool's trackers and relinked just those it kept or
    // handed over. This restores the link for the rest, such as draining channels.
    if (ch->tracker) ch->tracker->channel = ch;
    int32_t ahead;
    switch (ch->state) {
      case kChannelDraining:
        // A draining channel is measured too, although the result is used only if its tracker is
        // handing over; otherwise the channel gets silence behind its tail.
        ahead = measureChannel(ch);
        if (!ch->tracker || ch->tracker->state != kTrackerHandingOver) {
          writeSilence(ch, W);
          continue;
        }
        ch->state = kChannelPlaying;
        break;
      case kChannelPlaying:
      case kChannelAssigned:
        ahead = measureChannel(ch);
        break;
      default:
        continue;
    }
    // Saved because the fill may change the state, and a channel that was never started must be
    // told apart from a running one below.
    int32_t before = ch->state;
    int32_t r = fillOneShotChannel(ch, W, ahead);
    if (ch->state == kChannelFree) continue;  // the fill could not lock: the channel stays free
    // A sound whose data all went in this fill (an empty sound too, which yields 0) drains.
    bool ended = r < 0 || (ch->tracker && ch->tracker->state == kTrackerWritten);
    if (ended) {
      // A short sound can be written whole in its first fill. Marked as draining at once, its
      // buffer would not be started, because startStopChannels acts on the two assigned states
      // alone.
      ch->state = before == kChannelAssigned ? kChannelAssignedDrained : kChannelDraining;
      // A result of -400 leaves 400 bytes to play before release; 0 lets the next measurement of
      // the draining channel free it.
      ch->drain = r < 0 ? -r : 0;
    }
  }
}

void fillLoopedPool(int32_t W) {
  const int32_t count = mixerConfig().loopedChannels;
  for (int32_t i = 0; i < count; ++i) {
    ChannelRecord* ch = &loopedChannelPool[i];
    // Kept aside because freeing a channel clears its tracker field, and the check after the
    // switch still has to cut the tracker's link.
    TrackerRecord* t = ch->tracker;
    switch (ch->state) {
      case kChannelDraining:
        writeSilence(ch, W);
        break;
      case kChannelPlaying:
        fillLoopedChannel(ch, W, kNoFade);
        break;
      case kChannelAssigned:
        // A sound at its beginning starts unfaded. One that resumes midway would click, so the
        // first 4 units of W fade in and the rest follows at full level: with W = 100, 4 and then
        // 96.
        if (ch->tracker->readPos == ch->tracker->sound->dataStart) {
          fillLoopedChannel(ch, W, kNoFade);
        } else if (fillLoopedChannel(ch, 4, kFadeIn) == 0 && W > 4) {
          fillLoopedChannel(ch, W - 4, kNoFade);
        }
        break;
      case kChannelStopRequested:
        // The fade-out takes the first 4 units and silence the remainder, so the ring still
        // advances by W in total. A W of 4 or less is all fade.
        if (W > 4) {
          if (fillLoopedChannel(ch, 4, kFadeOut) == 0) writeSilence(ch, W - 4);
        } else {
          fillLoopedChannel(ch, W, kFadeOut);
        }
        // A fill that failed to lock has freed the channel, and setting it to draining would bring
        // it back without a tracker.
        if (ch->state != kChannelFree) ch->state = kChannelDraining;
        break;
      default:
        break;
    }
    // A looped tracker keeps its link until its channel is freed; a silence fill that could not lock has
    // just freed it, and a stale link would let a later stop request reach the channel's next owner.
    if (ch->state == kChannelFree && t && t->channel == ch) t->channel = nullptr;
  }
}

void applyPanAndVolume(ChannelRecord* pool, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ChannelRecord* ch = &pool[i];
    // Draining channels keep the pan and volume they had. The assigned states are included so that
    // a buffer can have its values before it is started.
    if (ch->state != kChannelPlaying && ch->state != kChannelAssignedDrained && ch->state != kChannelAssigned) continue;
    if (!ch->tracker) continue;
    const TrackerParams& p = ch->tracker->params;
    soundSetPan(ch->buffer, p.pan * dsPanMultiplier());
    int32_t v = p.volume + p.attenuation + dsMasterVolume();
    // The sum is in hundredths of a decibel and -10000 is the lowest volume the device takes:
    // -6000 - 3000 - 2000 gives -11000, which is raised to -10000.
    soundSetVolume(ch->buffer, std::max(v, -10000));
  }
}

void runParamCallbacks(TrackerPool& pool, int32_t highest) {
  // The highest index is inclusive, so -1 runs no callback.
  for (int32_t i = 0; i <= highest && i < pool.capacity; ++i) {
    TrackerRecord* t = &pool.trackers[i];
    if (t->sound && t->paramCallback) t->paramCallback(dsContext(), t->userObject, &t->params);
  }
}

}  // namespace

// Leaves the tracker's own link alone, so the caller has to clear that first. The play position
// returns to 0 to agree with the write offset and last cursor, which the next sound starts from.
void releaseChannel(ChannelRecord* channel) {
  soundStop(channel->buffer);
  channel->state = kChannelFree;
  channel->tracker = nullptr;
  channel->writeOffset = 0;
  channel->drain = 0;
  channel->playedThisUpdate = 0;
  channel->lastPlayCursor = 0;
  soundSetPosition(channel->buffer, 0);
}

// Works in falling order of preference: channels that already play a winning tracker, take-overs
// by a related sound, then free channels. Entries used up are set to null in the caller's list.
void allocateOneShotChannels(ChannelRecord** channelList, int32_t channelCount, int32_t highest,
                             TrackerRecord* trackerPool) {
  TrackerRecord* candidates[kMaxCandidates];
  int32_t n = 0;
  for (int32_t i = 0; i <= highest; ++i) {
    TrackerRecord* t = &trackerPool[i];
    t->channel = nullptr;
    // Trackers that are handing over, have taken over or are fully written do not compete, as
    // their channel is already settled.
    if (t->sound && t->params.startDelay <= 0 && t->state == kTrackerActive && n < kMaxCandidates) {
      candidates[n++] = t;
    }
  }
  if (n == 0) return;
  const int32_t m = std::min(channelCount, n);
  rankCandidates(candidates, n, m);
  for (int32_t k = 0; k < n; ++k) {
    TrackerRecord* t = candidates[k];
    // A tracker whose reading lags behind its play position skips ahead: read 4000 and play 9000
    // gives 9000. This comes before the take-over test, which compares progress.
    if (t->playPos > t->readPos) t->readPos = t->playPos;
  }
  int32_t assigned = keepPlayingChannels(channelList, channelCount, candidates, m, true);

  // A newer request of the same sound or group takes over a channel from a sound that is further on.
  for (int32_t k = 0; k < m; ++k) {
    TrackerRecord* candidate = candidates[k];
    if (!candidate) continue;
    for (int32_t c = 0; c < channelCount; ++c) {
      ChannelRecord* ch = channelList[c];
      if (!ch || !takeOverQualifies(ch, candidate)) continue;
      TrackerRecord* old = ch->tracker;
      // The old tracker stays on the channel for now; the fill finds the replacement through it
      // and makes the switch.
      old->state = kTrackerHandingOver;
      old->replacement = candidate;
      old->channel = ch;
      // The remaining tail no longer counts towards a release, since fillOneShotPool sets this
      // channel back to playing.
      if (ch->state == kChannelDraining) ch->drain = 0;
      candidate->readPos = candidate->sound->dataStart;
      candidate->state = kTrackerTookOver;
      candidates[k] = nullptr;
      channelList[c] = nullptr;
      ++assigned;
      break;
    }
  }

  for (int32_t c = 0; c < channelCount && assigned < m; ++c) {
    ChannelRecord* ch = channelList[c];
    if (!ch || ch->state != kChannelFree) continue;
    for (int32_t k = 0; k < m; ++k) {
      TrackerRecord* candidate = candidates[k];
      // With a threshold of -1000, a louder candidate of base volume -1500 is passed over for the
      // next one at -800. If none of the first m fits, the channel stays free.
      if (!candidate || candidate->sound->baseVolume < ch->threshold) continue;
      assignFreeChannel(ch, candidate);
      candidates[k] = nullptr;
      channelList[c] = nullptr;
      ++assigned;
      break;
    }
  }
}

void allocateLoopedChannels(ChannelRecord** channelList, int32_t channelCount, int32_t highest, int32_t) {
  TrackerRecord* candidates[kLoopedTrackers];
  int32_t n = 0;
  for (int32_t i = 0; i <= highest && i < kLoopedTrackers; ++i) {
    TrackerRecord* t = &loopedTrackerPool.trackers[i];
    if (t->sound && t->state == kTrackerActive) candidates[n++] = t;
  }
  if (n == 0) return;
  const int32_t m = std::min(channelCount, n);
  rankCandidates(candidates, n, m);
  int32_t assigned = keepPlayingChannels(channelList, channelCount, candidates, m, false);

  for (int32_t c = 0; c < channelCount && assigned < m; ++c) {
    ChannelRecord* ch = channelList[c];
    if (!ch || ch->state != kChannelFree) continue;
    for (int32_t k = 0; k < m; ++k) {
      if (!candidates[k]) continue;
      assignFreeChannel(ch, candidates[k]);
      candidates[k] = nullptr;
      channelList[c] = nullptr;
      ++assigned;
      break;
    }
  }

  // Stealing: the loudest candidate left asks the quietest channel that it outranks to stop for it.
  while (assigned < m) {
    // Each round either returns or uses up one candidate and one channel, so the loop ends.
    int32_t best = -1;
    for (int32_t k = 0; k < m; ++k) {
      if (!candidates[k] || candidates[k]->params.loudness <= -100000) continue;
      if (best < 0 || candidates[k]->params.loudness > candidates[best]->params.loudness) best = k;
    }
    if (best < 0) return;
    int32_t victim = -1;
    // Draining channels are tried first, because their sound is ending anyway.
    for (int32_t wanted : {kChannelDraining, kChannelPlaying}) {
      for (int32_t c = 0; c < channelCount; ++c) {
        ChannelRecord* ch = channelList[c];
        if (!ch || ch->state != wanted || ch->playedOfSound < 0 || !ch->tracker) continue;
        int32_t loudness = ch->tracker->params.loudness;
        // Equal loudness does not steal, which keeps two equally loud sounds from displacing each
        // other in turn.
        if (loudness >= candidates[best]->params.loudness) continue;
        if (victim < 0 || loudness < channelList[victim]->tracker->params.loudness) victim = c;
      }
      if (victim >= 0) break;
    }
    if (victim < 0) return;
    channelList[victim]->state = kChannelStopRequested;
    // The channel is not handed over here: it fades out and drains first, and a waiting tracker is
    // left out of the candidates meanwhile.
    candidates[best]->state = kTrackerWaiting;
    candidates[best] = nullptr;
    channelList[victim] = nullptr;
    ++assigned;
  }
}

void fillNormalChannels(int32_t W) { fillOneShotPool(normalChannelPool, mixerConfig().normalChannels, W); }

void allocateAndFillChannels(int32_t priorityHighest, int32_t normalHighest, int32_t loopedHighest,
                             int32_t loopedCount, int32_t ms) {
  const MixerConfig& c = mixerConfig();
  // The lists are fresh for each call because the allocators null out the entries they use.
  ChannelRecord* priorityList[kMaxPriorityChannels];
  ChannelRecord* normalList[kMaxNormalChannels];
  ChannelRecord* loopedList[kMaxLoopedChannels];
  for (int32_t i = 0; i < c.priorityChannels; ++i) priorityList[i] = &priorityChannelPool[i];
  for (int32_t i = 0; i < c.normalChannels; ++i) normalList[i] = &normalChannelPool[i];
  for (int32_t i = 0; i < c.loopedChannels; ++i) loopedList[i] = &loopedChannelPool[i];
  allocateOneShotChannels(priorityList, c.priorityChannels, priorityHighest, priorityTrackerPool.trackers);
  allocateOneShotChannels(normalList, c.normalChannels, normalHighest, normalTrackerPool.trackers);
  allocateLoopedChannels(loopedList, c.loopedChannels, loopedHighest, loopedCount);
  // Twice the elapsed time, so the rings hold enough if the next update comes late.
  const int32_t W = 2 * ms;
  fillOneShotPool(priorityChannelPool, c.priorityChannels, W);
  fillNormalChannels(W);
  fillLoopedPool(W);
}

int32_t measureChannelPlay(int32_t ms) {
  const MixerConfig& c = mixerConfig();
  int64_t total = 0;
  int32_t counted = 0;
  auto measure = [&](ChannelRecord* pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      ChannelRecord* ch = &pool[i];
      if (ch->state == kChannelFree) continue;
      // A channel about to be released still counts in this average.
      total += ch->playedThisUpdate;
      ++counted;
      if (ch->state == kChannelDraining) {
        ch->drain -= ch->playedThisUpdate;
        if (ch->drain <= 0) {
          // The link goes first, as releaseChannel clears the tracker field through which it is
          // reached.
          if (ch->tracker) ch->tracker->channel = nullptr;
          releaseChannel(ch);
        }
      }
    }
  };
  measure(priorityChannelPool, c.priorityChannels);
  measure(normalChannelPool, c.normalChannels);
  measure(loopedChannelPool, c.loopedChannels);
  if (counted > 0) {
    int64_t average = total / counted;
    // Rounded down to whole frames: 1000 and 1003 bytes average 1001, which gives 1000 with 4-byte
    // frames.
    return static_cast<int32_t>(average - average % dsFrameBytes());
  }
  // With no channel in use the time stands in: 100 ms of 16-bit stereo at 22050 Hz is 8820 bytes.
  // The product is 64-bit because a pause of 13 s at 44100 Hz would already overflow 32 bits.
  int64_t bytes = static_cast<int64_t>(c.bitsPerSample / 8) * ms * c.sampleRate * c.channelsPerSample / 1000;
  return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

void applyChannelParams(int32_t normalHighest, int32_t loopedHighest) {
  const MixerConfig& c = mixerConfig();
  applyPanAndVolume(priorityChannelPool, c.priorityChannels);
  // Callbacks may change the parameters in place, so they run before their pool's values are
  // applied. Priority trackers get none here.
  runParamCallbacks(normalTrackerPool, normalHighest);
  applyPanAndVolume(normalChannelPool, c.normalChannels);
  runParamCallbacks(loopedTrackerPool, loopedHighest);
  applyPanAndVolume(loopedChannelPool, c.loopedChannels);
}

void startStopChannels() {
  const MixerConfig& c = mixerConfig();
  auto start = [](ChannelRecord* pool, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      ChannelRecord* ch = &pool[i];
      // From here on measureChannelPlay counts the drain down; before the start there was nothing
      // to play off.
      if (ch->state == kChannelAssignedDrained) {
        soundPlay(ch->buffer);
        ch->state = kChannelDraining;
      } else if (ch->state == kChannelAssigned) {
        soundPlay(ch->buffer);
        ch->state = kChannelPlaying;
      }
    }
  };
  start(priorityChannelPool, c.priorityChannels);
  start(normalChannelPool, c.normalChannels);
  start(loopedChannelPool, c.loopedChannels);
}
