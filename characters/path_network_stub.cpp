#include "characters/path_network.h"

// Filled in with the path network.
void addPath(Addr) {}
