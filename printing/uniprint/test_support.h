#pragma once
// Shared pieces of the printer tests.

#include <string>

#include "printing/escpos/raster.h"
#include "printing/escpos/test_bytes.h"
#include "printing/uniprint/qr_image.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

using escpos::FromHex;
using escpos::ToHex;

// The style prefix with the given justification and size byte.
inline std::string Prefix(int justify, int size) {
  return FromHex("1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 00")
      .replace(17, 1, 1, static_cast<char>(justify))
      .replace(20, 1, 1, static_cast<char>(size));
}

// The raster command of the QR code image of `data`, as both ESC/POS kinds print it.
inline std::string QrRaster(const std::string& data) {
  return escpos::RasterCommand(QrImage(data).value());
}

inline Printer NetSettings(const std::string& address) {
  Printer s;
  s.Enable = true;
  s.Type = 0;
  s.LocalConnect = false;
  s.NetCon = address;
  return s;
}

inline Printer QueueSettings(int type, const std::string& name) {
  Printer s;
  s.Enable = true;
  s.Type = type;
  s.LocalConnect = true;
  s.WinPrint.Name = name;
  return s;
}

}  // namespace uniprint
