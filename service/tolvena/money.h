#pragma once
// Conversions between the service's exact decimals and the protocol's Money and DateTime records.
// The protocol types are only declared here; include their generated headers where you fill them.

#include <ctime>

#include "common/decimal.h"
#include "common/error.h"

namespace kkm::proto {
class DateTime;
class Money;
}  // namespace kkm::proto

namespace verolin::tolvena {

// The amount as exact decimal: a double through its shortest round-trip text. Fails for NaN and
// infinities with a text naming `what`.
Result<Decimal> AmountOf(double value, const char* what);

// Sets both fields of *money from |x| rounded to 2 places: bills the whole part, coins the two
// places (0..99). The sign is dropped. Fails, leaving *money unset, when the whole part does not
// fit the 64 bits of bills.
Error DecimalToMoney(const Decimal& x, kkm::proto::Money* money);

// bills + coins/100, read from the text "<bills>.<coins with at least two digits>" (so coins
// beyond 99 read as further digits: 5 and 150 give 5.15).
Decimal MoneyToDecimal(const kkm::proto::Money& money);

// Sets *out to the local wall-clock date and time of `t` (year with century, month 1..12, day,
// hour, minute, second).
void DateTimeToKkmDateTime(std::time_t t, kkm::proto::DateTime* out);

}  // namespace verolin::tolvena
