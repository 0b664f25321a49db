/*
 * Implements the shared TDriver machinery. Requests take the address from the settings fields and
 * pass through HttpGetPost to the service and then through ParseReply. Every host method runs
 * inside Frame: it logs an entry line, catches any exception, reports it through ErrorHandler and
 * logs an exit line chosen from the result, by default through Truthy. NewDeviceID and BodyText
 * are free helpers that the device methods use.
 */
#include "addins/driver/driver.h"

#include <exception>
#include <random>

namespace driver {

// Each alternative of the Variant is tested by its type at compile time. For example, an int32 0
// gives false, while the text "0" gives true because only emptiness counts for texts. Any type not
// listed gives false.
bool Truthy(const unt::Variant& result) {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v;
        } else if constexpr (std::is_arithmetic_v<T>) {
          return v != 0;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>) {
          return !v.empty();
        } else if constexpr (std::is_same_v<T, unt::Currency>) {
          return v.ten_thousandths != 0;
        } else if constexpr (std::is_same_v<T, unt::DateTime>) {
          return v.days != 0;
        } else if constexpr (std::is_same_v<T, unt::ErrorCode>) {
          return v.code != 0;
        } else if constexpr (std::is_same_v<T, unt::BinaryData>) {
          return !v.bytes.empty();
        } else {
          return false;
        }
      },
      result.value());
}

std::string NewDeviceID() {
  std::random_device random;
  uint8_t bytes[16];
  // Each 32-bit draw fills four bytes, lowest first: 0x11223344 yields 44 33 22 11, so 16 bytes
  // take four draws.
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    uint32_t word = random();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // With byte 8 equal to 0xFF, (0xFF & 0x3F) | 0x80 gives 0xBF, so the fourth group always starts
  // with 8, 9, A or B.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id = "{";
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 16 bytes into 4, 2, 2, 2 and 6, that is
    // 8-4-4-4-12 digits; with the braces the text is 38 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id + "}";
}

std::string BodyText(const Json& body) { return body.dump(2); }

TDriver::TDriver(const DriverKind& kind, std::chrono::milliseconds wait, std::string log_name)
    : kind_(kind), http_(wait), log_name_(std::move(log_name)) {}

TDriver::~TDriver() { WriteLog("Destroy..."); }

// The fallbacks are written into the fields and stay there, so later documents and the settings
// page see them. A non-empty but invalid value is never replaced.
bool TDriver::UseServiceAddress() {
  if (FIP.empty()) FIP = kDefaultIP;
  if (FPort.empty()) FPort = kDefaultPort;
  return IsValidHost(FIP) && IsValidPort(FPort);
}

std::string TDriver::HttpGetPost(std::string_view Method, std::string_view Cmd,
                                 std::string_view Body) {
  // A setting that is no host or port never reaches a request line or header.
  if (!UseServiceAddress()) return std::string(kPresetFailureReply);
  HttpOutcome reply = http_.Exchange(FIP, FPort, Method, Cmd, Body);
  if (reply.status == 200 && reply.body_complete) return reply.body;
  // For a 400, a kServiceBody driver passes the service's envelope only when the body arrived
  // whole. A truncated 400 becomes the preset input-error reply for both kinds.
  if (reply.status == 400) {
    if (kind_.refusal_reply == RefusalReply::kServiceBody && reply.body_complete) {
      return reply.body;
    }
    return std::string(kPresetInputErrorReply);
  }
  // Any other status, or a 200 whose body is incomplete, gives the preset failure reply.
  return std::string(kPresetFailureReply);
}

Json TDriver::Request(std::string_view Method, std::string_view Cmd, const Json* body) {
  // BodyText is called only when a body is given, so only POST can fail here. Its exception on
  // invalid UTF-8 propagates to the caller's Frame.
  return ParseReply(HttpGetPost(Method, Cmd, body == nullptr ? std::string() : BodyText(*body)));
}

void TDriver::WriteLog(std::string_view AValue) {
  if (!FLogIsEnabled) return;
  // The default folder is stored once and kept, so later lines go to the same file.
  if (FLogPath.empty()) FLogPath = LocalAppDataFolder();
  // For example, FLogPath "/tmp/x" with log name "TestDriver" appends to "/tmp/x/TestDriver.log".
  AppendLogLine(FLogPath + "/" + log_name_ + ".log", kind_.rotation, AValue);
}

bool TDriver::ErrorHandler(std::string_view message) {
  // The trailing 0 is the status the host receives with the error, as the guard test expects.
  AddError(platform::TErrorCode::ADDIN_E_FAIL, kDriverClassName, message, 0);
  return false;
}

void TDriver::LogRefusal(const Json& reply, std::string_view prefix) {
  if (!kind_.log_refusal_error) return;
  // Text throws when "error" is missing, so only a driver whose kind logs refusals can fail here.
  WriteLog(std::string(prefix) + Text(reply, "error"));
}

std::optional<std::string> TDriver::BraceExit(const unt::Variant& result) {
  return Truthy(result) ? "}" : "Bad}";
}

std::optional<std::string> TDriver::NoExit(const unt::Variant&) { return std::nullopt; }

unt::Variant TDriver::Frame(std::string_view entry, const std::function<unt::Variant()>& body,
                            const ExitLine& exit) {
  WriteLog(entry);
  unt::Variant result;
  std::optional<std::string> failure;
  try {
    // Only exceptions thrown from body are caught; if body throws, result keeps its default until
    // ErrorHandler overwrites it.
    result = body();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (failure) {
    // ErrorHandler runs before the error line is written. Its false replaces the result, so the
    // exit line sees a failed call.
    result = ErrorHandler(*failure);
    WriteLog("    Error: " + *failure);
  }
  // The exit line is written after a failure too; only an exit like NoExit that returns nullopt
  // suppresses it.
  if (std::optional<std::string> line = exit(result)) WriteLog(*line);
  return result;
}

}  // namespace driver
