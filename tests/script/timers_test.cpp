#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "script/timers.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// Handlers print what fired; message 50's handler also counts its runs in the first global, which the
// injected in-frame clock turns into 7 ms of work per run.
const char* const kProgram = R"(
global runs
global answer = 42
class 0 Controller
  on 3 start
  on 50 fifty
  on 51 fiftyOne
  on 60 sixty
  on 61 sixtyOne
  on 62 withArg
  on 90 natives
class 1 Worker
  on 70 seventy
  on 71 seventyOne
method start
  debugPrintString("started")
method fifty
  assignValue(runs, add(runs, 1))
  debugPrintString("fired 50")
method fiftyOne
  debugPrintString("fired 51")
method sixty
  debugPrintString("fired 60")
method sixtyOne
  debugPrintString("fired 61")
method withArg
  debugPrintFloat("arg ", getParamRef(1))
method seventy
  debugPrintString("slot 70")
method seventyOne
  addTimer(getSelf(), 70, 1000)
method natives
  addTimerOnce(getSelf(), 60, 0)
  addTimerOnce(getSelf(), 60, 0)
  addTimer(getSelf(), 61, 0)
  addTimer(getSelf(), 61, 0)
  addTimerArg(getSelf(), 62, 0, answer)
  addTimer(getSelf(), 51, 500)
  addTimer(getParam(1), 51, 0)
  cancelTimers(getParam(1))
  processTimers()
  waitListPut(getParam(1), 7)
  waitListPut(6, 7)
  debugPrintFloat("count ", waitListCount(7))
  debugPrintFloat("has ", waitListHas(6))
  debugPrintFloat("has ", waitListHas(8))
  debugPrintFloat("take ", waitListTake(7))
  debugPrintFloat("take ", waitListTake2(7))
  debugPrintFloat("take ", waitListTake(7))
  debugPrintFloat("slot ", addUpdateSlot(getParam(1), 70, 0))
  tickUpdateSlots()
)";

int32_t twentyMsFrames() { return 20; }
Addr g_runsCell = 0;
int32_t sevenMsPerRun() { return 7 * truncToInt(cellF32(g_runsCell)); }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-timers-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    const KsbAssembly program = assemble(kProgram);
    ASSERT_TRUE(program.ok()) << program.error;
    const std::filesystem::path path = folder_ / "timers.ksb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    object_ = addrOf(Safe_alloc(64));
    {
      StderrCapture quiet;
      ASSERT_EQ(loadScriptProgram(path.c_str(), 0, object_), 1);
      scriptRunFrame();
    }
    g_runsCell = scriptLayout.valueArea + 4 * loadU16(toPtr<uint8_t>(scriptLayout.globalOffsets));
    clearTimers();
    setTimerRingPositionForTest(0);
    setTimerClocksForTest(twentyMsFrames, sevenMsPerRun);
    setQuitFlag(0);
  }
  void TearDown() override {
    setTimerClocksForTest(nullptr, nullptr);
    clearTimers();
    {
      StderrCapture quiet;
      unloadScriptProgram();
    }
    Safe_free(toPtr<void>(object_));
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // What one engine-side call printed.
  static std::string fire(void (*pass)()) {
    StderrCapture capture;
    pass();
    return capture.text();
  }

  static int usedTimers() {
    int n = 0;
    for (const TimerMessage& t : timerMessages) n += t.instance != 0xFFFF;
    return n;
  }

  std::filesystem::path folder_;
  Addr object_ = 0;
};

TEST_F(Timers, CountsDownByFrameTimeAndFiresOnce) {
  addTimerMessage(0, 51, 50.0f, 0, 0);
  EXPECT_EQ(fire(processTimers), "");  // 50 -> 30
  EXPECT_EQ(timerMessages[0].delay, 30.0f);
  EXPECT_EQ(fire(processTimers), "");  // 30 -> 10
  EXPECT_EQ(fire(processTimers), "fired 51\n");
  EXPECT_EQ(usedTimers(), 0);
  EXPECT_EQ(loadU32(&timerMessages[0].delay), 0xFFFFFFFFu);  // a freed record is all ones but its argument
  EXPECT_EQ(timerMessages[0].argument, 0u);
  EXPECT_EQ(timerMessages[0].senderClass, 0xFFFFFFFFu);
  EXPECT_EQ(fire(processTimers), "");
}

// The second handler takes 7 ms of the 6 ms budget: the pass stops behind it and the next one starts there.
TEST_F(Timers, SendBudgetStopsThePassAndTheRingPositionIsKept) {
  setTimerRingPositionForTest(198);
  addTimerMessage(0, 61, 0.0f, 0, 0);   // record 0
  addTimerMessage(0, 50, 10.0f, 0, 0);  // record 1, due after this frame's count-down
  addTimerMessage(0, 60, 0.0f, 0, 0);   // record 2
  EXPECT_EQ(fire(processTimers), "fired 61\nfired 50\n");
  EXPECT_EQ(timerRingPosition(), 2);
  EXPECT_EQ(fire(processTimers), "fired 60\n");
  // A pass that spends less than the budget makes one whole turn and ends where it began.
  EXPECT_EQ(timerRingPosition(), 2);
  clearTimers();
  EXPECT_EQ(timerRingPosition(), 2);
}

TEST_F(Timers, ArgumentInvalidInstanceAndUnusedSlots) {
  StderrCapture capture;
  const Addr answer = scriptLayout.valueArea + 4 * loadU16(toPtr<uint8_t>(scriptLayout.globalOffsets) + 2);
  addTimerMessage(0, 62, 0.0f, answer, 0);
  addTimerMessage(0xFFFF, 51, 0.0f, 0, 0);
  addTimerMessage(7, 51, 0.0f, 0, 0);  // slot 7 holds no instance: dropped when it fires
  EXPECT_EQ(usedTimers(), 2);
  processTimers();
  EXPECT_EQ(usedTimers(), 0);
  EXPECT_EQ(capture.text(),
            "Can't set up timer messages for invalid scripts!\n"
            "arg 42.000000\n");
}

TEST_F(Timers, OnceCancelAndFullTable) {
  addTimerMessage(0, 60, 10.0f, 0, 1);
  addTimerMessage(0, 60, 10.0f, 0, 1);
  addTimerMessage(0, 61, 10.0f, 0, 0);
  addTimerMessage(0, 61, 10.0f, 0, 0);
  addTimerMessage(3, 61, 10.0f, 0, 0);
  EXPECT_EQ(usedTimers(), 4);
  cancelTimers(3);
  EXPECT_EQ(usedTimers(), 3);
  EXPECT_EQ(fire(processTimers), "fired 60\nfired 61\nfired 61\n");
  // Once: a timer already pending blocks a second; after it has fired a new one may be set.
  addTimerMessage(0, 60, 10.0f, 0, 1);
  addTimerMessage(0, 61, 10.0f, 0, 1);  // another message of the same instance is not blocked
  EXPECT_EQ(usedTimers(), 2);
  for (int i = 0; i < kTimerMessageCount + 5; ++i) addTimerMessage(0, 61, 1000.0f, 0, 0);
  EXPECT_EQ(usedTimers(), kTimerMessageCount);
  cancelTimers(0);
  EXPECT_EQ(usedTimers(), 0);
}

TEST_F(Timers, UpdateSlotsFireWhenTheDelayIsBelowTheFrameTime) {
  const uint16_t worker = scriptCreateInstance(1, object_, nullptr);
  ASSERT_NE(worker, 0xFFFF);
  EXPECT_EQ(addUpdateSlot(worker, 70, 30.0f), 1);
  EXPECT_EQ(addUpdateSlot(worker, 70, 20.0f), 1);
  EXPECT_EQ(fire(tickUpdateSlots), "");  // 30 -> 10; 20 is not below 20 -> 0
  EXPECT_EQ(updateSlots[0].delay, 10.0f);
  EXPECT_EQ(fire(tickUpdateSlots), "slot 70\nslot 70\n");
  EXPECT_EQ(updateSlots[0].instance, 0);
  EXPECT_EQ(updateSlots[1].instance, 0);

  scriptSendMessage(worker, 71);  // a timer set by the worker records the worker's class
  EXPECT_EQ(timerMessages[0].instance, worker);
  EXPECT_EQ(timerMessages[0].senderClass, 1u);

  for (int i = 0; i < kUpdateSlotCount; ++i) EXPECT_EQ(addUpdateSlot(worker, 70, 1000.0f), 1);
  StderrCapture capture;
  EXPECT_EQ(addUpdateSlot(worker, 70, 1000.0f), 0);
  EXPECT_EQ(capture.text(), "Game Error: Out of update slots!\n");
}

// The natives take their operands in order and truncate ids; the argument is the operand's own storage.
TEST_F(Timers, NativesFromAScript) {
  const uint16_t worker = scriptCreateInstance(1, object_, nullptr);
  ASSERT_EQ(worker, 1);
  setCallArg(0x3F800000u, 1);  // 1.0: the worker's id
  StderrCapture capture;
  scriptSendMessage(0, 90);
  EXPECT_EQ(capture.text(),
            "fired 60\nfired 61\nfired 61\narg 42.000000\n"
            "count 2.000000\nhas 1.000000\nhas 0.000000\n"
            "take 1.000000\ntake 6.000000\ntake -1.000000\n"
            "slot 1.000000\nslot 70\n");
  EXPECT_EQ(usedTimers(), 1);  // the 500 ms timer
  EXPECT_EQ(timerMessages[4].message, 51);
  EXPECT_EQ(timerMessages[4].delay, 480.0f);
}

TEST_F(Timers, WaitList) {
  StderrCapture capture;
  waitListPut(5, 7);
  waitListPut(6, 7);
  waitListPut(9, 8);
  waitListPut(5, 7);
  EXPECT_EQ(capture.text(),
            "Dude, you added the same thing twice on the wait list \n"
            "PUT: class: 7  script: 5\n");
  EXPECT_EQ(waitList[3].instance, 0);  // the duplicate was not stored
  EXPECT_EQ(waitListTakeClass(7), 5);
  waitListPut(4, 7);  // takes the first free record, ahead of 6
  EXPECT_EQ(waitListTakeClass(7), 4);
  EXPECT_EQ(waitListTakeClass(7), 6);
  EXPECT_EQ(waitListTakeClass(7), -1);
  EXPECT_EQ(waitListTakeClass(8), 9);
  for (int i = 0; i < kWaitListCount + 3; ++i) waitListPut(static_cast<uint16_t>(100 + i), 2);
  EXPECT_EQ(waitList[kWaitListCount - 1].instance, 100 + kWaitListCount - 1);
  clearTimers();
  EXPECT_EQ(waitListTakeClass(2), -1);
}

}  // namespace
