/*
 * Go-style formatting: Vsprintf walks the format, parses the flags, width and precision into a
 * Spec, takes the next FmtArg, renders it by kind in FormatArg, and pads the result with Pad.
 * Arguments are used left to right, including those read for '*'. A verb with no argument left
 * prints a MISSING marker, and arguments that no verb uses are listed in a trailing EXTRA marker.
 * For %v, FormatFloat takes the shortest scientific text from std::to_chars and ShortestG rewrites
 * it. FormatDuration builds its text backwards from nanoseconds.
 */
#include "common/gofmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/ascii.h"
#include "common/log_text.h"
#include "common/utf8.h"

namespace verolin {
namespace {

struct Spec {
  bool minus = false, plus = false, zero = false, space = false, sharp = false;
  // -1 in width or precision means the format gave none.
  int width = -1;
  int precision = -1;
};

std::string TruncateCodePoints(std::string_view s, size_t max) {
  size_t i = 0;
  // The loop relies on DecodeUtf8 advancing i past one code point, so the cut always falls on a
  // character boundary.
  for (size_t n = 0; n < max && i < s.size(); ++n) DecodeUtf8(s, i);
  return std::string(s.substr(0, i));
}

// Pads to the width; numbers padded with zeros keep their sign in front.
void Pad(std::string& out, std::string body, const Spec& spec, bool numeric) {
  // Width counts code points, not bytes: "ая" is 4 bytes but 2 wide.
  size_t len = CodePoints(body);
  if (spec.width < 0 || len >= static_cast<size_t>(spec.width)) {
    out += body;
    return;
  }
  size_t fill = spec.width - len;
  // The minus flag takes precedence over the zero flag, and left-justified output is always padded
  // with blanks.
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Example: "-42" at width 5 with the zero flag gives fill 2; the sign stays in front, giving
    // "-0042".
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // Bytes that AppendControlEscape handles (a newline becomes \n, as the tests show) are
        // escaped; every other byte, UTF-8 included, is copied unchanged.
        if (!AppendControlEscape(out, c)) out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string WithSign(std::string digits, bool negative, const Spec& spec) {
  // A negative value always gets '-'; otherwise the plus flag wins over the blank flag.
  char sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
  if (sign) digits.insert(digits.begin(), sign);
  return digits;
}

std::string FormatInteger(const FmtArg& a, char verb, const Spec& spec) {
  bool negative = a.kind() == FmtArg::Kind::kInt && a.int_value() < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN correct: its magnitude 2^63 does not fit in
  // int64 but does fit in uint64.
  uint64_t magnitude = a.kind() == FmtArg::Kind::kInt
                           ? (negative ? 0 - static_cast<uint64_t>(a.int_value())
                                       : static_cast<uint64_t>(a.int_value()))
                           : a.uint_value();
  int base = (verb == 'x' || verb == 'X') ? 16 : verb == 'o' ? 8 : verb == 'b' ? 2 : 10;
  // 72 bytes hold the 64 binary digits of the largest uint64 with room to spare.
  char buf[72];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string digits(buf, res.ptr);
  if (verb == 'X') digits = ToUpperAscii(digits);
  // The zeros from precision go in before the sign, so %.3d of -5 gives "-005".
  if (spec.precision >= 0 && digits.size() < static_cast<size_t>(spec.precision))
    digits.insert(0, spec.precision - digits.size(), '0');
  return WithSign(digits, negative, spec);
}

std::string FormatFloatVerb(double d, char verb, const Spec& spec, bool float32) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Only %v and %g without a precision use the shortest form; every other case goes through the C
  // library with precision 6 by default, and %v becomes %g.
  if ((verb == 'v' || verb == 'g') && spec.precision < 0) {
    std::string s = float32 ? FormatFloat32(static_cast<float>(d)) : FormatFloat(d);
    if (s[0] != '-' && (spec.plus || spec.space)) s.insert(0, spec.plus ? "+" : " ");
    return s;
  }
  char fmtbuf[16];
  int precision = spec.precision < 0 ? 6 : spec.precision;
  // For example, the plus flag with precision 2 and verb f builds "%+.2f".
  std::snprintf(fmtbuf, sizeof fmtbuf, "%%%s.%d%c", spec.plus ? "+" : spec.space ? " " : "",
                precision, verb == 'v' ? 'g' : verb);
  char buf[512];
  std::snprintf(buf, sizeof buf, fmtbuf, d);
  return buf;
}

const char* TypeName(const FmtArg& a) {
  switch (a.kind()) {
    case FmtArg::Kind::kText: return "string";
    case FmtArg::Kind::kInt: return "int";
    case FmtArg::Kind::kUint: return "uint";
    case FmtArg::Kind::kFloat: return "float64";
    case FmtArg::Kind::kBool: return "bool";
    case FmtArg::Kind::kNil: return "<nil>";
  }
  return "?";
}

std::string FormatArg(const FmtArg& a, char verb, const Spec& spec) {
  switch (a.kind()) {
    case FmtArg::Kind::kNil:
      return "<nil>";
    case FmtArg::Kind::kBool:
      return a.uint_value() ? "true" : "false";
    case FmtArg::Kind::kText:
      if (verb == 'q') return Quote(a.text());
      if (verb == 'x' || verb == 'X') {
        std::string out;
        char buf[4];
        for (unsigned char c : a.text()) {
          std::snprintf(buf, sizeof buf, verb == 'x' ? "%02x" : "%02X", c);
          out += buf;
        }
        return out;
      }
      return spec.precision >= 0 ? TruncateCodePoints(a.text(), spec.precision) : a.text();
    case FmtArg::Kind::kInt:
    case FmtArg::Kind::kUint:
      // %c takes the integer as a Unicode code point: 0x416 gives "Ж".
      if (verb == 'c') {
        std::string out;
        AppendUtf8(out, static_cast<uint32_t>(a.kind() == FmtArg::Kind::kInt ? a.int_value()
                                                                                : a.uint_value()));
        return out;
      }
      if (verb == 'f' || verb == 'e' || verb == 'g')
        return FormatFloatVerb(a.kind() == FmtArg::Kind::kInt ? static_cast<double>(a.int_value())
                                                               : static_cast<double>(a.uint_value()),
                               verb, spec, false);
      return FormatInteger(a, verb, spec);
    case FmtArg::Kind::kFloat:
      return FormatFloatVerb(a.float_value(), verb, spec, a.is_float32());
  }
  return "";
}

std::string ExponentForm(std::string_view digits, int exp, bool negative) {
  std::string s = negative ? "-" : "";
  s += digits[0];
  if (digits.size() > 1) {
    s += '.';
    s += digits.substr(1);
  }
  char buf[16];
  // %02d keeps at least two exponent digits, so "1234567" with exponent 6 becomes "1.234567e+06".
  std::snprintf(buf, sizeof buf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return s + buf;
}

// Go's %v: shortest digits, exponent form when the exponent is below -4 or 6 and above.
std::string ShortestG(const char* sci_begin, const char* sci_end) {
  std::string_view sci(sci_begin, sci_end - sci_begin);
  bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // to_chars gives text such as "1.5e+02", and stoi reads "+02" as 2.
  int exp = std::stoi(std::string(sci.substr(e + 1)));
  // Exponent form is used from 1e+06 up and below 1e-04: 123456 stays plain, while 0.00001 prints
  // as "1e-05".
  if (exp < -4 || exp >= 6) return ExponentForm(digits, exp, negative);
  std::string s = negative ? "-" : "";
  int dp = exp + 1;  // digits before the decimal point
  // Example: 0.0001 has digits "1" and exponent -4, so dp is -3 and the text is "0." followed by
  // "000" and then "1".
  if (dp <= 0) {
    s += "0.";
    s.append(-dp, '0');
    s += digits;
  } else if (static_cast<size_t>(dp) >= digits.size()) {
    // Example: digits "15" with exponent 2 give dp 3, so one zero is appended, giving "150".
    s += digits;
    s.append(dp - digits.size(), '0');
  } else {
    s += digits.substr(0, dp);
    s += '.';
    s += digits.substr(dp);
  }
  return s;
}

// Appends the fraction of v with prec digits, trailing zeros dropped; returns v without it.
uint64_t AppendFraction(std::string& rev, uint64_t v, int prec) {
  // Digits come from the least significant end; print switches on at the first nonzero digit, so
  // the fraction's trailing zeros are never written.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) rev += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) rev += '.';
  return v;
}

// Zero still writes "0", so "2h0m1s" keeps its zero minutes.
void AppendIntReversed(std::string& rev, uint64_t v) {
  if (v == 0) {
    rev += '0';
    return;
  }
  for (; v > 0; v /= 10) rev += static_cast<char>('0' + v % 10);
}

}  // namespace

std::string FormatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Zero is handled before to_chars, and signbit keeps "-0" apart from "0".
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  return ShortestG(buf, res.ptr);
}

std::string FormatFloat32(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  return ShortestG(buf, res.ptr);
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  bool negative = ns < 0;
  // The same unsigned negation as in FormatInteger keeps INT64_MIN correct.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string rev;  // built backwards, as Go does
  if (u < 1'000'000'000ULL) {
    if (u == 0) return "0s";
    rev += 's';
    int prec;
    if (u < 1'000ULL) {
      prec = 0;
      rev += 'n';
    } else if (u < 1'000'000ULL) {
      prec = 3;
      rev += "\xB5\xC2";  // "µ" reversed
    } else {
      prec = 6;
      rev += 'm';
    }
    // Example: 1234500 ns with prec 6 appends "5432." after "sm" and returns 1, so the reversed
    // text is "1.2345ms".
    u = AppendFraction(rev, u, prec);
    AppendIntReversed(rev, u);
  } else {
    rev += 's';
    // From one second up, the fraction has 9 nanosecond digits, then seconds mod 60, minutes mod
    // 60 and the remaining hours, which are never split into days: 90 s gives "1m30s".
    u = AppendFraction(rev, u, 9);
    AppendIntReversed(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev += 'm';
      AppendIntReversed(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev += 'h';
        AppendIntReversed(rev, u);
      }
    }
  }
  if (negative) rev += '-';
  return std::string(rev.rbegin(), rev.rend());
}

std::string Vsprintf(std::string_view format, std::initializer_list<FmtArg> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    Spec spec;
    ++i;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') spec.minus = true;
      else if (f == '+') spec.plus = true;
      else if (f == '0') spec.zero = true;
      else if (f == ' ') spec.space = true;
      else if (f == '#') spec.sharp = true;
      else break;
    }
    // '*' takes the next argument's int_value, and that argument is then no longer available to a
    // verb; a missing argument leaves the target unchanged.
    auto read_number = [&](int& target) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (next != args.end()) target = static_cast<int>((next++)->int_value());
        return;
      }
      if (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        target = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
          target = target * 10 + (format[i++] - '0');
      }
    };
    read_number(spec.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // Precision is set to 0 before reading, so "%.f" means precision 0 rather than none.
      spec.precision = 0;
      read_number(spec.precision);
    }
    // A format ending after '%' or its flags adds NOVERB and ends formatting.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    // "%%" uses no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FmtArg& arg = *next++;
    // numeric decides whether the zero flag pads with zeros; text is always padded with blanks.
    bool numeric = arg.kind() == FmtArg::Kind::kInt || arg.kind() == FmtArg::Kind::kUint ||
                   arg.kind() == FmtArg::Kind::kFloat;
    Pad(out, FormatArg(arg, verb, spec), spec, numeric);
  }
  // Example: Sprintf("x", 1) gives "x%!(EXTRA int=1)", each leftover printed with %v.
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out += ", ";
      out += TypeName(*next);
      out += '=';
      out += FormatArg(*next, 'v', Spec{});
    }
    out += ')';
  }
  return out;
}

}  // namespace verolin
