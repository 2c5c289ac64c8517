// The text layout every frame lays out again, over the fixture font: one 32-character HUD line at size 14, and
// a full menu of 8 items x 32 entries of 12 characters (3072 characters; the glyph queue keeps 1024).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "support/stderr_capture.h"
#include "tools/fixtures/font_writer.h"
#include "world/texture_table.h"

namespace {

// The renderer open and the fixture font loaded, once for every benchmark.
struct BenchFont {
  std::filesystem::path dir;
  BenchFont() {
    addressSpaceInit();
    setenv("VANTREL_REGISTRY", "/tmp/vantrel-hud-bench-registry", 1);
    char pattern[] = "/tmp/vhb-XXXXXX";
    dir = mkdtemp(pattern);
    initRenderer();
    std::string error;
    font::writeFontFolder((dir / "font").string(), "bmp", &error);
    std::string folder = (dir / "font").string();
    setTextureDir(folder.data());
    StderrCapture quiet;  // the ten characters without their own files report their failed loads
    hudFontLoad();
  }
  ~BenchFont() {
    shutdownRenderer();
    std::filesystem::remove_all(dir);
  }
};

BenchFont& benchFont() {
  static BenchFont f;
  return f;
}

void BM_DrawTextLine(benchmark::State& state) {
  benchFont();
  char line[] = "AMMO 30/120 HEALTH 100 ARMOUR 75";
  static_assert(sizeof line == 33);
  for (auto _ : state) {
    glyphQueue.glyphCount = 0;
    benchmark::DoNotOptimize(drawText(line, -300.0f, 200.0f, packTextColour(255, 255, 255), 0, 14.0f, 0));
  }
  state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_DrawTextLine);

void BM_DrawFullMenu(benchmark::State& state) {
  benchFont();
  char* texts = static_cast<char*>(Safe_alloc(kMenuItemCount * kMenuEntryCount * 13 + 16));
  resetMenus();
  std::snprintf(texts, 16, "MAIN MENU");
  menuState.title = addrOf(texts);
  menuState.titleTextSize = 20;
  menuState.itemCount = kMenuItemCount;
  menuState.selectedItem = 2;
  for (int i = 0; i < kMenuItemCount; ++i) {
    MenuItem& item = menuState.items[i];
    item.x = -300.0f + 75.0f * static_cast<float>(i);
    item.y = -200.0f;
    item.rowSpacing = 12.0f;
    item.textSize = 10.0f;
    item.entryCount = kMenuEntryCount;
    for (int k = 0; k < kMenuEntryCount; ++k) {
      char* t = texts + 16 + (i * kMenuEntryCount + k) * 13;
      std::snprintf(t, 13, "ENTRY %02d-%03d", i, k);
      item.entries[k].text = addrOf(t);
    }
  }
  for (auto _ : state) {
    glyphQueue.glyphCount = 0;
    drawMenu();
    benchmark::DoNotOptimize(glyphQueue.glyphCount);
  }
  state.SetItemsProcessed(state.iterations() * kMenuItemCount * kMenuEntryCount * 12);
  resetMenus();
  Safe_free(texts);
}
BENCHMARK(BM_DrawFullMenu);

}  // namespace
