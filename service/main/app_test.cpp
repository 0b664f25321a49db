#include "service/main/app.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "service/config/config.h"
#include "service/handler/fake_client.h"
#include "service/main/open_files.h"
#include "testing/temp_dir.h"

namespace verolin::service {
namespace {

// The base path and the CORS values in force are those of process start: changing them before
// the application starts on the first tick (a REST settings call, a reload) changes nothing.
TEST(App, RoutesUseTheSettingsOfProcessStart) {
  testing::TempDir dir;
  config::Environment env;
  env.lookup = [root = dir.path()](const std::string& name) -> std::optional<std::string> {
    if (name == "ALLUSERSPROFILE") return root;
    return std::nullopt;
  };
  config::Load(env);
  Front front = BuildFront();
  config::Update([](config::Cfg& c) {
    c.Server.RouterBasePath = "/moved";
    c.Server.Cors.AllowedOrigin = "http://pos.example";
  });
  auto client = std::make_shared<handler::FakeClient>();
  App app(front, [client] { return std::pair<std::shared_ptr<handler::Client>, Error>(client, Error()); });
  app.LoadRoutes();

  auto serve = [&](const std::string& path, const std::string& origin = "") {
    router::Request r;
    r.method = "GET";
    r.target = r.path = path;
    if (!origin.empty()) r.headers.Set("Origin", origin);
    router::ResponseRecorder w;
    front.router->ServeHTTP(w, r);
    return w.response();
  };
  router::Response version = serve("/api/v1/version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.headers.Get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(serve("/moved/version").status, 404);
  // The cross-site check goes by the same copy as the CORS header.
  EXPECT_EQ(serve("/api/v1/version", "http://pos.example").status, 403);
}

// The stop first ends the client's waits for the register, so that a call waiting for it is
// answered at once.
TEST(App, TheStopStopsTheClient) {
  auto client = std::make_shared<handler::FakeClient>();
  App app(BuildFront(), [client] { return std::pair<std::shared_ptr<handler::Client>, Error>(client, Error()); });
  app.LoadRoutes();
  EXPECT_TRUE(client->calls.empty());
  app.Stop();
  EXPECT_EQ(client->calls, std::vector<std::string>{"Stop"});
}

TEST(OpenFiles, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  Result<OpenFilesLimit> raised = RaiseOpenFilesLimit();
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(raised.ok()) << raised.error().message();
  EXPECT_EQ(raised->before, low.rlim_cur);
  EXPECT_EQ(raised->after, old.rlim_max);
  EXPECT_EQ(now.rlim_cur, old.rlim_max);
}

}  // namespace
}  // namespace verolin::service
