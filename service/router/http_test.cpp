/*
 * Tests the canonical spelling of header names, the ordered case-insensitive header list, and the
 * ResponseRecorder rule that headers are fixed at the first status.
 */
#include "service/router/http.h"

#include <gtest/gtest.h>

namespace verolin::router {
namespace {

// After each '-' the next character is upper-cased, so "x-b3--id" gives "X-B3--Id". A space or a
// non-ASCII byte returns the name unchanged, and "" stays "".
TEST(Headers, NamesTakeTheirUsualSpellingUnlessTheyAreNoToken) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"content-type", "Content-Type"},
      {"ACCESS-CONTROL-ALLOW-ORIGIN", "Access-Control-Allow-Origin"},
      {"x-b3--id", "X-B3--Id"},
      {"-lead", "-Lead"},
      {"bad name", "bad name"},
      {"naïve-header", "naïve-header"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.name), c.key) << c.name;
}

TEST(Headers, KeepOrderAndMatchNamesInAnyCase) {
  Headers h;
  // Twelve fields go past the eight reserved at the first Add.
  for (int i = 0; i < 12; ++i) h.Add("x-n" + std::to_string(i), std::to_string(i));
  h.Add("X-N3", "again");
  // Set deletes x-n5 and appends it, so "X-N5=five" ends the list. Get returns the first X-N3,
  // "3", not "again".
  h.Set("x-n5", "five");
  h.Del("X-N0");
  EXPECT_EQ(h.Get("X-N3"), "3");
  EXPECT_EQ(h.Get("x-n5"), "five");
  EXPECT_FALSE(h.Has("x-n0"));
  EXPECT_EQ(h.Get("x-missing"), "");
  std::string order;
  for (const auto& [k, v] : h.fields()) order += k + "=" + v + " ";
  EXPECT_EQ(order, "X-N1=1 X-N2=2 X-N3=3 X-N4=4 X-N6=6 X-N7=7 X-N8=8 X-N9=9 X-N10=10 X-N11=11 X-N3=again X-N5=five ");
}

// The second WriteHeader is ignored. After the status, Header() hands back a copy: Get sees "2",
// the response keeps X-A=1 and lacks X-B.
TEST(ResponseRecorder, HeadersChangedAfterTheStatusAreNotSentYetStayReadable) {
  ResponseRecorder w;
  w.Header().Set("X-A", "1");
  w.WriteHeader(201);
  EXPECT_EQ(w.Header().Get("X-A"), "1");
  w.Header().Set("X-A", "2");
  w.Header().Add("X-B", "3");
  w.WriteHeader(500);
  w.Write("body");
  EXPECT_EQ(w.Header().Get("X-A"), "2");
  EXPECT_EQ(w.response().status, 201);
  EXPECT_EQ(w.response().headers.Get("X-A"), "1");
  EXPECT_FALSE(w.response().headers.Has("X-B"));
  EXPECT_EQ(w.response().body, "body");

  // A Write without a status implies 200 and fixes the headers as they stood at that moment.
  ResponseRecorder implied;
  implied.Header().Set("X-A", "1");
  implied.Write("x");
  implied.Header().Del("X-A");
  EXPECT_EQ(implied.response().status, 200);
  EXPECT_EQ(implied.response().headers.Get("X-A"), "1");
}

}  // namespace
}  // namespace verolin::router
