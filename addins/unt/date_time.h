#pragma once
// Date-times as day counts since 1899-12-30 (the fraction is the time of day), the form the
// host uses for VTYPE_DATE.

#include <optional>

#include "platform/addin_abi/addin_abi.h"

namespace unt {

struct CivilTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// The day count of a calendar time from the host (VTYPE_TM), milliseconds 0.
// An impossible date (day 0, month 13, ...) gives the date part of 1899-12-30, an impossible
// time the time of midnight; the parts are then joined. Returns nullopt when a field, or the
// year (tm_year + 1900), lies outside 0..65535.
std::optional<double> DateTimeFromTm(const platform::TTm& tm);

// The day count of a valid calendar time (REQUIRES: year 1..9999, a real date and time).
double DateTimeFromCivil(const CivilTime& t);

// The calendar time of a day count, to the nearest second.
CivilTime CivilFromDateTime(double days);

}  // namespace unt
