#pragma once
// What the REST handlers ask of the cloud register client. The service's one implementation
// wraps the Tolvena client (cloud_client.h); tests give a fake. Every operation runs under the
// client-wide lock, so one runs at a time.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "service/structs/structs.h"

namespace verolin::handler {

class Client {
 public:
  virtual ~Client() = default;

  // The register's record as the status reply shows it.
  virtual Result<nlohmann::ordered_json> Status() = 0;
  virtual Error ShiftOpen() = 0;
  // Prints the current-shift report.
  virtual Error ShiftPrint() = 0;
  // Closes the shift and prints its Z report.
  virtual Error ShiftClose() = 0;
  virtual Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& body) = 0;
  virtual Error AddItem(const structs::TicketItem& item) = 0;
  virtual Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& pay) = 0;
  // Forgets the open receipt, if any, without a cloud call.
  virtual void CancelDocument() = 0;
  virtual Error RepeatDocument() = 0;
  // REQUIRES: cash != 0.
  virtual Error CashInOutCom(double cash) = 0;
  virtual Error PrintText(const std::string& text) = 0;
  virtual Error PrintBarcode(const structs::Barcode& barcode) = 0;
  virtual Error OpenCashDrawer() = 0;
};

// Makes the client and logs in once; the client comes back also when the login failed, with
// that error.
using ClientFactory = std::function<std::pair<std::shared_ptr<Client>, Error>()>;

}  // namespace verolin::handler
