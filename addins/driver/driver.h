#pragma once
// TDriver: the driver object shared by both add-ins. It holds the settings that the host
// sets, exchanges requests with the driver service (HttpGetPost), writes the driver's log
// file (WriteLog), reports failures to the host (ErrorHandler) and runs every host method in
// one frame (Frame). It also carries the device methods that both drivers offer alike.
//
// A driver library derives its class TAddInNTolvena from TDriver, passes the DriverKind that
// describes where it differs, implements the two report actions, and binds its methods with
// driver::Bind (below).
//
// Not safe across threads: the host calls an object on one thread, one call at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "addins/driver/browser.h"
#include "addins/driver/http_client.h"
#include "addins/driver/log_file.h"
#include "addins/driver/reply.h"
#include "addins/unt/unt.h"

namespace driver {

// The driver class's name: the source of every error report.
inline constexpr std::string_view kDriverClassName = "TAddInNTolvena";
// Base path of every route of the service.
inline constexpr std::string_view kBaseApiPath = "/api/v1";
// Fallbacks of the service's address, stored into the settings by the first request.
inline constexpr std::string_view kDefaultIP = "127.0.0.1";
inline constexpr std::string_view kDefaultPort = "8900";
// Description handed back by GetLastError when the service's answer cannot be read.
inline constexpr std::string_view kReplyProblemText = "Проблема разбора ответа драйвера";

// What a reply of status 400 becomes.
enum class RefusalReply {
  kServiceBody,        // the service's own envelope (the preset input-error reply when unreadable)
  kPresetInputError,   // always the preset input-error reply
};

// Where the two drivers differ.
struct DriverKind {
  int32_t interface_revision;   // reported by GetDescription
  RefusalReply refusal_reply;
  RotationSuffix rotation;      // name of a rotated log file
  bool log_refusal_error;       // log "    Error: " + the reply's "error" after a refusal
  std::string_view open_route;  // the request of Open
  bool clears_demo_mode;        // DeviceTest writes the empty text to DemoModeIsActivated
};

// A method result read as a Boolean: Booleans as they are, texts true when not empty,
// numbers when not zero, empty and null false.
bool Truthy(const unt::Variant& result);

// A new random identifier: 32 upper-case hexadecimal digits in the groups 8-4-4-4-12,
// separated by hyphens and enclosed in braces.
std::string NewDeviceID();

// A JSON body as it is sent and logged: indented by two blanks, UTF-8.
// Throws when a text in it is not valid UTF-8.
std::string BodyText(const Json& body);

class TDriver : public unt::TAddIn {
 public:
  // Writes "Destroy...".
  ~TDriver() override;

  // --- Device methods of both drivers (log texts and requests are the host's contract) ---

  // The service's version text; "hm..." when it does not answer with one.
  unt::Variant MGetVersion();
  // Fills the driver's description; true.
  unt::Variant MGetDescription(unt::Variant& Name, unt::Variant& Description,
                               unt::Variant& EquipmentType, unt::Variant& InterfaceRevision,
                               unt::Variant& IntegrationLibrary, unt::Variant& MainDriverInstalled,
                               unt::Variant& DownloadURL);
  // The code of the service's reply; ErrorDescription = the service's last message.
  unt::Variant MGetLastError(unt::Variant& ErrorDescription);
  // The Settings document, with the credentials the service holds when it answers; true.
  unt::Variant MGetParameters(unt::Variant& TableParameters);
  // Stores one setting and, once all three credentials are known, posts them to the
  // service; true.
  unt::Variant MSetParameter(unt::Variant& Name, unt::Variant& Value);
  // Tests the connection; on success DeviceID = a new identifier.
  unt::Variant MGetOpen(unt::Variant& DeviceID);
  // No request; true.
  unt::Variant MGetClose(unt::Variant& DeviceID);
  // Description = the register's model, serial number and status, or the reply's message.
  unt::Variant MDeviceTest(unt::Variant& Description, unt::Variant& DemoModeIsActivated);
  // The Actions document; true.
  unt::Variant MGetAdditionalActions(unt::Variant& TableActions);
  // Runs PrintXReport, PrintZReport or OpenECRSettings; the result of the action run.
  unt::Variant MDoAdditionalAction(unt::Variant& ActionName);

  // Where the settings page is opened (tests record instead). Not owned.
  void SetBrowserLauncher(BrowserLauncher* launcher) { browser_ = launcher; }

 protected:
  // `wait` bounds every wait for the service (tests use a short one); `log_name` is the base
  // name of the log file, by default the library's internal name.
  explicit TDriver(const DriverKind& kind, std::chrono::milliseconds wait = kServiceWait,
                   std::string log_name = unt::SResourceName());

  // The report actions of DoAdditionalAction; each runs the driver's own method.
  virtual unt::Variant RunXReport() = 0;
  virtual unt::Variant RunZReport() = 0;

  // One exchange with the service; never fails: every failure yields a preset reply.
  // Stores the address and port fallbacks; refuses an address or port that is not one.
  std::string HttpGetPost(std::string_view Method, std::string_view Cmd, std::string_view Body);

  // HttpGetPost and ParseReply: GET without a body, POST with BodyText(*body).
  Json Request(std::string_view Method, std::string_view Cmd, const Json* body = nullptr);
  Json Post(std::string_view Cmd, const Json& body) { return Request("POST", Cmd, &body); }
  Json Get(std::string_view Cmd) { return Request("GET", Cmd); }

  // Appends one line to the log file when logging is on; never fails.
  void WriteLog(std::string_view AValue);

  // Reports ADDIN_E_FAIL with the class name and `message` to the host; false.
  bool ErrorHandler(std::string_view message);

  // After a refused reply: "<prefix>" + the reply's "error" when the driver logs refusals
  // (throws when the reply has no "error"); nothing otherwise.
  void LogRefusal(const Json& reply, std::string_view prefix = "    Error: ");

  // The exit line of a method for its result; nullopt writes none.
  using ExitLine = std::function<std::optional<std::string>(const unt::Variant& result)>;
  // "}" when the result reads as true, else "Bad}".
  static std::optional<std::string> BraceExit(const unt::Variant& result);
  static std::optional<std::string> NoExit(const unt::Variant& result);

  // The frame of every host method: writes `entry`, runs `body` guarded (a failure is
  // reported through ErrorHandler, logged as "    Error: <text>" and gives false), writes the
  // exit line for the result, and returns the result.
  unt::Variant Frame(std::string_view entry, const std::function<unt::Variant()>& body,
                     const ExitLine& exit = BraceExit);

  const DriverKind& kind() const { return kind_; }

  // Settings, as the host sets them (texts are UTF-8).
  std::string FIP;
  std::string FPort;
  std::string FSerialNumber;
  std::string FPasswd;
  std::string FPinCode;
  bool FIntegrationLibrary = false;
  bool FMainDriverInstalled = false;
  std::string FLogPath;
  bool FLogIsEnabled = false;

 private:
  // Stores the fallbacks into empty FIP and FPort; true when both are then valid.
  bool UseServiceAddress();

  const DriverKind& kind_;
  HttpClient http_;
  std::string log_name_;
  BrowserLauncher* browser_ = DefaultBrowserLauncher();
};

// Binds a method of T, or of its base TDriver, under its English and Russian names.
// REQUIRES: T is registered (unt::RegisterAddInClass<T>).
template <class T, class B, class... P>
bool Bind(std::string Name, std::string NameAlias, unt::Variant (B::*Method)(P...)) {
  static_assert(std::is_base_of_v<B, T>, "the method belongs to the class or its base");
  return unt::AddFunc<T, P...>(std::move(Name), std::move(NameAlias),
                               static_cast<unt::Variant (T::*)(P...)>(Method));
}

}  // namespace driver
