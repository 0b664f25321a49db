#pragma once
// QR symbols as module geometry. Every QR code the service draws itself (the ESC/POS raster
// image, the PDF cell) is encoded here, so one rule decides which data a QR code can hold.

#include <string>
#include <vector>

#include "common/error.h"

namespace qrcode {

// Error-correction levels in use: M for the drawn codes, H for the ESC/POS printer's own command.
enum class Level { kM, kH };

// A symbol of width × width modules, row by row; true is a dark module. No quiet zone.
struct Symbol {
  int width = 0;
  std::vector<bool> dark;
};

// The symbol of `data` at `level`: text without NUL bytes in the densest modes, other data as
// bytes. Fails with "qr code: no data to encode" for empty data, and with "qr code: data too long
// to encode (<n> bytes at error correction level M)" when no symbol of the level holds the data.
verolin::Result<Symbol> Encode(const std::string& data, Level level);

}  // namespace qrcode
