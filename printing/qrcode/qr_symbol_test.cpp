/*
 * Checks Encode against the capacity of the largest symbols. For each level, the longest run of
 * letters that fits is accepted and one byte more is refused; empty data is refused at both
 * levels. Digits fit at greater length, NUL bytes count as plain bytes, and a megabyte hits the
 * size limit. Success is compared as the error text "<nil>", and each symbol must hold width
 * squared modules.
 */
#include "printing/qrcode/qr_symbol.h"

#include <gtest/gtest.h>

namespace qrcode {
namespace {

// What a symbol of each level holds, at its limits (version 40).
TEST(QrSymbol, DataFitsOrIsRefused) {
  struct Case {
    std::string data;
    Level level;
    std::string error;  // "<nil>" when it fits
  };
  const Case cases[] = {
      {"https://consumer.fake-ofd.test/?i=1", Level::kM, "<nil>"},
      {"", Level::kM, "qr code: no data to encode"},
      {"", Level::kH, "qr code: no data to encode"},
      {std::string(2331, 'a'), Level::kM, "<nil>"},
      {std::string(2332, 'a'), Level::kM, "qr code: data too long to encode (2332 bytes at error correction level M)"},
      {std::string(1273, 'a'), Level::kH, "<nil>"},
      {std::string(1274, 'a'), Level::kH, "qr code: data too long to encode (1274 bytes at error correction level H)"},
      {std::string(5596, '7'), Level::kM, "<nil>"},  // digits take the dense mode
      {std::string(2331, '\0'), Level::kM, "<nil>"},  // bytes as they are
      {std::string(2332, '\0'), Level::kM, "qr code: data too long to encode (2332 bytes at error correction level M)"},
      {std::string(1 << 20, '7'), Level::kM, "qr code: data too long to encode (1048576 bytes at error correction level M)"},
  };
  for (const Case& c : cases) {
    auto symbol = Encode(c.data, c.level);
    // The size is streamed so that a failing case is identified by its length.
    EXPECT_EQ(symbol.error().text(), c.error) << c.data.size();
    if (symbol.ok()) {
      EXPECT_EQ(symbol->dark.size(), size_t(symbol->width) * symbol->width);
    }
  }
}

}  // namespace
}  // namespace qrcode
