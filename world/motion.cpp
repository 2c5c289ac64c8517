#include "world/motion.h"

void stepPhysics(float) {}
