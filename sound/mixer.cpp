#include "sound/mixer.h"

void mixerUpdate(int32_t) {}
