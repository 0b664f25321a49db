/*
 * Registers a cash deposit or withdrawal with the cloud and prints the document it registered.
 * CashInOutCom connects, turns the amount into a money request stamped with the current time, and
 * posts it for the session's register. A call that got no reply at all, with nothing withheld, is
 * settled by SettleUnansweredCash. Other replies pass through parserResponse and ReadRegistered
 * before PrintRegistered.
 */
#include <ctime>

#include "common/gofmt.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/report.pb.h"
#include "service/tolvena/money.h"
#include "service/tolvena/registered_document.h"
#include "service/tolvena/shift.h"
#include "service/tolvena/unanswered_cash.h"

namespace verolin::tolvena {

Error CashInOutCom(Tolvena::Session& session, double amount, const DocumentPrinting& printing) {
  if (Error err = session.Connect()) return err;
  auto value = AmountOf(amount, "cash");
  if (!value.ok()) return value.error();
  kkm::proto::MoneyPlacementRequest request;
  DateTimeToKkmDateTime(std::time(nullptr), request.mutable_datetime());
  // A negative amount is a withdrawal; zero or a positive amount is a deposit.
  request.set_operation(value->Sign() < 0 ? kkm::proto::MONEY_PLACEMENT_WITHDRAWAL : kkm::proto::MONEY_PLACEMENT_DEPOSIT);
  if (Error err = DecimalToMoney(*value, request.mutable_sum())) {
    return Error::New(Sprintf("ошибочное значение: %v", err));
  }
  // A sum whose bills and coins are both zero is refused before anything is sent.
  if (request.sum().bills() == 0 && request.sum().coins() == 0) return Error::New("ошибочное значение");
  auto json = protocol::WriteJson(request);
  if (!json.ok()) return json.error();
  const CashRegister* ecr = session.Ecr();
  if (!ecr) return Error::New("ошибка опроделения ККМ");
  // A copy of the record as it stood before the POST, handed to SettleUnansweredCash when no reply
  // came.
  const CashRegister before = *ecr;
  CloudResponse r = session.Request("POST", Sprintf("/crs/%d/cash", ecr->id), *json);
  // A failed call is the result, unless the cloud answered 200 (registered, the reply lost). No
  // reply at all: the register's record tells whether it was registered.
  if (r.error && r.status == 0 && !session.withheld()) {
    return SettleUnansweredCash(session, before, request, r.error, printing);
  }
  // Status 200 with an error goes on: the body is still parsed, with r.error passed along.
  if (r.error && r.status != 200) return r.error;
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  auto response = ReadRegistered(r.body, r.error, kCashDocumentRegistered);
  if (!response.ok()) return response.error();
  return PrintRegistered(session, *response, printing, &kCashDocumentRegistered).error();
}

}  // namespace verolin::tolvena
