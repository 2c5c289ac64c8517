// The state the pc-rw back end keeps for the whole run, shared by its device and texture halves (and read by
// tests).
#pragma once

#include <cstdint>

#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "render/render_backend.h"
#include "render/rw/rw_render.h"
#include "render/tga.h"

struct RwBackendState {
  MglContext* display;
  MglContext* memory;
  MglPixelFormat displayFormat;
  int32_t displayMode;  // 34, or 49 after a failed first attempt
  RwHandle raster, camera, texturedMaterial, plainMaterial;
  int32_t depthTest;
  int32_t colorMode;  // the "ColorMode" preference as last read at start-up or set
  int32_t firstFrameDone;
  ViewportRecord viewport;
  TgaImage backdrop;
  char backdropName[64];
  // Texture tables and the glyph corner.
  int32_t worldSlotsUsed, overlaySlotsUsed, loadedTextureCount;
  int32_t cornerX, cornerY, cornerSize;
};

extern RwBackendState rwBackend;

// Clears the world texture slots and the texture counters (start-up).
void rwResetTextureTables();
// Destroys every loaded world texture and clears the world slots (unloadTextures' first half).
void rwReleaseWorldTextures();
// Destroys every overlay image's library texture (shutdown).
void rwReleaseOverlayImages();
// Sets the textured material's bits for colour mode v (above 1 counts as 0) without touching the preference:
// glyph frames switch to mode 0 and back this way.
void rwApplyColorMode(int32_t v);
