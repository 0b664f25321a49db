#include "printing/uniprint/cp866.h"

#include <cstdio>
#include <unordered_map>

#include "common/gofmt.h"
#include "common/utf8.h"

namespace uniprint {
namespace {

// Code points of the bytes 0x80 to 0xFF of code page 866.
constexpr char32_t kHigh[128] = {
    // 0x80: А to Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041a, 0x041b, 0x041c, 0x041d, 0x041e, 0x041f,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042a, 0x042b, 0x042c, 0x042d, 0x042e, 0x042f,
    // 0xA0: а to п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043a, 0x043b, 0x043c, 0x043d, 0x043e, 0x043f,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
    0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    // 0xE0: р to я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044a, 0x044b, 0x044c, 0x044d, 0x044e, 0x044f,
    // 0xF0: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ no-break space
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040e, 0x045e,
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x2116, 0x00a4, 0x25a0, 0x00a0,
};

// Kazakh letters and the look-alikes printers can show.
char32_t KazakhLookAlike(char32_t c) {
  switch (c) {
    case 0x04d9: return 0x0430;  // ә -> а
    case 0x04d8: return 0x0410;  // Ә -> А
    case 0x0456: return 'i';     // і
    case 0x0406: return 'I';     // І
    case 0x04a3: return 0x043d;  // ң -> н
    case 0x04a2: return 0x041d;  // Ң -> Н
    case 0x0493: return 0x0433;  // ғ -> г
    case 0x0492: return 0x0413;  // Ғ -> Г
    case 0x04af: return 0x0443;  // ү -> у
    case 0x04ae: return 0x0423;  // Ү -> У
    case 0x04b1: return 0x0443;  // ұ -> у
    case 0x04b0: return 0x0423;  // Ұ -> У
    case 0x049b: return 0x043a;  // қ -> к
    case 0x049a: return 0x041a;  // Қ -> К
    case 0x04e9: return 0x043e;  // ө -> о
    case 0x04e8: return 0x041e;  // Ө -> О
    case 0x04bb: return 'h';     // һ
    case 0x04ba: return 'h';     // Һ becomes small h as well
    default: return c;
  }
}

bool IsDroppedControl(char32_t c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; }

}  // namespace

char32_t CP866Char(unsigned char byte) { return byte < 0x80 ? byte : kHigh[byte - 0x80]; }

std::optional<unsigned char> CP866Byte(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  static const auto* reverse = [] {
    auto* m = new std::unordered_map<char32_t, unsigned char>;
    for (int b = 0; b < 128; ++b) (*m)[kHigh[b]] = static_cast<unsigned char>(0x80 + b);
    return m;
  }();
  auto it = reverse->find(c);
  if (it == reverse->end()) return std::nullopt;
  return it->second;
}

std::string UTF8toCP866kz(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    char32_t c = KazakhLookAlike(verolin::DecodeUtf8(text, i));
    if (IsDroppedControl(c)) continue;
    if (auto byte = CP866Byte(c)) {
      out += static_cast<char>(*byte);
      continue;
    }
    int32_t code = static_cast<int32_t>(c);
    std::string line = verolin::Sprintf("ERROR : % x = %v,  err: %v\n", code, code,
                                        "code page 866 has no such character");
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }
  out += '\n';
  return out;
}

}  // namespace uniprint
