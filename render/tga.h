// The backdrop image reader: Truevision TGA types 1, 2, 3 (uncompressed) and 9, 10, 11 (run-length encoded),
// without a colour map. Pixels are kept as the file stores them (blue, green, red, and alpha for 32 bits),
// rows in file order.
#pragma once

#include <cstdint>

struct TgaImage {
  uint8_t* pixels;  // zero-filled host block, or null when empty
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
};

// Reads path into image (which is emptied first); 1 on success, 0 on failure. Each failure leaves its own
// debug line; an uncompressed image that was cut short keeps the pixels read so far.
int readTga(const char* path, TgaImage* image);
// Releases the pixels and empties all four fields.
void freeTga(TgaImage* image);
// Turns an 8-bit (grey), 16-bit (5-5-5) or 32-bit image into 24-bit blue, green, red in place; 24 bits and an
// empty image stay as they are. 0 when the new block cannot be had (the image is then unchanged).
int tgaConvertTo24(TgaImage* image);
