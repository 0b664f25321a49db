/*
 * Makes the values of the X-Request-ID header: random version-4 UUIDs, and for receipts an MD5
 * digest of the shift and document numbers, so a retried registration repeats its id. Both write
 * bytes through Hex, as two lower-case digits per byte, high nibble first.
 */
#include "service/tolvena/request_id.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <random>

#include "common/gofmt.h"

namespace verolin::tolvena {
namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return out;
}

}  // namespace

std::string NewRequestId() {
  unsigned char b[16];
  // RAND_bytes returns 1 only on success; any other result falls back to the engine.
  if (RAND_bytes(b, sizeof b) != 1) {
    // The system generator failed; a seeded engine still keeps ids apart.
    static thread_local std::mt19937_64 engine(std::random_device{}());
    for (auto& byte : b) byte = static_cast<unsigned char>(engine());
  }
  // The high nibble of byte 6 becomes 4, the character at index 14 of the dashed form.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  // The top two bits of byte 8 become 10, so the character at index 19 is 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string h = Hex(b, sizeof b);
  // The 32 digits are grouped 8-4-4-4-12, which makes 36 characters.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

std::string ReceiptRequestId(int32_t shift_number, int32_t document_number) {
  // Each number is padded to ten digits, so (5, 4) gives the 20-digit text "00000000050000000004".
  std::string text = Sprintf("%.10d%.10d", shift_number, document_number);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // n receives the digest length, 16 bytes for MD5, so Hex writes 32 digits.
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  return Hex(digest, n);
}

}  // namespace verolin::tolvena
