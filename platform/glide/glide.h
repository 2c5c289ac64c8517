// The accelerator: a software stand-in for the 3-D board that the second program draws with. One board with
// one or two texture units (two unless a test says otherwise), each with 4 MiB of texture memory; a 640 x 480
// RGB 5-6-5 front and back buffer and a 16-bit depth buffer; the colour, alpha, texture, depth and fog stages;
// linear frame-buffer access; the buffer swap that shows the frame; and the texture-file utility that reads
// 3DF images.
//
// Conventions:
// - Colours handed in as 32-bit words are 0xRRGGBBAA (the RGBA colour format the program opens with) or
//   0xAARRGGBB when the window was opened with kGlideColorFormatArgb.
// - Vertex colours and alpha are floats 0..255; x, y are screen pixels (pixel centres at +0.5); oow is 1/w;
//   sow, tow are s/w and t/w, where s and t run 0..256 across the longer side of a texture's largest level.
//   Only unit 0's sow and tow and the vertex oow are read: both units take them.
// - Levels of detail count 0 (256 texels on the longer side) to 8 (1 texel); a texture runs from its largest
//   level (the smaller number) to its smallest. Aspect ratios are width : height from 8:1 to 1:8.
// - Texture memory addresses are byte offsets into a unit's memory. A texture's levels lie one after the
//   other from its address, largest first, only the levels of its mask (even numbers, odd numbers or all).
// - Every board call made while the library is closed (before glideOpenWindow or after glideShutdown) does
//   nothing and answers 0 or null; the host texel blocks, the 3DF reader and the texel and fog-table helpers
//   need no board. No argument makes a call write outside the buffers, the texture memory or
//   the caller's own records. A primitive with a NaN or infinite value among the fields read, an oow <= 0,
//   or a coordinate beyond +-16777216 pixels is dropped whole.
#pragma once

#include <cstdint>

// ---- Constants ----

constexpr int32_t kGlideScreenWidth = 640;
constexpr int32_t kGlideScreenHeight = 480;
constexpr int32_t kGlideLockStrideBytes = 2048;          // row step of a locked colour buffer
constexpr uint32_t kGlideTextureMemoryBytes = 4u << 20;  // per texture unit
constexpr int32_t kGlideMaxTextureUnits = 2;

// Texture units.
constexpr int32_t kGlideTmu0 = 0;
constexpr int32_t kGlideTmu1 = 1;

// Window opening.
constexpr int32_t kGlideResolution640x480 = 7;
constexpr int32_t kGlideRefresh60Hz = 0;
constexpr int32_t kGlideColorFormatArgb = 0;
constexpr int32_t kGlideColorFormatRgba = 2;
constexpr int32_t kGlideOriginUpperLeft = 0;
constexpr int32_t kGlideOriginLowerLeft = 1;

// Comparisons, for the depth test and the alpha test: the test passes when (new value) CMP (reference).
constexpr int32_t kGlideCmpNever = 0;
constexpr int32_t kGlideCmpLess = 1;
constexpr int32_t kGlideCmpEqual = 2;
constexpr int32_t kGlideCmpLequal = 3;
constexpr int32_t kGlideCmpGreater = 4;
constexpr int32_t kGlideCmpNotequal = 5;
constexpr int32_t kGlideCmpGequal = 6;
constexpr int32_t kGlideCmpAlways = 7;

// Depth buffer modes. The W buffer stores a 16-bit value that grows with w = 1/oow (0xFFFF farthest).
constexpr int32_t kGlideDepthBufferDisable = 0;
constexpr int32_t kGlideDepthBufferWBuffer = 2;

// Combine functions (colour, alpha and texture combine): f is the factor, local and other the two inputs.
constexpr int32_t kGlideCombineFunctionZero = 0;                          // 0
constexpr int32_t kGlideCombineFunctionLocal = 1;                         // local
constexpr int32_t kGlideCombineFunctionLocalAlpha = 2;                    // local alpha
constexpr int32_t kGlideCombineFunctionScaleOther = 3;                    // f x other
constexpr int32_t kGlideCombineFunctionScaleOtherAddLocal = 4;            // f x other + local
constexpr int32_t kGlideCombineFunctionScaleOtherAddLocalAlpha = 5;       // f x other + local alpha
constexpr int32_t kGlideCombineFunctionScaleOtherMinusLocal = 6;          // f x (other - local)
constexpr int32_t kGlideCombineFunctionBlend = 7;                         // f x other + (1 - f) x local
constexpr int32_t kGlideCombineFunctionScaleOtherMinusLocalAddLocalAlpha = 8;  // f x (other - local) + local alpha
constexpr int32_t kGlideCombineFunctionScaleMinusLocalAddLocal = 9;       // (1 - f) x local
constexpr int32_t kGlideCombineFunctionScaleMinusLocalAddLocalAlpha = 10; // local alpha - f x local

// Combine factors, 0..1.
constexpr int32_t kGlideCombineFactorZero = 0;
constexpr int32_t kGlideCombineFactorLocal = 1;
constexpr int32_t kGlideCombineFactorOtherAlpha = 2;
constexpr int32_t kGlideCombineFactorLocalAlpha = 3;
constexpr int32_t kGlideCombineFactorTextureAlpha = 4;
// For texture combine: the weight of the odd level of the two levels around the pixel's level of detail,
// so that a unit holding the even levels blends toward a unit holding the odd ones with it, and a unit holding
// the odd levels with kGlideCombineFactorOneMinusLodFraction.
constexpr int32_t kGlideCombineFactorLodFraction = 5;
constexpr int32_t kGlideCombineFactorOne = 8;
constexpr int32_t kGlideCombineFactorOneMinusLocal = 9;
constexpr int32_t kGlideCombineFactorOneMinusOtherAlpha = 10;
constexpr int32_t kGlideCombineFactorOneMinusLocalAlpha = 11;
constexpr int32_t kGlideCombineFactorOneMinusTextureAlpha = 12;
constexpr int32_t kGlideCombineFactorOneMinusLodFraction = 13;

// Colour and alpha combine inputs. Local: the iterated vertex value or the constant colour. Other: the
// iterated value, the texture (unit 0's output) or the constant colour.
constexpr int32_t kGlideCombineLocalIterated = 0;
constexpr int32_t kGlideCombineLocalConstant = 1;
constexpr int32_t kGlideCombineOtherIterated = 0;
constexpr int32_t kGlideCombineOtherTexture = 1;
constexpr int32_t kGlideCombineOtherConstant = 2;

// Blend factors of glideAlphaBlend: out = src x srcFactor + dst x dstFactor (the buffer has no alpha).
constexpr int32_t kGlideBlendZero = 0;
constexpr int32_t kGlideBlendSrcAlpha = 1;
constexpr int32_t kGlideBlendOne = 4;
constexpr int32_t kGlideBlendOneMinusSrcAlpha = 5;

// Texture filters (minification and magnification) and clamping.
constexpr int32_t kGlideFilterPointSampled = 0;
constexpr int32_t kGlideFilterBilinear = 1;
constexpr int32_t kGlideClampWrap = 0;
constexpr int32_t kGlideClampClamp = 1;

// Mipmap modes: the largest level only, or the level chosen by the pixel's footprint (dithering is not
// modelled: the dithered mode chooses as the plain one).
constexpr int32_t kGlideMipmapDisable = 0;
constexpr int32_t kGlideMipmapNearest = 1;
constexpr int32_t kGlideMipmapNearestDither = 2;

// Which levels a download, a source or a size question covers.
constexpr int32_t kGlideMipmapLevelMaskEven = 1;
constexpr int32_t kGlideMipmapLevelMaskOdd = 2;
constexpr int32_t kGlideMipmapLevelMaskBoth = 3;

// Levels of detail and aspect ratios.
constexpr int32_t kGlideLod256 = 0;
constexpr int32_t kGlideLod128 = 1;
constexpr int32_t kGlideLod64 = 2;
constexpr int32_t kGlideLod32 = 3;
constexpr int32_t kGlideLod16 = 4;
constexpr int32_t kGlideLod8 = 5;
constexpr int32_t kGlideLod4 = 6;
constexpr int32_t kGlideLod2 = 7;
constexpr int32_t kGlideLod1 = 8;
constexpr int32_t kGlideAspect8x1 = 0;
constexpr int32_t kGlideAspect4x1 = 1;
constexpr int32_t kGlideAspect2x1 = 2;
constexpr int32_t kGlideAspect1x1 = 3;
constexpr int32_t kGlideAspect1x2 = 4;
constexpr int32_t kGlideAspect1x4 = 5;
constexpr int32_t kGlideAspect1x8 = 6;

// Texture formats: 8-bit texels first, then 16-bit ones (alpha in the high byte where there is one).
constexpr int32_t kGlideTexFmtRgb332 = 0;
constexpr int32_t kGlideTexFmtYiq422 = 1;      // through the selected NCC table
constexpr int32_t kGlideTexFmtAlpha8 = 2;      // r = g = b = a
constexpr int32_t kGlideTexFmtIntensity8 = 3;
constexpr int32_t kGlideTexFmtAlphaIntensity44 = 4;
constexpr int32_t kGlideTexFmtP8 = 5;          // through the palette
constexpr int32_t kGlideTexFmtArgb8332 = 6;
constexpr int32_t kGlideTexFmtAyiq8422 = 7;
constexpr int32_t kGlideTexFmtRgb565 = 8;
constexpr int32_t kGlideTexFmtArgb1555 = 9;
constexpr int32_t kGlideTexFmtArgb4444 = 10;
constexpr int32_t kGlideTexFmtAlphaIntensity88 = 11;
constexpr int32_t kGlideTexFmtAp88 = 12;
constexpr int32_t kGlideTexFmtCount = 13;

// Texture tables and NCC table choice.
constexpr int32_t kGlideTexTableNcc0 = 0;
constexpr int32_t kGlideTexTableNcc1 = 1;
constexpr int32_t kGlideTexTablePalette = 2;
constexpr int32_t kGlideNccTable0 = 0;
constexpr int32_t kGlideNccTable1 = 1;

// Hints.
constexpr int32_t kGlideHintAllowMipmapDither = 4;

// Fog.
constexpr int32_t kGlideFogDisable = 0;
constexpr int32_t kGlideFogWithTable = 2;
constexpr int32_t kGlideFogTableSize = 64;

// Frame buffer access.
constexpr int32_t kGlideBufferFront = 0;
constexpr int32_t kGlideBufferBack = 1;
constexpr int32_t kGlideLockReadOnly = 0;
constexpr int32_t kGlideLockWriteOnly = 1;
constexpr int32_t kGlideLfbWriteMode565 = 0;

// ---- Records ----

// One vertex, 60 bytes: the layout the program keeps inside its own vertex records.
struct GlideTexCoords {
  float sow, tow, oow;
};
struct GlideVertex {
  float x, y, z;
  float r, g, b;
  float ooz;
  float a;
  float oow;
  GlideTexCoords tmuvtx[kGlideMaxTextureUnits];
};
static_assert(sizeof(GlideVertex) == 60);

// What the hardware query reports. Texture memory is per unit, in bytes.
struct GlideHardwareInfo {
  int32_t boardCount;
  int32_t textureUnitCount;  // of the first board, 1 or 2
  int32_t textureMemoryBytes;
};

// A texture as the texture calls see it, 20 bytes: its levels, aspect, format and a handle of its texels in
// host memory (glideAllocTexels), 0 for none.
struct GlideTexInfo {
  int32_t smallLod;
  int32_t largeLod;
  int32_t aspectRatio;
  int32_t format;
  uint32_t data;
};
static_assert(sizeof(GlideTexInfo) == 20);

// The palette (256 words 0x00RRGGBB; P8 texels read alpha 255, AP88 texels their high byte) or an NCC table:
// 16 Y values, then 4 I and 4 Q entries of red, green, blue offsets (signed 9-bit values).
struct GlidePalette {
  uint32_t entries[256];
};
struct GlideNccTable {
  uint8_t y[16];
  int16_t i[4][3];
  int16_t q[4][3];
};

// A 3DF image as the reader describes it, 1056 bytes: size of the largest level, levels, aspect, format,
// the table (palette or NCC table, by format; zero for the others), the texel handle the load fills and the
// bytes the texels need.
struct GlideTextureFileInfo {
  uint32_t width;
  uint32_t height;
  int32_t smallLod;
  int32_t largeLod;
  int32_t aspectRatio;
  int32_t format;
  union {
    GlidePalette palette;
    GlideNccTable ncc;
    uint8_t bytes[1024];
  } table;
  uint32_t data;
  uint32_t memRequired;
};
static_assert(sizeof(GlideTextureFileInfo) == 1056);

// A locked colour buffer: the first pixel, the row step in bytes (always kGlideLockStrideBytes), the write
// mode and origin it was locked with.
struct GlideLockInfo {
  void* lfbPtr;
  uint32_t strideInBytes;
  int32_t writeMode;
  int32_t origin;
};

// The whole render state (everything the state calls below set, per unit too, and the fog table; not the
// texture memory nor the downloaded tables), saved and restored as one block.
struct GlideState {
  alignas(8) uint8_t bytes[1024];
};

// ---- Library and board ----

// Starts the library (closed, no window). Calling it again while started changes nothing.
void glideInit();
// Closes the window and the library; the buffers, texture memory and state are gone. Harmless when closed.
void glideShutdown();
// Fills the record and answers 1 when a board is found (after glideInit), 0 otherwise.
int glideQueryHardware(GlideHardwareInfo* info);
// Selects the board for the calls that follow (only board 0 exists).
void glideSelectBoard(int32_t board);
// Opens the full-screen window: 640 x 480, the colour format, the origin of screen y, two colour buffers and
// one depth buffer. Clears the buffers to black and the far depth, zeroes texture memory and tables, and sets
// the default state: depth buffer off (LESS, mask on), colour and alpha from the vertex, blend ONE / ZERO, alpha
// test ALWAYS against 0, no fog, gamma 1.0, units with no source, LOCAL combine, point sampling, wrapping, no
// mipmapping. 1 on success, 0 on a bad argument, when not started or when the test hook says so. window is
// ignored (0 for full screen).
int glideOpenWindow(uint32_t window, int32_t resolution, int32_t refresh, int32_t colorFormat, int32_t origin,
                    int32_t colourBuffers, int32_t auxBuffers);
// 1 while a window is open.
int glideIsOpen();

// ---- Depth ----

void glideDepthBufferMode(int32_t mode);
void glideDepthBufferFunction(int32_t compare);
void glideDepthMask(int32_t enable);

// ---- Colour, alpha, blending ----

void glideColorCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert);
void glideAlphaCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert);
// The constant colour the combines' constant inputs read (0xFFFFFFFF at open).
void glideConstantColorValue(uint32_t colour);
void glideAlphaBlendFunction(int32_t rgbSource, int32_t rgbDest, int32_t alphaSource, int32_t alphaDest);
void glideAlphaTestReferenceValue(uint8_t value);
void glideAlphaTestFunction(int32_t compare);
void glideHints(int32_t type, uint32_t value);

// ---- Texture memory and texture state ----

// The first and one past the last usable byte of a unit's texture memory (the last is 0 for a unit that does
// not exist, or while closed).
uint32_t glideTexMinAddress(int32_t unit);
uint32_t glideTexMaxAddress(int32_t unit);
// Bytes the levels of the mask take in texture memory.
uint32_t glideTexTextureMemRequired(int32_t mask, const GlideTexInfo* info);
// Copies the texels of the mask's levels from the info's host texels into the unit's memory at the address,
// over whatever lies there. Nothing is written when the levels do not fit between the unit's minimum and
// maximum address or the host texels are fewer than the levels need.
void glideTexDownloadMipMap(int32_t unit, uint32_t address, int32_t mask, const GlideTexInfo* info);
// Copies a palette (kGlideTexTablePalette, a GlidePalette) or an NCC table (a GlideNccTable) into the unit.
void glideTexDownloadTable(int32_t unit, int32_t tableType, const void* table);
// Which NCC table YIQ texels of the unit go through.
void glideTexNccTable(int32_t unit, int32_t table);
// The unit reads its texels from the address: the mask's levels laid out as the download lays them. A source
// that reaches past the unit's memory reads opaque white, as does a unit with no source.
void glideTexSource(int32_t unit, uint32_t address, int32_t mask, const GlideTexInfo* info);
// The unit's output: local is its own texel, other the output of the unit after it (unit 1 feeds unit 0;
// the last unit's other is 0). invert gives 1 - result.
void glideTexCombine(int32_t unit, int32_t rgbFunction, int32_t rgbFactor, int32_t alphaFunction,
                     int32_t alphaFactor, int32_t rgbInvert, int32_t alphaInvert);
void glideTexMipMapMode(int32_t unit, int32_t mode, int32_t lodBlend);
void glideTexFilterMode(int32_t unit, int32_t minFilter, int32_t magFilter);
void glideTexClampMode(int32_t unit, int32_t sClamp, int32_t tClamp);
void glideTexLodBiasValue(int32_t unit, float bias);

// ---- Fog ----

void glideFogMode(int32_t mode);
void glideFogColorValue(uint32_t colour);
// 64 entries 0..255 (the fog's share of the pixel) at the w values glideFogTableIndexToW gives; between two
// entries the share goes linearly with w.
void glideFogTable(const uint8_t table[kGlideFogTableSize]);
// W(i) = 2^(3 + i div 4) / (8 - i mod 4).
float glideFogTableIndexToW(int32_t i);
// Fills a table with 255 (1 - e^-(density W(i))^2).
void glideFogGenerateExp2(uint8_t table[kGlideFogTableSize], float density);

// ---- Drawing ----

// Clears the whole back buffer to the colour and the depth buffer to the depth value (alpha is not kept).
void glideBufferClear(uint32_t colour, uint8_t alpha, uint16_t depth);
// Shows the back buffer: the buffers trade places and the new front buffer goes, with gamma, to the screen
// and the capture (see glideSetPresentFunction).
void glideBufferSwap(int32_t swapInterval);
// Gamma of the shown frame: each channel c becomes 255 (c / 255)^(1 / gamma); 1.0 at open.
void glideGammaCorrectionValue(float gamma);
// A filled triangle, either winding, no culling. A pixel belongs to it when its centre lies inside, or on a
// top or left edge.
void glideDrawTriangle(const GlideVertex* a, const GlideVertex* b, const GlideVertex* c);
// A line from a to b (b's pixel not drawn) and one point (the pixel holding it), through the same stages.
void glideDrawLine(const GlideVertex* a, const GlideVertex* b);
void glideDrawPoint(const GlideVertex* p);

// ---- Linear frame-buffer access ----

// Locks the front or back buffer for reading or writing in RGB 5-6-5 from the upper-left corner: 640 pixels
// a row, rows kGlideLockStrideBytes apart (the bytes between 1280 and 2048 of a row are never shown). 1 and
// the info filled on success; 0 with nothing filled when closed, for another write mode or buffer, for a
// second lock, or when the test hook says so.
int glideLfbLock(int32_t type, int32_t buffer, int32_t writeMode, int32_t origin, int32_t pixelPipeline,
                 GlideLockInfo* info);
int glideLfbUnlock(int32_t type, int32_t buffer);

// ---- State ----

void glideGetState(GlideState* state);
void glideSetState(const GlideState* state);

// ---- Host texels ----

// Texel blocks in host memory named by 32-bit handles (so that records in the script address space can hold
// them): 0 when there is no memory or the block table (4096 blocks) is full. A freed handle names nothing.
uint32_t glideAllocTexels(uint32_t bytes);
void glideFreeTexels(uint32_t handle);
void* glideTexelPointer(uint32_t handle);  // null for 0 or a freed handle
uint32_t glideTexelBytes(uint32_t handle);  // 0 for 0 or a freed handle

// ---- 3DF texture files ----

// Reads the four header lines: fills everything but the table and data (left as they were). 1 on success; 0
// for a missing file or any header fault. A file too short for its table and levels fails only the load.
int glide3dfGetInfo(const char* path, GlideTextureFileInfo* info);
// Reads the table and the levels into the texel block info->data names (which must hold memRequired bytes);
// 16-bit texels in host order. 1 on success; 0 when the file is shorter than the table and levels, its
// header does not match the info, or the block is missing or too small.
int glide3dfLoad(const char* path, GlideTextureFileInfo* info);

// Texel values: width and height of a level of a texture, bytes per texel of a format, and a texel decoded
// to 0xAARRGGBB through the tables given (the palette for P8 and AP88, the NCC table for YIQ formats).
int32_t glideLevelWidth(int32_t lod, int32_t aspectRatio);
int32_t glideLevelHeight(int32_t lod, int32_t aspectRatio);
int32_t glideTexelBytesPerTexel(int32_t format);
uint32_t glideDecodeTexel(int32_t format, uint32_t texel, const GlidePalette* palette, const GlideNccTable* ncc);

// ---- Showing the frame ----

// The program's display: called at every swap with the frame as shown (gamma applied), 640 x 480 RGB 5-6-5,
// top row first, 640 pixels a row. Null (the default) shows nothing.
using GlidePresentFunction = void (*)(const uint16_t* pixels, int32_t width, int32_t height);
void glideSetPresentFunction(GlidePresentFunction present);
// The last frame shown (gamma applied, 640 pixels a row), null before the first swap or when closed.
const uint16_t* glideShownPixels();
// Counts swaps since the window opened.
int32_t glideSwapCount();

// ---- Test access and hooks ----

// The colour buffers (kGlideLockStrideBytes / 2 pixels a row) and the depth buffer (640 a row); null when
// closed.
const uint16_t* glideColourBufferForTest(int32_t buffer);
const uint16_t* glideDepthBufferForTest();
// The depth value a pixel at oow would store.
uint16_t glideDepthValueOfOow(float oow);
// Take effect at the next glideInit: units 1 or 2, memory per unit 0 to 4 MiB.
void glideSetTextureUnitsForTest(int32_t units);
void glideSetTextureMemoryForTest(uint32_t bytes);
// The hardware query finds no board; the window fails to open; locks fail.
void glideFailQueryForTest(int fail);
void glideFailWindowForTest(int fail);
void glideFailLockForTest(int fail);
// Draws every pixel through the general stages, never the shortcut kept for the usual states (which must
// give the same pixels).
void glideUseGeneralStagesForTest(int on);
// Back to two units, 4 MiB, nothing failing.
void glideResetHooksForTest();
