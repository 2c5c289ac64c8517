/*
 * Fills the native table by running the five groups' registration functions in turn, built-ins
 * first.
 */
#include "script/core_natives.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "script/script_runtime_natives.h"

void registerScriptNatives() {
  registerBuiltinNatives();
  registerCoreNatives();
  registerTimerNatives();
  registerVectorNatives();
  registerPoolNatives();
}
