// The X and Z shift reports on paper.

#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "printing/uniprint/format.h"
#include "printing/uniprint/module.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/report.pb.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/layout_sheet.h"

namespace verolin::tolvena {
namespace {

using kkm::proto::ZXReport;

// The report's tax rate: thousandths of a per cent rounded to hundredths, without trailing
// zeros (12000 gives 12, 12345 gives 12.35).
std::string ReportRate(uint32_t percent) {
  // Adding 5 before dividing by 10 rounds thousandths to hundredths: 12345 gives 1235, which is 12
  // with a rest of 35. The 64-bit sum keeps the +5 from overflowing near the uint32 maximum.
  uint64_t hundredths = (uint64_t{percent} + 5) / 10;
  std::string text = Sprintf("%d", hundredths / 100);
  if (uint64_t rest = hundredths % 100) {
    // A rest ending in 0 prints one digit (50 gives ".5"); any other rest prints two digits with
    // the leading zero kept (5 gives ".05").
    text += rest % 10 == 0 ? Sprintf(".%d", rest / 10) : Sprintf(".%.2d", rest);
  }
  return text;
}

std::string ShiftTime(const kkm::proto::DateTime& t) {
  // Seconds are dropped, so an opening time of 08:01:02 prints as "06-03-2024 08:01".
  return Sprintf("%.2d-%.2d-%.4d %.2d:%.2d", t.date().day(), t.date().month(), t.date().year(),
                 t.time().hour(), t.time().minute());
}

void PrintHeaderReport(Sheet& sheet, const ShiftResponse& r, const ZXReport& report,
                       const CashRegister* ecr) {
  PrintBaseHeader(sheet, ecr);
  PrintNumbersLine(sheet, r.shift_document_number, r.shift_number);
  // The header's date and time come from the job's local time, so the report's own dateTime is
  // never printed.
  const std::tm& now = sheet.job().local_time;
  // std::tm counts years from 1900 and months from 0, hence the offsets.
  PrintDateTimeLine(sheet, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
  // Each time line is printed only when the reply has that field, so a report without
  // closeShiftTime gets no end line.
  if (report.has_open_shift_time()) sheet.RL(Label(sheet, 17), ShiftTime(report.open_shift_time()));
  if (report.has_close_shift_time()) sheet.RL(Label(sheet, 18), ShiftTime(report.close_shift_time()));
}

void PrintSums(Sheet& sheet, int caption,
               const google::protobuf::RepeatedPtrField<ZXReport::NonNullableSum>& sums) {
  // The caption is printed even for an empty list, and then it stands alone, as in the Z test.
  sheet.Line(0, 0, sheet.caption(caption));
  for (const auto& s : sums) sheet.RL(getOperationName(s.operation(), sheet.language()), FormatedMoney(&s.sum()));
}

void PrintSections(Sheet& sheet, const ZXReport& report) {
  // With no sections the whole block, caption included, is left out.
  if (report.sections_size() == 0) return;
  sheet.Line(1, 0, sheet.caption(22));
  for (const auto& section : report.sections()) {
    sheet.RL("Секция", section.section_code(), 1);
    for (const auto& op : section.operations()) {
      sheet.RL(getOperationName(op.operation(), sheet.language()), uniprint::FormatedUint32(op.count()));
      // Each operation of a section takes two lines: its name with the count, then the sum under
      // caption 8.
      sheet.RL(sheet.caption(8), FormatedMoney(&op.sum()));
    }
  }
}

// The sales report; returns the number of documents it counted.
uint64_t PrintSales(Sheet& sheet, const ZXReport& report) {
  const int lang = sheet.language();
  uint64_t documents = 0;
  sheet.Line(1, 0, sheet.caption(23));
  for (const auto& mp : report.money_placements()) {
    // Cash operations with a count of 0 are skipped, so a withdrawal with only a total count
    // prints nothing.
    if (mp.operations_count() == 0) continue;
    // The documents total adds the current counts, not the total counts: in the X test, 2 deposits
    // + 7 sales + 1 return = 10.
    documents += mp.operations_count();
    sheet.RL(getMoneyPlacementName(mp.operation(), lang), uniprint::FormatedUint32(mp.operations_total_count()), 1);
    sheet.RL(uniprint::FormatedUint32(mp.operations_count()), FormatedMoney(&mp.operations_sum()));
  }
  for (const auto& to : report.ticket_operations()) {
    documents += to.tickets_count();
    sheet.RL(getOperationName(to.operation(), lang), uniprint::FormatedUint32(to.tickets_total_count()), 1);
    sheet.RL(uniprint::FormatedUint32(to.tickets_count()), FormatedMoney(&to.tickets_sum()));
    for (const auto& p : to.payments()) sheet.RL(getPaymentName(p.payment(), lang), FormatedMoney(&p.sum()));
    // Taxes are matched by operation under each ticket operation, so every tax entry for that
    // operation adds its own line.
    for (const auto& tax : report.taxes()) {
      for (const auto& op : tax.operations()) {
        if (op.operation() != to.operation()) continue;
        sheet.RL(Sprintf("%v %v%%", sheet.caption(15), ReportRate(tax.percent())), FormatedMoney(&op.sum()));
      }
    }
  }
  return documents;
}

void PrintBody(Sheet& sheet, const ZXReport& report, bool z_report) {
  sheet.Line(1, 2, sheet.caption(z_report ? 13 : 12));
  sheet.Rule();
  PrintSums(sheet, 40, report.start_shift_non_nullable_sums());
  PrintSections(sheet, report);
  uint64_t documents = PrintSales(sheet, report);
  sheet.Rule();
  sheet.RL(sheet.caption(21), Sprintf("%d", documents));
  sheet.Rule();
  sheet.RL(sheet.caption(19), FormatedMoney(&report.cash_sum()));
  // The revenue sum carries no sign; the sign comes from isNegative, which gives "-12.05" in the Z
  // test.
  const std::string sign = report.revenue().is_negative() ? "-" : "";
  sheet.RL(sheet.caption(20), sign + FormatedMoney(&report.revenue().sum()));
  sheet.Rule();
  PrintSums(sheet, 41, report.non_nullable_sums());
  sheet.Rule();
}

}  // namespace

Error PrintReport(const ShiftResponse& response, bool z_report, const CashRegister* ecr,
                  const JobContext& job) {
  // With the printer disabled the call succeeds at once, before the data is read.
  if (!job.printer.Enable) return Error();
  ZXReport report;
  // The reply's data is dumped as compact JSON, with invalid UTF-8 replaced instead of throwing,
  // and read as the protocol report. A required member that is missing, such as revenue in the
  // test, fails here.
  const std::string json = response.data.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (Error err = protocol::ReadJson(json, &report)) {
    logging::Error("Unmarshal error: %v", LogText(err.message()));
    return err;
  }
  // The printer is opened only after the report is read, so an unreadable report sends nothing to
  // it.
  if (Error err = uniprint::NewPrinter(job.printer)) return err;
  Sheet sheet(job);
  PrintHeaderReport(sheet, response, report, ecr);
  PrintBody(sheet, report, z_report);
  // Finish ends the job and gives its result; a write failure during layout shows up here, with
  // the job closed.
  return sheet.Finish();
}

}  // namespace verolin::tolvena
