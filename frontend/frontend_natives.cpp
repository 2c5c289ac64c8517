#include "frontend/movie_playback.h"
#include "script/native_table.h"

void registerFrontendNatives() { registerNative(349, "playMovie", playMovie); }
