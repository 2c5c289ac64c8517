#include "characters/combat_sequencer.h"

#include <bit>
#include <cstring>

#include "base/services.h"
#include "characters/animation.h"
#include "characters/character_records.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "world/body_drive.h"
#include "world/node_tree.h"
#include "world/object_store.h"

CmbtEntry* const cmbtSequences = regionPlace<CmbtEntry>(kCmbtTableEntries);
CmbtEntry* const cmbtStates = regionPlace<CmbtEntry>(kCmbtTableEntries);
int32_t* const cmbtSequenceLast = regionPlace<int32_t>();
int32_t* const cmbtStateLast = regionPlace<int32_t>();
Addr* const cmbtNamePool = regionPlace<Addr>(kCmbtNamePoolSlots);

namespace {

constexpr const char* kTooManySequences = "@QV_CMBT: Tried to load too many animation sequences.";
constexpr const char* kTooManyFrames = "@QV_CMBT: Tried to load too many animation frames.";
constexpr const char* kTooManyNames = "@QV_CMBT: Tried to load too many animation names.";
constexpr const char* kStateUndefined = "@QV_CMBT: At least one animation state undefined.";
constexpr const char* kStackOverflow = "@QV_CMBT: Animation stack overflow.";
constexpr const char* kNoOverlap = "@QV_CMBT: No overlap in animation sequences.";
constexpr const char* kNoLoopedAni = "@QV_CMBT: Couldn't find looped ani.";
constexpr const char* kNoReplacement = "@QV_CMBT: Couldn't load replacement ani after interrupt.";
constexpr const char* kExitFailed = "@QV_CMBT: Failed to exit interrupted move.";

constexpr int32_t kSortNodeModel = 5;

int32_t g_nameFill = 0;

struct CmbtTable {
  CmbtEntry* entries;
  int32_t* last;
  const char* poolFull;  // what a load that the pool cannot hold reports
};

const CmbtTable kSequenceTable = {cmbtSequences, cmbtSequenceLast, kTooManyFrames};
const CmbtTable kStateTable = {cmbtStates, cmbtStateLast, kTooManyNames};

// The last entry a search reads. Scripts may set the sequence index through native 276: any value still reads
// no entry outside the table.
int32_t searchLast(const CmbtTable& table) {
  const int32_t last = *table.last;
  return last < 0 ? 0 : last > kCmbtLastEntry ? kCmbtLastEntry : last;
}

// The first entry from index `from` on with this id, or -1.
int32_t findEntry(const CmbtTable& table, int32_t id, int32_t from) {
  const int32_t last = searchLast(table);
  for (int32_t e = from; e <= last; ++e)
    if (table.entries[e].id == id) return e;
  return -1;
}

inline Addr nameAt(const CmbtEntry& entry, int32_t i) { return cellU32(entry.names + 4 * static_cast<Addr>(i)); }

inline uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

inline uint16_t instanceBits(float id) { return static_cast<uint16_t>(truncToInt(id)); }

AnimStack* stackOf(const ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  return c ? c->animStack.get() : nullptr;
}

TreeNode* modelTree(const ObjectRecord* model) {
  if (!model || model->sortType != kSortNodeModel) return nullptr;
  return toPtr<TreeNode>(model->child);
}

// The slot the stack names, when it is one of the table, in use and (a model given) animates that model.
AnimSlot* stackSlot(const AnimStack* stack, const ObjectRecord* model) {
  AnimSlot* slot = getAnimSlot(stack->slot);
  if (!slot || !slot->inUse || !slot->animation || (model && slot->model.get() != model)) return nullptr;
  return slot;
}

// A stale index (a stack that ran empty, or a zeroed one's 0) names a slot another character may play now:
// only a slot the stack really plays is freed. Either way the stack names none afterwards.
void freeStackSlot(AnimStack* stack, const ObjectRecord* model) {
  if (stackSlot(stack, model)) freeAnimSlot(stack->slot);
  stack->slot = -1;
}

}  // namespace

int32_t cmbtNameFill() { return g_nameFill; }

int32_t spliceAnimStack(AnimStack* stack, int32_t stateId, int32_t sequenceId) {
  const int32_t si = findEntry(kStateTable, stateId, 0);
  const int32_t qi = findEntry(kSequenceTable, sequenceId, 0);
  if (si < 0 || qi < 0) {
    fatalMessage(kStateUndefined);
    return 0;
  }
  const CmbtEntry& s = cmbtStates[si];
  const CmbtEntry& q = cmbtSequences[qi];
  for (int32_t i = q.count - 1; i >= 0; --i) {
    const Addr shared = nameAt(q, i);
    for (int32_t j = 0; j < s.count; ++j) {
      if (nameAt(s, j) != shared) continue;
      const int32_t k = j + (q.count - 1 - i);
      if (k > kAnimStackEntries) {
        fatalMessage(kStackOverflow);
        continue;
      }
      // The state's animations 1..j play first (entry k - 1 is the top), then the sequence's after i; the
      // state's looping animation 0 never goes onto the stack.
      int32_t e = k - 1;
      for (int32_t m = 1; m <= j; ++m) stack->entries[e--] = AnimStackEntry{Ptr32<const char>(nameAt(s, m)), 0};
      for (int32_t m = i + 1; m < q.count; ++m)
        stack->entries[e--] = AnimStackEntry{Ptr32<const char>(nameAt(q, m)), 0};
      stack->lastRootFrame = 0.0f;
      stack->slot = -1;
      stack->top = static_cast<float>(k - 1);
      stack->sequenceId = static_cast<float>(q.id);
      return 1;
    }
  }
  fatalMessage(kNoOverlap);
  return 0;
}

bool playPostureTurn(ObjectRecord* obj, float side, float value) {
  CharacterData* c = characterDataOf(obj);
  AnimStack* stack = c ? c->animStack.get() : nullptr;
  if (!stack) return false;
  if (stack->currentState != stack->requestedState && stack->currentArg != side) return true;
  const float requested = stack->requestedState;
  float turn = 0.0f;
  if (requested == kStateStanding || requested == kStateStandingAlt)
    turn = static_cast<float>(c->turnSide > 0.0f ? kTurnStandRight : kTurnStandLeft);
  else if (requested == kStateCrouchedId)
    turn = static_cast<float>(c->turnSide > 0.0f ? kTurnCrouchRight : kTurnCrouchLeft);
  else if (requested == kStateProneId)
    turn = static_cast<float>(kTurnProne);
  if (turn != 0.0f && stack->currentState != turn) {
    setCallArg(floatBits(turn), 1);
    setCallArg(floatBits(value), 2);
    scriptSendMessage(instanceBits(c->instance), kMessagePostureTurn);
  }
  c->turnDone = 1.0f;
  return true;
}

bool advanceAnimation(ObjectRecord* obj, float turn, Addr, float instance) {
  AnimStack* stack = stackOf(obj);
  if (!stack) return false;
  const uint16_t to = instanceBits(instance);
  stack->turnPerTick = turn;
  if (stack->top > -1.0f) {
    if (tickAnimation(obj, stack) == 1) {
      scriptSendMessage(to, static_cast<uint16_t>(truncToInt(stack->sequenceId)));
    } else if (stack->rootMotionOn != 0.0f && stackSlot(stack, obj)) {
      // Only while the slot still plays this character: a frame event's handler may have let it go, or
      // unloaded the level and the object with it.
      applyRootMotion(obj, stack, addrOf(stack->rootDelta), addrOf(stack->rootMove), stack->turnPerTick);
      if (DynamicRecord* dyn = objectDynamic(obj)) dyn->heightOffset = stack->rootDelta[1];
      stack->lastRootFrame = stack->currentFrame;
    }
    // The stack that ends in this frame is spliced in the next: a move takes two frames.
    return true;
  }
  // Nothing plays: a body walked by its animation stands still.
  if (stack->rootMotionOn != 0.0f) driveBody(obj, 0.0f, 0.0f, 0.0f);
  if (stack->queuedState != stack->currentState) {
    const int32_t spliced =
        spliceAnimStack(stack, truncToInt(stack->currentState), truncToInt(stack->queuedState));
    stack->currentArg = stack->queuedArg;
    stack->currentState = stack->queuedState;
    stack->queuedState = stack->requestedState;
    stack->queuedArg = 1.0f;
    if (spliced) tickAnimation(obj, stack);
  } else {
    stack->queuedArg = 1.0f;
  }
  return true;
}

bool isFreeAnimation(int32_t id) {
  return id != 196 && id != 197 && id != 207 && id != 208 && id != 214 && id != 215;
}

bool requestAnimState(ObjectRecord* obj, float id) {
  AnimStack* stack = stackOf(obj);
  if (stack) stack->requestedState = id;
  return stack != nullptr;
}

bool setQueuedAnimState(ObjectRecord* obj, float id) {
  AnimStack* stack = stackOf(obj);
  if (stack) stack->queuedState = id;
  return stack != nullptr;
}

bool setQueuedAnimFlag(ObjectRecord* obj, float value) {
  AnimStack* stack = stackOf(obj);
  if (stack) stack->queuedArg = value;
  return stack != nullptr;
}

Addr cmbtSequenceCount() { return addrOf(cmbtSequenceLast); }

bool cmbtTransition(AnimStack* stack, int32_t stateId, int32_t sequenceId) {
  return stack && spliceAnimStack(stack, stateId, sequenceId) == 1;
}

bool cmbtPlayLooped(AnimStack* stack, ObjectRecord* model) {
  if (!stack) return false;
  const int32_t want = truncToInt(stack->queuedState);
  for (int32_t e = findEntry(kStateTable, want, 0); e >= 0; e = findEntry(kStateTable, want, e + 1)) {
    const CmbtEntry& state = cmbtStates[e];
    // A state without animations has no looping one.
    if (state.count < 1) continue;
    // An empty stack is -1 or below: the push goes to entry 0.
    const float next = (stack->top < -1.0f ? -1.0f : stack->top) + 1.0f;
    if (!(next < static_cast<float>(kAnimStackEntries))) {
      fatalMessage(kStackOverflow);
      continue;
    }
    if (stack->top > -1.0f) freeStackSlot(stack, model);
    const Addr looped = nameAt(state, 0);
    stack->top = next;
    stack->entries[truncToInt(next)] = AnimStackEntry{Ptr32<const char>(looped), 1};
    stack->currentArg = stack->queuedArg;
    stack->currentState = stack->queuedState;
    stack->queuedState = stack->requestedState;
    stack->queuedArg = 0.0f;
    stack->slot = ANIMATEstartSequence(model, stack);
    if (const AnimSlot* slot = getAnimSlot(stack->slot)) {
      applyAnimationFrame(truncToInt(stack->currentFrame), modelTree(model), slot->animation.get());
      stack->eventRecord = findAnimationRecord(looped);
    }
    return true;
  }
  fatalMessage(kNoLoopedAni);
  return false;
}

bool cmbtReplaceAfterInterrupt(Addr, AnimStack* stack, int32_t sequenceId, float value) {
  if (!stack) return false;
  if (stack->top > -1.0f) freeStackSlot(stack, nullptr);
  for (int32_t e = findEntry(kSequenceTable, sequenceId, 0); e >= 0;
       e = findEntry(kSequenceTable, sequenceId, e + 1)) {
    const CmbtEntry& seq = cmbtSequences[e];
    if (seq.count >= kAnimStackEntries) {
      fatalMessage(kStackOverflow);
      continue;
    }
    const int32_t n = seq.count;
    for (int32_t m = 0; m < n; ++m) stack->entries[n - 1 - m] = AnimStackEntry{Ptr32<const char>(nameAt(seq, m)), 0};
    stack->slot = -1;
    stack->top = static_cast<float>(n - 1);
    stack->currentState = static_cast<float>(sequenceId);
    stack->currentArg = value;
    stack->sequenceId = static_cast<float>(sequenceId);
    return true;
  }
  fatalMessage(kNoReplacement);
  return false;
}

bool cmbtExitInterrupt(ObjectRecord* model, AnimStack* stack, int32_t id, float value) {
  if (!stack) return false;
  if (stack->currentState == stack->requestedState) return true;
  if (stack->top > 0.0f) {
    freeStackSlot(stack, model);
    for (int32_t e = findEntry(kStateTable, id, 0); e >= 0; e = findEntry(kStateTable, id, e + 1)) {
      const CmbtEntry& state = cmbtStates[e];
      if (state.count < 1) continue;
      if (!(static_cast<float>(state.count) + stack->top < static_cast<float>(kAnimStackEntries))) {
        fatalMessage(kStackOverflow);
        continue;
      }
      const Addr looped = nameAt(state, 0);
      stack->top = 0.0f;
      stack->entries[0].animation = Ptr32<const char>(looped);
      stack->slot = ANIMATEstartSequence(model, stack);
      stack->eventRecord = findAnimationRecord(looped);
      stack->currentArg = value;
      stack->currentState = static_cast<float>(id);
      stack->sequenceId = static_cast<float>(id);
      return true;
    }
    fatalMessage(kExitFailed);
    return false;
  }
  stack->entries[0].looping = 0;
  if (stack->top == 0.0f) freeStackSlot(stack, model);
  stack->top = 0.0f;
  spliceAnimStack(stack, truncToInt(stack->currentState), id);
  stack->slot = -1;
  return true;
}

bool cmbtClearState(Addr record) {
  if (!record) return false;
  for (Addr w = 0; w < 3; ++w) setCellI32(record + 4 * w, -1);
  return true;
}

void cmbtClearTables() {
  std::memset(cmbtSequences, 0, sizeof(CmbtEntry) * kCmbtTableEntries);
  std::memset(cmbtStates, 0, sizeof(CmbtEntry) * kCmbtTableEntries);
  std::memset(cmbtNamePool, 0, sizeof(Addr) * kCmbtNamePoolSlots);
  *cmbtSequenceLast = 0;
  *cmbtStateLast = 0;
  g_nameFill = 0;
}

namespace {

// id, n, then n animation names. Every operand is read, also when the load is refused, so that an enclosing
// native goes on from the right cell; the names are read one at a time through one slot and kept at once.
template <const CmbtTable& Table>
Addr cmbtLoad(Addr* slot, Addr* tempTop, Addr cursor) {
  // A script may have set the sequence index anywhere: a load never follows it outside the table.
  bool load = *Table.last >= 0 && *Table.last < kCmbtLastEntry;
  if (!load) fatalMessage(kTooManySequences);
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t id = operandInt(slot, 0);
  // A negative count loads none: it would move the fill index back over names already loaded.
  const int32_t n = operandInt(slot, 1) > 0 ? operandInt(slot, 1) : 0;
  if (load && n >= kCmbtNamePoolSlots - g_nameFill) {
    fatalMessage(Table.poolFull);
    load = false;
  }
  if (load) {
    CmbtEntry& entry = Table.entries[++*Table.last];
    entry.id = id;
    entry.id2 = id;
    entry.count = n;
    entry.names = addrOf(&cmbtNamePool[++g_nameFill]);
  }
  for (int32_t m = 0; m < n; ++m) {
    const Addr next = resolveOperand(&slot[2], tempTop, cursor);
    // An evaluation that takes no cell means the code has run out: the rest is not there to read.
    if (next == cursor) break;
    cursor = next;
    if (!load) continue;
    cmbtNamePool[g_nameFill + m] = slot[2];
    registerAnimationName(slot[2]);
  }
  if (load) g_nameFill += n - 1;
  returnBool(slot, tempTop, load);
  return cursor;
}

}  // namespace

void registerCombatSequencerNatives() {
  registerNative(254, "playPostureTurn", plainNative<playPostureTurn>);
  registerNative(256, "advanceAnimation", plainNative<advanceAnimation>);
  registerNative(260, "isFreeAnimation", plainNative<isFreeAnimation>);
  registerNative(269, "requestAnimState", plainNative<requestAnimState>);
  registerNative(270, "setQueuedAnimState", plainNative<setQueuedAnimState>);
  registerNative(271, "setQueuedAnimFlag", plainNative<setQueuedAnimFlag>);
  registerNative(276, "cmbtSequenceCount", plainNative<cmbtSequenceCount>);
  registerNative(277, "cmbtLoadSequence", cmbtLoad<kSequenceTable>);
  registerNative(278, "cmbtLoadState", cmbtLoad<kStateTable>);
  registerNative(279, "cmbtTransition", plainNative<cmbtTransition>);
  registerNative(280, "cmbtPlayLooped", plainNative<cmbtPlayLooped>);
  registerNative(281, "cmbtReplaceAfterInterrupt", plainNative<cmbtReplaceAfterInterrupt>);
  registerNative(282, "cmbtExitInterrupt", plainNative<cmbtExitInterrupt>);
  registerNative(283, "cmbtClearState", plainNative<cmbtClearState>);
}
