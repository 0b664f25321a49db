/*
 * Implements the end-to-end fixture's setup and small readers for result records. SetUp starts the
 * service chain, loads the add-in through a host session, attaches it and sets its IP and Port
 * parameters; tests then drive it through Call, W and Outs. BoolOf, IntOf and TextOf record a
 * non-fatal failure when a record has the wrong type, and then still return a value.
 */
#include "testing/addin_e2e/addin_fixture.h"

#include <cstdio>

#include "addins/unt/utf.h"

namespace addin_e2e {

void AddinE2eTest::SetUp() {
  if (!ServiceStack::ProgramsBuilt()) {
    GTEST_SKIP() << "the x64 programs verolin and fake-cloud are not built (build the default preset first)";
  }
  // Start returns "" on success and otherwise the reason for the failure; being an ASSERT, a
  // failure ends SetUp before the add-in is loaded.
  ASSERT_EQ(stack.Start(), "");
  std::string error;
  s = addin_host::Session::Start(library_, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL, &error);
  ASSERT_NE(s, nullptr) << error;
  ASSERT_TRUE(s->Attach());
  // IP is always the loopback address and only the port comes from the stack; SetParameter must
  // answer true for both.
  for (auto [name, value] : {std::pair{u"IP", std::string("127.0.0.1")}, {u"Port", stack.port_text()}}) {
    ASSERT_TRUE(BoolOf(Call(u"SetParameter", {s->strings.Wide(name), W(value)}).ret));
  }
}

addin_host::CallResult AddinE2eTest::Call(std::u16string_view method, std::vector<platform::T1CVariant> params) {
  addin_host::CallResult r = s->object->Call(method, std::move(params));
  // EXPECT rather than ASSERT, so the result is still returned; ok is also false when the method
  // name is not found.
  EXPECT_TRUE(r.ok) << "the host call failed";
  return r;
}

platform::T1CVariant AddinE2eTest::W(const std::string& text) {
  return s->strings.Wide(unt::Utf8ToUtf16(text));
}

std::vector<platform::T1CVariant> AddinE2eTest::Outs(size_t n) {
  return std::vector<platform::T1CVariant>(n, addin_host::Empty());
}

bool BoolOf(const platform::T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_BOOL);
  // A record of another type gives false after the expectation has failed.
  return v.vt == platform::VTYPE_BOOL && v.Value.bVal != 0;
}

int32_t IntOf(const platform::T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_I4);
  return v.vt == platform::VTYPE_I4 ? v.Value.lVal : 0;
}

std::string TextOf(const platform::T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_PWSTR);
  return addin_host::TextOf(v);
}

std::string MoneyText(const Json& money) {
  if (!money.is_object()) return "?";
  std::string bills = money.value("bills", std::string("0"));
  char coins[8];
  // Coins are padded to two digits, so {"bills":"12","coins":5} gives "12.05"; a missing bills or
  // coins value counts as "0" or 0.
  std::snprintf(coins, sizeof coins, "%02d", money.value("coins", 0));
  return bills + "." + coins;
}

}  // namespace addin_e2e
