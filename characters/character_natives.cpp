#include "characters/animation.h"
#include "characters/path_network.h"
#include "script/native_table.h"

void registerCharacterNatives() {
  registerPathNatives();
  registerAnimationNatives();
}
