/*
 * Checks that random ids have the version-4 UUID form and differ from one another, and that
 * receipt ids depend only on their two numbers.
 */
#include "service/tolvena/request_id.h"

#include <gtest/gtest.h>

#include <set>

namespace verolin::tolvena {
namespace {

TEST(RequestId, RandomIdsAreVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = NewRequestId();
    ASSERT_EQ(id.size(), 36u);
    // The dashes stand at 8, 13, 18 and 23, between the 8-4-4-4-12 groups.
    for (size_t j : {8, 13, 18, 23}) EXPECT_EQ(id[j], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    seen.insert(id);
  }
  // All 200 ids differ.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RequestId, ReceiptIdIsTheDigestOfItsNumbers) {
  // md5("00000000050000000004")
  EXPECT_EQ(ReceiptRequestId(5, 4), "5451ab32a491fd8a9eff606498a6262b");
  EXPECT_EQ(ReceiptRequestId(5, 4), ReceiptRequestId(5, 4));
  EXPECT_NE(ReceiptRequestId(5, 4), ReceiptRequestId(5, 5));
  // Without the padding, both pairs would give the text "504" and the same id.
  EXPECT_NE(ReceiptRequestId(50, 4), ReceiptRequestId(5, 40));
}

}  // namespace
}  // namespace verolin::tolvena
