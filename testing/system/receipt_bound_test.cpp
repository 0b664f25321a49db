// The real service's one open receipt is bounded: an item name in characters, the receipt in the
// memory it holds. Past either bound an item is refused with a clear text and the receipt stays
// as it was; no real receipt comes near them; a large receipt's memory goes back to the system
// when it is cancelled.

#include <gtest/gtest.h>

#include <iostream>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

constexpr size_t kMiB = 1024 * 1024;
const std::string kNameBound = "ограничение на длину наименования = 2048 символов";
const std::string kSizeBound = "ограничение на размер чека = 16 МБ";

class ReceiptBounds : public testkit::ServiceTest {
 protected:
  // Printing is not what is measured here; a receipt of thousands of lines would only slow it.
  testkit::LoopbackServiceConfig Config(const std::string& api_url) const override {
    testkit::LoopbackServiceConfig config = ServiceTest::Config(api_url);
    config.printer_enable = false;
    return config;
  }
  // POST ticket/addItem; the status and the error text ("" for none).
  std::pair<int, std::string> AddItem(const Json& item) {
    Json reply = Call("POST", "/ticket/addItem", item);
    return {reply.value("code", 0), reply.value("error", "")};
  }
  void Open() { ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200); }
};

// `n` times the two-byte letter "ж".
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "ж";
  return s;
}

// An item whose excise code matches no known form, so the receipt keeps it as it came.
Json Marked(size_t excise_bytes) {
  Json item = Item("Маркированный товар", 1);
  item["excise"] = "A" + std::string(excise_bytes - 1, 'e');
  return item;
}

TEST_F(ReceiptBounds, ItemsPastABoundAreRefusedAndNothingOfThemIsRegistered) {
  Open();
  ASSERT_EQ(AddItem(Item("Хлеб", 120)).first, 200);
  struct Case {
    const char* what;
    Json item;
    std::string error;  // "" accepted
  } cases[] = {
      {"a name at the bound", Item(Letters(2048), 1), ""},
      {"a name one character past it", Item(Letters(2049), 1), kNameBound},
      {"a name of 8 MiB", Item(std::string(8 * kMiB, 'n'), 1), kNameBound},
  };
  for (const Case& c : cases) {
    auto [status, error] = AddItem(c.item);
    EXPECT_EQ(status, c.error.empty() ? 200 : 400) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(Call("GET", "/lastError")["data"], c.error) << c.what;
    }
  }
  ASSERT_EQ(Call("POST", "/ticket/close", {{"cash", 200}})["code"], 200);
  std::vector<fake_cloud::Document> documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  const Json& items = documents[0].body["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["commodity"]["name"], "Хлеб");
  EXPECT_EQ(items[1]["commodity"]["name"], Letters(2048));

  // The receipt's memory: one excise code of 9 MiB fits, a second does not.
  Open();
  ASSERT_EQ(AddItem(Marked(9 * kMiB - 1024)).first, 200);
  EXPECT_EQ(AddItem(Marked(9 * kMiB - 1024)), std::make_pair(400, kSizeBound));
  EXPECT_EQ(Call("GET", "/lastError")["data"], kSizeBound);
  EXPECT_EQ(AddItem(Item("Молоко", 1)).first, 200);  // the receipt is still open
  EXPECT_EQ(Call("GET", "/ticket/cancel")["code"], 200);
  EXPECT_EQ(Documents().size(), 1u);
}

// 40 items with names of 8 MiB used to take the service to about 0.5 GB, and a cancelled
// receipt left it there.
TEST_F(ReceiptBounds, MemoryStaysBoundedAndGoesBackAfterCancel) {
  const pid_t pid = service_->pid();
  Open();
  ASSERT_EQ(AddItem(Item("Хлеб", 120)).first, 200);
  const long start = ResidentKiB(pid);
  ASSERT_TRUE(ResetPeakResident(pid));
  const Json named = Item(std::string(8 * kMiB, 'n'), 1);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(AddItem(named), std::make_pair(400, kNameBound)) << i;
  // As much as the receipt's bound lets in.
  for (int i = 0; i < 4 && AddItem(Marked(8 * kMiB)).first == 200; ++i) {
  }
  const long peak = PeakResidentKiB(pid);
  const long full = ResidentKiB(pid);
  ASSERT_EQ(Call("GET", "/ticket/cancel")["code"], 200);
  const long cancelled = ResidentKiB(pid);
  std::cout << "VmRSS " << start << " KiB at the start, peak " << peak << " KiB, " << full
            << " KiB with the receipt full, " << cancelled << " KiB after cancel\n";
  EXPECT_LT(peak - start, 256 * 1024);
  EXPECT_LT(cancelled - start, 64 * 1024);
}

TEST_F(ReceiptBounds, AReceiptOfThousandsOfLongNamesIsRegistered) {
  constexpr int kItems = 2000;
  Open();
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(AddItem(Item(Letters(300) + " " + std::to_string(i), 0.5)), std::make_pair(200, std::string()))
        << i;
  }
  ASSERT_EQ(Call("POST", "/ticket/close", {{"cash", 1000}})["code"], 200);
  std::vector<fake_cloud::Document> documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  const Json& items = documents[0].body["items"];
  ASSERT_EQ(items.size(), size_t{kItems});
  EXPECT_EQ(items[kItems - 1]["commodity"]["name"], Letters(300) + " " + std::to_string(kItems - 1));
}

}  // namespace
}  // namespace verolin::system_test
