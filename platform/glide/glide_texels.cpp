// Host texel blocks, texel decoding, level sizes and the 3DF reader. None of these needs an open board.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glide/glide.h"
#include "platform/glide/glide_device.h"
#include "platform/win/paths.h"

namespace glide {

// The lod number counts halvings of 256, so the larger level has the smaller number and largeLod
// may not exceed smallLod.
int validTexture(int32_t smallLod, int32_t largeLod, int32_t aspectRatio, int32_t format) {
  return largeLod >= kGlideLod256 && smallLod <= kGlideLod1 && largeLod <= smallLod &&
         aspectRatio >= kGlideAspect8x1 && aspectRatio <= kGlideAspect1x8 && format >= 0 &&
         format < kGlideTexFmtCount;
}

// The helpers give 0 for arguments out of range, so the product is then 0 too. A 16-bit 4x1
// texture at lod 1 is 128 x 32 texels, or 8192 bytes.
uint32_t levelBytes(int32_t lod, int32_t aspectRatio, int32_t format) {
  return uint32_t(glideLevelWidth(lod, aspectRatio)) * uint32_t(glideLevelHeight(lod, aspectRatio)) *
         uint32_t(glideTexelBytesPerTexel(format));
}

// The mask picks levels by whether their lod number is odd or even. For square 8-bit levels 6 to 8
// (4 x 4, 2 x 2, 1 x 1) both bits give 16 + 4 + 1 = 21 bytes, the even bit alone 17. An invalid
// description gives 0.
uint32_t bytesOfLevels(int32_t mask, int32_t smallLod, int32_t largeLod, int32_t aspectRatio, int32_t format) {
  if (!validTexture(smallLod, largeLod, aspectRatio, format)) return 0;
  uint32_t total = 0;
  for (int32_t lod = largeLod; lod <= smallLod; ++lod)
    if (mask & ((lod & 1) ? kGlideMipmapLevelMaskOdd : kGlideMipmapLevelMaskEven))
      total += levelBytes(lod, aspectRatio, format);
  return total;
}

}  // namespace glide

using namespace glide;

// ---- Level sizes and texels ----

int32_t glideLevelWidth(int32_t lod, int32_t aspectRatio) {
  // The range check comes before the shifts because shifting by a negative count is undefined.
  if (lod < 0 || lod > 8 || aspectRatio < 0 || aspectRatio > 6) return 0;
  const int32_t longer = 256 >> lod;
  // Codes above 1x1 are the tall shapes: each step halves the width while the height keeps the
  // full side. At lod 2, 1x4 gives 64 >> 2 = 16 texels across.
  const int32_t narrow = aspectRatio > kGlideAspect1x1 ? longer >> (aspectRatio - kGlideAspect1x1) : longer;
  // Thin shapes run out of bits before the last level: 1x4 at lod 7 gives 2 >> 2 = 0, which is
  // raised to one texel.
  return narrow < 1 ? 1 : narrow;
}

// The mirror of glideLevelWidth: here the wide shapes, below 1x1, lose height.
int32_t glideLevelHeight(int32_t lod, int32_t aspectRatio) {
  if (lod < 0 || lod > 8 || aspectRatio < 0 || aspectRatio > 6) return 0;
  const int32_t longer = 256 >> lod;
  const int32_t narrow = aspectRatio < kGlideAspect1x1 ? longer >> (kGlideAspect1x1 - aspectRatio) : longer;
  return narrow < 1 ? 1 : narrow;
}

// Relies on the order of the format constants: the one-byte formats come before ARGB8332, the
// two-byte ones from it onward. A new format has to be placed on the right side of it.
int32_t glideTexelBytesPerTexel(int32_t format) {
  if (format < 0 || format >= kGlideTexFmtCount) return 0;
  return format >= kGlideTexFmtArgb8332 ? 2 : 1;
}

namespace {

// Channels widen by repeating their bits.
inline uint32_t widen1(uint32_t c) { return c ? 255u : 0u; }
inline uint32_t widen2(uint32_t c) { return c * 0x55u; }
// The three bits repeat until eight are filled: 5 (101) becomes 10110110, or 182, and 7 becomes
// 255.
inline uint32_t widen3(uint32_t c) { return (c << 5) | (c << 2) | (c >> 1); }
inline uint32_t widen4(uint32_t c) { return c * 0x11u; }
inline uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }
inline uint32_t widen6(uint32_t c) { return (c << 2) | (c >> 4); }

// Each channel must already lie in 0 to 255; a larger value would spill into its neighbour.
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The top field is not masked, so callers pass t already cut to eight bits.
uint32_t rgb332(uint32_t t) { return argb(255, widen3(t >> 5), widen3((t >> 2) & 7), widen2(t & 3)); }

// The top four bits choose a y, the next two a row of i and the low two a row of q: 0xB6 takes
// y[11], i[1] and q[2]. Without a table the texel is opaque black.
uint32_t yiq(uint32_t t, const GlideNccTable* ncc) {
  if (!ncc) return argb(255, 0, 0, 0);
  const int32_t y = ncc->y[t >> 4];
  const int16_t* i = ncc->i[(t >> 2) & 3];
  const int16_t* q = ncc->q[t & 3];
  uint32_t c[3];
  for (int k = 0; k < 3; ++k) {
    // The sum is taken signed, as i and q can be negative, and clamped before it is packed: 200 +
    // 100 - 20 = 280 becomes 255.
    const int32_t v = y + i[k] + q[k];
    c[k] = uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return argb(255, c[0], c[1], c[2]);
}

// The entry's top byte is dropped so that the caller can OR in its own alpha. Without a palette
// the colour is black.
uint32_t paletteEntry(uint32_t index, const GlidePalette* palette) {
  return palette ? palette->entries[index & 255] & 0xFFFFFFu : 0u;
}

}  // namespace

// Gives alpha, red, green and blue from the top byte down. Bits of t above the format's width are
// ignored, and an unknown format gives opaque white.
uint32_t glideDecodeTexel(int32_t format, uint32_t t, const GlidePalette* palette, const GlideNccTable* ncc) {
  switch (format) {
    case kGlideTexFmtRgb332: return rgb332(t & 255);
    case kGlideTexFmtYiq422: return yiq(t & 255, ncc);
    // The one value fills all four channels, alpha included: 0x80 becomes 0x80808080.
    case kGlideTexFmtAlpha8: return (t & 255) * 0x01010101u;
    case kGlideTexFmtIntensity8: return 0xFF000000u | (t & 255) * 0x010101u;
    // Alpha is the high nibble and intensity the low one: 0x3C becomes 0x33CCCCCC.
    case kGlideTexFmtAlphaIntensity44: return widen4((t >> 4) & 15) << 24 | widen4(t & 15) * 0x010101u;
    case kGlideTexFmtP8: return 0xFF000000u | paletteEntry(t, palette);
    // rgb332 sets alpha to 255, so that byte is masked off before the texel's own alpha goes in.
    case kGlideTexFmtArgb8332: return ((t >> 8) & 255) << 24 | (rgb332(t & 255) & 0xFFFFFFu);
    case kGlideTexFmtAyiq8422: return ((t >> 8) & 255) << 24 | (yiq(t & 255, ncc) & 0xFFFFFFu);
    case kGlideTexFmtRgb565:
      return argb(255, widen5((t >> 11) & 31), widen6((t >> 5) & 63), widen5(t & 31));
    case kGlideTexFmtArgb1555:
      return argb(widen1((t >> 15) & 1), widen5((t >> 10) & 31), widen5((t >> 5) & 31), widen5(t & 31));
    case kGlideTexFmtArgb4444:
      return argb(widen4((t >> 12) & 15), widen4((t >> 8) & 15), widen4((t >> 4) & 15), widen4(t & 15));
    case kGlideTexFmtAlphaIntensity88: return ((t >> 8) & 255) << 24 | (t & 255) * 0x010101u;
    case kGlideTexFmtAp88: return ((t >> 8) & 255) << 24 | paletteEntry(t, palette);
    default: return 0xFFFFFFFFu;
  }
}

// ---- Host texel blocks ----

namespace {

constexpr uint32_t kBlockCount = 4096;
// Index + 1 runs from 1 to 4096, and 4096 needs the thirteenth bit. That leaves 19 bits for the
// generation.
constexpr uint32_t kIndexBits = 13;  // index + 1 in the low bits, the block's generation above

// A null pixels marks a free slot. The generation outlives the block, so that the next block in
// the slot gets a different handle.
struct TexelBlock {
  void* pixels;
  uint32_t bytes;
  uint32_t generation;
};
TexelBlock g_blocks[kBlockCount];

// Turns a handle into its slot, or null if the block is gone. Handle 0x2001 is generation 1 in
// slot 0. A freed slot fails on its null pixels, a reused one on its generation.
TexelBlock* blockOf(uint32_t handle) {
  // Low bits of zero wrap round to a huge index, which the range check below refuses.
  const uint32_t index = (handle & ((1u << kIndexBits) - 1)) - 1;
  if (handle == 0 || index >= kBlockCount) return nullptr;
  TexelBlock& b = g_blocks[index];
  if (!b.pixels || (handle >> kIndexBits) != b.generation) return nullptr;
  return &b;
}

}  // namespace

// Takes the first free slot and returns its handle, or 0 when every slot is in use or memory runs
// out. The texels start zeroed.
uint32_t glideAllocTexels(uint32_t bytes) {
  for (uint32_t i = 0; i < kBlockCount; ++i) {
    TexelBlock& b = g_blocks[i];
    if (b.pixels) continue;
    // A request for no bytes still allocates one, since a null pointer would leave the slot
    // looking free.
    b.pixels = std::calloc(bytes ? bytes : 1, 1);
    if (!b.pixels) return 0;
    b.bytes = bytes;
    // The mask keeps the generation within its 19 bits; after 524287 it wraps to 0, which the next
    // line turns into 1.
    b.generation = (b.generation + 1) & ((1u << (32 - kIndexBits)) - 1);
    if (b.generation == 0) b.generation = 1;
    return b.generation << kIndexBits | (i + 1);
  }
  return 0;
}

// The generation stays as it is for glideAllocTexels to advance. Freeing the same handle again, or
// a handle of 0, does nothing.
void glideFreeTexels(uint32_t handle) {
  TexelBlock* b = blockOf(handle);
  if (!b) return;
  std::free(b->pixels);
  b->pixels = nullptr;
  b->bytes = 0;
}

// The table still owns the memory: the pointer holds only until glideFreeTexels is called on the
// handle.
void* glideTexelPointer(uint32_t handle) {
  TexelBlock* b = blockOf(handle);
  return b ? b->pixels : nullptr;
}

// The size asked for, so 0 can mean an empty block as well as a dead handle.
uint32_t glideTexelBytes(uint32_t handle) {
  TexelBlock* b = blockOf(handle);
  return b ? b->bytes : 0;
}

// ---- 3DF files ----

namespace {

struct FormatName {
  const char* name;
  int32_t format;
};
constexpr FormatName kFormatNames[] = {
    {"rgb332", kGlideTexFmtRgb332},     {"yiq", kGlideTexFmtYiq422},
    {"a8", kGlideTexFmtAlpha8},         {"i8", kGlideTexFmtIntensity8},
    {"ai44", kGlideTexFmtAlphaIntensity44}, {"p8", kGlideTexFmtP8},
    {"argb8332", kGlideTexFmtArgb8332}, {"ayiq8422", kGlideTexFmtAyiq8422},
    {"rgb565", kGlideTexFmtRgb565},     {"argb1555", kGlideTexFmtArgb1555},
    {"argb4444", kGlideTexFmtArgb4444}, {"ai88", kGlideTexFmtAlphaIntensity88},
    {"ap88", kGlideTexFmtAp88},
};

// The largest image, 256 x 256 16-bit texels with every level, its palette and its header, fits in 1 MiB; what
// a file holds past that is never read.
constexpr size_t kMostBytesRead = 1u << 20;

// The file's bytes, up to kMostBytesRead.
bool readWholeFile(const char* path, std::vector<uint8_t>* out) {
  if (!path) return false;
  const std::string host = resolveGamePath(path);
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  // A read of 0 bytes ends the loop at the end of the file and on an error alike; ferror tells
  // them apart afterwards.
  while (out->size() < kMostBytesRead &&
         (n = std::fread(chunk, 1, std::min(sizeof chunk, kMostBytesRead - out->size()), f)) > 0)
    out->insert(out->end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Keeps a reference, so the vector must outlive the reader. After the last header line, pos is the
// offset of the binary data.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;

  // One header line without its "\n" or "\r\n"; false when the file ends first.
  bool line(std::string* out) {
    out->clear();
    while (pos < bytes.size()) {
      const char c = char(bytes[pos++]);
      if (c == '\n') {
        if (!out->empty() && out->back() == '\r') out->pop_back();
        return true;
      }
      // Bounds the search for a newline when the input is not a text header; a "\r" counts towards
      // the 256 characters.
      if (out->size() >= 256) return false;
      out->push_back(c);
    }
    return false;
  }
};

// A whole number of at most six digits; moves past it.
bool number(const std::string& s, size_t* at, int32_t* value) {
  // Works on a copy of the position, so a failure leaves both *at and *value untouched.
  size_t i = *at;
  int32_t v = 0;
  const size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // A seventh digit is refused, which keeps v at 999999 or less, well inside int32_t.
    if (i - start >= 6) return false;
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start) return false;
  *at = i;
  *value = v;
  return true;
}

// Tells whether it skipped anything. twoNumbers needs that between its numbers, where a gap is
// required, and ignores it where blanks are optional.
bool blanks(const std::string& s, size_t* at) {
  size_t i = *at;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  const bool any = i != *at;
  *at = i;
  return any;
}

// "PREFIX a b" with blanks between the numbers; nothing else on the line.
bool twoNumbers(const std::string& s, const char* prefix, int32_t* a, int32_t* b) {
  const size_t n = std::strlen(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  size_t at = n;
  blanks(s, &at);
  if (!number(s, &at, a) || !blanks(s, &at) || !number(s, &at, b)) return false;
  blanks(s, &at);
  return at == s.size();
}

// Side 256 gives 0, 32 gives 3 and 1 gives 8; a side that is not a power of two up to 256 gives
// -1.
int32_t lodOfSide(int32_t side) {
  for (int32_t lod = 0; lod <= 8; ++lod)
    if ((256 >> lod) == side) return lod;
  return -1;
}

// The position in the two tables is the aspect code, so their order must match the constants.
// Ratios must be in lowest terms: 4 and 1 give code 1, but 2 and 2 give -1.
int32_t aspectOf(int32_t w, int32_t h) {
  static const int32_t kW[] = {8, 4, 2, 1, 1, 1, 1};
  static const int32_t kH[] = {1, 1, 1, 1, 2, 4, 8};
  for (int32_t a = 0; a < 7; ++a)
    if (kW[a] == w && kH[a] == h) return a;
  return -1;
}

// The table sits between the header and the texels: 256 four-byte colours, or 16 y, 12 i and 12 q
// values of two bytes each.
uint32_t tableBytes(int32_t format) {
  if (format == kGlideTexFmtP8 || format == kGlideTexFmtAp88) return 256 * 4;
  if (format == kGlideTexFmtYiq422 || format == kGlideTexFmtAyiq8422) return 40 * 2;
  return 0;
}

struct Header {
  int32_t smallLod, largeLod, aspectRatio, format;
  size_t dataStart;
};

// Fields are filled in as lines are checked, so *h is complete only when this returns true.
bool parseHeader(const std::vector<uint8_t>& bytes, Header* h) {
  Reader r{bytes};
  std::string magic, format, lods, aspect;
  if (!r.line(&magic) || !r.line(&format) || !r.line(&lods) || !r.line(&aspect)) return false;
  // "3df v" and a version of digits and dots.
  if (magic.compare(0, 5, "3df v") != 0 || magic.size() == 5) return false;
  for (size_t i = 5; i < magic.size(); ++i)
    if (!(magic[i] == '.' || (magic[i] >= '0' && magic[i] <= '9'))) return false;
  std::string lower;
  // Only the format name may be in either case; the other lines must match their prefixes exactly.
  for (char c : format) lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  h->format = -1;
  for (const FormatName& f : kFormatNames)
    if (lower == f.name) h->format = f.format;
  if (h->format < 0) return false;
  int32_t small = 0, large = 0, w = 0, hh = 0;
  if (!twoNumbers(lods, "lod range:", &small, &large)) return false;
  h->smallLod = lodOfSide(small);
  h->largeLod = lodOfSide(large);
  // small and large are sides in texels here, so their order is the reverse of the lod numbers'.
  if (h->smallLod < 0 || h->largeLod < 0 || small > large) return false;
  if (!twoNumbers(aspect, "aspect ratio:", &w, &hh)) return false;
  h->aspectRatio = aspectOf(w, hh);
  if (h->aspectRatio < 0) return false;
  h->dataStart = r.pos;
  return true;
}

// Numbers in the file have their high byte first, whatever the host's order.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Bit 8 is the sign and higher bits are ignored: 0x0FF is 255, 0x100 is -256 and 0x1FF is -1.
int16_t signed9(uint32_t v) { return int16_t((v & 0x100) ? int32_t(v & 0x1FF) - 512 : int32_t(v & 0xFF)); }

}  // namespace

// Describes the texture from its header alone, so a caller can allocate memRequired bytes before
// glide3dfLoad. info is untouched on failure, and its data and table are not set here.
int glide3dfGetInfo(const char* path, GlideTextureFileInfo* info) {
  std::vector<uint8_t> bytes;
  Header h;
  if (!info || !readWholeFile(path, &bytes) || !parseHeader(bytes, &h)) return 0;
  info->width = uint32_t(glideLevelWidth(h.largeLod, h.aspectRatio));
  info->height = uint32_t(glideLevelHeight(h.largeLod, h.aspectRatio));
  info->smallLod = h.smallLod;
  info->largeLod = h.largeLod;
  info->aspectRatio = h.aspectRatio;
  info->format = h.format;
  info->memRequired = bytesOfLevels(kGlideMipmapLevelMaskBoth, h.smallLod, h.largeLod, h.aspectRatio, h.format);
  return 1;
}

// Expects info as glide3dfGetInfo filled it, with data holding a handle from glideAllocTexels. The
// file is read again, and its header must still match info.
int glide3dfLoad(const char* path, GlideTextureFileInfo* info) {
  std::vector<uint8_t> bytes;
  Header h;
  if (!info || !readWholeFile(path, &bytes) || !parseHeader(bytes, &h)) return 0;
  if (h.smallLod != info->smallLod || h.largeLod != info->largeLod || h.aspectRatio != info->aspectRatio ||
      h.format != info->format)
    return 0;
  const uint32_t texelBytes = bytesOfLevels(kGlideMipmapLevelMaskBoth, h.smallLod, h.largeLod, h.aspectRatio, h.format);
  const uint32_t table = tableBytes(h.format);
  // The reader never moves past the end of the bytes, so dataStart is at most their size and the
  // subtraction cannot wrap.
  if (bytes.size() - h.dataStart < size_t(table) + texelBytes) return 0;
  uint8_t* out = static_cast<uint8_t*>(glideTexelPointer(info->data));
  // The last check before anything is written: until here a failure leaves both info and the block
  // as they were.
  if (!out || glideTexelBytes(info->data) < texelBytes) return 0;

  const uint8_t* p = bytes.data() + h.dataStart;
  std::memset(&info->table, 0, sizeof info->table);
  if (table == 256 * 4) {
    for (int i = 0; i < 256; ++i) info->table.palette.entries[i] = be32(p + 4 * i);
  } else if (table) {
    // The y words fill bytes 0 to 31, i 32 to 55 and q 56 to 79. Only the low byte of a y word
    // counts.
    for (int i = 0; i < 16; ++i) info->table.ncc.y[i] = uint8_t(be16(p + 2 * i) & 255);
    // Rows are what yiq picks with two bits and columns are red, green and blue: value 7, at byte
    // 46, goes to i[2][1].
    for (int i = 0; i < 12; ++i) info->table.ncc.i[i / 3][i % 3] = signed9(be16(p + 32 + 2 * i));
    for (int i = 0; i < 12; ++i) info->table.ncc.q[i / 3][i % 3] = signed9(be16(p + 56 + 2 * i));
  }
  p += table;
  if (glideTexelBytesPerTexel(h.format) == 1) {
    std::memcpy(out, p, texelBytes);
  } else {
    // Two-byte texels are turned to the host's order, so the block can be read as uint16_t: file
    // bytes 12 34 become the value 0x1234.
    for (uint32_t i = 0; i < texelBytes / 2; ++i) {
      const uint16_t t = uint16_t(be16(p + 2 * i));
      std::memcpy(out + 2 * i, &t, 2);
    }
  }
  info->memRequired = texelBytes;
  return 1;
}
