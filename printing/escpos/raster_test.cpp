/*
 * Tests of the ESC/POS raster encoder. Each test builds a solid or nearly solid image, runs it
 * through EncodeImage, RasterCommand or PackPixels, and compares the header bytes and packed
 * bitmap. Colours are given as 8-bit values and widened to 16 bits, so the encoder's division by
 * 256 gives the same 8-bit values back.
 */
#include "printing/escpos/raster.h"

#include <gtest/gtest.h>

#include "printing/escpos/escpos.h"
#include "printing/escpos/test_bytes.h"

namespace escpos {
namespace {

Image Filled(int w, int h, Rgba64 c) { return Image{w, h, std::vector<Rgba64>(size_t(w) * h, c)}; }

Rgba64 Rgb8(int r, int g, int b, int a = 255) {
  // Multiplying by 257 spreads 0..255 over 0..65535, and the encoder's /256 returns v: 128*257 =
  // 32896 and 32896/256 = 128, while 255*257 = 65535 gives 255.
  auto c16 = [](int v) { return static_cast<uint16_t>(v * 257); };
  return Rgba64{c16(r), c16(g), c16(b), c16(a)};
}

TEST(Raster, HeaderAndCutToMultiplesOfEight) {
  // 10x9 is cut down to 8x8, giving one byte per row (xL 1) and 8 rows (yL 8). A black image sets
  // every bit, so the bitmap is eight 0xFF bytes.
  Raster r = EncodeImage(Filled(10, 9, Rgb8(0, 0, 0)));
  EXPECT_EQ(r.xL, 1);
  EXPECT_EQ(r.xH, 0);
  EXPECT_EQ(r.yL, 8);
  EXPECT_EQ(r.yH, 0);
  EXPECT_EQ(r.bitmap, std::string(8, '\xff'));

  // 2048/8 = 256 bytes per row splits into xL 0 and xH 1, and 264 = 256 + 8 splits into yL 8 and
  // yH 1. White sets no bits.
  Raster big = EncodeImage(Filled(2048, 264, Rgb8(255, 255, 255)));
  EXPECT_EQ(big.xL, 0);    // 256 bytes per row
  EXPECT_EQ(big.xH, 1);
  EXPECT_EQ(big.yL, 8);    // 264 rows
  EXPECT_EQ(big.yH, 1);
  EXPECT_EQ(big.bitmap, std::string(256 * 264, '\0'));
}

TEST(Raster, ThresholdAndTransparency) {
  struct Case {
    Rgba64 pixel;
    bool black;
  };
  // Each case fills an 8x8 image, so the bitmap is either eight 0xFF or eight 0x00 bytes. The
  // cases near 128 depend on IsBlack summing its three products in order, in doubles.
  std::vector<Case> cases = {
      {Rgb8(0, 0, 0), true},
      {Rgb8(255, 255, 255), false},
      {Rgb8(128, 128, 127), true},    // grey 127.886
      {Rgb8(128, 128, 128), true},    // 127.99999999999999 in doubles, summed left to right
      {Rgb8(129, 129, 129), false},
      {Rgb8(0, 0, 0, 0), false},      // fully transparent lies on white
      {Rgb8(0, 0, 0, 127), true},     // (127*0 + 255*128)/255 = 128, grey just below 128
      {Rgb8(0, 0, 0, 126), false},    // 129
      {Rgb8(255, 0, 0), true},        // grey 76.2
      {Rgb8(0, 255, 0), false},       // grey 149.7
  };
  for (const Case& c : cases) {
    Raster r = EncodeImage(Filled(8, 8, c.pixel));
    // The 16-bit channels are streamed so a failing case shows which pixel it was.
    EXPECT_EQ(r.bitmap, std::string(8, c.black ? '\xff' : '\0'))
        << c.pixel.r << " " << c.pixel.g << " " << c.pixel.b << " " << c.pixel.a;
  }
}

TEST(Raster, LeftmostPixelIsTheTopBit) {
  Image img = Filled(16, 8, Rgb8(255, 255, 255));
  img.pixels[0] = Rgb8(0, 0, 0);   // row 0, x 0
  img.pixels[15] = Rgb8(0, 0, 0);  // row 0, x 15
  img.pixels[16 * 7 + 9] = Rgb8(0, 0, 0);  // row 7, x 9
  Raster r = EncodeImage(img);
  // Pixel 0 is the top bit of byte 0 (80). Pixel 15 is the lowest bit of byte 1 (01). Row 7, x 9
  // lands in byte 7*2+1 = 15 at bit 0x80>>1 (40).
  EXPECT_EQ(ToHex(r.bitmap), "80 01 00 00 00 00 00 00 00 00 00 00 00 00 00 40");
}

TEST(Raster, SmallImagesSendNothing) {
  // Any side under 8, or 0, cuts that side to 0, so the bitmap is empty and RasterCommand returns
  // nothing at all, not even the header.
  for (auto [w, h] : {std::pair{7, 8}, {8, 7}, {0, 0}, {0, 16}}) {
    EXPECT_EQ(RasterCommand(Filled(w, h, Rgb8(0, 0, 0))), "") << w << "x" << h;
  }
  // The smallest image that is sent: GS v 0, mode 0, one byte per row, 8 rows, then the eight
  // black rows.
  EXPECT_EQ(ToHex(RasterCommand(Filled(8, 8, Rgb8(0, 0, 0)))),
            "1D 76 30 00 01 00 08 00 FF FF FF FF FF FF FF FF");
}

// PackPixels checks the width before the height, so each size here fails on exactly one check.
TEST(Raster, PackRefusesOddSizes) {
  EXPECT_EQ(PackPixels(std::vector<bool>(9 * 8), 9, 8).error().text(),
            "printWidth must be a multiple of 8");
  EXPECT_EQ(PackPixels(std::vector<bool>(8 * 9), 8, 9).error().text(),
            "printHeight must be a multiple of 8");
}

}  // namespace
}  // namespace escpos
