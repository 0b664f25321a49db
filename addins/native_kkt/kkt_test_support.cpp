/*
 * Loads the add-in into a host session for each test, attaches it, turns on logging into the
 * fixture's folder and points it at the REST fake; then wraps calls, UTF-8 strings and log reads,
 * and reads typed results.
 */
#include "addins/native_kkt/kkt_test_support.h"

#include "addins/unt/utf.h"

namespace kkt_test {

void KktTest::SetUp() {
  std::string error;
  // RTLD_NOW resolves all symbols at load time, and RTLD_LOCAL keeps them from libraries loaded
  // later.
  s = addin_host::Session::Start(TOLVENAKKT_PATH, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL, &error);
  ASSERT_NE(s, nullptr) << error;
  ASSERT_TRUE(s->Attach());
  Set(u"LogIsEnabled", u"true");
  Set(u"LogPath", unt::Utf8ToUtf16(dir.str()));
  Set(u"IP", u"127.0.0.1");
  Set(u"Port", unt::Utf8ToUtf16(fake.port_text()));
}

void KktTest::Set(const std::u16string& name, const std::u16string& value) {
  CallResult r = s->object->Call(u"SetParameter", {s->strings.Wide(name), s->strings.Wide(value)});
  // r.ok checks only that the call went through, not its return value.
  ASSERT_TRUE(r.ok);
}

T1CVariant KktTest::W(const std::string& text) { return s->strings.Wide(unt::Utf8ToUtf16(text)); }

CallResult KktTest::Call(const std::u16string& method, std::vector<T1CVariant> params) {
  return s->object->Call(method, std::move(params));
}

std::vector<std::string> KktTest::Log() const {
  return driver_test::LogLines(dir.path() / "TolvenaKZKKT.log");
}

std::vector<std::string> KktTest::LogSince(size_t from) const {
  std::vector<std::string> all = Log();
  // The min keeps a start beyond a shorter log from reading out of range.
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                  all.end());
}

bool BoolOf(const T1CVariant& v) {
  // EXPECT reports a wrong type without stopping the test.
  EXPECT_EQ(v.vt, platform::VTYPE_BOOL);
  return v.Value.bVal != 0;
}

int32_t IntOf(const T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_I4);
  return v.Value.lVal;
}

std::string TextOf(const T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_PWSTR);
  return addin_host::TextOf(v);
}

}  // namespace kkt_test
