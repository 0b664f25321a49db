#include "service/router/served_names.h"

#include <gtest/gtest.h>

namespace verolin::router {
namespace {

TEST(SplitHostPort, HostAndPortOrNothing) {
  struct Case {
    std::string authority;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"127.0.0.1:8900", {{"127.0.0.1", "8900"}}},
      {"localhost", {{"localhost", ""}}},
      {"localhost:", {{"localhost", ""}}},
      {"[::1]:8900", {{"[::1]", "8900"}}},
      {"[::1]", {{"[::1]", ""}}},
      {"::1", std::nullopt},  // IPv6 needs its brackets
      {"[::1", std::nullopt},
      {"[::1]8900", std::nullopt},
      {"pos1:89a0", std::nullopt},
      {":8900", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<HostPort> got = SplitHostPort(c.authority);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.authority;
    if (got) {
      EXPECT_EQ(got->host, c.want->first) << c.authority;
      EXPECT_EQ(got->port, c.want->second) << c.authority;
    }
  }
}

TEST(ServedNames, AddressesLocalhostAndTheComputersNames) {
  const ServedNames served({"POS1", "pos1.shop.lan.", "pos1"});
  EXPECT_EQ(served.ComputerNamesText(), "pos1, pos1.shop.lan");
  struct Case {
    std::string host;
    bool served;
  } cases[] = {
      {"127.0.0.1", true},     {"192.168.1.20", true},     {"[::1]", true},
      {"[fe80::1]", true},     {"localhost", true},        {"LocalHost.", true},
      {"pos1", true},          {"Pos1.Shop.Lan", true},    {"pos1.shop.lan.", true},
      {"127.0.0.1.", true},    {"evil.example", false},    {"localhost.evil.example", false},
      {"pos1.evil", false},    {"127.1", false},           {"[127.0.0.1]", false},
      {"[evil]", false},       {"::1", false},             {"", false},
      {".", false},            {"localhost..", false},     {"pos", false},
  };
  for (const auto& c : cases) EXPECT_EQ(served.Serves(c.host), c.served) << c.host;
  EXPECT_FALSE(ServedNames().Serves("pos1"));
  EXPECT_EQ(ServedNames().ComputerNamesText(), "");
}

TEST(ServedNames, ThisComputersOwnNameIsFound) {
  std::vector<std::string> names = ThisComputerNames();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(ServedNames(names).Serves(names.front()));
}

}  // namespace
}  // namespace verolin::router
