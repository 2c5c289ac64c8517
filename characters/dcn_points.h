// DCN points: the designer-placed character nodes of a level, in three groups.
#pragma once

#include "base/address_space.h"

// Fills group 0, 1 or 2 from a level's type-7 param record (its payload).
void dcnLoadGroup(Addr payload);
