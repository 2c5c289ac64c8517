/*
 * Gathers the script native registration of the character modules behind one call, while the ids
 * and handlers stay in the modules themselves.
 */
#include "characters/animation.h"
#include "characters/character_damage.h"
#include "characters/character_links.h"
#include "characters/combat_sequencer.h"
#include "characters/effects.h"
#include "characters/dcn_points.h"
#include "characters/groups.h"
#include "characters/inventory.h"
#include "characters/path_network.h"
#include "characters/perception.h"
#include "characters/shots.h"
#include "characters/steering.h"
#include "script/native_table.h"

void registerCharacterNatives() {
  registerPathNatives();
  registerDamageNatives();
  registerCharacterLinkNatives();
  registerAnimationNatives();
  // The ids entered here are not one block: 254 and 256 are taken but 255 is not, so a number
  // within the range 254 to 283 need not belong to the sequencer.
  registerCombatSequencerNatives();
  registerGroupNatives();
  registerShotNatives();
  registerPerceptionNatives();
  registerInventoryNatives();
  registerEffectNatives();
  registerDcnNatives();
  registerSteeringNatives();
}
