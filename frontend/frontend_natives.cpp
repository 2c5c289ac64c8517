#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "frontend/movie_playback.h"
#include "script/native_table.h"

void registerFrontendNatives() {
  registerNative(349, "playMovie", playMovie);
  registerHudTextNatives();
  registerMenuNatives();
}
