#pragma once
// The network ESC/POS printer: ESC/POS bytes over TCP to NetCon, through a 4096-byte buffer that
// leaves on a drawer pulse, at Close or when full.

#include <chrono>
#include <memory>

#include "printing/escpos/escpos.h"
#include "printing/uniprint/printer.h"
#include "printing/uniprint/tcp_conn.h"

namespace uniprint {

// Bounds on the waits for a network printer: a dead printer must not hold a job forever.
struct NetTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds send{30000};  // without progress
};

class PrnEsc : public PrinterI {
 public:
  explicit PrnEsc(NetTimeouts timeouts = {});
  ~PrnEsc() override;  // drops an open connection without sending

  verolin::Error Close(bool cut) override;
  verolin::Error Open(const Printer& settings) override;
  verolin::Error SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) override;
  verolin::Error Write(uint8_t justify, uint8_t size, const std::string& text) override;
  verolin::Error WriteBarcode(uint8_t justify, const std::string& kind,
                              const std::string& data) override;
  // A raster image of the QR code, placed by the alignment last sent; size is not used.
  verolin::Error WriteQr(uint8_t justify, uint8_t size, const std::string& data) override;
  // The printer's own QR command, model 2, module size `size`.
  verolin::Error WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) override;

 private:
  verolin::Error NotOpen() const;
  // Stores left justification and normal size in the encoder; sends nothing.
  void LeftNormal();

  NetTimeouts timeouts_;
  std::unique_ptr<TcpConn> socket_;
  std::unique_ptr<escpos::BufferedWriter> w_;
  std::unique_ptr<escpos::Escpos> p_;
};

}  // namespace uniprint
