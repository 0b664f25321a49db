#include "service/handler/cloud_client.h"

#include "service/tolvena/cloud_json.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/shift.h"
#include "service/tolvena/tolvena.h"

namespace verolin::handler {
namespace {

using tolvena::Tolvena;

class CloudClient final : public Client {
 public:
  explicit CloudClient(std::unique_ptr<Tolvena> client) : client_(std::move(client)) {}

  Result<nlohmann::ordered_json> Status() override {
    Result<tolvena::CashRegister> ecr = client_->Status();
    if (!ecr.ok()) return ecr.error();
    return tolvena::CloudRecordJson(*ecr);
  }
  Error ShiftOpen() override {
    auto session = client_->Lock();
    return tolvena::ShiftOpen(session);
  }
  Error ShiftPrint() override {
    auto session = client_->Lock();
    return tolvena::ShiftPrint(session);
  }
  Error ShiftClose() override {
    auto session = client_->Lock();
    return tolvena::ShiftClose(session);
  }
  Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& b) override {
    auto session = client_->Lock();
    return tolvena::OpenFiscalDoc(session, b.TicketType, b.BinIin, b.CustomerEmail,
                                  b.CustomerPhone, b.Language);
  }
  Error AddItem(const structs::TicketItem& item) override {
    auto session = client_->Lock();
    return tolvena::AddItem(session, item);
  }
  Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& pay) override {
    auto session = client_->Lock();
    return tolvena::CloseFiscalDoc(session, pay);
  }
  void CancelDocument() override { client_->Lock().ticket().reset(); }
  Error RepeatDocument() override {
    auto session = client_->Lock();
    return tolvena::RepeatDocument(session);
  }
  Error CashInOutCom(double cash) override {
    auto session = client_->Lock();
    return tolvena::CashInOutCom(session, cash);
  }

  // The single print jobs use the printing module, which only the client's lock guards.
  Error PrintText(const std::string& text) override {
    auto session = client_->Lock();
    return tolvena::PrintText(text);
  }
  Error PrintBarcode(const structs::Barcode& b) override {
    auto session = client_->Lock();
    return tolvena::PrintBarcode(b.Type, b.Data);
  }
  Error OpenCashDrawer() override {
    auto session = client_->Lock();
    return tolvena::OpenCashDrawer();
  }

 private:
  std::unique_ptr<Tolvena> client_;
};

}  // namespace

ClientFactory CloudClientFactory() {
  return []() -> std::pair<std::shared_ptr<Client>, Error> {
    auto [client, err] = Tolvena::NewTolvena();
    return {std::make_shared<CloudClient>(std::move(client)), err};
  };
}

}  // namespace verolin::handler
