/*
 * Keeps one mouse device that is set up in steps and read as relative motion plus button states.
 * The object comes before the device, and the device before the data format, cooperation level and
 * acquisition. A read combines what SDL reports for a real window with motion and buttons injected
 * by the feed and test functions. All of it lives in one shared state that releasing resets.
 */
#include "platform/input/mouse_device.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>

namespace {

struct MouseDevice {
  bool object = false;
  bool device = false;
  bool format = false;
  bool cooperative = false;
  bool acquired = false;
  void* window = nullptr;
  // Number of the setup step that is made to fail; 0 lets them all through.
  int failStep = 0;
  int32_t injectedDx = 0;
  int32_t injectedDy = 0;
  uint8_t injectedButtons = 0;
};

MouseDevice g_mouse;

// Many lines of one pass add up; the sum stops at the ends of the range instead of wrapping.
int32_t addCounts(int32_t a, int32_t b) {
  // The sum is formed in 64 bits, where two 32-bit values cannot overflow: 2147483647 plus 1 is
  // held at 2147483647.
  const int64_t sum = static_cast<int64_t>(a) + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

}  // namespace

int inputCreateObject() {
  if (g_mouse.failStep == 1) return 0;
  g_mouse.object = true;
  return 1;
}

int inputCreateMouseDevice() {
  if (!g_mouse.object || g_mouse.failStep == 2) return 0;
  g_mouse.device = true;
  return 1;
}

int mouseSetDataFormat() {
  if (!g_mouse.device || g_mouse.failStep == 3) return 0;
  g_mouse.format = true;
  return 1;
}

int mouseSetCooperativeLevel(void* window) {
  if (!g_mouse.device || g_mouse.failStep == 4) return 0;
  g_mouse.cooperative = true;
  g_mouse.window = window;
  return 1;
}

int mouseAcquire() {
  if (!g_mouse.device) return 0;
  g_mouse.acquired = true;
  // Exclusive use in a real window: the pointer is captured and reports relative motion.
  if (g_mouse.window && g_mouse.cooperative && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_TRUE);
  return 1;
}

void mouseUnacquire() {
  // The window and cooperation level stay set, so a later mouseAcquire can capture the pointer
  // again without repeating the setup.
  if (g_mouse.acquired && g_mouse.window && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
  g_mouse.acquired = false;
}

int mouseExists() { return g_mouse.device ? 1 : 0; }

MouseReadResult mouseGetState(MouseState* state) {
  if (!g_mouse.device) return kMouseReadFailed;
  // Both early returns leave *state and the injected motion alone, so motion fed while the device
  // is not acquired waits for the next successful read.
  if (!g_mouse.acquired) return kMouseReadInputLost;
  std::memset(state, 0, sizeof *state);
  uint32_t sdlButtons = 0;
  if (g_mouse.window && SDL_WasInit(SDL_INIT_VIDEO)) {
    int x = 0, y = 0;
    // SDL returns the motion since the previous call, so each read uses it up.
    sdlButtons = SDL_GetRelativeMouseState(&x, &y);
    state->dx = x;
    state->dy = y;
  }
  state->dx = addCounts(state->dx, g_mouse.injectedDx);
  state->dy = addCounts(state->dy, g_mouse.injectedDy);
  // Motion is reported once, but injectedButtons stays, because a button remains down until it is
  // let go.
  g_mouse.injectedDx = g_mouse.injectedDy = 0;
  // Listed in this device's button order: left, right, middle, then the first extra button. SDL
  // numbers middle before right, so its bits cannot be copied straight across.
  const uint32_t sdlMasks[4] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK};
  for (int b = 0; b < 4; ++b) {
    bool down = (sdlButtons & sdlMasks[b]) || (g_mouse.injectedButtons & (1u << b));
    state->buttons[b] = down ? 0x80 : 0;
  }
  return kMouseReadOk;
}

void mouseRelease() {
  // Must run before the reset below, which clears the acquired flag and the window that this test
  // needs.
  if (g_mouse.acquired && g_mouse.window && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
  // The forced failure is carried over, so a test can set it before the device is released and set
  // up again.
  int failStep = g_mouse.failStep;
  g_mouse = MouseDevice{};
  g_mouse.failStep = failStep;
}

int mouseButtonCount() { return g_mouse.device ? 4 : 0; }

void mouseFeedMotion(int32_t dx, int32_t dy) {
  g_mouse.injectedDx = addCounts(g_mouse.injectedDx, dx);
  g_mouse.injectedDy = addCounts(g_mouse.injectedDy, dy);
}

void mouseFeedButton(int button, int down) {
  if (button < 0 || button > 3) return;
  const uint8_t bit = static_cast<uint8_t>(1u << button);
  // Changes one bit and keeps the others: with button 0 held, pressing button 2 turns 1 into 5,
  // and letting go of button 0 leaves 4.
  g_mouse.injectedButtons = static_cast<uint8_t>(down ? g_mouse.injectedButtons | bit : g_mouse.injectedButtons & ~bit);
}

void mouseFailStepForTest(int step) { g_mouse.failStep = step; }

void mouseInjectForTest(int32_t dx, int32_t dy, uint8_t buttonMask) {
  g_mouse.injectedDx += dx;
  g_mouse.injectedDy += dy;
  // Replaces the whole mask, unlike mouseFeedButton, so a button missing from buttonMask is let
  // go.
  g_mouse.injectedButtons = buttonMask;
}
