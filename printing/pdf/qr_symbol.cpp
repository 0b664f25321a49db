/*
 * Encodes data as a QR symbol at error-correction level M with libqrencode's byte-data call. It
 * copies the low bit of each module into a row-major dark grid, and turns empty data or a failed
 * encoding into an error.
 */
#include <qrencode.h>

#include <cerrno>
#include <memory>

#include "printing/pdf/symbols.h"

namespace pdf {

verolin::Result<QrSymbol> EncodeQr(const std::string& data) {
  if (data.empty()) return verolin::Error::New("qr code: no data to encode");
  // Cleared so that a stale errno cannot pass for the encoder's ERANGE.
  errno = 0;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) {
    return verolin::Error::New(errno == ERANGE ? "qr code: data too long"
                                               : "qr code: cannot encode the data");
  }
  QrSymbol symbol;
  symbol.width = code->width;
  symbol.dark.resize(static_cast<size_t>(code->width) * code->width);
  for (size_t i = 0; i < symbol.dark.size(); ++i) symbol.dark[i] = (code->data[i] & 1) != 0;
  return symbol;
}

}  // namespace pdf
