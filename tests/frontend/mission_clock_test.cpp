// The mission clock: the countdown text from limit, start and the frame clock, the same text for any value,
// and the two texts as engine globals of their own.
#include <cstring>
#include <string>

#include "frontend/mission_clock.h"
#include "script/engine_globals.h"
#include "script_call_fixture.h"

namespace {

void setGlobal(uint32_t id, float v) { storeF32(engineGlobalCell(id), v); }
float global(uint32_t id) { return loadF32(engineGlobalCell(id)); }

struct MissionClock : ScriptCall {};

TEST_F(MissionClock, CountdownFromLimitStartAndFrameClock) {
  load("  updateMissionClock(getParam(1)) ? next : end\n"
       "  debugPrintString(engine[53])\n"
       "  debugPrintFloat(\"left \", engine[51])\n");
  struct Case {
    float limit, start;
    int32_t clock;
    const char* text;
    float stored;
  } cases[] = {
      {65000, 1000, 1000, "01:05\n", 65000},
      {600000, 1000, 1000, "10:00\n", 600000},
      {6000000, 1000, 1000, "100:00\n", 6000000},
      {70000, 5000, 10000, "01:05\n", 65000},       // 5 s gone of 70
      {59999, 0, 0, "00:59\n", 59999},              // seconds truncated
      {0, 100000, 100500, "00:00\n", 0},            // -500: shown and stored as 0
      {0, 0, 61000, "00:00\n", 0},                  // -61 s: minutes and seconds both negative
  };
  for (const Case& c : cases) {
    setGlobal(kGlobalClockLimit, c.limit);
    setGlobal(kGlobalClockStart, c.start);
    frameState.lastFrameClock = c.clock;
    setCallArg(0, 1);  // off = 0.0
    char want[64];
    std::snprintf(want, sizeof want, "%s\nleft %f\n", c.text, static_cast<double>(c.stored));
    EXPECT_EQ(send(), want) << c.limit << " " << c.start << " " << c.clock;
  }

  // Off: the dashes, and the remaining time is left as it was.
  setGlobal(kGlobalClockRemaining, 1234.0f);
  setGlobal(kGlobalClockLimit, 0);
  const float one = 1.0f;
  uint32_t bits;
  std::memcpy(&bits, &one, 4);
  setCallArg(bits, 1);
  EXPECT_EQ(send(), "--:--\nleft 1234.000000\n");
  frameState.lastFrameClock = 0;
}

// formatClock writes text 54 only; each text keeps to its own 16 bytes, so the cells after them stay.
TEST_F(MissionClock, FormatClockIntoItsOwnText) {
  std::strcpy(engineGlobalText(kGlobalClockTextA), "keep");
  setGlobal(55, 55.0f);
  setGlobal(kGlobalClockRemaining, 7.0f);
  const std::string out = run(
      "  formatClock(65000, 0) ? next : end\n"
      "  debugPrintString(engine[54])\n"
      "  formatClock(65000, 0.5) ? next : end\n"
      "  debugPrintString(engine[54])\n"
      "  formatClock(-500, 0)\n"
      "  debugPrintString(engine[54])\n"
      "  formatClock(3599999, 0)\n"
      "  debugPrintString(engine[54])\n"
      "  debugPrintString(engine[53])\n");
  EXPECT_EQ(out, "01:05\n\n--:--\n00:00\n\n59:59\n\nkeep\n");
  EXPECT_EQ(global(kGlobalClockRemaining), 7.0f);

  // Eight-digit minutes: twelve bytes with the line feed, inside the text.
  formatClock(2.0e12f, 0.0f);
  const char* text = engineGlobalText(kGlobalClockTextB);
  EXPECT_EQ(std::strlen(text), 12u) << text;
  EXPECT_EQ(text[8], ':');
  EXPECT_EQ(text[11], '\n');
  EXPECT_EQ(global(55), 55.0f);
  EXPECT_EQ(engineGlobalText(kGlobalClockTextB), engineGlobalText(kGlobalClockTextA) + kEngineGlobalTextBytes);
  // Too large for whole seconds: the x86 conversion gives a negative count, shown as 0.
  formatClock(3.0e12f, 0.0f);
  EXPECT_STREQ(text, "00:00\n");
}

}  // namespace
