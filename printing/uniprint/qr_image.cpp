/*
 * Draws a QR code as a kNumber-free square image: it encodes the data at level M, then paints each
 * dark module as a scale × scale block on a white 256 by 256 image, centred with at least a
 * four-module margin.
 */
#include "printing/uniprint/qr_image.h"

#include "printing/qrcode/qr_symbol.h"

namespace uniprint {

verolin::Result<escpos::Image> QrImage(const std::string& data) {
  auto code = qrcode::Encode(data, qrcode::Level::kM);
  if (!code) return code.error();

  // This is the code's side in modules; each is scaled to scale × scale pixels.
  const int modules = code->width;
  const int quiet = 4;
  // A 21-module code gives 256 / 29 = 8 and an offset of (256 - 168) / 2 = 44. A 177-module code
  // gives 256 / 185 = 1 and an offset of 39.
  const int scale = kQrImageSize / (modules + 2 * quiet);  // at least 1: version 40 is 177 wide
  const int offset = (kQrImageSize - modules * scale) / 2;
  const escpos::Rgba64 white{0xffff, 0xffff, 0xffff, 0xffff};
  const escpos::Rgba64 black{0, 0, 0, 0xffff};
  escpos::Image image{kQrImageSize, kQrImageSize,
                      std::vector<escpos::Rgba64>(kQrImageSize * kQrImageSize, white)};
  for (int my = 0; my < modules; ++my) {
    for (int mx = 0; mx < modules; ++mx) {
      // The dark flags are stored row by row, modules per row.
      if (!code->dark[static_cast<size_t>(my) * modules + mx]) continue;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx)
          image.pixels[(offset + my * scale + dy) * kQrImageSize + offset + mx * scale + dx] = black;
    }
  }
  return image;
}

}  // namespace uniprint
