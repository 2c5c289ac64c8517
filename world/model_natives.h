// The natives through which scripts change and query objects' models, and what the engine keeps for them.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;

// Multiplies every vertex of the object's model by factor (for factor > 0 the face planes and the face group
// spheres with it, so that contacts and culling keep to the new shape); the object's position is multiplied
// by 0.00328084, not by factor.
void scaleModel(ObjectRecord* obj, float factor);

// A hex unload takes these objects (worldObjectOfBlock): a sky object among them is let go of.
void releaseBlockSky(Addr start, Addr end, int32_t hex);
// The level's objects are going: no sky object stays.
void releaseLevelSky();

// Fills the native-table indexes of the model and field natives.
void registerModelNatives();
