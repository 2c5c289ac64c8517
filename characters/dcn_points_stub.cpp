#include "characters/dcn_points.h"

// Filled in with the DCN points.
void dcnLoadGroup(Addr) {}

// No point is claimed until the spawners claim them.
DcnPoint* dcnPointOfObject(const ObjectRecord*) { return nullptr; }
