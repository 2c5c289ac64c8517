#include "shell/main_loop.h"

namespace {
int32_t g_quitFlag = 0;
int g_exitStatus = 0;
}  // namespace

int32_t setQuitFlag(int32_t v) { return g_quitFlag = v; }
int32_t getQuitFlag() { return g_quitFlag; }
void requestErrorExit() {
  g_exitStatus = 1;
  g_quitFlag = 1;
}
int programExitStatus() { return g_exitStatus; }
int runProgram() { return g_exitStatus; }
