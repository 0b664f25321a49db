#pragma once
// The interface every printer kind implements. An operation a kind cannot perform succeeds without
// output. A printer object lives for one job: Open, any writes, then Close.

#include <cstdint>
#include <string>

#include "common/error.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

class PrinterI {
 public:
  virtual ~PrinterI() = default;

  // Finishes the job; cuts the paper when `cut` is true (ESC/POS kinds only).
  virtual verolin::Error Close(bool cut) = 0;
  // Connects and starts a job with the given settings.
  virtual verolin::Error Open(const Printer& settings) = 0;
  // Drawer pulse: pin, on-time and off-time bytes.
  virtual verolin::Error SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) = 0;
  // One line of text. justify: 0 left, 1 centre, 2 right. size: 0 normal, 1 double height,
  // 2 double width (PDF: 1 bold italic, 2 bold). `text` is UTF-8.
  virtual verolin::Error Write(uint8_t justify, uint8_t size, const std::string& text) = 0;
  // A barcode; kind is "ean13", "ean8" or "code39".
  virtual verolin::Error WriteBarcode(uint8_t justify, const std::string& kind,
                                      const std::string& data) = 0;
  // A QR code.
  virtual verolin::Error WriteQr(uint8_t justify, uint8_t size, const std::string& data) = 0;
  // A QR code by the kind's second method (a raster image on ESC/POS kinds).
  virtual verolin::Error WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) = 0;
};

}  // namespace uniprint
