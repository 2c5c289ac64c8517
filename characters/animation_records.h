// The records of animation playback: a character's animation stack (scripts read and write it word by word, so
// its word order is fixed), the player slots, and the registry of animation names with their frame events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;
struct AnimNode;

constexpr int kAnimSlotCount = 64;
constexpr int kAnimRegistryCount = 256;
constexpr int kAnimEventsPerRecord = 5;
constexpr int kAnimStackEntries = 16;
// One animation frame lasts this many milliseconds.
constexpr int32_t kAnimFrameMs = 32;

struct AnimEvent {
  int32_t frame;
  int32_t event;  // the script message sent when the frame is reached
};

// One animation name and its frame events. The key is the name's reference (the script's text constant),
// compared by identity, never by its characters.
struct AnimRegistryRecord {
  Ptr32<const char> animation;
  int32_t eventCount;  // 0..5
  AnimEvent events[kAnimEventsPerRecord];
};
static_assert(sizeof(AnimRegistryRecord) == 12 * 4);
static_assert(offsetof(AnimRegistryRecord, eventCount) == 1 * 4);
static_assert(offsetof(AnimRegistryRecord, events) == 2 * 4);

// One playing animation.
struct AnimSlot {
  Ptr32<ObjectRecord> model;   // the character whose node tree is animated
  Ptr32<AnimNode> animation;   // root of the playing animation; null: the slot is free
  int32_t frame;               // frames since the start, never wrapped by the slot
  int32_t subMs;               // milliseconds below one frame, 0..31; kept when the slot is taken again
  int32_t inUse;
};
static_assert(sizeof(AnimSlot) == 20);

struct AnimStackEntry {
  Ptr32<const char> animation;  // the animation's name
  int32_t looping;              // 1 looping, 0 plain
};
static_assert(sizeof(AnimStackEntry) == 8);

// A character's stack of queued animations: entry top plays first, entry 0 last. Floats unless marked.
struct AnimStack {
  float top;  // index of the playing entry; -1 or below: empty
  AnimStackEntry entries[kAnimStackEntries];
  float rootDelta[3];    // root change of the last applied step; y the current frame's absolute root height
  float rootMove[3];     // the displacement handed to the body: x, 0, z
  float rootAtStart[3];  // root at the frame where the ending step began
  float rootAtEnd[3];    // root at the animation's last frame
  float requestedState;
  float currentState;
  float currentArg;
  float queuedState;
  float queuedArg;
  float rootMotionOn;
  float turnAccum;  // turn input since the last applied root movement
  float sequenceId;
  float currentFrame;
  float lastRootFrame;
  Ptr32<AnimRegistryRecord> eventRecord;
  uint32_t unused56;
  float aimYaw;
  float aimPitch;
  float targetAimAux;
  uint32_t unused60;
  float spinShare;
  uint32_t unused62;
  float targetAimYaw;
  float targetAimPitch;
  uint32_t unused65[2];
  int32_t slot;  // the slot playing the top entry; -1 none started
  uint32_t unused68[2];
  int32_t wraps;  // whole animation lengths passed in the last step
  float turnPerTick;
  float eventInstance;  // the script instance that receives the frame events
  uint32_t unused73[2];
};
static_assert(sizeof(AnimStack) == 75 * 4);
static_assert(offsetof(AnimStack, entries) == 1 * 4);
static_assert(offsetof(AnimStack, rootDelta) == 33 * 4);
static_assert(offsetof(AnimStack, rootMove) == 36 * 4);
static_assert(offsetof(AnimStack, rootAtStart) == 39 * 4);
static_assert(offsetof(AnimStack, rootAtEnd) == 42 * 4);
static_assert(offsetof(AnimStack, requestedState) == 45 * 4);
static_assert(offsetof(AnimStack, currentState) == 46 * 4);
static_assert(offsetof(AnimStack, currentArg) == 47 * 4);
static_assert(offsetof(AnimStack, queuedState) == 48 * 4);
static_assert(offsetof(AnimStack, queuedArg) == 49 * 4);
static_assert(offsetof(AnimStack, rootMotionOn) == 50 * 4);
static_assert(offsetof(AnimStack, turnAccum) == 51 * 4);
static_assert(offsetof(AnimStack, sequenceId) == 52 * 4);
static_assert(offsetof(AnimStack, currentFrame) == 53 * 4);
static_assert(offsetof(AnimStack, lastRootFrame) == 54 * 4);
static_assert(offsetof(AnimStack, eventRecord) == 55 * 4);
static_assert(offsetof(AnimStack, aimYaw) == 57 * 4);
static_assert(offsetof(AnimStack, aimPitch) == 58 * 4);
static_assert(offsetof(AnimStack, targetAimAux) == 59 * 4);
static_assert(offsetof(AnimStack, spinShare) == 61 * 4);
static_assert(offsetof(AnimStack, targetAimYaw) == 63 * 4);
static_assert(offsetof(AnimStack, targetAimPitch) == 64 * 4);
static_assert(offsetof(AnimStack, slot) == 67 * 4);
static_assert(offsetof(AnimStack, wraps) == 70 * 4);
static_assert(offsetof(AnimStack, turnPerTick) == 71 * 4);
static_assert(offsetof(AnimStack, eventInstance) == 72 * 4);
