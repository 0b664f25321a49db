#include "service/server/books.h"

#include <string>

#include <gtest/gtest.h>

namespace verolin::server {
namespace {

// Steps on the books, each with what it returns (or "" for none) and whether a descriptor is left
// for one more accept afterwards.
TEST(Books, SocketsCountFromTheAcceptAndAcceptingStopsBeforeTheDescriptorsRunOut) {
  struct Step {
    const char* what;  // "c+": take a connection, "c-", "d+": take a draining socket, "d-", "f+", "f-"
    bool taken;        // what a take returned
    bool descriptor_free;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"connections to their bound, then draining sockets fill the rest",
       {{"c+", true, true}, {"c+", true, true}, {"c+", false, true}, {"d+", true, false}, {"c-", false, true},
        {"c+", true, false}}},
      {"draining to its bound", {{"d+", true, true}, {"d+", false, true}}},
      {"a socket on its way to another loop holds its descriptor",
       {{"c+", true, true}, {"c+", true, true}, {"f+", false, false}, {"f-", false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Books books;
    books.SetBounds({2, 1}, 0);
    int freed = 0;
    books.OnDescriptorFreed([&freed] { ++freed; });
    int releases = 0;
    for (const Step& s : c.steps) {
      const std::string what = s.what;
      bool taken = false;
      if (what == "c+") taken = books.TakeConnection();
      if (what == "d+") taken = books.TakeDraining();
      if (what == "c-") books.ReleaseConnection(), ++releases;
      if (what == "d-") books.ReleaseDraining(), ++releases;
      if (what == "f+") books.SendInFlight();
      if (what == "f-") books.ReceiveInFlight(), ++releases;
      EXPECT_EQ(taken, s.taken) << what;
      EXPECT_EQ(books.DescriptorFree(), s.descriptor_free) << what;
    }
    EXPECT_EQ(freed, releases) << "every descriptor freed is told";
  }
}

// Bodies take room up to the bound; a body alone goes on whatever its size, and giving room back
// tells the loops.
TEST(Books, BodiesInMemoryAreBoundedButOneAloneIsNeverRefused) {
  Books books;
  books.SetBounds({1, 1}, 1000);
  int room = 0;
  books.OnBodyRoom([&room] { ++room; });
  EXPECT_TRUE(books.TakeBodyBytes(5000));  // alone
  EXPECT_FALSE(books.TakeBodyBytes(1));
  books.ReleaseBodyBytes(5000);
  EXPECT_EQ(room, 1);
  EXPECT_TRUE(books.TakeBodyBytes(600));
  EXPECT_TRUE(books.TakeBodyBytes(400));
  EXPECT_FALSE(books.TakeBodyBytes(1));
  books.ReleaseBodyBytes(0);
  EXPECT_EQ(room, 1) << "nothing given back, nobody told";
}

}  // namespace
}  // namespace verolin::server
