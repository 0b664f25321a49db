/*
 * Turns data into a QR module grid with libqrencode at level M or H. Empty data, and data longer
 * than any symbol can hold, are refused before encoding. Data without NUL bytes goes through the
 * string encoder, which can choose denser modes; other data goes through the byte encoder. ERANGE
 * from the encoder gives the same too-long message as the early check.
 */
#include "printing/qrcode/qr_symbol.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/gofmt.h"

namespace qrcode {
namespace {

// No QR symbol holds more characters than this (digits at level L); longer data is not tried.
constexpr size_t kMostCharacters = 7089;

verolin::Error TooLong(size_t size, Level level) {
  return verolin::Error::New(verolin::Sprintf("qr code: data too long to encode (%v bytes at error correction level %s)",
                                              size, level == Level::kH ? "H" : "M"));
}

}  // namespace

verolin::Result<Symbol> Encode(const std::string& data, Level level) {
  if (data.empty()) return verolin::Error::New("qr code: no data to encode");
  // Checked first, so a megabyte of digits fails without an encoding attempt.
  if (data.size() > kMostCharacters) return TooLong(data.size(), level);
  const QRecLevel ec = level == Level::kH ? QR_ECLEVEL_H : QR_ECLEVEL_M;
  errno = 0;
  // The string call reads up to the first NUL, so data containing NUL uses the sized byte call.
  QRcode* raw = data.find('\0') == std::string::npos
                    ? QRcode_encodeString(data.c_str(), 0, ec, QR_MODE_8, 1)
                    : QRcode_encodeData(static_cast<int>(data.size()),
                                        reinterpret_cast<const unsigned char*>(data.data()), 0, ec);
  if (raw == nullptr) {
    if (errno == ERANGE) return TooLong(data.size(), level);
    return verolin::Error::New(std::string("qr code: ") + std::strerror(errno));
  }
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, QRcode_free);
  Symbol symbol;
  symbol.width = code->width;
  symbol.dark.resize(static_cast<size_t>(code->width) * code->width);
  // Only the low bit of each libqrencode byte marks a dark module; the other bits are not copied.
  for (size_t i = 0; i < symbol.dark.size(); ++i) symbol.dark[i] = (code->data[i] & 1) != 0;
  return symbol;
}

}  // namespace qrcode
