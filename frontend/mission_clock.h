// The mission clock: the HUD countdown from a time limit, and the same minutes-and-seconds text for any other
// millisecond value. Limit, start and remaining time are engine globals 49 to 51 (milliseconds, floats); the two
// texts are engine globals 53 (the countdown) and 54 (formatClock).
#pragma once

#include <cstdint>

// ms as "MM:SS" and a line feed into out (16 bytes): whole seconds truncated, minutes of 100 or more in full,
// negative minutes or seconds shown as 0.
void formatClockText(float ms, char* out);

// Off not 0: text 53 becomes "--:--" and nothing else changes. Otherwise the remaining time (limit minus the
// time since the start, at the frame clock) goes to global 51, raised to 0 when negative, and into text 53.
void updateMissionClock(float off);
// Text 54 becomes "--:--" when off is not 0, else ms as formatClockText gives it.
void formatClock(float ms, float off);

// Natives 116 and 117.
void registerMissionClockNatives();
