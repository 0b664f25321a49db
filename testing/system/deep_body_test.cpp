// The real service given bodies nested as deep as the JSON reader takes, and one level deeper,
// started under stack limits that give threads less stack than such a body needs (glibc sizes a
// thread's default stack from RLIMIT_STACK, 2 MiB when it is unlimited): each is answered and
// the service goes on serving.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

constexpr int kDepthLimit = 10000;

class DeepBodies : public testkit::ServiceTest, public ::testing::WithParamInterface<rlim_t> {
 protected:
  std::optional<rlim_t> StackLimit() const override { return GetParam(); }
};

// `levels` arrays or objects, one inside the other.
std::string Nested(bool arrays, int levels) {
  const std::string open = arrays ? "[" : R"({"a":)";
  std::string s;
  s.reserve(static_cast<size_t>(levels) * (open.size() + 1) + 1);
  for (int i = 0; i < levels; ++i) s += open;
  if (!arrays) s += "1";
  s.append(static_cast<size_t>(levels), arrays ? ']' : '}');
  return s;
}

// The "Max stack size" line of /proc/<pid>/limits.
std::string StackLimitLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max stack size", 0) == 0) return line;
  }
  return "";
}

TEST_P(DeepBodies, AreAnsweredAndTheServiceGoesOn) {
  const std::string limit = GetParam() == RLIM_INFINITY ? "unlimited" : std::to_string(GetParam());
  std::istringstream fields(StackLimitLine(service_->pid()).substr(sizeof "Max stack size" - 1));
  std::string soft;
  fields >> soft;
  ASSERT_EQ(soft, limit) << "the service did not start with the stack limit";

  // Depth counts the body's own object: its member "x" holds the rest, which no field takes.
  struct Case {
    const char* path;
    int depth;
    std::string error;  // "": the depth text
  } cases[] = {
      // Buffered: the record decodes empty, so the close is refused for its payments.
      {"/ticket/close", kDepthLimit, "закрыть чек зес оплаты нельзя"},
      {"/ticket/close", kDepthLimit + 1, ""},
      // Streamed: the settings decode empty, and are refused without a change.
      {"/settings", kDepthLimit, "empty data"},
      {"/settings", kDepthLimit + 1, ""},
  };
  for (const Case& c : cases) {
    for (bool arrays : {true, false}) {
      SCOPED_TRACE(std::string(c.path) + (arrays ? " arrays " : " objects ") + std::to_string(c.depth));
      auto reply = http_->Send("POST", std::string("/api/v1") + c.path, R"({"x":)" + Nested(arrays, c.depth - 1) + "}");
      ASSERT_TRUE(reply.ok()) << reply.error().text() << "\n" << service_->Output();
      EXPECT_EQ(EnvelopeFault(*reply), "");
      EXPECT_EQ(reply->status, 400);
      const std::string error = Json::parse(reply->body, nullptr, false).value("error", "");
      if (c.error.empty()) {
        // The text may name the character that went too deep ("invalid character '[' ...").
        EXPECT_TRUE(error.ends_with("exceeded max depth")) << error;
      } else {
        EXPECT_EQ(error, c.error);
      }
      EXPECT_EQ(Call("GET", "/version")["code"], 200);
    }
  }
  EXPECT_EQ(Call("GET", "/settings")["data"]["Ecr"]["SerialNumber"], "600400300200");
}

INSTANTIATE_TEST_SUITE_P(StackLimits, DeepBodies, ::testing::Values(RLIM_INFINITY, rlim_t{1} << 20, rlim_t{512} << 10),
                         [](const ::testing::TestParamInfo<rlim_t>& info) {
                           return info.param == RLIM_INFINITY ? std::string("Unlimited")
                                                              : std::to_string(info.param >> 10) + "KiB";
                         });

}  // namespace
}  // namespace verolin::system_test
