#include "platform/rwl20/rwl20.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#define RWL20_SSE2 1
#include <emmintrin.h>
#endif

#include "platform/win/paths.h"

namespace {

struct Raster {
  bool alive = false;
  int32_t width = 0, height = 0, pitch = 0;
  uint8_t* pixels = nullptr;
};

struct Camera {
  bool alive = false;
  int32_t width = 0, height = 0;
  RwHandle raster = 0;
  std::vector<int32_t> depth;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t background = 0;
  float window = 0.0f;
  bool inUpdate = false;
  bool clearCornerNext = false;
};

struct Material {
  bool alive = false;
  uint32_t mode = 0;
  RwHandle texture = 0;
  float colour[3] = {1.0f, 1.0f, 1.0f};
  int32_t property = 0, textureProperty = 0;
};

// Texels are 0xAARRGGBB; alpha 0 marks a masked (transparent) texel.
struct Texture {
  bool alive = false;
  int32_t width = 0, height = 0;
  bool masked = false;
  std::vector<uint32_t> texels;
};

struct Library {
  bool open = false;
  int32_t displayBits = 16;
  std::vector<Raster> rasters;
  std::vector<Camera> cameras;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  RwHandle immediateCamera = 0;
  int32_t clip[4] = {0, 0, 0, 0};
  std::vector<std::string> searchPath;
};

Library g;

template <class T>
RwHandle addRecord(std::vector<T>& table, T&& record) {
  record.alive = true;
  for (size_t i = 0; i < table.size(); ++i)
    if (!table[i].alive) {
      table[i] = std::move(record);
      return static_cast<RwHandle>(i + 1);
    }
  table.push_back(std::move(record));
  return static_cast<RwHandle>(table.size());
}

template <class T>
T* findRecord(std::vector<T>& table, RwHandle h) {
  if (h == 0 || h > table.size() || !table[h - 1].alive) return nullptr;
  return &table[h - 1];
}

uint16_t pack565(uint32_t r, uint32_t gr, uint32_t b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((gr & 0xFC) << 3) | (b >> 3));
}

// ---- BMP files ----

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readFileBytes(const std::string& hostPath, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(hostPath.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > (64u << 20)) break;  // no texture is this large
  }
  std::fclose(f);
  return true;
}

// Tries the name in each folder of the search path, then as given.
bool readSearched(const char* path, std::vector<uint8_t>& out) {
  if (!path || !*path) return false;
  bool absolute = path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
  if (!absolute)
    for (const std::string& dir : g.searchPath) {
      std::string candidate = dir + path;
      if (readFileBytes(resolveGamePath(candidate.c_str()), out)) return true;
    }
  return readFileBytes(resolveGamePath(path), out);
}

// Uncompressed 8-bit palettised or 24-bit BMP, bottom-up or top-down, rows padded to 4 bytes. Texels are
// stored top row first. Every offset and size is checked against the file.
bool decodeBmp(const std::vector<uint8_t>& file, Texture& tex) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  const uint8_t* d = file.data();
  uint64_t pixelOffset = le32(d + 10);
  uint32_t headerSize = le32(d + 14);
  if (headerSize < 40 || 14ull + headerSize > file.size()) return false;
  int32_t width = static_cast<int32_t>(le32(d + 18));
  int32_t height = static_cast<int32_t>(le32(d + 22));
  uint32_t bits = le16(d + 28);
  uint32_t compression = le32(d + 30);
  uint32_t coloursUsed = le32(d + 46);
  if (compression != 0 || (bits != 8 && bits != 24)) return false;
  bool topDown = height < 0;
  int64_t rows = topDown ? -static_cast<int64_t>(height) : height;
  if (width <= 0 || width > 4096 || rows <= 0 || rows > 4096) return false;
  uint64_t rowBytes = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  if (pixelOffset + rowBytes * static_cast<uint64_t>(rows) > file.size()) return false;
  uint32_t palette[256] = {};
  if (bits == 8) {
    uint64_t paletteAt = 14ull + headerSize;
    uint64_t count = coloursUsed ? coloursUsed : 256;
    if (count > 256) return false;
    if (paletteAt + count * 4 > pixelOffset) count = pixelOffset > paletteAt ? (pixelOffset - paletteAt) / 4 : 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = d + paletteAt + 4 * i;
      palette[i] = 0xFF000000u | (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
    }
    for (uint64_t i = count; i < 256; ++i) palette[i] = 0xFF000000u;
  }
  tex.width = width;
  tex.height = static_cast<int32_t>(rows);
  tex.texels.assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
  for (int64_t r = 0; r < rows; ++r) {
    int64_t fileRow = topDown ? r : rows - 1 - r;
    const uint8_t* src = d + pixelOffset + rowBytes * static_cast<uint64_t>(fileRow);
    uint32_t* dst = &tex.texels[static_cast<size_t>(r) * width];
    for (int32_t x = 0; x < width; ++x) {
      if (bits == 8)
        dst[x] = palette[src[x]];
      else
        dst[x] = 0xFF000000u | (static_cast<uint32_t>(src[3 * x + 2]) << 16) |
                 (static_cast<uint32_t>(src[3 * x + 1]) << 8) | src[3 * x];
    }
  }
  return true;
}

RwHandle readBmpTexture(const char* path) {
  std::vector<uint8_t> file;
  if (!readSearched(path, file)) return 0;
  Texture tex;
  if (!decodeBmp(file, tex)) return 0;
  return addRecord(g.textures, std::move(tex));
}

// ---- the rasteriser ----

constexpr int64_t kSub = 256;  // sub-pixel steps per pixel

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

inline float clampF(float f, float lo, float hi) {
  f = f < hi ? f : hi;  // NaN becomes hi
  return f > lo ? f : lo;
}
inline double clampD(double f, double lo, double hi) {
  f = f < hi ? f : hi;
  return f > lo ? f : lo;
}

struct Vert {
  int64_t x, y;  // 24.8 sub-pixel
  double fx, fy;
  double depth;
  double red, green, blue;  // intensity factors, 256 = full
  double u, v;              // in 1/65536 of a texture repeat
};

struct Edge {
  int64_t dx, dy, ax, ay;
  int64_t bias;
  int64_t k;       // change of the edge function per pixel column
};

Edge makeEdge(const Vert& a, const Vert& b) {
  Edge e{b.x - a.x, b.y - a.y, a.x, a.y, 0, 0};
  bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
  e.bias = topLeft ? 0 : 1;
  e.k = e.dy * kSub;
  return e;
}

struct Gradient {
  double atOrigin, dx, dy;
  double at(double x, double y) const { return atOrigin + dx * x + dy * y; }
};

Gradient makeGradient(const Vert& p0, const Vert& p1, const Vert& p2, double a0, double a1, double a2) {
  double x1 = p1.fx - p0.fx, y1 = p1.fy - p0.fy, x2 = p2.fx - p0.fx, y2 = p2.fy - p0.fy;
  double det = x1 * y2 - x2 * y1;
  Gradient gr{a0, 0.0, 0.0};
  if (det != 0.0) {
    gr.dx = ((a1 - a0) * y2 - (a2 - a0) * y1) / det;
    gr.dy = ((a2 - a0) * x1 - (a1 - a0) * x2) / det;
  }
  gr.atOrigin = a0 - gr.dx * p0.fx - gr.dy * p0.fy;
  return gr;
}

struct SpanSetup {
  const Texture* tex;
  Gradient depthG, uqG, vqG, qG;
  // Packed colour factors (see below) at pixel (0, 0) and their change per column and per row.
  uint64_t colourOrigin, colourDx, colourDy;
};

constexpr float kFixedLimit = 1073741824.0f;  // 2^30

// Texture coordinates are exact (u q / q) at every kPerspectiveStep-th pixel of a span and stepped linearly
// between, the usual subdivision of perspective-correct mapping.
constexpr int32_t kPerspectiveStep = 16;

// The three colour factors of a pixel travel packed in one 64-bit word, 21 bits each in 9.12 fixed point
// (blue lowest, then green, then red), so one addition steps all three. Each field carries a bias of a
// quarter, more than the rounding of the fixed-point gradients can take away or add over a whole surface, so
// at a pixel centre inside the triangle every field lies in 0 .. 256.4 and none borrows from its neighbour.
constexpr int kColourFraction = 12;
constexpr int kColourField = 21;
constexpr uint64_t kColourMask = (1u << 9) - 1;

// Where each channel of a 0xAARRGGBB texel lies in memory, so that the pixel loop loads bytes directly.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr int kTexelBlue = kLittleEndian ? 0 : 3;
constexpr int kTexelGreen = kLittleEndian ? 1 : 2;
constexpr int kTexelRed = kLittleEndian ? 2 : 1;
constexpr int kTexelAlpha = kLittleEndian ? 3 : 0;

// What every span of one triangle shares, worked out once.
struct SpanConst {
  uint64_t depthStep;  // 48.16 per column, as wrapping bits
  uint64_t colourStep;
  const uint8_t* texels;
  uint32_t tw, th;
  float duq, dvq, dq;                 // per column
  float duqChunk, dvqChunk, dqChunk;  // per whole run of kPerspectiveStep columns
};

SpanConst makeSpanConst(const SpanSetup& s) {
  SpanConst k{};
  k.depthStep = static_cast<uint64_t>(
      static_cast<int64_t>(clampD(s.depthG.dx, -1099511627776.0, 1099511627776.0) * 65536.0));
  k.colourStep = s.colourDx;
  if (s.tex) {
    k.texels = reinterpret_cast<const uint8_t*>(s.tex->texels.data());
    k.tw = static_cast<uint32_t>(s.tex->width);
    k.th = static_cast<uint32_t>(s.tex->height);
    k.duq = static_cast<float>(s.uqG.dx);
    k.dvq = static_cast<float>(s.vqG.dx);
    k.dq = static_cast<float>(s.qG.dx);
    k.duqChunk = k.duq * static_cast<float>(kPerspectiveStep);
    k.dvqChunk = k.dvq * static_cast<float>(kPerspectiveStep);
    k.dqChunk = k.dq * static_cast<float>(kPerspectiveStep);
  }
  return k;
}

[[gnu::always_inline]] inline void exactUv(float a, float b, float w, uint32_t& ou, uint32_t& ov) {
  float inv = 1.0f / w;
  ou = static_cast<uint32_t>(static_cast<int32_t>(clampF(a * inv, -kFixedLimit, kFixedLimit)));
  ov = static_cast<uint32_t>(static_cast<int32_t>(clampF(b * inv, -kFixedLimit, kFixedLimit)));
}

// The stepped state of a span: depth (48.16, wrapping), packed colour factors, u and v (16.16 repeats;
// unsigned, so that stepping wraps around exactly as the texture does).
struct SpanState {
  uint64_t d;
  uint64_t colour;
  uint32_t su, sv;
};

// n pixels from out and zb on, with constant texture steps. Kept small, so that the whole state stays in
// registers: one index counts up to zero and addresses both rows.
template <bool Textured, bool DepthOn, bool Masked, bool Grey>
[[gnu::always_inline]] inline void drawRun(uint16_t* out, int32_t* zb, int32_t n, SpanState& st, uint32_t stepU,
                                           uint32_t stepV, const SpanConst& k) {
  uint64_t d = st.d, colour = st.colour;
  uint32_t su = st.su, sv = st.sv;
  const uint64_t dd = k.depthStep, colourStep = k.colourStep;
  const uint8_t* __restrict const texels = k.texels;
  const uint32_t tw = k.tw, th = k.th;
  uint16_t* __restrict const o = out + n;
  int32_t* __restrict const z = zb + n;
  for (intptr_t i = -static_cast<intptr_t>(n); i != 0; ++i) {
    int32_t dv = 0;
    bool visible = true;
    if constexpr (DepthOn) {
      dv = static_cast<int32_t>(static_cast<int64_t>(d) >> 16);
      visible = dv > z[i];
    }
    if (visible) {
      uint32_t fr = static_cast<uint32_t>(colour >> (2 * kColourField + kColourFraction)) & kColourMask;
      uint32_t fg = static_cast<uint32_t>(colour >> (kColourField + kColourFraction)) & kColourMask;
      uint32_t fb = static_cast<uint32_t>(colour >> kColourFraction) & kColourMask;
      uint32_t pixel;
      bool opaque = true;
      // A channel c times a factor f (256 = full) is at most 255 x 256, so its top bits are the 5-6-5 field.
      if constexpr (Textured) {
        uint32_t tx = ((su & 0xFFFF) * tw) >> 16;
        uint32_t ty = ((sv & 0xFFFF) * th) >> 16;
        const uint8_t* t = texels + 4 * static_cast<size_t>(ty * tw + tx);
        if constexpr (Masked) opaque = t[kTexelAlpha] != 0;
        if constexpr (Grey) fr = fg = fb = ((fr + fg + fb) * 21846) >> 16;  // the mean of the three
        pixel = ((t[kTexelRed] * fr) & 0xF800) | (((t[kTexelGreen] * fg) >> 5) & 0x7E0) | ((t[kTexelBlue] * fb) >> 11);
      } else {
        pixel = ((255u * fr) & 0xF800) | (((255u * fg) >> 5) & 0x7E0) | ((255u * fb) >> 11);
      }
      if (opaque) {
        o[i] = static_cast<uint16_t>(pixel);
        if constexpr (DepthOn) z[i] = dv;
      }
    }
    if constexpr (DepthOn) d += dd;
    colour += colourStep;
    if constexpr (Textured) {
      su += stepU;
      sv += stepV;
    }
  }
  st.d = d;
  st.colour = colour;
  st.su = su;
  st.sv = sv;
}

// u q, v q and q where the last run ended, stepped in floats run by run.
struct Perspective {
  float uq, vq, q;
};

// Advances the perspective terms over a run of n columns and gives the u and v steps that reach the exact
// coordinates at its end from su and sv.
[[gnu::always_inline]] inline void runSteps(Perspective& p, const SpanConst& k, int32_t n, uint32_t su, uint32_t sv,
                                            uint32_t& stepU, uint32_t& stepV) {
  if (n == kPerspectiveStep) {
    p.uq += k.duqChunk;
    p.vq += k.dvqChunk;
    p.q += k.dqChunk;
  } else {
    p.uq += k.duq * static_cast<float>(n);
    p.vq += k.dvq * static_cast<float>(n);
    p.q += k.dq * static_cast<float>(n);
  }
  uint32_t eu, ev;
  exactUv(p.uq, p.vq, p.q, eu, ev);
  // The wrapped difference over n pixels, divided by n through a reciprocal (no division per run).
  static constexpr auto kRecip = [] {
    std::array<int64_t, kPerspectiveStep + 1> r{};
    for (int i = 1; i <= kPerspectiveStep; ++i) r[i] = 65536 / i;
    return r;
  }();
  const int64_t recip = kRecip[n];
  stepU = static_cast<uint32_t>((static_cast<int64_t>(static_cast<int32_t>(eu - su)) * recip) >> 16);
  stepV = static_cast<uint32_t>((static_cast<int64_t>(static_cast<int32_t>(ev - sv)) * recip) >> 16);
}

// The state at the first pixel of the span [x0, x1) of row y.
template <bool Textured, bool DepthOn>
[[gnu::always_inline]] inline SpanState spanStart(const SpanSetup& s, int64_t y, int32_t x0, Perspective& p) {
  double cx = x0 + 0.5, cy = static_cast<double>(y) + 0.5;
  SpanState st{};
  if constexpr (DepthOn)
    st.d = static_cast<uint64_t>(static_cast<int64_t>(clampD(s.depthG.at(cx, cy), 0.0, 2147483647.0) * 65536.0));
  st.colour = s.colourOrigin + s.colourDx * static_cast<uint64_t>(x0) + s.colourDy * static_cast<uint64_t>(y);
  if constexpr (Textured) {
    p.uq = static_cast<float>(s.uqG.at(cx, cy));
    p.vq = static_cast<float>(s.vqG.at(cx, cy));
    p.q = static_cast<float>(s.qG.at(cx, cy));
    exactUv(p.uq, p.vq, p.q, st.su, st.sv);
  }
  return st;
}

// One span, a pixel at a time.
template <bool Textured, bool DepthOn, bool Masked, bool Grey>
[[gnu::always_inline]] inline void drawSpanScalar(const SpanSetup& s, const SpanConst& k, uint16_t* out, int32_t* zb,
                                                  int64_t y, int32_t x0, int32_t x1) {
  Perspective p{};
  SpanState st = spanStart<Textured, DepthOn>(s, y, x0, p);
  if constexpr (!Textured) {
    drawRun<Textured, DepthOn, Masked, Grey>(out + x0, zb + x0, x1 - x0, st, 0, 0, k);
  } else {
    for (int32_t x = x0; x < x1;) {
      const int32_t n = std::min(kPerspectiveStep, x1 - x);
      uint32_t stepU, stepV;
      runSteps(p, k, n, st.su, st.sv, stepU, stepV);
      drawRun<Textured, DepthOn, Masked, Grey>(out + x, zb + x, n, st, stepU, stepV, k);
      x += n;
    }
  }
}

#if RWL20_SSE2
// A span four pixels at a time. Each lane computes exactly what drawRun computes for its pixel: the colour and
// depth lanes are the packed words stepped in 64 bits, the texel index comes from the low 16 bits of u and v
// (all that the texel lookup uses), and the products are whole 32-bit products; an untextured pixel is a texel
// of 255 in each channel. Pixels that fail the depth test or are masked keep their old colour and depth. A
// last group of fewer than four is drawn with the lanes beyond the span keeping their pixels too, when the row
// has room for four; else a pixel at a time.
template <bool Textured, bool DepthOn, bool Masked, bool Grey>
[[gnu::always_inline]] inline void drawSpanVector(const SpanSetup& s, const SpanConst& k, uint16_t* out, int32_t* zb,
                                                  int64_t y, int32_t x0, int32_t x1, int32_t rowLimit) {
  Perspective p{};
  SpanState st = spanStart<Textured, DepthOn>(s, y, x0, p);
  const uint64_t c0 = st.colour, cs = k.colourStep;
  const uint64_t d0 = st.d, dd = k.depthStep;
  __m128i colour01 = _mm_set_epi64x(static_cast<int64_t>(c0 + cs), static_cast<int64_t>(c0));
  __m128i colour23 = _mm_set_epi64x(static_cast<int64_t>(c0 + 3 * cs), static_cast<int64_t>(c0 + 2 * cs));
  const __m128i colourStep4 = _mm_set1_epi64x(static_cast<int64_t>(4 * cs));
  __m128i depth01 = _mm_setzero_si128(), depth23 = _mm_setzero_si128(), depthStep4 = _mm_setzero_si128();
  if constexpr (DepthOn) {
    depth01 = _mm_set_epi64x(static_cast<int64_t>(d0 + dd), static_cast<int64_t>(d0));
    depth23 = _mm_set_epi64x(static_cast<int64_t>(d0 + 3 * dd), static_cast<int64_t>(d0 + 2 * dd));
    depthStep4 = _mm_set1_epi64x(static_cast<int64_t>(4 * dd));
  }
  const __m128i size = _mm_set1_epi32(static_cast<int32_t>(k.th << 16 | k.tw));
  const __m128i rowWidth = _mm_set1_epi32(static_cast<int32_t>(k.tw << 16 | 1));
  const __m128i factorMask = _mm_set1_epi32(static_cast<int32_t>(kColourMask));
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i redMask = _mm_set1_epi32(0xF800), greenMask = _mm_set1_epi32(0x7E0);
  const __m128i bias16 = _mm_set1_epi32(0x8000), flip16 = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i laneNumbers = _mm_set_epi32(3, 2, 1, 0);
  const uint32_t* __restrict const texels = reinterpret_cast<const uint32_t*>(k.texels);
  // The low 32 bits of each 64-bit lane of a and b, shifted right by sh, as four 32-bit lanes.
  auto low32 = [](__m128i a, __m128i b, int sh) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(a, sh)),
                                           _mm_castsi128_ps(_mm_srli_epi64(b, sh)), _MM_SHUFFLE(2, 0, 2, 0)));
  };
  auto advance = [&] {
    colour01 = _mm_add_epi64(colour01, colourStep4);
    colour23 = _mm_add_epi64(colour23, colourStep4);
    if constexpr (DepthOn) {
      depth01 = _mm_add_epi64(depth01, depthStep4);
      depth23 = _mm_add_epi64(depth23, depthStep4);
    }
  };
  // Four pixels at x; lanes from `count` on are left as they are.
  auto group = [&]<bool Partial>(int32_t x, __m128i uv, int32_t count) {
    // Texture sides are at most 4096 (see decodeBmp): the sizes fit the signed 16-bit products, and texel
    // indices are below 2^24, so two of them travel in one 64-bit register.
    __m128i t = _mm_set1_epi32(0xFFFFFF);
    if constexpr (Textured) {
      const __m128i index = _mm_madd_epi16(_mm_mulhi_epu16(uv, size), rowWidth);
      const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
      const uint64_t at23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
      t = _mm_unpacklo_epi64(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(texels[static_cast<uint32_t>(at01)])),
                             _mm_cvtsi32_si128(static_cast<int32_t>(texels[at01 >> 32]))),
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(texels[static_cast<uint32_t>(at23)])),
                             _mm_cvtsi32_si128(static_cast<int32_t>(texels[at23 >> 32]))));
    }
    __m128i write = Partial ? _mm_cmpgt_epi32(_mm_set1_epi32(count), laneNumbers) : _mm_set1_epi32(-1);
    __m128i dv = _mm_setzero_si128(), z = _mm_setzero_si128();
    if constexpr (DepthOn) {
      dv = low32(depth01, depth23, 16);
      z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zb + x));
      write = _mm_and_si128(write, _mm_cmpgt_epi32(dv, z));
      // Four pixels all behind what is drawn change nothing, and most of a sorted scene's are: their colours
      // are not worked out. (The texels are read first, so that their reads and the depth read overlap. Masked
      // triangles, rare behind others, are drawn whole: there the test measured slower than what it saves.)
      if constexpr (!Masked) {
        if (_mm_movemask_epi8(write) == 0) {
          advance();
          return;
        }
      }
    }
    // The low and high halves of the four colour words: blue lies in the low half, green and red in the high.
    const __m128i colourLow = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(colour01), _mm_castsi128_ps(colour23), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i colourHigh = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(colour01), _mm_castsi128_ps(colour23), _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i fr = _mm_and_si128(_mm_srli_epi32(colourHigh, 2 * kColourField + kColourFraction - 32), factorMask);
    __m128i fg = _mm_and_si128(_mm_srli_epi32(colourHigh, kColourField + kColourFraction - 32), factorMask);
    __m128i fb = _mm_and_si128(_mm_srli_epi32(colourLow, kColourFraction), factorMask);
    if constexpr (Grey) {
      const __m128i sum = _mm_add_epi32(_mm_add_epi32(fr, fg), fb);
      fr = fg = fb = _mm_srli_epi32(_mm_madd_epi16(sum, _mm_set1_epi32(21846)), 16);
    }
    const __m128i red = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(t, 16), byteMask), fr);
    const __m128i green = _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(t, 8), byteMask), fg);
    const __m128i blue = _mm_madd_epi16(_mm_and_si128(t, byteMask), fb);
    const __m128i pixel = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(red, redMask), _mm_and_si128(_mm_srli_epi32(green, 5), greenMask)),
        _mm_srli_epi32(blue, 11));
    // Pixels are below 2^16: moved into the signed range, packed without saturation, and moved back.
    const __m128i signedPixel = _mm_sub_epi32(pixel, bias16);
    __m128i pixel16 = _mm_xor_si128(_mm_packs_epi32(signedPixel, signedPixel), flip16);
    if constexpr (DepthOn || Masked || Partial) {
      if constexpr (Masked)
        write = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_srli_epi32(t, 24), _mm_setzero_si128()), write);
      if constexpr (DepthOn)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zb + x),
                         _mm_or_si128(_mm_and_si128(write, dv), _mm_andnot_si128(write, z)));
      const __m128i write16 = _mm_packs_epi32(write, write);
      const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + x));
      pixel16 = _mm_or_si128(_mm_and_si128(write16, pixel16), _mm_andnot_si128(write16, old));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), pixel16);
    advance();
  };
  const __m128i laneRamp = _mm_set_epi16(3, 3, 2, 2, 1, 1, 0, 0);
  // A whole run of the span behind what is drawn changes nothing: its pixels and its division are passed over.
  // The runs after it still start where they would have. Every run but a span's last is kPerspectiveStep
  // long, and its u step is the wrapped difference to the exact end divided by kPerspectiveStep, rounded down
  // (its reciprocal is exact): so each run ends exactly (end - start) mod kPerspectiveStep short of the exact
  // end, every run starts at the span's first u modulo kPerspectiveStep, and the start of a run follows from
  // the exact coordinates at its left edge and the span's first u alone. Likewise v.
  static_assert(kPerspectiveStep > 0 && (kPerspectiveStep & (kPerspectiveStep - 1)) == 0 &&
                65536 % kPerspectiveStep == 0);
  constexpr uint32_t kRunRest = kPerspectiveStep - 1;
  const uint32_t firstU = st.su, firstV = st.sv;
  bool startKnown = true;  // su and sv hold the start of the run
  // Whether the kPerspectiveStep pixels from x, whose depth lanes start at d01 and d23, all lie behind what
  // is drawn. Most runs that are not hidden show it in their first group.
  auto runHidden = [&](int32_t x, __m128i d01, __m128i d23) {
    for (int32_t g = 0; g < kPerspectiveStep; g += 4) {
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zb + x + g));
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(low32(d01, d23, 16), z)) != 0) return false;
      d01 = _mm_add_epi64(d01, depthStep4);
      d23 = _mm_add_epi64(d23, depthStep4);
    }
    return true;
  };
  const __m128i colourStepRun = _mm_set1_epi64x(static_cast<int64_t>(static_cast<uint64_t>(kPerspectiveStep) * cs));
  const __m128i depthStepRun = _mm_set1_epi64x(static_cast<int64_t>(static_cast<uint64_t>(kPerspectiveStep) * dd));
  uint32_t su = st.su, sv = st.sv;
  // Textured spans go in runs of constant texture steps; an untextured one is a single run. The next run's
  // depth test and steps are worked out before the pixels of this one (their pixels are apart), so that its
  // division overlaps them.
  uint32_t stepU = 0, stepV = 0;
  bool stepsReady = false;  // stepU and stepV hold the steps of the run at x
  for (int32_t x = x0; x < x1;) {
    int32_t n = x1 - x;
    __m128i uv = _mm_setzero_si128(), uvStep4 = _mm_setzero_si128();
    uint32_t nextU = 0, nextV = 0;
    bool nextReady = false;
    if constexpr (Textured) {
      n = std::min(kPerspectiveStep, n);
      if (!stepsReady) {
        if constexpr (DepthOn) {
          if (n == kPerspectiveStep && runHidden(x, depth01, depth23)) {
            // The perspective terms step on as runSteps steps them over a whole run.
            p.uq += k.duqChunk;
            p.vq += k.dvqChunk;
            p.q += k.dqChunk;
            colour01 = _mm_add_epi64(colour01, colourStepRun);
            colour23 = _mm_add_epi64(colour23, colourStepRun);
            depth01 = _mm_add_epi64(depth01, depthStepRun);
            depth23 = _mm_add_epi64(depth23, depthStepRun);
            startKnown = false;
            x += n;
            continue;
          }
          if (!startKnown) {
            uint32_t eu, ev;
            exactUv(p.uq, p.vq, p.q, eu, ev);
            su = eu - ((eu - firstU) & kRunRest);
            sv = ev - ((ev - firstV) & kRunRest);
            startKnown = true;
          }
        }
        runSteps(p, k, n, su, sv, stepU, stepV);
      }
      const int32_t nextN = std::min(kPerspectiveStep, x1 - (x + n));
      if (nextN > 0) {
        bool nextHidden = false;
        if constexpr (DepthOn)
          nextHidden = nextN == kPerspectiveStep &&
                       runHidden(x + n, _mm_add_epi64(depth01, depthStepRun), _mm_add_epi64(depth23, depthStepRun));
        if (!nextHidden) {
          runSteps(p, k, nextN, su + static_cast<uint32_t>(n) * stepU, sv + static_cast<uint32_t>(n) * stepV, nextU,
                   nextV);
          nextReady = true;
        }
      }
      // u and v of four pixels in 16-bit lanes (their low halves, modulo 2^16 like the full words).
      const __m128i step = _mm_set1_epi32(static_cast<int32_t>(stepV << 16 | (stepU & 0xFFFF)));
      uv = _mm_add_epi16(_mm_set1_epi32(static_cast<int32_t>(sv << 16 | (su & 0xFFFF))),
                         _mm_mullo_epi16(step, laneRamp));
      uvStep4 = _mm_slli_epi16(step, 2);
    }
    const int32_t full = x + (n & ~3);
    for (; x < full; x += 4) {
      group.template operator()<false>(x, uv, 4);
      uv = _mm_add_epi16(uv, uvStep4);
    }
    const int32_t rest = n & 3;
    if (rest) {
      if (x + 4 <= rowLimit) {
        group.template operator()<true>(x, uv, rest);
      } else {
        const uint64_t done = static_cast<uint64_t>(x - x0);
        SpanState tail{d0 + done * dd, c0 + done * cs, su + static_cast<uint32_t>(n - rest) * stepU,
                       sv + static_cast<uint32_t>(n - rest) * stepV};
        drawRun<Textured, DepthOn, Masked, Grey>(out + x, zb + x, rest, tail, stepU, stepV, k);
      }
      x += rest;
    }
    su += static_cast<uint32_t>(n) * stepU;
    sv += static_cast<uint32_t>(n) * stepV;
    stepU = nextU;
    stepV = nextV;
    stepsReady = nextReady;
  }
}
#endif

template <bool Textured, bool DepthOn, bool Masked, bool Grey>
[[gnu::always_inline]] inline void drawSpan(const SpanSetup& s, const SpanConst& k, uint16_t* out, int32_t* zb,
                                            int64_t y, int32_t x0, int32_t x1, int32_t rowLimit) {
#if RWL20_SSE2
  drawSpanVector<Textured, DepthOn, Masked, Grey>(s, k, out, zb, y, x0, x1, rowLimit);
#else
  (void)rowLimit;
  drawSpanScalar<Textured, DepthOn, Masked, Grey>(s, k, out, zb, y, x0, x1);
#endif
}

// One edge stepped down the rows. At row y (pixel centres y + 0.5) the edge function of column x is
// c(y) - k x, and a pixel is inside where that is at least bias. So the bound is floor((c(y) - bias) / |k|):
// the last column inside when k > 0, minus the first column inside when k < 0; a horizontal edge (k = 0) lets
// the whole row in or none of it. c changes by dx x kSub per row, so the bound is kept as a quotient and a
// remainder, and each row costs an addition.
struct EdgeWalk {
  int side;  // +1 the last column inside, -1 minus the first column inside, 0 horizontal (q >= 0 is inside)
  int64_t q, r, divisor, qStep, rStep;
};

// floor(a / b) for b > 0, |a| < 2^53: a floating-point estimate settled exactly, which is cheaper than an
// integer division, and a triangle needs six of them.
int64_t floorQuotient(int64_t a, int64_t b) {
  auto q = static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b));
  while (q * b > a) --q;
  while ((q + 1) * b <= a) ++q;
  return q;
}

EdgeWalk startEdge(const Edge& e, int64_t y) {
  EdgeWalk w{};
  const int64_t c = e.dx * (y * kSub + kSub / 2 - e.ay) - e.dy * (kSub / 2 - e.ax);
  const int64_t rowChange = e.dx * kSub;
  w.side = e.k > 0 ? 1 : e.k < 0 ? -1 : 0;
  w.divisor = e.k > 0 ? e.k : e.k < 0 ? -e.k : 1;
  w.q = floorQuotient(c - e.bias, w.divisor);
  w.r = (c - e.bias) - w.q * w.divisor;
  w.qStep = floorQuotient(rowChange, w.divisor);
  w.rStep = rowChange - w.qStep * w.divisor;
  return w;
}

[[gnu::always_inline]] inline void walkEdge(EdgeWalk& w, int64_t& lo, int64_t& hi) {
  if (w.side > 0)
    hi = std::min(hi, w.q);
  else if (w.side < 0)
    lo = std::max(lo, -w.q);
  else if (w.q < 0)
    hi = lo - 1;
  // Without a branch: whether the remainder overflows follows no pattern the predictor could learn.
  w.r += w.rStep;
  const int64_t over = w.r >= w.divisor ? 1 : 0;
  w.q += w.qStep + over;
  w.r -= w.divisor & -over;
}

// The rows of one triangle: its three edges, its row range and its column box, and where each row lands.
struct RowSetup {
  Edge edges[3];
  int64_t y0, y1, xLo, xHi;
  uint8_t* pixels;
  int64_t pitch;
  int32_t* depth;
  int64_t depthWidth;
  int32_t rowLimit;  // pixels of a row that both the raster and the depth buffer hold
};

// One instance per kind of pixel, so that the row loop and the span loop are compiled together.
template <bool Textured, bool DepthOn, bool Masked, bool Grey>
void drawRows(const SpanSetup& s, const RowSetup& rows) {
  const SpanConst k = makeSpanConst(s);
  EdgeWalk w0 = startEdge(rows.edges[0], rows.y0), w1 = startEdge(rows.edges[1], rows.y0),
           w2 = startEdge(rows.edges[2], rows.y0);
  for (int64_t y = rows.y0; y <= rows.y1; ++y) {
    int64_t lo = rows.xLo, hi = rows.xHi;
    walkEdge(w0, lo, hi);
    walkEdge(w1, lo, hi);
    walkEdge(w2, lo, hi);
    if (lo > hi) continue;
    drawSpan<Textured, DepthOn, Masked, Grey>(s, k, reinterpret_cast<uint16_t*>(rows.pixels + y * rows.pitch),
                                              rows.depth + y * rows.depthWidth, y, static_cast<int32_t>(lo),
                                              static_cast<int32_t>(hi + 1), rows.rowLimit);
  }
}

using RowsFn = void (*)(const SpanSetup&, const RowSetup&);

RowsFn pickRows(bool textured, bool depthOn, bool masked, bool grey) {
  static const RowsFn table[16] = {
      drawRows<false, false, false, false>, drawRows<false, false, false, true>,
      drawRows<false, false, true, false>,  drawRows<false, false, true, true>,
      drawRows<false, true, false, false>,  drawRows<false, true, false, true>,
      drawRows<false, true, true, false>,   drawRows<false, true, true, true>,
      drawRows<true, false, false, false>,  drawRows<true, false, false, true>,
      drawRows<true, false, true, false>,   drawRows<true, false, true, true>,
      drawRows<true, true, false, false>,   drawRows<true, true, false, true>,
      drawRows<true, true, true, false>,    drawRows<true, true, true, true>,
  };
  if (!textured) masked = grey = false;
  return table[(textured ? 8 : 0) | (depthOn ? 4 : 0) | (masked ? 2 : 0) | (grey ? 1 : 0)];
}

Vert readVertex(const uint32_t* w, const float materialColour[3]) {
  Vert v;
  // 16.16 screen coordinates to 24.8: an arithmetic shift keeps the sign.
  v.x = static_cast<int32_t>(w[kRwVertexX]) >> 8;
  v.y = static_cast<int32_t>(w[kRwVertexY]) >> 8;
  v.fx = static_cast<double>(v.x) / kSub;
  v.fy = static_cast<double>(v.y) / kSub;
  v.depth = static_cast<int32_t>(w[kRwVertexDepth]);
  // Colour words hold the byte x 8192; the factor is min(byte, 180) / 180 in 1/256 steps.
  const double scale = 256.0 / (180.0 * 8192.0);
  v.red = clampD(static_cast<int32_t>(w[kRwVertexRed]) * scale * materialColour[0], 0.0, 256.0);
  v.green = clampD(static_cast<int32_t>(w[kRwVertexGreen]) * scale * materialColour[1], 0.0, 256.0);
  v.blue = clampD(static_cast<int32_t>(w[kRwVertexBlue]) * scale * materialColour[2], 0.0, 256.0);
  v.u = static_cast<int32_t>(w[kRwVertexU]);
  v.v = static_cast<int32_t>(w[kRwVertexV]);
  return v;
}

void rasterise(const RwTriangle& t, Camera& cam, Raster& raster) {
  // The drawable box: raster, camera, camera viewport and clip rectangle.
  int64_t bx0 = std::max<int64_t>({0, cam.left, g.clip[0]});
  int64_t by0 = std::max<int64_t>({0, cam.top, g.clip[1]});
  int64_t bx1 = std::min<int64_t>({raster.width, cam.width, cam.right, static_cast<int64_t>(g.clip[0]) + g.clip[2]});
  int64_t by1 = std::min<int64_t>({raster.height, cam.height, cam.bottom, static_cast<int64_t>(g.clip[1]) + g.clip[3]});
  if (bx0 >= bx1 || by0 >= by1) return;

  Material* mat = findRecord(g.materials, t.words[71]);
  static const float kWhite[3] = {1.0f, 1.0f, 1.0f};
  const float* mc = mat ? mat->colour : kWhite;
  const Texture* tex = mat ? findRecord(g.textures, mat->texture) : nullptr;
  if (tex && (tex->width <= 0 || tex->height <= 0)) tex = nullptr;

  Vert v[3];
  for (int i = 0; i < 3; ++i) v[i] = readVertex(&t.words[2 + i * kRwVertexWords], mc);
  int64_t area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  if (area == 0) return;
  if (area < 0) std::swap(v[1], v[2]);  // both windings draw alike

  SpanSetup s{};
  s.tex = tex;
  s.depthG = makeGradient(v[0], v[1], v[2], v[0].depth, v[1].depth, v[2].depth);
  {
    const Gradient channels[3] = {makeGradient(v[0], v[1], v[2], v[0].red, v[1].red, v[2].red),
                                  makeGradient(v[0], v[1], v[2], v[0].green, v[1].green, v[2].green),
                                  makeGradient(v[0], v[1], v[2], v[0].blue, v[1].blue, v[2].blue)};
    const double scale = static_cast<double>(1 << kColourFraction);
    const int shifts[3] = {2 * kColourField, kColourField, 0};
    s.colourOrigin = s.colourDx = s.colourDy = 0;
    for (int i = 0; i < 3; ++i) {
      // Gradients beyond any real colour change are rounding on a sliver; bounding them keeps the sums finite.
      auto fixed = [&](double value) {
        return static_cast<int64_t>(std::llround(clampD(value * scale, -1e15, 1e15)));
      };
      int64_t origin = fixed(channels[i].at(0.5, 0.5) + 0.25);
      int64_t dx = fixed(channels[i].dx), dy = fixed(channels[i].dy);
      s.colourOrigin += static_cast<uint64_t>(origin) << shifts[i];
      s.colourDx += static_cast<uint64_t>(dx) << shifts[i];
      s.colourDy += static_cast<uint64_t>(dy) << shifts[i];
    }
  }
  if (tex) {
    // Perspective: u q, v q and q are affine in screen space, with q proportional to 1 / z (the depth value).
    // Without usable depth values on all three the mapping falls back to affine.
    double q[3];
    bool perspective = true;
    for (int i = 0; i < 3; ++i) {
      q[i] = v[i].depth / 16777216.0;
      if (!(q[i] > 0.0)) perspective = false;
    }
    if (!perspective) q[0] = q[1] = q[2] = 1.0;
    s.uqG = makeGradient(v[0], v[1], v[2], v[0].u * q[0], v[1].u * q[1], v[2].u * q[2]);
    s.vqG = makeGradient(v[0], v[1], v[2], v[0].v * q[0], v[1].v * q[1], v[2].v * q[2]);
    s.qG = makeGradient(v[0], v[1], v[2], q[0], q[1], q[2]);
  }
  bool depthOn = t.words[1] != 0;
  bool grey = tex && mat && (mat->mode & kRwModeGreyLight);
  RowsFn drawAll = pickRows(tex != nullptr, depthOn, tex && tex->masked, grey);

  RowSetup rows{{makeEdge(v[0], v[1]), makeEdge(v[1], v[2]), makeEdge(v[2], v[0])}, 0, 0, 0, 0,
                raster.pixels, raster.pitch, cam.depth.data(), cam.width,
                std::min(raster.width, cam.width)};
  int64_t minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
  rows.y0 = std::max(by0, floorDiv(minY, kSub));
  rows.y1 = std::min(by1 - 1, floorDiv(maxY, kSub));
  int64_t minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
  rows.xLo = std::max(bx0, floorDiv(minX, kSub));
  rows.xHi = std::min(bx1 - 1, floorDiv(maxX, kSub));
  if (rows.xLo > rows.xHi) return;
  drawAll(s, rows);
}

void clearViewport(Camera& cam, uint16_t colour) {
  Raster* raster = findRecord(g.rasters, cam.raster);
  int32_t x0 = std::max(0, cam.left), y0 = std::max(0, cam.top);
  int32_t x1 = std::min(cam.right, cam.width), y1 = std::min(cam.bottom, cam.height);
  if (raster) {
    x1 = std::min(x1, raster->width);
    y1 = std::min(y1, raster->height);
  }
  if (x0 >= x1) return;
  // A whole screen each frame, so a row goes in as few stores as the library makes: depth 0 is all zero
  // bytes, and the colour is set four pixels to a 64-bit word (or with memset when its two bytes agree).
  const size_t count = static_cast<size_t>(x1 - x0);
  const bool byteColour = (colour & 0xFF) == (colour >> 8);
  const uint64_t four = uint64_t{colour} * 0x0001000100010001u;
  for (int32_t y = y0; y < y1; ++y) {
    std::memset(cam.depth.data() + static_cast<ptrdiff_t>(y) * cam.width + x0, 0, count * sizeof(int32_t));
    if (raster) {
      uint8_t* row = raster->pixels + static_cast<ptrdiff_t>(y) * raster->pitch + 2 * static_cast<ptrdiff_t>(x0);
      if (byteColour) {
        std::memset(row, colour & 0xFF, 2 * count);
      } else {
        size_t i = 0;
        for (; i + 4 <= count; i += 4) std::memcpy(row + 2 * i, &four, 8);
        for (; i < count; ++i) std::memcpy(row + 2 * i, &colour, 2);
      }
    }
  }
}

}  // namespace

int32_t rwVertexDepth(RwHandle, float zMetres) {
  if (!(zMetres > 0.0f)) return INT32_MAX;
  double d = 16777216.0 / static_cast<double>(zMetres);
  return d >= 2147483647.0 ? INT32_MAX : std::max(1, static_cast<int32_t>(d));
}

int rwOpen(const char* device, int32_t, int32_t, const int32_t params[2]) {
  if (!device || std::strcmp(device, "MSWindows") != 0) return 0;
  if (params && params[1] != 8 && params[1] != 16 && params[1] != 24 && params[1] != 32) return 0;
  g.open = true;
  g.displayBits = params ? params[1] : 16;
  g.searchPath.clear();
  return 1;
}

void rwClose() {
  g.rasters.clear();
  g.cameras.clear();
  g.materials.clear();
  g.textures.clear();
  g.immediateCamera = 0;
  g.searchPath.clear();
  g.open = false;
}

int rwIsOpen() { return g.open ? 1 : 0; }

int rwReadPalette(int32_t start, int32_t count, uint8_t* entries) {
  if (!g.open || !entries || start < 0 || count < 0 || start + count > 256) return 0;
  // A 6 x 6 x 6 colour cube followed by greys, as red, green, blue, unused.
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = start + i;
    uint8_t r, gr, b;
    if (n < 216) {
      r = static_cast<uint8_t>((n / 36) * 51);
      gr = static_cast<uint8_t>(((n / 6) % 6) * 51);
      b = static_cast<uint8_t>((n % 6) * 51);
    } else {
      r = gr = b = static_cast<uint8_t>((n - 216) * 255 / 39);
    }
    entries[4 * i] = r;
    entries[4 * i + 1] = gr;
    entries[4 * i + 2] = b;
    entries[4 * i + 3] = 0;
  }
  return 1;
}

RwHandle rwCreateRaster(int32_t width, int32_t height, int32_t pitch, void* pixels) {
  if (!g.open || width <= 0 || height <= 0 || pitch < width * 2 || !pixels) return 0;
  Raster r;
  r.width = width;
  r.height = height;
  r.pitch = pitch;
  r.pixels = static_cast<uint8_t*>(pixels);
  return addRecord(g.rasters, std::move(r));
}

void rwDestroyRaster(RwHandle raster) {
  if (Raster* r = findRecord(g.rasters, raster)) *r = Raster{};
}

RwHandle rwCreateCamera(int32_t width, int32_t height, RwHandle raster) {
  if (!g.open || width <= 0 || height <= 0 || width > 8192 || height > 8192 || !findRecord(g.rasters, raster))
    return 0;
  Camera c;
  c.width = width;
  c.height = height;
  c.raster = raster;
  c.depth.assign(static_cast<size_t>(width) * height, 0);
  c.right = width;
  c.bottom = height;
  return addRecord(g.cameras, std::move(c));
}

void rwDestroyCamera(RwHandle camera) {
  if (Camera* c = findRecord(g.cameras, camera)) *c = Camera{};
  if (g.immediateCamera == camera) g.immediateCamera = 0;
}

void rwSetCameraViewport(RwHandle camera, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (Camera* c = findRecord(g.cameras, camera)) {
    c->left = left;
    c->top = top;
    c->right = right;
    c->bottom = bottom;
  }
}

void rwSetCameraWindow(RwHandle camera, float width, int32_t) {
  if (Camera* c = findRecord(g.cameras, camera)) c->window = width;
}

void rwSetBackgroundColour(RwHandle camera, int32_t red, int32_t green, int32_t blue) {
  if (Camera* c = findRecord(g.cameras, camera))
    c->background = pack565(static_cast<uint32_t>(std::clamp(red, 0, 255)),
                            static_cast<uint32_t>(std::clamp(green, 0, 255)),
                            static_cast<uint32_t>(std::clamp(blue, 0, 255)));
}

void rwClearCamera(RwHandle camera, int32_t) {
  if (Camera* c = findRecord(g.cameras, camera)) clearViewport(*c, c->background);
}

void rwBeginCameraUpdate(RwHandle camera) {
  Camera* c = findRecord(g.cameras, camera);
  if (!c) return;
  c->inUpdate = true;
  if (c->clearCornerNext) {
    c->clearCornerNext = false;
    clearViewport(*c, 0);
  }
}

void rwEndCameraUpdate(RwHandle camera) {
  if (Camera* c = findRecord(g.cameras, camera)) c->inUpdate = false;
}

void rwBeginImmediate(RwHandle camera) {
  Camera* c = findRecord(g.cameras, camera);
  if (!c) return;
  g.immediateCamera = camera;
  Raster* r = findRecord(g.rasters, c->raster);
  g.clip[0] = 0;
  g.clip[1] = 0;
  g.clip[2] = r ? r->width : 0;
  g.clip[3] = r ? r->height : 0;
}

void rwEndImmediate() { g.immediateCamera = 0; }

void rwSetClipRect(const int32_t rect[4]) {
  if (!rect) return;
  for (int i = 0; i < 4; ++i) g.clip[i] = rect[i];
}

void rwPrepareCorner(RwHandle camera, int32_t) {
  if (Camera* c = findRecord(g.cameras, camera)) c->clearCornerNext = true;
}

RwHandle rwCreateMaterial() {
  if (!g.open) return 0;
  return addRecord(g.materials, Material{});
}

void rwDestroyMaterial(RwHandle material) {
  if (Material* m = findRecord(g.materials, material)) *m = Material{};
}

void rwMaterialSetProperty(RwHandle material, int32_t value) {
  if (Material* m = findRecord(g.materials, material)) m->property = value;
}
void rwMaterialSetTextureProperty(RwHandle material, int32_t value) {
  if (Material* m = findRecord(g.materials, material)) m->textureProperty = value;
}
void rwMaterialSetColour(RwHandle material, float red, float green, float blue) {
  if (Material* m = findRecord(g.materials, material)) {
    m->colour[0] = clampF(red, 0.0f, 4.0f);
    m->colour[1] = clampF(green, 0.0f, 4.0f);
    m->colour[2] = clampF(blue, 0.0f, 4.0f);
  }
}
void rwMaterialSetModeBits(RwHandle material, uint32_t bits) {
  if (Material* m = findRecord(g.materials, material)) m->mode |= bits;
}
void rwMaterialClearModeBits(RwHandle material, uint32_t bits) {
  if (Material* m = findRecord(g.materials, material)) m->mode &= ~bits;
}
uint32_t rwMaterialModeBits(RwHandle material) {
  Material* m = findRecord(g.materials, material);
  return m ? m->mode : 0;
}
void rwMaterialSetTexture(RwHandle material, RwHandle texture) {
  if (Material* m = findRecord(g.materials, material)) m->texture = findRecord(g.textures, texture) ? texture : 0;
}

void rwSetSearchPath(const char* path, int32_t) {
  g.searchPath.clear();
  if (!path) return;
  std::string all = path, part;
  for (char c : all) {
    if (c == ';') {
      if (!part.empty()) g.searchPath.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) g.searchPath.push_back(part);
}

RwHandle rwReadTexture(const char* path) { return g.open ? readBmpTexture(path) : 0; }
RwHandle rwReadMask(const char* path) { return g.open ? readBmpTexture(path) : 0; }

RwHandle rwMaskTexture(RwHandle texture, RwHandle mask) {
  Texture* t = findRecord(g.textures, texture);
  Texture* m = findRecord(g.textures, mask);
  if (!t || !m || t == m || t->width != m->width || t->height != m->height) {
    rwDestroyTexture(texture);
    rwDestroyTexture(mask);
    return 0;
  }
  for (size_t i = 0; i < t->texels.size(); ++i)
    if ((m->texels[i] & 0xFFFFFF) == 0) t->texels[i] &= 0xFFFFFF;
  t->masked = true;
  rwDestroyTexture(mask);
  return texture;
}

void rwDestroyTexture(RwHandle texture) {
  if (Texture* t = findRecord(g.textures, texture)) *t = Texture{};
  for (Material& m : g.materials)
    if (m.texture == texture) m.texture = 0;
}

int32_t rwTextureWidth(RwHandle texture) {
  Texture* t = findRecord(g.textures, texture);
  return t ? t->width : 0;
}
int32_t rwTextureHeight(RwHandle texture) {
  Texture* t = findRecord(g.textures, texture);
  return t ? t->height : 0;
}
int32_t rwTextureCount() {
  int32_t n = 0;
  for (const Texture& t : g.textures) n += t.alive ? 1 : 0;
  return n;
}

void rwInitTriangle(RwTriangle* record) {
  if (!record) return;
  std::memset(record, 0, sizeof *record);
  record->words[0] = 1;
}

void rwDrawTriangle(const RwTriangle* record) {
  if (!record || !g.open) return;
  Camera* cam = findRecord(g.cameras, g.immediateCamera);
  if (!cam) return;
  Raster* raster = findRecord(g.rasters, cam->raster);
  if (!raster) return;
  rasterise(*record, *cam, *raster);
}

int32_t rwDepthAt(RwHandle camera, int32_t x, int32_t y) {
  Camera* c = findRecord(g.cameras, camera);
  if (!c || x < 0 || y < 0 || x >= c->width || y >= c->height) return 0;
  return c->depth[static_cast<size_t>(y) * c->width + x];
}
