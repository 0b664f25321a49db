#pragma once
// Raster images for the ESC/POS raster command (GS v 0): an image is laid on white, turned grey,
// cut at a threshold of 128 and packed eight pixels to a byte.

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace escpos {

// One pixel as 16-bit red, green, blue and alpha (0 to 65535).
struct Rgba64 {
  uint16_t r = 0, g = 0, b = 0, a = 0xffff;
};

// Pixels row by row from the top, left to right. REQUIRES: pixels.size() == width * height.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgba64> pixels;
};

// The raster command's header bytes and bitmap.
struct Raster {
  uint8_t xL = 0, xH = 0, yL = 0, yH = 0;  // bytes per row, rows
  std::string bitmap;
};

// Converts an image; width and height are cut down to multiples of 8. An image with fewer than
// 8 pixels in either direction gives an empty bitmap.
Raster EncodeImage(const Image& image);

// Packs black (true) and white pixels, row by row, leftmost pixel in the top bit.
// Fails with "printWidth must be a multiple of 8" / "printHeight must be a multiple of 8".
verolin::Result<std::string> PackPixels(const std::vector<bool>& black, int width, int height);

// The whole command 1D 76 30 00 xL xH yL yH + bitmap; empty when the bitmap is empty.
std::string RasterCommand(const Image& image);

}  // namespace escpos
