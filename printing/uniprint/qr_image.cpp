#include "printing/uniprint/qr_image.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace uniprint {

verolin::Result<escpos::Image> QrImage(const std::string& data) {
  errno = 0;
  // Text without NUL bytes lets the encoder pick the densest modes; other data goes as bytes.
  QRcode* raw = data.find('\0') == std::string::npos
                    ? QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
                    : QRcode_encodeData(static_cast<int>(data.size()),
                                        reinterpret_cast<const unsigned char*>(data.data()), 0,
                                        QR_ECLEVEL_M);
  if (raw == nullptr) {
    if (errno == ERANGE) return verolin::Error::New("qr code: data too long to encode");
    return verolin::Error::New(std::string("qr code: ") + std::strerror(errno));
  }
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, QRcode_free);

  const int modules = code->width;
  const int quiet = 4;
  const int scale = kQrImageSize / (modules + 2 * quiet);  // at least 1: version 40 is 177 wide
  const int offset = (kQrImageSize - modules * scale) / 2;
  const escpos::Rgba64 white{0xffff, 0xffff, 0xffff, 0xffff};
  const escpos::Rgba64 black{0, 0, 0, 0xffff};
  escpos::Image image{kQrImageSize, kQrImageSize,
                      std::vector<escpos::Rgba64>(kQrImageSize * kQrImageSize, white)};
  for (int my = 0; my < modules; ++my) {
    for (int mx = 0; mx < modules; ++mx) {
      if ((code->data[my * modules + mx] & 1) == 0) continue;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx)
          image.pixels[(offset + my * scale + dy) * kQrImageSize + offset + mx * scale + dx] = black;
    }
  }
  return image;
}

}  // namespace uniprint
