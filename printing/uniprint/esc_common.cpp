/*
 * Helpers both ESC/POS kinds share: a line size turned into encoder width and height, a barcode
 * kind name dispatched to its encoder, and the ESC t table command.
 */
#include "printing/uniprint/esc_common.h"

#include "common/utf8.h"

namespace uniprint {

void ApplyLineSize(escpos::Escpos& e, uint8_t size) {
  switch (size) {
    case 0: e.Size(1, 1); break;
    case 1: e.Size(1, 2); break;
    case 2: e.Size(2, 1); break;
    default: break;
  }
}

verolin::Result<std::string> EncodeBarcode(const escpos::Escpos& e, const std::string& kind,
                                           const std::string& data) {
  if (kind == "ean13") return e.EAN13Encode(data);
  if (kind == "ean8") return e.EAN8Encode(data);
  if (kind == "code39") return e.CODE39Encode(data);
  return verolin::Error::New("unknown barcode type: " + verolin::ShortLiteral(kind));
}

std::string CodePageCommand(const Printer& settings) {
  // Only the low byte of CodePage is sent: 6 gives 1B 74 06, the bytes every job opens with.
  return {0x1b, 0x74, static_cast<char>(settings.PrinterEscPos.CodePage & 0xff)};
}

}  // namespace uniprint
