#include "shell/controllers.h"

void dispatchInput(InputEvent*, int32_t) {}
void postFrameMessage() {}
void postObjectCreated(Addr) {}
void resetGameState() {}
