// The pc-rw textures, triangles and the glyph corner.
#include <algorithm>
#include <cstring>

#include "base/frame_state.h"
#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"

// The two tables share a layout but fill differently: a world slot is handed out before its
// texture is read, an overlay slot only after a successful read.
TextureRecord* const worldTextures = regionPlace<TextureRecord>(kTextureSlots);
TextureRecord* const overlayImages = regionPlace<TextureRecord>(kTextureSlots);

namespace {

// Names the slot: everything from the file name's last '.' on becomes ".bmp" (or ".bmp" is appended); a '.'
// in a folder (".\font") is no extension. A name whose file name does not fit the slot is refused.
bool nameSlot(TextureRecord* slot, const char* name) {
  if (!name) return false;
  const char* file = name;
  for (const char* c = name; *c; ++c)
    if (*c == '\\' || *c == '/') file = c + 1;
  const char* dot = std::strrchr(file, '.');
  // The length counts from the start of the name, so the folder stays. "art\wall.tga" has its last
  // '.' at 8 and becomes "art\wall.bmp"; ".\font" has none in its file name, keeps all 6
  // characters and becomes ".\font.bmp".
  size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  // At most 59 characters may precede the extension: 59 + 4 + the closing zero fill the 64 bytes
  // exactly.
  if (base + 4 >= sizeof slot->fileName) return false;
  std::memcpy(slot->fileName, name, base);
  std::memcpy(slot->fileName + base, ".bmp", 5);
  slot->loaded = 0;
  slot->libraryTexture = 0;
  return true;
}

// The mask of "wall.bmp" is "wallz.bmp".
void maskName(const TextureRecord* slot, char* out, size_t size) {
  size_t len = strnlen(slot->fileName, sizeof slot->fileName);
  // Drops the four characters of ".bmp" that nameSlot put there.
  size_t base = len >= 4 ? len - 4 : len;
  // Six bytes are kept back for "z.bmp" and its closing zero, so size must be at least 6. A slot
  // name gives at most 59 + 6 = 65 bytes, which readTexture's 80 hold uncut.
  size_t n = std::min(base, size - 6);
  std::memcpy(out, slot->fileName, n);
  std::memcpy(out + n, "z.bmp", 6);
}

// Reads the picture and, when there is one, its mask, and joins them into one library texture. The
// slot needs its name already; the outcome is told through loaded, which callers must test.
void readTexture(TextureRecord* slot) {
  char mask[80];
  maskName(slot, mask, sizeof mask);
  RwHandle texture = rwReadTexture(slot->fileName);
  RwHandle maskTexture = rwReadMask(mask);
  if (maskTexture) texture = rwMaskTexture(texture, maskTexture);
  if (!texture) {
    debugPrintf("Texture \"%s\" failed to load.", slot->fileName);
    // With loaded still 0, drawRecord tries the read again at the next triangle that uses this
    // slot.
    slot->loaded = 0;
    return;
  }
  slot->libraryTexture = texture;
  slot->loaded = 1;
  ++rwBackend.loadedTextureCount;
}

// Goes through the whole table, used or not, and blanks the records, names included. Pointers
// handed out earlier then lead to empty slots, and the caller must reset its own used count.
void releaseSlots(TextureRecord* table) {
  for (int i = 0; i < kTextureSlots; ++i) {
    if (table[i].loaded && table[i].libraryTexture) rwDestroyTexture(table[i].libraryTexture);
    std::memset(&table[i], 0, sizeof table[i]);
  }
}

void copyVertex(uint32_t* dst, const RenderVertex* v) {
  // Words 1 to 23 of the vertex.
  std::memcpy(dst, reinterpret_cast<const uint8_t*>(v) + 4, kRwVertexWords * 4);
}

// The common path of scene and glyph triangles. The record holds two leading words, three vertices
// of 23 words starting at 2, 25 and 48, and the material at 71. The order of a, b and c is the
// winding the library sees.
void drawRecord(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, TextureRecord* texture) {
  if (!a || !b || !c) return;
  RwBackendState& s = rwBackend;
  RwTriangle record;
  rwInitTriangle(&record);
  record.words[0] = 1;
  record.words[1] = static_cast<uint32_t>(s.depthTest);
  if (texture) {
    // World textures are read here, at their first triangle; overlay images arrive already read.
    if (!texture->loaded) readTexture(texture);
    texture->lastUsed = static_cast<uint32_t>(getFrameClock());
    // One material serves all textured triangles, so its texture must be set again before each
    // draw. A failed read sets handle 0, and the triangle is still drawn.
    rwMaterialSetTexture(s.texturedMaterial, texture->loaded ? texture->libraryTexture : 0);
    record.words[71] = s.texturedMaterial;
  } else {
    record.words[71] = s.plainMaterial;
  }
  copyVertex(&record.words[2], a);
  copyVertex(&record.words[2 + kRwVertexWords], b);
  copyVertex(&record.words[2 + 2 * kRwVertexWords], c);
  rwDrawTriangle(&record);
}

}  // namespace

// Destroys nothing in the library: handles still in the world slots are simply forgotten. Once
// textures have been loaded, rwReleaseWorldTextures is the call that gives them back.
void rwResetTextureTables() {
  std::memset(worldTextures, 0, sizeof(TextureRecord) * kTextureSlots);
  rwBackend.worldSlotsUsed = 0;
  rwBackend.overlaySlotsUsed = 0;
  rwBackend.loadedTextureCount = 0;
}

void rwReleaseWorldTextures() {
  releaseSlots(worldTextures);
  rwBackend.worldSlotsUsed = 0;
}

void rwReleaseOverlayImages() {
  releaseSlots(overlayImages);
  rwBackend.overlaySlotsUsed = 0;
}

// Slots are handed out in order and names are not compared, so loading the same name twice takes
// two slots. Null means a full table, a refused name or a file that does not open.
TextureRecord* loadWorldTexture(const char* name) {
  RwBackendState& s = rwBackend;
  if (s.worldSlotsUsed >= kTextureSlots) {
    debugPrintf("Out of world texture slots: %.200s", name ? name : "");
    return nullptr;
  }
  TextureRecord* slot = &worldTextures[s.worldSlotsUsed];
  if (!nameSlot(slot, name)) return nullptr;
  // Only whether the file exists is checked here; it is read at its first triangle.
  FILE* f = openFile(slot->fileName, "r");
  if (!f) return nullptr;
  closeFile(f);
  // Counted only now, so a slot whose file did not open is used again by the next call.
  ++s.worldSlotsUsed;
  return slot;
}

TextureRecord* loadOverlayImage(const char* name) {
  RwBackendState& s = rwBackend;
  if (s.overlaySlotsUsed >= kTextureSlots) {
    debugPrintf("Out of overlay image slots: %.200s", name ? name : "");
    return nullptr;
  }
  TextureRecord* slot = &overlayImages[s.overlaySlotsUsed];
  if (!nameSlot(slot, name)) {
    // Refused as a file that cannot be read is, with the same line.
    if (name) debugPrintf("Texture \"%.400s\" failed to load.", name);
    return nullptr;
  }
  // Unlike a world texture, the image is read at once, so a bad file shows up here and not at the
  // first draw.
  readTexture(slot);
  // The slot was not counted yet, so the next call names and fills it anew.
  if (slot->loaded != 1) return nullptr;
  ++s.overlaySlotsUsed;
  return slot;
}

// Compares addresses without reading through the pointer. With 2 images in use, offset 76 is slot
// 1 and passes; offset 80 is inside a record and offset 152 is slot 2, not yet used, so both fail.
int isOverlayImage(const TextureRecord* image) {
  if (!image) return 0;
  const Addr first = addrOf(overlayImages), a = addrOf(image);
  if (a < first || (a - first) % sizeof(TextureRecord) != 0) return 0;
  return (a - first) / sizeof(TextureRecord) < static_cast<Addr>(rwBackend.overlaySlotsUsed) ? 1 : 0;
}

void drawTriangle(const RenderVertex* v0, const RenderVertex* v1, const RenderVertex* v2, TextureRecord* texture) {
  drawRecord(v0, v1, v2, texture);
}

// Comes before the glyph triangles and blitGlyphCorner, which takes its place and size from the
// values stored here. A fractional size is cut, so 32.9 gives a 32-pixel square.
void beginGlyphCorner(int32_t x, int32_t y, float size) {
  RwBackendState& s = rwBackend;
  s.cornerX = x;
  s.cornerY = y;
  s.cornerSize = truncToInt(size);
  rwPrepareCorner(s.camera, 0);
  rwSetCameraViewport(s.camera, 0, 0, s.cornerSize, s.cornerSize);
  rwBeginCameraUpdate(s.camera);
  rwBeginImmediate(s.camera);
  const ViewportRecord& v = s.viewport;
  // The update has begun with the corner's viewport; the camera's own setting goes back to the
  // scene's, so that later users of the camera do not inherit the small square.
  rwSetCameraViewport(s.camera, v.x, v.y, v.width, v.height);
}

void drawGlyphTriangleCorner(const RenderVertex* v0, const RenderVertex* v1, const RenderVertex* v2,
                             TextureRecord* image) {
  // Passing v2 before v1 turns the winding round compared with drawTriangle.
  drawRecord(v0, v2, v1, image);
}

void blitGlyphCorner() {
  RwBackendState& s = rwBackend;
  if (!s.display || !s.memory) return;
  // The corner never reaches beyond the memory surface.
  int32_t cols = std::clamp(s.cornerSize, 0, s.memory->width);
  int32_t rows = std::clamp(s.cornerSize, 0, s.memory->height);
  // y is the lower edge: y 100 and size 32 cover rows 68 to 99. The sum is done in 64 bits because
  // a y near the 32-bit minimum would overflow.
  int64_t top = static_cast<int64_t>(s.cornerY) - s.cornerSize;
  const bool both565 = s.memory->bitsPerPixel == 16 && s.display->bitsPerPixel == 16 &&
                       std::memcmp(&s.memory->format, &kMglFormat565, sizeof kMglFormat565) == 0 &&
                       std::memcmp(&s.displayFormat, &kMglFormat565, sizeof kMglFormat565) == 0;
  if (s.displayMode == kMglMode640x480x16 && both565) {
    // Unpacking a 5-6-5 pixel and packing it again in 5-6-5 gives the pixel back, so the corner's pixels are
    // copied as they are, row by row, within the page's columns.
    const int64_t colFirst = std::max<int64_t>(0, -static_cast<int64_t>(s.cornerX));
    // Works out the visible columns once instead of testing each pixel. On a 640-wide page, x = -5
    // starts at column 5, and x = 620 ends before column 20.
    const int64_t colEnd = std::min<int64_t>(cols, static_cast<int64_t>(s.display->width) - s.cornerX);
    mglBeginPixelAccess(s.display);
    for (int32_t row = 0; row < rows; ++row) {
      int64_t ty = top + row;
      if (ty < 0 || ty >= s.display->height) continue;
      const uint8_t* in = s.memory->pixels + static_cast<int64_t>(row) * s.memory->pitch;
      uint8_t* out = s.display->pixels + ty * s.display->pitch;
      for (int64_t col = colFirst; col < colEnd; ++col) {
        uint16_t p;
        std::memcpy(&p, in + 2 * col, 2);
        // Values 0 and 1 count as background and leave the page's pixel as it was.
        if (p != 0 && p != 1) std::memcpy(out + 2 * (s.cornerX + col), &p, 2);
      }
    }
    mglEndPixelAccess(s.display);
  } else if (s.displayMode == kMglMode640x480x16) {
    mglBeginPixelAccess(s.display);
    for (int32_t row = 0; row < rows; ++row) {
      int64_t ty = top + row;
      if (ty < 0 || ty >= s.display->height) continue;
      for (int32_t col = 0; col < cols; ++col) {
        int64_t tx = static_cast<int64_t>(s.cornerX) + col;
        if (tx < 0 || tx >= s.display->width) continue;
        // The formats may differ here, so each pixel is unpacked from the memory surface's format
        // and packed into the display's.
        uint32_t p = mglGetPixel(s.memory, col, row);
        if (p == 0 || p == 1) continue;
        uint8_t r, g, b;
        mglUnpackColour(&s.memory->format, p, &r, &g, &b);
        mglPutPixel(s.display, static_cast<int32_t>(tx), static_cast<int32_t>(ty),
                    mglPackColour(&s.displayFormat, r, g, b));
      }
    }
    mglEndPixelAccess(s.display);
  } else {
    // The copy takes a 32-bit row, and the cast below would turn a smaller value into a different
    // place.
    if (top < INT32_MIN) return;
    mglCopyRectTransparent(s.display, s.memory, 0, 0, cols, rows, s.cornerX, static_cast<int32_t>(top), 0);
  }
}
