// Shift reports as the recording printer sees them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/tolvena/layout_test_support.h"

namespace verolin::tolvena {
namespace {

// The members every report needs, then `rest`.
std::string Report(const std::string& rest) {
  // The top-level shiftNumber and shiftDocumentNumber feed the header's document and shift line,
  // and data holds the report itself. The string stays open after openShiftTime, so `rest` adds
  // further members to data.
  return R"({"shiftNumber": 5, "shiftDocumentNumber": 17, "data": {
    "dateTime": {"date": {"year": 2024, "month": 3, "day": 7}, "time": {"hour": 9, "minute": 0}},
    "shiftNumber": 5, "cashSum": {"bills": 1500, "coins": 50},
    "openShiftTime": {"date": {"year": 2024, "month": 3, "day": 6}, "time": {"hour": 8, "minute": 1, "second": 2}})" +
         rest + "}}";
}

// kFull begins with a comma because it follows openShiftTime inside data. Its tax percent 12345
// prints as 12.35%, and the cash sum of 1500 bills and 50 coins prints as 1500.50.
constexpr const char* kFull = R"(,
    "closeShiftTime": {"date": {"year": 2024, "month": 3, "day": 7}, "time": {"hour": 20, "minute": 30}},
    "revenue": {"sum": {"bills": 900, "coins": 0}, "isNegative": false},
    "startShiftNonNullableSums": [{"operation": "OPERATION_SELL", "sum": {"bills": 10000, "coins": 0}},
                                  {"operation": "OPERATION_SELL_RETURN", "sum": {"bills": 100, "coins": 0}}],
    "nonNullableSums": [{"operation": "OPERATION_SELL", "sum": {"bills": 11000, "coins": 0}}],
    "sections": [{"sectionCode": "1", "operations": [
        {"operation": "OPERATION_SELL", "count": 7, "sum": {"bills": 1000, "coins": 0}},
        {"operation": "OPERATION_SELL_RETURN", "count": 1, "sum": {"bills": 100, "coins": 0}}]}],
    "taxes": [{"taxType": 100, "percent": 12345, "operations": [
        {"operation": "OPERATION_SELL", "turnover": {"bills": 1000, "coins": 0}, "sum": {"bills": 107, "coins": 14},
         "turnoverWithoutTax": {"bills": 892, "coins": 86}},
        {"operation": "OPERATION_SELL_RETURN", "turnover": {"bills": 100, "coins": 0}, "sum": {"bills": 10, "coins": 71},
         "turnoverWithoutTax": {"bills": 89, "coins": 29}}]}],
    "ticketOperations": [
      {"operation": "OPERATION_SELL", "ticketsTotalCount": 120, "ticketsCount": 7, "ticketsSum": {"bills": 1000, "coins": 0},
       "payments": [{"payment": "PAYMENT_CASH", "sum": {"bills": 600, "coins": 0}, "count": 5},
                    {"payment": "PAYMENT_CARD", "sum": {"bills": 400, "coins": 0}, "count": 2}],
       "offlineCount": 0, "discountSum": {"bills": 0, "coins": 0}, "markupSum": {"bills": 0, "coins": 0},
       "changeSum": {"bills": 0, "coins": 0}},
      {"operation": "OPERATION_SELL_RETURN", "ticketsTotalCount": 4, "ticketsCount": 1, "ticketsSum": {"bills": 100, "coins": 0},
       "offlineCount": 0, "discountSum": {"bills": 0, "coins": 0}, "markupSum": {"bills": 0, "coins": 0},
       "changeSum": {"bills": 0, "coins": 0}}],
    "moneyPlacements": [
      {"operation": "MONEY_PLACEMENT_DEPOSIT", "operationsTotalCount": 9, "operationsCount": 2,
       "operationsSum": {"bills": 500, "coins": 0}, "offlineCount": 0},
      {"operation": "MONEY_PLACEMENT_WITHDRAWAL", "operationsTotalCount": 3, "operationsCount": 0,
       "operationsSum": {"bills": 0, "coins": 0}, "offlineCount": 0}])";

// Sections, taxes of two ticket operations, a cash operation with count 0 left out.
TEST_F(LayoutTest, XReport) {
  CashRegister ecr = Register();
  // false asks for the X report; with the default Job() the lines are 40 characters wide and in
  // Russian, as the expected output shows.
  ASSERT_TRUE(PrintReport(Read<ShiftResponse>(Report(kFull)), false, &ecr, Job()).ok());
  // The deposit prints its total count 9 and its count 2, and the withdrawal is left out because
  // its count is 0. Both ticket operations get their tax line, and the documents total is 2 + 7 +
  // 1 = 10.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БИН (ИИН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [РНМ:620300012345        ЗНМ:010101010101]
write 0 0 [Документ:         17  Смена:           5]
write 0 0 [Дата:     07-03-2024  Время:       09:05]
write 0 0 [Начало:                 06-03-2024 08:01]
write 0 0 [Конец:                  07-03-2024 20:30]
write 1 2 [X-Отчет]
write 0 0 [----------------------------------------]
write 0 0 [Накопления на начало дня]
write 0 0 [Продажа                         10000.00]
write 0 0 [Возврат продажи                   100.00]
write 1 0 [ --- Отчет по секциям ---]
write 0 1 [Секция                                 1]
write 0 0 [Продажа                           000007]
write 0 0 [Сумма                            1000.00]
write 0 0 [Возврат продажи                   000001]
write 0 0 [Сумма                             100.00]
write 1 0 [--- Отчет продаж ---]
write 0 1 [Внесение                          000009]
write 0 0 [000002                            500.00]
write 0 1 [Продажа                           000120]
write 0 0 [000007                           1000.00]
write 0 0 [Наличными                         600.00]
write 0 0 [Картой                            400.00]
write 0 0 [в т.ч. НДС 12.35%                 107.14]
write 0 1 [Возврат продажи                   000004]
write 0 0 [000001                            100.00]
write 0 0 [в т.ч. НДС 12.35%                  10.71]
write 0 0 [----------------------------------------]
write 0 0 [Чеков за смену                        10]
write 0 0 [----------------------------------------]
write 0 0 [В кассе                          1500.50]
write 0 0 [Выручка                           900.00]
write 0 0 [----------------------------------------]
write 0 0 [Накопления на конец дня]
write 0 0 [Продажа                         11000.00]
write 0 0 [----------------------------------------]
close true
)");
}

// No sections, no operations, a negative revenue.
TEST_F(LayoutTest, ZReportWithoutSections) {
  CashRegister ecr = Register();
  // Only revenue is added to the base members, so there are no sections, ticket operations, taxes
  // or sums.
  auto reply = Read<ShiftResponse>(Report(R"(, "revenue": {"sum": {"bills": 12, "coins": 5}, "isNegative": true})"));
  // true asks for the Z report; with Job(32, 1) the expected lines are 30 characters wide and in
  // Kazakh.
  ASSERT_TRUE(PrintReport(reply, true, &ecr, Job(32, 1)).ok());
  // With empty lists the start and end sum captions still print, the sections block is left out,
  // the sales caption stands alone and the count is 0. The missing close time gives no end line.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 [ТОО Ромашка]
write 1 0 [БСН (ЖСН) : 123456789012]
write 1 0 [г. Алматы, ул. Абая 1]
write 0 0 [МЗН:              010101010101]
write 0 0 [МТН:              620300012345]
write 0 0 [Құжат:      17  Ауысым:      5]
write 0 0 [Күні:07-03-2024  Уақыт:   09:05]
write 0 0 [Басы:         06-03-2024 08:01]
write 1 2 [Z-Есеп]
write 0 0 [------------------------------]
write 0 0 [Ауысым басындағы нөлденбейтін сома]
write 1 0 [--- Сату есебі ---]
write 0 0 [------------------------------]
write 0 0 [Ауысымдағы чектер саны       0]
write 0 0 [------------------------------]
write 0 0 [Кассадағы ақша         1500.50]
write 0 0 [Кіріс                   -12.05]
write 0 0 [------------------------------]
write 0 0 [Ауысым соңындағы нөлденбейтін сома]
write 0 0 [------------------------------]
close true
)");
}

// A report without its revenue, or without any data, is refused before a printer is opened.
TEST_F(LayoutTest, UnreadableReportPrintsNothing) {
  // Without revenue, reading the report fails with a text naming the missing member. A null
  // register is harmless here because nothing is printed.
  Error err = PrintReport(Read<ShiftResponse>(Report("")), true, nullptr, Job());
  EXPECT_THAT(err.text(), ::testing::HasSubstr("revenue"));
  // A reply with no data at all is refused as well.
  EXPECT_FALSE(PrintReport(Read<ShiftResponse>(R"({"shiftNumber": 5})"), false, nullptr, Job()).ok());
  // Neither call reached the printer, so the recorder holds nothing, not even an open.
  EXPECT_EQ(Calls(), std::string());
}

TEST_F(LayoutTest, ReportPrinterFailureEndsTheJob) {
  // The scripted failure stops the job after the lines shown; the printer's own text is the
  // result, and close reports false.
  script_.fail_at = 3;
  EXPECT_EQ(PrintReport(Read<ShiftResponse>(Report(kFull)), false, nullptr, Job()).text(),
            "printer is out of paper");
  // With a null register the header lines print with empty names and numbers.
  EXPECT_EQ(Calls(), R"(open 0
write 1 0 []
write 1 0 [БИН (ИИН) : ]
close false
)");
}

}  // namespace
}  // namespace verolin::tolvena
