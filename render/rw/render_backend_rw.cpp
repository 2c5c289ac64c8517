/*
 * Reports success at start-up and does nothing at shutdown.
 */
#include "render/render_backend.h"

int initRenderer() { return 1; }
void shutdownRenderer() {}
