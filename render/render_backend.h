// The render back-end operations that the scene code, the front end and the natives call. Each program links
// exactly one build of them.
#pragma once

// Opens the 640 x 480 display; 1 on success.
int initRenderer();
// Releases the display; safe to call when it is not open, and twice.
void shutdownRenderer();
