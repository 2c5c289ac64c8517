#include "characters/dcn_points.h"

// Filled in with the DCN points.
void dcnLoadGroup(Addr) {}
