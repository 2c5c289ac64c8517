#include "script/native_table.h"

void registerWorldNatives() {}
