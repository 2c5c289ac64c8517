/*
 * Registers the front end's script natives: playMovie directly, under number 349, and the others
 * through the register function of each module.
 */
#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "frontend/mission_clock.h"
#include "frontend/movie_playback.h"
#include "frontend/progress_file.h"
#include "frontend/settings_natives.h"
#include "script/native_table.h"

void registerFrontendNatives() {
  registerNative(349, "playMovie", playMovie);
  registerHudTextNatives();
  registerMenuNatives();
  registerMissionClockNatives();
  registerProgressNatives();
  registerSettingsNatives();
}
