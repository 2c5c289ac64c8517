// The frame's own costs in pc-glide: the weather field of 10000 particles (preset B, streaks) and the frame
// start with a full-screen backdrop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "platform/glide/glide.h"
#include "platform/win/random.h"
#include "render/glide/glide_render.h"
#include "render/glide/weather_field.h"
#include "render/scene.h"

namespace {

// Opens a scene over a folder named after the process, so that parallel runs do not share files.
// The preferences path is set before the scene opens, and the fixed seed makes runs draw the same
// random numbers. The caller must shut the scene down and remove the returned folder.
std::filesystem::path openBenchScene() {
  addressSpaceInit();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vglide-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("VANTREL_REGISTRY", (folder / "registry").c_str(), 1);
  seedRandom(1);
  initScene();
  return folder;
}

void BM_WeatherPresetB(benchmark::State& state) {
  const std::filesystem::path folder = openBenchScene();
  setWeatherVolume(0.5f, -0.6f);
  const Vec3 velocity = {240.0f, 850.0f, 0.0f};
  setWeatherVelocity(&velocity);
  setWeatherColor({64, 128, 128, 0});
  setWeatherStreak(1.0f);
  setWeatherEnabled(1);
  Transform camera = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
  const Vec3 zero = {0, 0, 0};
  // Only the loop is timed, and one pass both draws and updates the field, so the result is the
  // sum of the two.
  for (auto _ : state) {
    drawWeather(&camera);
    updateWeather(&zero);
  }
  shutdownScene();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WeatherPresetB)->Unit(benchmark::kMicrosecond);

void BM_BeginFrameWithBackdrop(benchmark::State& state) {
  const std::filesystem::path folder = openBenchScene();
  // An uncompressed 24-bit picture that fills the screen: 640 is stored as 0x80, 0x02 and 480 as
  // 0xE0, 0x01.
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 640 & 0xFF;
  tga[13] = 640 >> 8;
  tga[14] = 480 & 0xFF;
  tga[15] = 480 >> 8;
  tga[16] = 24;
  for (int i = 0; i < 640 * 480 * 3; ++i) tga.push_back(static_cast<uint8_t>(i * 7));
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the backdrop is read.
  std::ofstream((folder / "back.tga").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));
  showBackdrop((folder / "back").c_str());
  // No frame is ended here, which keeps the buffer swap out of the measurement.
  for (auto _ : state) beginFrame({10, 20, 30, 0});
  shutdownScene();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BeginFrameWithBackdrop)->Unit(benchmark::kMicrosecond);

}  // namespace
