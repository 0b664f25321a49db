/*
 * Converts between calendar times and the host's day counts, where day 0 is 1899-12-30 and the
 * fraction is the time of day. DaysFromCivil and CivilFromDays map Gregorian dates to days since
 * 1970-01-01 and back, and kEpochOffset shifts that count to the host's epoch. DateTimeFromTm
 * checks host fields and zeroes an impossible date or time, while DateTimeFromCivil trusts its
 * input. Both join their parts through Join, and CivilFromDateTime splits a count back, rounding
 * to the second.
 */
#include "addins/unt/date_time.h"

#include <cmath>
#include <cstdint>

namespace unt {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 back to 1899-12-30.
constexpr int64_t kEpochOffset = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts 29 February at the year's end; 2024-03-05 gives era 5, year of
  // era 24, day of year 4 and 19787 days, which DatePart turns into 45356.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // The 719468-day shift puts the origin at 0000-03-01, the start of an era in the March-based
  // count DaysFromCivil uses.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool InWordRange(int64_t v) { return v >= 0 && v <= 65535; }

double DatePart(int64_t y, int64_t m, int64_t d) {
  return static_cast<double>(DaysFromCivil(y, m, d) + kEpochOffset);
}

double TimePart(int64_t h, int64_t min, int64_t s) {
  return static_cast<double>((h * 3600 + min * 60 + s) * 1000) / (kSecondsPerDay * 1000.0);
}

// Joins a date and a time of day. Before 1899-12-30 the day count is negative while the
// time still counts forward from midnight, so the fraction is subtracted.
double Join(double date, double time) { return date < 0 ? date - time : date + time; }

}  // namespace

std::optional<double> DateTimeFromTm(const platform::TTm& tm) {
  const int64_t year = static_cast<int64_t>(tm.tm_year) + 1900;
  const int64_t month = static_cast<int64_t>(tm.tm_mon) + 1;
  // tm_mon is checked on its own too, since -1 would become month 0 and still pass the month
  // check.
  if (!InWordRange(year) || !InWordRange(tm.tm_mon) || !InWordRange(month) ||
      !InWordRange(tm.tm_mday) || !InWordRange(tm.tm_hour) || !InWordRange(tm.tm_min) ||
      !InWordRange(tm.tm_sec)) {
    return std::nullopt;
  }
  double date = 0;
  // 30 February or month 13 leave date at 0, the epoch's date.
  if (year >= 1 && year <= 9999 && month >= 1 && month <= 12 && tm.tm_mday >= 1 &&
      tm.tm_mday <= DaysInMonth(static_cast<int>(year), static_cast<int>(month))) {
    date = DatePart(year, month, tm.tm_mday);
  }
  double time = 0;
  // Hour 24 leaves time at 0, so 2024-02-29 24:00:00 gives 45351.
  if (tm.tm_hour < 24 && tm.tm_min < 60 && tm.tm_sec < 60) {
    time = TimePart(tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return Join(date, time);
}

double DateTimeFromCivil(const CivilTime& t) {
  return Join(DatePart(t.year, t.month, t.day), TimePart(t.hour, t.minute, t.second));
}

CivilTime CivilFromDateTime(double days) {
  CivilTime t;
  // NaN, infinities and magnitudes above 3.0e6 return the default 1899-12-30 midnight.
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return t;
  // The integer part is the day (towards zero), the fraction's magnitude the time of day.
  double whole_days = std::trunc(days);
  int64_t seconds = std::llround(std::fabs(days - whole_days) * kSecondsPerDay);
  int64_t day_number = static_cast<int64_t>(whole_days);
  // Rounding can reach a full day: 0.999999 gives 86399.91 seconds, rounded to 86400, so the day
  // steps one further from zero and the time becomes midnight.
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    day_number += days < 0 ? -1 : 1;
  }
  // For -1.25, day -1 becomes 1899-12-29 and the fraction 0.25 becomes 21600 seconds, 06:00.
  CivilFromDays(day_number - kEpochOffset, t.year, t.month, t.day);
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

}  // namespace unt
