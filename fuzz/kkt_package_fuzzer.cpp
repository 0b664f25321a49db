// The KKT add-in's receipt and text packages, read the way the add-in reads them: every package
// either ends in the reader's clear error or gives bodies that write out as JSON.

#include <stdexcept>
#include <string>

#include "addins/native_kkt/package.h"
#include "fuzz/fuzz_check.h"

namespace {

using verolin::fuzz::Require;

void RequireWritable(const driver::Json& body) {
  try {
    body.dump();
  } catch (const std::exception&) {
    Require(false, "a request body cannot be written as JSON");
  }
}

void ReadChild(const pugi::xml_node& child) {
  std::string_view name = child.name();
  if (name == "Parameters") RequireWritable(native_kkt::OpenBody(child));
  if (name == "Payments") RequireWritable(native_kkt::CloseBody(child));
  if (name != "Positions") return;
  for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling()) {
    if (std::string_view(item.name()) == "FiscalString") {
      RequireWritable(native_kkt::ItemBody(item));
    } else if (native_kkt::PackageLine line(item); line.valid()) {
      RequireWritable(line.body());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(verolin::fuzz::AsText(data, size));
  // The add-in gets the package from the host as UTF-16 and turns it into valid UTF-8.
  try {
    driver::Json(text).dump();
  } catch (const std::exception&) {
    return 0;
  }
  try {
    pugi::xml_document doc;
    native_kkt::ReadPackage(text, doc);
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      ReadChild(child);
    }
  } catch (const std::runtime_error&) {
    // the reader's refusal, which the add-in reports as error 1006
  }
  return 0;
}
