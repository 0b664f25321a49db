#pragma once
// What the REST handlers ask of the cloud register client. The service's one implementation
// wraps the Tolvena client (cloud_client.h); tests give a fake. Every operation runs under the
// client-wide lock, so one runs at a time.
//
// Every operation takes the `deadline` of its request: it waits for the lock only until then and
// sends no cloud request that would start after it, so that its answer still reaches a till that
// gives up after 90 s; such an operation is refused with tolvena::kRegisterBusy, nothing registered.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "service/structs/structs.h"

namespace verolin::handler {

using Deadline = std::chrono::steady_clock::time_point;

class Client {
 public:
  virtual ~Client() = default;

  // The register's record as the status reply shows it.
  virtual Result<nlohmann::ordered_json> Status(Deadline deadline) = 0;
  virtual Error ShiftOpen(Deadline deadline) = 0;
  // Prints the current-shift report.
  virtual Error ShiftPrint(Deadline deadline) = 0;
  // Closes the shift and prints its Z report.
  virtual Error ShiftClose(Deadline deadline) = 0;
  virtual Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& body, Deadline deadline) = 0;
  virtual Error AddItem(const structs::TicketItem& item, Deadline deadline) = 0;
  virtual Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& pay, Deadline deadline) = 0;
  // Forgets the open receipt, if any; one whose close got no answer is settled with the cloud
  // first, and kept (with the refusal) when the cloud cannot tell.
  virtual Error CancelDocument(Deadline deadline) = 0;
  virtual Error RepeatDocument(Deadline deadline) = 0;
  // REQUIRES: cash != 0.
  virtual Error CashInOutCom(double cash, Deadline deadline) = 0;
  virtual Error PrintText(const std::string& text, Deadline deadline) = 0;
  virtual Error PrintBarcode(const structs::Barcode& barcode, Deadline deadline) = 0;
  virtual Error OpenCashDrawer(Deadline deadline) = 0;
  // Ends every wait for the lock at once, with the busy refusal, and refuses every operation from
  // now on. For the service's stop.
  virtual void Stop() = 0;
};

// Makes the client and logs in once; the client comes back also when the login failed, with
// that error.
using ClientFactory = std::function<std::pair<std::shared_ptr<Client>, Error>()>;

}  // namespace verolin::handler
