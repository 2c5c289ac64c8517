/*
 * Turns millisecond values into minutes-and-seconds text written straight into engine global text
 * buffers. The two natives share one formatter and one off text; the countdown also reads the
 * frame clock and stores its remaining time as a number.
 */
#include "frontend/mission_clock.h"

#include <cstdio>
#include <cstring>

#include "base/frame_state.h"
#include "script/engine_globals.h"
#include "script/native_shapes.h"
#include "script/native_table.h"

namespace {

constexpr char kClockOff[] = "--:--";

float global(uint32_t id) { return loadF32(engineGlobalCell(id)); }

}  // namespace

void formatClockText(float ms, char* out) {
  const int32_t s = truncToInt(ms * 0.001f);
  // Division toward zero, the remainder with the sign of s; what comes out negative shows as 0.
  int32_t minutes = s / 60;
  int32_t seconds = s % 60;
  if (minutes < 0) minutes = 0;
  if (seconds < 0) seconds = 0;
  // The format supplies the zero before a part below 10: 75500 ms is 75 s, so 1 and 15 pick
  // "0%d:%d\n" and give 01:15.
  const char* format = minutes > 9 ? (seconds > 9 ? "%d:%d\n" : "%d:0%d\n") : (seconds > 9 ? "0%d:%d\n" : "0%d:0%d\n");
  std::snprintf(out, kEngineGlobalTextBytes, format, minutes, seconds);
}

void updateMissionClock(float off) {
  char* text = engineGlobalText(kGlobalClockTextA);
  if (off != 0.0f) {
    // The size counts the terminating null, so the copy also ends the text.
    std::memcpy(text, kClockOff, sizeof kClockOff);
    return;
  }
  const float remaining =
      global(kGlobalClockLimit) - (static_cast<float>(getFrameClock()) - global(kGlobalClockStart));
  // Only the stored number is raised to 0 here; the formatter takes the raw value and floors each
  // part itself, so -61000 ms shows 00:00.
  storeF32(engineGlobalCell(kGlobalClockRemaining), remaining < 0.0f ? 0.0f : remaining);
  formatClockText(remaining, text);
}

void formatClock(float ms, float off) {
  char* text = engineGlobalText(kGlobalClockTextB);
  if (off != 0.0f)
    std::memcpy(text, kClockOff, sizeof kClockOff);
  else
    formatClockText(ms, text);
}

void registerMissionClockNatives() {
  registerNative(116, "updateMissionClock", plainNative<updateMissionClock>);
  registerNative(117, "formatClock", plainNative<formatClock>);
}
