/*
 * Holds messages to script instances back until their delay has run out, and keeps a list of
 * parked instances for reuse. The natives fetch their operands at the cursor, work on three fixed
 * tables and leave a result in the slot. Adding takes the first free record. A processing call
 * takes one frame time off the delays and sends what is due through scriptSendMessage, so it
 * belongs in a frame once. The tables mark free records differently: 0xFFFF as the instance in the
 * timer table, 0 in the other two.
 */
#include "script/timers.h"

#include <cstdio>

#include "base/frame_state.h"
#include "base/services.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "script/script_runtime_natives.h"

TimerMessage timerMessages[kTimerMessageCount] = {};
UpdateSlot updateSlots[kUpdateSlotCount] = {};
WaitList waitList[kWaitListCount] = {};

namespace {

constexpr uint16_t kFreeTimer = 0xFFFF;

// Kept between passes, so a pass cut short by the time budget is resumed at the next record
// instead of favouring the low ones.
int32_t g_ringPosition = 0;
int32_t (*g_frameMs)() = getFrameMs;
int32_t (*g_sinceFrameStart)() = msSinceFrameStart;

// The all-ones delay is written as bits because as a float it is a NaN, which never compares equal
// to the 0.0 of a due timer.
void freeTimer(TimerMessage& t) {
  t.instance = kFreeTimer;
  t.message = 0xFFFF;
  storeU32(&t.delay, 0xFFFFFFFFu);
  t.argument = 0;
  t.senderClass = 0xFFFFFFFFu;
}

// Every timer starts free, before any script can run.
const bool g_timersFreed = [] {
  // The zeroed table would otherwise read as 200 due timers for instance 0, since only 0xFFFF
  // means free here.
  for (TimerMessage& t : timerMessages) freeTimer(t);
  return true;
}();

// Keeps the low 16 bits, so an operand of -1 becomes 0xFFFF, which addTimerMessage refuses.
inline uint16_t operandU16(const Addr* slot, int i) { return static_cast<uint16_t>(operandInt(slot, i)); }

inline void pushTrue(Addr* slot, Addr* tempTop) { returnValue(slot, tempTop, 1.0f); }

// ---- natives ----

Addr nativeProcessTimers(Addr* slot, Addr* tempTop, Addr cursor) {
  processTimers();
  pushTrue(slot, tempTop);
  return cursor;
}

Addr nativeCancelTimers(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  cancelTimers(operandInt(slot, 0));
  pushTrue(slot, tempTop);
  return cursor;
}

// The argument is the address of the fourth operand's storage.
Addr nativeAddTimerArg(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  addTimerMessage(operandU16(slot, 0), operandU16(slot, 1), operandFloat(slot, 2), operandAddr(slot, 3), 0);
  pushTrue(slot, tempTop);
  return cursor;
}

// One body for two natives: Once goes straight to addTimerMessage, and the argument is null, so
// firing sets no call argument.
template <int Once>
Addr nativeAddTimer(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  addTimerMessage(operandU16(slot, 0), operandU16(slot, 1), operandFloat(slot, 2), 0, Once);
  pushTrue(slot, tempTop);
  return cursor;
}

Addr nativeTickUpdateSlots(Addr* slot, Addr* tempTop, Addr cursor) {
  tickUpdateSlots();
  pushTrue(slot, tempTop);
  return cursor;
}

Addr nativeAddUpdateSlot(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const int ok = addUpdateSlot(operandU16(slot, 0), operandU16(slot, 1), operandFloat(slot, 2));
  returnValue(slot, tempTop, ok ? 1.0f : 0.0f);
  return cursor;
}

Addr nativeWaitListPut(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  waitListPut(operandU16(slot, 0), operandU16(slot, 1));
  pushTrue(slot, tempTop);
  return cursor;
}

Addr nativeWaitListTake(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, static_cast<float>(waitListTakeClass(operandInt(slot, 0))));
  return cursor;
}

Addr nativeWaitListHas(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t instance = operandInt(slot, 0);
  bool found = false;
  // Compares the instance alone, whatever class it is parked under.
  for (const WaitList& w : waitList)
    if (w.instance == instance) found = true;
  returnValue(slot, tempTop, found ? 1.0f : 0.0f);
  return cursor;
}

Addr nativeWaitListCount(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t scriptClass = operandInt(slot, 0);
  int count = 0;
  // The test for 0 keeps free records, whose class is 0 too, out of the count for class 0.
  for (const WaitList& w : waitList)
    if (w.instance != 0 && w.scriptClass == scriptClass) ++count;
  returnValue(slot, tempTop, static_cast<float>(count));
  return cursor;
}

}  // namespace

void addTimerMessage(uint16_t instance, uint16_t message, float delay, Addr argument, int once) {
  if (instance == kFreeTimer) {
    debugPrint("Can't set up timer messages for invalid scripts!");
    return;
  }
  // Searched in full before a record is taken, because the pending twin may lie behind the first
  // free one. The pending timer keeps its own delay and argument.
  if (once) {
    for (const TimerMessage& t : timerMessages)
      if (t.instance == instance && t.message == message) return;
  }
  for (TimerMessage& t : timerMessages) {
    if (t.instance != kFreeTimer) continue;
    t.instance = instance;
    t.message = message;
    t.delay = delay;
    t.argument = argument;
    t.senderClass = currentScriptClass();
    return;
  }
}

void processTimers() {
  const float ms = static_cast<float>(g_frameMs());
  for (TimerMessage& t : timerMessages) {
    if (t.instance == kFreeTimer) continue;
    // Clamping to exactly 0.0 is what makes the equality test below reliable. With 16 ms frames a
    // delay of 40 goes 24, 8, 0.
    t.delay = ms >= t.delay ? 0.0f : t.delay - ms;
  }

  const int32_t t0 = g_sinceFrameStart();
  const int32_t start = g_ringPosition;
  int32_t spent = 0;
  // Starting at 198, the pass visits 198, 199, 0 and so on, and ends when it is back at 198. Due
  // timers it did not reach stay at 0.0 and go out in a later pass.
  do {
    TimerMessage& t = timerMessages[g_ringPosition];
    if (t.instance != kFreeTimer && t.delay == 0.0f) {
      // Copied out and freed before the send, so a message that queues a new timer finds this
      // record free and a once-timer does not meet itself.
      const uint16_t instance = t.instance, message = t.message;
      const Addr argument = t.argument;
      freeTimer(t);
      // Must come before the send, which is what hands the argument over.
      if (argument) setCallArg(argument, 1);
      // The send itself drops an instance id that is no longer a used slot.
      scriptSendMessage(instance, message);
      // Measured only after a send, so at least one due timer goes out in every pass, and a slow
      // send may overrun the budget.
      spent = g_sinceFrameStart() - t0;
    }
    g_ringPosition = g_ringPosition == kTimerMessageCount - 1 ? 0 : g_ringPosition + 1;
  } while (spent < kTimerSendBudgetMs && g_ringPosition != start);
}

void cancelTimers(int32_t instance) {
  for (TimerMessage& t : timerMessages)
    if (t.instance == instance) freeTimer(t);
}

void tickUpdateSlots() {
  const float ms = static_cast<float>(g_frameMs());
  for (UpdateSlot& s : updateSlots) {
    if (s.instance == 0) continue;
    // Strictly below, unlike the timers: with 16 ms frames a delay of 48 fires on the fourth tick
    // here, but on the third pass in processTimers.
    if (s.delay < ms) {
      const uint16_t instance = s.instance, message = s.message;
      // Freed before the send, so that the slot can be taken again while the message is handled.
      s.instance = 0;
      scriptSendMessage(instance, message);
    } else {
      s.delay -= ms;
    }
  }
}

int addUpdateSlot(uint16_t instance, uint16_t message, float delay) {
  for (UpdateSlot& s : updateSlots) {
    if (s.instance != 0) continue;
    s.instance = instance;
    s.message = message;
    s.delay = delay;
    return 1;
  }
  fatalMessage("Out of update slots!");
  return 0;
}

void waitListPut(uint16_t instance, uint16_t scriptClass) {
  bool duplicate = false;
  // The pair is what counts: one instance may be parked under two classes. The store waits until
  // the whole table has been checked; when no record is free, nothing is stored.
  for (const WaitList& w : waitList) {
    if (w.instance != instance || w.scriptClass != scriptClass) continue;
    duplicate = true;
    debugPrint("Dude, you added the same thing twice on the wait list ");
    std::snprintf(messageBuffer, kMessageBufferSize, "PUT: class: %d  script: %d", scriptClass, instance);
    debugPrint(messageBuffer);
  }
  if (duplicate) return;
  for (WaitList& w : waitList) {
    if (w.instance != 0) continue;
    w.instance = instance;
    w.scriptClass = scriptClass;
    return;
  }
}

int32_t waitListTakeClass(int32_t scriptClass) {
  // Goes by table order, not by time of parking: a record freed early in the table and filled
  // again is taken first.
  for (WaitList& w : waitList) {
    if (w.instance == 0 || w.scriptClass != scriptClass) continue;
    const int32_t instance = w.instance;
    w = {0, 0};
    return instance;
  }
  return -1;
}

int32_t timerRingPosition() { return g_ringPosition; }

void clearTimers() {
  // Timers need freeTimer rather than zeroing, because a zero instance would count as in use.
  for (TimerMessage& t : timerMessages) freeTimer(t);
  for (UpdateSlot& s : updateSlots) s = {};
  for (WaitList& w : waitList) w = {};
}

void setTimerClocksForTest(int32_t (*frameMs)(), int32_t (*sinceFrameStart)()) {
  g_frameMs = frameMs ? frameMs : getFrameMs;
  g_sinceFrameStart = sinceFrameStart ? sinceFrameStart : msSinceFrameStart;
}

void setTimerRingPositionForTest(int32_t position) { g_ringPosition = position; }

void registerTimerNatives() {
  registerNative(399, "processTimers", nativeProcessTimers);
  registerNative(400, "cancelTimers", nativeCancelTimers);
  registerNative(401, "addTimerArg", nativeAddTimerArg);
  registerNative(402, "addTimer", nativeAddTimer<0>);
  registerNative(403, "addTimerOnce", nativeAddTimer<1>);
  registerNative(404, "tickUpdateSlots", nativeTickUpdateSlots);
  registerNative(405, "addUpdateSlot", nativeAddUpdateSlot);
  registerNative(409, "waitListPut", nativeWaitListPut);
  registerNative(410, "waitListTake", nativeWaitListTake);
  // Index 411 runs the same body as 410.
  registerNative(411, "waitListTake2", nativeWaitListTake);
  registerNative(412, "waitListHas", nativeWaitListHas);
  registerNative(413, "waitListCount", nativeWaitListCount);
}
