// Stand-in bodies of the print jobs until the layout lands; they print nothing.

#include "service/tolvena/layout.h"

#include "common/gofmt.h"
#include "protocol/v125/common.pb.h"
#include "service/config/config.h"

namespace verolin::tolvena {

JobContext CurrentJob() {
  JobContext job;
  job.printer = config::Snapshot().Printer;
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &job.local_time);
  return job;
}

std::string FormatedMoney(const kkm::proto::Money* money) {
  uint64_t bills = money ? money->bills() : 0;
  uint32_t coins = money ? money->coins() : 0;
  return Sprintf("%d.%.2d", bills, coins);
}

Error PrintText(const std::string&, const JobContext&) { return Error(); }
Error PrintBarcode(const std::string&, const std::string&, const JobContext&) { return Error(); }
Error OpenCashDrawer(const JobContext&) { return Error(); }
Error PrintTicket(const TicketResponse&, const CashRegister*, const JobContext&) { return Error(); }
Error PrintReport(const ShiftResponse&, bool, const CashRegister*, const JobContext&) {
  return Error();
}

}  // namespace verolin::tolvena
