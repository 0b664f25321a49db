#pragma once
// The printer settings record: part of the service configuration and the body of the printer
// settings call. Field names are the configuration keys (lower-cased) and the JSON names.

#include <cstdint>
#include <string>

namespace uniprint {

struct PrinterEscPos {
  int32_t CodePage = 6;
  bool QRAsImg = true;
};

struct WinPrint {
  std::string Name;
  std::string Orientarion;  // sic: the stored key is "orientarion"
  std::string Format = "A4";
  bool Preview = true;
};

struct Fr {
  int32_t Protocol = 0;
  std::string Port;
  std::string Operator;
  std::string Password;
  std::string ConPasswd;
};

struct Pdf {
  std::string Path;  // the data folder, set when the defaults are applied
};

struct Drawer {
  int32_t Number = 0;
  int32_t Time1 = 10;
  int32_t Time2 = 100;
  bool AutoOpen = true;
};

// The default network printer address is a setting of the installation.
inline constexpr const char* kDefaultNetCon = "192.168.1.100:9100";

struct Printer {
  bool Enable = false;
  int32_t Type = 0;
  int32_t LineLength = 42;
  bool PrintFullString = true;
  bool LocalConnect = true;
  std::string NetCon = kDefaultNetCon;
  PrinterEscPos PrinterEscPos;
  WinPrint WinPrint;
  Fr Fr;
  Pdf Pdf;
  bool PrintErrors = false;
  Drawer Drawer;
  int32_t Language = 0;
};

}  // namespace uniprint
