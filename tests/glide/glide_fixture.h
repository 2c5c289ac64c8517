// What the pc-glide back-end tests share: a temporary folder, a fresh scene over the accelerator stand-in,
// 3DF and TGA files made at run time, and pixel reads of the back buffer and the shown frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "platform/glide/glide.h"
#include "render/glide/glide_render.h"
#include "render/scene.h"
#include "shell/main_loop.h"
#include "tests/support/stderr_capture.h"
#include "tools/fixtures/tex3df_writer.h"
#include "world/object_store.h"

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// An RGB 5-6-5 pixel widened back to bytes by bit replication.
inline Rgb rgbOf565(uint16_t p) {
  const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

class GlideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vglide-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    glideResetHooksForTest();
    resetWorld();
    setQuitFlag(0);
  }
  void TearDown() override {
    shutdownScene();
    glideResetHooksForTest();
    resetWorld();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  void openScene() { ASSERT_EQ(initScene(), 1); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // A one-colour 3DF image of w x h (0xAARRGGBB), all levels or one.
  std::string write3df(const std::string& name, int w, int h, uint32_t argb, const std::string& format = "rgb565",
                       bool allLevels = false) {
    const std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, argb);
    EXPECT_TRUE(tex3df::writeFile(path(name + ".3df"), tex3df::write(tex3df::fromPixels(format, w, h, pixels,
                                                                                           allLevels))));
    return path(name);
  }

  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The back buffer's pixel (the frame being drawn).
  static Rgb backPixel(int x, int y) {
    const uint16_t* b = glideColourBufferForTest(kGlideBufferBack);
    return b ? rgbOf565(b[static_cast<size_t>(y) * (kGlideLockStrideBytes / 2) + x]) : Rgb{-1, -1, -1};
  }
  // The last frame shown, gamma applied.
  static Rgb shownPixel(int x, int y) {
    const uint16_t* s = glideShownPixels();
    return s ? rgbOf565(s[static_cast<size_t>(y) * 640 + x]) : Rgb{-1, -1, -1};
  }

  std::filesystem::path folder_;
};
