#include "characters/animation.h"

#include "base/frame_state.h"
#include "base/services.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "world/body_natives.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"

AnimRegistryRecord* const animRegistry = regionPlace<AnimRegistryRecord>(kAnimRegistryCount);

namespace {

AnimSlot g_slots[kAnimSlotCount];
int32_t g_registryHighest = -1;

constexpr const char* kInvalidStack = "ANIMATE: Received ANIMATEstartSequence message with invalid stack.";
constexpr const char* kInvalidAnimation = "ANIMATE: Tried to load invalid animation.";
constexpr const char* kNullSlot = "Spooky ani is NULL bug!!!!!!";
constexpr const char* kEmptyStackStart = "WARNING!!! Tried to load an animation with an invalid stack!!!";

constexpr int32_t kParamTypeAnimation = 3;
constexpr int32_t kSortNodeModel = 5;
// Pending subtrees of one tree walk; a character's tree has a few dozen nodes.
constexpr int kWalkCapacity = 256;

// Frame numbers count on without bound and scripts may set them: every table is read modulo its length,
// never before its start.
inline int32_t frameIndex(int32_t frame, int32_t n) {
  const int32_t r = frame % n;
  return r < 0 ? r + n : r;
}

// The whole part of top as an entry index, or -1 when it names no entry: entries past 15 would be the
// stack's other words read as names.
int32_t topEntry(const AnimStack* stack) {
  if (stack->top < 0.0f) return -1;
  const int32_t top = truncToInt(stack->top);
  return top >= 0 && top < kAnimStackEntries ? top : -1;
}

// The slot that index names when it plays model; null for an index outside the table, a free slot, or one
// that another model now plays (a stale stack).
AnimSlot* slotPlaying(int32_t index, const ObjectRecord* model) {
  AnimSlot* slot = getAnimSlot(index);
  if (!slot || !slot->model || !slot->animation || slot->model.get() != model) return nullptr;
  return slot;
}

// Track word: x in bits 23-31, y in 14-22, z in 0-13, each two's complement in units of 8 mm.
void decodeRootWord(uint32_t word, float out[3]) {
  out[0] = static_cast<float>((static_cast<int32_t>(word) >> 23) * 8);
  out[1] = static_cast<float>((static_cast<int32_t>(word << 9) >> 23) * 8);
  out[2] = static_cast<float>((static_cast<int32_t>(word << 18) >> 18) * 8);
}

void trackAt(const AnimNode* anim, int32_t frame, float out[3]) {
  if (!anim || !anim->rootTrack) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  decodeRootWord(cellU32(anim->rootTrack + 4 * static_cast<Addr>(frameIndex(frame, anim->frameCount))), out);
}

void setVector(Addr v, float x, float y, float z) {
  setCellF32(v, x);
  setCellF32(v + 4, y);
  setCellF32(v + 8, z);
}

// The model's own node tree, when it is a node model that has one.
TreeNode* modelTree(const ObjectRecord* model) {
  if (!model || model->sortType != kSortNodeModel) return nullptr;
  return toPtr<TreeNode>(model->child);
}

// The animation tree registered under the entry's name, or null. A block of another kind read as a tree would
// give a frame count and frame tables from whatever it holds.
const AnimNode* animationNamed(Addr name) {
  const Addr block = findParamBlock(toPtr<const char>(name));
  int32_t type = -1;
  if (!block || paramBlockBytes(block, &type) < 0 || type != kParamTypeAnimation) return nullptr;
  return toPtr<AnimNode>(block);
}

// Starts the new top entry into the stack's slot; its registry record comes with it.
void startTopEntry(ObjectRecord* model, AnimStack* stack) {
  stack->slot = ANIMATEstartSequence(model, stack);
  if (stack->slot != -1) stack->eventRecord = findAnimationRecord(stack->entries[topEntry(stack)].animation.addr);
}

}  // namespace

int32_t animRegistryHighest() { return g_registryHighest; }

void resetAnimations() {
  for (AnimSlot& slot : g_slots) slot = AnimSlot{};
  for (int32_t i = 0; i < kAnimRegistryCount; ++i) animRegistry[i] = AnimRegistryRecord{};
  g_registryHighest = -1;
}

AnimRegistryRecord* findAnimationRecord(Addr name) {
  for (int32_t i = 0; i <= g_registryHighest; ++i)
    if (animRegistry[i].animation.addr == name) return &animRegistry[i];
  return nullptr;
}

int32_t registerAnimationName(Addr name) {
  for (int32_t i = 0; i <= g_registryHighest; ++i)
    if (animRegistry[i].animation.addr == name) return i;
  if (g_registryHighest + 1 >= kAnimRegistryCount) {
    debugPrint("Out of animation records");
    return -1;
  }
  const int32_t index = ++g_registryHighest;
  animRegistry[index] = AnimRegistryRecord{};
  animRegistry[index].animation = Ptr32<const char>(name);
  return index;
}

void addAnimationEvent(Addr name, int32_t frame, int32_t event) {
  const char* text = toPtr<const char>(name);
  if (!findParamBlock(text)) {
    debugPrint("Couldn't find the animation:");
    debugPrint(text ? text : "");
  }
  // Events attach whether the sequencer registered the name before or after them.
  const int32_t index = registerAnimationName(name);
  if (index < 0) return;
  AnimRegistryRecord& rec = animRegistry[index];
  // The count is a script-visible word: anything outside 0..4 leaves no room.
  if (rec.eventCount < 0 || rec.eventCount >= kAnimEventsPerRecord) {
    debugPrint("Too many animation events");
    return;
  }
  rec.events[rec.eventCount++] = AnimEvent{frame, event};
}

int32_t ANIMATEstartSequence(ObjectRecord* model, AnimStack* stack) {
  const int32_t top = stack ? topEntry(stack) : -1;
  if (top < 0) {
    fatalMessage(kInvalidStack);
    return -1;
  }
  const AnimNode* anim = animationNamed(stack->entries[top].animation.addr);
  if (!anim) {
    fatalMessage(kInvalidAnimation);
    fatalMessage(kInvalidStack);
    return -1;
  }
  for (int32_t i = 0; i < kAnimSlotCount; ++i) {
    AnimSlot& slot = g_slots[i];
    if (slot.animation) continue;
    slot.animation = Ptr32<AnimNode>(addrOf(anim));
    slot.model = model;
    slot.frame = 0;
    slot.inUse = 1;
    return i;
  }
  fatalMessage(kInvalidStack);
  return -1;
}

AnimSlot* getAnimSlot(int32_t index) {
  return index >= 0 && index < kAnimSlotCount ? &g_slots[index] : nullptr;
}

void freeAnimSlot(int32_t index) {
  AnimSlot* slot = getAnimSlot(index);
  if (!slot) return;
  slot->model = nullptr;
  slot->animation = nullptr;
  slot->inUse = 0;
}

void getRootTranslation(int32_t slot, int32_t frame, float out[3]) {
  const AnimSlot* s = getAnimSlot(slot);
  trackAt(s ? s->animation.get() : nullptr, frame, out);
}

void applyAnimationFrame(int32_t frame, TreeNode* modelNode, const AnimNode* anim) {
  struct Pair {
    TreeNode* node;
    const AnimNode* anim;
  };
  Pair pending[kWalkCapacity];
  int count = 0;
  if (modelNode && anim) pending[count++] = {modelNode, anim};
  while (count > 0) {
    Pair p = pending[--count];
    // Along one sibling chain of both trees; the children of each pair wait their turn.
    while (p.node && p.anim) {
      p.node->pose = cellU32(p.anim->frames + 4 * static_cast<Addr>(frameIndex(frame, p.anim->frameCount)));
      TreeNode* child = toPtr<TreeNode>(p.node->firstChild);
      const AnimNode* animChild = toPtr<AnimNode>(p.anim->firstChild);
      if (child && animChild && count < kWalkCapacity) pending[count++] = {child, animChild};
      p.node = toPtr<TreeNode>(p.node->nextSibling);
      p.anim = toPtr<AnimNode>(p.anim->nextSibling);
    }
  }
}

void fireAnimationEvents(int32_t first, int32_t last, const AnimStack* stack) {
  const AnimRegistryRecord* rec = stack->eventRecord.get();
  if (!rec) return;
  const int32_t count = rec->eventCount < 0 ? 0 : rec->eventCount > kAnimEventsPerRecord ? kAnimEventsPerRecord
                                                                                         : rec->eventCount;
  const uint16_t instance = static_cast<uint16_t>(truncToInt(stack->eventInstance));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t frame = rec->events[i].frame;
    const bool inRange = first <= last ? (frame >= first && frame <= last) : (frame >= first || frame <= last);
    if (inRange) scriptSendMessage(instance, static_cast<uint16_t>(rec->events[i].event));
  }
}

int32_t stepAnimationSlot(int32_t index, AnimStack* stack) {
  AnimSlot* slot = getAnimSlot(index);
  if (!slot || !slot->model || !slot->animation) {
    debugPrint(kNullSlot);
    return 0;
  }
  const int32_t top = topEntry(stack);
  if (top < 0) {
    fatalMessage(kInvalidStack);
    return 0;
  }
  ObjectRecord* const model = slot->model.get();
  const AnimNode* const anim = slot->animation.get();
  // Event handlers run inside the step; one that frees or retakes the slot, or unloads the level, ends it.
  const auto stillPlaying = [&] { return slot->model.get() == model && slot->animation.get() == anim; };

  const int32_t n = anim->frameCount;
  const int32_t old = slot->frame;
  const int32_t total = getFrameMs() + slot->subMs;
  slot->subMs = total & (kAnimFrameMs - 1);
  const int32_t frame = old + (total >> 5);
  slot->frame = frame;
  stack->wraps = (frame - old) / n;

  if (frame < n - 1) {
    applyAnimationFrame(frame, modelTree(model), anim);
    stack->currentFrame = static_cast<float>(frame);
    if (frame != old) fireAnimationEvents(old + 1, frame, stack);
    return 0;
  }

  trackAt(anim, old, stack->rootAtStart);
  trackAt(anim, n - 1, stack->rootAtEnd);
  if (stack->entries[top].looping != 0) {
    // Every range of the lengths passed fires; the last one runs to the unreduced counter, so each event
    // fires again at a loop end.
    if (frame != old || stack->wraps != 0) {
      fireAnimationEvents(old + 1, n - 1, stack);
      for (int32_t w = 0; w < stack->wraps && stillPlaying(); ++w) fireAnimationEvents(0, n - 1, stack);
      if (stillPlaying()) fireAnimationEvents(0, frame, stack);
      if (!stillPlaying()) return 0;
    }
    stack->currentFrame = static_cast<float>(frameIndex(frame, n));
    applyRootMotion(model, stack, addrOf(stack->rootDelta), addrOf(stack->rootMove), stack->turnPerTick);
  } else {
    if (frame != old) {
      fireAnimationEvents(old + 1, n - 1, stack);
      if (!stillPlaying()) return 0;
    }
    stack->lastRootFrame = 0.0f;
    if (topEntry(stack) == 0) {
      // The last entry keeps its final pose and the height that goes with it.
      applyAnimationFrame(n - 1, modelTree(model), anim);
      if (DynamicRecord* dyn = objectDynamic(model)) dyn->heightOffset = stack->rootAtEnd[1];
    }
  }

  // Looping entries end here too: the stack moves on to the entry below.
  freeAnimSlot(index);
  stack->top -= 1.0f;
  if (stack->top < 0.0f) {
    stack->turnAccum = 0.0f;
    return 1;
  }
  startTopEntry(model, stack);
  return 0;
}

int32_t tickAnimation(ObjectRecord* model, AnimStack* stack) {
  if (!stack) return 0;
  if (stack->slot == -1) {
    if (stack->top < 0.0f) {
      debugPrint(kEmptyStackStart);
      return 1;
    }
    startTopEntry(model, stack);
    // No slot could be taken: the next tick tries again.
    if (stack->slot == -1) return 0;
  }
  // A zeroed or stale stack names a slot it does not play: it neither steps nor frees it.
  if (!slotPlaying(stack->slot, model)) {
    debugPrint(kNullSlot);
    return 0;
  }
  return stepAnimationSlot(stack->slot, stack);
}

void applyRootMotion(ObjectRecord* model, AnimStack* stack, Addr delta, Addr move, float turn) {
  if (!stack) return;
  const AnimSlot* slot = slotPlaying(stack->slot, model);
  if (!slot) return;
  const AnimNode* anim = slot->animation.get();
  const int32_t n = anim->frameCount;
  const int32_t cur = frameIndex(slot->frame, n);
  const int32_t prev = frameIndex(truncToInt(stack->lastRootFrame), n);
  float now[3];
  trackAt(anim, cur, now);
  setVector(move, 0.0f, 0.0f, 0.0f);
  stack->turnAccum += turn;
  if (cur == prev) return;
  float d[3];
  if (cur > prev && stack->wraps == 0) {
    float before[3];
    trackAt(anim, prev, before);
    for (int i = 0; i < 3; ++i) d[i] = now[i] - before[i];
  } else {
    // Wrapped: the rest of the ending length, the whole lengths passed, and the new length so far.
    float first[3];
    trackAt(anim, 0, first);
    const float wraps = static_cast<float>(stack->wraps);
    for (int i = 0; i < 3; ++i)
      d[i] = (stack->rootAtEnd[i] - stack->rootAtStart[i]) + wraps * (stack->rootAtEnd[i] - first[i]) +
             (now[i] - first[i]);
  }
  // y carries the current frame's absolute root height, for the caller's height offset.
  setVector(delta, d[0], now[1], d[2]);
  setVector(move, d[0], 0.0f, d[2]);
  pushBody(model, d[0], 0.0f, d[2]);
  stack->turnAccum = 0.0f;
}

void clampAnimSpeed(int32_t a, Addr speed, float x) {
  // a * 30 in 32-bit arithmetic, wrapping as the machine does.
  const int32_t a30 = static_cast<int32_t>(static_cast<uint32_t>(a) * 30u);
  const float limit = static_cast<float>(a30) * x;
  const float s = cellF32(speed);
  if (s > 0.0f) {
    if (limit <= s) setCellF32(speed, limit);
  } else if (-limit >= s) {
    setCellF32(speed, -limit);
  }
}

void freeAllAnimSlots() {
  for (int32_t i = 0; i < kAnimSlotCount; ++i) freeAnimSlot(i);
}

void freeAnimSlotsInHex(int32_t h) {
  const auto inHex = [h](Addr a) {
    int32_t owner;
    Addr end;
    return levelBlockOf(a, &owner, &end) && owner == h;
  };
  for (int32_t i = 0; i < kAnimSlotCount; ++i)
    if (inHex(g_slots[i].animation.addr) || inHex(g_slots[i].model.addr)) freeAnimSlot(i);
}

namespace {

void animNoOp() {}

bool animTick(ObjectRecord* model, AnimStack* stack) { return tickAnimation(model, stack) == 1; }

void animClampSpeed(Addr speed, int32_t a, float x) { clampAnimSpeed(a, speed, x); }

}  // namespace

void registerAnimationNatives() {
  registerNative(284, "animAddEvent", plainNative<addAnimationEvent>);
  registerNative(285, "animReset", plainNative<resetAnimations>);
  registerNative(286, "animNoOp", plainNative<animNoOp>);
  registerNative(287, "animTick", plainNative<animTick>);
  registerNative(288, "animClampSpeed", plainNative<animClampSpeed>);
  registerNative(289, "animApplyRootMotion", plainNative<applyRootMotion>);
}
