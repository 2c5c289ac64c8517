#include "platform/input/keyboard_layout.h"

#include <SDL2/SDL.h>

namespace {

constexpr KeyboardLayout kUsLayout = 0x0409;

// Set-1 scan code -> virtual key, US layout. The keypad shares its codes with the navigation keys; without the
// extended prefix they read as the navigation keys.
constexpr uint8_t kScanToVk[0x59] = {
    // 0x00
    0, 27, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 189, 187, 8, 9,
    // 0x10
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 219, 221, 13, 17, 'A', 'S',
    // 0x20
    'D', 'F', 'G', 'H', 'J', 'K', 'L', 186, 222, 192, 16, 220, 'Z', 'X', 'C', 'V',
    // 0x30
    'B', 'N', 'M', 188, 190, 191, 16, 106, 18, 32, 20, 112, 113, 114, 115, 116,
    // 0x40
    117, 118, 119, 120, 121, 144, 145, 36, 38, 33, 109, 37, 12, 39, 107, 35,
    // 0x50
    40, 34, 45, 46, 0, 0, 226, 122, 123,
};

int g_capsOverride = -1;

}  // namespace

KeyboardLayout keyboardLoadActiveLayout() { return kUsLayout; }

uint32_t keyboardScanToVirtualKey(uint32_t scanCode, KeyboardLayout layout) {
  if (layout != kUsLayout || scanCode >= sizeof kScanToVk) return 0;
  return kScanToVk[scanCode];
}

int keyboardCapsLockHeld() {
  if (g_capsOverride >= 0) return g_capsOverride;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  return keys && SDL_SCANCODE_CAPSLOCK < count && keys[SDL_SCANCODE_CAPSLOCK] ? 1 : 0;
}

void keyboardSetCapsLockForTest(int held) { g_capsOverride = held < 0 ? -1 : held ? 1 : 0; }
