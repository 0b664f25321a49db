#pragma once
// Receipts, cash documents and shift reports on paper, and the single print jobs of the REST API
// (free text, a barcode or QR code, a drawer pulse). The layout is part of the cloud client: its
// sources are in the verolin_tolvena target, so the receipt and shift code calls it directly.
//
// Every job lays out the whole document from one copy of the printer settings taken at its start
// (JobContext), so a configuration reload in the middle of a job cannot mix two settings. Pass a
// context of your own only in tests; the default is the configuration as it stands now.
//
// The module state of the printing module is unguarded: call these only under the client-wide
// lock (the caller's Tolvena::Session), one job at a time.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/error.h"
#include "printing/uniprint/settings.h"

namespace kkm::proto {
class Money;
}  // namespace kkm::proto

namespace verolin::tolvena {

struct CashRegister;
struct ShiftResponse;
struct TicketResponse;

// What one print job lays out from, taken once at its start.
struct JobContext {
  uniprint::Printer printer;  // a copy of the printer settings
  std::tm local_time{};       // the local time of printing (the report header's date and time)
};

// The printer settings of the configuration as they are now, and the local time now.
JobContext CurrentJob();

// One row of the table of units of measure.
struct UnitCode {
  std::string Code;  // "796"
  std::string Type;  // "PIECE"
  std::string Name;  // "шт"
};

// The 16 units of measure in their fixed order (also the data of the REST call for units).
const std::vector<UnitCode>& UnitCodes();

// Number of entries of the caption table.
inline constexpr int kCaptionCount = 42;

// Caption `number` (0..41) in `language`: 1 Kazakh, any other value Russian. "" for a number
// outside the table.
const std::string& Caption(int number, int language);

// Captions of the protocol's enumerations in `language`; "" for a value without a caption.
// Operation (OperationTypeEnum), payment (PaymentTypeEnum; tare is "Тарой" in both languages),
// cash operation (MoneyPlacementEnum) and item kind (TicketRequest.Item.ItemTypeEnum).
std::string getOperationName(int operation, int language);
std::string getPaymentName(int payment, int language);
std::string getMoneyPlacementName(int placement, int language);
std::string getItemTypeName(int item_type, int language);

// "bills.coins" with two digits of coins: 1234 and 5 give "1234.05". Null (absent) gives "0.00".
std::string FormatedMoney(const kkm::proto::Money* money);

// Single jobs. Each succeeds without printing when printing is off. When a printer is already
// current (the drawer pulse inside a receipt) it prints into it and leaves it open; otherwise it
// opens one, prints and finishes it without cut. The printer's error is returned.
//
// One left-aligned line.
Error PrintText(const std::string& text, const JobContext& job = CurrentJob());
// A QR code when `type` is exactly "qr", else a barcode of that kind ("ean13", "ean8",
// "code39"). The REST call's position, scale, height and text flag are not used. A code the
// printer cannot print (uniprint::CheckQR, uniprint::CheckBarcode: an unknown kind, data that is
// not of its code, QR data empty or too long) fails with the check's text before any printer is
// opened, so nothing is sent.
Error PrintBarcode(const std::string& type, const std::string& data,
                   const JobContext& job = CurrentJob());
// A pulse of the cash drawer with the low bytes of the Drawer settings.
Error OpenCashDrawer(const JobContext& job = CurrentJob());

// Prints a registered receipt or cash document from the cloud's reply: header, body, footer,
// the drawer pulse when Drawer.AutoOpen, and the cut. `ecr` is the client's held cash-register
// record (Session::Ecr()); null, or a record without registration data or preferences, prints
// empty texts. A qrCode the printer cannot print (empty, too long) is left out with a warning
// in the log. Succeeds without printing when printing is off. On the first failure the printer
// is finished without cut and that error is returned; a `data` member that cannot be read is
// logged as "Unmarshal error: %v" and fails the job after the header.
Error PrintTicket(const TicketResponse& response, const CashRegister* ecr,
                  const JobContext& job = CurrentJob());

// Prints a shift report: the Z report of a closed shift when `z_report`, else the X report.
// The reply's `data` is read strictly into the protocol's ZXReport before any printer is
// created; a failure to read it is logged as "Unmarshal error: %v" and returned with nothing
// printed. `ecr` as for PrintTicket. Succeeds without reading or printing when printing is off.
Error PrintReport(const ShiftResponse& response, bool z_report, const CashRegister* ecr,
                  const JobContext& job = CurrentJob());

}  // namespace verolin::tolvena
