/*
 * Converts doubles, exact decimals and the protocol's Money and DateTime records. Money passes
 * through Decimal, so rounding and digits follow its text rather than the double's binary value.
 */
#include "service/tolvena/money.h"

#include "common/gofmt.h"
#include "logging/applog.h"
#include "protocol/v125/common.pb.h"

namespace verolin::tolvena {

Result<Decimal> AmountOf(double value, const char* what) {
  auto d = Decimal::FromDouble(value);
  if (!d.ok()) return Error::New(Sprintf("ошибочное значение %s: %v", what, value));
  return d;
}

Error DecimalToMoney(const Decimal& x, kkm::proto::Money* money) {
  // The sign is dropped before rounding, so -2.345 becomes 2.35. Bills is set only after
  // WholeUnits succeeds, so an overflow leaves *money untouched.
  Decimal rounded = x.Abs().Round(2);
  auto bills = rounded.WholeUnits();
  if (!bills.ok()) return Error::New(Sprintf("сумма %v слишком велика", rounded));
  money->set_bills(*bills);
  money->set_coins(rounded.Hundredths());
  return Error();
}

Decimal MoneyToDecimal(const kkm::proto::Money& money) {
  // Coins are written with at least two digits, so 98 and 5 give "98.05". A text that will not
  // parse is logged and yields a default Decimal.
  std::string text = Sprintf("%v.%.2v", money.bills(), money.coins());
  auto d = Decimal::Parse(text);
  if (!d.ok()) {
    logging::Error("MoneyToDecimal %v: %v", text, d.error());
    return Decimal();
  }
  return *d;
}

void DateTimeToKkmDateTime(std::time_t t, kkm::proto::DateTime* out) {
  std::tm local{};
  // Uses the process's zone. tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
  localtime_r(&t, &local);
  auto* date = out->mutable_date();
  date->set_year(static_cast<uint32_t>(local.tm_year + 1900));
  date->set_month(static_cast<uint32_t>(local.tm_mon + 1));
  date->set_day(static_cast<uint32_t>(local.tm_mday));
  auto* time = out->mutable_time();
  time->set_hour(static_cast<uint32_t>(local.tm_hour));
  time->set_minute(static_cast<uint32_t>(local.tm_min));
  time->set_second(static_cast<uint32_t>(local.tm_sec));
}

}  // namespace verolin::tolvena
