// The mouse device's steps of start-up. The device is made before loadGame; its cooperation level needs the
// main window, which exists only once the display is open, so loadGame takes that step.
#pragma once

// Creates the input object and the mouse device and sets its data format; the first step that fails writes
// its one debug line and the later steps are skipped, leaving the game without a mouse device.
void createMouseDevice();
// Sets the cooperation level with the main window, when the device exists with its data format set; writes
// its debug line when that fails (the device then stays at its default level).
void setMouseCooperation();
