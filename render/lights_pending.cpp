// The dynamic lights come with their own change; until then no light reaches any object.
#include "render/lights.h"

void lightClearAll() {}
void lightObject(ViewContext*, ObjectRecord*) {}
void lightObjectFar(ViewContext*, ObjectRecord*) {}
void lightUpdateTimers() {}
