// The board: opening and closing, the render state, texture memory and tables, clear, swap with gamma, frame
// buffer locks, fog tables, and the test hooks. The pixel stages live in glide_raster.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/glide/glide.h"
#include "platform/glide/glide_device.h"

namespace glide {

namespace {

// The single board, which device() hands out by reference, so the calls here and the drawing code
// share one state. The gamma tables, the present function and the hooks lie outside it and are
// left alone by glideShutdown.
Device g_device;

// The unit count and memory size are read once, in glideInit; the three failure flags are read at
// each call they affect and stay set until changed.
struct Hooks {
  int32_t units = 2;
  uint32_t memoryBytes = kGlideTextureMemoryBytes;
  int failQuery = 0;
  int failWindow = 0;
  int failLock = 0;
} g_hooks;

GlidePresentFunction g_present = nullptr;

// Gamma tables from 5- and 6-bit channels to the shown 5- and 6-bit values, and from each 565 word to the
// word shown, made of them, so that a swap takes one look-up a pixel.
uint8_t g_gamma5[32];
uint8_t g_gamma6[64];
uint16_t g_gammaWords[65536];

// Widens each channel to 8 bits by repeating its top bits, so 31 and 63 both become 255, applies
// the power 1/gamma and cuts back. At gamma 2 the 5-bit value 8 widens to 66, becomes 130 and is
// stored as 16. One loop serves both widths, the 5-bit table taking only the first 32 turns. At
// gamma 1 each word maps to itself.
void buildGamma(float gamma) {
  for (int c = 0; c < 64; ++c) {
    const int wide5 = c < 32 ? (c << 3) | (c >> 2) : 0;
    const int wide6 = (c << 2) | (c >> 4);
    auto apply = [gamma](int v) {
      if (gamma == 1.0f) return v;
      const double out = 255.0 * std::pow(v / 255.0, 1.0 / gamma);
      return std::clamp(int(std::lround(out)), 0, 255);
    };
    if (c < 32) g_gamma5[c] = uint8_t(apply(wide5) >> 3);
    g_gamma6[c] = uint8_t(apply(wide6) >> 2);
  }
  // Needs both channel tables finished. A word splits into its top 5 bits, middle 6 and low 5, and
  // the outer two share one table.
  for (uint32_t p = 0; p < 65536; ++p)
    g_gammaWords[p] = uint16_t(g_gamma5[p >> 11] << 11 | g_gamma6[(p >> 5) & 63] << 5 | g_gamma5[p & 31]);
}

// Zeroes the struct first, so what is not named below, such as the fog table, the hints, the
// invert flags and hasSource, starts at 0, and no unit has a texture until glideTexSource. The
// blend factors one and zero let the source replace the destination, and the alpha test lets
// everything pass. The memset requires RenderState to stay a plain struct.
void defaultState(RenderState* s) {
  std::memset(s, 0, sizeof *s);
  s->depthMode = kGlideDepthBufferDisable;
  s->depthFunction = kGlideCmpLess;
  s->depthMask = 1;
  s->colorFunction = kGlideCombineFunctionLocal;
  s->colorFactor = kGlideCombineFactorOne;
  s->colorLocal = kGlideCombineLocalIterated;
  s->colorOther = kGlideCombineOtherIterated;
  s->alphaFunction = kGlideCombineFunctionLocal;
  s->alphaFactor = kGlideCombineFactorOne;
  s->alphaLocal = kGlideCombineLocalIterated;
  s->alphaOther = kGlideCombineOtherIterated;
  s->constantColour = 0xFFFFFFFFu;
  s->blendSource = kGlideBlendOne;
  s->blendDest = kGlideBlendZero;
  s->blendAlphaSource = kGlideBlendOne;
  s->blendAlphaDest = kGlideBlendZero;
  s->alphaTestFunction = kGlideCmpAlways;
  s->fogMode = kGlideFogDisable;
  for (UnitState& u : s->units) {
    u.rgbFunction = kGlideCombineFunctionLocal;
    u.rgbFactor = kGlideCombineFactorZero;
    u.alphaFunction = kGlideCombineFunctionLocal;
    u.alphaFactor = kGlideCombineFactorZero;
    u.mipmapMode = kGlideMipmapDisable;
    u.minFilter = u.magFilter = kGlideFilterPointSampled;
    u.sClamp = u.tClamp = kGlideClampWrap;
  }
}

// Also covers a closed board. On a board with one unit, calls for unit 1 fail here and are ignored
// by the setters.
bool validUnit(int32_t unit) { return g_device.open && unit >= 0 && unit < g_device.unitCount; }
UnitState* unitState(int32_t unit) { return validUnit(unit) ? &g_device.state.units[unit] : nullptr; }

bool validCompare(int32_t c) { return c >= kGlideCmpNever && c <= kGlideCmpAlways; }
bool validFunction(int32_t f) { return f >= kGlideCombineFunctionZero && f <= kGlideCombineFunctionScaleMinusLocalAddLocalAlpha; }
// The accepted factors form two ranges; 6 and 7 between them are refused.
bool validFactor(int32_t f) { return (f >= 0 && f <= 5) || (f >= 8 && f <= 13); }
bool validBlend(int32_t b) {
  return b == kGlideBlendZero || b == kGlideBlendSrcAlpha || b == kGlideBlendOne || b == kGlideBlendOneMinusSrcAlpha;
}

// Keeps the top bits of each channel and ignores alpha: 0xFFFF8040 gives red 31, green 32 and blue
// 8, the word 0xFC08.
uint16_t pack565(uint32_t argbColour) {
  return uint16_t(((argbColour >> 19) & 31) << 11 | ((argbColour >> 10) & 63) << 5 | ((argbColour >> 3) & 31));
}

}  // namespace

Device& device() { return g_device; }

// Brings a colour from the format chosen at opening to alpha-first order: as RGBA, 0x11223344
// becomes 0x44112233.
uint32_t argbOf(uint32_t colour) {
  if (g_device.colourFormat == kGlideColorFormatArgb) return colour;
  return colour >> 8 | colour << 24;
}

}  // namespace glide

using namespace glide;

// ---- Library and board ----

void glideInit() {
  // A repeated call changes nothing, so new hook values for units and memory need a glideShutdown
  // before they count.
  if (g_device.started) return;
  g_device.started = 1;
  g_device.unitCount = std::clamp(g_hooks.units, 1, 2);
  g_device.memoryBytes = std::min(g_hooks.memoryBytes, kGlideTextureMemoryBytes);
}

void glideShutdown() {
  Device& d = g_device;
  d.open = 0;
  d.started = 0;
  d.locked = 0;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // Pointers from a lock or from glideShownPixels are dead afterwards.
  for (auto& c : d.colour) std::vector<uint16_t>().swap(c);
  std::vector<uint16_t>().swap(d.depth);
  std::vector<uint16_t>().swap(d.shown);
  for (auto& m : d.memory) std::vector<uint8_t>().swap(m);
}

int glideQueryHardware(GlideHardwareInfo* info) {
  // Needs the library started but no open window. On failure info is left untouched.
  if (!g_device.started || g_hooks.failQuery || !info) return 0;
  info->boardCount = 1;
  info->textureUnitCount = g_device.unitCount;
  info->textureMemoryBytes = int32_t(g_device.memoryBytes);
  return 1;
}

// One board is reported, so there is nothing to select.
void glideSelectBoard(int32_t) {}

int glideOpenWindow(uint32_t, int32_t resolution, int32_t, int32_t colorFormat, int32_t origin,
                    int32_t colourBuffers, int32_t) {
  Device& d = g_device;
  // All the checks come before the first write, so a refused call leaves the board as it was. A
  // window already open is refused too; glideShutdown is what closes it.
  if (!d.started || d.open || g_hooks.failWindow) return 0;
  if (resolution != kGlideResolution640x480 || colourBuffers != 2) return 0;
  if (colorFormat != kGlideColorFormatRgba && colorFormat != kGlideColorFormatArgb) return 0;
  if (origin != kGlideOriginUpperLeft && origin != kGlideOriginLowerLeft) return 0;
  d.colourFormat = colorFormat;
  d.origin = origin;
  // Colour rows are kStridePixels apart, the stride a lock reports, while depth rows are packed at
  // the screen width. Code that walks both needs two row offsets.
  for (auto& c : d.colour) c.assign(size_t(kStridePixels) * kGlideScreenHeight, 0);
  d.depth.assign(size_t(kGlideScreenWidth) * kGlideScreenHeight, 0xFFFF);
  // Empty until the first swap, which is how glideShownPixels knows that there is no picture yet.
  d.shown.clear();
  // A unit the board lacks gets an empty vector.
  for (int32_t u = 0; u < kGlideMaxTextureUnits; ++u) d.memory[u].assign(u < d.unitCount ? d.memoryBytes : 0, 0);
  std::memset(d.palette, 0, sizeof d.palette);
  std::memset(d.ncc, 0, sizeof d.ncc);
  d.front = 0;
  d.swapCount = 0;
  d.locked = 0;
  d.gamma = 1.0f;
  buildGamma(1.0f);
  defaultState(&d.state);
  // Set last, once buffers, tables and state are ready.
  d.open = 1;
  return 1;
}

int glideIsOpen() { return g_device.open; }

// ---- Depth ----

void glideDepthBufferMode(int32_t mode) {
  // An unknown mode is ignored and the former one stays; the other setters treat bad values in the
  // same way.
  if (g_device.open && (mode == kGlideDepthBufferDisable || mode == kGlideDepthBufferWBuffer))
    g_device.state.depthMode = mode;
}

void glideDepthBufferFunction(int32_t compare) {
  if (g_device.open && validCompare(compare)) g_device.state.depthFunction = compare;
}

void glideDepthMask(int32_t enable) {
  if (g_device.open) g_device.state.depthMask = enable ? 1 : 0;
}

// ---- Colour, alpha, blending ----

void glideColorCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert) {
  // Checked as a whole before anything is stored, so a bad argument cannot leave half of the old
  // combine mixed with half of the new.
  if (!g_device.open || !validFunction(function) || !validFactor(factor) || local < 0 || local > 1 || other < 0 ||
      other > 2)
    return;
  RenderState& s = g_device.state;
  s.colorFunction = function;
  s.colorFactor = factor;
  s.colorLocal = local;
  s.colorOther = other;
  s.colorInvert = invert ? 1 : 0;
}

void glideAlphaCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert) {
  if (!g_device.open || !validFunction(function) || !validFactor(factor) || local < 0 || local > 1 || other < 0 ||
      other > 2)
    return;
  RenderState& s = g_device.state;
  s.alphaFunction = function;
  s.alphaFactor = factor;
  s.alphaLocal = local;
  s.alphaOther = other;
  s.alphaInvert = invert ? 1 : 0;
}

void glideConstantColorValue(uint32_t colour) {
  // Stored in the caller's channel order. The colour format is fixed while the window is open, so
  // argbOf can still convert it later.
  if (g_device.open) g_device.state.constantColour = colour;
}

void glideAlphaBlendFunction(int32_t rgbSource, int32_t rgbDest, int32_t alphaSource, int32_t alphaDest) {
  if (!g_device.open || !validBlend(rgbSource) || !validBlend(rgbDest)) return;
  RenderState& s = g_device.state;
  s.blendSource = rgbSource;
  s.blendDest = rgbDest;
  s.blendAlphaSource = alphaSource;
  s.blendAlphaDest = alphaDest;
}

void glideAlphaTestReferenceValue(uint8_t value) {
  if (g_device.open) g_device.state.alphaReference = value;
}

void glideAlphaTestFunction(int32_t compare) {
  if (g_device.open && validCompare(compare)) g_device.state.alphaTestFunction = compare;
}

void glideHints(int32_t type, uint32_t value) {
  // Each type owns one bit of a 32-bit word, so the range check also keeps the shift defined. Only
  // whether value is zero matters.
  if (!g_device.open || type < 0 || type >= 32) return;
  if (value)
    g_device.state.hints |= 1u << type;
  else
    g_device.state.hints &= ~(1u << type);
}

// ---- Texture memory and texture state ----

uint32_t glideTexMinAddress(int32_t unit) {
  (void)unit;
  return 0;
}

// Addresses run from 0 up to this size; a bad unit or closed board gives 0, which leaves no room
// for a texture.
uint32_t glideTexMaxAddress(int32_t unit) { return validUnit(unit) ? g_device.memoryBytes : 0; }

uint32_t glideTexTextureMemRequired(int32_t mask, const GlideTexInfo* info) {
  if (!g_device.open || !info) return 0;
  return bytesOfLevels(mask & kGlideMipmapLevelMaskBoth, info->smallLod, info->largeLod, info->aspectRatio,
                       info->format);
}

// The host data holds all levels from largeLod to smallLod one after another, while the board
// receives only those the mask selects, packed without gaps. With levels 0 to 2 and the even mask,
// level 0 goes to address, level 1 is passed over in the host data, and level 2 lands right behind
// level 0.
void glideTexDownloadMipMap(int32_t unit, uint32_t address, int32_t mask, const GlideTexInfo* info) {
  if (!validUnit(unit) || !info) return;
  if (!validTexture(info->smallLod, info->largeLod, info->aspectRatio, info->format)) return;
  mask &= kGlideMipmapLevelMaskBoth;
  const uint32_t need = bytesOfLevels(mask, info->smallLod, info->largeLod, info->aspectRatio, info->format);
  const uint32_t all = bytesOfLevels(kGlideMipmapLevelMaskBoth, info->smallLod, info->largeLod, info->aspectRatio,
                                     info->format);
  const uint8_t* host = static_cast<const uint8_t*>(glideTexelPointer(info->data));
  // The host block is measured against all levels, since those the mask leaves out still take up
  // room in it.
  if (!host || glideTexelBytes(info->data) < all) return;
  // Written as a subtraction after the first test because address + need could overflow 32 bits
  // and seem to fit. Nothing is copied unless the whole selection fits.
  if (address > g_device.memoryBytes || need > g_device.memoryBytes - address) return;
  uint8_t* memory = g_device.memory[unit].data();
  uint32_t from = 0, to = address;
  for (int32_t lod = info->largeLod; lod <= info->smallLod; ++lod) {
    const uint32_t n = levelBytes(lod, info->aspectRatio, info->format);
    if (mask & ((lod & 1) ? kGlideMipmapLevelMaskOdd : kGlideMipmapLevelMaskEven)) {
      std::memcpy(memory + to, host + from, n);
      to += n;
    }
    from += n;
  }
}

void glideTexDownloadTable(int32_t unit, int32_t tableType, const void* table) {
  if (!validUnit(unit) || !table) return;
  // Counts every call that passes the check above, whatever its type, so a changed number means
  // the unit's tables may differ, not that they do.
  ++g_device.tableVersion[unit];
  // For the two NCC tables the type itself is the array index, so those constants must remain
  // valid indices.
  if (tableType == kGlideTexTablePalette)
    std::memcpy(&g_device.palette[unit], table, sizeof(GlidePalette));
  else if (tableType == kGlideTexTableNcc0 || tableType == kGlideTexTableNcc1)
    std::memcpy(&g_device.ncc[unit][tableType], table, sizeof(GlideNccTable));
}

// Chooses between the two tables already downloaded; contents and version stay as they are.
void glideTexNccTable(int32_t unit, int32_t table) {
  if (UnitState* u = unitState(unit); u && (table == kGlideNccTable0 || table == kGlideNccTable1))
    u->nccTable = table;
}

// Records where the texture lies and how it is laid out, not its texels, so a later download to
// the same address changes what the unit shows. An invalid description turns hasSource off, though
// its fields are still stored.
void glideTexSource(int32_t unit, uint32_t address, int32_t mask, const GlideTexInfo* info) {
  UnitState* u = unitState(unit);
  if (!u || !info) return;
  u->hasSource = validTexture(info->smallLod, info->largeLod, info->aspectRatio, info->format) ? 1 : 0;
  u->address = address;
  u->mask = mask & kGlideMipmapLevelMaskBoth;
  u->smallLod = info->smallLod;
  u->largeLod = info->largeLod;
  u->aspectRatio = info->aspectRatio;
  u->format = info->format;
}

void glideTexCombine(int32_t unit, int32_t rgbFunction, int32_t rgbFactor, int32_t alphaFunction,
                     int32_t alphaFactor, int32_t rgbInvert, int32_t alphaInvert) {
  UnitState* u = unitState(unit);
  if (!u || !validFunction(rgbFunction) || !validFunction(alphaFunction) || !validFactor(rgbFactor) ||
      !validFactor(alphaFactor))
    return;
  u->rgbFunction = rgbFunction;
  u->rgbFactor = rgbFactor;
  u->alphaFunction = alphaFunction;
  u->alphaFactor = alphaFactor;
  u->rgbInvert = rgbInvert ? 1 : 0;
  u->alphaInvert = alphaInvert ? 1 : 0;
}

void glideTexMipMapMode(int32_t unit, int32_t mode, int32_t lodBlend) {
  UnitState* u = unitState(unit);
  if (!u || mode < kGlideMipmapDisable || mode > kGlideMipmapNearestDither) return;
  u->mipmapMode = mode;
  u->lodBlend = lodBlend ? 1 : 0;
}

void glideTexFilterMode(int32_t unit, int32_t minFilter, int32_t magFilter) {
  UnitState* u = unitState(unit);
  if (!u || minFilter < 0 || minFilter > 1 || magFilter < 0 || magFilter > 1) return;
  u->minFilter = minFilter;
  u->magFilter = magFilter;
}

void glideTexClampMode(int32_t unit, int32_t sClamp, int32_t tClamp) {
  UnitState* u = unitState(unit);
  if (!u || sClamp < 0 || sClamp > 1 || tClamp < 0 || tClamp > 1) return;
  u->sClamp = sClamp;
  u->tClamp = tClamp;
}

void glideTexLodBiasValue(int32_t unit, float bias) {
  // NaN and infinities are ignored, so the stored bias stays finite.
  if (UnitState* u = unitState(unit); u && std::isfinite(bias)) u->lodBias = bias;
}

// ---- Fog ----

void glideFogMode(int32_t mode) {
  if (g_device.open && (mode == kGlideFogDisable || mode == kGlideFogWithTable)) g_device.state.fogMode = mode;
}

void glideFogColorValue(uint32_t colour) {
  if (g_device.open) g_device.state.fogColour = colour;
}

void glideFogTable(const uint8_t table[kGlideFogTableSize]) {
  // Copied, so the caller may reuse its array, which must hold kGlideFogTableSize bytes.
  if (g_device.open && table) std::memcpy(g_device.state.fogTable, table, kGlideFogTableSize);
}

// Four entries span each doubling of w, with steps that widen inside it: 0 gives 8/8 = 1, 1 gives
// 8/7, 3 gives 8/5 = 1.6, 4 gives 16/8 = 2. An index out of range is taken as the nearest end.
float glideFogTableIndexToW(int32_t i) {
  i = std::clamp(i, 0, kGlideFogTableSize - 1);
  return float(std::ldexp(1.0, 3 + i / 4) / double(8 - i % 4));
}

// Fog grows as 1 - exp(-(density x w)^2), scaled to 255. At density 0.5, entry 4 has w = 2, so the
// product is 1, the fraction 0.632 and the byte 161. It fills only the caller's array;
// glideFogTable puts it to use.
void glideFogGenerateExp2(uint8_t table[kGlideFogTableSize], float density) {
  if (!table) return;
  for (int32_t i = 0; i < kGlideFogTableSize; ++i) {
    const double dw = double(density) * glideFogTableIndexToW(i);
    const double f = 1.0 - std::exp(-dw * dw);
    table[i] = uint8_t(std::lround(std::clamp(255.0 * f, 0.0, 255.0)));
  }
}

// ---- Clear, swap, gamma ----

void glideBufferClear(uint32_t colour, uint8_t, uint16_t depth) {
  Device& d = g_device;
  if (!d.open) return;
  // Only the back buffer is cleared, including the padding at the row ends; the front one keeps
  // its picture.
  std::fill(d.colour[1 - d.front].begin(), d.colour[1 - d.front].end(), pack565(argbOf(colour)));
  std::fill(d.depth.begin(), d.depth.end(), depth);
}

void glideBufferSwap(int32_t) {
  Device& d = g_device;
  if (!d.open) return;
  // The front flips first, so the finished back buffer is the one shown. Gamma goes only into the
  // packed copy in shown, never into the colour buffers, so a lock reads back what was drawn.
  d.front = 1 - d.front;
  d.shown.resize(size_t(kGlideScreenWidth) * kGlideScreenHeight);
  const uint16_t* src = d.colour[d.front].data();
  for (int32_t y = 0; y < kGlideScreenHeight; ++y)
    for (int32_t x = 0; x < kGlideScreenWidth; ++x)
      d.shown[y * kGlideScreenWidth + x] = g_gammaWords[src[y * kStridePixels + x]];
  ++d.swapCount;
  // The pointer leads into shown, which the next swap overwrites.
  if (g_present) g_present(d.shown.data(), kGlideScreenWidth, kGlideScreenHeight);
}

void glideGammaCorrectionValue(float gamma) {
  // Zero must be kept out because the exponent is 1/gamma. A new value rebuilds the tables and
  // first shows at the next swap.
  if (!g_device.open || !std::isfinite(gamma) || gamma <= 0.0f) return;
  g_device.gamma = gamma;
  buildGamma(gamma);
}

// ---- Frame buffer access ----

int glideLfbLock(int32_t type, int32_t buffer, int32_t writeMode, int32_t origin, int32_t, GlideLockInfo* info) {
  // One flag covers both buffers, so a second lock fails until glideLfbUnlock, even for the other
  // buffer.
  Device& d = g_device;
  if (!d.open || d.locked || g_hooks.failLock || !info) return 0;
  if (type != kGlideLockReadOnly && type != kGlideLockWriteOnly) return 0;
  if (buffer != kGlideBufferFront && buffer != kGlideBufferBack) return 0;
  if (type == kGlideLockWriteOnly && writeMode != kGlideLfbWriteMode565) return 0;
  if (origin != kGlideOriginUpperLeft) return 0;
  d.locked = 1;
  // Points straight into the colour buffer, so writes take effect at once and the unlock has
  // nothing to copy back. A swap changes the buffer's role, not the address.
  info->lfbPtr = d.colour[buffer == kGlideBufferFront ? d.front : 1 - d.front].data();
  info->strideInBytes = kGlideLockStrideBytes;
  info->writeMode = kGlideLfbWriteMode565;
  info->origin = kGlideOriginUpperLeft;
  return 1;
}

int glideLfbUnlock(int32_t, int32_t) {
  // Its arguments are unused, as only one lock can be held.
  if (!g_device.open || !g_device.locked) return 0;
  g_device.locked = 0;
  return 1;
}

// ---- State ----

void glideGetState(GlideState* state) {
  if (!g_device.open || !state) return;
  // Zeroes the bytes beyond RenderState. The copy covers the render state alone: texture memory,
  // palettes, NCC tables and gamma are not saved.
  std::memset(state, 0, sizeof *state);
  std::memcpy(state->bytes, &g_device.state, sizeof(RenderState));
}

void glideSetState(const GlideState* state) {
  if (!g_device.open || !state) return;
  // Bypasses the range checks of the setters, so the bytes must come from glideGetState.
  std::memcpy(&g_device.state, state->bytes, sizeof(RenderState));
}

// ---- Showing the frame ----

void glideSetPresentFunction(GlidePresentFunction present) { g_present = present; }

const uint16_t* glideShownPixels() {
  return g_device.open && !g_device.shown.empty() ? g_device.shown.data() : nullptr;
}

int32_t glideSwapCount() { return g_device.open ? g_device.swapCount : 0; }

// ---- Test access and hooks ----

const uint16_t* glideColourBufferForTest(int32_t buffer) {
  // Front and back follow the swaps: after one, the same argument names the other storage.
  if (!g_device.open || (buffer != kGlideBufferFront && buffer != kGlideBufferBack)) return nullptr;
  return g_device.colour[buffer == kGlideBufferFront ? g_device.front : 1 - g_device.front].data();
}

const uint16_t* glideDepthBufferForTest() { return g_device.open ? g_device.depth.data() : nullptr; }

// Counts from the next glideInit that starts the library; a running board keeps its units.
void glideSetTextureUnitsForTest(int32_t units) { g_hooks.units = std::clamp(units, 1, 2); }
void glideSetTextureMemoryForTest(uint32_t bytes) { g_hooks.memoryBytes = std::min(bytes, kGlideTextureMemoryBytes); }
void glideFailQueryForTest(int fail) { g_hooks.failQuery = fail; }
void glideFailWindowForTest(int fail) { g_hooks.failWindow = fail; }
void glideFailLockForTest(int fail) { g_hooks.failLock = fail; }
// Restores the defaults written in Hooks: two units, full texture memory and no failures.
void glideResetHooksForTest() { g_hooks = Hooks{}; }
