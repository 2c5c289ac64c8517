/*
 * Serves debug output, message boxes, the cursor, the screen size and the clock through SDL and
 * the standard library. State sits in file-level variables that outlive the window, so the cursor
 * count is kept while video is down and applied when a window is set. A time reading comes from
 * the injected clock if there is one, else from the fixed-step clock when its step is set, else
 * from the monotonic clock.
 */
#include "platform/win/win.h"

#include <SDL2/SDL.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<void*> g_mainWindow{nullptr};
int g_cursorCount = 0;
uint32_t (*g_injectedClock)() = nullptr;
std::atomic<void (*)(const char*)> g_debugHook{nullptr};
void (*g_passStartHook)() = nullptr;

uint32_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The sum is made in 64 bits and then cut to 32, so the reading wraps after about 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Fixed-step clock state: the step (0 = off) and the reading that stands still within one pass.
struct FixedStep {
  uint32_t step = 0;
  uint32_t now = 0;
  FixedStep() {
    const char* env = std::getenv("VANTREL_FIXED_STEP_MS");
    if (env && *env) {
      long v = std::strtol(env, nullptr, 10);
      if (v > 0 && v < 100000) step = static_cast<uint32_t>(v);
      now = monotonicMs();
    }
  }
};

FixedStep& fixedStep() {
  // Built on first use, so the environment is read once and later changes to it have no effect.
  static FixedStep f;
  return f;
}

}  // namespace

void winDebugOutput(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
  // One load serves both the test and the call: a hook removed by another thread in between cannot
  // become a null call.
  if (auto hook = g_debugHook.load()) hook(text);
}

void winSetDebugOutputHook(void (*hook)(const char*)) { g_debugHook.store(hook); }

int winMessageBox(void* owner, const char* text, const char* title) {
  std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  void* window = owner ? owner : g_mainWindow.load();
  if (window) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", text ? text : "",
                             static_cast<SDL_Window*>(window));
  }
  return 1;
}

void winSetMainWindow(void* window) {
  g_mainWindow.store(window);
  // The game hides the cursor before its display opens; the new window must show the count as it stands.
  if (window && SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}
void* winMainWindow() { return g_mainWindow.load(); }

int winShowCursor(bool show) {
  g_cursorCount += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return g_cursorCount;
}

void winScreenSize(int* width, int* height) {
  int w = 640, h = 480;
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
      w = mode.w;
      h = mode.h;
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

uint32_t winTimeMs() {
  if (g_injectedClock) return g_injectedClock();
  FixedStep& f = fixedStep();
  if (f.step) return f.now;
  return monotonicMs();
}

uint32_t winTickCount() { return winTimeMs(); }

void winBeginPass() {
  FixedStep& f = fixedStep();
  // With a step of 16, a clock at 5000 stands at 5016 before the hook runs.
  if (f.step) f.now += f.step;
  if (g_passStartHook) g_passStartHook();
}

void winSetPassStartHook(void (*hook)()) { g_passStartHook = hook; }

void winSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void winSetClock(uint32_t (*clock)()) { g_injectedClock = clock; }
