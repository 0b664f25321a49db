/*
 * Exact decimal numbers held as a GMP integer coefficient times ten to an exponent. Addition,
 * subtraction and comparison first bring both sides to the smaller exponent with CoefficientAt, so
 * 1.5 (15, -1) plus 2 (2, 0) becomes 15 + 20 at -1, which is 3.5. Values are never normalised:
 * 1.50 and 1.5 keep different coefficients but compare equal. Division keeps 16 places, and
 * rounding goes half away from zero.
 */
#include "common/decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace verolin {
namespace {

// Exponents beyond this cannot come from a double or an amount; refusing them keeps a hostile
// text such as "1e999999999" from allocating a huge number.
constexpr int64_t kMaxParsedExponent = 1000;

mpz_class Pow10(uint64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, n);
  return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Integer division rounded half away from zero.
mpz_class DivRoundHalfAway(const mpz_class& num, const mpz_class& den) {
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  mpz_class twice = abs(r) * 2;
  // tdiv truncates toward zero; a remainder of at least half the divisor moves q one step away
  // from zero. So 25/10 gives q 2, r 5, 10 >= 10 and then 3, while -25/10 gives -3.
  if (twice >= abs(den)) q += (sgn(num) * sgn(den) < 0) ? -1 : 1;
  return q;
}

// Truncating division by 10^n.
mpz_class TruncPow10(const mpz_class& c, uint64_t n) {
  mpz_class q;
  mpz_tdiv_q(q.get_mpz_t(), c.get_mpz_t(), Pow10(n).get_mpz_t());
  return q;
}

}  // namespace

Decimal::Decimal(mpz_class coefficient, int64_t exponent)
    : coefficient_(std::move(coefficient)), exponent_(exponent) {}

// Going through decimal text converts every int64_t exactly, INT64_MIN included.
Decimal Decimal::FromInt(int64_t v) { return Decimal(mpz_class(std::to_string(v), 10), 0); }

Decimal Decimal::FromUint(uint64_t v) { return Decimal(mpz_class(std::to_string(v), 10), 0); }

Result<Decimal> Decimal::FromDouble(double d) {
  if (!std::isfinite(d)) return Error::New("decimal: not a finite number");
  char buf[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double, so 0.1
  // becomes "0.1" rather than its binary expansion; Parse accepts its "1e+20" form.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc()) return Error::New("decimal: cannot format number");
  return Parse(std::string_view(buf, end - buf));
}

Result<Decimal> Decimal::Parse(std::string_view text) {
  const Error bad = Error::New("decimal: can't convert " + std::string(text) + " to decimal");
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  int64_t exponent = 0;
  bool any_digit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) digits += text[i], any_digit = true;
  if (i < text.size() && text[i] == '.') {
    // Each fractional digit lowers the exponent by one, so "12.345" gives digits 12345 at -3. Both
    // ".5" and "5." pass, since one digit on either side is enough.
    for (++i; i < text.size() && IsDigit(text[i]); ++i) digits += text[i], --exponent, any_digit = true;
  }
  if (!any_digit) return bad;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) exp_negative = text[i++] == '-';
    int64_t e = 0;
    size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      e = e * 10 + (text[i] - '0');
      // Checking inside the loop keeps e from overflowing on a long run of exponent digits.
      if (e > kMaxParsedExponent) return bad;
    }
    if (i == start) return bad;
    exponent += exp_negative ? -e : e;
  }
  if (i != text.size()) return bad;
  // The lower bound is twice as wide because fraction digits also lower the exponent, on top of an
  // exponent part down to -1000.
  if (exponent > kMaxParsedExponent || exponent < -2 * kMaxParsedExponent) return bad;
  mpz_class c(digits, 10);
  // A parsed "-0" ends as coefficient 0, so no negative zero exists.
  if (negative) c = -c;
  return Decimal(std::move(c), exponent);
}

mpz_class Decimal::CoefficientAt(int64_t exp) const {
  // REQUIRES exp <= exponent_. Every caller here passes the smaller of two exponents, or 0 when
  // exponent_ is not negative.
  return coefficient_ * Pow10(static_cast<uint64_t>(exponent_ - exp));
}

int Decimal::Compare(const Decimal& o) const {
  int64_t e = std::min(exponent_, o.exponent_);
  int c = cmp(CoefficientAt(e), o.CoefficientAt(e));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Decimal Decimal::operator+(const Decimal& o) const {
  int64_t e = std::min(exponent_, o.exponent_);
  return Decimal(CoefficientAt(e) + o.CoefficientAt(e), e);
}

Decimal Decimal::operator-(const Decimal& o) const {
  int64_t e = std::min(exponent_, o.exponent_);
  return Decimal(CoefficientAt(e) - o.CoefficientAt(e), e);
}

Decimal Decimal::operator*(const Decimal& o) const {
  // Coefficients multiply and exponents add: 1.5 * 0.2 is (15, -1) * (2, -1) = (30, -2), which is
  // 0.3.
  return Decimal(coefficient_ * o.coefficient_, exponent_ + o.exponent_);
}

Decimal Decimal::operator-() const { return Decimal(-coefficient_, exponent_); }

Decimal Decimal::Abs() const { return Decimal(abs(coefficient_), exponent_); }

int Decimal::Sign() const { return sgn(coefficient_); }

Result<Decimal> Decimal::Div(const Decimal& divisor) const {
  constexpr int64_t kPlaces = 16;
  if (divisor.IsZero()) return Error::New("decimal division by 0");
  // this/divisor * 10^16 = (c1/c2) * 10^k
  int64_t k = exponent_ - divisor.exponent_ + kPlaces;
  mpz_class num = coefficient_, den = divisor.coefficient_;
  if (k >= 0) {
    num *= Pow10(static_cast<uint64_t>(k));
  } else {
    den *= Pow10(static_cast<uint64_t>(-k));
  }
  return Decimal(DivRoundHalfAway(num, den), -kPlaces);
}

Decimal Decimal::Round(int places) const {
  // A value already at places digits or fewer returns unchanged. For 2.345 with Round(2), shift is
  // 1 and 2345/10 rounds to 235 at -2, which is 2.35.
  if (exponent_ >= -places) return *this;
  uint64_t shift = static_cast<uint64_t>(-places - exponent_);
  return Decimal(DivRoundHalfAway(coefficient_, Pow10(shift)), -places);
}

Result<uint64_t> Decimal::WholeUnits() const {
  // The whole part truncates toward zero, so -0.5 gives 0 and succeeds while -1.5 fails the sign
  // check.
  mpz_class whole = exponent_ >= 0 ? CoefficientAt(0) : TruncPow10(coefficient_, -exponent_);
  std::string s = whole.get_str();
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (sgn(whole) < 0 || ec != std::errc() || end != s.data() + s.size()) {
    return Error::New("decimal " + String() + " is out of range of a 64-bit unsigned number");
  }
  return v;
}

Result<int64_t> Decimal::WholeInt64() const {
  mpz_class whole = exponent_ >= 0 ? CoefficientAt(0) : TruncPow10(coefficient_, -exponent_);
  std::string s = whole.get_str();
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return Error::New("decimal " + String() + " is out of range of a 64-bit number");
  }
  return v;
}

// Gives the two digits after the point of the absolute value, truncated: 12.345 becomes 1234 cents
// and yields 34, and 5 becomes 500 and yields 0.
uint32_t Decimal::Hundredths() const {
  mpz_class cents = abs(coefficient_);
  if (exponent_ >= -2) {
    cents *= Pow10(static_cast<uint64_t>(exponent_ + 2));
  } else {
    cents = TruncPow10(cents, static_cast<uint64_t>(-exponent_ - 2));
  }
  mpz_class r = cents % 100;
  return static_cast<uint32_t>(r.get_ui());
}

std::string Decimal::String() const {
  if (exponent_ >= 0) return CoefficientAt(0).get_str();
  std::string digits = mpz_class(abs(coefficient_)).get_str();
  size_t frac = static_cast<size_t>(-exponent_);
  // Zero padding leaves at least one whole digit: (5, -3) becomes "0005", so whole is "0" and
  // fraction "005", giving "0.005".
  if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
  std::string whole = digits.substr(0, digits.size() - frac);
  std::string fraction = digits.substr(digits.size() - frac);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // The sign comes from the coefficient, so (-5, -3) prints "-0.005" and trailing zeros drop, as
  // in 1.50 printed as "1.5".
  std::string out = sgn(coefficient_) < 0 ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

}  // namespace verolin
