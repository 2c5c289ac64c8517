/*
 * Answers position and button-count reads for two sticks from one of three sources. A test
 * override wins, then an attached fed stick, then the host controller, which is opened through SDL
 * only when a read gets that far. Callers number sticks 1 and 2, while the arrays behind them are
 * indexed from 0, so each public function that takes a stick number checks it before subtracting
 * 1.
 */
#include "platform/input/joystick.h"

#include <SDL2/SDL.h>

namespace {

struct TestStick {
  // Set with present false, this makes the stick read as absent instead of falling through to the
  // other sources.
  bool overridden = false;
  bool present = false;
  JoystickPosition position{};
  uint32_t buttonCount = 0;
};

// A stick of headless input: its axes as the host's controllers report them, and its buttons.
struct FedStick {
  bool attached = false;
  int16_t x = 0;
  int16_t y = 0;
  uint32_t buttons = 0;
};

TestStick g_test[2];
FedStick g_fed[2];
SDL_Joystick* g_sticks[2] = {nullptr, nullptr};
bool g_subsystemTried = false;
bool g_subsystemUp = false;

bool validStick(int stick) { return stick == 1 || stick == 2; }

// Opens host stick n (0-based) on demand; a stick that was unplugged is closed and looked for again.
SDL_Joystick* hostStick(int n) {
  // The subsystem is started at most once. A failure is remembered, and later reads report no host
  // stick without trying again.
  if (!g_subsystemTried) {
    g_subsystemTried = true;
    g_subsystemUp = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  }
  if (!g_subsystemUp) return nullptr;
  // Refreshes SDL's joystick state without relying on an event loop; the attached test and the
  // axis and button reads that follow depend on it.
  SDL_JoystickUpdate();
  if (g_sticks[n] && !SDL_JoystickGetAttached(g_sticks[n])) {
    SDL_JoystickClose(g_sticks[n]);
    g_sticks[n] = nullptr;
  }
  if (!g_sticks[n] && SDL_NumJoysticks() > n) g_sticks[n] = SDL_JoystickOpen(n);
  return g_sticks[n];
}

// Clamps before narrowing, so 40000 becomes 32767 and does not wrap to a negative value.
Sint16 toAxis(int32_t v) { return static_cast<Sint16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Widens before adding, so the shift cannot overflow 16 bits: -32768 gives 0, -20000 gives 12768
// and 32767 gives 65535.
uint32_t axisToRange(Sint16 v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + 32768); }

}  // namespace

int joystickReadPosition(int stick, JoystickPosition* position) {
  if (!validStick(stick)) return 0;
  const TestStick& t = g_test[stick - 1];
  if (t.overridden) {
    if (!t.present) return 0;
    *position = t.position;
    return 1;
  }
  const FedStick& f = g_fed[stick - 1];
  if (f.attached) {
    position->x = axisToRange(f.x);
    position->y = axisToRange(f.y);
    position->buttons = f.buttons;
    return 1;
  }
  SDL_Joystick* js = hostStick(stick - 1);
  if (!js) return 0;
  // A controller without this axis reads as 32767, the middle of the range, and not as pushed to
  // one end.
  position->x = SDL_JoystickNumAxes(js) > 0 ? axisToRange(SDL_JoystickGetAxis(js, 0)) : 32767;
  position->y = SDL_JoystickNumAxes(js) > 1 ? axisToRange(SDL_JoystickGetAxis(js, 1)) : 32767;
  position->buttons = 0;
  int n = SDL_JoystickNumButtons(js);
  // The mask has 32 bits, and shifting 1u by 32 or more is undefined.
  if (n > 32) n = 32;
  for (int b = 0; b < n; ++b)
    if (SDL_JoystickGetButton(js, b)) position->buttons |= 1u << b;
  return 1;
}

int joystickReadButtonCount(int stick, uint32_t* count) {
  if (!validStick(stick)) return 0;
  const TestStick& t = g_test[stick - 1];
  if (t.overridden) {
    if (!t.present) return 0;
    *count = t.buttonCount > 32 ? 32 : t.buttonCount;
    return 1;
  }
  if (g_fed[stick - 1].attached) {
    *count = 32;
    return 1;
  }
  SDL_Joystick* js = hostStick(stick - 1);
  if (!js) return 0;
  int n = SDL_JoystickNumButtons(js);
  *count = n < 0 ? 0 : n > 32 ? 32 : static_cast<uint32_t>(n);
  return 1;
}

void joystickAttachFed(int stick) {
  // Only the flag changes, so attaching the same stick again, as the script loader does for each
  // of its events, keeps its axes and buttons.
  if (validStick(stick)) g_fed[stick - 1].attached = true;
}

void joystickFeedAxes(int stick, int32_t x, int32_t y) {
  if (!validStick(stick)) return;
  g_fed[stick - 1].x = toAxis(x);
  g_fed[stick - 1].y = toAxis(y);
}

void joystickFeedButton(int stick, int button, int down) {
  if (!validStick(stick) || button < 0 || button > 31) return;
  uint32_t& b = g_fed[stick - 1].buttons;
  b = down ? b | (1u << button) : b & ~(1u << button);
}

void joystickDetachFed() {
  // Axes and buttons are cleared along with the flag, so a stick attached later starts centred
  // with nothing held.
  g_fed[0] = FedStick{};
  g_fed[1] = FedStick{};
}

void joystickSetForTest(int stick, int present, JoystickPosition position, uint32_t buttonCount) {
  if (!validStick(stick)) return;
  g_test[stick - 1] = TestStick{true, present != 0, position, buttonCount};
}

void joystickClearForTest() {
  g_test[0] = TestStick{};
  g_test[1] = TestStick{};
}
