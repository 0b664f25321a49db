/*
 * Keeps a process-wide registry of API document descriptions keyed by instance name, guarded by
 * one mutex. Each read fills the template's placeholders with the JSON-escaped fields, so stored
 * entries keep their raw values. ServiceApiDoc builds the service's own entry from an embedded
 * template.
 */
#include "service/web/api_doc.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/gofmt.h"
#include "service/web/embedded.h"
#include "service/web/file_tree.h"

namespace verolin::web {

namespace {

// Function-local statics are built on first use, so registration works from any static
// initializer.
std::mutex& DocsMutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, ApiDocInfo, std::less<>>& Docs() {
  static std::map<std::string, ApiDocInfo, std::less<>> docs;
  return docs;
}

// The text of a JSON string's contents (without the quotes); invalid UTF-8 is replaced.
std::string JsonEscape(std::string_view text) {
  std::string quoted = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The dump is always a quoted JSON string, so dropping the first and last characters leaves only
  // the escaped contents.
  return quoted.substr(1, quoted.size() - 2);
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += "\"" + JsonEscape(items[i]) + "\"";
  }
  return out + "]";
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string Fill(const ApiDocInfo& info) {
  std::string doc = info.template_text;
  ReplaceAll(doc, "{{.Version}}", JsonEscape(info.version));
  ReplaceAll(doc, "{{.Host}}", JsonEscape(info.host));
  ReplaceAll(doc, "{{.BasePath}}", JsonEscape(info.base_path));
  ReplaceAll(doc, "{{.Title}}", JsonEscape(info.title));
  ReplaceAll(doc, "{{.Description}}", JsonEscape(info.description));
  // Schemes go in as a whole JSON array with its own brackets and quotes.
  ReplaceAll(doc, "{{.Schemes}}", JsonList(info.schemes));
  return doc;
}

}  // namespace

void RegisterDoc(ApiDocInfo info) {
  std::lock_guard lock(DocsMutex());
  std::string name = info.instance_name;
  // The name is copied before `info` is moved; a second registration under the same name replaces
  // the first.
  Docs().insert_or_assign(std::move(name), std::move(info));
}

Result<std::string> ReadDoc(std::string_view instance) {
  std::lock_guard lock(DocsMutex());
  // The transparent comparator lets `find` take the string_view without building a string.
  auto it = Docs().find(instance);
  if (it == Docs().end()) return Error::New(Sprintf("no API document registered as %v", std::string(instance)));
  return Fill(it->second);
}

void UnregisterAllDocs() {
  std::lock_guard lock(DocsMutex());
  Docs().clear();
}

ApiDocInfo ServiceApiDoc() {
  ApiDocInfo info;
  info.version = "1.0.0";
  info.host = "127.0.0.1:8900";
  info.base_path = "/api/v1";
  info.title = "Tolvena Driver API";
  info.description = "Описание API для взаимодействия интеграции.";
  info.instance_name = std::string(kApiDocInstance);
  // A missing template leaves empty template text, so ReadDoc then returns an empty document.
  info.template_text = std::string(FileTree(DocTemplateFiles()).File("doc.json.tmpl").value_or(""));
  return info;
}

void RegisterServiceApiDoc() { RegisterDoc(ServiceApiDoc()); }

}  // namespace verolin::web
