/*
 * Gives scripts their sound functions: each native evaluates its operands, calls the sound layer
 * or the mixer, writes one result and returns the cursor. The play functions are all instances of
 * playNative, whose template arguments choose the kind of tracker, the placement and the extra
 * operands. A placed sound takes a position slot, which goes to the mixer with callbacks that
 * update the sound and give the slot back at its end. Scripts need startSoundSystem first, since
 * it clears the sound table and builds the decibel tables, then initSoundMixer, and a sound has to
 * be loaded before it can be played.
 */
#include <cstring>

#include "base/preferences.h"
#include "base/services.h"
#include "platform/dsound/sound_device.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "script/timers.h"
#include "sound/channels.h"
#include "sound/mixer.h"
#include "sound/positional_sound.h"
#include "sound/sound_layer.h"
#include "world/object_store.h"

namespace {


int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The id goes both to the engine global and to the caller. A float holds every 16-bit id exactly.
Addr startSoundSystem(Addr* slot, Addr* tempTop, Addr cursor) {
  const uint16_t id = createSoundSystem();
  *soundSystemInstance = static_cast<float>(id);
  returnValue(slot, tempTop, static_cast<float>(id));
  return cursor;
}

// The shutdown frees the loaded blocks, so sounds have to be loaded again after the next start.
Addr stopSoundSystem(Addr* slot, Addr* tempTop, Addr cursor) {
  shutdownSoundSystem();
  *soundSystemInstance = kNoSoundSystem;
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr initSoundMixer(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 13);
  // Maps operands to the leading words of MixerConfig. Word 7 has no operand and stays 0, so
  // operand 7 lands in word 8 and operand 12 in word 13.
  static constexpr int kWords[13] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13};
  int32_t words[14] = {};
  for (int i = 0; i < 13; ++i) words[kWords[i]] = operandInt(slot, i);
  MixerConfig config{};
  std::memcpy(&config, words, sizeof words);
  // Ties the 14 words to the layout: a field added or removed before errorCallback stops the build
  // instead of shifting the operands.
  static_assert(sizeof words == offsetof(MixerConfig, errorCallback));
  ObjectRecord* listener = worldFindObject("player");
  // The camera stands in when there is no player. With neither, the listener is null.
  if (!listener) listener = worldFindObject("camera0");
  setSoundListenerObject(listener);
  // The fields from here on lie behind the copied words, so scripts can't set them.
  config.errorCallback = debugPrint;
  config.context = listener;
  config.device = nullptr;
  config.window = getWindowHandle();
  const bool ok = mixerInit(config);
  // The preference is a level, not a percentage: level 7 becomes 70 percent.
  if (ok) mixerSetMasterVolume(volumePercentToDb(10 * readPref(kPrefVolume.name, kPrefVolume.defaultValue)));
  returnBool(slot, tempTop, ok);
  return cursor;
}

// The result is true even when the load failed. The name is kept by address, so later calls must
// pass the same text reference, not just an equal text.
Addr loadSoundNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  loadSound(operandAddr(slot, 0), operandInt(slot, 1));
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr stopAllSounds(Addr* slot, Addr* tempTop, Addr cursor) {
  mixerStopAll();
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr setSoundDirectoryNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  setSoundDirectory(toPtr<const char>(operandAddr(slot, 0)));
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr setSoundListener(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* object = toPtr<ObjectRecord>(operandAddr(slot, 0));
  // The listener is held twice, by the sound layer and by the mixer, and both have to change
  // together.
  setSoundListenerObject(object);
  mixerSetListener(object);
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr getVolumePreference(Addr* slot, Addr* tempTop, Addr cursor) {
  returnValue(slot, tempTop, static_cast<float>(readPref(kPrefVolume.name, kPrefVolume.defaultValue)));
  return cursor;
}

Addr applyChannelSwap(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Operand 1 swaps left and right by negating the pan; other values leave it as it is. The
  // multiplier is returned and the preference stays untouched, unlike in setChannelSwapPreference.
  const int32_t m = operandInt(slot, 0) == 1 ? -1 : 1;
  mixerSetPanMultiplier(m);
  returnValue(slot, tempTop, static_cast<float>(m));
  return cursor;
}

Addr setVolumeLevel(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Level 0 is raised to 1, which is 10 percent, and level 12 is lowered to 9, which is 90
  // percent, so this call can't mute the sound.
  const int32_t level = clampInt(operandInt(slot, 0), 1, 9);
  writePref("Volume", level);
  mixerSetMasterVolume(volumePercentToDb(10 * level));
  returnValue(slot, tempTop, static_cast<float>(level));
  return cursor;
}

// Works on the full range from 0 to 100 and stores nothing, so the next initSoundMixer goes back
// to the preference.
Addr setMasterVolume(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t percent = clampInt(operandInt(slot, 0), 0, 100);
  mixerSetMasterVolume(volumePercentToDb(percent));
  returnValue(slot, tempTop, static_cast<float>(percent));
  return cursor;
}

Addr setChannelThreshold(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const int32_t kind = operandInt(slot, 0);
  const int32_t channel = operandInt(slot, 1);
  // Kind 0 addresses the priority channels and kind 1 the normal ones. Another kind changes
  // nothing, yet the result is still true.
  if (kind == 0) mixerSetPriorityChannelThreshold(channel, volumePercentToDb(operandInt(slot, 2)));
  if (kind == 1) mixerSetNormalChannelThreshold(channel, volumePercentToDb(operandInt(slot, 2)));
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr updateSound(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  mixerUpdate(operandInt(slot, 0));
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr getChannelSwapPreference(Addr* slot, Addr* tempTop, Addr cursor) {
  returnValue(slot, tempTop, static_cast<float>(readPref(kPrefChannelSwap.name, kPrefChannelSwap.defaultValue)));
  return cursor;
}

Addr setChannelSwapPreference(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  int32_t v = operandInt(slot, 0) % 2;
  // The remainder keeps the sign of the operand: -3 % 2 is -1, which becomes 1. The stored
  // preference is therefore 0 or 1.
  if (v < 0) v = -v;
  mixerSetPanMultiplier(v == 1 ? -1 : 1);
  writePref("Channel Swap", v);
  returnBool(slot, tempTop, true);
  return cursor;
}

Addr stopLoopedSound(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t e = findSoundByReference(operandAddr(slot, 0));
  if (e >= 0) mixerStopLoopedSound(soundTable[e].index);
  // Tells whether the name belongs to a loaded sound, not whether a loop was running.
  returnBool(slot, tempTop, e >= 0);
  return cursor;
}

Addr stopLoopOnObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t e = findSoundByReference(operandAddr(slot, 0));
  // The mixer gets the object itself to compare with, so the match callback has to be
  // isSoundOfObject, which expects a slot and an object.
  if (e >= 0) mixerStopLooped(soundTable[e].index, toPtr<void>(operandAddr(slot, 1)), isSoundOfObject);
  returnBool(slot, tempTop, e >= 0);
  return cursor;
}

Addr stopLoopAtPoint(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t e = findSoundByReference(operandAddr(slot, 0));
  // Operand 1 is the address of three floats. They must equal the coordinates the loop was started
  // with exactly, as there is no tolerance.
  if (e >= 0) mixerStopLooped(soundTable[e].index, toPtr<void>(operandAddr(slot, 1)), isSameSoundPoint);
  returnBool(slot, tempTop, e >= 0);
  return cursor;
}

// ---- the play family ----

enum class Tracker { Priority, Normal, Looped };
// FollowObject keeps the object in the slot, so the sound moves with it. ObjectNow copies the
// object's coordinates once, and from then on the sound is treated like a Point.
enum class Place { None, FollowObject, Point, ObjectNow };

struct Play {
  Tracker tracker;
  Place place;
  bool ex;           // adds roll-off and group operands
  bool reportFull;   // prints when no position slot is free
  bool cooldown;     // waits for the character's soundReady flag
};

// Chooses the mixer callbacks from the placement. A placed sound must pass its position slot as
// user, because releaseSoundPosition receives that pointer at the end; an unplaced one passes null
// and gets no callbacks. Looped trackers take neither a start callback nor a pan, and only they
// use match.
int32_t startTracker(const Play& p, int32_t sound, void* user, int32_t volume, int32_t pan, float rollOff,
                     int32_t group, MatchCallback match) {
  const bool follow = p.place == Place::FollowObject;
  const bool placed = p.place != Place::None;
  EndCallback end = placed ? releaseSoundPosition : nullptr;
  StartCallback start = placed ? (follow ? objectSoundDelay : pointSoundDelay) : nullptr;
  ParamCallback param = placed ? (follow ? updateObjectSound : updatePointSound) : nullptr;
  switch (p.tracker) {
    case Tracker::Priority:
      return mixerStartPriority(sound, end, user, start, param, volume, pan, rollOff, group);
    case Tracker::Normal:
      return mixerStartNormal(sound, end, user, start, param, volume, pan, rollOff, group);
    case Tracker::Looped:
      return mixerStartLooped(sound, end, user, param, volume, rollOff, group, match);
  }
  return -1;
}

template <Tracker T, Place P, bool Ex, bool ReportFull = false, bool Cooldown = false>
Addr playNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // The operands are the name, then a pan, object or point, then the volume, and with Ex the
  // roll-off and the group. playSoundAtPointEx thus reads 5, while loopSoundEx, which has no pan,
  // reads 4.
  constexpr Play p{T, P, Ex, ReportFull, Cooldown};
  // Plain looped sounds have no pan operand.
  constexpr int kBase = (T == Tracker::Looped && P == Place::None) ? 2 : 3;
  cursor = evalOperands(slot, tempTop, cursor, kBase + (Ex ? 2 : 0));
  const Addr name = operandAddr(slot, 0);
  // The volume is the last of the base operands: index 2 as a rule, but 1 for a plain loop.
  const int32_t volume = volumePercentToDb(operandInt(slot, kBase - 1));
  const float rollOff = Ex ? operandFloat(slot, kBase) : 0.0f;
  const int32_t group = Ex ? operandInt(slot, kBase + 1) : -1;

  if constexpr (P == Place::None) {
    const int32_t e = findSoundByReference(name);
    if (e >= 0) {
      // For a plain loop operand 1 is the volume, so it must not be read as a pan.
      const int32_t pan = T == Tracker::Looped ? 0 : panToDb(operandInt(slot, 1));
      startTracker(p, soundTable[e].index, nullptr, volume, pan, rollOff, group, nullptr);
    }
    // True once the name is found, whatever the mixer answered. The placed sounds below also need
    // a tracker.
    returnBool(slot, tempTop, e >= 0);
    return cursor;
  } else {
    ObjectRecord* object = P == Place::Point ? nullptr : toPtr<ObjectRecord>(operandAddr(slot, 1));
    float* ready = nullptr;
    if constexpr (Cooldown) {
      ready = object ? characterSoundReady(object) : nullptr;
      // Refused before a slot is taken, so there is nothing to give back. An object without a
      // soundReady flag is refused as well.
      if (!ready || cellF32(addrOf(ready)) == 0.0f) {
        returnBool(slot, tempTop, false);
        return cursor;
      }
    }
    if (P != Place::Point && !object) {
      // A null object reference has no position to sound from.
      returnBool(slot, tempTop, false);
      return cursor;
    }
    // From here on each failing path has to release the slot, or the pool of 64 shrinks for good.
    const int32_t s = takeSoundPosition();
    if (s < 0) {
      if (ReportFull) debugPrint("Couldn't allocate sound position!!!");
      returnBool(slot, tempTop, false);
      return cursor;
    }
    SoundPosition& pos = soundPositions[s];
    // The placement is fixed at compile time, but all three branches are compiled. For Point the
    // object is null, and only the other two use it.
    if (P == Place::Point) {
      const Addr point = operandAddr(slot, 1);
      pos.x = cellF32(point);
      pos.y = cellF32(point + 4);
      pos.z = cellF32(point + 8);
    } else if (P == Place::FollowObject) {
      pos.object = object;
    } else {
      pos.x = object->x;
      pos.y = object->y;
      pos.z = object->z;
    }
    // Looped sounds placed in the world match their names by text.
    const int32_t e = T == Tracker::Looped ? findSoundByText(toPtr<const char>(name)) : findSoundByReference(name);
    // Only loops use this. It decides whether a loop of the same sound already serves this object
    // or this exact point.
    const MatchCallback match = P == Place::FollowObject ? isSameSoundObject : isSameSoundPoint;
    const int32_t tracker =
        e >= 0 ? startTracker(p, soundTable[e].index, &pos, volume, 0, rollOff, group, match) : -1;
    // Covers both an unknown name and a mixer that started no tracker.
    if (tracker < 0) {
      releaseSoundPosition(&pos);
      returnBool(slot, tempTop, false);
      return cursor;
    }
    // A looped sound already running for this point or object answers with its own tracker: the new slot
    // serves nobody, so it goes back at once.
    if (T == Tracker::Looped && loopedTrackerPool.trackers[tracker].userObject != &pos) releaseSoundPosition(&pos);
    if constexpr (Cooldown) {
      // The flag is cleared only after a successful start, so a refused sound doesn't use up the
      // character's turn. Message 402 is queued for the object's instance at the same time.
      setCellF32(addrOf(ready), 0.0f);
      addTimerMessage(static_cast<uint16_t>(truncToInt(object->instance)), 402, 1500.0f, 0, 1);
    }
    returnBool(slot, tempTop, true);
    return cursor;
  }
}

using TP = Tracker;
using PL = Place;

}  // namespace

// Binds each native to its number and script name. The last two arguments of playNative default to
// false, and only playSoundAtPoint and playSoundWithCooldown set them.
void registerSoundNatives() {
  registerNative(390, "startSoundSystem", startSoundSystem);
  registerNative(391, "stopSoundSystem", stopSoundSystem);
  registerNative(582, "initSoundMixer", initSoundMixer);
  registerNative(583, "playPrioritySound", playNative<TP::Priority, PL::None, false>);
  registerNative(584, "playSound", playNative<TP::Normal, PL::None, false>);
  registerNative(585, "playSoundOnObject", playNative<TP::Normal, PL::FollowObject, false>);
  // Prints a message when the slots run out; most other placed sounds just return false.
  registerNative(586, "playSoundAtPoint", playNative<TP::Normal, PL::Point, false, true>);
  registerNative(587, "playSoundAtObject", playNative<TP::Normal, PL::ObjectNow, false>);
  registerNative(588, "playPrioritySoundOnObject", playNative<TP::Priority, PL::FollowObject, false>);
  registerNative(589, "playPrioritySoundAtPoint", playNative<TP::Priority, PL::Point, false>);
  registerNative(590, "playPrioritySoundAtObject", playNative<TP::Priority, PL::ObjectNow, false>);
  registerNative(591, "loopSoundAtPoint", playNative<TP::Looped, PL::Point, false>);
  registerNative(592, "loopSoundOnObject", playNative<TP::Looped, PL::FollowObject, false>);
  registerNative(593, "loadSound", loadSoundNative);
  registerNative(594, "loopSound", playNative<TP::Looped, PL::None, false>);
  registerNative(595, "stopLoopedSound", stopLoopedSound);
  registerNative(597, "stopAllSounds", stopAllSounds);
  registerNative(598, "setSoundDirectory", setSoundDirectoryNative);
  registerNative(599, "setSoundListener", setSoundListener);
  registerNative(600, "getVolumePreference", getVolumePreference);
  registerNative(601, "applyChannelSwap", applyChannelSwap);
  registerNative(602, "setVolumeLevel", setVolumeLevel);
  registerNative(603, "setMasterVolume", setMasterVolume);
  registerNative(604, "playPrioritySoundEx", playNative<TP::Priority, PL::None, true>);
  registerNative(605, "playSoundEx", playNative<TP::Normal, PL::None, true>);
  registerNative(606, "playSoundOnObjectEx", playNative<TP::Normal, PL::FollowObject, true>);
  // Plays where the object stands at the call and doesn't follow it afterwards.
  registerNative(607, "playSoundWithCooldown", playNative<TP::Normal, PL::ObjectNow, false, true, true>);
  registerNative(608, "playSoundAtPointEx", playNative<TP::Normal, PL::Point, true>);
  registerNative(609, "playSoundAtObjectEx", playNative<TP::Normal, PL::ObjectNow, true>);
  registerNative(610, "playPrioritySoundOnObjectEx", playNative<TP::Priority, PL::FollowObject, true>);
  registerNative(611, "playPrioritySoundAtPointEx", playNative<TP::Priority, PL::Point, true>);
  registerNative(612, "playPrioritySoundAtObjectEx", playNative<TP::Priority, PL::ObjectNow, true>);
  registerNative(613, "loopSoundAtPointEx", playNative<TP::Looped, PL::Point, true>);
  registerNative(614, "loopSoundOnObjectEx", playNative<TP::Looped, PL::FollowObject, true>);
  registerNative(615, "setChannelThreshold", setChannelThreshold);
  registerNative(616, "updateSound", updateSound);
  registerNative(617, "getChannelSwapPreference", getChannelSwapPreference);
  registerNative(618, "setChannelSwapPreference", setChannelSwapPreference);
  registerNative(619, "loopSoundEx", playNative<TP::Looped, PL::None, true>);
  registerNative(620, "stopLoopOnObject", stopLoopOnObject);
  registerNative(621, "stopLoopAtPoint", stopLoopAtPoint);
}
