#pragma once
// A printer for tests that records every call as one text, to be installed with
// UsePrinterFactory.

#include <string>
#include <vector>

#include "common/gofmt.h"
#include "printing/uniprint/printer.h"

namespace uniprint {

// Every call as one text: "write 1 0 [text]", "qrimg 1 4 [data]", "drawer 0 10 100",
// "close true". Fails the call with `fail_message` once `fail_at` calls have been recorded
// (counting from 1; 0 never fails).
class RecordingPrinter : public PrinterI {
 public:
  struct Script {
    std::vector<std::string> calls;
    size_t fail_at = 0;
    std::string fail_message = "printer is out of paper";
  };
  explicit RecordingPrinter(Script* script) : s_(script) {}

  verolin::Error Close(bool cut) override { return Record(verolin::Sprintf("close %v", cut)); }
  verolin::Error Open(const Printer& p) override { return Record(verolin::Sprintf("open %v", p.Type)); }
  verolin::Error SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) override {
    return Record(verolin::Sprintf("drawer %d %d %d", till, t1, t2));
  }
  verolin::Error Write(uint8_t justify, uint8_t size, const std::string& text) override {
    return Record(verolin::Sprintf("write %d %d [%s]", justify, size, text));
  }
  verolin::Error WriteBarcode(uint8_t justify, const std::string& kind, const std::string& data) override {
    return Record(verolin::Sprintf("barcode %d %s [%s]", justify, kind, data));
  }
  verolin::Error WriteQr(uint8_t justify, uint8_t size, const std::string& data) override {
    return Record(verolin::Sprintf("qr %d %d [%s]", justify, size, data));
  }
  verolin::Error WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) override {
    return Record(verolin::Sprintf("qrimg %d %d [%s]", justify, size, data));
  }

 private:
  verolin::Error Record(std::string call) {
    s_->calls.push_back(std::move(call));
    if (s_->fail_at != 0 && s_->calls.size() >= s_->fail_at) return verolin::Error::New(s_->fail_message);
    return verolin::Error();
  }
  Script* s_;
};

}  // namespace uniprint
