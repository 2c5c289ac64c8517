#include "shell/controllers.h"

#include "script/script_instances.h"

float* const controllerScriptBlock = regionPlace<float>(2);

uint16_t controllerScriptInstance() {
  // An id outside the instance table is no instance; the send ignores it.
  int32_t id = truncToInt(controllerScriptBlock[1]);
  return id >= 0 && id < kMaxInstances ? static_cast<uint16_t>(id) : kNoInstance;
}

void postFrameMessage() { scriptSendMessage(controllerScriptInstance(), 72); }

void postObjectCreated(Addr object) {
  setCallArg(object, 1);
  scriptSendMessage(controllerScriptInstance(), 346);
}

void dispatchInput(InputEvent*, int32_t) {}
void resetGameState() {}
