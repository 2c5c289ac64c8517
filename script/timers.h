// Timer messages, update slots and the wait list: how scripts wait without blocking.
//
// A timer message is a message to an instance after a delay, optionally with one argument; an update slot is
// the same without argument, counted down separately; the wait list parks idle, pre-created instances by
// class so that spawners can reuse them. The countdowns run only when scripts call processTimers and
// tickUpdateSlots; times are frame milliseconds.
#pragma once

#include <cstdint>

#include "base/address_space.h"

constexpr int kTimerMessageCount = 200;
constexpr int kUpdateSlotCount = 10;
constexpr int kWaitListCount = 200;
// Sends of one firing pass stop once they have taken this many milliseconds.
constexpr int32_t kTimerSendBudgetMs = 6;

// A free record has every word 0xFFFFFFFF except the argument, which is 0.
struct TimerMessage {
  uint16_t instance;  // 0xFFFF = free
  uint16_t message;
  float delay;        // ms left
  Addr argument;      // handed to the handler as argument 1 when not null
  uint32_t senderClass;
};
static_assert(sizeof(TimerMessage) == 16);

struct UpdateSlot {
  uint16_t instance;  // 0 = free
  uint16_t message;
  float delay;
  uint32_t unused[2];
};
static_assert(sizeof(UpdateSlot) == 16);

struct WaitList {
  uint16_t instance;  // 0 = free
  uint16_t scriptClass;
};
static_assert(sizeof(WaitList) == 4);

extern TimerMessage timerMessages[kTimerMessageCount];
extern UpdateSlot updateSlots[kUpdateSlotCount];
extern WaitList waitList[kWaitListCount];

// Queues a message to instance after delay ms (argument 0 for none); with once set, nothing is queued while a
// timer with the same instance and message is pending. A full table drops the request.
void addTimerMessage(uint16_t instance, uint16_t message, float delay, Addr argument, int once);
// Counts every timer down by the frame time, then fires due timers from the ring position on, for at most one
// turn of the ring and until the sends have taken 6 ms.
void processTimers();
// Frees every timer of the instance.
void cancelTimers(int32_t instance);
// Counts the update slots down and fires those whose delay is below the frame time.
void tickUpdateSlots();
// Takes the first free update slot; 0 after "Out of update slots!" when all are in use.
int addUpdateSlot(uint16_t instance, uint16_t message, float delay);
// Parks the instance under the class; a pair already parked is reported and not stored again.
void waitListPut(uint16_t instance, uint16_t scriptClass);
// Frees the first parked instance of the class and returns it, or -1 when none is parked.
int32_t waitListTakeClass(int32_t scriptClass);

// The record at which the next firing pass starts.
int32_t timerRingPosition();

// Frees every timer, zeroes the update slots and the wait list; the ring position stays where it is.
void clearTimers();

// Tests: replace the frame-time source and the in-frame clock (null restores getFrameMs and
// msSinceFrameStart).
void setTimerClocksForTest(int32_t (*frameMs)(), int32_t (*sinceFrameStart)());
void setTimerRingPositionForTest(int32_t position);
