// The keyboard layout: PC set-1 scan codes to virtual keys (the codes that the binding maps index), and
// whether Caps Lock is held down.
#pragma once

#include <cstdint>

// A loaded layout; 0 is none.
using KeyboardLayout = uint32_t;

// Loads the active layout and makes it current. There is one layout, the US one.
KeyboardLayout keyboardLoadActiveLayout();
// The virtual key of a scan code, without telling left and right keys apart (both Shift keys give 16); 0 for
// codes without a key and for an unknown layout.
uint32_t keyboardScanToVirtualKey(uint32_t scanCode, KeyboardLayout layout);
// 1 while the Caps Lock key is held down.
int keyboardCapsLockHeld();

// Tests: force the Caps Lock answer (0 or 1), or -1 to ask the host again.
void keyboardSetCapsLockForTest(int held);
