// A folder with the fixture font, the renderer open, the font loaded, and a script program made from
// assembly; helpers that read back what the text layout queued.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "platform/win/win.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/fixtures/font_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/texture_table.h"

namespace hudtest {

// One queued glyph, read back: its character (by the font's image), position and size.
struct Glyph {
  char c;
  float x, y, size;
  RenderColour colour;
};

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    char pattern[] = "/tmp/vhud-XXXXXX";  // short: glyph file names must fit their 64-byte field
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("VANTREL_REGISTRY", (dir_ / "registry").c_str(), 1);
    setQuitFlag(0);
    ASSERT_EQ(initRenderer(), 1);
    std::string error;
    ASSERT_TRUE(font::writeFontFolder((dir_ / "font").string(), "bmp", &error)) << error;
    std::string folder = (dir_ / "font").string();
    setTextureDir(folder.data());
    resetHudFontForTest();
    resetMenus();
    resetTextParam();
    clearOverlayGlyphs();
    StderrCapture quiet;  // the ten characters without a file of their own report their failed loads
    hudFontLoad();
  }
  void TearDown() override {
    unloadScriptProgram();
    setTextureDir(nullptr);
    resetHudFontForTest();
    resetMenus();
    shutdownRenderer();
    setScreenSize(640, 480);
    setQuitFlag(0);
    std::filesystem::remove_all(dir_);
  }

  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Loads the program (instance 0 of class 0) in place of the one loaded, and runs its first frame; gives the
  // debug output. The unload clears the menu.
  std::string load(const std::string& source, const std::string& name = "t.ksb") {
    const KsbAssembly program = assemble(source);
    EXPECT_TRUE(program.ok()) << program.error;
    writeFile(name, std::string(program.bytes.begin(), program.bytes.end()));
    StderrCapture capture;
    unloadScriptProgram();
    EXPECT_EQ(loadScriptProgram(path(name).c_str(), 0, 0), 1);
    scriptRunFrame();
    return capture.text();
  }
  // Sends a message to an instance; gives the debug output of its handler.
  static std::string send(uint16_t instance, uint16_t message) {
    StderrCapture capture;
    scriptSendMessage(instance, message);
    return capture.text();
  }

  // The glyphs queued this frame, in queue order.
  static std::vector<Glyph> queued() {
    std::vector<Glyph> out;
    for (int i = 0; i < glyphQueue.glyphCount; ++i) {
      const OverlayGlyph& g = glyphQueue.glyphs[i];
      char c = '?';
      for (int code = 0; code < 256; ++code)
        if (hudFont.glyphs[code] && addrOf(hudFont.glyphs[code]) == g.image.addr) c = static_cast<char>(code);
      out.push_back({c, g.x, g.y, g.size, g.colour});
    }
    return out;
  }
  // The characters queued on the line at y (and at or right of x0), in queue order.
  static std::string lineAt(float y, float x0 = -1e9f) {
    std::string s;
    for (const Glyph& g : queued())
      if (g.y == y && g.x >= x0) s += g.c;
    return s;
  }
  static std::string allQueued() {
    std::string s;
    for (const Glyph& g : queued()) s += g.c;
    return s;
  }
  static void clearQueue() { glyphQueue.glyphCount = 0; }

  std::filesystem::path dir_;
};

}  // namespace hudtest
