/*
 * Tests the reply readers on parsed texts: each case runs ParseReply, then ParseResponse, Text,
 * Member, IsNull or Integer, and checks the values read or that bad input throws
 * std::runtime_error. It also covers the forms ParseWholeNumber accepts and the escaping done by
 * EcraningString.
 */
#include "addins/driver/reply.h"

#include <gtest/gtest.h>

#include "addins/driver/xml_text.h"

namespace driver {
namespace {

TEST(ReplyTest, StatusDecidesTheResult) {
  EXPECT_TRUE(ParseResponse(ParseReply(R"({"status":true})")));
  EXPECT_FALSE(ParseResponse(ParseReply(R"({"status":false})")));
  EXPECT_FALSE(ParseResponse(ParseReply(R"({"status":null})")));
  EXPECT_FALSE(ParseResponse(ParseReply(kPresetFailureReply)));
  EXPECT_THROW(ParseResponse(ParseReply(R"({"code":200})")), std::runtime_error);
  EXPECT_THROW(ParseResponse(ParseReply(R"({"status":"yes"})")), std::runtime_error);
  EXPECT_THROW(ParseReply("<html>"), std::runtime_error);
  EXPECT_THROW(ParseReply(""), std::runtime_error);
  // The explicit length of 20 keeps the NUL and the junk after it in the view; without it the view
  // would end at the NUL and the reply would parse.
  EXPECT_THROW(ParseReply(std::string_view("{\"status\":true}\0junk", 20)), std::runtime_error);
}

TEST(ReplyTest, DottedPaths) {
  Json d = ParseReply(
      R"({"data":{"Ecr":{"SerialNumber":"SN-1"},"Printer":{"LineLength":48},"n":null,)"
      R"("flag":true,"list":[1,2]},"code":400})");
  EXPECT_EQ(Text(d, "data.Ecr.SerialNumber"), "SN-1");
  EXPECT_EQ(Text(d, "data.Printer.LineLength"), "48");
  EXPECT_EQ(Text(d, "data.flag"), "true");
  EXPECT_EQ(Text(d, "data.list"), "[1,2]");
  EXPECT_EQ(Integer(d, "code"), 400);
  EXPECT_TRUE(IsNull(d, "data.n"));
  EXPECT_THROW(Text(d, "data.n"), std::runtime_error);
  EXPECT_THROW(Member(d, "data.Ecr.Password"), std::runtime_error);
  // "data.n" exists but is null, so the step to "x" finds no object and throws.
  EXPECT_THROW(Member(d, "data.n.x"), std::runtime_error);
  EXPECT_THROW(Member(d, "data.Ecr.SerialNumber.x"), std::runtime_error);
  try {
    Member(d, "data.missing");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("data.missing"), std::string::npos);
  }
}

TEST(ReplyTest, KeysKeepTheirOrderAndATwiceGivenKeyItsFirstPlaceAndLastValue) {
  Json d = ParseReply(R"({"data":{"z":1,"a":{"k":[1,{"y":null}]},"z":{"last":true},"m":"\u00e9\n"}})");
  EXPECT_EQ(Text(d, "data"), R"({"z":{"last":true},"a":{"k":[1,{"y":null}]},"m":"é\n"})");
  EXPECT_EQ(Text(d, "data.z.last"), "true");
  // The text of a member is the JSON library's own compact form.
  const char* kinds = R"([0,-1,18446744073709551615,-9223372036854775808,1.5,1e300,2.0,-0.0,"\"\\\u0001",{},[],[{}]])";
  EXPECT_EQ(Text(ParseReply(std::string(R"({"v":)") + kinds + "}"), "v"), Json::parse(kinds).dump());
  // Many keys, ten of them given twice.
  std::string many = "{";
  // Keys k0 to k9 come twice (for i and i + 30), and 30 distinct keys pass the eight searched in
  // order, so the key index is used.
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  many.back() = '}';
  EXPECT_EQ(Text(ParseReply(R"({"v":)" + many + "}"), "v"), Json::parse(many).dump());
}

TEST(ReplyTest, RepliesNestingDeeperThanTheLimitAreRefused) {
  auto nested = [](size_t levels) {  // levels counted with the envelope
    return R"({"status":true,"data":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  Json d = ParseReply(nested(kMaxReplyDepth));
  // 1000 levels are the envelope plus 999 arrays, so the text is 999 '[' then 999 ']'.
  EXPECT_EQ(Text(d, "data").size(), 2 * (kMaxReplyDepth - 1));
  for (size_t levels : {kMaxReplyDepth + 1, size_t{100000}}) {
    try {
      ParseReply(nested(levels));
      FAIL() << levels;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the service's reply nests deeper than 1000 levels");
    }
  }
}

TEST(ReplyTest, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"41", 41},      {"-3", -3},          {"+7", 7},        {"0", 0},
               {"48.5", {}},    {"abc", {}},         {"", {}},         {" 4", {}},
               {"4 ", {}},      {"+-4", {}},         {"2147483647", 2147483647},
               {"2147483648", {}}};
  // "+-4" fails because a '-' after the stripped '+' is refused; "2147483648" is out of range.
  for (const Case& c : cases) EXPECT_EQ(ParseWholeNumber(c.text), c.value) << c.text;
}

TEST(XmlTextTest, EscapesTheFiveCharacters) {
  EXPECT_EQ(EcraningString(R"(a&b<c"d'e>f)"), "a&amp;b&lt;c&quot;d&apos;e&gt;f");
  // Entities already present are escaped again.
  EXPECT_EQ(EcraningString("&amp;"), "&amp;amp;");
  EXPECT_EQ(EcraningString("Пароль"), "Пароль");
  EXPECT_EQ(EcraningString(""), "");
}

}  // namespace
}  // namespace driver
