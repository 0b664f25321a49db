// Two add-ins in one process, loaded with RTLD_GLOBAL: each answers for itself only.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "testing/addin_host/addin_host.h"

namespace {

using addin_host::CallResult;

// Fixture that opens both add-in libraries before each test; every test then creates objects from
// one library or the other and attaches them to the same host connection and memory.
class TwoLibrariesTest : public testing::Test {
 protected:
  // RTLD_GLOBAL makes each library's symbols available to libraries loaded after it. The tests
  // check that, despite this, each library still answers from its own class list. A failed open
  // ends the test at its ASSERT and shows the loader's error text.
  void SetUp() override {
    std::string error;
    one_ = addin_host::Library::Open(EXAMPLE_ONE_PATH, RTLD_NOW | RTLD_GLOBAL, &error);
    ASSERT_NE(one_, nullptr) << error;
    two_ = addin_host::Library::Open(EXAMPLE_TWO_PATH, RTLD_NOW | RTLD_GLOBAL, &error);
    ASSERT_NE(two_, nullptr) << error;
  }

  // Returns null when the library does not create the class. A failed Attach is only recorded as a
  // test failure, and the object is still returned.
  std::unique_ptr<addin_host::Object> Attached(addin_host::Library& library,
                                               std::u16string_view name) {
    auto object = library.Create(name);
    if (object) {
      EXPECT_TRUE(object->Attach(connection_, memory_));
    }
    return object;
  }

  // The key goes out as a wide text held by strings_. A failed call records a failure, but r.ret
  // is still converted and returned.
  std::string VersionText(addin_host::Object& object, const char16_t* key) {
    CallResult r = object.Call(u"VersionText", {strings_.Wide(key)});
    EXPECT_TRUE(r.ok);
    return addin_host::TextOf(r.ret);
  }

  // Members are destroyed in reverse order, so two_ and one_ close before strings_, connection_
  // and memory_.
  addin_host::HostMemory memory_;
  addin_host::HostConnection connection_;
  addin_host::HostStrings strings_;
  std::unique_ptr<addin_host::Library> one_;
  std::unique_ptr<addin_host::Library> two_;
};

TEST_F(TwoLibrariesTest, EachLibraryAnswersWithItsOwnRegistry) {
  EXPECT_EQ(std::u16string(one_->GetClassNames()), u"TAddInNTolvena");
  // Registering a class again moves it to the end of the list (the probe comes later).
  EXPECT_EQ(std::u16string(two_->GetClassNames()),
            u"TEmptyAddIn|TBrokenAddIn|TAddInNTolvena|TSlotProbe");

  auto a = Attached(*one_, u"TAddInNTolvena");
  auto b = Attached(*two_, u"TAddInNTolvena");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->ExtensionName(), u"ExampleOne");
  EXPECT_EQ(b->ExtensionName(), u"ExampleTwo");
  EXPECT_EQ(VersionText(*a, u"ProductName"), "ККТ");
  EXPECT_EQ(VersionText(*b, u"ProductName"), "ФискальныйРегистратор");
  EXPECT_EQ(a->Extender().GetNMethods(), 15);
  EXPECT_EQ(b->Extender().GetNMethods(), 4);

  // Objects of both libraries live side by side, each counting its own calls.
  EXPECT_EQ(b->Call(u"Echo", {addin_host::I4(3)}).ret.Value.lVal, 3);
  // CallCount includes its own call: a gives 1, while b gives 2 because its Echo was counted
  // first.
  EXPECT_EQ(a->Call(u"CallCount", {}).ret.Value.lVal, 1);
  EXPECT_EQ(b->Call(u"CallCount", {}).ret.Value.lVal, 2);
  EXPECT_EQ(a->Call(u"CallCount", {}).ret.Value.lVal, 2);
  EXPECT_EQ(a->Destroy(), 0);
  EXPECT_EQ(b->Destroy(), 0);
}

TEST_F(TwoLibrariesTest, ASecondRegistrationDropsTheFirstOnesBindings) {
  auto b = Attached(*two_, u"TAddInNTolvena");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Extender().FindMethod(u"Stale"), -1);
  EXPECT_EQ(b->Extender().FindMethod(u"Echo"), 0);
}

TEST_F(TwoLibrariesTest, AClassWithoutMethodsOrExtensionName) {
  auto empty = Attached(*two_, u"TEmptyAddIn");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Extender().GetNMethods(), 0);
  EXPECT_EQ(empty->Extender().FindMethod(u"Echo"), -1);
  EXPECT_EQ(empty->ExtensionName(), std::nullopt);
  EXPECT_FALSE(empty->Call(u"Echo", {}).ok);
}

// Library one lists only TAddInNTolvena, so it also answers 0 for this name.
TEST_F(TwoLibrariesTest, AFailedConstructionCreatesNothing) {
  platform::TComponentBase* intf = nullptr;
  EXPECT_EQ(two_->GetClassObject(u"TBrokenAddIn", &intf), 0);
  EXPECT_EQ(intf, nullptr);
  EXPECT_EQ(one_->GetClassObject(u"TBrokenAddIn", &intf), 0);
}

}  // namespace
