#include "platform/win/win.h"
#include "shell/services.h"

// The window the display opened (null before that, and in headless runs).
void* getWindowHandle() { return winMainWindow(); }
