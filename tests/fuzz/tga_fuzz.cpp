// TGA backdrops: the input is "backdrop.tga", read by the TGA reader; an image it reads is then shown as the
// backdrop natives show it (read again, turned into 24 bits and drawn over the display page) and put away.
// Images it refuses are not shown: showing one would only draw the empty page, at a cost of many reads.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "render/tga.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("tga");
  if (!initRenderer()) {
    std::fprintf(stderr, "tga fuzz: the renderer does not start\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string stem = fuzz::scratchPath("backdrop");
  if (!fuzz::writeFile(stem + ".tga", data, size)) return 0;
  TgaImage image{};
  const int read = readTga((stem + ".tga").c_str(), &image);
  freeTga(&image);
  if (!read) return 0;
  showBackdrop(stem.c_str());
  // The backdrop goes with the level's textures; the page is cleared only when none was held.
  if (rwBackend.backdrop.pixels) unloadTextures();
  return 0;
}
