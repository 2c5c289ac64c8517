// The preferences store: the input is the store's file, read as the game reads it: every preference, the
// three binding blobs into the binding maps, the movie folder. Then one value is written twice: the second
// rewrite must leave the file exactly as the first did, or the store's writer and reader disagree.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/preferences.h"
#include "base/services.h"
#include "frontend/movie_playback.h"
#include "fuzz_support.h"
#include "shell/input_devices.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("registry");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath("registry");
  if (!fuzz::writeFile(path, data, size)) return 0;
  for (const PreferenceName& p : {kPrefMouseSpeed, kPrefAimingInverted, kPrefVidmode, kPrefColorMode, kPrefGamma,
                                  kPrefDefaultTextSize, kPrefTemplateGuardsOn, kPrefRandomGuardsOn, kPrefVolume,
                                  kPrefChannelSwap})
    readPref(p.name, p.defaultValue);
  inputLoadBindings();
  char folder[260];
  getMovieDir(folder, sizeof folder);

  writePref(kPrefGamma.name, 5);
  const std::string first = fileText(path);
  writePref(kPrefGamma.name, 5);
  if (fileText(path) != first) {
    std::fprintf(stderr, "registry fuzz: a rewrite changed the store\n");
    std::abort();
  }
  return 0;
}
