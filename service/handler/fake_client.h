/*
 * Scripted Client for tests. Each operation stores its argument in the matching public field,
 * appends its name to calls, and records the deadline it got. It then fails with the text mapped
 * under its name in fail, or else succeeds with fixed data. Tests set fail and status beforehand
 * and read the fields afterwards. Stop is only recorded; it never fails and leaves deadline
 * unchanged.
 */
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
  // Maps an operation name to an error text; a listed operation returns Error::New with that text
  // in place of its result.
  std::map<std::string, std::string> fail;
  structs::TicketOpen opened;
  structs::TicketItem item;
  structs::TicketPay paid;
  double cash = 0;
  std::string text;
  structs::Barcode barcode;
  // What Status returns whenever it is not listed in fail.
  nlohmann::ordered_json status = {{"id", 7}};
  Deadline deadline{};  // of the last call

  Result<nlohmann::ordered_json> Status(Deadline d) override {
    if (Error err = Call("Status", d)) return err;
    return status;
  }
  Error ShiftOpen(Deadline d) override { return Call("ShiftOpen", d); }
  Error ShiftPrint(Deadline d) override { return Call("ShiftPrint", d); }
  Error ShiftClose(Deadline d) override { return Call("ShiftClose", d); }
  Result<structs::TicketOpenResponse> OpenFiscalDoc(const structs::TicketOpen& b, Deadline d) override {
    // The argument is stored before the failure check, so a failed call still shows what it was
    // given.
    opened = b;
    if (Error err = Call("OpenFiscalDoc", d)) return err;
    // The same fixed reply is returned on every successful open, whatever the body held.
    return structs::TicketOpenResponse{4, 2};
  }
  Error AddItem(const structs::TicketItem& i, Deadline d) override {
    item = i;
    return Call("AddItem", d);
  }
  Result<structs::TicketCloseResponse> CloseFiscalDoc(const structs::TicketPay& p, Deadline d) override {
    paid = p;
    if (Error err = Call("CloseFiscalDoc", d)) return err;
    return structs::TicketCloseResponse{4, 2, 5, "https://check/1", "123", "2024-01-15 09:00:00"};
  }
  Error CancelDocument(Deadline d) override { return Call("CancelDocument", d); }
  Error RepeatDocument(Deadline d) override { return Call("RepeatDocument", d); }
  Error CashInOutCom(double c, Deadline d) override {
    cash = c;
    return Call("CashInOutCom", d);
  }
  Error PrintText(const std::string& t, Deadline d) override {
    text = t;
    return Call("PrintText", d);
  }
  Error PrintBarcode(const structs::Barcode& b, Deadline d) override {
    barcode = b;
    return Call("PrintBarcode", d);
  }
  Error OpenCashDrawer(Deadline d) override { return Call("OpenCashDrawer", d); }
  void Stop() override { calls.push_back("Stop"); }

 private:
  // Shared by every operation except Stop: it records the call first, so failed calls are counted
  // too, and only then looks up the failure.
  Error Call(const std::string& name, Deadline d) {
    calls.push_back(name);
    deadline = d;
    auto it = fail.find(name);
    return it == fail.end() ? Error() : Error::New(it->second);
  }
};

}  // namespace verolin::handler
