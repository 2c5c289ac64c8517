#include "world/mission_world.h"

#include "characters/character_records.h"
#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "script/pools.h"

// Filled in with the level set-up and binding tables.
void resetMissionWorld() {
  clearAnimStackClaims();
  resetCharacterTables();
  resetMenus();
  resetTextParam();
}
