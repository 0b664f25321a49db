/*
 * Implements the network ESC/POS printer. Open dials the printer with the configured timeouts and
 * stacks a 4096-byte buffered writer and an ESC/POS encoder on the socket. It then sends the code
 * page command first. Each write sets justification and size, then sends its bytes. Close sends a
 * final line feed and prints, with or without a cut, then closes and drops all three objects.
 * Until the next successful Open, every call returns the not-open error.
 */
#include "printing/uniprint/prn_esc.h"

#include "printing/uniprint/cp866.h"
#include "printing/uniprint/esc_common.h"
#include "printing/uniprint/qr_image.h"

namespace uniprint {
using verolin::Error;

PrnEsc::PrnEsc(NetTimeouts timeouts) : timeouts_(timeouts) {}

PrnEsc::~PrnEsc() = default;

Error PrnEsc::NotOpen() const { return Error::New("network printer is not open"); }

// Size(1, 1) is the encoder's normal size. Nothing is sent, because the stored style only goes out
// with the next write.
void PrnEsc::LeftNormal() { p_->Justify(0).Size(1, 1); }

Error PrnEsc::Open(const Printer& settings) {
  auto conn = TcpConn::Dial(settings.NetCon, timeouts_.connect, timeouts_.send);
  // On a failed dial nothing is kept, so p_ stays null and later calls get NotOpen.
  if (!conn) return conn.error();
  socket_ = std::move(*conn);
  w_ = std::make_unique<escpos::BufferedWriter>(socket_.get(), 4096);
  p_ = std::make_unique<escpos::Escpos>(w_.get());
  return p_->WriteRaw(CodePageCommand(settings));
}

Error PrnEsc::Write(uint8_t justify, uint8_t size, const std::string& text) {
  if (!p_) return NotOpen();
  p_->Justify(justify);
  ApplyLineSize(*p_, size);
  Error err = p_->Write(UTF8toCP866kz(text)).error();
  // Resets the stored style after every line, so a following code or the closing line starts
  // left-aligned and normal size.
  LeftNormal();
  return err;
}

Error PrnEsc::WriteQr(uint8_t justify, uint8_t, const std::string& data) {
  if (!p_) return NotOpen();
  p_->Justify(justify);
  // size is ignored. The raster is always kQrImageSize square and placed by the justification just
  // stored.
  auto image = QrImage(data);
  if (!image) return image.error();
  return p_->PrintImage(*image);
}

Error PrnEsc::WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) {
  if (!p_) return NotOpen();
  p_->Justify(justify);
  return p_->QRCode(data, true, size, 0x01).error();
}

Error PrnEsc::WriteBarcode(uint8_t justify, const std::string& kind, const std::string& data) {
  if (!p_) return NotOpen();
  p_->Justify(justify);
  // An encoding error returns before any barcode bytes are written, although the justification is
  // already stored.
  auto bytes = EncodeBarcode(*p_, kind, data);
  if (!bytes) return bytes.error();
  return p_->WriteRaw(*bytes);
}

Error PrnEsc::SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) {
  if (!p_) return NotOpen();
  return p_->OpenTill(till, t1, t2);
}

Error PrnEsc::Close(bool cut) {
  if (!p_) return NotOpen();
  LeftNormal();  // a code before may have left its justification stored
  Error err = p_->Write("\n").error();
  // A failed line feed skips the print or cut, but the socket is still closed below.
  if (err.ok()) err = cut ? p_->PrintAndCut() : p_->Print();
  Error closed = socket_->Close();
  p_.reset();
  w_.reset();
  socket_.reset();
  // The first write error wins over a close error. Clearing the pointers makes later calls return
  // NotOpen.
  return err ? err : closed;
}

}  // namespace uniprint
