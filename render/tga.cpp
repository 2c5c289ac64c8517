/*
 * Loads a TGA image into a heap block and can convert it to 24 bits. readTga opens the file and
 * leaves the parsing to readImage, which checks the header, skips the image ID, allocates the
 * pixels and then reads them raw or packet by packet. The block belongs to the caller's TgaImage
 * until freeTga releases it, and this also holds when reading fails after the allocation.
 */
#include "render/tga.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/services.h"

namespace {

// No backdrop is anywhere near this large; a header that asks for more is refused before allocating.
constexpr uint64_t kMaxPixelBytes = 256ull << 20;

// A length of 0 returns 0 without a read, so an absent image ID or an empty image compares equal
// and passes.
size_t readBytes(void* buffer, size_t n, FILE* f) { return n ? std::fread(buffer, 1, n, f) : 0; }

int readImage(FILE* f, TgaImage* image) {
  uint8_t h[18];
  size_t got = readBytes(h, 3, f);
  got += readBytes(h + 3, 5, f);
  got += readBytes(h + 8, 10, f);
  if (got < 18) {
    debugPrint("Error parsing tga header.");
    return 0;
  }
  int idLength = h[0], mapType = h[1], type = h[2];
  int mapStart = h[3] | (h[4] << 8);
  long mapLength = h[5] | (h[6] << 8);
  long mapDepth = h[7];
  int xOrigin = h[8] | (h[9] << 8), yOrigin = h[10] | (h[11] << 8);
  int width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
  int depth = h[16], descriptor = h[17];
  // Stored before the checks, so a refused file can leave a size and depth beside null pixels.
  image->width = width;
  image->height = height;
  image->bitsPerPixel = depth;
  debugPrintf("Image ID Size   : %5d", idLength);
  debugPrintf("Colormap Type   : %5d", mapType);
  debugPrintf("Image Type      : %5d", type);
  debugPrintf("Colormap Start  : %5d", mapStart);
  debugPrintf("Colormap Length : %5ld", mapLength);
  debugPrintf("Colormap Depth  : %5ld", mapDepth);
  debugPrintf("x Offset        : %5d", xOrigin);
  debugPrintf("y Offset        : %5d", yOrigin);
  debugPrintf("Width           : %5d", width);
  debugPrintf("Height          : %5d", height);
  debugPrintf("Pixel Depth     : %5d", depth);
  debugPrintf("Image Descriptor: %5d", descriptor);
  if (mapType != 0) {
    debugPrint("Error: TGA has a colormap.");
    return 0;
  }
  // The ID length is a single header byte, so 255 bytes hold the longest one.
  uint8_t id[255];
  if (readBytes(id, static_cast<size_t>(idLength), f) != static_cast<size_t>(idLength)) {
    debugPrint("Error reading image ID.");
    return 0;
  }
  bool rle;
  if (type == 1 || type == 2 || type == 3)
    rle = false;
  else if (type == 9 || type == 10 || type == 11)
    rle = true;
  else
    return 0;
  // Other depths would make the packet and row arithmetic meaningless (15 bits, or 0).
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    debugPrintf("Error: TGA pixel depth %d is not supported.", depth);
    return 0;
  }

  // 64-bit arithmetic is needed: 65535 x 65535 pixels of 4 bytes come to about 17 billion bytes.
  // An empty image still gets a block of 1 byte, so null pixels mean failure here.
  const uint64_t pixelBytes = static_cast<uint64_t>(depth / 8);
  const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t bytes = total * pixelBytes;
  uint8_t* pixels = bytes <= kMaxPixelBytes ? static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)) : nullptr;
  if (!pixels) {
    if (rle) debugPrint("Error allocating pixel memory (compressed, palettized).");
    return 0;
  }
  // Handed over before reading, so that a failure further down still leaves the caller a block
  // that freeTga can release.
  image->pixels = pixels;
  if (!rle) {
    if (readBytes(pixels, bytes, f) != bytes) {
      debugPrint("Error reading pixel data (uncompressed).");
      return 0;
    }
    return 1;
  }
  uint64_t count = 0;
  while (count < total) {
    int b = std::fgetc(f);
    if (b == EOF) break;
    // A packet never runs past the image.
    uint64_t k = std::min<uint64_t>((static_cast<uint64_t>(b) & 0x7F) + 1, total - count);
    // The low seven bits hold the pixel count less one and the top bit marks a run: 0x83 repeats
    // one pixel 4 times, while 0x03 is followed by 4 separate pixels.
    uint8_t* at = pixels + count * pixelBytes;
    if (!(b & 0x80)) {
      if (readBytes(at, k * pixelBytes, f) != k * pixelBytes) {
        debugPrint("Error reading raw data (uncompressed, unpalettized).");
        // count stays put after a short read; at the end of the file the next fgetc returns EOF,
        // ends the loop and leads to the failure below.
        continue;
      }
    } else {
      uint8_t pixel[4];
      if (readBytes(pixel, pixelBytes, f) != pixelBytes) {
        debugPrint("Error reading encoded data (compressed, palettized).");
        continue;
      }
      for (uint64_t i = 0; i < k; ++i) std::memcpy(at + i * pixelBytes, pixel, pixelBytes);
    }
    count += k;
  }
  if (count == total) return 1;
  debugPrint("Error reading pixel data (compressed, palettized).");
  return 0;
}

}  // namespace

// The struct is emptied without releasing anything, so an image that still holds pixels must go
// through freeTga first.
int readTga(const char* path, TgaImage* image) {
  if (!image) return 0;
  *image = TgaImage{};
  if (!path) return 0;
  FILE* f = openFile(path, "rb");
  if (!f) return 0;
  int result = readImage(f, image);
  closeFile(f);
  return result;
}

void freeTga(TgaImage* image) {
  if (!image) return;
  std::free(image->pixels);
  *image = TgaImage{};
}

int tgaConvertTo24(TgaImage* image) {
  if (image->bitsPerPixel == 24 || !image->pixels) return 1;
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  auto* out = static_cast<uint8_t*>(std::calloc(count ? count * 3 : 1, 1));
  if (!out) return 0;
  const uint8_t* in = image->pixels;
  for (size_t i = 0; i < count; ++i) {
    uint8_t r, g, b;
    switch (image->bitsPerPixel) {
      case 8:
        r = g = b = in[i];
        break;
      case 16: {
        const uint32_t p = in[2 * i] | (in[2 * i + 1] << 8);
        // Multiplying before dividing stretches 0..31 over 0..255: 31 gives 255 and 16 gives 131.
        r = static_cast<uint8_t>(((p >> 10) & 31) * 255 / 31);
        g = static_cast<uint8_t>(((p >> 5) & 31) * 255 / 31);
        b = static_cast<uint8_t>((p & 31) * 255 / 31);
        break;
      }
      // readImage allocates pixels for depths 8, 16, 24 and 32 alone, and 24 has already returned.
      // The fourth byte of each pixel, alpha, is dropped.
      default:  // 32
        b = in[4 * i];
        g = in[4 * i + 1];
        r = in[4 * i + 2];
        break;
    }
    out[3 * i] = b;
    out[3 * i + 1] = g;
    out[3 * i + 2] = r;
  }
  std::free(image->pixels);
  image->pixels = out;
  image->bitsPerPixel = 24;
  return 1;
}
