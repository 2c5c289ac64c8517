// The sound mixer's per-frame update.
#pragma once

#include <cstdint>

void mixerUpdate(int32_t ms);
