// Replies of the service that the add-in must survive, loaded through the test host.
#include <string>
#include <vector>

#include "addins/native_kkt/kkt_test_support.h"

namespace kkt_test {
namespace {

TEST_F(KktTest, AReplyNestedTooDeepFailsTheCallAndTheHostGoesOn) {
  // About 200 KB, far under the reply limit.
  fake.Set("GET", "/api/v1/version",
           RestFake::Ok(std::string(100000, '[') + std::string(100000, ']')));
  s->connection.Clear();
  CallResult version = Call(u"GetVersion");
  EXPECT_FALSE(BoolOf(version.ret));
  ASSERT_EQ(s->connection.errors().size(), 1u);
  EXPECT_EQ(s->connection.errors()[0].code, 1006);
  EXPECT_EQ(s->connection.errors()[0].description,
            u"the service's reply nests deeper than 1000 levels");
  std::vector<std::string> log = Log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"    Error: the service's reply nests deeper than 1000 levels",
                                      "}"}));

  fake.Set("GET", "/api/v1/version", RestFake::Ok(R"("1.2.5")"));
  EXPECT_EQ(TextOf(Call(u"GetVersion").ret), "1.2.5");
}

}  // namespace
}  // namespace kkt_test
