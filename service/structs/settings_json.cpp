/*
 * Turns the configuration into nested JSON and holds the decoders for the settings bodies. CfgJson
 * walks config::Fields over a copy of the record and places each value under its dotted name.
 * ZeroPrinter gives a printer record with each of its members set again by hand. PrinterDecoder
 * builds the decoders for the printer's sub-records before the outer one, since the outer one
 * takes them as arguments. Each decoder is a function-local static, built once on its first call
 * and returned by reference.
 */
#include "service/structs/settings_json.h"

#include <string_view>
#include <variant>

#include "service/config/fields.h"

namespace verolin::structs {

using json::Member;
using json::Record;

nlohmann::ordered_json CfgJson(const config::Cfg& cfg) {
  config::Cfg copy = cfg;  // Fields wants a mutable record
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& field : config::Fields(copy)) {
    // Starts at the root for each field; the loop below moves it one level down per dot in the
    // name.
    nlohmann::ordered_json* node = &out;
    std::string_view name = field.name;
    // Each pass takes the text before the first dot as a key, creating that object on first use,
    // and drops the prefix with its dot: for a.b.c the node goes to a, then to b, and c is left. A
    // name with no dot stays at the top level, and fields sharing a prefix reuse the one object,
    // which ordered_json keeps where it was first inserted.
    for (size_t dot; (dot = name.find('.')) != std::string_view::npos; name.remove_prefix(dot + 1))
      node = &(*node)[std::string(name.substr(0, dot))];
    // field.target holds a pointer to the field's own type; the generic lambda dereferences
    // whichever one it is and lets nlohmann convert the value.
    std::visit([&](auto* target) { (*node)[std::string(name)] = *target; }, field.target);
  }
  return out;
}

// Returned by value, so each call gives a fresh record that callers may decode into and change.
uniprint::Printer ZeroPrinter() {
  uniprint::Printer p;  // the defaults, then every one of them cleared
  p.Enable = false;
  p.Type = 0;
  p.LineLength = 0;
  p.PrintFullString = false;
  p.LocalConnect = false;
  p.NetCon.clear();
  p.PrinterEscPos = {0, false};
  p.WinPrint = {"", "", "", false};
  p.Fr = {};
  p.Pdf = {};
  p.PrintErrors = false;
  p.Drawer = {0, 0, 0, false};
  p.Language = 0;
  return p;
}

const json::Decoder<config::EcrSettings>& EcrDecoder() {
  using config::EcrSettings;
  // Function-local static: its initialization is safe across threads, and every later call gets
  // the same decoder.
  static const auto d = Record<EcrSettings>(
      "config.Ecr", {Member("SerialNumber", &EcrSettings::SerialNumber),
                     Member("Password", &EcrSettings::Password),
                     Member("PinCode", &EcrSettings::PinCode)});
  return d;
}

const json::Decoder<uniprint::Printer>& PrinterDecoder() {
  using namespace uniprint;
  // Built before d because they are passed to Printer's nested members; keys such as Orientarion
  // are matched as written, apart from case.
  static const auto esc = Record<EscPosSettings>(
      "uniprint.PrinterEscPos", {Member("CodePage", &EscPosSettings::CodePage),
                                 Member("QRAsImg", &EscPosSettings::QRAsImg)});
  static const auto win = Record<WinPrintSettings>(
      "uniprint.WinPrint", {Member("Name", &WinPrintSettings::Name),
                            Member("Orientarion", &WinPrintSettings::Orientarion),
                            Member("Format", &WinPrintSettings::Format),
                            Member("Preview", &WinPrintSettings::Preview)});
  static const auto fr = Record<FrSettings>(
      "uniprint.Fr", {Member("Protocol", &FrSettings::Protocol), Member("Port", &FrSettings::Port),
                      Member("Operator", &FrSettings::Operator),
                      Member("Password", &FrSettings::Password),
                      Member("ConPasswd", &FrSettings::ConPasswd)});
  static const auto pdf = Record<PdfSettings>("uniprint.Pdf", {Member("Path", &PdfSettings::Path)});
  static const auto drawer = Record<DrawerSettings>(
      "uniprint.Drawer", {Member("Number", &DrawerSettings::Number),
                          Member("Time1", &DrawerSettings::Time1),
                          Member("Time2", &DrawerSettings::Time2),
                          Member("AutoOpen", &DrawerSettings::AutoOpen)});
  // Members given a third argument are decoded with that sub-record's decoder; the rest are plain
  // values.
  static const auto d = Record<Printer>(
      "uniprint.Printer", {Member("Enable", &Printer::Enable), Member("Type", &Printer::Type),
                           Member("LineLength", &Printer::LineLength),
                           Member("PrintFullString", &Printer::PrintFullString),
                           Member("LocalConnect", &Printer::LocalConnect),
                           Member("NetCon", &Printer::NetCon),
                           Member("PrinterEscPos", &Printer::PrinterEscPos, esc),
                           Member("WinPrint", &Printer::WinPrint, win),
                           Member("Fr", &Printer::Fr, fr), Member("Pdf", &Printer::Pdf, pdf),
                           Member("PrintErrors", &Printer::PrintErrors),
                           Member("Drawer", &Printer::Drawer, drawer),
                           Member("Language", &Printer::Language)});
  return d;
}

}  // namespace verolin::structs
