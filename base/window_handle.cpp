#include "platform/win/win.h"
#include "base/services.h"

// The window the display opened (null before that, and in headless runs).
void* getWindowHandle() { return winMainWindow(); }
