// Receipts and cash documents as the recording printer sees them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/applog.h"
#include "protocol/v125/common.pb.h"
#include "service/tolvena/layout_test_support.h"
#include "testing/temp_dir.h"

namespace verolin::tolvena {
namespace {

// A registered sale: goods, a discount, goods of a unit the table lacks, a markup; cash and card.
constexpr const char* kSale = R"({
  "command": "COMMAND_TICKET", "messageTime": "2023-10-02T18:37:05.123",
  "ticketNumber": 1234567890123, "qrCode": "https://check.example/t?i=1234567890123",
  "fdo": {"code": "F", "nameRu": "Оператор Один", "nameKk": "Бірінші оператор", "url": "check.example"},
  "shiftNumber": 12, "shiftDocumentNumber": 34,
  "data": {"ticket": {
    "operation": "OPERATION_SELL",
    "dateTime": {"date": {"year": 2023, "month": 10, "day": 2}, "time": {"hour": 18, "minute": 37}},
    "operator": {"code": 0}, "domain": {"type": "DOMAIN_TRADING"},
    "items": [
      {"type": "ITEM_TYPE_COMMODITY", "commodity": {"name": "Хлеб", "sectionCode": "1", "quantity": 1500,
        "price": {"bills": 200, "coins": 0}, "sum": {"bills": 300, "coins": 0},
        "taxes": [{"taxType": 100, "percent": 12000, "sum": {"bills": 32, "coins": 14}, "isInTotalSum": true}],
        "auxiliary": [{"key": "OTHER", "value": "x"}, {"key": "UNIT_TYPE", "value": "KILOGRAM"}]}},
      {"type": "ITEM_TYPE_DISCOUNT", "discount": {"sum": {"bills": 10, "coins": 5}}},
      {"type": "ITEM_TYPE_COMMODITY", "commodity": {"name": "Молоко", "sectionCode": "1", "quantity": 2000,
        "price": {"bills": 5, "coins": 50}, "sum": {"bills": 11, "coins": 0},
        "taxes": [{"taxType": 100, "percent": 12500, "sum": {"bills": 1, "coins": 22}, "isInTotalSum": true}],
        "auxiliary": [{"key": "UNIT_TYPE", "value": "BOTTLE"}]}},
      {"type": "ITEM_TYPE_MARKUP", "markup": {"sum": {"bills": 1, "coins": 0}}}],
    "payments": [{"type": "PAYMENT_CARD", "sum": {"bills": 100, "coins": 0}},
                 {"type": "PAYMENT_CASH", "sum": {"bills": 300, "coins": 0}}],
    "amounts": {"total": {"bills": 301, "coins": 95}, "taken": {"bills": 400, "coins": 0},
                "change": {"bills": 98, "coins": 5}},
    "extensionOptions": {"customerEmail": "a@b.kz", "customerPhone": "+77010000000", "customerIinOrBin": "990101300123"}
  }}})";

// The printed item numbers count every position, so the discount takes number 2 and the milk
// prints as 3. KILOGRAM prints as the unit table's name. BOTTLE is missing from the table, so the
// register's default unit prints. The line for OTHER is skipped before UNIT_TYPE is found.
TEST_F(LayoutTest, RussianSaleWithDiscountAndMarkup) {
  CashRegister ecr = Register();
  ASSERT_TRUE(PrintTicket(Read<TicketResponse>(kSale), &ecr, Job()).ok());
  // The customer block prints BIN, phone and email in that fixed order, whatever the JSON order.
  // Tax rates 12000 and 12500 print as 12 and 12.5. Payments keep their order in the data. Change
  // is printed because 98.05 is nonzero. The integer ticket number prints as its digits, and with
  // the default settings the QR code is drawn as an image before the drawer pulse and the cut.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [РНМ:620300012345        ЗНМ:010101010101]
write 0 0 [Документ:         34  Смена:          12]
write 0 0 [Дата:     02-10-2023  Время:       18:37]
write 0 0 [Данные о покупателе:]
write 0 0 [БИН (ИИН) : 990101300123]
write 0 0 [Телефон: +77010000000]
write 0 0 [email: a@b.kz]
write 1 2 [Продажа]
write 0 0 [1. Хлеб]
write 0 0 [1.500 кг x 200.00                 300.00]
write 0 0 [в т.ч. НДС 12%                     32.14]
write 0 0 [Скидка                             10.05]
write 0 0 [3. Молоко]
write 0 0 [2.000 ед. x 5.50                   11.00]
write 0 0 [в т.ч. НДС 12.5%                    1.22]
write 0 0 [Надбавка                            1.00]
write 0 1 [Итого                             301.95]
write 0 0 [Картой                            100.00]
write 0 0 [Наличными                         300.00]
write 0 0 [Сдача                              98.05]
write 1 0 [ОФД Оператор Один]
write 1 0 [Фискальный признак: 1234567890123]
write 1 0 [Для проверки чека отсканируйте QR-код]
write 1 0 [check.example]
qrimg 1 4 [https://check.example/t?i=1234567890123]
drawer 0 10 100
close true
)");
}

// A Kazakh return: a cancelled item, tare payment, change present but 0.00, registered offline.
constexpr const char* kKazakhReturn = R"({
  "command": "COMMAND_TICKET", "messageTime": "2024-01-15T09:03:00.5+06:00",
  "ticketNumber": "TN-1", "offlineTicketNumber": 777, "qrCode": "q", "offline": true,
  "fdo": {"nameRu": "Оператор Один", "nameKk": "Бірінші оператор", "url": "check.example"},
  "shiftNumber": 3, "shiftDocumentNumber": 1,
  "data": {"ticket": {
    "operation": "OPERATION_SELL_RETURN",
    "dateTime": {"date": {"year": 2024, "month": 1, "day": 15}, "time": {"hour": 9, "minute": 3}},
    "operator": {"code": 0}, "domain": {"type": "DOMAIN_TRADING"},
    "items": [
      {"type": "ITEM_TYPE_STORNO_COMMODITY", "stornoCommodity": {"name": "Қымыз", "sectionCode": "1",
        "quantity": 1, "price": {"bills": 7, "coins": 0}, "sum": {"bills": 0, "coins": 1},
        "taxes": [{"taxType": 100, "percent": 12000, "sum": {"bills": 0, "coins": 0}, "isInTotalSum": true}]}},
      {"type": "ITEM_TYPE_COMMODITY", "commodity": {"name": "Нан", "sectionCode": "1", "quantity": 1000,
        "price": {"bills": 50, "coins": 0}, "sum": {"bills": 50, "coins": 0}}}],
    "payments": [{"type": "PAYMENT_TARE", "sum": {"bills": 50, "coins": 0}}],
    "amounts": {"total": {"bills": 50, "coins": 0}, "change": {"bills": 0, "coins": 0}}
  }}})";

TEST_F(LayoutTest, KazakhReturnWithStornoAndTare) {
  CashRegister ecr = Register();
  // Language 1 selects Kazakh captions, and with the drawer's auto open off no pulse follows.
  JobContext job = Job(42, 1);
  job.printer.Drawer.AutoOpen = false;
  ASSERT_TRUE(PrintTicket(Read<TicketResponse>(kKazakhReturn), &ecr, job).ok());
  // The cancelled item's heading is empty in Kazakh, so its write is blank. Quantity 1 prints as
  // 0.001, and with no UNIT_TYPE pair the unit is empty, leaving two spaces. The storno tax uses
  // its own caption line. A change of 0.00 is not printed. The offline banner and the offline
  // number come before the text ticket number, and the operator line uses the Kazakh name.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БСН (ЖСН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [МТН:620300012345        МЗН:010101010101]
write 0 0 [Құжат:             1  Ауысым:          3]
write 0 0 [Күні:     15-01-2024  Уақыт:       09:03]
write 1 2 [Қайтару]
write 1 0 []
write 0 0 [1. Қымыз]
write 0 0 [0.001  x 7.00                       0.01]
write 2 0 [ҚҚС: 0.00]
write 0 0 [2. Нан]
write 0 0 [1.000  x 50.00                     50.00]
write 0 1 [Барлығы                            50.00]
write 0 0 [Тарой                              50.00]
write 1 0 [Бірінші оператор ФДО]
write 1 0 [!! Автономный режим !!]
write 1 0 [Фискалдық белгі: 777]
write 1 0 [Фискалдық белгі: TN-1]
write 1 0 [Чекті тексеру үшін QR-код арқылы тексеріңіз]
write 1 0 [check.example]
qrimg 1 4 [q]
close true
)");
}

// Coins are padded to two digits. The largest unsigned 64-bit bills value prints whole, and a null
// record prints as zero.
TEST(MoneyText, BillsAndCoins) {
  kkm::proto::Money m;
  m.set_bills(1234);
  m.set_coins(5);
  EXPECT_EQ(FormatedMoney(&m), "1234.05");
  m.set_bills(18446744073709551615u);
  m.set_coins(99);
  EXPECT_EQ(FormatedMoney(&m), "18446744073709551615.99");
  EXPECT_EQ(FormatedMoney(nullptr), "0.00");
}

// Payment type 3 reads the same in both languages. Types 4 in Kazakh and 9 in Russian have no name
// and give an empty text.
TEST_F(LayoutTest, TarePaymentReadsTheSameInBothLanguages) {
  EXPECT_EQ(getPaymentName(3, 0), "Тарой");
  EXPECT_EQ(getPaymentName(3, 1), "Тарой");
  EXPECT_EQ(getPaymentName(4, 1), std::string());
  EXPECT_EQ(getPaymentName(9, 0), std::string());
}

TEST_F(LayoutTest, CashDocument) {
  CashRegister ecr = Register();
  JobContext job = Job();
  // The drawer settings with auto open on make the job end with a pulse. The expected pulse
  // records 44 for the configured first value.
  job.printer.Drawer = {300, 10, 100, true};
  auto doc = Read<TicketResponse>(R"({"command": "COMMAND_MONEY_PLACEMENT", "messageTime": "2024-03-07T10:00:00.000",
    "shiftNumber": 4, "shiftDocumentNumber": 9,
    "data": {"moneyPlacement": {"datetime": {"date": {"year": 2024, "month": 3, "day": 7}, "time": {"hour": 10, "minute": 0}},
                                "operation": "MONEY_PLACEMENT_WITHDRAWAL", "sum": {"bills": 50, "coins": 50}}}})");
  ASSERT_TRUE(PrintTicket(doc, &ecr, job).ok());
  // A money placement prints only its operation name and sum as the body. With no fdo, ticket
  // number or QR link, the footer is just the check caption.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [РНМ:620300012345        ЗНМ:010101010101]
write 0 0 [Документ:          9  Смена:           4]
write 0 0 [Дата:     07-03-2024  Время:       10:00]
write 1 2 [Выплата]
write 0 1 [Итого                              50.50]
write 1 0 [Для проверки чека отсканируйте QR-код]
drawer 44 10 100
close true
)");
}

// A receipt whose "ticket" lacks its amounts: logged, and the job fails after the header.
TEST_F(LayoutTest, UnreadableDocumentEndsTheJobAfterTheHeader) {
  // The log goes to a file in a temporary directory, so the unmarshal error can be read back at
  // the end.
  verolin::testing::TempDir dir;
  logging::LogConfig log = logging::NewConfig();
  log.filename = dir / "log";
  log.console = false;
  ASSERT_TRUE(logging::NewLoggerWithConfig(log).ok());
  auto doc = Read<TicketResponse>(R"({"command": "COMMAND_TICKET", "messageTime": "2023-10-02T18:37:05.123",
    "ticketNumber": "1", "data": {"ticket": {"operation": "OPERATION_SELL",
    "dateTime": {"date": {"year": 2023, "month": 10, "day": 2}, "time": {"hour": 18, "minute": 37}},
    "operator": {"code": 0}, "domain": {"type": "DOMAIN_TRADING"}}}})");
  // With no register record, the header prints captions with empty values.
  Error err = PrintTicket(doc, nullptr, Job());
  logging::Shutdown();
  ASSERT_FALSE(err.ok());
  EXPECT_THAT(err.message(), ::testing::HasSubstr("amounts"));
  // The failed body read ends the job right after the header, and the printer is closed without
  // the cut.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 []
write 1 0 [БИН (ИИН) : ]
write 1 0 []
write 0 0 [РНМ:                                ЗНМ:]
write 0 0 [Документ:          0  Смена:           0]
write 0 0 [Дата:     02-10-2023  Время:       18:37]
close false
)");
  // The logged line carries the same message that PrintTicket returns.
  EXPECT_THAT(verolin::testing::ReadFile(dir / "log"), ::testing::HasSubstr("Unmarshal error: " + err.message()));
}

// Without data nothing but the header, the drawer pulse and the cut; without a register record
// the header's texts are empty; a language other than 0 and 1 prints Russian.
TEST_F(LayoutTest, NoDataNoRegisterUnknownLanguage) {
  auto doc = Read<TicketResponse>(R"({"command": "COMMAND_TICKET", "messageTime": "2023-10-02T18:37:05.123",
    "ticketNumber": "TN", "fdo": {"nameRu": "О"}, "data": "text"})");
  // Data that is a text, not an object, skips the body and the whole footer, so the fdo and ticket
  // number present in the document are not printed.
  ASSERT_TRUE(PrintTicket(doc, nullptr, Job(42, 7)).ok());
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 []
write 1 0 [БИН (ИИН) : ]
write 1 0 []
write 0 0 [РНМ:                                ЗНМ:]
write 0 0 [Документ:          0  Смена:           0]
write 0 0 [Дата:     02-10-2023  Время:       18:37]
drawer 0 10 100
close true
)");
}

TEST_F(LayoutTest, PrintingSwitchedOffPrintsNothing) {
  JobContext job = Job();
  job.printer.Enable = false;
  CashRegister ecr = Register();
  EXPECT_TRUE(PrintTicket(Read<TicketResponse>(kSale), &ecr, job).ok());
  // Every printing entry point returns success without a single printer call while printing is
  // switched off.
  EXPECT_TRUE(PrintReport(Read<ShiftResponse>("{}"), true, &ecr, job).ok());
  EXPECT_TRUE(PrintText("x", job).ok());
  EXPECT_TRUE(PrintBarcode("qr", "x", job).ok());
  EXPECT_TRUE(OpenCashDrawer(job).ok());
  EXPECT_EQ(Calls(), std::string());
}

// The first failing step ends the job: the printer is finished without cut, its error returned.
TEST_F(LayoutTest, PrinterFailureEndsTheJob) {
  CashRegister ecr = Register();
  // The fourth recorded call, the third write, fails. It is still recorded, and only the closing
  // without cut follows it.
  script_.fail_at = 4;
  Error err = PrintTicket(Read<TicketResponse>(kSale), &ecr, Job());
  EXPECT_EQ(err.text(), "printer is out of paper");
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
close false
)");
  // A failed job leaves no current printer behind.
  EXPECT_EQ(uniprint::CurrentPrinter(), nullptr);

  script_ = {};
  script_.fail_at = 1;  // the open
  // When the open itself fails, nothing else is recorded, not even a close.
  EXPECT_EQ(PrintTicket(Read<TicketResponse>(kSale), &ecr, Job()).text(), "printer is out of paper");
  EXPECT_EQ(Calls(), "open 0\n");
}

// A single job opens and finishes its own printer without cut, or joins one already current. Only
// "qr" is a QR code: "QR" is a barcode type the ESC/POS printer does not know, refused before any
// printer is opened.
TEST_F(LayoutTest, SingleJobs) {
  JobContext job = Job();
  job.printer.PrinterEscPos.QRAsImg = false;
  EXPECT_TRUE(PrintText("Привет", job).ok());
  EXPECT_TRUE(PrintBarcode("qr", "data", job).ok());
  // The refused barcode type records no call at all.
  EXPECT_EQ(PrintBarcode("QR", "data", job).text(), "unknown barcode type: QR");
  // A printer opened here stays current, so the drawer pulse and the text join it without an open
  // or close of their own.
  ASSERT_TRUE(uniprint::NewPrinter(job.printer).ok());
  EXPECT_TRUE(OpenCashDrawer(job).ok());
  EXPECT_TRUE(PrintText("inside", job).ok());
  EXPECT_NE(uniprint::CurrentPrinter(), nullptr);
  EXPECT_EQ(Calls(), R"(open 0
write 0 0 [Привет]
close false
open 0
qr 1 4 [data]
close false
open 0
drawer 0 10 100
write 0 0 [inside]
)");

  // Finishes the printer left current above, so the next job opens its own.
  uniprint::Done(false);
  script_ = {};
  script_.fail_at = 2;
  // The write is the second call and fails. The printer is then closed without cut and cleared.
  EXPECT_EQ(PrintText("x", job).text(), "printer is out of paper");
  EXPECT_EQ(Calls(), "open 0\nwrite 0 0 [x]\nclose false\n");
  EXPECT_EQ(uniprint::CurrentPrinter(), nullptr);
}

// QR data the printer cannot print: a registered document prints without its code (the rest of
// the footer, the pulse and the cut as usual) and the log says why; the barcode job refuses it
// and opens no printer. The limit follows the level of the form the kind prints in.
TEST_F(LayoutTest, UnprintableQrLinkIsLeftOut) {
  struct Case {
    std::string link;
    bool as_image;
    std::string why;  // "" when the code prints
  };
  // An empty link is refused in both modes. Drawn as an image, the limit is 2331 bytes at level M.
  // Sent to the ESC/POS printer, it is 1273 bytes at level H.
  const Case cases[] = {
      {"", true, "qr code: no data to encode"},
      {"", false, "qr code: no data to encode"},
      {std::string(2331, 'a'), true, ""},
      {std::string(2332, 'a'), true, "qr code: data too long to encode (2332 bytes at error correction level M)"},
      {std::string(1273, 'a'), false, ""},
      {std::string(1274, 'a'), false, "qr code: data too long to encode (1274 bytes at error correction level H)"},
  };
  CashRegister ecr = Register();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.size());
    SCOPED_TRACE(c.as_image);
    verolin::testing::TempDir dir;
    logging::LogConfig log = logging::NewConfig();
    log.filename = dir / "log";
    log.console = false;
    ASSERT_TRUE(logging::NewLoggerWithConfig(log).ok());
    JobContext job = Job();
    job.printer.PrinterEscPos.QRAsImg = c.as_image;
    auto doc = Read<TicketResponse>(kSale);
    // Only the QR link changes, so the rest of the sale prints as usual.
    doc.qr_code = c.link;
    script_ = {};
    Error printed = PrintTicket(doc, &ecr, job);
    // The same link is also sent as a standalone barcode job, whose calls follow the receipt's
    // calls.
    Error refused = PrintBarcode("qr", c.link, job);
    logging::Shutdown();
    ASSERT_TRUE(printed.ok()) << printed.text();
    // The expected last calls. The receipt ends with the URL line, the pulse and the cut.
    std::vector<std::string> tail = {"write 1 0 [check.example]", "drawer 0 10 100", "close true"};
    if (c.why.empty()) {
      // When the code prints, its line goes right after the URL, and tail[1] then holds that line
      // for the barcode job below.
      tail.insert(tail.begin() + 1, Sprintf("%s 1 4 [%s]", c.as_image ? "qrimg" : "qr", c.link));
      tail.insert(tail.end(), {"open 0", tail[1], "close false"});  // the barcode job
    }
    // Guards the subtraction below, which compares only the last calls recorded.
    ASSERT_GE(script_.calls.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(script_.calls.end() - static_cast<long>(tail.size()), script_.calls.end()), tail);
    const std::string logged = verolin::testing::ReadFile(dir / "log");
    if (c.why.empty()) {
      EXPECT_TRUE(refused.ok()) << refused.text();
      EXPECT_THAT(logged, ::testing::Not(::testing::HasSubstr("left out")));
    } else {
      EXPECT_EQ(refused.text(), c.why);
      const std::string line = "{PRN} the QR code was left out of the document: " + c.why + "\n";
      const size_t at = logged.find(line);
      ASSERT_NE(at, std::string::npos) << logged;
      const size_t start = logged.rfind('\n', at) + 1;  // npos + 1 is 0 for the first line
      // The text between the start of the log line and the message must hold the warn level field.
      EXPECT_NE(logged.substr(start, at - start).find("\twarn\t"), std::string::npos) << logged;
    }
  }
}

// The header's register numbers: one line when there is room or on the PDF kind, else two.
// A messageTime of another form prints the first day of year 1.
class HeaderTest : public LayoutTest {
 protected:
  // Prints a document with no data under the given printer type and line length. The messageTime
  // has no fraction and cannot be parsed, so the date prints as the first day of year 1.
  std::string Header(int type, int line_length) {
    CashRegister ecr = Register();
    JobContext job = Job(line_length);
    job.printer.Type = type;
    job.printer.Drawer.AutoOpen = false;
    auto doc = Read<TicketResponse>(
        R"({"command": "COMMAND_TICKET", "messageTime": "2023-10-02T18:37:05", "shiftNumber": 1, "shiftDocumentNumber": 2})");
    // Only the calls of this print are kept for comparison.
    script_.calls.clear();
    EXPECT_TRUE(PrintTicket(doc, &ecr, job).ok());
    return Calls();
  }
};

// At 32 columns the register numbers do not fit on one line and split in two, with ЗНМ first.
TEST_F(HeaderTest, EscPosAt32) { EXPECT_EQ(Header(0, 32), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [ЗНМ:              010101010101]
write 0 0 [РНМ:              620300012345]
write 0 0 [Документ:    2  Смена:       1]
write 0 0 [Дата:01-01-0001  Время:   00:00]
close true
)"); }
// At 42 columns both numbers share one line, with РНМ first.
TEST_F(HeaderTest, EscPosAt42) { EXPECT_EQ(Header(0, 42), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [РНМ:620300012345        ЗНМ:010101010101]
write 0 0 [Документ:          2  Смена:           1]
write 0 0 [Дата:     01-01-0001  Время:       00:00]
close true
)"); }
// Type 1 opens the PDF kind, which keeps one line and lays it out wider than the 32 columns asked
// for.
TEST_F(HeaderTest, PdfKindAt32) { EXPECT_EQ(Header(1, 32), R"(open 1
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [РНМ:620300012345            ЗНМ:010101010101]
write 0 0 [Документ:            2  Смена:             1]
write 0 0 [Дата:       01-01-0001  Время:         00:00]
close true
)"); }

}  // namespace
}  // namespace verolin::tolvena
