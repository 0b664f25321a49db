// Rotation where it is hard: two processes sharing one log file that both find it over the
// limit, and file systems that offer no locks or no renames that refuse to replace. This binary
// stands in for rename, renameat2 and flock: a process that arms the pause stops at its first
// rename until the test lets it go, so the other process writes in the gap between seeing the
// file too large and moving it aside; renameat2 and flock answer a set error as such a file
// system would.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addins/driver/driver_test_support.h"
#include "addins/driver/log_file.h"

namespace {

int g_arrived = -1;  // written once the rename is reached
int g_go = -1;       // read before the rename goes on

int g_renameat2_error = 0;  // when set, renameat2 answers it
bool g_name_taken = false;  // renameat2 first makes its target, as an earlier rotation would
int g_flock_error = 0;      // when set, flock answers it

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
  if (g_name_taken) std::ofstream(to) << "earlier";
  if (g_renameat2_error != 0) {
    errno = g_renameat2_error;
    return -1;
  }
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

extern "C" int flock(int fd, int operation) {
  if (g_flock_error != 0) {
    errno = g_flock_error;
    return -1;
  }
  return Real<int (*)(int, int)>("flock")(fd, operation);
}

namespace driver {
namespace {

namespace fs = std::filesystem;

// The first bytes of a file.
std::string Head(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[5] = {};
  in.read(head, sizeof head);
  return std::string(head, static_cast<size_t>(in.gcount()));
}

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
      if (Head(entry.path()) == "first" && entry.file_size() > kMaxSizeLogFile) ++whole_first;
      tails += Tail(entry.path());
    }
    EXPECT_EQ(whole_first, 1) << static_cast<int>(rotation);
    EXPECT_NE(tails.find("| parent\r"), std::string::npos) << static_cast<int>(rotation);
    EXPECT_NE(tails.find("| child\r"), std::string::npos) << static_cast<int>(rotation);
    EXPECT_LT(fs::file_size(file), 100u) << "the live log starts anew";
  }
}

// Where the file system offers no lock or no rename that refuses to replace, the log still
// rotates; a lock held by another, or a rename refused for another reason, leaves it in place.
TEST(LogRotationTest, RotatesWithoutLocksOrNoReplaceRenames) {
  using enum RotationSuffix;
  struct Case {
    RotationSuffix rotation;
    int flock_error, renameat2_error;
    bool rotated;
    bool name_taken = false;
  } cases[] = {
      {kOld, EOPNOTSUPP, 0, true},      {kOld, ENOLCK, 0, true},
      {kOld, EINVAL, 0, true},          {kOld, ENOSYS, 0, true},
      {kTimestamp, EOPNOTSUPP, 0, true}, {kTimestamp, ENOLCK, 0, true},
      {kTimestamp, EINVAL, 0, true},     {kTimestamp, ENOSYS, 0, true},
      {kTimestamp, 0, EINVAL, true},     {kTimestamp, 0, ENOSYS, true},
      {kTimestamp, 0, EOPNOTSUPP, true}, {kTimestamp, ENOSYS, EINVAL, true},
      // Another holds the lock: it is the one that moves the file.
      {kOld, EWOULDBLOCK, 0, false},     {kTimestamp, EWOULDBLOCK, 0, false},
      // A rename refused for this one file, not for the file system.
      {kTimestamp, 0, EACCES, false},
      // The plain rename never replaces a timestamped file.
      {kTimestamp, 0, EINVAL, false, true},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.rotation == kOld ? "_old" : "timestamp") + " flock " +
                       std::to_string(c.flock_error) + " renameat2 " +
                       std::to_string(c.renameat2_error);
    driver_test::TempFolder dir;
    fs::path file = dir.path() / "Tolvena.log";
    { std::ofstream(file) << "first"; }
    fs::resize_file(file, static_cast<uintmax_t>(kMaxSizeLogFile) + 1);
    g_flock_error = c.flock_error;
    g_renameat2_error = c.renameat2_error;
    g_name_taken = c.name_taken;
    AppendLogLine(file, c.rotation, "line");
    g_flock_error = g_renameat2_error = 0;
    g_name_taken = false;

    std::vector<fs::path> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
      if (entry.path() != file) others.push_back(entry.path());
    }
    if (c.rotated) {
      EXPECT_EQ(others.size(), 1u) << what;
      if (others.size() != 1) continue;
      EXPECT_EQ(fs::file_size(others[0]), static_cast<uintmax_t>(kMaxSizeLogFile) + 1) << what;
      EXPECT_EQ(Head(others[0]), "first") << what;
      EXPECT_EQ(driver_test::LogLines(file), std::vector<std::string>{"line"}) << what;
    } else {
      EXPECT_EQ(others.size(), c.name_taken ? 1u : 0u) << what;
      if (c.name_taken) {
        EXPECT_EQ(driver_test::ReadFile(others.at(0)), "earlier") << what;
      }
      EXPECT_GT(fs::file_size(file), static_cast<uintmax_t>(kMaxSizeLogFile) + 1) << what;
      EXPECT_EQ(Head(file), "first") << what;
      EXPECT_TRUE(Tail(file).ends_with("| line\r")) << what;
    }
  }
}

}  // namespace
}  // namespace driver
