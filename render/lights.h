// The 32 dynamic lights and their collection for the object being drawn.
#pragma once

struct ObjectRecord;
struct ViewContext;

constexpr int kLightCount = 32;

// Zeroes every light record.
void lightClearAll();
// Fills ctx's light list with the lights that reach a dynamic object (far node models as lightObjectFar).
void lightObject(ViewContext* ctx, ObjectRecord* object);
// The same, leaving out the lights of very large reach; used for static objects.
void lightObjectFar(ViewContext* ctx, ObjectRecord* object);
// Once per drawn frame: runs the light timers down and frees the lights whose time is up.
void lightUpdateTimers();
