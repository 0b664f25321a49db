// Built with -ffp-contract=off: the grey value must not depend on whether the compiler fuses
// the multiply-adds, or a pixel near the threshold could flip between builds.
#include "printing/escpos/raster.h"

namespace escpos {
namespace {

struct Pixel {
  int R, G, B, A;
};

// Lays a pixel with transparency on white.
Pixel OnWhite(Pixel p) {
  auto blend = [&](int v) { return (p.A * v + 255 * (255 - p.A)) / 255; };
  return Pixel{blend(p.R), blend(p.G), blend(p.B), 255};
}

bool IsBlack(Pixel p) {
  double grey = 0.299 * p.R + 0.587 * p.G + 0.114 * p.B;
  return grey < 128;
}

}  // namespace

verolin::Result<std::string> PackPixels(const std::vector<bool>& black, int width, int height) {
  if (width % 8 != 0) return verolin::Error::New("printWidth must be a multiple of 8");
  if (height % 8 != 0) return verolin::Error::New("printHeight must be a multiple of 8");
  std::string out;
  out.reserve(static_cast<size_t>(width / 8) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 8) {
      uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (black[static_cast<size_t>(y) * width + x + bit]) byte |= static_cast<uint8_t>(0x80 >> bit);
      out += static_cast<char>(byte);
    }
  }
  return out;
}

Raster EncodeImage(const Image& image) {
  int w8 = image.width > 0 ? image.width / 8 * 8 : 0;
  int h8 = image.height > 0 ? image.height / 8 * 8 : 0;
  Raster raster;
  raster.xL = static_cast<uint8_t>((w8 / 8) % 256);
  raster.xH = static_cast<uint8_t>((w8 / 8) / 256);
  raster.yL = static_cast<uint8_t>(h8 % 256);
  raster.yH = static_cast<uint8_t>(h8 / 256);
  std::vector<bool> black(static_cast<size_t>(w8) * h8);
  for (int y = 0; y < h8; ++y) {
    for (int x = 0; x < w8; ++x) {
      const Rgba64& c = image.pixels[static_cast<size_t>(y) * image.width + x];
      Pixel p = OnWhite(Pixel{c.r / 256, c.g / 256, c.b / 256, c.a / 256});
      black[static_cast<size_t>(y) * w8 + x] = IsBlack(p);
    }
  }
  // w8 and h8 are multiples of 8, so packing cannot fail.
  raster.bitmap = PackPixels(black, w8, h8).value();
  return raster;
}

std::string RasterCommand(const Image& image) {
  Raster r = EncodeImage(image);
  if (r.bitmap.empty()) return {};
  std::string out = {0x1d, 0x76, 0x30, 0x00, static_cast<char>(r.xL), static_cast<char>(r.xH),
                     static_cast<char>(r.yL), static_cast<char>(r.yH)};
  return out + r.bitmap;
}

}  // namespace escpos
