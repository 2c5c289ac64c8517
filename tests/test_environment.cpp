// Linked into every test program: tests always run headless, and know where the build keeps the programs.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("VANTREL_BUILD_DIR", VANTREL_BUILD_DIR, 0);
  }
} g_testEnvironment;

}  // namespace
