#pragma once
// The ESC/POS printer behind a printer queue: every operation hands its ESC/POS bytes to the
// spooler as one raw write of the document "ECR document".

#include "platform/spooler/spooler.h"
#include "printing/escpos/escpos.h"
#include "printing/uniprint/printer.h"
#include "printing/uniprint/queue_job.h"

namespace uniprint {

class PrnWinEsc : public PrinterI {
 public:
  // REQUIRES: spooler outlives the printer.
  explicit PrnWinEsc(platform::Spooler& spooler);

  verolin::Error Close(bool cut) override;
  verolin::Error Open(const Printer& settings) override;
  verolin::Error SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) override;
  // The style set here stays for later operations.
  verolin::Error Write(uint8_t justify, uint8_t size, const std::string& text) override;
  verolin::Error WriteBarcode(uint8_t justify, const std::string& kind,
                              const std::string& data) override;
  // The printer's own QR command, model 2, module size `size`, level H.
  verolin::Error WriteQr(uint8_t justify, uint8_t size, const std::string& data) override;
  // A raster image of the QR code.
  verolin::Error WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) override;

 private:
  QueueJob p_;
  escpos::Escpos e_{nullptr};  // only its Encode forms are used
};

}  // namespace uniprint
