/*
 * Tests the folder spooler against a fresh temporary root that holds the queues POS-80 and Office,
 * removed after each test. They check that only ended documents become .prn files, in order and
 * with every written byte. They also check that calls out of order and names that are not one
 * folder are refused, and how enumeration, the default file and an unset or missing root behave.
 */
#include "platform/spooler/folder_spooler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {
namespace fs = std::filesystem;

class FolderSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters and creates the folder, returning null on failure.
    char tmpl[] = "/tmp/spooler_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "POS-80");
    fs::create_directory(root_ / "Office");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every file of a queue folder, hidden ones included.
  std::vector<fs::path> Files(const std::string& queue) {
    std::vector<fs::path> files;
    // directory_iterator gives no set order, so the list is sorted to keep the checks stable.
    for (auto& entry : fs::directory_iterator(root_ / queue)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
};

TEST_F(FolderSpoolerTest, EndedDocumentsBecomeFilesInOrder) {
  FolderSpooler spooler(root_.string());
  // Each body is written in two parts to check that Write appends.
  for (std::string body : {"first\n", "second\n"}) {
    auto h = spooler.OpenPrinter("POS-80");
    ASSERT_TRUE(h.ok()) << h.error().text();
    ASSERT_TRUE(spooler.StartDocument(*h, "ECR document").ok());
    ASSERT_TRUE(spooler.StartPage(*h).ok());
    ASSERT_TRUE(spooler.Write(*h, body.substr(0, 3)).ok());
    ASSERT_TRUE(spooler.Write(*h, body.substr(3)).ok());
    auto files = Files("POS-80");
    // In the second round the first .prn file exists too, yet the .part file sorts first because
    // '.' comes before the digits that start a time stamp.
    EXPECT_EQ(files.front().extension(), ".part");  // hidden until the document ends
    ASSERT_TRUE(spooler.EndPage(*h).ok());
    ASSERT_TRUE(spooler.EndDocument(*h).ok());
    ASSERT_TRUE(spooler.ClosePrinter(*h).ok());
  }
  auto files = Files("POS-80");
  ASSERT_EQ(files.size(), 2u);
  // The time stamp names sort in end order, so the first document is files[0].
  EXPECT_EQ(files[0].extension(), ".prn");
  EXPECT_EQ(Read(files[0]), "first\n");
  EXPECT_EQ(Read(files[1]), "second\n");
}

TEST_F(FolderSpoolerTest, DocumentNotEndedLeavesNoFile) {
  FolderSpooler spooler(root_.string());
  auto h = spooler.OpenPrinter("POS-80");
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(spooler.StartDocument(*h, "ECR document").ok());
  ASSERT_TRUE(spooler.Write(*h, "lost").ok());
  ASSERT_TRUE(spooler.ClosePrinter(*h).ok());
  // Closing without EndDocument removed the .part file.
  EXPECT_TRUE(Files("POS-80").empty());
  // The handle is gone after ClosePrinter, so further use is refused.
  EXPECT_EQ(spooler.Write(*h, "x").text(), "write to printer queue: invalid printer handle");
}

TEST_F(FolderSpoolerTest, OutOfOrderCallsFail) {
  FolderSpooler spooler(root_.string());
  auto h = spooler.OpenPrinter("Office");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(spooler.Write(*h, "x").text(), "write to printer queue: no document started");
  EXPECT_EQ(spooler.StartPage(*h).text(), "start page: no document started");
  EXPECT_EQ(spooler.EndDocument(*h).text(), "end document: no document started");
  ASSERT_TRUE(spooler.StartDocument(*h, "d").ok());
  EXPECT_EQ(spooler.StartDocument(*h, "d").text(),
            "start document: a document is already started");
  // EndPage without a StartPage is refused even while a document is started.
  EXPECT_EQ(spooler.EndPage(*h).text(), "end page: no page started");
  EXPECT_TRUE(spooler.ClosePrinter(*h).ok());
}

TEST_F(FolderSpoolerTest, NamesThatAreNotOneFolderAreRefused) {
  FolderSpooler spooler(root_.string());
  std::ofstream(root_ / ".default") << "Office\n";
  for (std::string name : std::vector<std::string>{"", ".", "..", "../POS-80", "POS-80/..", ".default",
                                                std::string("P\0S", 3)}) {
    auto h = spooler.OpenPrinter(name);
    EXPECT_FALSE(h.ok()) << name;
  }
  // A valid name with no matching folder gets its own message.
  EXPECT_EQ(spooler.OpenPrinter("Kitchen").error().text(), "open printer \"Kitchen\": no such printer");
}

TEST_F(FolderSpoolerTest, EnumerationAndDefault) {
  FolderSpooler spooler(root_.string());
  // A plain file and a hidden folder in the root must not show up as queues.
  std::ofstream(root_ / "not-a-queue.txt") << "x";
  fs::create_directory(root_ / ".hidden");
  auto names = spooler.EnumeratePrinters();
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"Office", "POS-80"}));

  // No .default file exists yet.
  EXPECT_EQ(spooler.DefaultPrinter().error().text(), "print spooler: no default printer");
  std::ofstream(root_ / ".default") << "POS-80\r\n";
  auto def = spooler.DefaultPrinter();
  ASSERT_TRUE(def.ok());
  EXPECT_EQ(*def, "POS-80");
}

TEST(FolderSpoolerRoot, MissingRootFailsClearly) {
  FolderSpooler unset("");
  EXPECT_EQ(unset.EnumeratePrinters().error().text(), "print spooler: VEROLIN_SPOOL_DIR is not set");
  EXPECT_EQ(unset.OpenPrinter("x").error().text(), "print spooler: VEROLIN_SPOOL_DIR is not set");
  // A root that is set but does not exist fails in RootError as well.
  FolderSpooler missing("/nonexistent/spool");
  EXPECT_EQ(missing.DefaultPrinter().error().text(),
            "print spooler: \"/nonexistent/spool\" is not a folder");
}

}  // namespace
}  // namespace platform
