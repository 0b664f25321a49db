// Two processes sharing one log file that both find it over the limit. This binary stands in
// for rename and renameat2: a process that arms the pause stops at its first rename until the
// test lets it go, so the other process writes in the gap between seeing the file too large and
// moving it aside.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "addins/driver/driver_test_support.h"
#include "addins/driver/log_file.h"

namespace {

int g_arrived = -1;  // written once the rename is reached
int g_go = -1;       // read before the rename goes on

void PauseOnce() {
  if (g_arrived < 0) return;
  char byte = 1;
  (void)!write(g_arrived, &byte, 1);
  (void)!read(g_go, &byte, 1);
  g_arrived = -1;
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  PauseOnce();
  return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
  PauseOnce();
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

namespace driver {
namespace {

namespace fs = std::filesystem;

// The last bytes of a file (the whole file is a sparse 100 MB).
std::string Tail(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::streamoff size = in.tellg();
  in.seekg(std::max<std::streamoff>(0, size - 200));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LogRotationTest, TwoProcessesRotateAFileOnceAndLoseNothing) {
  for (RotationSuffix rotation : {RotationSuffix::kOld, RotationSuffix::kTimestamp}) {
    driver_test::TempFolder dir;
    fs::path file = dir.path() / "Shared.log";
    { std::ofstream(file) << "first"; }
    fs::resize_file(file, static_cast<uintmax_t>(kMaxSizeLogFile) + 1);

    int arrived[2], go[2];
    ASSERT_EQ(pipe(arrived), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(60);  // never outlives a broken test
      g_arrived = arrived[1];
      g_go = go[0];
      AppendLogLine(file, rotation, "child");
      _exit(0);
    }
    pollfd reached{arrived[0], POLLIN, 0};
    ASSERT_EQ(poll(&reached, 1, 30000), 1) << "the child never came to its rename";
    AppendLogLine(file, rotation, "parent");
    char byte = 1;
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {arrived[0], arrived[1], go[0], go[1]}) close(fd);

    // The first file whole under its rotated name, and both lines somewhere.
    int whole_first = 0;
    std::string tails;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      char head[5] = {};
      in.read(head, 5);
      if (std::string(head, 5) == "first" && entry.file_size() > kMaxSizeLogFile) ++whole_first;
      tails += Tail(entry.path());
    }
    EXPECT_EQ(whole_first, 1) << static_cast<int>(rotation);
    EXPECT_NE(tails.find("| parent\r"), std::string::npos) << static_cast<int>(rotation);
    EXPECT_NE(tails.find("| child\r"), std::string::npos) << static_cast<int>(rotation);
    EXPECT_LT(fs::file_size(file), 100u) << "the live log starts anew";
  }
}

}  // namespace
}  // namespace driver
