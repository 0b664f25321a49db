// The KKT add-in's receipt and text packages, read the way the add-in reads them: every package
// either ends in the reader's clear error or gives bodies that write out as JSON, and the tree the
// add-in walks holds the elements and attribute values that expat, which judged the package, saw.

#include <expat.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// Elements in document order as "<name" followed by "|attribute=value" items, and ">" at their
// end, as expat reports them.
std::vector<std::string> ExpatElements(const std::string& text) {
  std::vector<std::string> seen;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                 XML_ParserFree);
  XML_SetUserData(parser.get(), &seen);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        std::string item = std::string("<") + name;
        for (size_t i = 0; attributes[i] != nullptr; i += 2) {
          item += std::string("|") + attributes[i] + "=" + attributes[i + 1];
        }
        static_cast<std::vector<std::string>*>(data)->push_back(item);
      },
      [](void* data, const XML_Char*) {
        static_cast<std::vector<std::string>*>(data)->push_back(">");
      });
  Require(XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) ==
              XML_STATUS_OK,
          "expat refuses a package the reader accepted");
  return seen;
}

pugi::xml_node FirstElement(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  return node;
}

// The same from the tree the add-in walks (without recursion: packages may nest deep).
std::vector<std::string> TreeElements(const pugi::xml_document& doc) {
  std::vector<std::string> seen;
  pugi::xml_node node = doc.document_element();
  while (node) {
    std::string item = std::string("<") + node.name();
    for (pugi::xml_attribute a : node.attributes()) {
      item += std::string("|") + a.name() + "=" + a.value();
    }
    seen.push_back(item);
    if (pugi::xml_node child = FirstElement(node.first_child())) {
      node = child;
      continue;
    }
    // Close elements until one has a following sibling element.
    while (node) {
      seen.push_back(">");
      if (pugi::xml_node sibling = FirstElement(node.next_sibling())) {
        node = sibling;
        break;
      }
      node = node.parent();
      if (node.type() != pugi::node_element) node = pugi::xml_node();
    }
  }
  return seen;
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
    Require(ExpatElements(text) == TreeElements(doc),
            "the tree differs from the elements expat read");
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      ReadChild(child);
    }
  } catch (const std::runtime_error&) {
    // the reader's refusal, which the add-in reports as error 1006
  }
  return 0;
}
