#include "service/config/yaml_file.h"

#include <gtest/gtest.h>

namespace verolin::config {
namespace {

TEST(YamlFile, ReadsNestedKeysLowerCasedAndDotted) {
  Result<Leaves> leaves = ParseYamlLeaves(
      "Server:\n  PORT: 9000\n  Cors:\n    allowedOrigin: '*'\nname:\nlist: [1, 2]\n");
  ASSERT_TRUE(leaves.ok()) << leaves.error().text();
  Leaves expected = {{"server.port", "9000"},
                     {"server.cors.allowedorigin", "*"},
                     {"name", std::nullopt},
                     {"list", std::nullopt}};
  EXPECT_EQ(leaves.value(), expected);
}

TEST(YamlFile, RefusesTextThatIsNotAMapping) {
  for (const char* text : {"server: [unclosed", "just a text", "- a\n- b\n"}) {
    Result<Leaves> leaves = ParseYamlLeaves(text);
    ASSERT_FALSE(leaves.ok()) << text;
    EXPECT_TRUE(leaves.error().message().starts_with("While parsing config: ")) << text;
  }
  EXPECT_TRUE(ParseYamlLeaves("").ok());  // an empty file holds no keys
}

TEST(YamlFile, TextsReadBackUnchanged) {
  for (const char* text : {"", "*", "8900", "0.0.0.0", "true", "no", "null", "~", "a: b", "x #y",
                           "-x", " padded ", "say \"hi\"", "back\\slash", "two\nlines", "tab\there",
                           "Ключ кассы", "/api/v1", "GET, POST", "ends:"}) {
    Cfg cfg;
    cfg.Name = text;
    Result<Leaves> leaves = ParseYamlLeaves(EncodeYaml(cfg));
    ASSERT_TRUE(leaves.ok()) << text << ": " << leaves.error().text();
    EXPECT_EQ(leaves.value().at("name"), std::optional<std::string>(text)) << EncodeYaml(cfg);
  }
}

}  // namespace
}  // namespace verolin::config
