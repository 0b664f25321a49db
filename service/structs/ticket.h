#pragma once
// The receipt records of the REST contract: the bodies of ticket/addItem and ticket/close and
// the data of ticket/open and ticket/close. The cloud client takes and returns these records
// as they are, so they live here, below both the handlers and the client.

#include <cstdint>
#include <string>

namespace verolin::structs {

// The numbers the opened receipt will get.
struct TicketOpenResponse {
  int32_t Document = 0;  // number within its shift
  int32_t Shift = 0;
};

// What the cloud answered for a registered document.
struct TicketCloseResponse {
  int32_t CheckNumber = 0;
  int32_t ShiftNumber = 0;
  int32_t ShiftClosingCheckNumber = 0;
  std::string URL;
  std::string FiscalSign;
  std::string DateTime;
  std::string GoString() const;
};

// One item as the REST caller sends it.
struct TicketItem {
  std::string Name;
  double Tax = 0;       // VAT rate in per cent; 0: no tax
  double Price = 0;
  double Quantity = 0;
  int32_t Department = 0;
  double OfferPrecent = 0;  // discount in per cent when positive, markup when negative
  double OfferSum = 0;      // discount amount when positive, markup amount when negative
  std::string UnitCode;
  std::string Excise;
  std::string ProductId;
  std::string Barcode;
  std::string GoString() const;
};

// The payments of a close. Mobile is accepted and not used.
struct TicketPay {
  double Cash = 0, Card = 0, Credit = 0, Mobile = 0;
};

}  // namespace verolin::structs
