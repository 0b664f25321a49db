// The device methods both drivers offer alike.
#include "addins/driver/documents.h"
#include "addins/driver/driver.h"
#include "addins/unt/utf.h"

namespace driver {
namespace {

// Secrets never reach the log, whatever the letter case of their setting's name.
bool IsSecretSetting(std::string_view name) {
  // Compared without regard to ASCII letter case, so "PASSWORD" is masked too, even though
  // MSetParameter matches names exactly and would store nothing for it.
  return unt::SameAsciiIgnoringCase(name, "Password") ||
         unt::SameAsciiIgnoringCase(name, "PinCode");
}

}  // namespace

// When ParseResponse rejects the reply, the method returns "hm..." without throwing and reports no
// error. A reply that cannot be parsed or lacks "data" throws into Frame's guard, which gives
// false.
unt::Variant TDriver::MGetVersion() {
  return Frame(
      "GetVersion {",
      [&]() -> unt::Variant {
        Json reply = Get("/api/v1/version");
        if (!ParseResponse(reply)) return "hm...";
        std::string version = Text(reply, "data");
        WriteLog(version);
        return version;
      },
      // The exit line tests the result's text form, so a failure still ends with "}".
      [](const unt::Variant& result) -> std::optional<std::string> {
        // With the version "1.2.5" the exit line is "}". Only a result whose text is empty, such
        // as an empty version in "data", writes "Bad}".
        return result.ToText().empty() ? "Bad}" : "}";
      });
}

unt::Variant TDriver::MGetDescription(unt::Variant& Name, unt::Variant& Description,
                                      unt::Variant& EquipmentType, unt::Variant& InterfaceRevision,
                                      unt::Variant& IntegrationLibrary,
                                      unt::Variant& MainDriverInstalled, unt::Variant& DownloadURL) {
  // Sends no request. Both flags are set on the object before they are copied out, so they stay
  // true afterwards; with NoExit only the entry line and "..." are logged.
  return Frame(
      "GetDescription...",
      [&]() -> unt::Variant {
        FIntegrationLibrary = true;
        FMainDriverInstalled = true;
        Name = unt::FName();
        Description = unt::FDescription();
        EquipmentType = unt::FEquipmentType();
        // The revision comes from the DriverKind, the one value here that differs between drivers.
        InterfaceRevision = kind_.interface_revision;
        IntegrationLibrary = FIntegrationLibrary;
        MainDriverInstalled = FMainDriverInstalled;
        DownloadURL = unt::FDownloadURL();
        WriteLog("...");
        return true;
      },
      NoExit);
}

unt::Variant TDriver::MGetLastError(unt::Variant& ErrorDescription) {
  return Frame("GetLastError {", [&]() -> unt::Variant {
    try {
      Json reply = Get("/api/v1/lastError");
      std::string description = Text(reply, "data");
      ErrorDescription = description;
      // The result is the reply's "code", for example 200, not a Boolean, so BraceExit writes "}"
      // unless the code is 0.
      int32_t code = Integer(reply, "code");
      WriteLog("    ErrorDescription: " + description);
      WriteLog("    [" + std::to_string(code) + "], " + description);
      return code;
    } catch (...) {
      ErrorDescription = kReplyProblemText;
      throw;
    }
  });
}

unt::Variant TDriver::MGetParameters(unt::Variant& TableParameters) {
  return Frame("GetParameters {", [&]() -> unt::Variant {
    // The document carries the default log folder, not FLogPath.
    std::string log_folder = LocalAppDataFolder();
    Json reply = Get("/api/v1/settings");
    // A refused reply leaves the three stored credentials as they were. The document is built from
    // them in either case, so the method returns true.
    if (ParseResponse(reply)) {
      FSerialNumber = Text(reply, "data.Ecr.SerialNumber");
      FPasswd = Text(reply, "data.Ecr.Password");
      FPinCode = Text(reply, "data.Ecr.PinCode");
    }
    TableParameters = SettingsDocument(FSerialNumber, FPasswd, FPinCode, log_folder);
    return true;
  });
}

unt::Variant TDriver::MSetParameter(unt::Variant& Name, unt::Variant& Value) {
  // Name and masked value are computed before Frame because the entry line, written first, needs
  // them.
  std::string name = Name.ToText();
  std::string shown = IsSecretSetting(name) ? "***" : Value.ToText();
  return Frame(
      "SetParameter (Name: " + name + ", Value: " + shown + ") {}",
      [&]() -> unt::Variant {
        // Names match exactly, so "ip" or "PASSWORD" changes no field; such calls still reach the
        // posting check below.
        if (name == "IP") {
          FIP = Value.ToText();
        } else if (name == "Port") {
          FPort = Value.ToText();
        } else if (name == "SerialNumber") {
          FSerialNumber = Value.ToText();
        } else if (name == "Password") {
          FPasswd = Value.ToText();
        } else if (name == "PinCode") {
          FPinCode = Value.ToText();
        } else if (name == "LogPath") {
          FLogPath = Value.ToText();
        } else if (name == "LogIsEnabled") {
          // ToBool throws on a text it cannot read as a Boolean, which makes the whole call false
          // through the guard.
          FLogIsEnabled = Value.ToBool();
        }
        // Once all three are set, every call posts again, whatever name it carried, to the address
        // as it then stands; the reply is not inspected.
        if (!FSerialNumber.empty() && !FPasswd.empty() && !FPinCode.empty()) {
          Json body = {{"SerialNumber", FSerialNumber}, {"Password", FPasswd},
                       {"PinCode", FPinCode}};
          Post("/api/v1/settings", body);
        }
        return true;
      },
      NoExit);
}

unt::Variant TDriver::MGetOpen(unt::Variant& DeviceID) {
  // Made before Frame so that the exit lambda, which captures it, can log it, although DeviceID
  // receives it only on success.
  std::string id = NewDeviceID();
  return Frame(
      "GetOpen {",
      [&]() -> unt::Variant {
        Json reply = Get(kind_.open_route);
        bool ok = ParseResponse(reply);
        if (ok) {
          DeviceID = id;
        } else {
          // On refusal DeviceID keeps the value it came in with.
          LogRefusal(reply);
        }
        return ok;
      },
      [&](const unt::Variant& result) -> std::optional<std::string> {
        return Truthy(result) ? "DeviceID: " + id + "}" : "Bad}";
      });
}

unt::Variant TDriver::MGetClose(unt::Variant& DeviceID) {
  // No request is made; the identifier passed in is only logged, and BraceExit adds "}".
  return Frame("Close (DeviceID: " + DeviceID.ToText() + ") {}",
               []() -> unt::Variant { return true; });
}

unt::Variant TDriver::MDeviceTest(unt::Variant& Description, unt::Variant& DemoModeIsActivated) {
  return Frame("DeviceTest {", [&]() -> unt::Variant {
    // This runs before the request, so it takes effect even when the request then throws.
    if (kind_.clears_demo_mode) DemoModeIsActivated = std::string();
    Json reply = Get("/api/v1/status");
    bool ok = ParseResponse(reply);
    if (ok) {
      Description = Text(reply, "data.model") + " " + Text(reply, "data.serialNumber") + ": " +
                    Text(reply, "data.status");
    } else {
      // On refusal this is the reply's own message, either the service's or the preset one,
      // depending on the kind's refusal_reply.
      Description = Text(reply, "message");
    }
    return ok;
  });
}

unt::Variant TDriver::MGetAdditionalActions(unt::Variant& TableActions) {
  return Frame(
      "GetAdditionalActions...",
      [&]() -> unt::Variant {
        // NoExit: only "GetAdditionalActions..." is logged.
        TableActions = ActionsDocument();
        return true;
      },
      NoExit);
}

unt::Variant TDriver::MDoAdditionalAction(unt::Variant& ActionName) {
  return Frame("DoAdditionalAction....", [&]() -> unt::Variant {
    std::string action = ActionName.ToText();
    WriteLog("    ActionName = " + action);
    // Truthy turns the derived class's result into a Boolean, so a report that returns 0 or an
    // empty text gives false.
    if (action == "PrintXReport") return Truthy(RunXReport());
    if (action == "PrintZReport") return Truthy(RunZReport());
    // UseServiceAddress first fills and checks FIP and FPort. When it is false, && skips Open, so
    // nothing is launched and the result is false.
    if (action == "OpenECRSettings") {
      // The page is opened only for an address that could also be requested.
      return UseServiceAddress() && browser_->Open("http://" + FIP + ":" + FPort + "/");
    }
    // Any other name, including another letter case such as "printxreport", runs nothing and
    // succeeds.
    return true;
  });
}

}  // namespace driver
