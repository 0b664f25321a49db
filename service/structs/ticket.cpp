/*
 * Gives the two receipt records a one-line text form: every field formatted with %v, separated by
 * spaces and wrapped in braces.
 */
#include "service/structs/ticket.h"

#include "common/gofmt.h"

namespace verolin::structs {

std::string TicketCloseResponse::GoString() const {
  return Sprintf("{%v %v %v %v %v %v}", CheckNumber, ShiftNumber, ShiftClosingCheckNumber, URL, FiscalSign,
                 DateTime);
}

std::string TicketItem::GoString() const {
  return Sprintf("{%v %v %v %v %v %v %v %v %v %v %v}", Name, Tax, Price, Quantity, Department, OfferPrecent,
                 OfferSum, UnitCode, Excise, ProductId, Barcode);
}

}  // namespace verolin::structs
