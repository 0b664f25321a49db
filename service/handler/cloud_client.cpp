/*
 * Adapts the Tolvena cloud client to the handlers' Client interface. Each operation goes through
 * Within, which takes a Session from the Tolvena client's lock, waiting only until the request's
 * deadline, and runs the matching tolvena function on it. A missed lock, or a cloud request held
 * back for the deadline, becomes the kRegisterBusy refusal. Register operations work through the
 * session; the three print jobs ignore it and rely only on holding the lock. CloudClientFactory
 * builds a fresh Tolvena client each time the factory is called, wraps it, and passes any login
 * error along beside it.
 */
#include "service/handler/cloud_client.h"

#include "service/tolvena/cloud_json.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/shift.h"
#include "service/tolvena/tolvena.h"

namespace verolin::handler {
namespace {

using tolvena::Tolvena;

// The one refusal for a missed lock or a withheld request; its text is tolvena::kRegisterBusy, and
// it converts into both Error and Result returns.
Error Busy() { return Error::New(std::string(tolvena::kRegisterBusy)); }

class CloudClient final : public Client {
 public:
  explicit CloudClient(std::unique_ptr<Tolvena> client) : client_(std::move(client)) {}

  Result<nlohmann::ordered_json> Status(Deadline deadline) override {
    // Any error, the busy refusal included, is passed on unchanged; only a record that was read is
    // converted into the status reply's JSON.
    Result<tolvena::CashRegister> ecr = Within(deadline, [](Tolvena::Session& s) { return s.Status(); });
    if (!ecr.ok()) return ecr.error();
    return tolvena::CloudRecordJson(*ecr);
  }
  Error ShiftOpen(Deadline deadline) override {
    return Within(deadline, [](Tolvena::Session& s) { return tolvena::ShiftOpen(s); });
  }
  Error ShiftPrint(Deadline deadline) override {
    return Within(deadline, [](Tolvena::Session& s) { return tolvena::ShiftPrint(s); });
  }
  Error ShiftClose(Deadline deadline) override {
    return Within(deadline, [](Tolvena::Session& s) { return tolvena::ShiftClose(s); });
  }
  Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& b, Deadline deadline) override {
    return Within(deadline, [&b](Tolvena::Session& s) {
      // Only these five fields of the request body reach the cloud call.
      return tolvena::OpenFiscalDoc(s, b.TicketType, b.BinIin, b.CustomerEmail, b.CustomerPhone, b.Language);
    });
  }
  Error AddItem(const structs::TicketItem& item, Deadline deadline) override {
    return Within(deadline, [&item](Tolvena::Session& s) { return tolvena::AddItem(s, item); });
  }
  Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& pay, Deadline deadline) override {
    return Within(deadline, [&pay](Tolvena::Session& s) { return tolvena::CloseFiscalDoc(s, pay); });
  }
  Error CancelDocument(Deadline deadline) override {
    return Within(deadline, [](Tolvena::Session& s) { return tolvena::CancelFiscalDoc(s); });
  }
  Error RepeatDocument(Deadline deadline) override {
    return Within(deadline, [](Tolvena::Session& s) { return tolvena::RepeatDocument(s); });
  }
  Error CashInOutCom(double cash, Deadline deadline) override {
    return Within(deadline, [cash](Tolvena::Session& s) { return tolvena::CashInOutCom(s, cash); });
  }

  // The single print jobs use the printing module, which only the client's lock guards.
  Error PrintText(const std::string& text, Deadline deadline) override {
    return Within(deadline, [&text](Tolvena::Session&) { return tolvena::PrintText(text); });
  }
  Error PrintBarcode(const structs::Barcode& b, Deadline deadline) override {
    return Within(deadline, [&b](Tolvena::Session&) { return tolvena::PrintBarcode(b.Type, b.Data); });
  }
  Error OpenCashDrawer(Deadline deadline) override {
    return Within(deadline, [](Tolvena::Session&) { return tolvena::OpenCashDrawer(); });
  }
  void Stop() override { client_->Stop(); }

 private:
  // Runs `operation` under the lock taken by `deadline`; a wait that ended without the lock, or a
  // cloud request withheld for the deadline, gives the busy refusal.
  template <class Operation>
  auto Within(Deadline deadline, Operation operation) -> decltype(operation(std::declval<Tolvena::Session&>())) {
    // Empty when the wait ended at the deadline without the lock, or when Stop has ended every
    // wait.
    std::optional<Tolvena::Session> session = client_->LockUntil(deadline);
    // Nothing has run yet at this point, so the refusal leaves the register untouched.
    if (!session) return Busy();
    auto outcome = operation(*session);
    // A session that held back a cloud request for the deadline replaces whatever the operation
    // returned, a success included, with the busy refusal.
    if (session->withheld()) return Busy();
    return outcome;
  }

  std::unique_ptr<Tolvena> client_;
};

}  // namespace

ClientFactory CloudClientFactory() {
  return []() -> std::pair<std::shared_ptr<Client>, Error> {
    // A failed login still yields a usable wrapper: the error goes back beside it, and
    // Handlers::Init only logs it.
    auto [client, err] = Tolvena::NewTolvena();
    return {std::make_shared<CloudClient>(std::move(client)), err};
  };
}

}  // namespace verolin::handler
