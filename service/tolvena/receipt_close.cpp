/*
 * Closes an open receipt. The payment amounts are converted and checked, the ticket's total is
 * recomputed, and the payments, cash taken and change are entered. The ticket is then posted to
 * the cloud as JSON. The reply decides what happens to the open ticket: a request that was held
 * back just returns its error, a lost answer keeps the JSON as unanswered, and a registered
 * receipt clears the ticket before its reply is read and printed.
 */
#include "common/gofmt.h"
#include "logging/applog.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/ticket.pb.h"
#include "service/tolvena/money.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/register_settings.h"
#include "service/tolvena/registered_document.h"
#include "service/tolvena/unanswered_receipt.h"

namespace verolin::tolvena {
namespace {

using kkm::proto::TicketRequest;

// Exact decimal amounts of the three payment kinds, which CloseFiscalDoc converts from TicketPay
// before any check.
struct Payments {
  Decimal cash, card, credit;
};

// Appends one payment of the given type to the ticket. The record stays appended even when the
// money conversion fails.
Error AddPayment(TicketRequest* t, kkm::proto::PaymentTypeEnum type, const Decimal& sum) {
  auto* payment = t->add_payments();
  payment->set_type(type);
  return DecimalToMoney(sum, payment->mutable_sum());
}

// Steps 6 to 10 of a close: the payments checked against the total and entered.
Error EnterPayments(TicketRequest* t, const TicketPay& pay, const Payments& p, bool card_allowed) {
  const Decimal total = MoneyToDecimal(t->amounts().total());
  // Example: a total of 301.95 with card 100 and cash 150 sums to 250 and is refused here, before
  // any payment is written.
  if (p.cash + p.card + p.credit < total) {
    return Error::New(Sprintf("сумма всех типов оплат меньше итога чека\nTciketTotal = %v\nCash = %v, Card = %v",
                              total, pay.Cash, pay.Card));
  }
  // Payments left on the ticket by an earlier close attempt are dropped, so the ones entered below
  // are not doubled.
  t->clear_payments();
  if (!p.card.IsZero()) {
    if (p.card > total) {
      return Error::New(Sprintf("сумма оплата картой не может превышать итог чека\nTmountsTotal = %v\nCard = %v",
                                total, pay.Card));
    }
    if (!card_allowed) {
      t->clear_payments();
      return Error::New("оплаты картами запрещены");
    }
    if (Error err = AddPayment(t, kkm::proto::PAYMENT_CARD, p.card)) return err;
  }
  if (!p.cash.IsZero()) {
    // Cash is entered only up to what the card leaves of the total, while taken keeps the full
    // cash. For a total of 301.95, card 100 and cash 300, the cash payment is 201.95, taken is 300
    // and change is 98.05.
    const Decimal rest = total - p.card;
    if (Error err = AddPayment(t, kkm::proto::PAYMENT_CASH, p.cash < rest ? p.cash : rest)) return err;
    // Only these two operations record cash taken and change. For the others, the zeros written by
    // the total calculation stay.
    bool money_comes_in = t->operation() == kkm::proto::OPERATION_SELL ||
                          t->operation() == kkm::proto::OPERATION_BUY_RETURN;
    if (money_comes_in) {
      auto* amounts = t->mutable_amounts();
      if (Error err = DecimalToMoney(p.cash, amounts->mutable_taken())) return err;
      if (p.cash + p.card > total) {
        if (Error err = DecimalToMoney(p.cash + p.card - total, amounts->mutable_change())) return err;
      }
    }
  }
  // The credit check comes after the payments are entered, so a credit amount fails even when cash
  // and card cover the total.
  if (p.credit.Sign() > 0) return Error::New("Оплата в кредит запрещена");
  return Error();
}

}  // namespace

Result<TicketCloseResponse> CloseFiscalDoc(Tolvena::Session& session, const TicketPay& pay,
                                           const DocumentPrinting& printing) {
  if (Error err = session.Connect()) return err;
  Payments p;
  for (auto [value, what, out] : {std::tuple{pay.Cash, "cash", &p.cash}, std::tuple{pay.Card, "card", &p.card},
                                  std::tuple{pay.Credit, "credit", &p.credit}}) {
    auto d = AmountOf(value, what);
    if (!d.ok()) return d.error();
    *out = *d;
  }
  // All three being zero is refused before the sign check. A mix of zero and positive amounts
  // passes on.
  if (p.cash.IsZero() && p.card.IsZero() && p.credit.IsZero()) {
    return Error::New("закрыть чек зес оплаты нельзя");
  }
  if (p.cash.Sign() < 0 || p.card.Sign() < 0 || p.credit.Sign() < 0) {
    return Error::New(Sprintf("сумма оплаты не может быть отрицательной\nCash = %v, Card = %v, Credit = %v",
                              pay.Cash, pay.Card, pay.Credit));
  }
  if (!session.ticket()) return Error::New("необходимо открыть документ");
  TicketRequest* t = session.ticket()->ticket.get();
  if (t->items_size() == 0) return Error::New("в чеке нет ни одной позиции");
  auto settings = ReceiptSettingsOf(session.Ecr());
  if (!settings.ok()) return settings.error();

  // The total is recomputed first because the recomputation clears the amounts and zeroes taken
  // and change. If it ran after the payments, it would wipe what EnterPayments writes.
  if (Error err = calculateTotalTicket(session)) return err;
  logging::Debug("{DRV} close data: %v", Sprintf("{%v %v %v %v}", pay.Cash, pay.Card, pay.Credit, pay.Mobile));
  const auto& types = settings->preferences->payment_types;
  if (Error err = EnterPayments(t, pay, p, types && types->card)) return err;

  auto json = protocol::WriteJson(*t);
  if (!json.ok()) return json.error();
  // The open ticket's request_id goes with every attempt to send this same ticket.
  CloudResponse r = session.Request("POST", Sprintf("/crs/%d/tickets", settings->ecr->id), *json,
                                    session.ticket()->request_id);
  // A failed call is the result, unless the cloud answered 200: then the receipt is registered
  // and only its reply was lost. Without a whole answer the cloud may have registered it.
  if (r.error && r.status != 200) {
    if (session.withheld()) return r.error;  // not sent
    session.ticket()->NoteUnanswered(std::move(*json));
    return Error::New(r.error.message() + std::string(kMayBeRegistered));
  }
  // The reply is still checked, even on a 200 status that carries an error.
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;

  // Registered: whatever happens now, the receipt must not be sent again.
  session.ticket().reset();
  // The reply is read only after the reset, so a reply that cannot be read still leaves no ticket
  // that could be resent.
  auto response = ReadRegistered(r.body, r.error, kReceiptRegistered);
  if (!response.ok()) return response.error();
  return PrintRegistered(session, *response, printing, &kReceiptRegistered);
}

}  // namespace verolin::tolvena
