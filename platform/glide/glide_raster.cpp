// The pixel stages: triangle, line and point set-up, then per pixel the depth test, the texture units, the
// colour and alpha combine, the alpha test, fog and the blend into the back buffer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "platform/glide/glide.h"
#include "platform/glide/glide_device.h"

using namespace glide;

namespace {

constexpr float kMaxCoordinate = 16777216.0f;

// ---- Attributes ----

enum Attribute { kR, kG, kB, kA, kOow, kSow, kTow, kAttributeCount };

struct Attributes {
  float v[kAttributeCount];
};

bool readVertex(const GlideVertex* p, float* x, float* y, Attributes* out) {
  if (!p) return false;
  const float values[kAttributeCount] = {p->r, p->g, p->b, p->a, p->oow, p->tmuvtx[0].sow, p->tmuvtx[0].tow};
  if (!std::isfinite(p->x) || !std::isfinite(p->y)) return false;
  if (std::fabs(p->x) > kMaxCoordinate || std::fabs(p->y) > kMaxCoordinate) return false;
  for (float v : values)
    if (!std::isfinite(v)) return false;
  if (!(p->oow > 0.0f)) return false;
  *x = p->x;
  *y = device().origin == kGlideOriginLowerLeft ? float(kGlideScreenHeight) - p->y : p->y;
  std::memcpy(out->v, values, sizeof values);
  return true;
}

// ---- Texture units, per primitive ----

struct Level {
  uint32_t offset;  // from the start of the unit's memory
  int32_t width, height;
  int32_t present;
};

// How a unit's texel words decode: through a table of 256 for the whole texel or its low byte, or by shifts.
enum TexelKind { kTable8, kAlphaTable16, kRgb565, kArgb1555, kArgb4444 };

struct Unit {
  int32_t active;     // its texels are read
  int32_t white;      // no source, or one outside memory
  int32_t needLod;
  const uint8_t* memory;
  int32_t bytesPerTexel;
  TexelKind kind;
  const uint32_t* table;
  Level levels[9];
  int32_t presentLevels;  // bit l: levels[l] is present
  int32_t largeLod, smallLod;
  int32_t splitParity;  // -1: every level; 0 or 1: only the levels of that parity
  float lambdaOffset;   // log2 of the largest level's texels per 256
  float lodBias;
  int32_t mipmap;
  int32_t minFilter, magFilter;
  int32_t sClamp, tClamp;
  const UnitState* state;
};

// The decoding tables of each unit, rebuilt when the format or a table changes.
struct DecodeCache {
  int32_t format = -1;
  int32_t ncc = -1;
  uint32_t version = 0;
  uint32_t table[256];
} g_decode[kGlideMaxTextureUnits];

const uint32_t* decodeTable(int32_t unit, int32_t format, int32_t ncc) {
  DecodeCache& c = g_decode[unit];
  Device& d = device();
  if (c.format == format && c.ncc == ncc && c.version == d.tableVersion[unit]) return c.table;
  c.format = format;
  c.ncc = ncc;
  c.version = d.tableVersion[unit];
  // For the 16-bit formats with an alpha byte the table holds the colour of the low byte.
  int32_t byteFormat = format;
  if (format == kGlideTexFmtArgb8332) byteFormat = kGlideTexFmtRgb332;
  if (format == kGlideTexFmtAyiq8422) byteFormat = kGlideTexFmtYiq422;
  if (format == kGlideTexFmtAlphaIntensity88) byteFormat = kGlideTexFmtIntensity8;
  if (format == kGlideTexFmtAp88) byteFormat = kGlideTexFmtP8;
  for (uint32_t i = 0; i < 256; ++i)
    c.table[i] = glideDecodeTexel(byteFormat, i, &d.palette[unit], &d.ncc[unit][ncc & 1]);
  return c.table;
}

bool combineUsesOther(int32_t function, int32_t factor) {
  const bool functionUses = function != kGlideCombineFunctionZero && function != kGlideCombineFunctionLocal &&
                            function != kGlideCombineFunctionLocalAlpha &&
                            function != kGlideCombineFunctionScaleMinusLocalAddLocal &&
                            function != kGlideCombineFunctionScaleMinusLocalAddLocalAlpha;
  const bool factorUses = (factor == kGlideCombineFactorOtherAlpha || factor == kGlideCombineFactorOneMinusOtherAlpha) &&
                          function != kGlideCombineFunctionZero && function != kGlideCombineFunctionLocal &&
                          function != kGlideCombineFunctionLocalAlpha;
  return functionUses || factorUses;
}

void setUpUnit(int32_t index, Unit* u) {
  Device& d = device();
  const UnitState& s = d.state.units[index];
  u->state = &s;
  u->active = 1;
  u->white = 1;
  u->needLod = 0;
  u->lambdaOffset = 0.0f;
  u->presentLevels = 0;
  u->kind = kRgb565;
  if (!s.hasSource || index >= d.unitCount) return;
  const uint32_t need = bytesOfLevels(s.mask, s.smallLod, s.largeLod, s.aspectRatio, s.format);
  if (need == 0 || s.address > d.memoryBytes || need > d.memoryBytes - s.address) return;
  u->white = 0;
  u->memory = d.memory[index].data();
  u->bytesPerTexel = glideTexelBytesPerTexel(s.format);
  switch (s.format) {
    case kGlideTexFmtRgb565: u->kind = kRgb565; break;
    case kGlideTexFmtArgb1555: u->kind = kArgb1555; break;
    case kGlideTexFmtArgb4444: u->kind = kArgb4444; break;
    default: u->kind = u->bytesPerTexel == 1 ? kTable8 : kAlphaTable16; break;
  }
  u->table = (u->kind == kTable8 || u->kind == kAlphaTable16) ? decodeTable(index, s.format, s.nccTable) : nullptr;
  uint32_t at = s.address;
  for (int32_t lod = 0; lod <= 8; ++lod) {
    Level& l = u->levels[lod];
    l.present = 0;
    if (lod < s.largeLod || lod > s.smallLod) continue;
    if (!(s.mask & ((lod & 1) ? kGlideMipmapLevelMaskOdd : kGlideMipmapLevelMaskEven))) continue;
    l.present = 1;
    u->presentLevels |= 1 << lod;
    l.offset = at;
    l.width = glideLevelWidth(lod, s.aspectRatio);
    l.height = glideLevelHeight(lod, s.aspectRatio);
    at += levelBytes(lod, s.aspectRatio, s.format);
  }
  u->largeLod = s.largeLod;
  u->smallLod = s.smallLod;
  u->splitParity = s.mask == kGlideMipmapLevelMaskEven ? 0 : s.mask == kGlideMipmapLevelMaskOdd ? 1 : -1;
  u->lambdaOffset = float(-s.largeLod);
  u->lodBias = s.lodBias;
  u->mipmap = s.mipmapMode != kGlideMipmapDisable && s.smallLod > s.largeLod;
  u->minFilter = s.minFilter;
  u->magFilter = s.magFilter;
  u->sClamp = s.sClamp;
  u->tClamp = s.tClamp;
  u->needLod = u->mipmap || s.minFilter != s.magFilter;
}

template <int Kind>
[[gnu::always_inline]] inline uint32_t decodeAt(const Unit& u, uint32_t at) {
  if constexpr (Kind == kTable8) {
    return u.table[u.memory[at]];
  } else {
    uint16_t t;
    std::memcpy(&t, u.memory + at, 2);
    if constexpr (Kind == kRgb565) {
      const uint32_t r = (t >> 11) & 31, g = (t >> 5) & 63, b = t & 31;
      return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
    } else if constexpr (Kind == kArgb1555) {
      const uint32_t r = (t >> 10) & 31, g = (t >> 5) & 31, b = t & 31;
      return ((t & 0x8000) ? 0xFF000000u : 0u) | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 |
             ((b << 3) | (b >> 2));
    } else if constexpr (Kind == kArgb4444) {
      const uint32_t spread = (t & 0xF000u) << 12 | (t & 0x0F00u) << 8 | (t & 0x00F0u) << 4 | (t & 0x000Fu);
      return spread * 0x11u;
    } else {
      return uint32_t(t >> 8) << 24 | (u.table[t & 255] & 0xFFFFFFu);
    }
  }
}

template <int Kind>
[[gnu::always_inline]] inline uint32_t fetchKind(const Unit& u, const Level& l, int32_t x, int32_t y) {
  const uint32_t i = uint32_t(y * l.width + x);
  return decodeAt<Kind>(u, l.offset + (Kind == kTable8 ? i : 2 * i));
}

inline int32_t wrapOrClamp(int32_t i, int32_t size, int32_t clamp) {
  if (clamp) return i < 0 ? 0 : i >= size ? size - 1 : i;
  return i & (size - 1);
}

// log2 within 0.001: the exponent, and a cubic over the mantissa.
inline float log2Approx(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const float m = float(bits & 0x7FFFFFu) * (1.0f / 8388608.0f);
  return float(int32_t(bits >> 23) - 127) + m + m * (1.0f - m) * (0.423f - 0.16f * m);
}

// Within +-2^23, NaN taken as the upper end, so that the conversions to whole numbers stay defined.
inline float clampCoordinate(float v) { return v < 8388608.0f ? (v > -8388608.0f ? v : -8388608.0f) : 8388608.0f; }

// floor of a value within +-2^23, without a library call.
inline int32_t floorInt(float v) {
  const int32_t i = int32_t(v);
  return float(i) > v ? i - 1 : i;
}

struct Texel {
  float c[4];  // r, g, b, a, 0..255
  float lodFraction;
};

// The level a unit reads for the footprint lambda (log2, in the largest level's texels, not biased), the
// weight of the odd level of the two around it, and the filter: -1 when the unit reads white.
struct LevelChoice {
  int32_t lod;
  int32_t filter;
  float lodFraction;
};

[[gnu::always_inline]] inline LevelChoice chooseLevel(const Unit& u, float lambda) {
  LevelChoice c{-1, 0, 0.0f};
  if (u.white) return c;
  lambda += u.lodBias;
  int32_t lod = u.largeLod;
  c.filter = lambda > 0.0f ? u.minFilter : u.magFilter;
  if (u.mipmap) {
    const float top = float(u.smallLod - u.largeLod);
    const float l = lambda > 0.0f ? (lambda < top ? lambda : top) : 0.0f;
    const int32_t base = int32_t(l);
    const float f = l - float(base);
    const int32_t baseLod = u.largeLod + base;
    c.lodFraction = (baseLod & 1) ? 1.0f - f : f;
    if (u.splitParity < 0) {
      lod = u.largeLod + int32_t(l + 0.5f);
      if (lod > u.smallLod) lod = u.smallLod;
    } else {
      lod = (baseLod & 1) == u.splitParity ? baseLod : baseLod + 1;
      if (lod > u.smallLod) lod -= 2;
    }
  } else if (u.splitParity >= 0 && (lod & 1) != u.splitParity) {
    ++lod;
  }
  if (lod < u.largeLod || lod > u.smallLod || !u.levels[lod].present) return c;
  c.lod = lod;
  return c;
}

// Two packed 0xAARRGGBB words mixed, f of 256 toward b.
inline uint32_t lerpPacked(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t g = 256 - f;
  const uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
  const uint32_t ag = (((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f) & 0xFF00FF00u;
  return rb | ag;
}

constexpr float kLevelScale[9] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0078125f, 0.00390625f};

// The unit's texel at (s, t) as a packed word, for the fast path.
template <int Kind>
[[gnu::always_inline]] inline uint32_t samplePacked(const Unit& u, float s, float t, const LevelChoice& c) {
  if (c.lod < 0) return 0xFFFFFFFFu;
  const Level& l = u.levels[c.lod];
  const float scale = kLevelScale[c.lod];
  const float x = clampCoordinate(s * scale), y = clampCoordinate(t * scale);
  if (c.filter == kGlideFilterPointSampled)
    return fetchKind<Kind>(u, l, wrapOrClamp(floorInt(x), l.width, u.sClamp),
                           wrapOrClamp(floorInt(y), l.height, u.tClamp));
  const float fx = x - 0.5f, fy = y - 0.5f;
  const int32_t x0 = floorInt(fx), y0 = floorInt(fy);
  const uint32_t ax = uint32_t((fx - float(x0)) * 256.0f), ay = uint32_t((fy - float(y0)) * 256.0f);
  const int32_t xa = wrapOrClamp(x0, l.width, u.sClamp), xb = wrapOrClamp(x0 + 1, l.width, u.sClamp);
  const int32_t ya = wrapOrClamp(y0, l.height, u.tClamp), yb = wrapOrClamp(y0 + 1, l.height, u.tClamp);
  const uint32_t top = lerpPacked(fetchKind<Kind>(u, l, xa, ya), fetchKind<Kind>(u, l, xb, ya), ax);
  const uint32_t bottom = lerpPacked(fetchKind<Kind>(u, l, xa, yb), fetchKind<Kind>(u, l, xb, yb), ax);
  return lerpPacked(top, bottom, ay);
}

// The unit's texel at (s, t), with the same filtering arithmetic as the fast path.
void sample(const Unit& u, float s, float t, float lambda, Texel* out) {
  const LevelChoice choice = chooseLevel(u, lambda);
  out->lodFraction = choice.lodFraction;
  uint32_t p;
  switch (u.kind) {
    case kTable8: p = samplePacked<kTable8>(u, s, t, choice); break;
    case kRgb565: p = samplePacked<kRgb565>(u, s, t, choice); break;
    case kArgb1555: p = samplePacked<kArgb1555>(u, s, t, choice); break;
    case kArgb4444: p = samplePacked<kArgb4444>(u, s, t, choice); break;
    default: p = samplePacked<kAlphaTable16>(u, s, t, choice); break;
  }
  out->c[0] = float((p >> 16) & 255);
  out->c[1] = float((p >> 8) & 255);
  out->c[2] = float(p & 255);
  out->c[3] = float(p >> 24);
}

// ---- Combine ----

// NaN, which extreme vertex values can make, reads as 0.
inline float clamp255(float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; }
inline uint32_t byteOf(float v) { return v > 0.0f ? (v < 255.0f ? uint32_t(v) : 255u) : 0u; }

inline float factorValue(int32_t factor, float local, float localAlpha, float otherAlpha, float textureAlpha,
                         float lodFraction) {
  switch (factor) {
    case kGlideCombineFactorZero: return 0.0f;
    case kGlideCombineFactorLocal: return local * (1.0f / 255.0f);
    case kGlideCombineFactorOtherAlpha: return otherAlpha * (1.0f / 255.0f);
    case kGlideCombineFactorLocalAlpha: return localAlpha * (1.0f / 255.0f);
    case kGlideCombineFactorTextureAlpha: return textureAlpha * (1.0f / 255.0f);
    case kGlideCombineFactorLodFraction: return lodFraction;
    case kGlideCombineFactorOne: return 1.0f;
    case kGlideCombineFactorOneMinusLocal: return 1.0f - local * (1.0f / 255.0f);
    case kGlideCombineFactorOneMinusOtherAlpha: return 1.0f - otherAlpha * (1.0f / 255.0f);
    case kGlideCombineFactorOneMinusLocalAlpha: return 1.0f - localAlpha * (1.0f / 255.0f);
    case kGlideCombineFactorOneMinusTextureAlpha: return 1.0f - textureAlpha * (1.0f / 255.0f);
    case kGlideCombineFactorOneMinusLodFraction: return 1.0f - lodFraction;
    default: return 0.0f;
  }
}

inline float combineValue(int32_t function, float f, float local, float other, float localAlpha) {
  switch (function) {
    case kGlideCombineFunctionZero: return 0.0f;
    case kGlideCombineFunctionLocal: return local;
    case kGlideCombineFunctionLocalAlpha: return localAlpha;
    case kGlideCombineFunctionScaleOther: return f * other;
    case kGlideCombineFunctionScaleOtherAddLocal: return f * other + local;
    case kGlideCombineFunctionScaleOtherAddLocalAlpha: return f * other + localAlpha;
    case kGlideCombineFunctionScaleOtherMinusLocal: return f * (other - local);
    case kGlideCombineFunctionBlend: return f * (other - local) + local;
    case kGlideCombineFunctionScaleOtherMinusLocalAddLocalAlpha: return f * (other - local) + localAlpha;
    case kGlideCombineFunctionScaleMinusLocalAddLocal: return local - f * local;
    case kGlideCombineFunctionScaleMinusLocalAddLocalAlpha: return localAlpha - f * local;
    default: return 0.0f;
  }
}

// One combine stage over rgb and alpha: local and other colours with their alphas.
void combine(int32_t rgbFunction, int32_t rgbFactor, int32_t alphaFunction, int32_t alphaFactor, int32_t rgbInvert,
             int32_t alphaInvert, const float local[4], const float other[4], float textureAlpha, float lodFraction,
             float out[4]) {
  for (int k = 0; k < 3; ++k) {
    const float f = factorValue(rgbFactor, local[k], local[3], other[3], textureAlpha, lodFraction);
    const float v = clamp255(combineValue(rgbFunction, f, local[k], other[k], local[3]));
    out[k] = rgbInvert ? 255.0f - v : v;
  }
  const float f = factorValue(alphaFactor, local[3], local[3], other[3], textureAlpha, lodFraction);
  const float v = clamp255(combineValue(alphaFunction, f, local[3], other[3], local[3]));
  out[3] = alphaInvert ? 255.0f - v : v;
}

inline bool compare(int32_t function, uint32_t value, uint32_t reference) {
  switch (function) {
    case kGlideCmpNever: return false;
    case kGlideCmpLess: return value < reference;
    case kGlideCmpEqual: return value == reference;
    case kGlideCmpLequal: return value <= reference;
    case kGlideCmpGreater: return value > reference;
    case kGlideCmpNotequal: return value != reference;
    case kGlideCmpGequal: return value >= reference;
    default: return true;
  }
}

inline uint16_t depthOfW(float w) {
  const uint32_t bits = std::bit_cast<uint32_t>(w);
  const int32_t e = int32_t(bits >> 23) - 127;
  if (e < 0) return 0;
  if (e > 15) return 0xFFFF;
  return uint16_t(uint32_t(e) << 12 | ((bits >> 11) & 0xFFFu));
}

// ---- The stages of one primitive ----

struct Fog {
  float w[kGlideFogTableSize];
  float inverseStep[kGlideFogTableSize];
};

const Fog& fogSteps() {
  static const Fog fog = [] {
    Fog f;
    for (int32_t i = 0; i < kGlideFogTableSize; ++i) f.w[i] = glideFogTableIndexToW(i);
    for (int32_t i = 0; i + 1 < kGlideFogTableSize; ++i) f.inverseStep[i] = 1.0f / (f.w[i + 1] - f.w[i]);
    f.inverseStep[kGlideFogTableSize - 1] = 0.0f;
    return f;
  }();
  return fog;
}

// For the fast path, what fogShare reads of each table entry i below the last, side by side: W(i), the
// inverse step, the entry and the rise to the next entry. The rise is the float subtraction fogShare makes
// of two whole numbers, exact either way. Rebuilt when the table changes.
struct alignas(16) FogEntry {
  float w, inverseStep, entry, rise;
};
struct FogEntries {
  uint8_t table[kGlideFogTableSize];
  int32_t built = 0;
  FogEntry entries[kGlideFogTableSize];
} g_fogEntries;

const FogEntry* fogEntries(const uint8_t* table) {
  FogEntries& c = g_fogEntries;
  if (c.built && std::memcmp(c.table, table, kGlideFogTableSize) == 0) return c.entries;
  std::memcpy(c.table, table, kGlideFogTableSize);
  c.built = 1;
  const Fog& f = fogSteps();
  for (int32_t i = 0; i < kGlideFogTableSize; ++i) {
    const float entry = float(table[i]);
    const float next = i + 1 < kGlideFogTableSize ? float(table[i + 1]) : entry;
    c.entries[i] = FogEntry{f.w[i], f.inverseStep[i], entry, next - entry};
  }
  return c.entries;
}

struct Pipeline {
  const RenderState* s;
  int32_t depthTest, depthWrite;
  int32_t useTexture;
  int32_t unitCount;  // units whose texels feed the texture output: 1 or 2
  Unit units[kGlideMaxTextureUnits];
  float constant[4];
  float fogColour[3];
  int32_t fog;
  const Fog* fogSteps;
  const FogEntry* fogEntries;  // when fog is on
  uint16_t* colour;
  uint16_t* depth;
  // Screen-space gradients of oow, sow, tow, for the footprint.
  float dOow[2], dSow[2], dTow[2];
  // The fast path: set when the state is one of the program's usual ones.
  int32_t fast;
  int32_t textureTimesVertex;  // colour: texel x vertex colour, else the vertex colour
  int32_t alphaSource;         // 0 the vertex, 1 the texture, 2 the constant
  int32_t twoUnitBlend;        // unit 0 blends toward unit 1 by the level fraction
  int32_t blendFlip;           // the blend weight is one minus the level fraction
  int32_t srcAlphaBlend;       // SRC_ALPHA / ONE_MINUS_SRC_ALPHA, else ONE / ZERO
  int32_t needLod;
  TexelKind fastKind;  // of the units read
  int32_t programShape;  // the state is kShapeProgram's
};

// The compare functions are sets of the outcomes less (1), equal (2) and greater (4); any other value passes
// as compare's default does.
inline int32_t outcomesPassing(int32_t function) { return uint32_t(function) <= 7u ? function : 7; }

int g_genericOnly = 0;

// Fast-path stages built for any state, or for the program's own textured state only: one unit, texel x
// vertex colour, alpha from the texture, alpha test, fog, SRC_ALPHA blend, depth test and write, levels by
// footprint.
enum Shape { kShapeAny, kShapeProgram };

bool localOnly(int32_t function, int32_t invert) { return function == kGlideCombineFunctionLocal && !invert; }

// Whether the state is one the fast path draws exactly as the general stages do.
void chooseFastPath(Pipeline* p) {
  const RenderState& s = *p->s;
  p->fast = 0;
  if (g_genericOnly) return;
  if (localOnly(s.colorFunction, s.colorInvert) && s.colorLocal == kGlideCombineLocalIterated)
    p->textureTimesVertex = 0;
  else if (s.colorFunction == kGlideCombineFunctionScaleOther && s.colorFactor == kGlideCombineFactorLocal &&
           s.colorLocal == kGlideCombineLocalIterated && s.colorOther == kGlideCombineOtherTexture && !s.colorInvert)
    p->textureTimesVertex = 1;
  else
    return;
  if (localOnly(s.alphaFunction, s.alphaInvert))
    p->alphaSource = s.alphaLocal == kGlideCombineLocalConstant ? 2 : 0;
  else if (s.alphaFunction == kGlideCombineFunctionScaleOther && s.alphaFactor == kGlideCombineFactorOne &&
           s.alphaOther == kGlideCombineOtherTexture && !s.alphaInvert)
    p->alphaSource = 1;
  else
    return;
  if (s.blendSource == kGlideBlendOne && s.blendDest == kGlideBlendZero)
    p->srcAlphaBlend = 0;
  else if (s.blendSource == kGlideBlendSrcAlpha && s.blendDest == kGlideBlendOneMinusSrcAlpha)
    p->srcAlphaBlend = 1;
  else
    return;
  p->twoUnitBlend = 0;
  if (p->useTexture) {
    const UnitState& u0 = s.units[0];
    if (p->unitCount == 1) {
      if (!localOnly(u0.rgbFunction, u0.rgbInvert) || !localOnly(u0.alphaFunction, u0.alphaInvert)) return;
    } else {
      const UnitState& u1 = s.units[1];
      const bool lodFactor = u0.rgbFactor == kGlideCombineFactorLodFraction ||
                             u0.rgbFactor == kGlideCombineFactorOneMinusLodFraction;
      if (u0.rgbFunction != kGlideCombineFunctionBlend || u0.alphaFunction != kGlideCombineFunctionBlend ||
          !lodFactor || u0.alphaFactor != u0.rgbFactor || u0.rgbInvert || u0.alphaInvert ||
          !localOnly(u1.rgbFunction, u1.rgbInvert) || !localOnly(u1.alphaFunction, u1.alphaInvert))
        return;
      if (!p->units[0].white && !p->units[1].white && p->units[0].kind != p->units[1].kind) return;
      p->twoUnitBlend = 1;
      p->blendFlip = u0.rgbFactor == kGlideCombineFactorOneMinusLodFraction;
    }
  }
  p->fastKind = kRgb565;
  for (int32_t k = 0; p->useTexture && k < p->unitCount; ++k)
    if (!p->units[k].white) p->fastKind = p->units[k].kind;
  p->needLod = p->useTexture && (p->units[0].needLod || (p->unitCount > 1 && p->units[1].needLod));
  p->fast = 1;
  p->programShape = p->useTexture && !p->twoUnitBlend && p->textureTimesVertex && p->alphaSource == 1 &&
                    p->srcAlphaBlend && p->fog && p->needLod && p->depthTest && p->depthWrite &&
                    outcomesPassing(s.depthFunction) != 7 && outcomesPassing(s.alphaTestFunction) != 7;
}

void setUpPipeline(Pipeline* p) {
  Device& d = device();
  const RenderState& s = d.state;
  p->s = &s;
  p->depthTest = s.depthMode != kGlideDepthBufferDisable;
  p->depthWrite = p->depthTest && s.depthMask;
  const bool colourTexture = s.colorOther == kGlideCombineOtherTexture ||
                             s.colorFactor == kGlideCombineFactorTextureAlpha ||
                             s.colorFactor == kGlideCombineFactorOneMinusTextureAlpha;
  const bool alphaTexture = s.alphaOther == kGlideCombineOtherTexture ||
                            s.alphaFactor == kGlideCombineFactorTextureAlpha ||
                            s.alphaFactor == kGlideCombineFactorOneMinusTextureAlpha;
  p->useTexture = colourTexture || alphaTexture;
  p->unitCount = 1;
  if (p->useTexture) {
    setUpUnit(0, &p->units[0]);
    const UnitState& u0 = s.units[0];
    if (d.unitCount > 1 &&
        (combineUsesOther(u0.rgbFunction, u0.rgbFactor) || combineUsesOther(u0.alphaFunction, u0.alphaFactor))) {
      setUpUnit(1, &p->units[1]);
      p->unitCount = 2;
    }
  }
  const uint32_t c = argbOf(s.constantColour);
  p->constant[0] = float((c >> 16) & 255);
  p->constant[1] = float((c >> 8) & 255);
  p->constant[2] = float(c & 255);
  p->constant[3] = float(c >> 24);
  const uint32_t f = argbOf(s.fogColour);
  p->fogColour[0] = float((f >> 16) & 255);
  p->fogColour[1] = float((f >> 8) & 255);
  p->fogColour[2] = float(f & 255);
  p->fog = s.fogMode == kGlideFogWithTable;
  p->fogSteps = &fogSteps();
  p->fogEntries = p->fog ? fogEntries(s.fogTable) : nullptr;
  p->colour = backBuffer();
  p->depth = d.depth.data();
  for (int k = 0; k < 2; ++k) p->dOow[k] = p->dSow[k] = p->dTow[k] = 0.0f;
  chooseFastPath(p);
}

inline float fogShare(const Pipeline& p, float w) {
  const Fog& f = *p.fogSteps;
  const uint8_t* table = p.s->fogTable;
  if (!(w >= 1.0f)) return float(table[0]);
  if (w >= f.w[kGlideFogTableSize - 1]) return float(table[kGlideFogTableSize - 1]);
  const uint32_t bits = std::bit_cast<uint32_t>(w);
  const int32_t g = int32_t(bits >> 23) - 127;  // 0..15
  const float m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);  // w / 2^g, 1..2
  const int32_t j = m < 8.0f / 7.0f ? 0 : m < 8.0f / 6.0f ? 1 : m < 8.0f / 5.0f ? 2 : 3;
  const int32_t i = 4 * g + j;
  const float t = (w - f.w[i]) * f.inverseStep[i];
  return float(table[i]) + t * (float(table[i + 1]) - float(table[i]));
}

// One pixel at (x, y) inside the screen with its interpolated attributes.
inline void shadePixel(const Pipeline& p, int32_t x, int32_t y, const float* a) {
  const RenderState& s = *p.s;
  const float oow = a[kOow] > 1e-30f ? a[kOow] : 1e-30f;
  const float w = 1.0f / oow;
  const int32_t depthIndex = y * kGlideScreenWidth + x;
  uint16_t depthValue = 0;
  if (p.depthTest) {
    depthValue = depthOfW(w);
    if (!compare(s.depthFunction, depthValue, p.depth[depthIndex])) return;
  }

  // The iterators give whole numbers 0..255.
  const float iterated[4] = {float(byteOf(a[kR])), float(byteOf(a[kG])), float(byteOf(a[kB])), float(byteOf(a[kA]))};
  float texture[4] = {255.0f, 255.0f, 255.0f, 255.0f};
  if (p.useTexture) {
    const float sCoord = a[kSow] * w, tCoord = a[kTow] * w;
    float lambda = -128.0f;
    if (p.units[0].needLod || (p.unitCount > 1 && p.units[1].needLod)) {
      const float dsx = (p.dSow[0] - sCoord * p.dOow[0]) * w, dtx = (p.dTow[0] - tCoord * p.dOow[0]) * w;
      const float dsy = (p.dSow[1] - sCoord * p.dOow[1]) * w, dty = (p.dTow[1] - tCoord * p.dOow[1]) * w;
      const float rho2 = std::max(dsx * dsx + dtx * dtx, dsy * dsy + dty * dty);
      lambda = 0.5f * log2Approx(rho2);
    }
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float downstream[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t k = p.unitCount - 1; k >= 0; --k) {
      const Unit& u = p.units[k];
      Texel t;
      const float unitLambda = lambda + u.lambdaOffset;
      sample(u, sCoord, tCoord, unitLambda, &t);
      const UnitState& us = *u.state;
      const float* other = k + 1 < p.unitCount ? downstream : zero;
      float out[4];
      combine(us.rgbFunction, us.rgbFactor, us.alphaFunction, us.alphaFactor, us.rgbInvert, us.alphaInvert, t.c,
              other, t.c[3], t.lodFraction, out);
      std::memcpy(downstream, out, sizeof out);
    }
    std::memcpy(texture, downstream, sizeof texture);
  }

  const float* local = s.colorLocal == kGlideCombineLocalConstant ? p.constant : iterated;
  const float* other = s.colorOther == kGlideCombineOtherTexture    ? texture
                       : s.colorOther == kGlideCombineOtherConstant ? p.constant
                                                                    : iterated;
  float colour[4];
  combine(s.colorFunction, s.colorFactor, kGlideCombineFunctionZero, kGlideCombineFactorZero, s.colorInvert, 0, local,
          other, texture[3], 0.0f, colour);
  const float alphaLocal[4] = {0, 0, 0, s.alphaLocal == kGlideCombineLocalConstant ? p.constant[3] : iterated[3]};
  const float otherAlpha = s.alphaOther == kGlideCombineOtherTexture    ? texture[3]
                           : s.alphaOther == kGlideCombineOtherConstant ? p.constant[3]
                                                                        : iterated[3];
  const float alphaOther[4] = {0, 0, 0, otherAlpha};
  float alphaOut[4];
  combine(kGlideCombineFunctionZero, kGlideCombineFactorZero, s.alphaFunction, s.alphaFactor, 0, s.alphaInvert,
          alphaLocal, alphaOther, texture[3], 0.0f, alphaOut);
  const float alpha = alphaOut[3];

  if (!compare(s.alphaTestFunction, uint32_t(alpha), s.alphaReference & 255)) return;

  if (p.fog) {
    const float share = fogShare(p, w) * (1.0f / 255.0f);
    for (int k = 0; k < 3; ++k) colour[k] += share * (p.fogColour[k] - colour[k]);
  }

  uint16_t* pixel = p.colour + y * kStridePixels + x;
  const float sa = alpha * (1.0f / 255.0f);
  auto blendFactor = [sa](int32_t b) {
    return b == kGlideBlendOne ? 1.0f : b == kGlideBlendSrcAlpha ? sa : b == kGlideBlendOneMinusSrcAlpha ? 1.0f - sa : 0.0f;
  };
  const float sf = blendFactor(s.blendSource), df = blendFactor(s.blendDest);
  float out[3];
  if (df == 0.0f) {
    for (int k = 0; k < 3; ++k) out[k] = colour[k] * sf;
  } else {
    const uint32_t d = *pixel;
    const uint32_t r5 = d >> 11, g6 = (d >> 5) & 63, b5 = d & 31;
    const float dst[3] = {float((r5 << 3) | (r5 >> 2)), float((g6 << 2) | (g6 >> 4)), float((b5 << 3) | (b5 >> 2))};
    for (int k = 0; k < 3; ++k) out[k] = colour[k] * sf + dst[k] * df;
  }
  const uint32_t r = uint32_t(clamp255(out[0])), g = uint32_t(clamp255(out[1])), b = uint32_t(clamp255(out[2]));
  *pixel = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  if (p.depthWrite) p.depth[depthIndex] = depthValue;
}



// ---- The fast path over four lanes ----
//
// SSE2 lanes give the same IEEE single results as the scalar instructions, operation for operation, so each
// lane below repeats the general stages' arithmetic in their order and the pixels stay the same. Colours sit
// in lanes b, g, r, a: the byte order of a packed 0xAARRGGBB texel, which then widens straight into them.

// clamp255 on each lane: max takes NaN to 0 as the scalar test v > 0 does, min then caps at 255.
[[gnu::always_inline]] inline __m128 clamp255x4(__m128 v) {
  return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
}

// byteOf on each lane: clamped as clamp255, then cut to a whole number.
[[gnu::always_inline]] inline __m128i bytesOfx4(__m128 v) { return _mm_cvttps_epi32(clamp255x4(v)); }

// The whole numbers 0..255 the iterators give, on each lane: byteOf's values as floats.
[[gnu::always_inline]] inline __m128 wholeColoursx4(__m128 v) { return _mm_cvtepi32_ps(bytesOfx4(v)); }

// A packed 0xAARRGGBB word as four float lanes b, g, r, a.
[[gnu::always_inline]] inline __m128 lanesOfPacked(uint32_t p) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(p)), zero), zero));
}

// depthOfW on four lanes; w is positive.
[[gnu::always_inline]] inline __m128i depthOfWx4(__m128 w) {
  const __m128i bits = _mm_castps_si128(w);
  const __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
  const __m128i value =
      _mm_or_si128(_mm_slli_epi32(e, 12), _mm_and_si128(_mm_srli_epi32(bits, 11), _mm_set1_epi32(0xFFF)));
  const __m128i below = _mm_cmplt_epi32(e, _mm_setzero_si128()), above = _mm_cmpgt_epi32(e, _mm_set1_epi32(15));
  const __m128i capped = _mm_or_si128(_mm_andnot_si128(above, value), _mm_and_si128(above, _mm_set1_epi32(0xFFFF)));
  return _mm_andnot_si128(below, capped);
}

// log2Approx on four lanes, term for term.
[[gnu::always_inline]] inline __m128 log2Approxx4(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128 m = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF))),
                              _mm_set1_ps(1.0f / 8388608.0f));
  const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
  const __m128 cubic = _mm_mul_ps(_mm_mul_ps(m, _mm_sub_ps(_mm_set1_ps(1.0f), m)),
                                  _mm_sub_ps(_mm_set1_ps(0.423f), _mm_mul_ps(_mm_set1_ps(0.16f), m)));
  return _mm_add_ps(_mm_add_ps(e, m), cubic);
}

// Four texels of a level, by index, as packed 0xAARRGGBB words in four 32-bit lanes. The 16-bit formats
// that decode by shifts decode all four at once with decodeAt's shifts and masks; widening a 4-bit channel by
// x 0x11 is the same as OR-ing it with itself shifted by 4, since the two never overlap.
template <int Kind>
[[gnu::always_inline]] inline __m128i fetchFour(const Unit& u, const Level& l, int32_t i0, int32_t i1, int32_t i2,
                                                int32_t i3) {
  if constexpr (Kind == kTable8 || Kind == kAlphaTable16) {
    return _mm_setr_epi32(int32_t(fetchKind<Kind>(u, l, i0, 0)), int32_t(fetchKind<Kind>(u, l, i1, 0)),
                          int32_t(fetchKind<Kind>(u, l, i2, 0)), int32_t(fetchKind<Kind>(u, l, i3, 0)));
  } else {
    const uint8_t* level = u.memory + l.offset;
    auto at = [level](int32_t i) {
      uint16_t t;
      std::memcpy(&t, level + 2 * uint32_t(i), 2);
      return int32_t(t);
    };
    const __m128i v = _mm_setr_epi32(at(i0), at(i1), at(i2), at(i3));
    auto mask = [](__m128i x, int32_t m) { return _mm_and_si128(x, _mm_set1_epi32(m)); };
    if constexpr (Kind == kArgb4444) {
      const __m128i spread =
          _mm_or_si128(_mm_or_si128(_mm_slli_epi32(mask(v, 0xF000), 12), _mm_slli_epi32(mask(v, 0x0F00), 8)),
                       _mm_or_si128(_mm_slli_epi32(mask(v, 0x00F0), 4), mask(v, 0x000F)));
      return _mm_or_si128(spread, _mm_slli_epi32(spread, 4));
    } else {
      // Five or six bits widen to eight by repeating their top bits below them.
      const bool is565 = Kind == kRgb565;
      const __m128i r = mask(_mm_srli_epi32(v, is565 ? 11 : 10), 31);
      const __m128i g = mask(_mm_srli_epi32(v, 5), is565 ? 63 : 31);
      const __m128i b = mask(v, 31);
      const __m128i r8 = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
      const __m128i g8 = is565 ? _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4))
                               : _mm_or_si128(_mm_slli_epi32(g, 3), _mm_srli_epi32(g, 2));
      const __m128i b8 = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
      // Opaque for 565; for 1555 the top bit spread over the alpha byte.
      const __m128i alpha = is565 ? _mm_set1_epi32(int32_t(0xFF000000u))
                                  : mask(_mm_srai_epi32(_mm_slli_epi32(v, 16), 31), int32_t(0xFF000000u));
      return _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(r8, 16)), _mm_or_si128(_mm_slli_epi32(g8, 8), b8));
    }
  }
}

// The four texels of a bilinear read, left ones in the low half, mixed as lerpPacked mixes them, on all
// four channels at once in 16-bit lanes. Each product is at most 255 x 256 and the two of a mix add to at
// most 255 x 256, so nothing overflows 16 bits and the shifts give lerpPacked's values exactly.
[[gnu::always_inline]] inline __m128 mixFour(__m128i four, int32_t ax, int32_t ay) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i left = _mm_unpacklo_epi8(four, zero), right = _mm_unpackhi_epi8(four, zero);
  const __m128i rows = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(int16_t(256 - ax))),
                                                    _mm_mullo_epi16(right, _mm_set1_epi16(int16_t(ax)))),
                                      8);
  const __m128i bottom = _mm_srli_si128(rows, 8);
  const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rows, _mm_set1_epi16(int16_t(256 - ay))),
                                                     _mm_mullo_epi16(bottom, _mm_set1_epi16(int16_t(ay)))),
                                       8);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(mixed, zero));
}

// The unit's texel at (s, t) in lanes b, g, r, a: samplePacked's arithmetic, the mixes in 16-bit lanes.
template <int Kind>
[[gnu::always_inline]] inline __m128 sampleLanes(const Unit& u, float s, float t, const LevelChoice& c) {
  if (c.lod < 0) return _mm_set1_ps(255.0f);
  const Level& l = u.levels[c.lod];
  const float scale = kLevelScale[c.lod];
  const float x = clampCoordinate(s * scale), y = clampCoordinate(t * scale);
  if (c.filter == kGlideFilterPointSampled)
    return lanesOfPacked(fetchKind<Kind>(u, l, wrapOrClamp(floorInt(x), l.width, u.sClamp),
                                         wrapOrClamp(floorInt(y), l.height, u.tClamp)));
  const float fx = x - 0.5f, fy = y - 0.5f;
  const int32_t x0 = floorInt(fx), y0 = floorInt(fy);
  const int32_t ax = int32_t((fx - float(x0)) * 256.0f), ay = int32_t((fy - float(y0)) * 256.0f);
  const int32_t xa = wrapOrClamp(x0, l.width, u.sClamp), xb = wrapOrClamp(x0 + 1, l.width, u.sClamp);
  const int32_t ya = wrapOrClamp(y0, l.height, u.tClamp), yb = wrapOrClamp(y0 + 1, l.height, u.tClamp);
  return mixFour(fetchFour<Kind>(u, l, ya * l.width + xa, yb * l.width + xa, ya * l.width + xb, yb * l.width + xb), ax, ay);
}

// The compare functions as sets of outcomes (outcomesPassing, above): one test a pixel in place of the switch,
// without a branch on the values: the outcome is 1 shifted by how many of >= and > hold.
[[gnu::always_inline]] inline bool passes(int32_t outcomes, uint32_t value, uint32_t reference) {
  return ((outcomes >> (int32_t(value >= reference) + int32_t(value > reference))) & 1) != 0;
}

// mask ? a : b, lane by lane.
[[gnu::always_inline]] inline __m128i selecti(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// fogShare on four lanes, over 255: the index and interpolation on lanes, an entry read in one load a lane.
[[gnu::always_inline]] inline __m128 fogSharex4(const Pipeline& p, __m128 w) {
  // w comes within [W(0), W(63)] first: below 1, NaN included, reads the first entry and from the last one on
  // the last, as fogShare's tests give them. W(0) is 1 and W(63) falls in the last entry's own interval, so
  // those lanes land on exactly those entries with a step of 0 from them (the last entry's rise and inverse
  // step are 0). Every index then lies within the table.
  w = _mm_min_ps(_mm_max_ps(w, _mm_set1_ps(1.0f)), _mm_set1_ps(p.fogSteps->w[kGlideFogTableSize - 1]));
  const __m128i bits = _mm_castps_si128(w);
  const __m128i g = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
  const __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000)));
  // j = 3 less one for each bound m lies below: 0 below 8/7, 1 below 8/6, 2 below 8/5, else 3.
  const __m128i below = _mm_add_epi32(
      _mm_add_epi32(_mm_castps_si128(_mm_cmplt_ps(m, _mm_set1_ps(8.0f / 7.0f))),
                    _mm_castps_si128(_mm_cmplt_ps(m, _mm_set1_ps(8.0f / 6.0f)))),
      _mm_castps_si128(_mm_cmplt_ps(m, _mm_set1_ps(8.0f / 5.0f))));
  const __m128i i4 = _mm_add_epi32(_mm_slli_epi32(g, 2), _mm_add_epi32(_mm_set1_epi32(3), below));
  // The indices taken from the register lane by lane: a store of all four read back one by one would wait.
  const int32_t index0 = _mm_cvtsi128_si32(i4), index1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i4, 1));
  const int32_t index2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i4, 2)), index3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i4, 3));
  // One load an entry, the four turned into a register each of W, inverse step, entry and rise.
  const FogEntry* entries = p.fogEntries;
  __m128 at = _mm_load_ps(&entries[index0].w), inverse = _mm_load_ps(&entries[index1].w);
  __m128 e = _mm_load_ps(&entries[index2].w), rise = _mm_load_ps(&entries[index3].w);
  _MM_TRANSPOSE4_PS(at, inverse, e, rise);
  const __m128 t = _mm_mul_ps(_mm_sub_ps(w, at), inverse);
  const __m128 share = _mm_add_ps(e, _mm_mul_ps(t, rise));
  return _mm_mul_ps(share, _mm_set1_ps(1.0f / 255.0f));
}

// What one unit reads for each pixel of a piece, planned four pixels at a time and kept lane by lane.
// kPlanBilinearPairs: bilinear, and each pixel's right texels lie just after its left ones in the level.
enum PlanMode { kPlanWhite, kPlanPoint, kPlanBilinear, kPlanBilinearPairs, kPlanOwn };
constexpr int32_t kPiece = 64;
struct UnitPlans {
  alignas(16) int32_t mode[kPiece];
  alignas(16) int32_t lod[kPiece];
  alignas(16) int32_t filter[kPiece];  // kPlanOwn: the pixel's filter
  alignas(16) float lodFraction[kPiece];
  // Texel indices in the level: (xa, ya), (xa, yb), (xb, ya), (xb, yb); a point read uses the first.
  alignas(16) int32_t at[4][kPiece];
  alignas(16) int32_t ax[kPiece], ay[kPiece];
};

// floorInt on four lanes within +-2^23.
[[gnu::always_inline]] inline __m128i floorx4(__m128 v) {
  const __m128i i = _mm_cvttps_epi32(v);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
}

// clampCoordinate on four lanes: min first, so that NaN reads the upper end.
[[gnu::always_inline]] inline __m128 clampCoordinatex4(__m128 v) {
  return _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(8388608.0f)), _mm_set1_ps(-8388608.0f));
}

// wrapOrClamp on four lanes for a power-of-two size.
[[gnu::always_inline]] inline __m128i wrapOrClampx4(__m128i i, int32_t size, int32_t clamp) {
  const __m128i last = _mm_set1_epi32(size - 1);
  if (!clamp) return _mm_and_si128(i, last);
  const __m128i positive = _mm_andnot_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), i);
  return selecti(_mm_cmpgt_epi32(positive, last), last, positive);
}

inline void storeLanes(int32_t* to, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(to), v); }

// What chooseLevel works out of a group's footprints before a unit's parity: which pixels are minified, the
// level position l within the unit's range, its whole part's level and parity, and its fraction. It reads
// only the unit's offset, bias, mipmapping and range, so two units alike in those share it.
struct LevelBase {
  int32_t minifiedLanes;
  __m128 l, f;
  __m128i baseLod, parity;
};

[[gnu::always_inline]] inline LevelBase levelBaseOf(const Unit& u, __m128 lambda) {
  LevelBase b{0, _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_si128(), _mm_setzero_si128()};
  if (u.white) return b;
  const __m128 biased = _mm_add_ps(_mm_add_ps(lambda, _mm_set1_ps(u.lambdaOffset)), _mm_set1_ps(u.lodBias));
  const __m128 minified = _mm_cmpgt_ps(biased, _mm_setzero_ps());
  b.minifiedLanes = _mm_movemask_ps(minified);
  if (u.mipmap) {
    b.l = _mm_and_ps(minified, _mm_min_ps(biased, _mm_set1_ps(float(u.smallLod - u.largeLod))));
    const __m128i base = _mm_cvttps_epi32(b.l);
    b.f = _mm_sub_ps(b.l, _mm_cvtepi32_ps(base));
    b.baseLod = _mm_add_epi32(_mm_set1_epi32(u.largeLod), base);
    b.parity = _mm_and_si128(b.baseLod, _mm_set1_epi32(1));
  }
  return b;
}

// Whether levelBaseOf gives the same for both units: the fields it reads equal, the floats bit for bit.
inline bool levelBasesAlike(const Unit& a, const Unit& b) {
  return !a.white && !b.white && std::bit_cast<uint32_t>(a.lambdaOffset) == std::bit_cast<uint32_t>(b.lambdaOffset) &&
         std::bit_cast<uint32_t>(a.lodBias) == std::bit_cast<uint32_t>(b.lodBias) && a.mipmap == b.mipmap &&
         a.largeLod == b.largeLod && a.smallLod == b.smallLod;
}

// chooseLevel for the four pixels from i, from their levelBaseOf; when all four read the same level with the
// same filter, the mode of the group's read, which planTexels then plans. Other groups keep each pixel's own
// choice. Only unit 0's level fractions weigh the two units' blend, so unit 1 plans without them
// (withFraction false), and so does unit 0 when no blend reads them.
[[gnu::always_inline]] inline void planLevels(const Unit& u, const LevelBase& b, UnitPlans* plans, int32_t i,
                                              bool withFraction) {
  if (u.white) {
    storeLanes(plans->mode + i, _mm_set1_epi32(kPlanWhite));
    if (withFraction) _mm_store_ps(plans->lodFraction + i, _mm_setzero_ps());
    return;
  }
  const int32_t minifiedLanes = b.minifiedLanes;
  __m128i lod = _mm_set1_epi32(u.largeLod);
  __m128 fraction = _mm_setzero_ps();
  if (u.mipmap) {
    const __m128 l = b.l, f = b.f;
    const __m128i baseLod = b.baseLod, parity = b.parity;
    if (withFraction) {
      const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(parity, _mm_set1_epi32(1)));
      fraction = _mm_or_ps(_mm_and_ps(odd, _mm_sub_ps(_mm_set1_ps(1.0f), f)), _mm_andnot_ps(odd, f));
    }
    const __m128i small = _mm_set1_epi32(u.smallLod);
    if (u.splitParity < 0) {
      lod = _mm_add_epi32(_mm_set1_epi32(u.largeLod), _mm_cvttps_epi32(_mm_add_ps(l, _mm_set1_ps(0.5f))));
      lod = selecti(_mm_cmpgt_epi32(lod, small), small, lod);
    } else {
      const __m128i same = _mm_cmpeq_epi32(parity, _mm_set1_epi32(u.splitParity));
      lod = _mm_add_epi32(baseLod, _mm_andnot_si128(same, _mm_set1_epi32(1)));
      lod = _mm_sub_epi32(lod, _mm_and_si128(_mm_cmpgt_epi32(lod, small), _mm_set1_epi32(2)));
    }
  } else if (u.splitParity >= 0 && (u.largeLod & 1) != u.splitParity) {
    lod = _mm_set1_epi32(u.largeLod + 1);
  }
  if (withFraction) _mm_store_ps(plans->lodFraction + i, fraction);
  storeLanes(plans->lod + i, lod);
  const int32_t first = _mm_cvtsi128_si32(lod);
  const bool oneLevel = _mm_movemask_epi8(_mm_cmpeq_epi32(lod, _mm_set1_epi32(first))) == 0xFFFF;
  const bool oneFilter = minifiedLanes == 0 || minifiedLanes == 15 || u.minFilter == u.magFilter;
  // Only levels from largeLod to smallLod are ever present, so one bit test stands for the range and the flag.
  auto present = [&u](int32_t l) { return uint32_t(l) <= 8u && ((u.presentLevels >> l) & 1) != 0; };
  if (!oneLevel || !oneFilter || !present(first)) {
    for (int32_t k = i; k < i + 4; ++k) {
      plans->mode[k] = present(plans->lod[k]) ? kPlanOwn : kPlanWhite;
      plans->filter[k] = ((minifiedLanes >> (k - i)) & 1) ? u.minFilter : u.magFilter;
    }
    return;
  }
  const int32_t filter = (minifiedLanes & 1) ? u.minFilter : u.magFilter;
  storeLanes(plans->mode + i, _mm_set1_epi32(filter == kGlideFilterPointSampled ? kPlanPoint : kPlanBilinear));
}

// For a group that planLevels found on one level with one filter, its texel indices and weights on lanes
// with samplePacked's arithmetic.
[[gnu::always_inline]] inline void planTexels(const Unit& u, __m128 s, __m128 t, UnitPlans* plans, int32_t i) {
  const int32_t mode = plans->mode[i];
  if (mode != kPlanPoint && mode != kPlanBilinear) return;
  const int32_t first = plans->lod[i];
  const Level& lv = u.levels[first];
  const __m128i widthShift = _mm_cvtsi32_si128(std::countr_zero(uint32_t(lv.width)));
  const __m128 scale = _mm_set1_ps(kLevelScale[first]);
  const __m128 x = clampCoordinatex4(_mm_mul_ps(s, scale)), y = clampCoordinatex4(_mm_mul_ps(t, scale));
  // y x width + x, the width a power of two.
  auto indexOf = [widthShift](__m128i column, __m128i row) {
    return _mm_add_epi32(_mm_sll_epi32(row, widthShift), column);
  };
  if (mode == kPlanPoint) {
    storeLanes(plans->at[0] + i, indexOf(wrapOrClampx4(floorx4(x), lv.width, u.sClamp),
                                         wrapOrClampx4(floorx4(y), lv.height, u.tClamp)));
    return;
  }
  const __m128 fx = _mm_sub_ps(x, _mm_set1_ps(0.5f)), fy = _mm_sub_ps(y, _mm_set1_ps(0.5f));
  const __m128i x0 = floorx4(fx), y0 = floorx4(fy);
  storeLanes(plans->ax + i, _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fx, _mm_cvtepi32_ps(x0)), _mm_set1_ps(256.0f))));
  storeLanes(plans->ay + i, _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fy, _mm_cvtepi32_ps(y0)), _mm_set1_ps(256.0f))));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i xa = wrapOrClampx4(x0, lv.width, u.sClamp);
  const __m128i xb = wrapOrClampx4(_mm_add_epi32(x0, one), lv.width, u.sClamp);
  const __m128i ya = wrapOrClampx4(y0, lv.height, u.tClamp);
  const __m128i yb = wrapOrClampx4(_mm_add_epi32(y0, one), lv.height, u.tClamp);
  storeLanes(plans->at[0] + i, indexOf(xa, ya));
  storeLanes(plans->at[1] + i, indexOf(xa, yb));
  // Pairs keep only the left texels' indices: the right ones follow them.
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(xb, _mm_add_epi32(xa, one))) == 0xFFFF) {
    storeLanes(plans->mode + i, _mm_set1_epi32(kPlanBilinearPairs));
    return;
  }
  storeLanes(plans->at[2] + i, indexOf(xb, ya));
  storeLanes(plans->at[3] + i, indexOf(xb, yb));
}

// The texel pixel i's plan reads, in lanes b, g, r, a.
template <int Kind>
[[gnu::always_inline]] inline __m128 readPlan(const Unit& u, const UnitPlans& q, int32_t i, float s, float t) {
  switch (q.mode[i]) {
    case kPlanPoint: return lanesOfPacked(fetchKind<Kind>(u, u.levels[q.lod[i]], q.at[0][i], 0));
    case kPlanBilinear:
      return mixFour(fetchFour<Kind>(u, u.levels[q.lod[i]], q.at[0][i], q.at[1][i], q.at[2][i], q.at[3][i]),
                     q.ax[i], q.ay[i]);
    case kPlanBilinearPairs:
      return mixFour(fetchFour<Kind>(u, u.levels[q.lod[i]], q.at[0][i], q.at[1][i], q.at[0][i] + 1, q.at[1][i] + 1),
                     q.ax[i], q.ay[i]);
    // sampleLanes reads no fraction, and unit 1's plans hold none.
    case kPlanOwn: return sampleLanes<Kind>(u, s, t, LevelChoice{q.lod[i], q.filter[i], 0.0f});
    default: return _mm_set1_ps(255.0f);
  }
}

// ---- Texel reads four pixels at a time ----
//
// Where planLevels found a group's four pixels on one level with one filter, their texels are read, decoded
// and mixed together, one register a channel (16-bit lanes while whole numbers, floats at the end). Each lane
// makes the same integer steps as lerpPacked and mixFour, so the values are theirs.

// The channels of four packed 0xAARRGGBB words as floats b, g, r, a: lanesOfPacked's values.
[[gnu::always_inline]] inline void channelsOfPacked(__m128i v, __m128 out[4]) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  out[0] = _mm_cvtepi32_ps(_mm_and_si128(v, byte));
  out[1] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte));
  out[2] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte));
  out[3] = _mm_cvtepi32_ps(_mm_srli_epi32(v, 24));
}

// Channel k (0 b, 1 g, 2 r, 3 a) of two registers of packed words as eight 16-bit lanes, first's four low.
[[gnu::always_inline]] inline __m128i channelPair(__m128i first, __m128i second, int32_t k) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i a = _mm_and_si128(_mm_srli_epi32(first, 8 * k), byte);
  const __m128i b = _mm_and_si128(_mm_srli_epi32(second, 8 * k), byte);
  return _mm_packs_epi32(a, b);  // 0..255 packs without saturating
}

// Eight 16-bit texel words of a level at the indices of two groups of four, first's four low.
[[gnu::always_inline]] inline __m128i gatherWords(const uint8_t* level, const int32_t* first, const int32_t* second) {
  auto at = [level](int32_t i) {
    uint16_t t;
    std::memcpy(&t, level + 2 * uint32_t(i), 2);
    return int32_t(t);
  };
  __m128i v = _mm_cvtsi32_si128(at(first[0]));
  v = _mm_insert_epi16(v, at(first[1]), 1);
  v = _mm_insert_epi16(v, at(first[2]), 2);
  v = _mm_insert_epi16(v, at(first[3]), 3);
  v = _mm_insert_epi16(v, at(second[0]), 4);
  v = _mm_insert_epi16(v, at(second[1]), 5);
  v = _mm_insert_epi16(v, at(second[2]), 6);
  return _mm_insert_epi16(v, at(second[3]), 7);
}

// Texel words of a format decoded by shifts, in 16-bit lanes, as four registers of channel bytes b, g, r, a,
// with decodeAt's shifts and masks: five or six bits widen by repeating their top bits below them, four by
// x 0x11, the 1555 alpha bit spreads by an arithmetic shift. 565 leaves the alpha out: it is 255 throughout.
template <int Kind>
[[gnu::always_inline]] inline void decodeWords(__m128i v, __m128i out[4]) {
  auto mask = [](__m128i x, int16_t m) { return _mm_and_si128(x, _mm_set1_epi16(m)); };
  auto widen5 = [](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
  if constexpr (Kind == kArgb4444) {
    // c x 0x11 as c | c << 4, the two never overlapping: a shift and an OR wait less than a multiply.
    auto widen4 = [](__m128i c) { return _mm_or_si128(c, _mm_slli_epi16(c, 4)); };
    out[0] = widen4(mask(v, 0xF));
    out[1] = widen4(mask(_mm_srli_epi16(v, 4), 0xF));
    out[2] = widen4(mask(_mm_srli_epi16(v, 8), 0xF));
    out[3] = widen4(_mm_srli_epi16(v, 12));
  } else if constexpr (Kind == kRgb565) {
    const __m128i g = mask(_mm_srli_epi16(v, 5), 63);
    out[0] = widen5(mask(v, 31));
    out[1] = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    out[2] = widen5(_mm_srli_epi16(v, 11));
  } else {
    out[0] = widen5(mask(v, 31));
    out[1] = widen5(mask(_mm_srli_epi16(v, 5), 31));
    out[2] = widen5(mask(_mm_srli_epi16(v, 10), 31));
    out[3] = mask(_mm_srai_epi16(v, 15), 0xFF);
  }
}

// One channel's bilinear mix for four pixels: left holds the texels at xa of rows ya then yb, right those at
// xb. The rows mix by ax, then the two rows by ay, as mixFour mixes one pixel's four.
[[gnu::always_inline]] inline __m128 mixChannel(__m128i left, __m128i right, __m128i leftWeight, __m128i rightWeight,
                                                __m128i rowWeights) {
  const __m128i rows =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, leftWeight), _mm_mullo_epi16(right, rightWeight)), 8);
  const __m128i weighted = _mm_mullo_epi16(rows, rowWeights);
  const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(mixed, _mm_setzero_si128()));
}

// The texels of the four pixels from i in lanes, channels b, g, r, a, when the unit reads white or its plan
// for them is one level and one filter; false otherwise, when readPlan reads them pixel by pixel.
template <int Kind>
[[gnu::always_inline]] inline bool readGroup(const Unit& u, const UnitPlans& q, int32_t i, __m128 out[4]) {
  if (u.white) {
    out[0] = out[1] = out[2] = out[3] = _mm_set1_ps(255.0f);
    return true;
  }
  const int32_t mode = q.mode[i];
  if (mode != kPlanBilinear && mode != kPlanBilinearPairs && mode != kPlanPoint) return false;
  const Level& l = u.levels[q.lod[i]];
  if (mode == kPlanPoint) {
    channelsOfPacked(fetchFour<Kind>(u, l, q.at[0][i], q.at[0][i + 1], q.at[0][i + 2], q.at[0][i + 3]), out);
    return true;
  }
  // Weights 256 - ax and ax for both rows, then 256 - ay for the top row and ay for the bottom one; all are
  // 0..256 and pack without saturating.
  const __m128i ax = _mm_load_si128(reinterpret_cast<const __m128i*>(q.ax + i));
  const __m128i ay = _mm_load_si128(reinterpret_cast<const __m128i*>(q.ay + i));
  const __m128i whole = _mm_set1_epi32(256);
  const __m128i leftAx = _mm_sub_epi32(whole, ax);
  const __m128i leftWeight = _mm_packs_epi32(leftAx, leftAx), rightWeight = _mm_packs_epi32(ax, ax);
  const __m128i rowWeights = _mm_packs_epi32(_mm_sub_epi32(whole, ay), ay);
  __m128i left[4], right[4];
  if constexpr (Kind == kArgb4444 || Kind == kRgb565 || Kind == kArgb1555) {
    const uint8_t* level = u.memory + l.offset;
    if (mode == kPlanBilinearPairs) {
      // A pixel's texels at xa and xb of a row side by side: one 32-bit read gives both, the left one in the
      // low half. A multiply-add then sums each pair's products, exact as the products and their sum stay
      // within 0..255 x 256; the two mixed rows pair up the same way for the mix by ay.
      auto pair = [level](int32_t i) {
        uint32_t t;
        std::memcpy(&t, level + 2 * uint32_t(i), 4);
        return int32_t(t);
      };
      const int32_t* top = q.at[0] + i;
      const int32_t* bottom = q.at[1] + i;
      __m128i upper[4], lower[4];
      decodeWords<Kind>(_mm_setr_epi32(pair(top[0]), pair(top[1]), pair(top[2]), pair(top[3])), upper);
      decodeWords<Kind>(_mm_setr_epi32(pair(bottom[0]), pair(bottom[1]), pair(bottom[2]), pair(bottom[3])), lower);
      const __m128i across = _mm_or_si128(leftAx, _mm_slli_epi32(ax, 16));
      const __m128i down = _mm_or_si128(_mm_sub_epi32(whole, ay), _mm_slli_epi32(ay, 16));
      auto mixPairs = [across, down](__m128i upperRow, __m128i lowerRow) {
        const __m128i a = _mm_srli_epi32(_mm_madd_epi16(upperRow, across), 8);
        const __m128i b = _mm_srli_epi32(_mm_madd_epi16(lowerRow, across), 8);
        return _mm_cvtepi32_ps(_mm_srli_epi32(_mm_madd_epi16(_mm_or_si128(a, _mm_slli_epi32(b, 16)), down), 8));
      };
      for (int32_t k = 0; k < 3; ++k) out[k] = mixPairs(upper[k], lower[k]);
      if constexpr (Kind == kRgb565)
        out[3] = _mm_set1_ps(255.0f);
      else
        out[3] = mixPairs(upper[3], lower[3]);
      return true;
    }
    decodeWords<Kind>(gatherWords(level, q.at[0] + i, q.at[1] + i), left);
    decodeWords<Kind>(gatherWords(level, q.at[2] + i, q.at[3] + i), right);
  } else {
    // Pairs: the right texels (corners 2 and 3) just after the left ones (corners 0 and 1).
    const int32_t pairs = mode == kPlanBilinearPairs;
    __m128i corners[4];
    for (int32_t c = 0; c < 4; ++c) {
      const int32_t* at = (c >= 2 && pairs ? q.at[c - 2] : q.at[c]) + i;
      const int32_t d = c >= 2 ? pairs : 0;
      corners[c] = fetchFour<Kind>(u, l, at[0] + d, at[1] + d, at[2] + d, at[3] + d);
    }
    for (int32_t k = 0; k < 4; ++k) {
      left[k] = channelPair(corners[0], corners[1], k);
      right[k] = channelPair(corners[2], corners[3], k);
    }
  }
  for (int32_t k = 0; k < 3; ++k) out[k] = mixChannel(left[k], right[k], leftWeight, rightWeight, rowWeights);
  // 255 mixed with 255 by any weights is 255 x 256 >> 8: the opaque 565 alpha needs no mix.
  if constexpr (Kind == kRgb565)
    out[3] = _mm_set1_ps(255.0f);
  else
    out[3] = mixChannel(left[3], right[3], leftWeight, rightWeight, rowWeights);
  return true;
}

// The pixels of one piece as the fast path takes them: where each lies in the colour and depth buffers, its
// iterated colour as the iterators step it (lanes b, g, r, a; made whole numbers only for the pixels that
// pass the depth test) and its oow, sow, tow. A piece's last group of four may
// run past its pixels; those lanes hold copies of its last pixel and are worked out and never used.
struct Piece {
  alignas(16) int32_t colourAt[kPiece], depthAt[kPiece];
  alignas(16) float attributes[kPiece][4];
  __m128 colours[kPiece];
};

// The lanes of a 32-bit compare that pass with the outcomes of outcomesPassing: less, equal, greater. The
// compares are signed, which orders the depths (0..0xFFFF) and alphas (0..255) as the unsigned test does.
[[gnu::always_inline]] inline __m128i passesx4(int32_t outcomes, __m128i value, __m128i reference) {
  const __m128i less = (outcomes & 1) ? _mm_cmplt_epi32(value, reference) : _mm_setzero_si128();
  const __m128i equal = (outcomes & 2) ? _mm_cmpeq_epi32(value, reference) : _mm_setzero_si128();
  const __m128i greater = (outcomes & 4) ? _mm_cmpgt_epi32(value, reference) : _mm_setzero_si128();
  return _mm_or_si128(_mm_or_si128(less, equal), greater);
}

// The words at the four places of the live lanes, 0 in the others. Built in registers: four scalar stores read
// back as one vector would stall.
[[gnu::always_inline]] inline __m128i gatherLive(const uint16_t* buffer, const int32_t* at, int32_t live) {
  return _mm_setr_epi32((live & 1) ? buffer[at[0]] : 0, (live & 2) ? buffer[at[1]] : 0,
                        (live & 4) ? buffer[at[2]] : 0, (live & 8) ? buffer[at[3]] : 0);
}

// Four 16-bit words side by side, widened to 32-bit lanes.
[[gnu::always_inline]] inline __m128i loadFour(const uint16_t* at) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
}

// Four 32-bit lanes holding 0..0xFFFF stored side by side as 16-bit words. The pack saturates signed values,
// so the lanes move down by 0x8000 into its range and back up after, which the 16-bit add wraps exactly.
[[gnu::always_inline]] inline void storeFour(uint16_t* at, __m128i v) {
  const __m128i down = _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
  const __m128i packed = _mm_add_epi16(_mm_packs_epi32(down, down), _mm_set1_epi16(int16_t(0x8000)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), packed);
}

// Pixels through the fast path, a piece at a time, in the order fill gives them: fill(&piece) lays out the
// next piece and answers how many pixels it holds, 0 at the end. The buffers are read and written in that
// order. Distinct: no pixel comes twice in a piece (a triangle's spans), so the pixels go four at a time, one
// register a channel, each lane making the pixel-by-pixel stage's operations in its order; otherwise pixel by
// pixel, and a pixel given twice sees its first result as the general stages do.
template <int Kind, bool Distinct, int Shape, typename Fill>
[[gnu::always_inline]] inline void shadeFast(const Pipeline& pipeline, Fill fill) {
  // Local copies: the pixel stores could otherwise alias every field and force it to be read again.
  const Pipeline p = pipeline;
  const int32_t depthOutcomes = outcomesPassing(p.s->depthFunction);
  const int32_t alphaOutcomes = outcomesPassing(p.s->alphaTestFunction);
  // ALWAYS reads neither the depth buffer nor the alpha.
  // The program's own textured state takes its tests out of the loops at compile time.
  constexpr bool program = Shape == kShapeProgram;
  const bool depthCompares = program || (p.depthTest && depthOutcomes != 7);
  const bool alphaCompares = program || alphaOutcomes != 7;
  const bool useTexture = program || p.useTexture, twoUnitBlend = !program && p.twoUnitBlend;
  const bool fog = program || p.fog, needLod = program || p.needLod, depthWrite = program || p.depthWrite;
  const bool textureTimesVertex = program || p.textureTimesVertex, srcAlphaBlend = program || p.srcAlphaBlend;
  const int32_t alphaSource = program ? 1 : p.alphaSource;
  // Alpha from 565 texels is 255 throughout, blended between two units too (f x 0 + 255), and 255 x (1/255)
  // rounds to 1 exactly: SRC_ALPHA / ONE_MINUS_SRC_ALPHA then gives c x 1 + d x 0, which is c for any finite
  // colour d in the buffer, so the spans need not read the buffer (the sum can only turn -0 into +0, and both
  // become 0).
  const bool opaqueTexels = useTexture && alphaSource == 1 && Kind == kRgb565;
  const uint32_t alphaReference = p.s->alphaReference & 255;
  uint16_t* const colourBuffer = p.colour;
  uint16_t* const depthBuffer = p.depth;
  const Unit& u0 = p.units[0];
  const Unit& u1 = p.units[1];
  const float constantAlpha = float(uint32_t(p.constant[3]));
  const __m128 fogColour = _mm_setr_ps(p.fogColour[2], p.fogColour[1], p.fogColour[0], 0.0f);
  const __m128 dSow0 = _mm_set1_ps(p.dSow[0]), dSow1 = _mm_set1_ps(p.dSow[1]);
  const __m128 dTow0 = _mm_set1_ps(p.dTow[0]), dTow1 = _mm_set1_ps(p.dTow[1]);
  const __m128 dOow0 = _mm_set1_ps(p.dOow[0]), dOow1 = _mm_set1_ps(p.dOow[1]);

  // Each piece goes in passes: first what each pixel needs of its attributes, then where its texels lie,
  // four pixels at a time, then the texture reads and the rest. Each pass is a short loop whose groups are
  // independent, so the processor overlaps the long chains of several groups.
  //
  // Distinct pixels take their depth test in the first pass, and a group whose four fail it is planned no
  // further: in a scene drawn over itself most groups fail. The outcome is the one the test gives just
  // before the group's colour: only the piece's own pixels write the depths at its places, each once, and
  // after its own test.
  alignas(16) float ss[kPiece], ts[kPiece], shares[kPiece], lambdas[kPiece];
  alignas(16) int32_t depths[kPiece];
  int32_t lives[kPiece / 4];  // each group's live lanes after the first pass
  Piece piece;
  const __m128* const colours = piece.colours;
  float (*const attributes)[4] = piece.attributes;
  UnitPlans plans[2];
  // The sample's two units hold one texture's even and odd levels: their levels differ by parity only.
  const bool basesAlike = twoUnitBlend && levelBasesAlike(u0, u1);
  for (int32_t n = fill(&piece); n > 0; n = fill(&piece)) {
    const int32_t groups = (n + 3) & ~3;
    for (int32_t i = 0; i < groups; i += 4) {
      __m128 oow = _mm_load_ps(attributes[i]), sow = _mm_load_ps(attributes[i + 1]);
      __m128 tow = _mm_load_ps(attributes[i + 2]), unused = _mm_load_ps(attributes[i + 3]);
      _MM_TRANSPOSE4_PS(oow, sow, tow, unused);
      // max(oow, 1e-30) is oow > 1e-30 ? oow : 1e-30, NaN included.
      const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), _mm_max_ps(oow, _mm_set1_ps(1e-30f)));
      const __m128i depthValues = depthOfWx4(w);
      _mm_store_si128(reinterpret_cast<__m128i*>(depths + i), depthValues);
      // Lanes past the piece's pixels are dead from the start; dead lanes read and write nothing.
      int32_t live = (1 << std::min(4, n - i)) - 1;
      if (Distinct && depthCompares) {
        // Four pixels side by side in the depth buffer, as a span's are, load as one.
        const __m128i stored = live == 15 && piece.depthAt[i + 3] - piece.depthAt[i] == 3
                                   ? loadFour(depthBuffer + piece.depthAt[i])
                                   : gatherLive(depthBuffer, piece.depthAt + i, live);
        live &= _mm_movemask_ps(_mm_castsi128_ps(passesx4(depthOutcomes, depthValues, stored)));
      }
      lives[i / 4] = live;
      if (!live) continue;
      if (fog) _mm_store_ps(shares + i, fogSharex4(p, w));
      if (!useTexture) continue;
      const __m128 sc = _mm_mul_ps(sow, w), tc = _mm_mul_ps(tow, w);
      _mm_store_ps(ss + i, sc);
      _mm_store_ps(ts + i, tc);
      __m128 lambda = _mm_set1_ps(-128.0f);
      if (needLod) {
        const __m128 dsx = _mm_mul_ps(_mm_sub_ps(dSow0, _mm_mul_ps(sc, dOow0)), w);
        const __m128 dtx = _mm_mul_ps(_mm_sub_ps(dTow0, _mm_mul_ps(tc, dOow0)), w);
        const __m128 dsy = _mm_mul_ps(_mm_sub_ps(dSow1, _mm_mul_ps(sc, dOow1)), w);
        const __m128 dty = _mm_mul_ps(_mm_sub_ps(dTow1, _mm_mul_ps(tc, dOow1)), w);
        const __m128 alongX = _mm_add_ps(_mm_mul_ps(dsx, dsx), _mm_mul_ps(dtx, dtx));
        const __m128 alongY = _mm_add_ps(_mm_mul_ps(dsy, dsy), _mm_mul_ps(dty, dty));
        // std::max(x, y) is x < y ? y : x, which max(y, x) gives, NaN included.
        lambda = _mm_mul_ps(_mm_set1_ps(0.5f), log2Approxx4(_mm_max_ps(alongY, alongX)));
      }
      _mm_store_ps(lambdas + i, lambda);
    }
    for (int32_t i = 0; useTexture && i < groups; i += 4) {
      if (!lives[i / 4]) continue;
      const __m128 lambda = _mm_load_ps(lambdas + i);
      const LevelBase base = levelBaseOf(u0, lambda);
      planLevels(u0, base, &plans[0], i, twoUnitBlend);
      if (twoUnitBlend) planLevels(u1, basesAlike ? base : levelBaseOf(u1, lambda), &plans[1], i, false);
    }
    for (int32_t i = 0; useTexture && i < groups; i += 4) {
      if (!lives[i / 4]) continue;
      const __m128 sc = _mm_load_ps(ss + i), tc = _mm_load_ps(ts + i);
      planTexels(u0, sc, tc, &plans[0], i);
      if (twoUnitBlend) planTexels(u1, sc, tc, &plans[1], i);
    }
    if constexpr (Distinct) {
      for (int32_t i = 0; i < n; i += 4) {
        // Past the depth test of the first pass.
        int32_t live = lives[i / 4];
        if (!live) continue;
        // Four pixels side by side in both buffers, as a span's are, load and store as one.
        const bool inARow = n - i >= 4 && piece.colourAt[i + 3] - piece.colourAt[i] == 3 &&
                            piece.depthAt[i + 3] - piece.depthAt[i] == 3;
        const __m128i depthValues = _mm_load_si128(reinterpret_cast<const __m128i*>(depths + i));
        __m128 tB = _mm_set1_ps(255.0f), tG = tB, tR = tB, tA = tB;
        if (useTexture) {
          __m128 texels[4];
          const UnitPlans& q = plans[0];
          __m128 first[4], second[4];
          // Lanes of pixels that failed the depth test, or lie past the piece, read texels inside the level
          // (their plan's indices are wrapped or clamped) and are never used.
          if (readGroup<Kind>(u0, q, i, first) && (!twoUnitBlend || readGroup<Kind>(u1, plans[1], i, second))) {
            if (twoUnitBlend) {
              __m128 f = _mm_load_ps(q.lodFraction + i);
              if (p.blendFlip) f = _mm_sub_ps(_mm_set1_ps(1.0f), f);
              // 565 alphas are 255 on both units, and f x 0 + 255 is 255 for the fraction's values 0..1.
              for (int32_t k = 0; k < (Kind == kRgb565 ? 3 : 4); ++k)
                first[k] = clamp255x4(_mm_add_ps(_mm_mul_ps(f, _mm_sub_ps(second[k], first[k])), first[k]));
            }
            tB = first[0], tG = first[1], tR = first[2], tA = first[3];
          } else {
            for (int32_t k = 0; k < 4; ++k) {
              texels[k] = _mm_set1_ps(255.0f);
              if (!((live >> k) & 1)) continue;
              const int32_t j = i + k;
              texels[k] = readPlan<Kind>(u0, q, j, ss[j], ts[j]);
              if (twoUnitBlend) {
                const __m128 other = readPlan<Kind>(u1, plans[1], j, ss[j], ts[j]);
                const float fraction = q.lodFraction[j];
                const __m128 f = _mm_set1_ps(p.blendFlip ? 1.0f - fraction : fraction);
                texels[k] = clamp255x4(_mm_add_ps(_mm_mul_ps(f, _mm_sub_ps(other, texels[k])), texels[k]));
              }
            }
            tB = texels[0], tG = texels[1], tR = texels[2], tA = texels[3];
            _MM_TRANSPOSE4_PS(tB, tG, tR, tA);
          }
        }
        __m128 cB = colours[i], cG = colours[i + 1], cR = colours[i + 2], cA = colours[i + 3];
        _MM_TRANSPOSE4_PS(cB, cG, cR, cA);
        cB = wholeColoursx4(cB), cG = wholeColoursx4(cG), cR = wholeColoursx4(cR), cA = wholeColoursx4(cA);
        const __m128 alpha = alphaSource == 1 ? tA : alphaSource == 2 ? _mm_set1_ps(constantAlpha) : cA;
        if (alphaCompares) {
          // uint32_t(alpha) of a value 0..255 is the truncation.
          const __m128i whole = _mm_cvttps_epi32(alpha);
          live &= _mm_movemask_ps(
              _mm_castsi128_ps(passesx4(alphaOutcomes, whole, _mm_set1_epi32(int32_t(alphaReference)))));
          if (!live) continue;
        }
        if (textureTimesVertex) {
          const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
          cB = clamp255x4(_mm_mul_ps(_mm_mul_ps(cB, scale), tB));
          cG = clamp255x4(_mm_mul_ps(_mm_mul_ps(cG, scale), tG));
          cR = clamp255x4(_mm_mul_ps(_mm_mul_ps(cR, scale), tR));
        }
        if (fog) {
          const __m128 share = _mm_load_ps(shares + i);
          cB = _mm_add_ps(cB, _mm_mul_ps(share, _mm_sub_ps(_mm_set1_ps(p.fogColour[2]), cB)));
          cG = _mm_add_ps(cG, _mm_mul_ps(share, _mm_sub_ps(_mm_set1_ps(p.fogColour[1]), cG)));
          cR = _mm_add_ps(cR, _mm_mul_ps(share, _mm_sub_ps(_mm_set1_ps(p.fogColour[0]), cR)));
        }
        if (srcAlphaBlend && !opaqueTexels) {
          const __m128i words = inARow && live == 15 ? loadFour(colourBuffer + piece.colourAt[i])
                                                     : gatherLive(colourBuffer, piece.colourAt + i, live);
          // The fields masked in place and widened as the pixel-by-pixel stage widens them.
          auto widen = [words](int32_t mask, float by) {
            const __m128 field = _mm_cvtepi32_ps(_mm_and_si128(words, _mm_set1_epi32(mask)));
            return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(field, _mm_set1_ps(by))));
          };
          const __m128 dB = widen(0x001F, 33.0f / 4.0f), dG = widen(0x07E0, 65.0f / 16.0f / 32.0f);
          const __m128 dR = widen(0xF800, 33.0f / 4.0f / 2048.0f);
          const __m128 sa = _mm_mul_ps(alpha, _mm_set1_ps(1.0f / 255.0f)), da = _mm_sub_ps(_mm_set1_ps(1.0f), sa);
          cB = _mm_add_ps(_mm_mul_ps(cB, sa), _mm_mul_ps(dB, da));
          cG = _mm_add_ps(_mm_mul_ps(cG, sa), _mm_mul_ps(dG, da));
          cR = _mm_add_ps(_mm_mul_ps(cR, sa), _mm_mul_ps(dR, da));
        }
        // The top 5, 6 and 5 bits of the channels' bytes, as the byte packing and shifts below give them.
        const __m128i r = bytesOfx4(cR), g = bytesOfx4(cG), b = bytesOfx4(cB);
        const __m128i word = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 3), 11),
                                                       _mm_slli_epi32(_mm_srli_epi32(g, 2), 5)),
                                          _mm_srli_epi32(b, 3));
        if (inARow && live == 15) {
          storeFour(colourBuffer + piece.colourAt[i], word);
          if (depthWrite) storeFour(depthBuffer + piece.depthAt[i], depthValues);
          continue;
        }
        alignas(16) int32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), word);
        for (int32_t k = 0; k < 4; ++k) {
          if (!((live >> k) & 1)) continue;
          colourBuffer[piece.colourAt[i + k]] = uint16_t(words[k]);
          if (depthWrite) depthBuffer[piece.depthAt[i + k]] = uint16_t(depths[i + k]);
        }
      }
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      uint16_t* const pixel = colourBuffer + piece.colourAt[i];
      uint16_t* const depthAt = depthBuffer + piece.depthAt[i];
      const uint16_t depthValue = uint16_t(depths[i]);
      if (depthCompares && !passes(depthOutcomes, depthValue, *depthAt)) continue;
      __m128 texel = _mm_set1_ps(255.0f);
      if (useTexture) {
        texel = readPlan<Kind>(u0, plans[0], i, ss[i], ts[i]);
        if (twoUnitBlend) {
          const __m128 other = readPlan<Kind>(u1, plans[1], i, ss[i], ts[i]);
          const float fraction = plans[0].lodFraction[i];
          const __m128 f = _mm_set1_ps(p.blendFlip ? 1.0f - fraction : fraction);
          texel = clamp255x4(_mm_add_ps(_mm_mul_ps(f, _mm_sub_ps(other, texel)), texel));
        }
      }
      const float textureAlpha = _mm_cvtss_f32(_mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 3, 3, 3)));
      const __m128 iterated = wholeColoursx4(colours[i]);
      const float vertexAlpha = _mm_cvtss_f32(_mm_shuffle_ps(iterated, iterated, _MM_SHUFFLE(3, 3, 3, 3)));
      const float alpha = alphaSource == 1 ? textureAlpha : alphaSource == 2 ? constantAlpha : vertexAlpha;
      if (alphaCompares && !passes(alphaOutcomes, uint32_t(alpha), alphaReference)) continue;
      // The alpha lane of c goes along and is never used.
      __m128 c = iterated;
      if (textureTimesVertex) c = clamp255x4(_mm_mul_ps(_mm_mul_ps(c, _mm_set1_ps(1.0f / 255.0f)), texel));
      if (fog) {
        const __m128 share = _mm_set1_ps(shares[i]);
        c = _mm_add_ps(c, _mm_mul_ps(share, _mm_sub_ps(fogColour, c)));
      }
      if (srcAlphaBlend) {
        // The 565 word widens as (c << 3) | (c >> 2) and (c << 2) | (c >> 4) do: floor(c x 33 / 4) and
        // floor(c x 65 / 16), here of each field masked in place, all exact in floats.
        const __m128i fields = _mm_and_si128(_mm_set1_epi32(*pixel), _mm_setr_epi32(0x001F, 0x07E0, 0xF800, 0));
        const __m128 widen = _mm_setr_ps(33.0f / 4.0f, 65.0f / 16.0f / 32.0f, 33.0f / 4.0f / 2048.0f, 0.0f);
        const __m128 dst = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(fields), widen)));
        const float sa = alpha * (1.0f / 255.0f), da = 1.0f - sa;
        c = _mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(sa)), _mm_mul_ps(dst, _mm_set1_ps(da)));
      }
      // Lanes 0..255 pack to the bytes b, g, r, a of one word.
      const __m128i whole = bytesOfx4(c);
      const uint32_t bgra = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(whole, whole), whole)));
      *pixel = uint16_t(((bgra >> 8) & 0xF800u) | ((bgra >> 5) & 0x07E0u) | ((bgra >> 3) & 0x001Fu));
      if (depthWrite) *depthAt = depthValue;
    }
  }
}

// Pads a piece of n pixels to a whole group of four with copies of its last pixel.
inline void padPiece(Piece* piece, int32_t n) {
  for (int32_t k = n; n > 0 && k < ((n + 3) & ~3); ++k) {
    piece->colours[k] = piece->colours[n - 1];
    std::memcpy(piece->attributes[k], piece->attributes[n - 1], sizeof piece->attributes[k]);
    piece->colourAt[k] = piece->colourAt[n - 1];
    piece->depthAt[k] = piece->depthAt[n - 1];
  }
}

// A triangle's span: pixels on row y from x0 to x1, the attributes a at x0.
struct Span {
  int32_t y, x0, x1;
  float a[kAttributeCount];
};

// A triangle's spans through the fast path. A piece takes the pixels of as many spans as fit: no pixel comes
// twice in a triangle, so its pixels are distinct across rows too.
template <int Kind, int Shape>
void shadeSpansFast(const Pipeline& p, const Span* spans, int32_t count, const float* steps) {
  // Each attribute steps by one float add a pixel, as in the general stages; four attributes added in one
  // instruction are still four separate adds.
  const __m128 colourStep = _mm_setr_ps(steps[kB], steps[kG], steps[kR], steps[kA]);
  const __m128 coordStep = _mm_setr_ps(steps[kOow], steps[kSow], steps[kTow], 0.0f);
  int32_t next = 0;  // the span at hand
  int32_t start = count > 0 ? spans[0].x0 : 0;
  auto attributesAt = [spans](int32_t k, __m128* colour, __m128* coords) {
    const float* a = spans[k].a;
    *colour = _mm_setr_ps(a[kB], a[kG], a[kR], a[kA]);
    *coords = _mm_setr_ps(a[kOow], a[kSow], a[kTow], 0.0f);
  };
  __m128 colour = _mm_setzero_ps(), coords = _mm_setzero_ps();
  if (count > 0) attributesAt(0, &colour, &coords);
  // Inlined, so that the attributes stay in registers from one piece to the next.
  shadeFast<Kind, true, Shape>(p, [&](Piece* piece) __attribute__((always_inline)) {
    // In registers while the piece fills.
    __m128 c = colour, q = coords;
    int32_t n = 0;
    while (n < kPiece && next < count) {
      const Span& span = spans[next];
      const int32_t take = std::min(kPiece - n, span.x1 - start + 1);
      const int32_t colourRow = span.y * kStridePixels, depthRow = span.y * kGlideScreenWidth;
      for (int32_t i = 0; i < take; ++i, ++n) {
        piece->colours[n] = c;
        _mm_store_ps(piece->attributes[n], q);
        piece->colourAt[n] = colourRow + start + i;
        piece->depthAt[n] = depthRow + start + i;
        c = _mm_add_ps(c, colourStep);
        q = _mm_add_ps(q, coordStep);
      }
      start += take;
      if (start > span.x1 && ++next < count) {
        start = spans[next].x0;
        attributesAt(next, &c, &q);
      }
    }
    colour = c, coords = q;
    padPiece(piece, n);
    return n;
  });
}

// Lays pixel n of a piece at (x, y) on the screen with the attributes v.
inline void placePixel(Piece* piece, int32_t n, int32_t x, int32_t y, const float* v) {
  piece->colours[n] = _mm_setr_ps(v[kB], v[kG], v[kR], v[kA]);
  _mm_store_ps(piece->attributes[n], _mm_setr_ps(v[kOow], v[kSow], v[kTow], 0.0f));
  piece->colourAt[n] = y * kStridePixels + x;
  piece->depthAt[n] = y * kGlideScreenWidth + x;
}

// A line's pixels through the fast path: the general loop's positions and attributes, worked out by the same
// expressions, the pixels off the screen left out. The attributes go four to a register, each lane the same
// subtract, multiply and add the general loop makes of its attribute.
template <int Kind>
void shadeLineFast(const Pipeline& p, float xa, float ya, float xb, float yb, const Attributes& a,
                   const Attributes& b, int32_t steps) {
  const __m128 colourA = _mm_setr_ps(a.v[kB], a.v[kG], a.v[kR], a.v[kA]);
  const __m128 colourSpan = _mm_sub_ps(_mm_setr_ps(b.v[kB], b.v[kG], b.v[kR], b.v[kA]), colourA);
  const __m128 coordsA = _mm_setr_ps(a.v[kOow], a.v[kSow], a.v[kTow], 0.0f);
  const __m128 coordsSpan = _mm_sub_ps(_mm_setr_ps(b.v[kOow], b.v[kSow], b.v[kTow], 0.0f), coordsA);
  int32_t i = 0;
  shadeFast<Kind, false, kShapeAny>(p, [&](Piece* piece) {
    int32_t n = 0;
    for (; i < steps && n < kPiece; ++i) {
      const float t = float(i) / float(steps);
      const float x = std::floor(xa + (xb - xa) * t), y = std::floor(ya + (yb - ya) * t);
      if (x < 0.0f || y < 0.0f || x >= float(kGlideScreenWidth) || y >= float(kGlideScreenHeight)) continue;
      const __m128 ts = _mm_set1_ps(t);
      piece->colours[n] = _mm_add_ps(colourA, _mm_mul_ps(colourSpan, ts));
      _mm_store_ps(piece->attributes[n], _mm_add_ps(coordsA, _mm_mul_ps(coordsSpan, ts)));
      piece->colourAt[n] = int32_t(y) * kStridePixels + int32_t(x);
      piece->depthAt[n] = int32_t(y) * kGlideScreenWidth + int32_t(x);
      ++n;
    }
    padPiece(piece, n);
    return n;
  });
}

template <int Kind>
void shadePointFast(const Pipeline& p, int32_t x, int32_t y, const float* v) {
  int32_t given = 0;
  shadeFast<Kind, false, kShapeAny>(p, [&](Piece* piece) {
    if (given++) return 0;
    placePixel(piece, 0, x, y, v);
    padPiece(piece, 1);
    return 1;
  });
}

// ---- Triangles ----

struct Edge {
  int64_t x0, y0, dx, dy;  // 28.4 fixed point
  int64_t threshold;       // 0 on a top or left edge, 1 otherwise
};

// ceil(a / b) and floor(a / b) for b > 0.
inline int64_t ceilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void drawTriangle(const GlideVertex* va, const GlideVertex* vb, const GlideVertex* vc) {
  if (!device().open) return;
  float xs[3], ys[3];
  Attributes at[3];
  if (!readVertex(va, &xs[0], &ys[0], &at[0]) || !readVertex(vb, &xs[1], &ys[1], &at[1]) ||
      !readVertex(vc, &xs[2], &ys[2], &at[2]))
    return;
  int64_t fx[3], fy[3];
  for (int i = 0; i < 3; ++i) {
    fx[i] = std::llround(double(xs[i]) * 16.0);
    fy[i] = std::llround(double(ys[i]) * 16.0);
  }
  int64_t area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fx[2] - fx[0]) * (fy[1] - fy[0]);
  if (area == 0) return;
  int order[3] = {0, 1, 2};
  if (area < 0) {
    std::swap(order[1], order[2]);
    area = -area;
  }
  Edge edges[3];
  for (int e = 0; e < 3; ++e) {
    const int i = order[e], j = order[(e + 1) % 3];
    Edge& E = edges[e];
    E.x0 = fx[i];
    E.y0 = fy[i];
    E.dx = fx[j] - fx[i];
    E.dy = fy[j] - fy[i];
    const bool top = E.dy == 0 && E.dx > 0;
    const bool left = E.dy < 0;
    E.threshold = (top || left) ? 0 : 1;
  }
  // Pixel rows and columns whose centres can lie inside.
  const int64_t minX = std::min({fx[0], fx[1], fx[2]}), maxX = std::max({fx[0], fx[1], fx[2]});
  const int64_t minY = std::min({fy[0], fy[1], fy[2]}), maxY = std::max({fy[0], fy[1], fy[2]});
  const int64_t x0 = std::max<int64_t>(0, floorDiv(minX - 8, 16)), x1 = std::min<int64_t>(kGlideScreenWidth - 1, ceilDiv(maxX - 8, 16));
  const int64_t y0 = std::max<int64_t>(0, floorDiv(minY - 8, 16)), y1 = std::min<int64_t>(kGlideScreenHeight - 1, ceilDiv(maxY - 8, 16));
  if (x0 > x1 || y0 > y1) return;

  // Gradients of the attributes over the screen, from the snapped positions.
  const double px0 = double(fx[0]) / 16.0, py0 = double(fy[0]) / 16.0;
  const double ex1 = double(fx[1] - fx[0]) / 16.0, ey1 = double(fy[1] - fy[0]) / 16.0;
  const double ex2 = double(fx[2] - fx[0]) / 16.0, ey2 = double(fy[2] - fy[0]) / 16.0;
  const double det = ex1 * ey2 - ex2 * ey1;
  double base[kAttributeCount], ddx[kAttributeCount], ddy[kAttributeCount];
  for (int k = 0; k < kAttributeCount; ++k) {
    const double q0 = at[0].v[k], q1 = double(at[1].v[k]) - q0, q2 = double(at[2].v[k]) - q0;
    ddx[k] = (q1 * ey2 - q2 * ey1) / det;
    ddy[k] = (q2 * ex1 - q1 * ex2) / det;
    base[k] = q0;
  }
  Pipeline p{};
  setUpPipeline(&p);
  p.dOow[0] = float(ddx[kOow]);
  p.dOow[1] = float(ddy[kOow]);
  p.dSow[0] = float(ddx[kSow]);
  p.dSow[1] = float(ddy[kSow]);
  p.dTow[0] = float(ddx[kTow]);
  p.dTow[1] = float(ddy[kTow]);
  float step[kAttributeCount];
  for (int k = 0; k < kAttributeCount; ++k) step[k] = float(ddx[k]);
  // The fast path takes the triangle's spans in one go, at most one a row.
  Span spans[kGlideScreenHeight];
  int32_t spanCount = 0;

  for (int64_t y = y0; y <= y1; ++y) {
    const int64_t cy = y * 16 + 8;
    int64_t left = x0, right = x1;
    for (const Edge& E : edges) {
      // E(x) = dx (cy - y0) - dy (cx - x0) >= threshold, with cx = 16 x + 8.
      const int64_t atZero = E.dx * (cy - E.y0) - E.dy * (8 - E.x0);
      const int64_t stepX = -E.dy * 16;
      if (stepX == 0) {
        if (atZero < E.threshold) left = right + 1;
      } else if (stepX > 0) {
        left = std::max(left, ceilDiv(E.threshold - atZero, stepX));
      } else {
        right = std::min(right, floorDiv(atZero - E.threshold, -stepX));
      }
    }
    if (left > right) continue;
    const double cx = double(left) + 0.5, cyf = double(y) + 0.5;
    float a[kAttributeCount];
    for (int k = 0; k < kAttributeCount; ++k)
      a[k] = float(base[k] + ddx[k] * (cx - px0) + ddy[k] * (cyf - py0));
    if (p.fast) {
      Span& span = spans[spanCount++];
      span.y = int32_t(y), span.x0 = int32_t(left), span.x1 = int32_t(right);
      std::memcpy(span.a, a, sizeof a);
      continue;
    }
    for (int64_t x = left; x <= right; ++x) {
      shadePixel(p, int32_t(x), int32_t(y), a);
      for (int k = 0; k < kAttributeCount; ++k) a[k] += step[k];
    }
  }
  if (spanCount == 0) return;
  if (p.programShape) {
    switch (p.fastKind) {
      case kTable8: shadeSpansFast<kTable8, kShapeProgram>(p, spans, spanCount, step); break;
      case kRgb565: shadeSpansFast<kRgb565, kShapeProgram>(p, spans, spanCount, step); break;
      case kArgb1555: shadeSpansFast<kArgb1555, kShapeProgram>(p, spans, spanCount, step); break;
      case kArgb4444: shadeSpansFast<kArgb4444, kShapeProgram>(p, spans, spanCount, step); break;
      default: shadeSpansFast<kAlphaTable16, kShapeProgram>(p, spans, spanCount, step); break;
    }
    return;
  }
  switch (p.fastKind) {
    case kTable8: shadeSpansFast<kTable8, kShapeAny>(p, spans, spanCount, step); break;
    case kRgb565: shadeSpansFast<kRgb565, kShapeAny>(p, spans, spanCount, step); break;
    case kArgb1555: shadeSpansFast<kArgb1555, kShapeAny>(p, spans, spanCount, step); break;
    case kArgb4444: shadeSpansFast<kArgb4444, kShapeAny>(p, spans, spanCount, step); break;
    default: shadeSpansFast<kAlphaTable16, kShapeAny>(p, spans, spanCount, step); break;
  }
}

}  // namespace

void glideDrawTriangle(const GlideVertex* a, const GlideVertex* b, const GlideVertex* c) { drawTriangle(a, b, c); }

void glideDrawPoint(const GlideVertex* v) {
  if (!device().open) return;
  float x, y;
  Attributes at;
  if (!readVertex(v, &x, &y, &at)) return;
  const float px = std::floor(x), py = std::floor(y);
  if (px < 0.0f || py < 0.0f || px >= float(kGlideScreenWidth) || py >= float(kGlideScreenHeight)) return;
  Pipeline p{};
  setUpPipeline(&p);
  const int32_t column = int32_t(px), row = int32_t(py);
  if (!p.fast) {
    shadePixel(p, column, row, at.v);
    return;
  }
  switch (p.fastKind) {
    case kTable8: shadePointFast<kTable8>(p, column, row, at.v); break;
    case kRgb565: shadePointFast<kRgb565>(p, column, row, at.v); break;
    case kArgb1555: shadePointFast<kArgb1555>(p, column, row, at.v); break;
    case kArgb4444: shadePointFast<kArgb4444>(p, column, row, at.v); break;
    default: shadePointFast<kAlphaTable16>(p, column, row, at.v); break;
  }
}

void glideDrawLine(const GlideVertex* va, const GlideVertex* vb) {
  if (!device().open) return;
  float xa, ya, xb, yb;
  Attributes a, b;
  if (!readVertex(va, &xa, &ya, &a) || !readVertex(vb, &xb, &yb, &b)) return;
  const float length = std::max(std::fabs(xb - xa), std::fabs(yb - ya));
  const int32_t steps = int32_t(std::ceil(std::min(length, 4096.0f)));
  if (steps <= 0) return;
  Pipeline p{};
  setUpPipeline(&p);
  if (p.fast) {
    switch (p.fastKind) {
      case kTable8: shadeLineFast<kTable8>(p, xa, ya, xb, yb, a, b, steps); break;
      case kRgb565: shadeLineFast<kRgb565>(p, xa, ya, xb, yb, a, b, steps); break;
      case kArgb1555: shadeLineFast<kArgb1555>(p, xa, ya, xb, yb, a, b, steps); break;
      case kArgb4444: shadeLineFast<kArgb4444>(p, xa, ya, xb, yb, a, b, steps); break;
      default: shadeLineFast<kAlphaTable16>(p, xa, ya, xb, yb, a, b, steps); break;
    }
    return;
  }
  for (int32_t i = 0; i < steps; ++i) {
    const float t = float(i) / float(steps);
    const float x = std::floor(xa + (xb - xa) * t), y = std::floor(ya + (yb - ya) * t);
    if (x < 0.0f || y < 0.0f || x >= float(kGlideScreenWidth) || y >= float(kGlideScreenHeight)) continue;
    float v[kAttributeCount];
    for (int k = 0; k < kAttributeCount; ++k) v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
    shadePixel(p, int32_t(x), int32_t(y), v);
  }
}

uint16_t glideDepthValueOfOow(float oow) {
  if (!(oow > 0.0f)) return 0xFFFF;
  return depthOfW(1.0f / oow);
}

void glideUseGeneralStagesForTest(int on) { g_genericOnly = on; }
