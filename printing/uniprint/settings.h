#pragma once
// The printer settings record: part of the service configuration and the body of the printer
// settings call. Field names are the configuration keys (lower-cased) and the JSON names.

#include <cstdint>
#include <string>

namespace uniprint {

struct EscPosSettings {
  int32_t CodePage = 6;
  bool QRAsImg = true;
};

struct WinPrintSettings {
  std::string Name;
  std::string Orientarion;  // sic: the stored key is "orientarion"
  std::string Format = "A4";
  bool Preview = true;
};

struct FrSettings {
  int32_t Protocol = 0;
  std::string Port;
  std::string Operator;
  std::string Password;
  std::string ConPasswd;
};

struct PdfSettings {
  std::string Path;  // the data folder, set when the defaults are applied
};

struct DrawerSettings {
  int32_t Number = 0;
  int32_t Time1 = 10;
  int32_t Time2 = 100;
  bool AutoOpen = true;
};

// The widest line the formatting pads to; a longer LineLength prints as this one.
inline constexpr int32_t kMaxLineLength = 255;

// The default network printer address is a setting of the installation.
inline constexpr const char* kDefaultNetCon = "192.168.1.100:9100";

struct Printer {
  bool Enable = false;
  int32_t Type = 0;
  int32_t LineLength = 42;
  bool PrintFullString = true;
  bool LocalConnect = true;
  std::string NetCon = kDefaultNetCon;
  EscPosSettings PrinterEscPos;
  WinPrintSettings WinPrint;
  FrSettings Fr;
  PdfSettings Pdf;
  bool PrintErrors = false;
  DrawerSettings Drawer;
  int32_t Language = 0;
};

}  // namespace uniprint
