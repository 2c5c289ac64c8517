#include "script/native_table.h"

void registerRenderNatives() {}
