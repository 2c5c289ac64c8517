// The path network: the level's paths and the junctions that scripts declare.
#pragma once

#include "shell/address_space.h"

// Appends the path of a level's type-5 param record (its payload).
void addPath(Addr payload);
