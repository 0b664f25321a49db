/*
 * Parses the cloud's document time by walking a cursor over the text. It reads date and time
 * fields of fixed digit counts, then an optional fraction, then either the end of the text
 * (allowed only with exactly three fraction digits) or an RFC 3339 zone. Days per month follow the
 * Gregorian leap rule. Seconds and the zone are checked but not returned, so the result is the
 * wall clock as written.
 */
#include "service/tolvena/message_time.h"

#include <cctype>

namespace verolin::tolvena {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Reads exactly `n` digits.
  bool Digits(size_t n, int* out) {
    // The position moves only after all n characters prove to be digits, so a failed read consumes
    // nothing. The position never passes the text's size, so the subtraction cannot wrap.
    if (text_.size() - pos_ < n) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text_[pos_ + i];
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    *out = v;
    return true;
  }
  bool Char(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
    return false;
  }
  // Skips the digits that follow; returns how many.
  size_t SkipDigits() {
    size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ - start;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Callers must have checked that month is 1..12. February gives 29 in 2024 and 28 in 2023.
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// The zone of an RFC 3339 time: "Z", "z" or "+hh:mm" / "-hh:mm", then the end.
bool Zone(Cursor& c) {
  if (c.Char('Z') || c.Char('z')) return c.AtEnd();
  if (!c.Char('+') && !c.Char('-')) return false;
  int h = 0, m = 0;
  // Only the form with a colon passes: "+0600" fails at Char(':').
  return c.Digits(2, &h) && c.Char(':') && c.Digits(2, &m) && h < 24 && m < 60 && c.AtEnd();
}

}  // namespace

std::optional<WallClock> ParseMessageTime(std::string_view text) {
  Cursor c(text);
  WallClock t;
  int second = 0;
  if (!(c.Digits(4, &t.year) && c.Char('-') && c.Digits(2, &t.month) && c.Char('-') &&
        c.Digits(2, &t.day) && (c.Char('T') || c.Char('t')) && c.Digits(2, &t.hour) &&
        c.Char(':') && c.Digits(2, &t.minute) && c.Char(':') && c.Digits(2, &second))) {
    return std::nullopt;
  }
  // The month test comes first, so DaysIn never indexes outside its table.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysIn(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || second > 59) {
    return std::nullopt;
  }
  size_t fraction = 0;
  if (c.Char('.')) {
    fraction = c.SkipDigits();
    // A dot with no digits after it, as in "05.Z", is refused.
    if (fraction == 0) return std::nullopt;
  }
  // Without a zone, a missing fraction or "05.12" fails here.
  if (c.AtEnd()) {
    if (fraction != 3) return std::nullopt;  // the stated form has exactly three digits
    return t;
  }
  if (!Zone(c)) return std::nullopt;
  return t;
}

}  // namespace verolin::tolvena
