/*
 * Lists each leaf setting of a Cfg as a dotted name paired with a typed pointer into that one Cfg.
 * The overlay and the YAML writer both walk this list, so they can read and write every setting by
 * name without knowing the struct's layout. The list's order is the order in which the writer
 * emits keys. It opens a section again whenever the previous field's sections differ, so a section
 * split by another section's fields would be written twice.
 */
#include "service/config/fields.h"

#include "common/ascii.h"

namespace verolin::config {

// The pointers refer into `c`, so the list must not outlive it. A copy of Cfg needs its own call.
std::vector<Field> Fields(Cfg& c) {
  // These are references into `c`, so entries built through them point into the same Cfg.
  uniprint::Printer& p = c.Printer;
  ServerSettings& s = c.Server;
  // A field is read, overridden by a variable and saved only if it has an entry here. Its
  // lower-cased name is both the file key and the base of the variable name, so two names that
  // differ only in case would share one key, and in the overlay's map the first of them wins.
  return {
      {"Name", &c.Name},
      {"Api.Url", &c.Api.Url},
      {"Ecr.SerialNumber", &c.Ecr.SerialNumber},
      {"Ecr.Password", &c.Ecr.Password},
      {"Ecr.PinCode", &c.Ecr.PinCode},
      {"Printer.Enable", &p.Enable},
      {"Printer.Type", &p.Type},
      {"Printer.LineLength", &p.LineLength},
      {"Printer.PrintFullString", &p.PrintFullString},
      {"Printer.LocalConnect", &p.LocalConnect},
      {"Printer.NetCon", &p.NetCon},
      {"Printer.PrinterEscPos.CodePage", &p.PrinterEscPos.CodePage},
      {"Printer.PrinterEscPos.QRAsImg", &p.PrinterEscPos.QRAsImg},
      {"Printer.WinPrint.Name", &p.WinPrint.Name},
      {"Printer.WinPrint.Orientarion", &p.WinPrint.Orientarion},
      {"Printer.WinPrint.Format", &p.WinPrint.Format},
      {"Printer.WinPrint.Preview", &p.WinPrint.Preview},
      {"Printer.Fr.Protocol", &p.Fr.Protocol},
      {"Printer.Fr.Port", &p.Fr.Port},
      {"Printer.Fr.Operator", &p.Fr.Operator},
      {"Printer.Fr.Password", &p.Fr.Password},
      {"Printer.Fr.ConPasswd", &p.Fr.ConPasswd},
      {"Printer.Pdf.Path", &p.Pdf.Path},
      {"Printer.PrintErrors", &p.PrintErrors},
      {"Printer.Drawer.Number", &p.Drawer.Number},
      {"Printer.Drawer.Time1", &p.Drawer.Time1},
      {"Printer.Drawer.Time2", &p.Drawer.Time2},
      {"Printer.Drawer.AutoOpen", &p.Drawer.AutoOpen},
      {"Printer.Language", &p.Language},
      {"Server.Ip", &s.Ip},
      {"Server.Port", &s.Port},
      {"Server.StorePath", &s.StorePath},
      {"Server.UploadLimit", &s.UploadLimit},
      {"Server.UploadPath", &s.UploadPath},
      {"Server.RouterBasePath", &s.RouterBasePath},
      {"Server.Cors.AllowedHeader", &s.Cors.AllowedHeader},
      {"Server.Cors.AllowedMethod", &s.Cors.AllowedMethod},
      {"Server.Cors.AllowedOrigin", &s.Cors.AllowedOrigin},
      {"Server.Crypt.CryptPrivateKeyFile", &s.Crypt.CryptPrivateKeyFile},
      {"Server.Crypt.CryptPublicKeyFile", &s.Crypt.CryptPublicKeyFile},
      {"Log.Level", &c.Log.Level},
      {"Log.Age", &c.Log.Age},
      {"Log.Size", &c.Log.Size},
      {"Log.Compress", &c.Log.Compress},
      {"Log.Backups", &c.Log.Backups},
      {"Log.Console", &c.Log.Console},
  };
}

// For example, "Server.Cors.AllowedOrigin" gives "server.cors.allowedorigin", which is how the
// parsed file's keys are written too.
std::string KeyOf(std::string_view name) {
  return ToLowerAscii(name);
}

}  // namespace verolin::config
