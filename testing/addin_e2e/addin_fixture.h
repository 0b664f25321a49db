#pragma once
// The fixture of an add-in's end-to-end tests: the service chain started, the add-in loaded
// by the test host and pointed at the service over loopback HTTP.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/addin_e2e/service_stack.h"
#include "testing/addin_host/addin_host.h"

namespace addin_e2e {

class AddinE2eTest : public ::testing::Test {
 protected:
  // `library`: the add-in's file.
  explicit AddinE2eTest(std::string library) : library_(std::move(library)) {}

  // Skips when the x64 programs are not built; fails when the chain does not start.
  void SetUp() override;

  addin_host::CallResult Call(std::u16string_view method, std::vector<platform::T1CVariant> params = {});
  // A host text record.
  platform::T1CVariant W(const std::string& text);
  // Empty records for `n` out-parameters.
  static std::vector<platform::T1CVariant> Outs(size_t n);

  ServiceStack stack;
  std::unique_ptr<addin_host::Session> s;

 private:
  std::string library_;
};

// How the cloud loses the answer to a receipt's close, on the kept connection and on the new one
// the service tries next: a fault kind of the fake cloud, and whether the receipt got registered.
struct LostCloseAnswer {
  const char* fault_kind;
  bool registered;
};
inline constexpr LostCloseAnswer kLostCloseAnswers[] = {{"register_then_drop", true}, {"drop_unserved", false}};
// What the refusal of the next opening says when that receipt was registered after all.
inline constexpr char kToldRegistered[] = "зарегистрирован в Tolvena, но ответ был потерян; чек напечатан";

// The Boolean, whole-number and text values of result records; a record of another type
// fails the test.
bool BoolOf(const platform::T1CVariant& v);
int32_t IntOf(const platform::T1CVariant& v);
std::string TextOf(const platform::T1CVariant& v);

// A money record of the cloud ({"bills": "12", "coins": 50}) as "12.50".
std::string MoneyText(const Json& money);

}  // namespace addin_e2e
