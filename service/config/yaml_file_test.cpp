/*
 * Checks the YAML reader and writer together. Keys come back flattened and lower-cased, and text
 * whose top is not a mapping is refused. Any Name text survives an encode followed by a parse, and
 * alias expansion is cut off by key count and by depth.
 */
#include "service/config/yaml_file.h"

#include <gtest/gtest.h>

#include <string>

namespace verolin::config {
namespace {

TEST(YamlFile, ReadsNestedKeysLowerCasedAndDotted) {
  // A null value and a flow list both come back as keys with no value.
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
  // An empty document loads as a null node, which the parser returns as no keys.
  EXPECT_TRUE(ParseYamlLeaves("").ok());  // an empty file holds no keys
}

TEST(YamlFile, TextsReadBackUnchanged) {
  // These mix texts that YAML would read as numbers, booleans, nulls, comments or mappings if
  // written bare with texts that stay plain, such as "/api/v1".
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

// Each level names the previous one twice: 2^30 keys from a file of 30 lines.
TEST(YamlFile, RefusesAliasesThatMultiplyKeys) {
  std::string text = "l0: &l0 {a: x, b: x}\n";
  for (int i = 1; i < 30; ++i) {
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {a: *l" + std::to_string(i - 1) +
            ", b: *l" + std::to_string(i - 1) + "}\n";
  }
  // The 30 levels stay under the depth limit, while the key budget runs out near level 13, so the
  // key-count error is the one reported.
  Result<Leaves> leaves = ParseYamlLeaves(text);
  ASSERT_FALSE(leaves.ok());
  EXPECT_EQ(leaves.error().message(), "While parsing config: more than 10000 keys (aliases nested too deep?)");
  // Here the depth grows without end while each level adds one key, so the 64-level guard fires
  // long before the key budget.
  leaves = ParseYamlLeaves("l1: &l1 {a: *l1, b: x}\n");  // a mapping that contains itself
  ASSERT_FALSE(leaves.ok());
  EXPECT_EQ(leaves.error().message(),
            "While parsing config: nested more than 64 levels (an alias inside its own anchor?)");
  // A few aliases, as a hand-written file may use them, still read.
  leaves = ParseYamlLeaves("base: &b {port: 1}\nserver: *b\n");
  ASSERT_TRUE(leaves.ok()) << leaves.error().text();
  // The alias's keys appear under the key that names it.
  EXPECT_EQ(leaves.value().at("server.port"), std::optional<std::string>("1"));
}

}  // namespace
}  // namespace verolin::config
