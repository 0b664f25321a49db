// Receipt, text-document and correction packages of the KKT driver.
#include "addins/native_kkt/ntolvena.h"
#include "addins/native_kkt/package.h"

#include <stdexcept>

namespace native_kkt {
namespace {

using driver::Json;

bool HasChild(const pugi::xml_node& root, const char* name) {
  return static_cast<bool>(root.child(name));
}

}  // namespace

// Logs the line's own text when asked, then the request body, and posts it; the result is whether
// the reply was accepted, a refusal being logged with the "    error: " prefix.
bool TAddInNTolvena::PrintPackageLine(const PackageLine& line, bool log_line) {
  if (log_line) WriteLog(line.log_line());
  WriteLog("      " + line.name() + " " + driver::BodyText(line.body()));
  return Accepted(Post(line.route(), line.body()), "    error: ");
}

// Walks the root's children in document order, so open, items and close go out in the order the
// package lists them; the first refused request stops the walk and becomes the false result.
// DocumentNumber and SessionNumber are set from the open reply and overwritten by the close reply.
unt::Variant TAddInNTolvena::MProcessCheck(unt::Variant& DeviceID, unt::Variant& Electronically,
                                           unt::Variant& CheckPackage,
                                           unt::Variant& DocumentNumber,
                                           unt::Variant& SessionNumber, unt::Variant& FiscalSign,
                                           unt::Variant& AddressSiteInspections) {
  return Frame(
      "ProcessCheck (DeviceID: " + DeviceID.ToText() + ", Electronically: " +
          Electronically.ToText() + ", DocumentPackage: " + CheckPackage.ToText() + ") {",
      [&]() -> unt::Variant {
        pugi::xml_document doc;
        ReadPackage(CheckPackage.ToText(), doc);
        pugi::xml_node root = doc.document_element();
        // Without payments the receipt could never be closed: nothing is sent.
        if (HasChild(root, "Parameters") && !HasChild(root, "Payments")) {
          throw std::runtime_error("the receipt package has Parameters but no Payments");
        }
        bool result = true;
        // Children other than Parameters, Positions and Payments send nothing and only log their
        // braces.
        for (pugi::xml_node child = root.first_child(); child && result;
             child = child.next_sibling()) {
          WriteLog("{");
          std::string name = child.name();
          if (name == "Parameters") {
            Json body = OpenBody(child);
            WriteLog("      Parameters " + driver::BodyText(body));
            Json reply = Post("/api/v1/ticket/open", body);
            result = Accepted(reply, "    error: ");
            if (result) {
              DocumentNumber = driver::Integer(reply, "data.document");
              SessionNumber = driver::Integer(reply, "data.shift");
            }
          } else if (name == "Positions") {
            // Inside Positions, FiscalString becomes an item, TextString and Barcode are printed
            // with their log line, and any other element is skipped; a refusal stops the remaining
            // positions and, through result, the outer walk.
            for (pugi::xml_node position = child.first_child(); position && result;
                 position = position.next_sibling()) {
              if (std::string_view(position.name()) == "FiscalString") {
                Json body = ItemBody(position);
                WriteLog("      FiscalString " + driver::BodyText(body));
                result = Accepted(Post("/api/v1/ticket/addItem", body), "    error: ");
              } else if (PackageLine line(position); line.valid()) {
                result = PrintPackageLine(line, true);
              }
            }
          } else if (name == "Payments") {
            Json body = CloseBody(child);
            WriteLog("      Payments " + driver::BodyText(body));
            Json reply = Post("/api/v1/ticket/close", body);
            result = Accepted(reply, "    error: ");
            if (result) {
              DocumentNumber = driver::Integer(reply, "data.document");
              SessionNumber = driver::Integer(reply, "data.shift");
              WriteLog("    CheckNumber: " + DocumentNumber.ToText() +
                       ", SessionNumber: " + SessionNumber.ToText());
              // The url and fiscal sign are copied only when the reply carries non-null values, so
              // otherwise the host's variants keep what they held.
              if (!driver::IsNull(reply, "data.url")) {
                AddressSiteInspections = driver::Text(reply, "data.url");
              }
              if (!driver::IsNull(reply, "data.fiscal_sign")) {
                FiscalSign = driver::Text(reply, "data.fiscal_sign");
              }
            }
          }
          WriteLog("}");
        }
        return result;
      });
}

// Each child of the document element is printed as its own non-fiscal document: an open, its lines
// if it is Positions, then a close.
unt::Variant TAddInNTolvena::MPrintTextDocument(unt::Variant& DeviceID,
                                                unt::Variant& DocumentPackage) {
  return Frame("PrintTextDocument (DeviceID: " + DeviceID.ToText() +
                   ", DocumentPackage: " + DocumentPackage.ToText() + ") {",
               [&]() -> unt::Variant {
                 pugi::xml_document doc;
                 ReadPackage(DocumentPackage.ToText(), doc);
                 Json open = Json::object();
                 open["ticket_type"] = "nonFiscal";
                 const Json close = Json::object();
                 // The result is that of the opens and lines alone: the service opens nothing
                 // for a non-fiscal opening and refuses the empty close, so counting the close
                 // would fail every document that was printed. Its refusal is still logged.
                 bool all_printed = true;
                 for (pugi::xml_node child : doc.document_element().children()) {
                   bool ok = Accepted(Post("/api/v1/ticket/open", open), "    error: ");
                   if (std::string_view(child.name()) == "Positions") {
                     // A refused open or line skips this child's remaining lines, but later
                     // children are still opened and printed; one failed child makes the result
                     // false.
                     for (pugi::xml_node position = child.first_child(); position && ok;
                          position = position.next_sibling()) {
                       if (PackageLine line(position); line.valid()) {
                         ok = PrintPackageLine(line, false);
                       }
                     }
                   }
                   // Every child is closed, also after a refused open or line.
                   Accepted(Post("/api/v1/ticket/close", close), "    error: ");
                   all_printed = all_printed && ok;
                 }
                 return all_printed;
               });
}

unt::Variant TAddInNTolvena::MProcessCorrectionCheck(unt::Variant& DeviceID,
                                                     unt::Variant& CheckCorrectionPackage,
                                                     unt::Variant&, unt::Variant&, unt::Variant&,
                                                     unt::Variant&) {
  return Frame("ProcessCheck (DeviceID: " + DeviceID.ToText() +
                   ", CheckCorrectionPackage: " + CheckCorrectionPackage.ToText() + ") {",
               [] { return unt::Variant(true); });
}

}  // namespace native_kkt
