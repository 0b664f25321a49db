#pragma once
// A scripted stand-in of the cloud register client: records what each operation got and fails
// the operations named in `fail` with their texts.

#include <map>
#include <string>
#include <vector>

#include "service/handler/client.h"

namespace verolin::handler {

class FakeClient final : public Client {
 public:
  std::vector<std::string> calls;  // operation names in call order
  std::map<std::string, std::string> fail;
  structs::TicketOpen opened;
  structs::TicketItem item;
  structs::TicketPay paid;
  double cash = 0;
  std::string text;
  structs::Barcode barcode;
  nlohmann::ordered_json status = {{"id", 7}};

  Result<nlohmann::ordered_json> Status(Deadline) override {
    if (Error err = Call("Status")) return err;
    return status;
  }
  Error ShiftOpen(Deadline) override { return Call("ShiftOpen"); }
  Error ShiftPrint(Deadline) override { return Call("ShiftPrint"); }
  Error ShiftClose(Deadline) override { return Call("ShiftClose"); }
  Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& b, Deadline) override {
    opened = b;
    if (Error err = Call("OpenFiscalDoc")) return err;
    return structs::TicketOpenResponse{4, 2};
  }
  Error AddItem(const structs::TicketItem& i, Deadline) override {
    item = i;
    return Call("AddItem");
  }
  Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& p, Deadline) override {
    paid = p;
    if (Error err = Call("CloseFiscalDoc")) return err;
    return structs::TicketCloseResponse{4, 2, 5, "https://check/1", "123", "2024-01-15 09:00:00"};
  }
  Error CancelDocument(Deadline) override { return Call("CancelDocument"); }
  Error RepeatDocument(Deadline) override { return Call("RepeatDocument"); }
  Error CashInOutCom(double c, Deadline) override {
    cash = c;
    return Call("CashInOutCom");
  }
  Error PrintText(const std::string& t, Deadline) override {
    text = t;
    return Call("PrintText");
  }
  Error PrintBarcode(const structs::Barcode& b, Deadline) override {
    barcode = b;
    return Call("PrintBarcode");
  }
  Error OpenCashDrawer(Deadline) override { return Call("OpenCashDrawer"); }
  void Stop() override { calls.push_back("Stop"); }

 private:
  Error Call(const std::string& name) {
    calls.push_back(name);
    auto it = fail.find(name);
    return it == fail.end() ? Error() : Error::New(it->second);
  }
};

}  // namespace verolin::handler
