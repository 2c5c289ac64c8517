#include "world/mission_world.h"

#include "characters/character_records.h"
#include "characters/dcn_points.h"
#include "characters/effects.h"
#include "characters/inventory.h"
#include "characters/path_network.h"
#include "characters/shots.h"
#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "render/camera_records.h"
#include "script/engine_globals.h"
#include "script/pools.h"
#include "world/hex_grid.h"
#include "world/level_setup.h"
#include "world/object_store.h"
#include "world/texture_table.h"

// The animation slots, the sequencer tables and the guard clearance live for the whole run.
void resetNativeRecordPools() {
  clearNativeTypePools();
  resetCharacterTables();
  dcnReset();
}

void resetMissionWorld() {
  resetScriptPools();
  clearShotTables();
  resetCameraRecords();
  clearLevelSetupTables();
  clearHexMarks();
  clearTextureAttributes();
  resetInventories();
  resetMenus();
  resetTextParam();
  clearMissionGlobals();
  resetEffects();
  resetCloneParams();
  resetNativeRecordPools();
  clearPaths();
  // Last, so that a fresh registry gets both values at every start.
  storeGuardPreferences();
}
