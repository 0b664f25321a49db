#pragma once
// ESC/POS command encoder. The writing operations append bytes to a BufferedWriter that the
// owner flushes (Print, PrintAndCut and OpenTill flush themselves); the operations named
// ...Encode, and Encode itself, return the bytes and write nothing. Not safe across threads.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "printing/escpos/buffered_writer.h"
#include "printing/escpos/raster.h"

namespace escpos {

// The text style sent before every text.
struct Style {
  bool Bold = false;
  uint8_t Width = 1;   // character width multiplier, 1 = normal
  uint8_t Height = 1;  // character height multiplier, 1 = normal
  bool Reverse = false;
  uint8_t Underline = 0;  // 0 none, 1 or 2 dots
  bool UpsideDown = false;
  bool Rotate = false;
  uint8_t Justify = 0;  // 0 left, 1 centre, 2 right
};

class Escpos {
 public:
  // `dst` receives the writing operations' bytes; it may be null for an encoder used only
  // through the Encode operations. REQUIRES: dst outlives the encoder.
  explicit Escpos(BufferedWriter* dst);

  // Style setters: store the value, write nothing.
  Escpos& Bold(bool on);
  Escpos& Underline(uint8_t dots);
  Escpos& Reverse(bool on);
  Escpos& Justify(uint8_t justify);
  Escpos& Rotate(bool on);
  Escpos& UpsideDown(bool on);
  // Values above 5 become 5.
  Escpos& Size(uint8_t width, uint8_t height);
  const Style& style() const { return style_; }

  // Style prefix, then the text's bytes; returns the number of text bytes written.
  verolin::Result<size_t> Write(std::string_view text);
  // Style prefix (21 bytes) followed by the text.
  std::string Encode(std::string_view text) const;
  verolin::Error WriteRaw(std::string_view bytes);
  // Flushes the writer.
  verolin::Error Print();
  // Write of "\n".
  verolin::Result<size_t> LineFeed();

  verolin::Error Initialize();
  verolin::Error LineFeedD(uint8_t lines);
  verolin::Error DefaultLineSpacing();
  verolin::Error LineSpacing(uint8_t n);
  verolin::Error MotionUnits(uint8_t x, uint8_t y);
  // Feed to the cutting position plus 48 motion units and cut fully.
  verolin::Error Cut();
  // Cut, then flush. A failed cut gives "failed to write to buffer: <cause>".
  verolin::Error PrintAndCut();
  // Drawer pulse on pin m, on-time t1 and off-time t2 (units of 2 ms), then flush.
  verolin::Error OpenTill(uint8_t m, uint8_t t1, uint8_t t2);
  // Position of the human-readable barcode text; above 3 becomes 0.
  verolin::Error HRIPosition(uint8_t n);
  verolin::Error HRIFont(bool alternative);
  verolin::Error BarcodeHeight(uint8_t dots);
  // Module width, clamped to 2..6.
  verolin::Error BarcodeWidth(uint8_t n);
  // Prints stored image n (from 1) in mode m (0 to 3).
  verolin::Error PrintNVBitImage(uint8_t n, uint8_t m);

  // Barcodes: validated first (length in bytes, then characters); nothing is written on error.
  verolin::Result<size_t> UPCA(std::string_view code);
  verolin::Result<size_t> UPCE(std::string_view code);
  verolin::Result<size_t> EAN13(std::string_view code);
  verolin::Result<size_t> EAN8(std::string_view code);
  // Only the CODE39 character set (digits, A-Z, blank and - . $ / + %) is accepted.
  verolin::Result<size_t> CODE39(std::string_view code);
  verolin::Result<std::string> EAN13Encode(std::string_view code) const;
  verolin::Result<std::string> EAN8Encode(std::string_view code) const;
  verolin::Result<std::string> CODE39Encode(std::string_view code) const;

  // The printer's own QR commands: model, module size (0 becomes 1, above 16 becomes 16),
  // error-correction level byte, stored data, print. Data above 7089 bytes is refused.
  // QRCode returns the count of the data write.
  verolin::Result<size_t> QRCode(std::string_view data, bool model2, uint8_t size, uint8_t level);
  verolin::Result<std::string> QRCodeEncode(std::string_view data, bool model2, uint8_t size,
                                            uint8_t level) const;

  // Raster command and bitmap of the image; nothing for an image below 8 by 8 pixels.
  verolin::Error PrintImage(const Image& image);

 private:
  verolin::Result<size_t> Send(std::string_view bytes);

  BufferedWriter* dst_;
  Style style_;
};

}  // namespace escpos
