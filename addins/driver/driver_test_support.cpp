/*
 * Helpers for add-in tests. LogLines turns a log file into lines without their stamps.
 * AddinTest::SetUp loads the add-in through the test host, attaches its object and sets four
 * parameters, and must run before Set, W, Call or the log readers, since all of them use the
 * session `s` it creates. BoolOf, IntOf and TextOf record a test failure on a wrong type but still
 * return what they read.
 */
#include "addins/driver/driver_test_support.h"

#include <dlfcn.h>

#include <regex>

#include "addins/unt/utf.h"

namespace driver_test {

std::vector<std::string> LogLines(const std::filesystem::path& file) {
  // Anchored at the line start, so a line with a stamp only further in is kept whole behind "NO
  // STAMP: ".
  static const std::regex kStamp(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\| )");
  std::vector<std::string> lines;
  std::string text = ReadFile(file);
  size_t start = 0;
  // A final CR adds no empty line, because the loop stops once `start` reaches the size; two
  // stamped lines each ending in CR give exactly two entries.
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::smatch m;
    lines.push_back(std::regex_search(line, m, kStamp) ? m.suffix().str() : "NO STAMP: " + line);
    start = end + 1;
  }
  return lines;
}

void AddinTest::SetUp() {
  std::string error;
  s = addin_host::Session::Start(library_, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL, &error);
  ASSERT_NE(s, nullptr) << error;
  ASSERT_TRUE(s->Attach());
  Set(u"LogIsEnabled", u"true");
  Set(u"LogPath", unt::Utf8ToUtf16(dir.str()));
  Set(u"IP", u"127.0.0.1");
  Set(u"Port", unt::Utf8ToUtf16(fake.port_text()));
}

void AddinTest::Set(const std::u16string& name, const std::u16string& value) {
  addin_host::CallResult r =
      s->object->Call(u"SetParameter", {s->strings.Wide(name), s->strings.Wide(value)});
  ASSERT_TRUE(r.ok);
}

platform::T1CVariant AddinTest::W(const std::string& text) {
  return s->strings.Wide(unt::Utf8ToUtf16(text));
}

addin_host::CallResult AddinTest::Call(const std::u16string& method,
                                       std::vector<platform::T1CVariant> params) {
  return s->object->Call(method, std::move(params));
}

std::vector<std::string> AddinTest::Log() const { return LogLines(LogFile()); }

std::vector<std::string> AddinTest::LogSince(size_t from) const {
  std::vector<std::string> all = Log();
  // Clamping `from` gives an empty list instead of an iterator past the end, e.g. from 7 with 5
  // lines.
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                  all.end());
}

bool BoolOf(const platform::T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_BOOL);
  return v.Value.bVal != 0;
}

int32_t IntOf(const platform::T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_I4);
  return v.Value.lVal;
}

std::string TextOf(const platform::T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_PWSTR);
  return addin_host::TextOf(v);
}

}  // namespace driver_test
