#pragma once
// Code 128 symbols as module geometry, ready to be scaled into a cell (QR symbols: qrcode).

#include <string>
#include <vector>

#include "common/error.h"

namespace pdf {

// A one-row barcode: dark bars as offsets and widths in modules of a symbol `width` modules wide.
struct BarcodeSymbol {
  struct Bar {
    double x;
    double width;
  };
  double width = 0;
  std::vector<Bar> bars;
};

// The Code 128 symbol of UTF-8 `data`. Fails with the encoder's message for empty data or
// characters outside ISO 8859-1.
verolin::Result<BarcodeSymbol> EncodeCode128(const std::string& data);

}  // namespace pdf
