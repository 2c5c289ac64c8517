#include "world/body_natives.h"

// Empty until the body natives are built.
void pushBody(ObjectRecord*, float, float, float) {}
