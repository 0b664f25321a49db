#pragma once
// The QR code image the ESC/POS printers print as a raster: error-correction level M, black on
// white, 256 by 256 pixels with a quiet zone of four modules.

#include <string>

#include "common/error.h"
#include "printing/escpos/raster.h"

namespace uniprint {

inline constexpr int kQrImageSize = 256;

// Fails as qrcode::Encode does at level M (empty data, data no symbol holds).
verolin::Result<escpos::Image> QrImage(const std::string& data);

}  // namespace uniprint
