// The settings natives: gamma, colour mode and video mode, the part of the screen the 3-D view takes, the
// letterboxed frame with overlays only, the frame-rate log and the two guard preferences. Each is a thin bridge
// to the render back end or to the preferences; two placeholders stand for settings that do nothing.
#pragma once

#include <cstdint>

// Draws the queued overlays, presents the frame, blacks out rows 0-39 and 400-479 of the next one and, when
// begin is not 0, starts it.
void showLetterboxFrame(int32_t begin);
// The mode wraps to 0..2 (above 2 gives 0, below 0 gives 2) and is stored as "Vidmode"; it is applied at once
// unless script instance 0 is of class 186 or 242.
void setVidmode(int32_t mode);
// Both fractions are taken as 0 to 1 (NaN as 0) before the back end lays out the view.
void setViewWindow(float top, float bottom);

// Natives 90, 91, 335, 350, 356 and 366 to 373.
void registerSettingsNatives();
