#include "service/handler/cloud_client.h"

#include "service/tolvena/cloud_json.h"
#include "service/tolvena/layout.h"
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
  Error ShiftOpen() override { return client_->Lock().ShiftOpen(); }
  Error ShiftPrint() override { return client_->Lock().ShiftPrint(); }
  Error ShiftClose() override { return client_->Lock().ShiftClose(); }
  Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& b) override {
    auto opened = client_->Lock().OpenFiscalDoc(b.TicketType, b.BinIin, b.CustomerEmail,
                                                 b.CustomerPhone, b.Language);
    if (!opened.ok()) return opened.error();
    return structs::TicketOpenResponse{opened->Document, opened->Shift};
  }
  Error AddItem(const structs::TicketItem& i) override {
    return client_->Lock().AddItem(i.Name, i.Tax, i.Price, i.Quantity, i.Department,
                                   i.OfferPrecent, i.OfferSum, i.UnitCode, i.Excise, i.ProductId,
                                   i.Barcode);
  }
  Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& p) override {
    auto closed = client_->Lock().CloseFiscalDoc(p.Cash, p.Card, p.Credit, p.Mobile);
    if (!closed.ok()) return closed.error();
    return structs::TicketCloseResponse{closed->CheckNumber, closed->ShiftNumber,
                                        closed->ShiftClosingCheckNumber, closed->URL,
                                        closed->FiscalSign, closed->DateTime};
  }
  void CancelDocument() override { client_->Lock().ticket().reset(); }
  Error RepeatDocument() override { return client_->Lock().RepeatDocument(); }
  Error CashInOutCom(double cash) override { return client_->Lock().CashInOutCom(cash); }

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
