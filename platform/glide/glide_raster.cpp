// The pixel stages: triangle, line and point set-up, then per pixel the depth test, the texture units, the
// colour and alpha combine, the alpha test, fog and the blend into the back buffer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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
  int32_t largeLod, smallLod;
  int32_t splitParity;  // -1: every level; 0 or 1: only the levels of that parity
  float scale2;         // (largest level's texels per 256)^2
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
    l.offset = at;
    l.width = glideLevelWidth(lod, s.aspectRatio);
    l.height = glideLevelHeight(lod, s.aspectRatio);
    at += levelBytes(lod, s.aspectRatio, s.format);
  }
  u->largeLod = s.largeLod;
  u->smallLod = s.smallLod;
  u->splitParity = s.mask == kGlideMipmapLevelMaskEven ? 0 : s.mask == kGlideMipmapLevelMaskOdd ? 1 : -1;
  const float longest = float(256 >> s.largeLod) / 256.0f;
  u->scale2 = longest * longest;
  u->lodBias = s.lodBias;
  u->mipmap = s.mipmapMode != kGlideMipmapDisable && s.smallLod > s.largeLod;
  u->minFilter = s.minFilter;
  u->magFilter = s.magFilter;
  u->sClamp = s.sClamp;
  u->tClamp = s.tClamp;
  u->needLod = u->mipmap || s.minFilter != s.magFilter;
}

inline uint32_t fetch(const Unit& u, const Level& l, int32_t x, int32_t y) {
  const uint32_t i = uint32_t(y * l.width + x);
  if (u.bytesPerTexel == 1) return u.table[u.memory[l.offset + i]];
  uint16_t t;
  std::memcpy(&t, u.memory + l.offset + 2 * i, 2);
  switch (u.kind) {
    case kRgb565: {
      const uint32_t r = (t >> 11) & 31, g = (t >> 5) & 63, b = t & 31;
      return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
    }
    case kArgb1555: {
      const uint32_t r = (t >> 10) & 31, g = (t >> 5) & 31, b = t & 31;
      return ((t & 0x8000) ? 0xFF000000u : 0u) | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 |
             ((b << 3) | (b >> 2));
    }
    case kArgb4444:
      return uint32_t((t >> 12) & 15) * 0x11u << 24 | uint32_t((t >> 8) & 15) * 0x11u << 16 |
             uint32_t((t >> 4) & 15) * 0x11u << 8 | uint32_t(t & 15) * 0x11u;
    default: return uint32_t(t >> 8) << 24 | (u.table[t & 255] & 0xFFFFFFu);
  }
}

inline int32_t wrapOrClamp(int32_t i, int32_t size, int32_t clamp) {
  if (clamp) return i < 0 ? 0 : i >= size ? size - 1 : i;
  return i & (size - 1);
}

inline float log2Approx(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  return float(int32_t(bits >> 23) - 127) + float(bits & 0x7FFFFFu) * (1.0f / 8388608.0f);
}

inline float clampCoordinate(float v) { return v > 8388608.0f ? 8388608.0f : v < -8388608.0f ? -8388608.0f : v; }

struct Texel {
  float c[4];  // r, g, b, a, 0..255
  float lodFraction;
};

// The unit's texel at (s, t); lambda is log2 of the footprint in the largest level's texels (not biased).
void sample(const Unit& u, float s, float t, float lambda, Texel* out) {
  out->lodFraction = 0.0f;
  if (u.white) {
    out->c[0] = out->c[1] = out->c[2] = out->c[3] = 255.0f;
    return;
  }
  lambda += u.lodBias;
  int32_t lod = u.largeLod;
  const bool magnify = !(lambda > 0.0f);
  if (u.mipmap) {
    const float top = float(u.smallLod - u.largeLod);
    const float l = lambda < 0.0f ? 0.0f : lambda > top ? top : lambda;
    const int32_t base = int32_t(l);
    const float f = l - float(base);
    const int32_t baseLod = u.largeLod + base;
    out->lodFraction = (baseLod & 1) ? 1.0f - f : f;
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
  if (lod < u.largeLod || lod > u.smallLod || !u.levels[lod].present) {
    out->c[0] = out->c[1] = out->c[2] = out->c[3] = 255.0f;
    return;
  }
  const Level& l = u.levels[lod];
  const float scale = 1.0f / float(1 << lod);
  const float x = clampCoordinate(s * scale), y = clampCoordinate(t * scale);
  const int32_t filter = magnify ? u.magFilter : u.minFilter;
  if (filter == kGlideFilterPointSampled) {
    const uint32_t p = fetch(u, l, wrapOrClamp(int32_t(std::floor(x)), l.width, u.sClamp),
                             wrapOrClamp(int32_t(std::floor(y)), l.height, u.tClamp));
    out->c[0] = float((p >> 16) & 255);
    out->c[1] = float((p >> 8) & 255);
    out->c[2] = float(p & 255);
    out->c[3] = float(p >> 24);
    return;
  }
  const float fx = x - 0.5f, fy = y - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float ax = fx - x0f, ay = fy - y0f;
  const int32_t x0 = int32_t(x0f), y0 = int32_t(y0f);
  const int32_t xa = wrapOrClamp(x0, l.width, u.sClamp), xb = wrapOrClamp(x0 + 1, l.width, u.sClamp);
  const int32_t ya = wrapOrClamp(y0, l.height, u.tClamp), yb = wrapOrClamp(y0 + 1, l.height, u.tClamp);
  const uint32_t p00 = fetch(u, l, xa, ya), p10 = fetch(u, l, xb, ya);
  const uint32_t p01 = fetch(u, l, xa, yb), p11 = fetch(u, l, xb, yb);
  const float w00 = (1.0f - ax) * (1.0f - ay), w10 = ax * (1.0f - ay), w01 = (1.0f - ax) * ay, w11 = ax * ay;
  for (int k = 0; k < 4; ++k) {
    const int shift = k == 3 ? 24 : 16 - 8 * k;
    out->c[k] = w00 * float((p00 >> shift) & 255) + w10 * float((p10 >> shift) & 255) +
                w01 * float((p01 >> shift) & 255) + w11 * float((p11 >> shift) & 255);
  }
}

// ---- Combine ----

inline float clamp255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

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
  uint16_t* colour;
  uint16_t* depth;
  // Screen-space gradients of oow, sow, tow, for the footprint.
  float dOow[2], dSow[2], dTow[2];
};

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
  p->colour = backBuffer();
  p->depth = d.depth.data();
  for (int k = 0; k < 2; ++k) p->dOow[k] = p->dSow[k] = p->dTow[k] = 0.0f;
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

  const float iterated[4] = {clamp255(a[kR]), clamp255(a[kG]), clamp255(a[kB]), clamp255(a[kA])};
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
      const float unitLambda = lambda + (u.white ? 0.0f : 0.5f * log2Approx(u.scale2));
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
  Pipeline p;
  setUpPipeline(&p);
  p.dOow[0] = float(ddx[kOow]);
  p.dOow[1] = float(ddy[kOow]);
  p.dSow[0] = float(ddx[kSow]);
  p.dSow[1] = float(ddy[kSow]);
  p.dTow[0] = float(ddx[kTow]);
  p.dTow[1] = float(ddy[kTow]);
  float step[kAttributeCount];
  for (int k = 0; k < kAttributeCount; ++k) step[k] = float(ddx[k]);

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
    for (int64_t x = left; x <= right; ++x) {
      shadePixel(p, int32_t(x), int32_t(y), a);
      for (int k = 0; k < kAttributeCount; ++k) a[k] += step[k];
    }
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
  Pipeline p;
  setUpPipeline(&p);
  shadePixel(p, int32_t(px), int32_t(py), at.v);
}

void glideDrawLine(const GlideVertex* va, const GlideVertex* vb) {
  if (!device().open) return;
  float xa, ya, xb, yb;
  Attributes a, b;
  if (!readVertex(va, &xa, &ya, &a) || !readVertex(vb, &xb, &yb, &b)) return;
  const float length = std::max(std::fabs(xb - xa), std::fabs(yb - ya));
  const int32_t steps = int32_t(std::ceil(std::min(length, 4096.0f)));
  if (steps <= 0) return;
  Pipeline p;
  setUpPipeline(&p);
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
