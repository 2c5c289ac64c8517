// The pc-glide textures: world textures in the accelerator's texture memory, overlay images in host memory,
// the one triangle call, the glyph placement, the backdrop and movie frames.
#include <cstdio>
#include <cstring>

#include "base/services.h"
#include "platform/glide/glide.h"
#include "render/glide/glide_render.h"
#include "render/render_backend.h"
#include "render/tga.h"

// Keeps the two texture tables and decides what lies in texture memory and which texture state is
// set. World textures are stacked upwards from the free addresses and give up their host texels;
// overlay images keep theirs and are downloaded into the space above the stack when a glyph needs
// them. Drawing goes through drawTriangle, which changes state just when the texture differs from
// the last one. Code that changes the texels under that texture must therefore clear lastTexture,
// and code that moves the free addresses must clear currentGlyphImage. Backdrops are held as
// 24-bit images, while movie frames are written straight to the back buffer.
TextureRecord* const worldTextures = regionPlace<TextureRecord>(kWorldTextureSlots);
TextureRecord* const overlayImages = regionPlace<TextureRecord>(kOverlayImageSlots);

namespace {

constexpr int32_t kScreenW = 640;
constexpr int32_t kScreenH = 480;
constexpr int32_t kMovieTopRow = 40;
constexpr size_t kTextureFileNameSize = 512;

// The lowest free slot, or null when the table is full. The slot is not reserved here;
// readTextureFile marks it once the load has worked.
TextureRecord* firstFree(TextureRecord* table, int count) {
  for (int i = 0; i < count; ++i)
    if (table[i].inUse == 0) return &table[i];
  return nullptr;
}

// Gives the next multiple of 8: 1001 becomes 1008 and 1000 stays.
uint32_t roundUp8(uint32_t a) { return (a + 7u) & ~7u; }

// A texture with a single level has nothing to share between two units.
bool mipmapped(const TextureRecord* t) { return t->texInfo.smallLod != t->texInfo.largeLod; }

// Reads the file's description and texels into the record; the texel block stays held by the record. On a
// failure the record is left zeroed and free.
bool readTextureFile(TextureRecord* record, const char* name) {
  char file[kTextureFileNameSize];
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  if (!glideTextureFileName(name, file, sizeof file) || !glide3dfGetInfo(file, &record->info3df)) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    debugPrintf("Failed to load: %s", name);
    return false;
  }
  // The description has to be read first, as it says how much to allocate, and the handle has to
  // be in the record before glide3dfLoad fills the block.
  record->info3df.data = glideAllocTexels(record->info3df.memRequired);
  if (!record->info3df.data) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    debugPrint("Failed to load image. Out of mem.");
    return false;
  }
  if (!glide3dfLoad(file, &record->info3df)) {
    // The handle is held in the record, so the block is released before the record is wiped.
    glideFreeTexels(record->info3df.data);
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    debugPrint("Failed to load image.(uhh)");
    return false;
  }
  const GlideTextureFileInfo& i = record->info3df;
  // The texel handle now stands in two places, info3df and texInfo; whoever frees the block has to
  // clear both.
  record->texInfo = {i.smallLod, i.largeLod, i.aspectRatio, i.format, i.data};
  record->inUse = 1;
  return true;
}

bool fitsOn(int32_t unit, uint32_t address, uint32_t bytes) {
  // The sum is made in 64 bits so that it can't wrap: 0xFFFFFFF0 plus 0x20 would come out as 0x10
  // in 32 bits and seem to fit. A block that ends exactly at the limit is accepted.
  return static_cast<uint64_t>(address) + bytes <= glideTexMaxAddress(unit);
}

// Places the levels of a loaded record in texture memory (both units share a mipmapped texture's levels, the
// larger half going to the unit that has used less). 0 after the out-of-memory box, nothing downloaded.
bool placeTexture(TextureRecord* t) {
  GlideBackendState& b = glideBackend;
  b.nextTexAddress0 = roundUp8(b.nextTexAddress0);
  if (b.tmuCount == 2 && mipmapped(t)) {
    b.nextTexAddress1 = roundUp8(b.nextTexAddress1);
    // Use is measured from each unit's own first address, since the two need not start at the same
    // one.
    const uint32_t used0 = b.nextTexAddress0 - glideTexMinAddress(kGlideTmu0);
    const uint32_t used1 = b.nextTexAddress1 - glideTexMinAddress(kGlideTmu1);
    const uint32_t odd = glideTexTextureMemRequired(kGlideMipmapLevelMaskOdd, &t->texInfo);
    const uint32_t even = glideTexTextureMemRequired(kGlideMipmapLevelMaskEven, &t->texInfo);
    // With 1000 bytes used on unit 0, 5000 on unit 1, and levels of 2000 odd and 8000 even, the
    // even levels go to unit 0 and the totals become 9000 and 7000. When both units have used the
    // same, or both halves are equal, the flag is 0 and unit 0 takes the odd levels.
    t->evenLevelsOnTmu0 = ((used0 < used1 && odd < even) || (used0 > used1 && odd > even)) ? 1 : 0;
    const int32_t mask0 = t->evenLevelsOnTmu0 ? kGlideMipmapLevelMaskEven : kGlideMipmapLevelMaskOdd;
    const int32_t mask1 = t->evenLevelsOnTmu0 ? kGlideMipmapLevelMaskOdd : kGlideMipmapLevelMaskEven;
    const uint32_t size0 = t->evenLevelsOnTmu0 ? even : odd, size1 = t->evenLevelsOnTmu0 ? odd : even;
    // Both units are checked before either download, so a texture is never left half placed.
    if (!fitsOn(kGlideTmu0, b.nextTexAddress0, size0) || !fitsOn(kGlideTmu1, b.nextTexAddress1, size1)) {
      fatalMessage("ERROR (3DFX): Ram out of texture memory.");
      return false;
    }
    t->tmu0Address = b.nextTexAddress0;
    t->tmu1Address = b.nextTexAddress1;
    glideTexDownloadMipMap(kGlideTmu0, b.nextTexAddress0, mask0, &t->texInfo);
    glideTexDownloadMipMap(kGlideTmu1, b.nextTexAddress1, mask1, &t->texInfo);
    // The free addresses move up just after a success. No single texture gives its space back;
    // glideResetWorldTextures starts the stack again.
    b.nextTexAddress0 += size0;
    b.nextTexAddress1 += size1;
    return true;
  }
  // Reached with one unit, or with a texture of one level: all of it goes to unit 0 and unit 1's
  // free address stays where it is.
  const uint32_t size = glideTexTextureMemRequired(kGlideMipmapLevelMaskBoth, &t->texInfo);
  if (!fitsOn(kGlideTmu0, b.nextTexAddress0, size)) {
    fatalMessage("ERROR (3DFX): Ram out of texture memory.");
    return false;
  }
  // The record keeps the address its levels went to.
  t->tmu0Address = b.nextTexAddress0;
  if (b.tmuCount == 2) t->tmu1Address = b.nextTexAddress1;
  glideTexDownloadMipMap(kGlideTmu0, b.nextTexAddress0, kGlideMipmapLevelMaskBoth, &t->texInfo);
  b.nextTexAddress0 += size;
  return true;
}

// These formats store indexes or compressed colour that mean nothing without their table. The
// table belongs to the unit, not to the texture, so it is loaded again at each change of texture.
// Other formats carry their colours in the texels.
void downloadTables(const TextureRecord* t, int32_t unit) {
  switch (t->texInfo.format) {
    case kGlideTexFmtYiq422:
    case kGlideTexFmtAyiq8422:
      glideTexDownloadTable(unit, kGlideTexTableNcc0, &t->info3df.table.ncc);
      glideTexNccTable(unit, kGlideNccTable0);
      break;
    case kGlideTexFmtP8:
    case kGlideTexFmtAp88:
      glideTexDownloadTable(unit, kGlideTexTablePalette, &t->info3df.table.palette);
      break;
    default:
      break;
  }
}

void setTextureState(const TextureRecord* t) {
  // The texture's colour is multiplied by the colour interpolated between the vertices, which is
  // how light and vision modes reach a textured face; a vertex colour of 255 leaves the texels as
  // they are.
  glideColorCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorLocal, kGlideCombineLocalIterated,
                    kGlideCombineOtherTexture, 0);
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestFunction(kGlideCmpGequal);
  const bool two = glideBackend.tmuCount == 2;
  downloadTables(t, kGlideTmu0);
  if (two) downloadTables(t, kGlideTmu1);
  if (two && mipmapped(t)) {
    // Each unit holds every other level, and unit 0 blends its own with what unit 1 passes on.
    // Which unit has the finer level depends on the flag, so the blend factor and both masks have
    // to follow the flag that the download used.
    const bool even0 = t->evenLevelsOnTmu0 == 1;
    const int32_t factor = even0 ? kGlideCombineFactorLodFraction : kGlideCombineFactorOneMinusLodFraction;
    glideTexSource(kGlideTmu0, t->tmu0Address, even0 ? kGlideMipmapLevelMaskEven : kGlideMipmapLevelMaskOdd,
                   &t->texInfo);
    glideTexCombine(kGlideTmu0, kGlideCombineFunctionBlend, factor, kGlideCombineFunctionBlend, factor, 0, 0);
    glideTexSource(kGlideTmu1, t->tmu1Address, even0 ? kGlideMipmapLevelMaskOdd : kGlideMipmapLevelMaskEven,
                   &t->texInfo);
    glideTexCombine(kGlideTmu1, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                    kGlideCombineFactorZero, 0, 0);
    // The last argument turns on the blend between levels that the factor above relies on; the
    // path for a single unit leaves it off.
    glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearest, 1);
    glideTexMipMapMode(kGlideTmu1, kGlideMipmapNearest, 1);
  } else {
    glideTexSource(kGlideTmu0, t->tmu0Address, kGlideMipmapLevelMaskBoth, &t->texInfo);
    glideTexCombine(kGlideTmu0, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                    kGlideCombineFactorZero, 0, 0);
    glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearestDither, 0);
  }
}

// The counterpart of setTextureState: the plain vertex colour, written opaque and with every pixel
// passing the alpha test. The alpha of an untextured vertex therefore has no effect on the
// picture.
void setUntexturedState() {
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorOne, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
  glideAlphaBlendFunction(kGlideBlendOne, kGlideBlendZero, kGlideBlendOne, kGlideBlendZero);
  glideAlphaTestFunction(kGlideCmpAlways);
}

// The bytes come in as blue, green, red. Blue 0, green 128 and red 255 give 31, 32 and 0 in the
// three fields, which is 0xFC00.
uint16_t rgb565(const uint8_t* bgr) {
  return static_cast<uint16_t>((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | bgr[0] >> 3);
}

}  // namespace

void glideForgetLastTexture() {
  GlideBackendState& s = glideBackend;
  // With no texture set the accelerator is in the untextured state already, and while it is closed
  // there is nothing to set. The pointer is cleared in either case, so the next textured triangle
  // sets its state in full.
  if (s.lastTexture && s.open) setUntexturedState();
  s.lastTexture = nullptr;
}

int glideTextureFileName(const char* name, char* out, size_t size) {
  if (!name) return 0;
  // A '.' in a folder (".\art\wall") is no extension.
  const char* file = name;
  for (const char* c = name; *c; ++c)
    if (*c == '\\' || *c == '/') file = c + 1;
  const char* dot = std::strrchr(file, '.');
  const size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  // The 5 counts the dot, the three letters and the closing zero: "art\wall.bmp" has a base of 8
  // and needs 13 bytes. When it does not fit, out is left unwritten.
  if (base + 5 > size) return 0;
  std::memcpy(out, name, base);
  std::memcpy(out + base, ".3df", 5);
  return 1;
}

// Names are not compared with those loaded before, so the same name loaded twice takes two slots
// and two places in texture memory.
TextureRecord* loadWorldTexture(const char* name) {
  if (!glideBackend.open || !name) return nullptr;
  TextureRecord* record = firstFree(worldTextures, kWorldTextureSlots);
  if (!record) {
    fatalMessage("ERROR: Out of mem on 3dfx");
    return nullptr;
  }
  if (!readTextureFile(record, name)) return nullptr;
  // The out-of-memory box closes the accelerator and clears the records: the handle is kept here.
  const uint32_t texels = record->info3df.data;
  if (!placeTexture(record)) {
    glideFreeTexels(texels);
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    return nullptr;
  }
  // Its levels went where the glyph image lay: the next glyph is downloaded again.
  glideBackend.currentGlyphImage = nullptr;
  // The texels now live only in texture memory.
  glideFreeTexels(texels);
  // The rest of the record stays in use: setTextureState still needs the format and level sizes in
  // texInfo, and downloadTables reads the table in info3df.
  record->info3df.data = 0;
  record->texInfo.data = 0;
  return record;
}

// Unlike loadWorldTexture this does not ask for an open accelerator, as nothing is downloaded. The
// record keeps its texel block, because the image may have to be downloaded again after another
// one took its place.
TextureRecord* loadOverlayImage(const char* name) {
  if (!name) return nullptr;
  TextureRecord* record = firstFree(overlayImages, kOverlayImageSlots);
  if (!record) {
    fatalMessage("ERROR: Out of mem on 3dfx");
    return nullptr;
  }
  if (!readTextureFile(record, name)) return nullptr;
  // Host texels only: they are downloaded when a glyph of this image is drawn.
  record->tmu0Address = 0;
  record->tmu1Address = 0;
  return record;
}

int isOverlayImage(const TextureRecord* image) {
  if (!image) return 0;
  const Addr first = addrOf(overlayImages), a = addrOf(image);
  // The order of the tests matters: the addresses are unsigned, so one below the table would wrap
  // to a large offset. An address inside a record is refused too: with 1092 bytes a record, offset
  // 2184 is index 2 while 2000 is none. The record is read just after its index has proved to be
  // in range.
  if (a < first || (a - first) % sizeof(TextureRecord) != 0) return 0;
  const Addr index = (a - first) / sizeof(TextureRecord);
  return index < static_cast<Addr>(kOverlayImageSlots) && overlayImages[index].inUse ? 1 : 0;
}

// Textures are told apart by the address of their record. A run of triangles with one texture sets
// the state once, so callers that keep equal textures together save the costly changes.
void drawTriangle(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, TextureRecord* texture) {
  GlideBackendState& s = glideBackend;
  if (!s.open || !a || !b || !c) return;
  if (texture && texture != s.lastTexture) {
    s.lastTexture = texture;
    ++s.stateChanges;
    setTextureState(texture);
  } else if (!texture && s.lastTexture) {
    s.lastTexture = nullptr;
    ++s.stateChanges;
    setUntexturedState();
  }
  // The accelerator sees gv alone; the stamp, the view position and u, v are for the set-up and
  // the clippers.
  glideDrawTriangle(&a->gv, &b->gv, &c->gv);
}

int beginGlyph(int32_t x, int32_t y, float size, TextureRecord* image) {
  GlideBackendState& s = glideBackend;
  if (!s.open || !image) return 0;
  // Glyphs of one image in a row share a single download. The free addresses are read but not
  // moved, so the space still counts as free for the next world texture.
  if (image != s.currentGlyphImage) {
    // The glyph area is the free memory above the world textures; each new image overwrites the last.
    const bool split = s.tmuCount == 2 && mipmapped(image);
    const uint32_t size0 =
        glideTexTextureMemRequired(split ? kGlideMipmapLevelMaskEven : kGlideMipmapLevelMaskBoth, &image->texInfo);
    const uint32_t size1 = split ? glideTexTextureMemRequired(kGlideMipmapLevelMaskOdd, &image->texInfo) : 0;
    // Checked before anything is written, so a refusal leaves the previous glyph image usable.
    if (!fitsOn(kGlideTmu0, s.nextTexAddress0, size0) || (split && !fitsOn(kGlideTmu1, s.nextTexAddress1, size1))) {
      debugPrint("Glyph image does not fit in texture memory.");
      return 0;
    }
    if (split) {
      glideTexDownloadMipMap(kGlideTmu0, s.nextTexAddress0, kGlideMipmapLevelMaskEven, &image->texInfo);
      glideTexDownloadMipMap(kGlideTmu1, s.nextTexAddress1, kGlideMipmapLevelMaskOdd, &image->texInfo);
      image->tmu0Address = s.nextTexAddress0;
      image->tmu1Address = s.nextTexAddress1;
      // Glyph images don't balance the units: even levels go to unit 0, and the flag has to say so
      // for setTextureState.
      image->evenLevelsOnTmu0 = 1;
    } else {
      glideTexDownloadMipMap(kGlideTmu0, s.nextTexAddress0, kGlideMipmapLevelMaskBoth, &image->texInfo);
      image->tmu0Address = s.nextTexAddress0;
    }
    s.currentGlyphImage = image;
    // The texels at its address changed: the source is set again at its next triangle.
    if (s.lastTexture == image) s.lastTexture = nullptr;
  }
  // Set for every glyph, even if the image stays the same. y is the glyph's lower edge: y = 100
  // with size 16.5 gives an offset of 84.
  s.glyphOffsetX = x;
  s.glyphOffsetY = y - truncToInt(size);
  return 1;
}

void drawGlyphTriangle(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, TextureRecord* image) {
  // Copies, because drawGlyph passes the same two corners to both of its triangles; shifting them
  // in place would move them twice. beginGlyph must have set the offset for this glyph.
  RenderVertex v[3] = {*a, *b, *c};
  for (RenderVertex& k : v) {
    k.gv.x += static_cast<float>(glideBackend.glyphOffsetX);
    k.gv.y += static_cast<float>(glideBackend.glyphOffsetY);
  }
  drawTriangle(&v[0], &v[1], &v[2], image);
}

// A null path drops the held backdrop. A name that is too long leaves the old backdrop in place.
void showBackdrop(const char* path) {
  GlideBackendState& b = glideBackend;
  char name[kGlideBackdropNameSize];
  if (path) {
    const int n = std::snprintf(name, sizeof name, "%s.tga", path);
    if (n < 0 || n >= static_cast<int>(sizeof name)) {
      debugPrintf("Backdrop name too long: %.200s", path);
      return;
    }
    // Showing the same backdrop again costs no file read. The name alone is not enough: its pixels
    // must be held as well.
    if (b.backdrop.pixels && std::strcmp(b.backdropName, name) == 0) return;
  }
  freeTga(&b.backdrop);
  b.backdropName[0] = '\0';
  if (path) {
    std::memcpy(b.backdropName, name, sizeof name);
    // Every depth becomes 24 bits here, the one the frame's copy reads.
    if (!readTga(name, &b.backdrop) || !tgaConvertTo24(&b.backdrop)) freeTga(&b.backdrop);
  }
  // Reached after a failed load and after a null path too, so that the converted rows don't go on
  // showing the backdrop just freed.
  glideBackdropChanged();
}

// Needed because drawMovieFrame writes every other row from 40 on; the rest keeps what was in the
// buffer, here black.
void clearBackBufferBeforeMovie() {
  if (glideBackend.open) glideBufferClear(0, 0, 0xFFFF);
}

void drawMovieFrame(const void* pixels, int32_t bitsPerPixel, int32_t width, int32_t height, int32_t, int32_t,
                    int32_t) {
  if (!glideBackend.open || !pixels || bitsPerPixel != 24 || width <= 0 || height <= 0) return;
  GlideLockInfo info;
  if (!glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &info))
    return;
  const auto* src = static_cast<const uint8_t*>(pixels);
  // The rows are taken to follow each other without padding.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // Each source pixel is written twice side by side, so 320 of them fill the 640 columns.
  const int32_t cols = width < kScreenW / 2 ? width : kScreenW / 2;
  auto* base = static_cast<uint8_t*>(info.lfbPtr);
  // The top frame row (stored last) goes to row 40, each further one two rows lower; what does not fit the
  // screen is cut.
  for (int32_t k = 0; k < height; ++k) {
    // Frame row 219 lands on screen row 478, the last one written; row 220 would be 480 and ends
    // the loop.
    const int64_t row = kMovieTopRow + 2 * static_cast<int64_t>(k);
    if (row >= kScreenH) break;
    const uint8_t* line = src + static_cast<size_t>(height - 1 - k) * rowBytes;
    // The step between rows comes from the lock, as the buffer's rows may be longer than the 1280
    // bytes seen on the screen.
    auto* dst = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(row) * info.strideInBytes);
    for (int32_t x = 0; x < cols; ++x) {
      const uint16_t p = rgb565(line + 3 * x);
      dst[2 * x] = p;
      dst[2 * x + 1] = p;
    }
  }
  // Once the lock is held every path leads here; the loop ends early with a break, not a return,
  // for that reason.
  glideLfbUnlock(kGlideLockWriteOnly, kGlideBufferBack);
}
