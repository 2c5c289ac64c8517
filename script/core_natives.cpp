#include "script/core_natives.h"

void registerCoreNatives() {}
