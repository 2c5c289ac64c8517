#include "script/core_natives.h"
#include "script/native_table.h"

void registerScriptNatives() { registerCoreNatives(); }
