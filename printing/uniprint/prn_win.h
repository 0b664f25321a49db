#pragma once
// The plain-text printer behind a printer queue: code page 866 lines only; QR codes, barcodes
// and drawer pulses print nothing and succeed.

#include "platform/spooler/spooler.h"
#include "printing/uniprint/printer.h"
#include "printing/uniprint/queue_job.h"

namespace uniprint {

class PrnWin : public PrinterI {
 public:
  // REQUIRES: spooler outlives the printer.
  explicit PrnWin(platform::Spooler& spooler);

  // No line feed and no cut: ends the document.
  verolin::Error Close(bool cut) override;
  verolin::Error Open(const Printer& settings) override;
  verolin::Error SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) override;
  // Justification and size are ignored.
  verolin::Error Write(uint8_t justify, uint8_t size, const std::string& text) override;
  verolin::Error WriteBarcode(uint8_t justify, const std::string& kind,
                              const std::string& data) override;
  verolin::Error WriteQr(uint8_t justify, uint8_t size, const std::string& data) override;
  verolin::Error WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) override;

 private:
  QueueJob p_;
};

}  // namespace uniprint
