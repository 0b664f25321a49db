/*
 * Encodes ESC/POS commands as byte strings and passes them to Send, which rejects a null writer
 * and otherwise appends to the BufferedWriter. Style setters change only style_, and each text
 * Write first sends the whole style as a 21-byte prefix built by Encode. Barcode and QR operations
 * validate their input before building any bytes, so a refused code writes nothing. The ...Encode
 * forms share the same builders and need no writer. Print, PrintAndCut and OpenTill end with a
 * flush of the writer.
 */
#include "printing/escpos/escpos.h"

#include <algorithm>

#include "common/gofmt.h"

namespace escpos {
using verolin::Error;
using verolin::Result;

namespace {

constexpr char kEsc = 0x1b;
constexpr char kGs = 0x1d;

// Takes ints so command lists can mix char constants with uint8_t values; each value is truncated
// to one byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Yields the characters '1' and '0', so flags go out as bytes 0x31 and 0x30, not 1 and 0.
char Flag(bool on) { return on ? '1' : '0'; }

bool OnlyDigits(std::string_view code) {
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Code39Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '.' ||
         c == '$' || c == '/' || c == '+' || c == '%';
}

// Checks a digit-only code of min or max bytes.
Error CheckDigits(std::string_view code, size_t min, size_t max) {
  // Length is checked before characters and counts bytes, so "01234567890X" (12 bytes) passes the
  // 12..13 check and then fails on the X.
  if (code.size() < min || code.size() > max)
    return Error::New(verolin::Sprintf("code should have a length between %d and %d", min, max));
  // The check is per byte, so any non-ASCII byte fails.
  if (!OnlyDigits(code)) return Error::New("code can only contain numerical characters");
  return {};
}

Error CheckCode39(std::string_view code) {
  if (code.empty()) return Error::New("code should have a length more 1");
  if (!std::all_of(code.begin(), code.end(), Code39Char))
    return Error::New("code can only contain CODE39 characters: digits, A-Z, blank and - . $ / + %");
  return {};
}

// GS k m code NUL, with the 54-dot height command in front when `with_height`.
std::string BarcodeBytes(int m, std::string_view code, bool with_height) {
  std::string out = with_height ? Bytes({kGs, 0x68, 0x36}) : std::string();
  out += Bytes({kGs, 0x6b, m});
  out.append(code);
  // A zero byte ends the code; validation admits only digits or CODE39 characters, so the code
  // itself holds no zero.
  out += '\0';
  return out;
}

}  // namespace

Escpos::Escpos(BufferedWriter* dst) : dst_(dst) {}

Escpos& Escpos::Bold(bool on) { style_.Bold = on; return *this; }
Escpos& Escpos::Underline(uint8_t dots) { style_.Underline = dots; return *this; }
Escpos& Escpos::Reverse(bool on) { style_.Reverse = on; return *this; }
Escpos& Escpos::Justify(uint8_t justify) { style_.Justify = justify; return *this; }
Escpos& Escpos::Rotate(bool on) { style_.Rotate = on; return *this; }
Escpos& Escpos::UpsideDown(bool on) { style_.UpsideDown = on; return *this; }
Escpos& Escpos::Size(uint8_t width, uint8_t height) {
  // Zero is kept as it is; Encode then wraps it, so width 0 gives the size byte 0xF0.
  style_.Width = std::min<uint8_t>(width, 5);
  style_.Height = std::min<uint8_t>(height, 5);
  return *this;
}

Result<size_t> Escpos::Send(std::string_view bytes) {
  if (dst_ == nullptr) return Error::New("escpos: encoder has no writer");
  return dst_->Write(bytes);
}

std::string Escpos::Encode(std::string_view text) const {
  // The high nibble is width minus one and the low nibble is height minus one. Width 2 and height
  // 1 give 0x10, 5 by 5 gives 0x44, and width 0 gives -16, which the mask turns into 0xF0.
  int size = ((style_.Width - 1) * 16 + (style_.Height - 1)) & 0xff;
  // Seven three-byte commands are sent in full before each text, so each text carries the current
  // style whatever was sent before.
  std::string out = {kEsc, 0x45, Flag(style_.Bold),
                     kEsc, 0x2d, static_cast<char>(style_.Underline),
                     kGs,  0x42, Flag(style_.Reverse),
                     kEsc, 0x56, Flag(style_.Rotate),
                     kEsc, 0x7b, Flag(style_.UpsideDown),
                     kEsc, 0x61, static_cast<char>(style_.Justify),
                     kGs,  0x21, static_cast<char>(size)};
  out.append(text);
  return out;
}

Result<size_t> Escpos::Write(std::string_view text) {
  // The prefix is sent even for empty text, and an error from it ends the call before the text.
  auto prefix = Send(Encode(""));
  if (!prefix) return prefix.error();
  // Skips the second Send, so an empty text returns 0.
  if (text.empty()) return size_t{0};
  // The count covers the text alone, not the prefix.
  return Send(text);
}

Error Escpos::WriteRaw(std::string_view bytes) {
  // Empty input writes nothing and reports success, even with no writer.
  if (bytes.empty()) return {};
  return Send(bytes).error();
}

Error Escpos::Print() {
  if (dst_ == nullptr) return Error::New("escpos: encoder has no writer");
  return dst_->Flush();
}

Result<size_t> Escpos::LineFeed() { return Write("\n"); }

Error Escpos::Initialize() { return Send(Bytes({kEsc, 0x40})).error(); }
Error Escpos::LineFeedD(uint8_t lines) { return Send(Bytes({kEsc, 0x64, lines})).error(); }
Error Escpos::DefaultLineSpacing() { return Send(Bytes({kEsc, 0x32})).error(); }
Error Escpos::LineSpacing(uint8_t n) { return Send(Bytes({kEsc, 0x33, n})).error(); }
Error Escpos::MotionUnits(uint8_t x, uint8_t y) { return Send(Bytes({kGs, 0x50, x, y})).error(); }
Error Escpos::Cut() { return Send(Bytes({kGs, 0x56, 0x41, 0x30})).error(); }

Error Escpos::PrintAndCut() {
  // Only the cut's error is wrapped; a failing flush is returned unchanged.
  if (Error err = Cut()) return Error::New("failed to write to buffer: " + err.message());
  return Print();
}

Error Escpos::OpenTill(uint8_t m, uint8_t t1, uint8_t t2) {
  if (Error err = Send(Bytes({kEsc, 0x70, m, t1, t2})).error()) return err;
  return Print();
}

Error Escpos::HRIPosition(uint8_t n) {
  return Send(Bytes({kGs, 0x48, n > 3 ? 0 : n})).error();
}
Error Escpos::HRIFont(bool alternative) {
  return Send(Bytes({kGs, 0x66, Flag(alternative)})).error();
}
Error Escpos::BarcodeHeight(uint8_t dots) { return Send(Bytes({kGs, 0x68, dots})).error(); }
Error Escpos::BarcodeWidth(uint8_t n) {
  return Send(Bytes({kGs, 0x77, std::clamp<int>(n, 2, 6)})).error();
}

Error Escpos::PrintNVBitImage(uint8_t n, uint8_t m) {
  // The checks run in this order, so (0, 4) reports the index error.
  if (n == 0) return Error::New("start index of nv bit images start at 1");
  if (m > 3) return Error::New("mode only supports values from 0 to 3");
  return Send(Bytes({0x1c, 0x70, n, m})).error();
}

Result<size_t> Escpos::UPCA(std::string_view code) {
  if (Error err = CheckDigits(code, 11, 12)) return err;
  return Send(BarcodeBytes(0x00, code, false));
}

Result<size_t> Escpos::UPCE(std::string_view code) {
  if (Error err = CheckDigits(code, 11, 12)) return err;
  return Send(BarcodeBytes(0x01, code, false));
}

Result<std::string> Escpos::EAN13Encode(std::string_view code) const {
  if (Error err = CheckDigits(code, 12, 13)) return err;
  return BarcodeBytes(0x02, code, true);
}

Result<std::string> Escpos::EAN8Encode(std::string_view code) const {
  if (Error err = CheckDigits(code, 7, 8)) return err;
  return BarcodeBytes(0x03, code, true);
}

Result<std::string> Escpos::CODE39Encode(std::string_view code) const {
  if (Error err = CheckCode39(code)) return err;
  return BarcodeBytes(0x04, code, true);
}

Result<size_t> Escpos::EAN13(std::string_view code) {
  auto bytes = EAN13Encode(code);
  if (!bytes) return bytes.error();
  return Send(*bytes);
}

Result<size_t> Escpos::EAN8(std::string_view code) {
  auto bytes = EAN8Encode(code);
  if (!bytes) return bytes.error();
  return Send(*bytes);
}

Result<size_t> Escpos::CODE39(std::string_view code) {
  auto bytes = CODE39Encode(code);
  if (!bytes) return bytes.error();
  return Send(*bytes);
}

namespace {

// The five QR commands: model, module size, level, store data, print.
Result<std::vector<std::string>> QrCommands(std::string_view data, bool model2, uint8_t size,
                                            uint8_t level) {
  // The length is refused before any command is built, so an overlong code writes nothing.
  if (data.size() > 7089)
    return Error::New("the code is too long, it's length should be smaller than 7090");
  // Size 0 becomes 1 and 20 becomes 16; level is sent as given.
  size = std::clamp<uint8_t>(size, 1, 16);
  // The length counts the three bytes after it plus the data, in two bytes, low byte first. Two
  // bytes of data give 5, and 7089 bytes give 7092, sent as B4 1B.
  size_t stored = data.size() + 3;
  std::string store = Bytes({kGs, 0x28, 0x6b, static_cast<int>(stored % 256),
                             static_cast<int>(stored / 256), 0x31, 0x50, 0x30});
  store.append(data);
  return std::vector<std::string>{
      Bytes({kGs, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, model2 ? 0x32 : 0x31, 0x00}),
      Bytes({kGs, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, size}),
      Bytes({kGs, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, level}),
      store,
      Bytes({kGs, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30}),
  };
}

}  // namespace

Result<size_t> Escpos::QRCode(std::string_view data, bool model2, uint8_t size, uint8_t level) {
  auto commands = QrCommands(data, model2, size, level);
  if (!commands) return commands.error();
  size_t count = 0;
  for (size_t i = 0; i < commands->size(); ++i) {
    auto n = Send((*commands)[i]);
    // A failing command ends the loop, and commands sent before it stay in the writer.
    if (!n) return n.error();
    // Index 3 is the store command, so the result is the data plus its 8 header bytes: "abc" gives
    // 11.
    if (i == 3) count = *n;
  }
  return count;
}

Result<std::string> Escpos::QRCodeEncode(std::string_view data, bool model2, uint8_t size,
                                         uint8_t level) const {
  auto commands = QrCommands(data, model2, size, level);
  if (!commands) return commands.error();
  std::string out;
  // The same five commands that QRCode sends one by one, joined.
  for (const auto& c : *commands) out += c;
  return out;
}

Error Escpos::PrintImage(const Image& image) {
  std::string command = RasterCommand(image);
  // An empty raster command writes nothing and succeeds, even without a writer.
  if (command.empty()) return {};
  return Send(command).error();
}

}  // namespace escpos
