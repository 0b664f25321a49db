// The KKT's own device methods: revision, register data, fiscal-drive operation, actions.
#include "addins/driver/xml_text.h"
#include "addins/native_kkt/ntolvena.h"

namespace native_kkt {
namespace {

using driver::Json;
using driver::Text;

// The TableParametersKKT document from the status reply ("data" is the register record).
std::string TableParametersDocument(const Json& status) {
  std::string model = Text(status, "data.model");
  // The array fixes the order in which the attributes are written. Fiscal is "true" only for the
  // exact text REGISTERED, so a status of "registered" gives "false".
  const std::pair<const char*, std::string> attributes[] = {
      {"KKTNumber", Text(status, "data.registrationNumber")},
      {"KKTSerialNumber", Text(status, "data.serialNumber")},
      {"Fiscal", Text(status, "data.status") == "REGISTERED" ? "true" : "false"},
      // The status has no fiscal data format version; the model stands in for both.
      {"FFDVersionFN", model},
      {"FFDVersionKKT", model},
      {"FNSerialNumber", Text(status, "data.fdoId")},
      {"DateTime", Text(status, "data.registrationDate")},
      {"OrganizationName", ""},
      {"VATIN", Text(status, "data.data.service.regInfo.org.inn")},
      {"AddressSettle", ""},
      {"PlaceSettle", ""},
      {"TaxVariant", "0,1,2,3,4,5"},
      {"OfflineMode", "false"},
      {"DataEncryption", "false"},
      {"ServiceSign", "true"},
      {"SaleExcisableGoods", "true"},
      {"SignOfGambling", "true"},
      {"SignOfLottery", "true"},
      {"BSOSing", "true"},
      {"CalcOnlineSign", "false"},
      {"PrinterAutomatic", "false"},
      {"AutomaticMode", "false"},
      {"ReasonCode", "0"},
      {"OFDOrganizationName", ""},
      {"OFDVATIN", ""},
      {"FNSWebSite", ""},
      {"SenderEmail", ""},
  };
  std::string document = std::string(R"(<?xml version="1.0" encoding="UTF-8" ?><Parameters)");
  for (const auto& [name, value] : attributes) {
    // Each value passes through driver::EcraningString, which in the tests turns 6000<1> into
    // 6000&lt;1&gt;. The attribute names are literals and are written unchanged.
    document += std::string(" ") + name + "=\"" + driver::EcraningString(value) + "\"";
  }
  return document + " />";
}

}  // namespace

const driver::DriverKind kKktKind{
    FInterfaceRevision,     driver::RefusalReply::kServiceBody, driver::RotationSuffix::kOld,
    /*log_refusal_error=*/true, "/api/v1/status", /*clears_demo_mode=*/false};

unt::Variant TAddInNTolvena::GetInterfaceRevision() {
  // Frame logs the opening label, runs the body and then logs the closing brace, as the GetDataKKT
  // log in the tests shows. Here the body only returns FInterfaceRevision.
  return Frame("GetInterfaceRevision {", [] { return unt::Variant(FInterfaceRevision); });
}

unt::Variant TAddInNTolvena::MGetDataKKT(unt::Variant& DeviceID, unt::Variant& TableParametersKKT) {
  return Frame("GetDataKKT (DeviceID: " + DeviceID.ToText() + ") {", [&]() -> unt::Variant {
    Json reply = Get("/api/v1/status");
    // When ParseResponse rejects the reply, the refusal is logged and false is returned, and
    // TableParametersKKT keeps whatever the host passed in.
    if (!driver::ParseResponse(reply)) {
      LogRefusal(reply);
      return false;
    }
    std::string document = TableParametersDocument(reply);
    TableParametersKKT = document;
    WriteLog("TableParametersKKT: " + document);
    return true;
  });
}

unt::Variant TAddInNTolvena::MOperationFN(unt::Variant&, unt::Variant&, unt::Variant&) {
  // The three parameters are ignored, and the call reports success without asking the service.
  return Frame("OperationFN {", [] { return unt::Variant(true); });
}

unt::Variant TAddInNTolvena::RunXReport() {
  unt::Variant device_id = std::string(), input = std::string();
  return MPrintXReport(device_id, input);
}

// The Z report goes through MCloseShift. The output, session and document slots it fills are
// discarded here.
unt::Variant TAddInNTolvena::RunZReport() {
  unt::Variant device_id = std::string(), input = std::string(), output, session, document;
  return MCloseShift(device_id, input, output, session, document);
}

}  // namespace native_kkt
