/*
 * Tests host and port splitting, the hosts that are served, the narrower set that counts as this
 * computer, and host-name comparison. Table cases cover the edge forms: trailing dots, brackets,
 * letter case and short IPv4. The last test reads the real machine's names and interfaces.
 */
#include "service/router/served_names.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    // ASSERT ends the case before got or want is dereferenced when only one of them has a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.authority;
    if (got) {
      EXPECT_EQ(got->host, c.want->first) << c.authority;
      EXPECT_EQ(got->port, c.want->second) << c.authority;
    }
  }
}

TEST(ServedNames, AddressesLocalhostAndTheComputersNames) {
  // The three names fold to two keys, so the joined text lists pos1 only once.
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

// What an Origin may name to be a page of the service: this computer, not any address.
TEST(ServedNames, ThisComputerIsLoopbackItsAddressesAndItsNames) {
  // "FE80::1" parses whatever the hex case, so it matches "[fe80::1]"; the constructor skips "no
  // address".
  const ServedNames served({"POS1", "pos1.shop.lan."}, {"192.168.1.20", "FE80::1", "2001:db8::20", "no address"});
  struct Case {
    std::string host;
    bool own;
  } cases[] = {
      {"127.0.0.1", true},         {"127.5.5.5", true},          {"127.255.255.255", true},
      {"[::1]", true},             {"[0:0::1]", true},           {"[::ffff:127.0.0.1]", true},
      {"192.168.1.20", true},      {"192.168.1.20.", true},      {"[::ffff:192.168.1.20]", true},
      {"[fe80::1]", true},         {"[2001:DB8::20]", true},     {"localhost", true},
      {"LocalHost.", true},        {"pos1", true},               {"Pos1.Shop.Lan", true},
      {"203.0.113.7", false},      {"192.168.1.66", false},      {"128.0.0.1", false},
      {"0.0.0.0", false},          {"[2001:db8::1]", false},     {"[::]", false},
      {"[::2]", false},            {"[::ffff:203.0.113.7]", false}, {"[192.168.1.20]", false},
      {"::1", false},              {"evil.example", false},      {"localhost.evil.example", false},
      {"127.1", false},            {"", false},                  {"[no address]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(served.IsThisComputer(c.host), c.own) << c.host;
    if (c.own) {
      EXPECT_TRUE(served.Serves(c.host)) << c.host;
    }
  }
  // With no addresses given, only loopback literals count as this computer.
  EXPECT_FALSE(ServedNames().IsThisComputer("192.168.1.20"));
  EXPECT_TRUE(ServedNames().IsThisComputer("127.0.0.1"));
}

TEST(SameHostName, CaseAndOneTrailingDotDoNotCount) {
  EXPECT_TRUE(SameHostName("POS1.", "pos1"));
  EXPECT_TRUE(SameHostName("[::1]", "[::1]"));
  EXPECT_FALSE(SameHostName("pos1", "pos2"));
  // "pos1.." keys as "pos1.", so it differs from "pos1".
  EXPECT_FALSE(SameHostName("pos1..", "pos1"));
  // Empty names never match, not even each other.
  EXPECT_FALSE(SameHostName("", ""));
}

TEST(ServedNames, ThisComputersOwnNameAndAddressesAreFound) {
  std::vector<std::string> names = ThisComputerNames();
  // This needs gethostname to return a name; the canonical-name lookup may add a second one.
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(ServedNames(names).Serves(names.front()));
  EXPECT_TRUE(ServedNames(names).IsThisComputer(names.front()));
  std::vector<std::string> addresses = ThisComputerAddresses();
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
  const ServedNames served({}, addresses);
  for (const auto& address : addresses) {
    // IPv6 text is given brackets because HostAddress reads IPv6 only inside them.
    EXPECT_TRUE(served.IsThisComputer(address.find(':') == std::string::npos ? address : "[" + address + "]"))
        << address;
  }
}

}  // namespace
}  // namespace verolin::router
