// The single print jobs, the money text and the pieces both documents share.

#include "service/tolvena/layout.h"

#include "common/gofmt.h"
#include "printing/uniprint/format.h"
#include "printing/uniprint/module.h"
#include "protocol/v125/common.pb.h"
#include "service/config/config.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/layout_sheet.h"

namespace verolin::tolvena {
namespace {

// Runs `print` on the current printer; opens one first when none is, and then finishes it
// without cut, also after a failure. A printer that was current belongs to the job that opened
// it and stays open.
template <typename Fn>
Error tryNewPrinter(const JobContext& job, Fn print) {
  // When printing is off, the job succeeds without touching the printer.
  if (!job.printer.Enable) return Error();
  // A current printer belongs to an outer job: print into it and leave finishing it to that job.
  if (uniprint::CurrentPrinter() != nullptr) return print();
  if (Error err = uniprint::NewPrinter(job.printer)) return err;
  Error printed = print();
  Error done = uniprint::Done(false);
  // Done runs even after a failed print. The print error takes priority over the error from Done.
  return printed ? printed : done;
}

// Any missing link in the chain yields null. Callers then fall back to empty defaults.
const RegInfo* RegInfoOf(const CashRegister* ecr) {
  if (ecr == nullptr || !ecr->data || !ecr->data->service || !ecr->data->service->reg_info) {
    return nullptr;
  }
  return &*ecr->data->service->reg_info;
}

}  // namespace

JobContext CurrentJob() {
  JobContext job;
  // One copy of the settings taken here serves the whole job.
  job.printer = config::Snapshot().Printer;
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &job.local_time);
  return job;
}

std::string FormatedMoney(const kkm::proto::Money* money) {
  uint64_t bills = money ? money->bills() : 0;
  uint32_t coins = money ? money->coins() : 0;
  // Coins are padded to two digits: 7 bills and 40 coins give "7.40".
  return Sprintf("%d.%.2d", bills, coins);
}

Error PrintText(const std::string& text, const JobContext& job) {
  return tryNewPrinter(job, [&] { return uniprint::PrintExtendet(0, 0, text); });
}

Error PrintBarcode(const std::string& type, const std::string& data, const JobContext& job) {
  const bool as_image = job.printer.PrinterEscPos.QRAsImg;
  // The check runs only when printing is on and before any printer is opened, so bad data sends
  // nothing.
  if (job.printer.Enable) {
    Error why = type == "qr" ? uniprint::CheckQR(job.printer, data, as_image)
                             : uniprint::CheckBarcode(job.printer, type, data);
    if (why) return why;
  }
  return tryNewPrinter(job, [&] {
    if (type == "qr") return uniprint::PrintQR(data, as_image);
    return uniprint::PrintBarcode(type, data);
  });
}

Error OpenCashDrawer(const JobContext& job) {
  const uniprint::DrawerSettings& d = job.printer.Drawer;
  return tryNewPrinter(job, [&] {
    // The casts keep the low byte of each setting.
    return uniprint::OpenCashDrawer(static_cast<uint8_t>(d.Number), static_cast<uint8_t>(d.Time1),
                                    static_cast<uint8_t>(d.Time2));
  });
}

void Sheet::Line(uint8_t justify, uint8_t size, const std::string& text) {
  // Once an error is stored, later steps do nothing, so the first failure is the one kept.
  if (ok()) error_ = uniprint::PrintExtendet(justify, size, text);
}

void Sheet::RL(const std::string& left, const std::string& right, uint8_t size) {
  Line(0, size, uniprint::FormatedStringRL(left, right));
}

void Sheet::Rule() {
  if (ok()) error_ = uniprint::PrintLine();
}

void Sheet::Step(Error result) {
  // This folds a result from outside the sheet into the same keep-the-first-failure rule.
  if (ok()) error_ = std::move(result);
}

Error Sheet::Finish() {
  // On success the printer is finished with a cut. On failure it is finished without one, and
  // Done's own result is dropped.
  if (ok()) return uniprint::Done(true);
  uniprint::Done(false);  // the first failure is what the caller hears of
  return error_;
}

std::string Label(const Sheet& sheet, int caption) { return sheet.caption(caption) + ":"; }

void PrintBaseHeader(Sheet& sheet, const CashRegister* ecr) {
  // The static empty records let a missing record print as empty texts.
  static const RegInfoOrg no_org;
  static const Pos no_pos;
  const RegInfo* info = RegInfoOf(ecr);
  const RegInfoOrg& org = info && info->org ? *info->org : no_org;
  const Pos& pos = info && info->pos ? *info->pos : no_pos;
  const std::string serial = ecr ? ecr->serial_number : "";
  const std::string registration = ecr ? ecr->registration_number : "";

  sheet.Line(1, 0, org.title);
  sheet.Line(1, 0, sheet.caption(0) + ": " + org.inn);
  sheet.Line(1, 0, pos.address);
  const uniprint::Printer& p = sheet.job().printer;
  // On lines longer than 35 or on a non-zero printer type, both numbers fit on one line; otherwise
  // each gets its own line.
  if (p.LineLength > 35 || p.Type != 0) {
    sheet.RL(Label(sheet, 2) + registration, Label(sheet, 1) + serial);
  } else {
    sheet.RL(Label(sheet, 1), serial);
    sheet.RL(Label(sheet, 2), registration);
  }
}

void PrintNumbersLine(Sheet& sheet, int32_t document_number, int32_t shift_number) {
  sheet.Line(0, 0, uniprint::FormatedStringQRL(Label(sheet, 3), Sprintf("%d", document_number),
                                              Label(sheet, 4), Sprintf("%d", shift_number)));
}

void PrintDateTimeLine(Sheet& sheet, int year, int month, int day, int hour, int minute) {
  // The date comes out day first, then month, with a four-digit year. Hour 9 and minute 7 print as
  // "09:07".
  sheet.Line(0, 0, uniprint::FormatedStringQRL(Label(sheet, 5),
                                              Sprintf("%.2d-%.2d-%.4d", day, month, year),
                                              Label(sheet, 6), Sprintf("%.2d:%.2d", hour, minute)));
}

}  // namespace verolin::tolvena
