/*
 * Checks QrImage by round trip. Each sample is drawn, turned into a raster command, unpacked back
 * into grey pixels and decoded with zbar, and the result must match the input bytes. The samples
 * include a long URL, a short string, 1200 bytes and UTF-8 Kazakh text. A second test checks the
 * error for data too large at level M.
 */
#include "printing/uniprint/qr_image.h"

#include <gtest/gtest.h>
#include <zbar.h>

#include <cstdlib>

namespace uniprint {
namespace {
using namespace zbar;  // the C interface sits in this namespace under C++

// Decodes the QR codes in an 8-bit grey image with zbar.
std::vector<std::string> Decode(const std::vector<unsigned char>& grey, int width, int height) {
  // Every symbology is turned off, then QR alone is turned back on, so only QR codes are reported.
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // The bytes as stored; otherwise zbar guesses a character set for 8-bit data.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, width, height);
  // The null cleanup handler leaves the pixel buffer to the vector, which outlives the image.
  zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  std::vector<std::string> found;
  if (zbar_scan_image(scanner, image) > 0) {
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
      found.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return found;
}

// The printed dots of a raster command, back as a grey image (black dot = 0).
std::vector<unsigned char> Unpack(const std::string& command, int& width, int& height) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(command[i]); };
  // The row byte count and the height are little-endian 16-bit fields in bytes 4 to 7. The pixel
  // data starts at byte 8.
  int row_bytes = byte(4) + 256 * byte(5);
  width = row_bytes * 8;
  height = byte(6) + 256 * byte(7);
  std::vector<unsigned char> grey(static_cast<size_t>(width) * height, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (byte(8 + y * row_bytes + x / 8) & (0x80 >> (x % 8))) grey[y * width + x] = 0;
  return grey;
}

TEST(QrImage, PrintedRasterDecodesToTheData) {
  std::vector<std::string> samples = {
      "https://cabinet.example.kz/check?i=123456789&f=010101012345&s=15443.00&t=20261215T101500",
      "short",
      std::string(1200, 'Z'),
      "Қазақша мәтін",
  };
  for (const std::string& data : samples) {
    auto image = QrImage(data);
    ASSERT_TRUE(image.ok()) << image.error().text();
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
    std::string command = escpos::RasterCommand(*image);
    // 256 pixels make 32 row bytes, and 32 × 256 = 8192 bytes follow the eight-byte header.
    ASSERT_EQ(command.size(), 8u + 8192u);
    // Bytes 4 and 5 are 0x20 0x00, that is 32 row bytes, and bytes 6 and 7 are 0x00 0x01, that is
    // height 256.
    EXPECT_EQ(command.substr(0, 8), std::string("\x1d\x76\x30\x00\x20\x00\x00\x01", 8));
    int w = 0, h = 0;
    std::vector<unsigned char> grey = Unpack(command, w, h);
    EXPECT_EQ(Decode(grey, w, h), std::vector<std::string>{data}) << data.substr(0, 40);
  }
}

TEST(QrImage, TooMuchDataFails) {
  // 4000 bytes exceed what any symbol holds at level M, and the error names the byte count and the
  // level.
  auto image = QrImage(std::string(4000, '\x01'));
  EXPECT_EQ(image.error().text(), "qr code: data too long to encode (4000 bytes at error correction level M)");
}

}  // namespace
}  // namespace uniprint
