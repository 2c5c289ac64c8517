/*
 * Keeps one SDL window, renderer and streaming texture in a single shared record, and copies
 * 16-bit frames through the texture to the screen. Opening builds window, renderer and texture in
 * that order, and a failure at any stage is undone by the same routine that closes the window. A
 * picture can take the screen over, after which ordinary frames are dropped until it is released
 * or the window closes. Capture needs no window, but its settings must be read before opening,
 * because they decide whether presenting waits for the refresh.
 */
#include "platform/win/frame_window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace {

struct FrameWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t textureWidth = 0, textureHeight = 0;
  // True only when the video subsystem was started here, so that closing does not shut down one
  // that was already running.
  bool videoInitHere = false;
  bool pictureShown = false;
  std::string captureDir;
  std::vector<int32_t> captureFrames;  // empty: every frame
};

FrameWindow g;

bool headlessRequested() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver && std::strcmp(driver, "dummy") == 0;
}

// A texture of the frame's size; the logical size keeps the frame's aspect when the window is resized.
bool fitTexture(int32_t width, int32_t height) {
  // The texture is rebuilt only when the size changes, so a steady stream of equal-sized frames
  // reuses it. After a failed creation the stored size is 0, and the next call tries again.
  if (g.texture && g.textureWidth == width && g.textureHeight == height) return true;
  if (g.texture) SDL_DestroyTexture(g.texture);
  g.texture = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
  g.textureWidth = g.texture ? width : 0;
  g.textureHeight = g.texture ? height : 0;
  if (g.texture) SDL_RenderSetLogicalSize(g.renderer, width, height);
  return g.texture != nullptr;
}

}  // namespace

int frameWindowOpen(const char* title, int32_t width, int32_t height, bool resizable) {
  // A second open keeps the existing window and ignores the new title, size and resizable flag.
  if (g.window) return 1;
  if (headlessRequested() || width <= 0 || height <= 0) return 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    g.videoInitHere = true;
  }
  g.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              resizable ? SDL_WINDOW_RESIZABLE : 0);
  // Presenting waits for the screen's refresh, so a game runs at the screen's rate; frame capture is for
  // runs that should go as fast as they can.
  const Uint32 flags = g.captureDir.empty() ? SDL_RENDERER_PRESENTVSYNC : 0;
  if (g.window) g.renderer = SDL_CreateRenderer(g.window, -1, flags);
  // A renderer that cannot wait for the refresh is still usable, so creation is tried again
  // without that flag.
  if (g.window && !g.renderer && flags) g.renderer = SDL_CreateRenderer(g.window, -1, 0);
  if (g.renderer) {
    // SDL reads this hint when a texture is created, so it has to be set before the first one.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    fitTexture(640, 480);
  }
  // A missing texture also covers a failed window or renderer, since each stage needs the one
  // before it.
  if (!g.texture) {
    frameWindowClose();
    return 0;
  }
  SDL_SetRenderDrawColor(g.renderer, 0, 0, 0, 255);
  winSetMainWindow(g.window);
  return 1;
}

void frameWindowClose() {
  if (g.window) winSetMainWindow(nullptr);
  // Destroying a renderer also frees its textures, so the texture goes first, while its pointer is
  // still valid.
  if (g.texture) SDL_DestroyTexture(g.texture);
  if (g.renderer) SDL_DestroyRenderer(g.renderer);
  if (g.window) SDL_DestroyWindow(g.window);
  g.texture = nullptr;
  g.textureWidth = g.textureHeight = 0;
  g.pictureShown = false;
  g.renderer = nullptr;
  g.window = nullptr;
  if (g.videoInitHere) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g.videoInitHere = false;
}

void* frameWindowHandle() { return g.window; }
uint32_t frameWindowId() { return g.window ? SDL_GetWindowID(g.window) : 0; }

namespace {

void present(const uint16_t* pixels, int32_t width, int32_t height) {
  if (!g.renderer || !pixels || width <= 0 || height <= 0 || !fitTexture(width, height)) return;
  // The pitch is in bytes: two per pixel with no padding between rows.
  SDL_UpdateTexture(g.texture, nullptr, pixels, width * 2);
  SDL_RenderClear(g.renderer);
  SDL_RenderCopy(g.renderer, g.texture, nullptr, nullptr);
  SDL_RenderPresent(g.renderer);
}

}  // namespace

void frameWindowShow(const uint16_t* pixels, int32_t width, int32_t height) {
  if (!g.pictureShown) present(pixels, width, height);
}

void frameWindowShowPicture(const uint16_t* pixels, int32_t width, int32_t height) {
  g.pictureShown = true;
  present(pixels, width, height);
}

void frameWindowReleasePicture() { g.pictureShown = false; }
int frameWindowPictureShown() { return g.pictureShown ? 1 : 0; }

void frameCaptureReadSettings() {
  g.captureDir.clear();
  g.captureFrames.clear();
  const char* dir = std::getenv("VANTREL_CAPTURE_DIR");
  if (dir && *dir) g.captureDir = dir;
  const char* frames = std::getenv("VANTREL_CAPTURE_FRAMES");
  if (frames && *frames) {
    const char* p = frames;
    while (*p) {
      char* end = nullptr;
      long v = std::strtol(p, &end, 10);
      // No number starts here, so one character is skipped; "3,10" gives 3, steps over the comma,
      // then gives 10.
      if (end == p) {
        ++p;
        continue;
      }
      if (v >= 0 && v < 100000) g.captureFrames.push_back(static_cast<int32_t>(v));
      p = end;
    }
  }
}

int frameCaptureActive() { return g.captureDir.empty() ? 0 : 1; }

void frameCaptureWrite(int32_t frame, const uint16_t* pixels, int32_t width, int32_t height) {
  if (g.captureDir.empty() || !pixels) return;
  if (!g.captureFrames.empty() &&
      std::find(g.captureFrames.begin(), g.captureFrames.end(), frame) == g.captureFrames.end())
    return;
  char name[32];
  // The remainder keeps the number to five digits: frame 100003 is named frame-00003.bmp.
  std::snprintf(name, sizeof name, "/frame-%05d.bmp", static_cast<int>(frame % 100000));
  std::string path = g.captureDir + name;
  writeBmp565(path.c_str(), pixels, width, height);
}

int writeBmp565(const char* path, const uint16_t* pixels, int32_t width, int32_t height) {
  if (!path || !pixels || width <= 0 || height <= 0) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
  int32_t row = (width * 3 + 3) & ~3;
  uint32_t imageBytes = static_cast<uint32_t>(row) * static_cast<uint32_t>(height);
  uint8_t header[54] = {};
  auto put16 = [&](int at, uint32_t v) {
    header[at] = static_cast<uint8_t>(v);
    header[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + imageBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(-height));  // negative: the top row comes first
  put16(26, 1);
  put16(28, 24);
  put32(34, imageBytes);
  bool ok = std::fwrite(header, sizeof header, 1, f) == 1;
  std::vector<uint8_t> line(static_cast<size_t>(row), 0);
  for (int32_t y = 0; ok && y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint16_t p = pixels[static_cast<size_t>(y) * width + x];
      uint8_t r5 = (p >> 11) & 31, g6 = (p >> 5) & 63, b5 = p & 31;
      // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes
      // 248 | 7 = 255. Bytes go out blue, green, red.
      line[3 * x] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
      line[3 * x + 1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
      line[3 * x + 2] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
    }
    ok = std::fwrite(line.data(), line.size(), 1, f) == 1;
  }
  // The file is closed even after a failed write, and a failed close counts too, since buffered
  // data may only reach the disk then.
  ok = (std::fclose(f) == 0) && ok;
  return ok ? 1 : 0;
}
