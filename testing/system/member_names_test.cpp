// The real service matching body members to fields without regard to letter case, as Unicode
// simple case folding does (ſ is an s, the Kelvin sign K a k), and masking the secret members of
// the body log line under the same folding.

#include <gtest/gtest.h>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

class MemberNames : public testkit::ServiceTest {};

TEST_F(MemberNames, MatchUnderSimpleCaseFolding) {
  struct Case {
    const char* path;
    Json body;
    const char* setting;  // the Printer setting it changes, or nullptr
    Json want;            // the reply's code, or the setting's value
  } cases[] = {
      {"/settings/printer", {{"PrintFull\u017Ftring", true}, {"LineLength", 40}}, "PrintFullString", true},
      {"/settings/printer", {{"PRINTFULL\u017FTRING", false}, {"\u013EineLength", 41}}, "LineLength", 0},  // ľ is no l
      {"/settings/printer", {{"LINELENGTH", 42}}, "LineLength", 42},
      {"/ticket/open", {{"tic\u212Aet_type", "sale"}}, nullptr, 200},  // with no type it is refused
      {"/ticket/cancel", nullptr, nullptr, 200},
      {"/ticket/open", {{"tic\u212Aet_type", "s\u0251le"}}, nullptr, 400},  // the value is not folded
  };
  for (const auto& c : cases) {
    const Json reply = Call(c.path == std::string("/ticket/cancel") ? "GET" : "POST", c.path, c.body);
    if (c.setting) {
      ASSERT_EQ(reply["code"], 200) << c.body.dump();
      EXPECT_EQ(Call("GET", "/settings")["data"]["Printer"][c.setting], c.want) << c.body.dump();
    } else {
      EXPECT_EQ(reply["code"], c.want) << c.body.dump() << " " << reply.dump();
    }
  }
}

// A key that the decoder would give to a secret field is masked in the debug line of the body,
// whatever its letters fold from; only the members' values are masked, the keys stay.
TEST_F(MemberNames, TheBodyLogMasksFoldedSecretKeys) {
  const std::pair<const char*, const char*> secrets[] = {
      {"pa\u017F\u017Fword", "Pw-fold-17f"},
      {"PA\u017FSWORD", "Pw-fold-upper"},
      {"PinCode", "Pin-fold-ascii"},
  };
  for (const auto& [key, value] : secrets) {
    EXPECT_EQ(Call("POST", "/printString", {{"print_text", "x"}, {key, value}})["code"], 200) << key;
  }
  ASSERT_TRUE(service_->Stop().clean());
  const std::string log = testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log");
  for (const auto& [key, value] : secrets) {
    EXPECT_EQ(log.find(value), std::string::npos) << key;
    EXPECT_NE(log.find("\"" + std::string(key) + R"(":"******")"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace verolin::system_test
