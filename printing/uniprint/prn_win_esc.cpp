/*
 * Implements the queue ESC/POS printer. A stand-alone encoder e_ turns each operation into ESC/POS
 * bytes, and the queue job p_ writes them to the spooler. Justification and size persist in e_
 * between calls, so Open first resets the size. Close adds a line feed and, if asked, a cut
 * command before finishing the document with any error met.
 */
#include "printing/uniprint/prn_win_esc.h"

#include "printing/uniprint/cp866.h"
#include "printing/uniprint/esc_common.h"
#include "printing/uniprint/qr_image.h"

namespace uniprint {
using verolin::Error;

PrnWinEsc::PrnWinEsc(platform::Spooler& spooler) : p_(spooler) {}

Error PrnWinEsc::Open(const Printer& settings) {
  // Resets the size kept in e_ from an earlier job before the document starts.
  e_.Size(1, 1);
  return p_.Open(settings);
}

Error PrnWinEsc::Write(uint8_t justify, uint8_t size, const std::string& text) {
  e_.Justify(justify);
  ApplyLineSize(e_, size);
  return p_.Write(e_.Encode(UTF8toCP866kz(text)));
}

Error PrnWinEsc::WriteQr(uint8_t justify, uint8_t size, const std::string& data) {
  e_.Justify(justify);
  // Encoding an empty line sends the stored justification before the QR command, so the code is
  // placed by it.
  if (Error err = p_.Write(e_.Encode(""))) return err;
  auto bytes = e_.QRCodeEncode(data, true, size, 0x33);
  if (!bytes) return bytes.error();
  return p_.Write(*bytes);
}

Error PrnWinEsc::WriteQrAsImg(uint8_t justify, uint8_t, const std::string& data) {
  e_.Justify(justify);
  auto image = QrImage(data);
  if (!image) return image.error();
  std::string command = escpos::RasterCommand(*image);
  // An empty raster command counts as success and writes nothing.
  if (command.empty()) return {};
  return p_.Write(command);
}

Error PrnWinEsc::WriteBarcode(uint8_t justify, const std::string& kind, const std::string& data) {
  e_.Justify(justify);
  if (Error err = p_.Write(e_.Encode(""))) return err;
  auto bytes = EncodeBarcode(e_, kind, data);
  if (!bytes) return bytes.error();
  return p_.Write(*bytes);
}

Error PrnWinEsc::SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) {
  return p_.Write(std::string{0x1b, 0x70, static_cast<char>(till), static_cast<char>(t1),
                              static_cast<char>(t2)});
}

Error PrnWinEsc::Close(bool cut) {
  Error err = p_.Write("\n");
  // The cut is sent only when the line feed succeeded. Finish receives the first error, or an
  // empty one.
  if (err.ok() && cut) err = p_.Write(std::string{0x1d, 0x56, 0x41, 0x30});
  return p_.Finish(err);
}

}  // namespace uniprint
